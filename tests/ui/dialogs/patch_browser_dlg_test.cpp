// The patch browser by real input over a hand-written instrument definition file: one row per
// patch of every distinct name list (a list shared by two banks once, with the first bank),
// the default names of an instrument without banks, the search field's case-blind filter and
// its one-second pause, sorting by header clicks, OK only with a selection, the strip hearing
// the selection and getting its old patch back on Cancel, and the ten recent searches.
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_files.h"
#include "midi/instruments/name_list.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "platform/system/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/dialogs/patches/patch_browser_dlg.h"

namespace {

using dialog_input::FindEditDialog;
using vexil_test::ModalStep;

// Synth has three banks over two lists of three names. Banks 0 and 5 share Keys, so the browser
// shows 3 + 3 = 6 rows and not 9. Bare has no banks and falls back on the default names. The tests
// rely on "vio" and "viol" matching just Viola and Violin, on " piano" matching two names, and on
// method 2 turning up in the sent messages, so a change here touches their expected values.
const char kBrowserIns[] =
    ".Patch Names\n"
    "[Keys]\n"
    "0=Acoustic Piano\n"
    "1=Bright Piano\n"
    "2=Electric Grand\n"
    "[Strings]\n"
    "0=Violin\n"
    "1=Viola\n"
    "2=Cello\n"
    ".Instrument Definitions\n"
    "[Synth]\n"
    "Patch[0]=Keys\n"
    "Patch[5]=Keys\n"
    "Patch[1]=Strings\n"
    "BankSelMethod=2\n"
    "[Bare]\n";

// One row as the list shows it, all three cells as text. The defaulted comparison lets whole lists
// of rows be compared at once.
struct PbRow {
    std::u16string name, bank, patch;
    bool operator==(const PbRow&) const = default;
};
// Lets the test library print a differing row as readable text instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const PbRow& r) {
    return out << platform::text::toUtf8(r.name) << " | " << platform::text::toUtf8(r.bank) << " | "
               << platform::text::toUtf8(r.patch);
}

// Reads the rows from the list control itself, so the result has the order and filter the user
// sees at that moment.
std::vector<PbRow> BrowserRows(HWND dialog) {
    std::vector<PbRow> rows;
    const HWND list = GetDlgItem(dialog, CPatchBrowserDlg::kList);
    for (LRESULT i = 0, n = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); i < n; ++i) {
        std::u16string cells[3];
        for (int column = 0; column < 3; ++column) {
            // A fresh zeroed buffer for each cell means a failed read gives an empty text and not
            // the previous cell's.
            WCHAR buffer[100] = {};
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = buffer;
            item.cchTextMax = 100;
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            cells[column] = buffer;
        }
        rows.push_back({cells[0], cells[1], cells[2]});
    }
    return rows;
}

std::vector<std::u16string> PbNames(const std::vector<PbRow>& rows) {
    std::vector<std::u16string> out;
    for (const PbRow& r : rows) out.push_back(r.name);
    return out;
}

// Wraps an action as a step for the modal driver. The step answers false while the browser is not
// up, which tells the driver it is not done yet. The action is captured by copy because the step
// runs long after this call has returned.
ModalStep InBrowser(std::function<void(HWND)> act) {
    return [act] {
        const HWND dialog = FindEditDialog(CPatchBrowserDlg::kList);
        if (!dialog) return false;
        act(dialog);
        return true;
    };
}

// Finds the header cell by adding up the widths of the columns before it. For column 1 after a
// first column 150 wide, x becomes 2 + 150 = 152 and the click lands at 154, just inside the
// second header. This holds only while the list is not scrolled sideways.
void PbClickHeader(HWND dialog, int column) {
    const HWND list = GetDlgItem(dialog, CPatchBrowserDlg::kList);
    int x = 2;
    for (int c = 0; c < column; ++c) x += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
    QTest::mouseClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, Qt::NoModifier, QPoint(x + 2, 3));
}

