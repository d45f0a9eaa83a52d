// The wait before playback starts: what the status bar shows for a count-in, MIDI clock and
// time code, the main window coming forward once at the first time-code frame, the cancel
// answer of the frame passed to the engine, and a count-in cancelled from the display leaving
// the transport stopped.
#include <gtest/gtest.h>

#include <QTest>

#include <vector>

#include "foundation/text/string_helpers.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/ui_pump.h"
#include "ui/shell/main_frame.h"
#include "midi/engine/seq_engine.h"
#include "model/project/metronome.h"
#include "tests/ui/shell/record_test_support.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/start_play_wait.h"

namespace {

// The frame's sync-wait mode as a journal; cancels at the n-th poll (0: never).
class JournalWaitFrame final : public ISyncWaitFrame {
public:
    void BeginSyncWait() override {
        if (!on)
            ++begins;
        on = TRUE;
    }
    void EndSyncWait() override {
        if (on)
            ++ends;
        on = FALSE;
    }
    BOOL IsSyncWaitOn() override { return on; }
    void ShowSyncWaitText(const CString& text) override { texts.push_back(text); }
    BOOL PollSyncWaitCancel() override {
        // The menus stay usable while the start waits: they ask whether a start is pending.
        if (shell::IsTransportStartPending())
            ++pollsWhilePending;
        return ++polls == cancelAt ? TRUE : FALSE;
    }
    void BringMainWindowToFront() override { ++fronts; }

    BOOL on = FALSE;
    int begins = 0;
    int ends = 0;
    int polls = 0;
    int pollsWhilePending = 0;
    int cancelAt = 0;
    int fronts = 0;
    std::vector<CString> texts;
};

CString WaitText(const WCHAR* format, UINT id, int n) {
    CString text;
    text.Format(format, LoadResString(id), n);
    return text;
}

TEST(StartPlayWait, TheCountTextChangesOnlyWithTheCountAndTheModeEndsWithTheDisplay) {
    JournalWaitFrame frame;
    {
        CStartPlayWaitDisplay display(frame, TRUE);
        for (int n : {3, 3, 2, 2, 1})
            EXPECT_FALSE(display.OnCountInProgress(n));
        EXPECT_FALSE(display.OnStillWaiting());
        EXPECT_TRUE(frame.on);
    }
    EXPECT_EQ(frame.texts, (std::vector<CString>{WaitText(u"%s %d", kCountInText, 4),
                                                 WaitText(u"%s %d", kCountInText, 3),
                                                 WaitText(u"%s %d", kCountInText, 2)}));
    EXPECT_EQ(frame.polls, 6);
    EXPECT_EQ(frame.begins, 1);
    EXPECT_EQ(frame.ends, 1);
    EXPECT_FALSE(frame.on);
}

TEST(StartPlayWait, TheMainWindowComesForwardOnceAtTheFirstFrameOnlyWhenAsked) {
    for (const BOOL bring : {TRUE, FALSE}) {
        JournalWaitFrame frame;
        CStartPlayWaitDisplay display(frame, bring);
        EXPECT_FALSE(display.OnWaitingForTimeCode(1));
        for (int f : {5, 5, 6, 7})
            EXPECT_FALSE(display.OnSmptePosition(1, 2, 3, f));
        EXPECT_EQ(frame.fronts, bring ? 1 : 0);
        ASSERT_EQ(frame.texts.size(), 4u);  // the wait text, then frames 5, 6 and 7
        EXPECT_EQ(frame.texts[0], CString(LoadResString(17212)));
        CString frame5;
        frame5.Format(u"%s %02u:%02u:%02u:%02u.", LoadResString(kTimeCodePositionText), 1u, 2u, 3u, 5u);
        EXPECT_EQ(frame.texts[1], frame5);
    }
}

TEST(StartPlayWait, EachTimeCodeFormatHasItsText) {
    const std::pair<std::uint32_t, UINT> cases[] = {{0, 17211}, {1, 17212}, {2, 17214},
                                                    {3, 17213}, {4, 18428}, {5, 18429}, {9, 17213}};
    for (const auto& [format, id] : cases)
        EXPECT_EQ(CStartPlayWaitDisplay::TimeCodeWaitText(format), id) << format;
}

TEST(StartPlayWait, TheFramesCancelAnswerGoesToTheEngine) {
    JournalWaitFrame frame;
    frame.cancelAt = 2;
    CStartPlayWaitDisplay display(frame, TRUE);
    EXPECT_FALSE(display.OnWaitingForMidiClock());
    EXPECT_TRUE(display.OnWaitingForMidiClock());
    EXPECT_EQ(frame.texts.front(), CString(LoadResString(kWaitMidiClockText)));
}

// A recording start counting in two beats, cancelled from the status bar at the second
// report: the engine abandons the start, both flags stay clear and the mode has ended.
class WaitDisplayJackTest : public vexil_test::RecordJackTest {};

TEST_F(WaitDisplayJackTest, ACountInCancelledFromTheWaitDisplayLeavesTheTransportStopped) {
    ASSERT_NO_FATAL_FAILURE(BuildRecordProject());
    CMetronome* metronome = seq_->GetMetronome();
    ASSERT_NE(metronome, nullptr);
    metronome->m_countInLength = 2;
    metronome->m_countInUnit = CMetronome::kBeats;
    metronome->m_audioClickOn = 0;
    JournalWaitFrame frame;
    frame.cancelAt = 2;
    shell_.waitFrame = &frame;
    commands_.OnRecord();
    EXPECT_FALSE(shell_.playing);
    EXPECT_FALSE(shell_.recording);
    EXPECT_FALSE(GetSeqEngineState()->IsPlaying());
    EXPECT_EQ(frame.polls, 2);
    EXPECT_EQ(frame.pollsWhilePending, 2) << "the start was pending while it waited";
    EXPECT_FALSE(shell::IsTransportStartPending());
    ASSERT_FALSE(frame.texts.empty());
    EXPECT_EQ(frame.texts.front(), WaitText(u"%s %d", kCountInText, 3));  // two beats left
    EXPECT_FALSE(frame.on);
    EXPECT_EQ(document_->history.GetCount(), 0);
}

// The program's main frame as the wait display: the engine counts in on the real transport,
// the status bar shows the count and has the keyboard while the rest of the frame is
// disabled, and Space typed there cancels the start.
class MainFrameWaitJackTest : public vexil_test::RecordJackTest {
protected:
    void TearDown() override {
        if (frame_ && IsWindow(frameHwnd_))
            frame_->DestroyWindow();
        app_.m_pMainWnd = nullptr;
        RecordJackTest::TearDown();
    }

