// The markers, metronome, tempo and synchronisation toolbars through real input on the main
// window: the marker and key lists with their rebuild and repaint hints, the count-in field's
// range, the tempo field's range and its live spin with one undo step per edit, and the frame
// formats moving SMPTE-locked markers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/system/clock.h"
#include "platform/ui/paint.h"
#include "tests/ui/shell/toolbar_test_support.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/dialogs/spin_ctrl.h"
#include "ui/shell/toolbar_setting_bars.h"

namespace {

using toolbar_test::BarText;
using toolbar_test::BarUticks;

// Reads lists and fields back from their windows while the marker, metronome, tempo and
// synchronisation bars are worked by hand. The combo helpers use window messages, so they see the
// entries the control really holds; an entry's text must fit the 256-character buffer with its
// closing zero. Values travel from seq_ to a bar on Idle, and from a bar to seq_ through Choose or
// EditField. Side effects are left as counts and hints in shell_ and as undo steps in the
// document's history, and tests compare these totals to prove that refused or cancelled input did
// nothing. Such totals build up over a test, so the order of its edits matters.
std::u16string ComboItemText(CWnd& combo, int item) {
    WCHAR text[256] = {};
    combo.SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text));
    return text;
}

// Entries come in list order, so comparing the vector checks their number, order and text at once.
// A failed count is negative and gives an empty vector.
std::vector<std::u16string> ComboItems(CWnd& combo) {
    std::vector<std::u16string> items;
    const int count = static_cast<int>(combo.SendMessage(CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        items.push_back(ComboItemText(combo, i));
    return items;
}

// The result is -1 when nothing is selected.
int ComboSelected(CWnd& combo) { return static_cast<int>(combo.SendMessage(CB_GETCURSEL, 0, 0)); }

class SettingBarsTest : public toolbar_test::ToolbarTest {
protected:
    // The key is -1 for none and otherwise counts semitones up from A: 3 is listed as C and 11 as
    // G#. The ASSERT leaves only this helper, so the calling test carries on after a failure.
    void AddMarker(std::int32_t ticks, const char16_t* name, std::int32_t key) {
        CMarker marker;
        marker.time = MusicalTime(ticks);
        marker.name = name;
        marker.pitch = key;
        ASSERT_TRUE(seq_->GetMarkerMap()->AddMarker(marker));
    }
    // A musical marker's time: a time value in tick form.
    std::int64_t MusicalTime(std::int32_t ticks) {
        // The tick count is scaled by BarUticks first and then wrapped, because a marker stores
        // the raw value of a time and not plain ticks. SMPTE-locked markers store a frame number
        // in the same member.
        return static_cast<std::int64_t>(CXTime(seq_->GetTimeServer(), BarUticks(ticks)).GetRawValue());
    }
    // Tempos are in hundredths of a beat per minute, so 100000 is shown as 1000.00. The entry must
    // exist, as it is dereferenced directly.
    std::int32_t TempoAt(int entry) { return seq_->GetTempoMap()->GetEntry(entry)->tempo; }
};

TEST_F(SettingBarsTest, MarkersAreListedByNameAndKeyAndFollowTheNowTime) {
    auto* markers = ShownBar<CToolBarMarkers>(toolbar_test::kMarkersRow);
    ASSERT_NE(markers, nullptr);
    AddMarker(0, u"Intro", -1);
    AddMarker(1920, u"", 3);
    AddMarker(3840, u"Verse", 11);
    // Tick 2000 lies between the markers at 1920 and 3840, so the one last passed, index 1,
    // becomes the selection.
    seq_->SetNowTicks(BarUticks(2000));
    Idle();
    CComboBoxCD& list = markers->GetMarkerCombo();
    // A marker without a name gets a placeholder, and the key appears in brackets only where there
    // is one.
    EXPECT_EQ(ComboItems(list), (std::vector<std::u16string>{u"Intro", u"(unnamed) (C)", u"Verse (G#)"}));
    EXPECT_EQ(ComboSelected(list), 1);
    // The item data holds the marker's index in the map, here the same as its place in the list.
    EXPECT_EQ(list.SendMessage(CB_GETITEMDATA, 2, 0), 2);
    // Twelve keys and the entry for none.
    EXPECT_EQ(ComboItems(markers->GetKeyCombo()).size(), 13u);
    EXPECT_EQ(ComboItemText(markers->GetKeyCombo(), 0), u"None");

    // A name changed in place is seen after hint 1 only; hint 26 repaints the whole bar.
    seq_->GetMarkerMap()->GetMarker(0)->name = u"Count";
    // Writing through the marker pointer sends no hint, so this idle pass has nothing to tell it
    // that the list is out of date.
    Idle();
    EXPECT_EQ(ComboItemText(list, 0), u"Intro");
    frame_->BroadcastDocUpdate(7, -1, 0);
    Idle();
    EXPECT_EQ(ComboItemText(list, 0), u"Intro") << "other hints change nothing";
    frame_->BroadcastDocUpdate(CToolBarMarkers::kHintRebuild, -1, 0);
    Idle();
    EXPECT_EQ(ComboItemText(list, 0), u"Count");
    // Clears what is still waiting to be painted, so that the update area found after the hint can
    // come only from the hint.
    markers->UpdateWindow();
    RECT dirty{};
    ASSERT_FALSE(GetUpdateRect(markers->m_hWnd, &dirty, FALSE));
    frame_->BroadcastDocUpdate(CToolBarMarkers::kHintRepaint, -1, 0);
    ASSERT_TRUE(GetUpdateRect(markers->m_hWnd, &dirty, FALSE));
    RECT client{};
    markers->GetClientRect(&client);
    EXPECT_TRUE(EqualRect(&dirty, &client));

    // Before the first marker nothing is selected; without a project both lists empty.
    seq_->GetMarkerMap()->GetMarker(0)->time = MusicalTime(960);
    // A marker at tick 0 would be at or before any now time from 0 on; moved to 960, it leaves
    // tick 10 with no marker before it.
    seq_->SetNowTicks(BarUticks(10));
    Idle();
    EXPECT_EQ(ComboSelected(list), -1);
    shell_.active = nullptr;
    Idle();
    EXPECT_EQ(ComboItems(list).size(), 0u);
    // Even the entry for none goes, so the list is really emptied and not just reset.
    EXPECT_EQ(ComboItems(markers->GetKeyCombo()).size(), 0u);
    EXPECT_FALSE(list.IsWindowEnabled());
}

TEST_F(SettingBarsTest, ChoosingAMarkerMovesTheNowTimeAndTheReturnTimeAndNoneStoresNoKey) {
    auto* markers = ShownBar<CToolBarMarkers>(toolbar_test::kMarkersRow);
    ASSERT_NE(markers, nullptr);
    AddMarker(960, u"A", -1);
    AddMarker(7680, u"B", -1);
    Choose(markers->GetMarkerCombo(), 1);
    EXPECT_EQ(seq_->GetNowTicks(), BarUticks(7680));
    // One entry means that the return time was set once, to the same place as the now time.
    EXPECT_EQ(shell_.auxTimes, (std::vector<std::int64_t>{BarUticks(7680)}));
    EXPECT_EQ(GetFocus(), frame_->m_hWnd);

    CComboBoxCD& keys = markers->GetKeyCombo();
    Choose(keys, 4);
    // The key list has the entry for none at index 0, so an entry's index is its key plus one:
    // entry 4 stores 3 and entry 0 stores -1.
    EXPECT_EQ(seq_->GetMarkerMap()->GetProjectPitch(), 3);
    EXPECT_EQ(ComboSelected(keys), 4);
    Choose(keys, 0);
    EXPECT_EQ(seq_->GetMarkerMap()->GetProjectPitch(), -1);
    EXPECT_EQ(ComboSelected(keys), 0);
    // Two marks for the two key choices. The marker choice before them adds none, since moving the
    // now time does not change the project.
    EXPECT_EQ(shell_.modifiedMarks, 2);

    // While recording a marker choice moves nothing.
    shell_.recording = TRUE;
    Choose(markers->GetMarkerCombo(), 0);
    // Marker A at 960 was chosen, but the now time is still that of marker B.
    EXPECT_EQ(seq_->GetNowTicks(), BarUticks(7680));
}

TEST_F(SettingBarsTest, TheCountInTakesZeroToNinetyNineAndTheMetronomeIsAppliedAgain) {
    auto* metronome = ShownBar<CToolBarMetronome>(toolbar_test::kMetronomeRow);
    ASSERT_NE(metronome, nullptr);
    Idle();
    EXPECT_EQ(BarText(metronome->GetField()), u"0");
    bool refusedKeptEditing = false;
    EditField(metronome->GetField(), {Type(metronome, QStringLiteral("100"), Qt::Key_Return),
                                      [&] {
                                          // Had 100 been accepted, the editor would be closed by
                                          // now. As it stays open, the next value goes into the
                                          // same edit.
                                          refusedKeptEditing = metronome->GetActiveEditor() != nullptr;
                                          return Type(metronome, QStringLiteral("99"), Qt::Key_Return)();
                                      }});
    EXPECT_TRUE(refusedKeptEditing);
    EXPECT_EQ(seq_->GetMetronome()->m_countInLength, 99);
    EXPECT_EQ(BarText(metronome->GetField()), u"99");
    // Only 99 counts; the refused 100 neither applied the metronome nor marked the project.
    EXPECT_EQ(shell_.metronomeApplied, 1);
    EXPECT_EQ(shell_.modifiedMarks, 1);

    EditField(metronome->GetField(), {Type(metronome, QStringLiteral("0"), Qt::Key_Return)});
    // Zero is a valid length and is stored and applied like any other, not treated as a cancelled
    // edit.
    EXPECT_EQ(seq_->GetMetronome()->m_countInLength, 0);
    EXPECT_EQ(shell_.metronomeApplied, 2);
    // Cancelled: nothing stored, nothing applied.
    EditField(metronome->GetField(), {Type(metronome, QStringLiteral("5"), Qt::Key_Escape)});
    EXPECT_EQ(seq_->GetMetronome()->m_countInLength, 0);
    EXPECT_EQ(shell_.metronomeApplied, 2);

    shell_.playing = TRUE;
    Idle();
    EXPECT_FALSE(metronome->GetField().IsWindowEnabled());
}

TEST_F(SettingBarsTest, TempoEditsTakeOnly8To1000AndAreUndoneAndRedone) {
    auto* tempo = ShownBar<CToolBarTempo>(toolbar_test::kTempoRow);
    ASSERT_NE(tempo, nullptr);
    // Kept so that the undo checks compare with the stored value and not with the rounded text of
    // the field.
    const std::int32_t start = TempoAt(0);
    Idle();
    EXPECT_EQ(BarText(tempo->GetField()), u"100.00");
    int refusals = 0;
    auto refused = [&](QString text) -> vexil_test::ModalStep {
        // The text is captured by value, because the step runs after this function has returned.
        return [&, text] {
            if (!tempo->GetActiveEditor())
                return false;
            // Counts the editor still being open after the value before it. The step typing 7.99
            // thus confirms that 1000.01 was refused, and the one typing 1000.00 that 7.99 was,
            // which makes two.
            ++refusals;
            return Type(tempo, text, Qt::Key_Return)();
        };
    };
    EditField(tempo->GetField(), {Type(tempo, QStringLiteral("1000.01"), Qt::Key_Return),
                                  refused(QStringLiteral("7.99")), refused(QStringLiteral("1000.00"))});
    EXPECT_EQ(refusals, 2) << "1000.01 and 7.99 kept the editor open";
    EXPECT_EQ(TempoAt(0), 100000);
    EXPECT_EQ(BarText(tempo->GetField()), u"1000.00");
    // Three values were typed but only the accepted one leaves an undo step. The count is checked
    // before the step is fetched by index.
    ASSERT_EQ(document_->history.GetCount(), 1);
    EXPECT_EQ(std::u16string(document_->history.GetAt(0)->GetName().GetString()), u"Change Tempo");

    ASSERT_TRUE(document_->history.Undo());
    // Undo changes the tempo map; the field catches up on the idle pass.
    Idle();
    EXPECT_EQ(TempoAt(0), start);
    EXPECT_EQ(BarText(tempo->GetField()), u"100.00");
    ASSERT_TRUE(document_->history.Redo());
    Idle();
    EXPECT_EQ(TempoAt(0), 100000);
    EXPECT_EQ(BarText(tempo->GetField()), u"1000.00");
}

TEST_F(SettingBarsTest, HoldingTheSpinArrowChangesTheTempoLiveAndCancellingKeepsItAsOneUndoStep) {
    auto* tempo = ShownBar<CToolBarTempo>(toolbar_test::kTempoRow);
    ASSERT_NE(tempo, nullptr);
    const std::int32_t start = TempoAt(0);
    // Time moves only through advance, so the repeat steps do not depend on how fast the test
    // runs.
    platform::ManualClock clock(1000);
    std::vector<std::int32_t> seen;  // the project's tempo at each step of the gesture
    HWND spin = nullptr;
    // Waits for the next step of the gesture to reach the project, then lets `ms` pass.
    auto nextStep = [&](std::uint64_t ms) -> vexil_test::ModalStep {
        return [&, ms] {
            // Compares with the last tempo seen, or with the starting one on the first call, and
            // waits until it differs.
            if (TempoAt(0) == (seen.empty() ? start : seen.back()))
                return false;
            seen.push_back(TempoAt(0));
            // The clock moves only after the change has been recorded, so two repeats cannot run
            // together and be seen as one.
            clock.advance(ms);
            return true;
        };
    };
    EditField(tempo->GetField(),
              {[&] {
                   CCellPropEditCtrl* editor = tempo->GetActiveEditor();
                   // The spin control must have its window before it can be given a mouse press,
                   // so the step waits for editor, control and window.
                   if (!editor || !editor->GetSpin() || !editor->GetSpin()->m_hWnd)
                       return false;
                   spin = editor->GetSpin()->m_hWnd;
                   POINT at{3, 3};
                   // The cursor is set in screen coordinates, while the queued press takes the
                   // point relative to the spin control; both name the same spot.
                   ClientToScreen(spin, &at);
                   SetCursorPos(at.x, at.y);
                   // Only the press is queued. The button stays down until the release four tempo
                   // changes later.
                   platform::ui::QueueMouseButton(spin, POINT{3, 3}, VK_LBUTTON, true);
                   return true;
               },
               // Steps at once, after 500 ms, then every 50 ms.
               nextStep(500), nextStep(50), nextStep(50),
               [&] {
                   if (TempoAt(0) == seen.back())
                       return false;
                   seen.push_back(TempoAt(0));
                   // The clock is not advanced after the fourth change, so no further repeat falls
                   // due before the release.
                   platform::ui::QueueMouseButton(spin, POINT{3, 3}, VK_LBUTTON, false);
                   return true;
               },
               [&] {
                   CCellPropEditCtrl* editor = tempo->GetActiveEditor();
                   // The capture is gone only once the release has been handled; an Escape sent
                   // earlier would arrive in the middle of the gesture.
                   if (!editor || GetCapture() != nullptr)
                       return false;
                   vexil_test::typeKey(editor->m_hWnd, Qt::Key_Escape);
                   return true;
               }});
    ASSERT_EQ(seen.size(), 4u);
    // Each step adds 100 hundredths, one beat per minute: 100.00 becomes 101.00, then 102.00,
    // 103.00 and 104.00.
    EXPECT_EQ(seen, (std::vector<std::int32_t>{start + 100, start + 200, start + 300, start + 400}));
    EXPECT_EQ(TempoAt(0), start + 400) << "the cancelled edit keeps the last tempo applied";
    ASSERT_EQ(document_->history.GetCount(), 1) << "one undo step for the whole gesture";
    ASSERT_TRUE(document_->history.Undo());
    // A single undo takes back all four changes at once.
    EXPECT_EQ(TempoAt(0), start);
    ASSERT_TRUE(document_->history.Redo());
    EXPECT_EQ(TempoAt(0), start + 400);
    // The live steps told the document, with the now time of the edit.
    int tempoHints = 0;
    for (const auto& [hint, argument] : shell_.hints)
        tempoHints += hint == 2 ? 1 : 0;
    // Hints with other numbers are passed over. The lower bound asks for one per live step and
    // leaves room for more.
    EXPECT_GE(tempoHints, 4);
}

TEST_F(SettingBarsTest, ThirtyNonDropToTwentyFiveMovesSmpteLockedMarkers) {
    auto* sync = ShownBar<CToolBarSync>(toolbar_test::kSyncRow);
    ASSERT_NE(sync, nullptr);
    // Set before the idle pass, so that the list opens on 30 ND, its entry 3.
    seq_->GetTempoMap()->SetSmpteFormat(CTempoMap::kSmpte30);
    CMarker locked;
    locked.kind = CMarker::kSmpteLocked;
    locked.time = 300;  // ten seconds at 30 frames
    locked.name = u"Hit";
    ASSERT_TRUE(seq_->GetMarkerMap()->AddMarker(locked));
    AddMarker(1920, u"Beat", -1);
    Idle();
    CComboBoxCD& formats = sync->GetCombo();
    EXPECT_EQ(ComboItems(formats), (std::vector<std::u16string>{u"24", u"25", u"30 DF", u"30 ND", u"29.97 DF", u"29.97 ND"}));
    EXPECT_EQ(ComboSelected(formats), 3);

    Choose(formats, 1);
    EXPECT_EQ(seq_->GetTempoMap()->GetSmpteFormat(), CTempoMap::kSmpte25);
    CMarkerMap* map = seq_->GetMarkerMap();
    // Without this flag the loop would also pass if the locked marker had disappeared from the
    // map.
    bool sawLocked = false;
    for (int i = 0; i < map->GetCount(); ++i) {
        const CMarker* m = map->GetMarker(i);
        // Markers are told apart by kind and not by index, so the check does not depend on their
        // order after the change.
        if (m->kind == CMarker::kSmpteLocked) {
            // 300 frames at 30 a second are ten seconds, and ten seconds at 25 a second are 250
            // frames.
            EXPECT_EQ(m->time, 250) << "still ten seconds, now at 25 frames";
            sawLocked = true;
        } else {
            EXPECT_EQ(m->time, MusicalTime(1920)) << "musical markers stay";
        }
    }
    EXPECT_TRUE(sawLocked);
    // Hint 1 is also the one on which the marker bar rebuilds its list.
    EXPECT_EQ(shell_.hints, (std::vector<std::pair<std::int32_t, std::int64_t>>{{1, -1}}));

    shell_.playing = TRUE;
    Idle();
    EXPECT_FALSE(formats.IsWindowEnabled());
    // Playing is cleared first, so the empty selection below is due to the missing project.
    shell_.playing = FALSE;
    shell_.active = nullptr;
    Idle();
    EXPECT_EQ(ComboSelected(formats), -1);
}

// What the bars answer their children's static-colour requests: the marker bar's value colour on
// its own blue through a hollow brush, the sync bar the toolbar's background and its brush.
TEST_F(SettingBarsTest, StaticPartsTakeTheirBarsColours) {
    auto* markers = ShownBar<CToolBarMarkers>(toolbar_test::kMarkersRow);
    auto* sync = ShownBar<CToolBarSync>(toolbar_test::kSyncRow);
    ASSERT_NE(markers, nullptr);
    ASSERT_NE(sync, nullptr);
    const HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    auto ask = [dc](CWnd* bar, CWnd* child) {
        // Both colours are marked afresh for each request, so a colour left by the first bar
        // cannot pass for an answer of the second.
        SetBkColor(dc, RGB(1, 2, 3));
        SetTextColor(dc, RGB(4, 5, 6));
        return reinterpret_cast<HBRUSH>(bar->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                         reinterpret_cast<LPARAM>(child->m_hWnd)));
    };
    // The combo box serves as the asking child; the message goes straight to the bar, so nothing
    // needs to be painted.
    HBRUSH brush = ask(markers, &markers->GetMarkerCombo());
    // A hollow brush paints nothing, so the bar's own background stays visible behind the text.
    EXPECT_EQ(brush, static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH)));
    EXPECT_EQ(GetBkColor(dc), CToolBarMarkers::kTextBack);
    EXPECT_EQ(GetTextColor(dc), GetColorFromTable(CToolBarFamily::kColorValueText));

    brush = ask(sync, &sync->GetCombo());
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(GetBkColor(dc), sync->GetBackColor());
    EXPECT_EQ(GetTextColor(dc), RGB(4, 5, 6)) << "the text colour is left to the control";
    LOGBRUSH logical{};
    // This brush is not compared with a stock handle, so its style and colour are read out
    // instead. GetObjectW returns the number of bytes copied, which shows that the structure was
    // filled.
    ASSERT_EQ(GetObjectW(brush, sizeof logical, &logical), static_cast<int>(sizeof logical));
    EXPECT_EQ(logical.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(logical.lbColor, sync->GetBackColor());
    // Only the DC was made here; whoever sends a colour request does not own the brush it gets
    // back.
    DeleteDC(dc);
}

}  // namespace