QPoint PbRowPoint(HWND dialog, int row) {
    const HWND list = GetDlgItem(dialog, CPatchBrowserDlg::kList);
    RECT r{};
    // LVM_GETITEMRECT reads the wanted part of the item from the left field before it overwrites
    // the rectangle with the answer.
    r.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    // The point lies inside the first column and halfway down the row: with top 20 and bottom 36
    // it is at height 28.
    return QPoint(r.left + 10, (r.top + r.bottom) / 2);
}

// The row must already be in view, since nothing here scrolls the list.
void PbClickRow(HWND dialog, int row) {
    QTest::mouseClick(platform::ui::qt::widgetOf(GetDlgItem(dialog, CPatchBrowserDlg::kList)), Qt::LeftButton,
                      Qt::NoModifier, PbRowPoint(dialog, row));
}

// A click that selects the row, then a double click on it.
void PbDoubleClickRow(HWND dialog, int row) {
    PbClickRow(dialog, row);
    QTest::mouseDClick(platform::ui::qt::widgetOf(GetDlgItem(dialog, CPatchBrowserDlg::kList)), Qt::LeftButton,
                       Qt::NoModifier, PbRowPoint(dialog, row));
}

void PbTypeSearch(HWND dialog, const QString& text) {
    const HWND search = GetDlgItem(dialog, CPatchBrowserDlg::kSearch);
    // The search field gets the focus first, as it would when a user types in it.
    SetFocus(search);
    // Each character goes through toLatin1, so the text must stay within Latin-1.
    for (QChar c : text) QTest::keyClick(platform::ui::qt::widgetOf(search), c.toLatin1());
}

// Reads the recent searches offered in the drop-down, from the top down.
std::vector<std::u16string> PbSearchList(HWND dialog) {
    std::vector<std::u16string> out;
    const HWND search = GetDlgItem(dialog, CPatchBrowserDlg::kSearch);
    for (int i = 0, n = static_cast<int>(SendMessageW(search, CB_GETCOUNT, 0, 0)); i < n; ++i) {
        // CB_GETLBTEXT is given no buffer size, so an entry must stay below 40 characters here.
        WCHAR text[40] = {};
        SendMessageW(search, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.emplace_back(text);
    }
    return out;
}

bool PbOkEnabled(HWND dialog) { return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE; }

// Loads the definition file above for each test and runs the browser modally over one of its
// instruments. Run copies the dialog's answers into the fields, because the dialog is gone when it
// returns.
class PatchBrowserTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        // The name lists have to be set up before the definition file is loaded into them.
        InitNameLists();
        const std::filesystem::path ins = registry_.path() / "browser.ins";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before it is loaded.
        std::ofstream(ins, std::ios::binary) << kBrowserIns;
        ASSERT_TRUE(LoadInstrumentDefinitions(ins));
        ASSERT_TRUE(FindInstrument(u"Synth", &synth_));
        ASSERT_TRUE(FindInstrument(u"Bare", &bare_));
    }
    void TearDown() override {
        // The base class is torn down first, so the name lists are still there while it does its
        // work.
        vexil_test::UiAppTest::TearDown();
        ShutdownNameLists();
    }
    // Runs the browser over the instrument with the steps; the dialog's answer.
    LONG_PTR Run(IInstrument* instrument, CStrip* target, std::vector<ModalStep> steps, CPatchBrowserDlg** seen = nullptr) {
        CPatchBrowserDlg dialog(instrument, target, nullptr);
        // The pointer is handed out before DoModal because the steps use it while the dialog runs.
        // It must not be used after Run returns.
        if (seen) *seen = &dialog;
        // DoModal blocks until the dialog ends, so the steps must be in place before it starts.
        vexil_test::whenModal(std::move(steps));
        const LONG_PTR answer = dialog.DoModal();
        bank_ = dialog.GetBank();
        patch_ = dialog.GetPatch();
        fills_ = dialog.GetFillCount();
        return answer;
    }
    // The last step of a run that does not press OK. Without such a step the modal loop would have
    // nothing to end it.
    static ModalStep Cancel() {
        return InBrowser([](HWND d) { dialog_input::ClickEditDialogButton(d, IDCANCEL); });
    }

    vexil_test::ScopedRegistryFolder registry_;
    CInstrument* synth_ = nullptr;
    CInstrument* bare_ = nullptr;
    std::int32_t bank_ = 0, patch_ = 0;
    int fills_ = 0;
};

