// The envelope drawing cache as tables (default heights, the height mapping, node searches,
// the node selection kept across a rebuild, the pan orientation setting) and the envelope node
// dialog driven by real input.
#include <QTest>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "model/seq/seq.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/commands/seq_time_hosts.h"
#include "tests/ui/commands/ui_journal_fixture.h"
#include "ui/commands/edit_node_dlg.h"
#include "ui/commands/shape_cache.h"

namespace {

using platform::com::guidOf;

// Checks how the envelope drawing cache places, finds, selects and stamps its nodes, and how the
// node dialog turns a value and a time into text and back. The cache tests build node lists by
// hand and call the cache directly. The wrapping-surround query and the pan orientation setting
// are shared by the whole process, so the tests that change them also reset them. The dialog tests
// queue their input steps first and then call DoModal, which returns only when a step has closed
// the dialog.
constexpr GUID kGainGuid = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kCentredGuid = guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88");
constexpr GUID kZeroGuid = guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D");
constexpr GUID kFullGuid = guidOf("50EF9480-CDBF-4F40-B211-9B22938D6ADA");
// Without a range this parameter falls through to the middle height, and with a controller number
// it is the one whose inversion follows the pan setting.
constexpr GUID kMidiGuid = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kPanGuid = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");

// Answers the surround query with a fixed angle. 270 of 360 degrees gives the 0.75 expected for
// the centred kind.
bool WrapsAt270(double* angle) {
    *angle = 270.0;
    return true;
}

TEST(ShapeCacheTest, DefaultHeights) {
    struct Case {
        const char* what;
        GUID guid;
        float min, max, def;
        double expected;
    };
    // A range is used when maximum and minimum differ: (1 - 0) / (2 - 0) = 0.5. In the other rows
    // they are equal, even at 1 and 1, so the parameter's GUID decides.
    const Case cases[] = {
        {"a range: min 0, max 2, default 1", kMidiGuid, 0.0f, 2.0f, 1.0f, 0.5},
        {"a gain parameter without range", kGainGuid, 1.0f, 1.0f, 0.0f, 101.0 / 127.0},
        {"zero kind", kZeroGuid, 0.0f, 0.0f, 0.0f, 0.0},
        {"full kind", kFullGuid, 0.0f, 0.0f, 0.0f, 1.0},
        {"centred kind with a wrapping surround", kCentredGuid, 0.0f, 0.0f, 0.0f, 0.75},
        {"anything else", kMidiGuid, 0.0f, 0.0f, 0.0f, 0.5},
    };
    SetShapeCacheSurroundWrapQuery(&WrapsAt270);
    for (const Case& c : cases) {
        CShapeCache cache;
        cache.param.paramGuid = c.guid;
        cache.param.minimum = c.min;
        cache.param.maximum = c.max;
        cache.param.defaultValue = c.def;
        EXPECT_DOUBLE_EQ(cache.GetDefaultNormalizedValue(), c.expected) << c.what;
    }
    // This query says no and leaves the angle unwritten, so the cache must go by the return value
    // and fall back to 0.5.
    SetShapeCacheSurroundWrapQuery([](double*) { return false; });
    CShapeCache centred;
    centred.param.paramGuid = kCentredGuid;
    EXPECT_DOUBLE_EQ(centred.GetDefaultNormalizedValue(), 0.5) << "no wrapping surround";
    // The query is global; clearing it keeps this test's answer out of later ones.
    SetShapeCacheSurroundWrapQuery(nullptr);
}

TEST(ShapeCacheTest, HeightMappingWithTaperAndInversion) {
    CShapeCacheItem linear;
    CShapeCacheItem inverted;
    inverted.inverted = 1;
    CShapeCacheItem gain;
    gain.taper = 1;
    EXPECT_DOUBLE_EQ(MapEnvelopeDisplayValue(linear, 0.25), 0.25);
    // Inversion mirrors the height: 1 - 0.25 = 0.75, and the same step leads back to 0.25.
    EXPECT_DOUBLE_EQ(MapEnvelopeDisplayValue(inverted, 0.25), 0.75);
    EXPECT_DOUBLE_EQ(UnmapEnvelopeDisplayValue(inverted, 0.75), 0.25);
    // A fader position whose gain exceeds 2 is drawn at the top.
    EXPECT_DOUBLE_EQ(MapEnvelopeDisplayValue(gain, 1.0), 1.0);
    // These positions stay below the top, where the mapping can be reversed. At the top several
    // positions share height 1.0, so a round trip could not recover them.
    for (const double v : {0.1, 0.4, 0.7}) {
        const double h = MapEnvelopeDisplayValue(gain, v);
        EXPECT_LT(h, 1.0);
        EXPECT_NEAR(UnmapEnvelopeDisplayValue(gain, h), v, 1e-4);
    }
    // Stored values of a gain node are fader positions of twice the value, unless raw.
    gain.SetValue(0.5, true);
    // Passing true stores the number untouched.
    EXPECT_DOUBLE_EQ(gain.value, 0.5);
    gain.SetValue(0.5, false);
    // Passing false converts 0.5 to a fader position first, so the stored value differs but its
    // drawn height comes back as 0.5.
    EXPECT_NEAR(MapEnvelopeDisplayValue(gain, gain.value), 0.5, 1e-4);
}

// Supplies caches with hand-made nodes, using the sequence's time server for their times.
class ShapeCacheNodesTest : public vexil_test::UiJournalFixture {
protected:
    // Nodes at the sample positions with ids 1, 2, 3 ...
    void Fill(CShapeCache& cache, std::initializer_list<std::int64_t> samples) {
        // Numbering restarts with each call, so a second Fill gives the same ids to the same
        // indexes. The selection test needs this, because a saved entry is matched by id as well
        // as by index.
        std::int32_t id = 1;
        for (const std::int64_t s : samples) {
            CShapeCacheItem item;
            CXTime t(seq->GetTimeServer(), std::int32_t{0});
            t.SetSamples(s, 0);
            // The item's time is tied to the time server before Set stores a position in it.
            item.time.Init(seq->GetTimeServer());
            item.Set(id++, t, 0.5, -1, true);
            cache.EditNodes().push_back(item);
        }
    }
};

TEST_F(ShapeCacheNodesTest, SearchesByTime) {
    CShapeCache cache;
    Fill(cache, {100, 200, 300});
    // The search gives the last node at or before the time: 150 lies after 100 and gives id 1,
    // while 200 hits a node exactly and gives id 2.
    EXPECT_EQ(cache.FindNodeBeforeTime(150)->id, 1);
    EXPECT_EQ(cache.FindNodeBeforeTime(200)->id, 2);
    EXPECT_EQ(cache.FindNodeBeforeTime(50), cache.Nodes().end()) << "the first later node is the first node";
    EXPECT_EQ(cache.FindNodeBeforeTime(400), cache.Nodes().end()) << "after every node: none, not the last";
    EXPECT_EQ(cache.FindNodeAtOrAfterTime(200)->id, 2);
    // One sample past the last node is enough to find nothing.
    EXPECT_EQ(cache.FindNodeAtOrAfterTime(301), cache.Nodes().end());
    CShapeCacheItem* next = nullptr;
    ASSERT_TRUE(cache.GetNextNode(cache.EditNodes().front(), &next));
    EXPECT_EQ(next->id, 2);
    // At either end of the list the neighbour calls return false, so callers must test the result
    // before using the pointer.
    EXPECT_FALSE(cache.GetNextNode(cache.EditNodes().back(), &next));
    ASSERT_TRUE(cache.GetPreviousNode(cache.EditNodes().back(), &next));
    EXPECT_EQ(next->id, 2);
    EXPECT_FALSE(cache.GetPreviousNode(cache.EditNodes().front(), &next));
}

TEST_F(ShapeCacheNodesTest, SelectionSurvivesARebuildAndStopsPastTheList) {
    CShapeCache cache;
    Fill(cache, {100, 200, 300, 400});
    auto node = cache.EditNodes().begin();
    node->selected = 1;             // index 0
    std::next(node, 2)->selected = 1;  // index 2
    std::next(node, 3)->selected = 1;  // index 3
    // Saves the three selected nodes and then drops the list, which also marks the cache as not
    // valid until the rebuild is finished.
    cache.SaveSelectionAndEmpty();
    EXPECT_TRUE(cache.Nodes().empty());
    EXPECT_EQ(cache.valid, 0);
    // The rebuilt list has three nodes: index 3 is past it.
    Fill(cache, {100, 200, 300});
    cache.RestoreSelectionAndValidate();
    EXPECT_EQ(cache.valid, 1);
    std::vector<std::int32_t> selected;
    for (const CShapeCacheItem& item : cache.Nodes())
        selected.push_back(item.selected);
    // Indexes 0 and 2 are selected again. The entry for index 3 has no node to go to and must not
    // reach past the end.
    EXPECT_EQ(selected, (std::vector<std::int32_t>{1, 0, 1}));
    EXPECT_EQ(cache.savedSelection.size(), 3u) << "the saved entries are kept";
    // A node whose id changed is not selected again.
    cache.ClearNodeSelection();
    // The entry points at index 1 but carries id 7, while Fill gave that node id 2, so the node
    // stays unselected.
    cache.savedSelection = {{-1, 1, 7}};
    cache.RestoreNodeSelection();
    EXPECT_EQ(std::next(cache.Nodes().begin())->selected, 0);
    // The list is emptied although nothing matched. The earlier restore, which ran past the end,
    // kept its three entries.
    EXPECT_TRUE(cache.savedSelection.empty());
}

TEST_F(ShapeCacheNodesTest, EveryWayToChangeNodesTakesANewStampAndReadingTakesNone) {
    // A drawing kept across paints is good while the stamp stays: each member that can change a
    // node must take a new one, and reading must not (or nothing drawn could ever be kept).
    CShapeCache cache;
    Fill(cache, {100, 200, 300});
    const std::pair<const char*, std::function<void(CShapeCache&)>> changes[] = {
        {"edit access", [](CShapeCache& c) { (void)c.EditNodes(); }},
        {"search to change before", [](CShapeCache& c) { (void)c.FindNodeBeforeTime(150); }},
        {"search to change at or after", [](CShapeCache& c) { (void)c.FindNodeAtOrAfterTime(150); }},
        {"next node", [](CShapeCache& c) { (void)c.GetNextNode(*c.Nodes().begin(), nullptr); }},
        {"previous node", [](CShapeCache& c) { (void)c.GetPreviousNode(c.Nodes().back(), nullptr); }},
        {"clear selection", [](CShapeCache& c) { c.ClearNodeSelection(); }},
        {"restore selection",
         [](CShapeCache& c) {
             // Index 0 with id 1 matches the first node, so the restore really selects something.
             c.savedSelection = {{-1, 0, 1}};
             c.RestoreNodeSelection();
         }},
        {"drag start", [](CShapeCache& c) { c.SyncNodeTimes(); }},
        {"touch", [](CShapeCache& c) { c.Touch(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // One cache goes through all the changes, so the stamp is read afresh before each of them.
        const std::uint64_t before = cache.GetEditStamp();
        change(cache);
        EXPECT_NE(cache.GetEditStamp(), before);
    }
    // The const reference picks the reading forms of the searches; the same calls on the cache
    // itself would take a stamp, as the table shows.
    const CShapeCache& reader = cache;
    const std::uint64_t stamp = cache.GetEditStamp();
    EXPECT_EQ(reader.FindNodeBeforeTime(150)->id, 1);
    EXPECT_EQ(reader.FindNodeAtOrAfterTime(150)->id, 2);
    EXPECT_EQ(reader.Nodes().size(), 3u);
    cache.SaveNodeSelection();
    // The restore in the table selected only the first node, so the node after it reports 0.
    EXPECT_EQ(cache.IsNextNodeSelected(cache.Nodes().front()), 0);
    EXPECT_EQ(cache.GetEditStamp(), stamp) << "reading";
    // A copy and an assigned cache are caches of their own: no drawing of another carries over.
    CShapeCache copy = cache;
    // Equal nodes do not mean an equal stamp. A drawing kept for one cache must not pass as the
    // drawing of its copy.
    EXPECT_NE(copy.GetEditStamp(), stamp);
    EXPECT_EQ(copy.Nodes().size(), 3u);
    CShapeCache assigned;
    const std::uint64_t empty = assigned.GetEditStamp();
    assigned = cache;
    // Assignment must change the target's own stamp too, or a drawing made while it was empty
    // would still count as good. It must not take over the source's stamp either.
    EXPECT_NE(assigned.GetEditStamp(), empty);
    EXPECT_NE(assigned.GetEditStamp(), stamp);
    EXPECT_NE(assigned.GetEditStamp(), copy.GetEditStamp());
}

// The setting lives under "Envelopes" and is on when absent, as the general options page and
// the envelope menus read it; it is read once for the process.
TEST_F(ShapeCacheNodesTest, MidiPanIsInvertedOnlyWithTheSetting) {
    vexil_test::ScopedRegistryFolder registry;
    // The remembered value is dropped after the registry folder is in place, so the next read
    // finds no entry there and uses the default.
    ForgetDisplayLeftOnTopForMidiPanEnvelopes();
    // Each call makes a new cache, because a cache keeps its first answer and would hide a later
    // change of the setting.
    const auto inverted = [](const GUID& guid, std::uint32_t number) {
        CShapeCache cache;
        cache.param.paramGuid = guid;
        cache.param.paramNumber = number;
        return cache.IsInvertedDisplay();
    };
    EXPECT_TRUE(inverted(kPanGuid, 0));
    EXPECT_TRUE(inverted(kMidiGuid, 10)) << "on by default";
    // 0x0300000A without its top byte is 0x0A, which is 10, so the extra bits must not stop the
    // match.
    EXPECT_TRUE(inverted(kMidiGuid, 0x0300000A)) << "the low 24 bits name controller 10";
    EXPECT_FALSE(inverted(kMidiGuid, 7));
    // The key is a temporary that ends with this statement, so it is closed before the setting is
    // read again.
    CAppRegKey(u"Envelopes", 1, kRegRootCurrentUser, FALSE)
        .SetDWord(u"DisplayLeftOnTopForMIDIPanEnvelopes", 0);
    // Writing the registry alone changes nothing, since the value was already read; forgetting it
    // forces a new read.
    ForgetDisplayLeftOnTopForMidiPanEnvelopes();
    EXPECT_FALSE(inverted(kMidiGuid, 10)) << "switched off under its key";
    EXPECT_TRUE(inverted(kPanGuid, 0)) << "audio pan does not follow the setting";
    // A cache keeps the answer once decided; the setting's own value is kept for the process.
    SetDisplayLeftOnTopForMidiPanEnvelopes(1);
    CShapeCache cache;
    cache.param.paramGuid = kMidiGuid;
    cache.param.paramNumber = 10;
    // This first call fixes the answer for this cache, so the switch to 0 below reaches new caches
    // only.
    EXPECT_TRUE(cache.IsInvertedDisplay());
    SetDisplayLeftOnTopForMidiPanEnvelopes(0);
    EXPECT_TRUE(cache.IsInvertedDisplay());
    EXPECT_FALSE(inverted(kMidiGuid, 10));
    // Leaves no remembered value behind for tests that run later in the process.
    ForgetDisplayLeftOnTopForMidiPanEnvelopes();
}

// ---- the node dialog

std::u16string NodeText(HWND dialog, int id) {
    // Holds 63 characters and the closing zero; longer text is cut off.
    WCHAR text[64] = {};
    GetDlgItemTextW(dialog, id, text, 64);
    return text;
}

double NodeNumber(HWND dialog, int id) {
    const std::u16string text = NodeText(dialog, id);
    return std::stod(std::string(text.begin(), text.end()));
}

using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using dialog_input::TypeIntoEditDialog;

// Runs the node dialog with real input and hands back the text it first showed.
class EditNodeDlgTest : public vexil_test::UiJournalFixture {
protected:
    CXTime Samples(std::int64_t n) {
        CXTime t(seq->GetTimeServer(), std::int32_t{0});
        t.SetSamples(n, 0);
        return t;
    }
    // Opens the dialog, reads the value text, types `typed` into the value (when given) and
    // answers OK; the shown text.
    std::u16string Run(CEditNodeDlg& dialog, const QString& typed = {}) {
        std::u16string shown;
        HWND d = nullptr;
        // The steps are queued before DoModal because that call blocks. They refer to locals of
        // this method, which stay alive until DoModal returns.
        vexil_test::whenModal({[&] {
                                   d = FindEditDialog(CEditNodeDlg::kValue);
                                   if (!d)
                                       return false;
                                   // Read before anything is typed, so the result is the starting
                                   // text even when a new value is entered.
                                   shown = NodeText(d, CEditNodeDlg::kValue);
                                   if (!typed.isEmpty())
                                       TypeIntoEditDialog(d, CEditNodeDlg::kValue, typed);
                                   return true;
                               },
                               [&] {
                                   // OK is a step of its own, so that the typed characters have
                                   // reached the field before the dialog reads it.
                                   ClickEditDialogButton(d, IDOK);
                                   return true;
                               }});
        EXPECT_EQ(dialog.DoModal(), IDOK);
        return shown;
    }
};

TEST_F(EditNodeDlgTest, ValuesShownInTheParametersUnit) {
    vexil_test::SeqTimeHosts times(seq);
    struct Case {
        std::int32_t kind;
        double v;
        double shown;
    };
    // 0.5 * 127 = 63.5 is shown as 64. The wheel has 0 in its middle, and the angle runs
    // backwards, 180 - 360 * v, so 0.0 gives 180 and 1.0 gives -180.
    for (const Case& c : {Case{CEditNodeDlg::kMidi7, 0.5, 64}, Case{CEditNodeDlg::kWheel, 0.5, 0},
                          Case{CEditNodeDlg::kAngle, 0.0, 180}, Case{CEditNodeDlg::kAngle, 1.0, -180},
                          Case{CEditNodeDlg::kSigned7, 1.0, 127}, Case{CEditNodeDlg::kPercent, 0.25, 25}}) {
        CEditNodeDlg dialog(&times, Samples(100), c.v, Samples(0), Samples(1000), c.kind, nullptr);
        const std::u16string shown = Run(dialog);
        ASSERT_FALSE(shown.empty()) << c.kind;
        const std::string narrow(shown.begin(), shown.end());
        // Skips whatever stands before the first digit or minus sign, so only the number is
        // compared.
        EXPECT_DOUBLE_EQ(std::stod(narrow.substr(narrow.find_first_of("-0123456789"))), c.shown) << c.kind << " " << narrow;
        // The margin is half a step of 127, the most that showing a whole number can lose: 0.5
        // shown as 64 reads back as 64 / 127, about 0.5039.
        EXPECT_NEAR(dialog.m_value, c.v, 0.5 / 127) << "OK without a change gives the value back";
    }
    CEditNodeDlg typed(&times, Samples(100), 0.5, Samples(0), Samples(1000), CEditNodeDlg::kMidi7, nullptr);
    EXPECT_EQ(Run(typed, QStringLiteral("127")), u"64");
    // 127 / 127 = 1.0, although Run returned the 64 that was shown before typing.
    EXPECT_DOUBLE_EQ(typed.m_value, 1.0);
}

TEST_F(EditNodeDlgTest, TheTimeIsHeldBeforeTheNextNodeLockedOrRewrittenByFormat) {
    vexil_test::SeqTimeHosts times(seq);
    // Typed past the next node: pulled back to it.
    CEditNodeDlg dialog(&times, Samples(100), 0.5, Samples(0), Samples(1000), CEditNodeDlg::kPercent, nullptr);
    // The time field and the dialog's own format are both set to 1, so the field starts in samples
    // and shows 100.
    dialog.m_nodeTime.SetFormat(1);
    dialog.m_timeFormat = 1;
    std::u16string samplesText, secondsText;
    bool secondsChecked = false;
    // Shared by the steps of both dialogs below; the first step of each run sets it to the dialog
    // now open.
    HWND d = nullptr;
    vexil_test::whenModal({[&] {
                               d = FindEditDialog(CEditNodeDlg::kTime);
                               if (!d)
                                   return false;
                               samplesText = NodeText(d, CEditNodeDlg::kTime);
                               TypeIntoEditDialog(d, CEditNodeDlg::kTime, QStringLiteral("5000"));
                               return true;
                           },
                           [&] {
                               // The format changes while 5000 is typed but not yet confirmed, so
                               // the dialog has to read the field in the old format before it
                               // writes it in the new one.
                               ClickEditDialogButton(d, CEditNodeDlg::kFormatRadios[3]);
                               return true;
                           },
                           [&] {
                               secondsText = NodeText(d, CEditNodeDlg::kTime);
                               secondsChecked = IsDlgButtonChecked(d, CEditNodeDlg::kFormatRadios[3]) == BST_CHECKED;
                               ClickEditDialogButton(d, IDOK);
                               return true;
                           }});
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(samplesText, u"100");
    EXPECT_TRUE(secondsChecked);
    // The typed samples, shown again as seconds.
    const double rate = seq->GetTimeServer()->GetSampleRate();
    // At 44100 samples a second, 5000 samples would show as about 0.11338. The text still stands
    // for 5000, so the format change does not apply the limit.
    EXPECT_NEAR(std::stod(std::string(secondsText.begin(), secondsText.end())), 5000.0 / rate, 1e-6);
    // After OK the time is back inside the allowed span: 5000 lies past the next node at 1000 and
    // becomes 1000.
    EXPECT_EQ(dialog.m_nodeTime.Get().GetSamples(nullptr, 0), 1000);
    // The format picked with the radio button is left in the member for the caller to read.
    EXPECT_EQ(dialog.m_timeFormat, 3);

    // Locked: the field is disabled and the time stays.
    CEditNodeDlg locked(&times, Samples(100), 0.5, Samples(0), Samples(1000), CEditNodeDlg::kMidi7, nullptr);
    // Set before DoModal, so the field is already disabled when the first step looks at it.
    locked.m_timeEditable = FALSE;
    bool timeEnabled = true;
    vexil_test::whenModal({[&] {
                               d = FindEditDialog(CEditNodeDlg::kTime);
                               if (!d)
                                   return false;
                               timeEnabled = IsWindowEnabled(GetDlgItem(d, CEditNodeDlg::kTime));
                               // The value stays editable while the time is locked, which shows
                               // that the lock covers only the time.
                               TypeIntoEditDialog(d, CEditNodeDlg::kValue, QStringLiteral("0"));
                               return true;
                           },
                           [&] {
                               ClickEditDialogButton(d, IDOK);
                               return true;
                           }});
    ASSERT_EQ(locked.DoModal(), IDOK);
    EXPECT_FALSE(timeEnabled);
    // OK returns the original 100 samples, while the typed value 0 is taken over.
    EXPECT_EQ(locked.m_nodeTime.Get().GetSamples(nullptr, 0), 100);
    EXPECT_DOUBLE_EQ(locked.m_value, 0.0);
}

}  // namespace