    CMainFrame* OpenFrame() {
        MainFrameParts parts;
        parts.isTransportRunning = [this] { return shell_.playing != 0; };
        parts.transportShell = &shell_;
        frame_ = new CMainFrame(parts);
        if (!frame_->LoadFrame(156, WS_OVERLAPPEDWINDOW, nullptr, nullptr)) {
            frame_ = nullptr;
            return nullptr;
        }
        frameHwnd_ = frame_->m_hWnd;
        app_.m_pMainWnd = frame_;
        frame_->ShowWindow(SW_SHOWNORMAL);
        SetActiveWindow(frameHwnd_);
        shell_test::pump();
        return frame_;
    }

    CWinApp app_;
    CMainFrame* frame_ = nullptr;
    HWND frameHwnd_ = nullptr;
};

TEST_F(MainFrameWaitJackTest, SpaceTypedOnTheStatusBarCancelsTheCountIn) {
    ASSERT_NO_FATAL_FAILURE(BuildRecordProject());
    CMetronome* metronome = seq_->GetMetronome();
    ASSERT_NE(metronome, nullptr);
    metronome->m_countInLength = 8;
    metronome->m_countInUnit = CMetronome::kBeats;
    metronome->m_audioClickOn = 0;
    ASSERT_NE(OpenFrame(), nullptr);
    shell_.waitFrame = frame_;
    HWND bar = frame_->GetStatusBar().m_hWnd;

    CString shown;
    HWND focus = nullptr;
    BOOL frameEnabled = TRUE;
    vexil_test::whenModal({[&] {
        if (!frame_->IsSyncWaitOn())
            return false;
        shown = frame_->GetStatusBar().GetPaneText(0);
        focus = GetFocus();
        frameEnabled = IsWindowEnabled(frameHwnd_);
        QTest::keyClick(platform::ui::qt::widgetOf(bar), Qt::Key_Space);
        return true;
    }});
    frame_->SendMessage(WM_COMMAND, ID_TRANSPORT_RECORD);

    EXPECT_FALSE(shell_.playing);
    EXPECT_FALSE(shell_.recording);
    EXPECT_FALSE(GetSeqEngineState()->IsPlaying());
    EXPECT_TRUE(shown.Find(LoadResString(kCountInText)) >= 0) << "shown: " << shown.GetLength();
    EXPECT_EQ(focus, bar);
    EXPECT_FALSE(frameEnabled);
    // The mode ended with the start: the frame takes input again and the prompt is back.
    EXPECT_FALSE(frame_->IsSyncWaitOn());
    EXPECT_TRUE(IsWindowEnabled(frameHwnd_));
    EXPECT_EQ(GetFocus(), frameHwnd_);
    EXPECT_EQ(frame_->GetStatusBar().GetPaneText(0), CString(LoadResString(CMainFrame::kIdlePrompt)));
    EXPECT_EQ(document_->history.GetCount(), 0);
}

// Play with the project on MIDI clock and no clock arriving: the engine waits for it, the status
// bar says so, and Space typed there cancels the start; the playing flag stays clear.
TEST_F(MainFrameWaitJackTest, SpaceTypedOnTheStatusBarCancelsTheWaitForMidiClock) {
    ASSERT_NO_FATAL_FAILURE(BuildRecordProject());
    seq_->SetClockSource(1);
    ASSERT_EQ(seq_->GetClockSource(), 1);
    ASSERT_NE(OpenFrame(), nullptr);
    shell_.waitFrame = frame_;
    HWND bar = frame_->GetStatusBar().m_hWnd;

    CString shown;
    vexil_test::whenModal({[&] {
        if (!frame_->IsSyncWaitOn())
            return false;
        shown = frame_->GetStatusBar().GetPaneText(0);
        QTest::keyClick(platform::ui::qt::widgetOf(bar), Qt::Key_Space);
        return true;
    }});
    frame_->SendMessage(WM_COMMAND, ID_TRANSPORT_PLAY);

    EXPECT_EQ(shown, CString(LoadResString(kWaitMidiClockText)));
    EXPECT_FALSE(shell_.playing);
    EXPECT_FALSE(GetSeqEngineState()->IsPlaying());
    EXPECT_FALSE(frame_->IsSyncWaitOn());
    EXPECT_EQ(frame_->GetStatusBar().GetPaneText(0), CString(LoadResString(CMainFrame::kIdlePrompt)));
}

}  // namespace