TEST_F(PatchBrowserTest, ASharedListShowsOnceAndHeaderClicksSortAndOkWaitsForASelection) {
    std::vector<PbRow> rows, byBankDown, byBankUp;
    // Both flags start with the wrong answer, so a step that never ran makes the test fail.
    bool okAtStart = true, okAfterClick = false;
    const LONG_PTR answer = Run(synth_, nullptr,
                                {InBrowser([&](HWND d) {
                                     // Taken before any header click, so this shows the order the
                                     // browser opens with, which is by name.
                                     rows = BrowserRows(d);
                                     okAtStart = PbOkEnabled(d);
                                     // The first click on the bank header sorts upwards and the
                                     // second one turns the order round. Each result is read in
                                     // the following step.
                                     PbClickHeader(d, 1);
                                 }),
                                 InBrowser([&](HWND d) {
                                     byBankUp = BrowserRows(d);
                                     PbClickHeader(d, 1);
                                 }),
                                 InBrowser([&](HWND d) {
                                     byBankDown = BrowserRows(d);
                                     PbClickRow(d, 0);
                                 }),
                                 InBrowser([&](HWND d) {
                                     okAfterClick = PbOkEnabled(d);
                                     dialog_input::ClickEditDialogButton(d, IDOK);
                                 })});
    EXPECT_EQ(answer, IDOK);
    // Bank 5 shares bank 0's list: its patches appear once, under bank 0.
    EXPECT_EQ(rows, (std::vector<PbRow>{{u"Acoustic Piano", u"0 - Keys", u"0"},
                                      {u"Bright Piano", u"0 - Keys", u"1"},
                                      {u"Cello", u"1 - Strings", u"2"},
                                      {u"Electric Grand", u"0 - Keys", u"2"},
                                      {u"Viola", u"1 - Strings", u"1"},
                                      {u"Violin", u"1 - Strings", u"0"}}));
    ASSERT_EQ(byBankUp.size(), 6u);
    EXPECT_EQ(byBankUp.front().bank, u"0 - Keys");
    EXPECT_EQ(byBankUp.back().bank, u"1 - Strings");
    ASSERT_EQ(byBankDown.size(), 6u);
    // Only the banks are checked by position, since the order of patches within one bank is not
    // fixed by this test.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(byBankDown[i].bank, u"1 - Strings") << i;
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(byBankDown[i].bank, u"0 - Keys") << i;
    EXPECT_FALSE(okAtStart);
    EXPECT_TRUE(okAfterClick);
    // The first row by bank descending is a Strings patch.
    EXPECT_EQ(bank_, 1);
    // The expected patch is read from the row that was clicked, so the check holds whichever
    // Strings patch came first.
    EXPECT_EQ(patch_, std::stoi(platform::text::toUtf8(byBankDown.front().patch)));
}

TEST_F(PatchBrowserTest, AnInstrumentWithoutBanksListsTheDefaultNamesWithoutABank) {
    CWComPtr<CNameList> defaults = GetDefaultPatchNames();
    ASSERT_TRUE(defaults);
    std::vector<PbRow> rows;
    Run(bare_, nullptr, {InBrowser([&](HWND d) { rows = BrowserRows(d); }), Cancel()});
    // The definition file names no default list: the generated numbers serve.
    ASSERT_TRUE(defaults->IsGenerated());
    // There is one row for each number in the default list's range, so nothing is dropped or
    // repeated.
    ASSERT_EQ(static_cast<int>(rows.size()), defaults->GetRange());
    EXPECT_EQ(rows[0].name, std::u16string(defaults->GetName(0)));
    for (const PbRow& r : rows) EXPECT_EQ(r.bank, u"-none-") << r;
}

