// The Tempo command in the program: the main window's command opens the tempo dialog; tap tempo
// on a manual clock, Cancel, changing the tempo in force (it then starts at the now time), and
// inserting at the now time (an entry already there is replaced), each one undo step.
#include "tests/ui/views/time/time_views_fixture.h"

#include <cstdint>
#include <string>

#include "model/time/tempo_map.h"
#include "model/undo/dupe_swap_records.h"
#include "platform/system/clock.h"
#include "ui/views/time/marker_pick_dlg.h"
#include "ui/views/time/tempo_dlg.h"

namespace {

using time_views_test::TimeViewsTest;

// Every test gets a fresh project and reads its tempo map directly, so the results checked are the
// stored entries and not only what the dialog shows. Tempos are stored in hundredths: 9000 is
// shown as 90.00.
class TempoDlgTest : public TimeViewsTest {
protected:
    void SetUp() override {
        TimeViewsTest::SetUp();
        // Installed after the base set-up and cleared before the base tear-down, so the setting
        // does not outlast the test.
        SetTimeViewDialogs(&GetTimeViewDialogsImpl());
        NewProject();
        map = seq->GetTempoMap();
    }
    void TearDown() override {
        SetTimeViewDialogs(nullptr);
        TimeViewsTest::TearDown();
    }
    // The command as the Options menu and the transport bar's button send it; the steps act on
    // the dialog.
    void RunTempoCommand(std::vector<std::function<void(HWND)>> steps) {
        ran = 0;
        // The counting step goes last, so ran reaches 1 only when the dialog opened and the steps
        // before it ran. It ignores its window handle because an earlier step has usually closed
        // the dialog.
        steps.push_back([this](HWND) { ++ran; });
        // The steps are registered before the command is posted, because the dialog opens while
        // Pump() handles that message.
        dialog_input::WhenDialogWith(CTempoDlg::kTap, std::move(steps));
        ::PostMessageW(main_->m_hWnd, WM_COMMAND, kCmdTempoDialog, 0);
        Pump();
        Pump();
        ASSERT_EQ(ran, 1) << "the dialog opened and every step ran";
    }
    static std::u16string Shown(HWND d) { return dialog_input::ShownText(d, CTempoDlg::kTempo); }
    static void Click(HWND d, int id) { dialog_input::ClickEditDialogButton(d, id); }
    // Times carry 16 fraction bits below the tick: 1920 becomes 1920 << 16 = 125829120. The tick
    // is widened first, as a 32-bit shift would overflow from tick 32768 on.
    void SetNow(std::int32_t tick) { ASSERT_TRUE(SUCCEEDED(seq->SetNow(CXTime(seq->GetTimeServer(), std::int64_t{tick} << 16)))); }
    void AddTempo(std::int32_t tempo, std::int32_t tick) {
        CTempoEntry e;
        e.tempo = tempo;
        e.tick = tick;
        ASSERT_TRUE(CAddTempo::Execute(seq, e, nullptr));
    }
    std::int32_t TempoAt(int i) { return map->GetEntry(i)->tempo; }
    std::int32_t TickAt(int i) { return map->GetEntry(i)->tick; }