TEST_F(PatchBrowserTest, TypingRefillsOnceASecondAfterTheLastKeyAndFindsAnyCase) {
    // Time moves only by advance. The keys arrive at 1000, the check comes at 1999 and the pause
    // is complete at 2000.
    platform::ManualClock clock(1000);
    int fillsBefore = 0, fillsAt999 = 0;
    std::vector<PbRow> shown;
    CPatchBrowserDlg* dialog = nullptr;
    Run(synth_, nullptr,
        {InBrowser([&](HWND d) {
             // The dialog has already filled its list on opening, so later counts are compared
             // with this one and not with zero.
             fillsBefore = dialog->GetFillCount();
             PbTypeSearch(d, QStringLiteral("vio"));
         }),
         // The keys are queued: the pause starts once the last of them has arrived.
         InBrowser([&](HWND) { clock.advance(999); }),
         // Turns of the loop pass without a refill before the pause is complete.
         InBrowser([&](HWND) {}), InBrowser([&](HWND) {}),
         InBrowser([&](HWND) {
             // Read after two idle steps, so a refill that came too early would have had its
             // chance to show.
             fillsAt999 = dialog->GetFillCount();
             clock.advance(1);
         }),
         [&] { return dialog->GetFillCount() > fillsBefore; },
         InBrowser([&](HWND d) {
             shown = BrowserRows(d);
             // Five more seconds pass, so a timer that kept running would refill again and spoil
             // the count checked at the end.
             clock.advance(5000);
         }),
         InBrowser([&](HWND) {}), InBrowser([&](HWND) {}), Cancel()},
        &dialog);
    EXPECT_EQ(fillsAt999, fillsBefore);
    EXPECT_EQ(fills_, fillsBefore + 1) << "three keys in quick succession refill once";
    EXPECT_EQ(PbNames(shown), (std::vector<std::u16string>{u"Viola", u"Violin"}));
}

TEST_F(PatchBrowserTest, TheStripHearsTheSelectionByItsMethodAndCancelGivesItsPatchBack) {
    // The journal is declared before the fakes that point to it, so it is destroyed after them.
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    factory.defaultAutomationDoc = &automationDoc;
    vexil_test::FakeSeqEngineState engine{&journal};
    vexil_test::FakeMidiOutPorts outPorts;
    // The assignment service is program-wide, so the earlier one is remembered and put back at the
    // end.
    IInstrumentAssignments* previousAssignments = GetInstrumentAssignments();
    SetInstrumentAssignments(&InstrumentAssignmentService());
    // The channel is the same 3 the strip is set to below. That match is how the instrument's
    // method 2 reaches the messages.
    AssignInstrument(0, 3, synth_);
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStrip& strip = track->GetStrip();
    strip.SetChannel(3);
    // Bank 0 and patch 1, Bright Piano, is the state that Cancel must bring back.
    strip.bank = 0;
    strip.patch = 1;
    engine.current = seq;

    const LONG_PTR answer = Run(synth_, &strip,
                                {InBrowser([&](HWND d) { PbClickRow(d, 2); }),  // Cello, bank 1 patch 2
                                 InBrowser([&](HWND d) { PbClickRow(d, 3); }),  // Electric Grand
                                 Cancel()});
    EXPECT_EQ(answer, IDCANCEL);
    // Each choice sends bank then patch; the strip sends both with each, on the instrument's
    // method 2; Cancel sends the old bank and patch back.
    std::vector<std::tuple<int, int, int, int>> sent;
    for (const auto& [to, s] : outPorts.trackSends) {
        EXPECT_EQ(to, track);
        // 0xC0 is the MIDI status of a program change.
        EXPECT_EQ(s.kind, 0xC0);
        EXPECT_EQ(s.channel, 3);
        sent.emplace_back(s.method, s.bank, s.program, 0);
    }
    // The strip starts at bank 0, patch 1. Cello sets bank 1, which sends 1 and 1, then patch 2,
    // which sends 1 and 2. Electric Grand sets bank 0, which sends 0 and 2, then patch 2, which
    // sends the same again. Cancel sets bank 0, which sends 0 and 2, then patch 1, which sends 0
    // and 1.
    EXPECT_EQ(sent, (std::vector<std::tuple<int, int, int, int>>{{2, 1, 1, 0},
                                                                 {2, 1, 2, 0},
                                                                 {2, 0, 2, 0},
                                                                 {2, 0, 2, 0},
                                                                 {2, 0, 2, 0},
                                                                 {2, 0, 1, 0}}));
    EXPECT_EQ(strip.bank, 0);
    EXPECT_EQ(strip.patch, 1);
    // The engine must let go of the sequence before it is destroyed, or it would hold a dangling
    // pointer.
    engine.current = nullptr;
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
    SetInstrumentAssignments(previousAssignments);
}

// The browser the strips' patch buttons reach: the strip hears the row moved to, OK answers
// its bank and patch, Cancel answers nothing and gives the strip its old patch back.
TEST_F(PatchBrowserTest, TheStripsBrowserAnswersTheChosenBankAndPatchAndSoundsThemOnTheStrip) {
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    factory.defaultAutomationDoc = &automationDoc;
    vexil_test::FakeSeqEngineState engine{&journal};
    vexil_test::FakeMidiOutPorts outPorts;
    CSeq* seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    CTrack* track = CTrack::CreateTrack(seq, 1, 0, 1);
    ASSERT_NE(track, nullptr);
    CStrip& strip = track->GetStrip();
    strip.SetChannel(0);
    strip.bank = 0;
    strip.patch = 1;
    engine.current = seq;
    CProgramPatchBrowser browser;
    // The heard values start at -2, which matches no expected value, so a step that did not run is
    // noticed.
    std::int32_t bank = 0, patch = 1, heardBank = -2, heardPatch = -2;
    vexil_test::whenModal({InBrowser([&](HWND d) { PbClickRow(d, 2); }),  // Cello, bank 1 patch 2
                           InBrowser([&](HWND d) {
                               // Read before OK is pressed, which proves that the strip follows
                               // the selection and does not wait for the answer.
                               heardBank = strip.bank;
                               heardPatch = strip.patch;
                               dialog_input::ClickEditDialogButton(d, IDOK);
                           })});
    EXPECT_TRUE(browser.BrowsePatch(synth_, &strip, &bank, &patch, nullptr));
    EXPECT_EQ(heardBank, 1);
    EXPECT_EQ(heardPatch, 2);
    EXPECT_EQ(bank, 1);
    EXPECT_EQ(patch, 2);
    EXPECT_FALSE(outPorts.trackSends.empty());

    // The second run starts from bank 1, patch 2, left by the first. Row 3 is Electric Grand, bank
    // 0, patch 2, so both the strip's return and the untouched answer can be told from the row
    // clicked.
    vexil_test::whenModal({InBrowser([&](HWND d) { PbClickRow(d, 3); }), Cancel()});
    EXPECT_FALSE(browser.BrowsePatch(synth_, &strip, &bank, &patch, nullptr));
    EXPECT_EQ(bank, 1);
    EXPECT_EQ(patch, 2);
    EXPECT_EQ(strip.bank, 1) << "the strip gets back what it had when the browser opened";
    EXPECT_EQ(strip.patch, 2);
    engine.current = nullptr;
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

TEST_F(PatchBrowserTest, ADoubleClickPressesOkAndTheTenNewestSearchesAreKept) {
    {
        // The inner block closes the key before the dialog opens the same one.
        CAppRegKey key(CPatchBrowserDlg::kRegistryKey, 1, kRegRootCurrentUser, FALSE);
        ASSERT_TRUE(key.IsOpen());
        for (int i = 0; i < 10; ++i) {
            // Fills all ten places, MRU000 to MRU009, so that one new search has to push an old
            // one out.
            const std::u16string name = platform::text::fromUtf8("MRU00" + std::to_string(i));
            key.SetString(name.c_str(), platform::text::fromUtf8("old " + std::to_string(i)).c_str());
        }
    }
    platform::ManualClock clock(1000);
    std::vector<std::u16string> offered;
    std::vector<PbRow> shown;
    const LONG_PTR answer = Run(synth_, nullptr,
                                {InBrowser([&](HWND d) {
                                     offered = PbSearchList(d);
                                     // The leading space is typed too, but the entry kept at the
                                     // end is "piano" without it.
                                     PbTypeSearch(d, QStringLiteral(" piano"));
                                 }),
                                 InBrowser([&](HWND) { clock.advance(1000); }),
                                 [&] {
                                     const HWND d = FindEditDialog(CPatchBrowserDlg::kList);
                                     // All six rows show until the refill, so a count of two means
                                     // the filter has been applied.
                                     return d && BrowserRows(d).size() == 2;
                                 },
                                 InBrowser([&](HWND d) {
                                     shown = BrowserRows(d);
                                     // The list is still sorted by name, so row 1 is Bright Piano
                                     // with patch 1.
                                     PbDoubleClickRow(d, 1);
                                 })});
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(offered.size(), 10u);
    EXPECT_EQ(bank_, 0);
    EXPECT_EQ(PbNames(shown), (std::vector<std::u16string>{u"Acoustic Piano", u"Bright Piano"}));
    EXPECT_EQ(patch_, 1);  // Bright Piano, the second of the two pianos
    CAppRegKey key(CPatchBrowserDlg::kRegistryKey, 0, kRegRootCurrentUser, FALSE);
    std::vector<std::u16string> kept;
    // Reads one place more than the ten that are kept, to show that the list did not grow.
    for (int i = 0; i < 11; ++i) {
        CString value;
        // The eleventh name is written out because adding 10 to the prefix would give MRU0010.
        const std::u16string name = platform::text::fromUtf8(i < 10 ? "MRU00" + std::to_string(i) : "MRU010");
        key.GetString(name.c_str(), u"", &value);
        kept.emplace_back(value.GetString());
    }
    // The new search takes the first place, old 0 to old 8 each move down by one, and old 9 drops
    // out.
    EXPECT_EQ(kept, (std::vector<std::u16string>{u"piano", u"old 0", u"old 1", u"old 2", u"old 3", u"old 4",
                                                 u"old 5", u"old 6", u"old 7", u"old 8", u""}));
}

TEST_F(PatchBrowserTest, ARecentSearchOfAnotherTypeIsSkippedAndASearchNoLongerListedIsDeleted) {
    {
        CAppRegKey key(CPatchBrowserDlg::kRegistryKey, 1, kRegRootCurrentUser, FALSE);
        key.SetString(u"MRU000", u"cello");
        // A number stands between the two texts, to show that reading goes on past it and still
        // finds the third value.
        key.SetDWord(u"MRU001", 7);
        key.SetString(u"MRU002", u"viol");
    }
    platform::ManualClock clock(1000);
    std::vector<std::u16string> offered;
    Run(synth_, nullptr,
        {InBrowser([&](HWND d) {
             offered = PbSearchList(d);
             // The same search again, in other letters: it moves to the top, once.
             PbTypeSearch(d, QStringLiteral("VIOL"));
         }),
         InBrowser([&](HWND) { clock.advance(1000); }),
         [&] {
             const HWND d = FindEditDialog(CPatchBrowserDlg::kList);
             // Two rows, Viola and Violin, mean that the refill after the pause has happened.
             return d && BrowserRows(d).size() == 2;
         },
         InBrowser([&](HWND d) { PbClickRow(d, 0); }),
         InBrowser([&](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); })});
    EXPECT_EQ(offered, (std::vector<std::u16string>{u"cello", u"viol"}));
    CAppRegKey key(CPatchBrowserDlg::kRegistryKey, 0, kRegRootCurrentUser, FALSE);
    CString first, second, third;
    // The default "-" tells a missing value from one that holds an empty text.
    key.GetString(u"MRU000", u"-", &first);
    key.GetString(u"MRU001", u"-", &second);
    key.GetString(u"MRU002", u"-", &third);
    // Of cello and viol, the second equals the new search apart from case, so it is replaced. VIOL
    // comes first in its new spelling and cello second, and the third place is left without an
    // entry.
    EXPECT_EQ(first.str(), u"VIOL");
    EXPECT_EQ(second.str(), u"cello");
    EXPECT_EQ(third.str(), u"-") << "the value left over from the old list is deleted";
    // The place now holds text, so reading it as a number gives the default 0 and no longer 7.
    EXPECT_EQ(key.GetDWord(u"MRU001", 0), 0u);
}

}  // namespace