    CTempoMap* map = nullptr;
    int ran = 0;
};

TEST_F(TempoDlgTest, TapTempoUsesTheLastIntervalInWholeBeatsAndCancelChangesNothing) {
    ASSERT_EQ(map->GetEntryCount(), 1);
    const std::int32_t before = TempoAt(0);
    // Time moves only through advance(), so the intervals between clicks are exact however slowly
    // the test runs.
    platform::ManualClock clock(5000);
    struct Case {
        std::uint64_t ms;
        const char16_t* shown;
    };
    // The tempo is 60000 / ms in whole beats: 499 ms gives 120.24, shown as 120.00, and 70 ms
    // gives 857.14, shown as 857.00. Two clicks at the same instant show 1000.00 instead of
    // dividing by zero.
    for (const Case c : {Case{500, u"120.00"}, Case{499, u"120.00"}, Case{70, u"857.00"}, Case{0, u"1000.00"}}) {
        std::u16string first, afterOne, afterTwo;
        // Each step runs on its own turn of the loop, after the click before it was handled.
        RunTempoCommand({[&](HWND d) {
                             first = Shown(d);
                             Click(d, CTempoDlg::kTap);
                         },
                         [&](HWND d) {
                             afterOne = Shown(d);
                             clock.advance(c.ms);
                             Click(d, CTempoDlg::kTap);
                         },
                         [&](HWND d) {
                             afterTwo = Shown(d);
                             Click(d, IDCANCEL);
                         }});
        EXPECT_EQ(afterOne, first) << "one click only starts the count";
        EXPECT_EQ(afterTwo, std::u16string(c.shown)) << c.ms << " ms";
        EXPECT_EQ(TempoAt(0), before) << "Cancel changes nothing";
        EXPECT_EQ(map->GetEntryCount(), 1);
    }

    // The taps are measured from the last click only; OK stores the tempo as one step.
    RunTempoCommand({[&](HWND d) { Click(d, CTempoDlg::kTap); },
                     [&](HWND d) {
                         clock.advance(1000);
                         Click(d, CTempoDlg::kTap);
                     },
                     [&](HWND d) {
                         clock.advance(500);
                         Click(d, CTempoDlg::kTap);
                     },
                     [&](HWND d) { Click(d, IDOK); }});
    // The last gap gives 60000 / 500 = 120.00, stored as 12000. Averaging the gaps of 1000 and 500
    // ms would give 80.00.
    EXPECT_EQ(TempoAt(0), 12000);
    UndoKey();
    EXPECT_EQ(TempoAt(0), before);
    RedoKey();
    EXPECT_EQ(TempoAt(0), 12000);
}

TEST_F(TempoDlgTest, AChangeMovesTheEntryInForceToTheNowTime) {
    AddTempo(9000, 960);
    SetNow(1920);
    // Starts as the opposite of the expected value, so a step that never ran cannot pass the
    // check.
    bool timeEnabled = true;
    RunTempoCommand({[&](HWND d) {
        timeEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTempoDlg::kTime)) != FALSE;
        EXPECT_EQ(Shown(d), u"90.00") << "the tempo in force at the now time";
        dialog_input::TypeIntoEditDialog(d, CTempoDlg::kTempo, "150.00");
        Click(d, IDOK);
    }});
    EXPECT_FALSE(timeEnabled) << "the time box is for inserting only";
    // Still two entries: the one at 960 moved to 1920, and no second one was added.
    ASSERT_EQ(map->GetEntryCount(), 2);
    EXPECT_EQ(TickAt(1), 1920);
    EXPECT_EQ(TempoAt(1), 15000);
    UndoKey();
    EXPECT_EQ(TickAt(1), 960);
    EXPECT_EQ(TempoAt(1), 9000);
    RedoKey();
    EXPECT_EQ(TickAt(1), 1920);
}

TEST_F(TempoDlgTest, InsertingAtATimeWithAnEntryReplacesItElseAddsOne) {
    AddTempo(9000, 1920);
    struct Case {
        std::int32_t now;
        const char* typed;
        int count;
    };
    // Both cases run on the same map, in order: 1920 already has an entry, so the count stays 2,
    // while 3840 has none and makes it 3.
    for (const Case c : {Case{1920, "130.00", 2}, Case{3840, "70.50", 3}}) {
        SetNow(c.now);
        bool timeEnabled = false;
        // Choosing insert is a step of its own, so the dialog has handled the click before the
        // next step reads the time box.
        RunTempoCommand({[&](HWND d) { Click(d, CTempoDlg::kTypeInsert); },
                         [&](HWND d) {
                             timeEnabled = ::IsWindowEnabled(::GetDlgItem(d, CTempoDlg::kTime)) != FALSE;
                             dialog_input::TypeIntoEditDialog(d, CTempoDlg::kTempo, c.typed);
                             Click(d, IDOK);
                         }});
        EXPECT_TRUE(timeEnabled) << c.now;
        ASSERT_EQ(map->GetEntryCount(), c.count) << c.now;
        const int i = map->FindEntryByTick(c.now);
        EXPECT_EQ(TickAt(i), c.now);
        EXPECT_EQ(TempoAt(i), c.count == 2 ? 13000 : 7050);
        EXPECT_EQ(TempoAt(0), 10000) << "the first entry stays";
    }
    // The first undo takes out the entry at 3840, the second reverses the replacement at 1920.
    UndoKey();
    EXPECT_EQ(map->GetEntryCount(), 2);
    UndoKey();
    EXPECT_EQ(TempoAt(1), 9000) << "the replaced entry is back";
    RedoKey();
    EXPECT_EQ(TempoAt(1), 13000);
}

}  // namespace
