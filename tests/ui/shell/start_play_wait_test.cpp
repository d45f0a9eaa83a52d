// The wait before playback starts: what the status bar shows for a count-in, MIDI clock and
// time code, the main window coming forward once at the first time-code frame, the cancel
// answer of the frame passed to the engine, and a count-in cancelled from the display leaving
// the transport stopped. On the program's main frame: the count-in and the waits for MIDI clock
// and for time code that a JACK client sends, each cancelled with Space on the status bar.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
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

#include "platform/system/text.h"
#include "tests/support/jack_client_name.h"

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
    const int runs = vexil_test::modalRunsActive();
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
    EXPECT_TRUE(vexil_test::finishModalRuns(runs)) << "a step was still queued";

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
    const int runs = vexil_test::modalRunsActive();
    vexil_test::whenModal({[&] {
        if (!frame_->IsSyncWaitOn())
            return false;
        shown = frame_->GetStatusBar().GetPaneText(0);
        QTest::keyClick(platform::ui::qt::widgetOf(bar), Qt::Key_Space);
        return true;
    }});
    frame_->SendMessage(WM_COMMAND, ID_TRANSPORT_PLAY);
    EXPECT_TRUE(vexil_test::finishModalRuns(runs)) << "a step was still queued";

    EXPECT_EQ(shown, CString(LoadResString(kWaitMidiClockText)));
    EXPECT_FALSE(shell_.playing);
    EXPECT_FALSE(GetSeqEngineState()->IsPlaying());
    EXPECT_FALSE(frame_->IsSyncWaitOn());
    EXPECT_EQ(frame_->GetStatusBar().GetPaneText(0), CString(LoadResString(CMainFrame::kIdlePrompt)));
}

// MIDI time code at 30 frames a second from a JACK client: while it runs, quarter frames at
// their own sample times, from a start frame on (eight pieces describe every second frame).
class JackTimeCodeSender {
public:
    JackTimeCodeSender() {
        jack_status_t status{};
        client_ = jack_client_open(vexil_test::ProcessJackName("vxtcsend").c_str(), JackNoStartServer,
                                   &status);
        if (!client_)
            return;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        samplesPerPiece_ = static_cast<double>(jack_get_sample_rate(client_)) / 120.0;
        jack_set_process_callback(client_, &JackTimeCodeSender::Process, this);
        if (!out_ || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackTimeCodeSender() {
        if (client_)
            jack_client_close(client_);
    }
    JackTimeCodeSender(const JackTimeCodeSender&) = delete;
    JackTimeCodeSender& operator=(const JackTimeCodeSender&) = delete;

    bool Running() const { return client_ != nullptr; }
    // Joins the output to the ports that the named port feeds: the time code reaches the
    // engine's input that listens to that port.
    bool JoinLike(const std::u16string& portName) {
        const std::string name = platform::text::toUtf8(portName);
        jack_port_t* port = jack_port_by_name(client_, name.c_str());
        const char** fed = port ? jack_port_get_all_connections(client_, port) : nullptr;
        if (!fed)
            return false;
        bool joined = true;
        for (const char** n = fed; *n; ++n)
            joined = joined && jack_connect(client_, jack_port_name(out_), *n) == 0;
        jack_free(fed);
        return joined;
    }
    void Start(std::int32_t frame) {
        startFrame_.store(frame);
        restart_.store(true);
        running_.store(true);
    }
    void Stop() { running_.store(false); }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackTimeCodeSender*>(arg);
        void* out = jack_port_get_buffer(self->out_, frames);
        jack_midi_clear_buffer(out);
        if (!self->running_.load())
            return 0;
        if (self->restart_.exchange(false)) {
            self->piece_ = 0;
            self->due_ = 0.0;
        }
        for (; self->due_ < frames; self->due_ += self->samplesPerPiece_, ++self->piece_) {
            const std::uint8_t bytes[2] = {0xF1, self->PieceData()};
            jack_midi_event_write(out, static_cast<jack_nframes_t>(self->due_), bytes, 2);
        }
        self->due_ -= frames;
        return 0;
    }
    // The data byte of the current piece: the piece number, then a nibble of the frame the
    // eight pieces describe (frames, seconds, minutes, hours with the 30 fps rate bits).
    std::uint8_t PieceData() const {
        const std::int32_t frame = startFrame_.load() + 2 * (piece_ / 8);
        const std::int32_t field[4] = {frame % 30, frame / 30 % 60, frame / 1800 % 60,
                                       (frame / 108000 % 24) | 0x60};
        const std::int32_t n = piece_ % 8;
        const std::int32_t value = field[n / 2];
        return static_cast<std::uint8_t>(n << 4 | ((n & 1) ? value >> 4 : value & 0x0F));
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    double samplesPerPiece_ = 400.0;
    std::atomic<std::int32_t> startFrame_{0};
    std::atomic<bool> restart_{false};
    std::atomic<bool> running_{false};
    // The audio thread's own.
    std::int32_t piece_ = 0;
    double due_ = 0.0;
};

// The time code position text as the status bar shows it.
CString PositionText(int frame) {
    CString inner;
    inner.Format(u"%s %02u:%02u:%02u:%02u.", LoadResString(kTimeCodePositionText),
                 static_cast<unsigned>(frame / 108000), static_cast<unsigned>(frame / 1800 % 60),
                 static_cast<unsigned>(frame / 30 % 60), static_cast<unsigned>(frame % 30));
    CString shown;
    shown.Format(LoadResString(CMainFrame::kSyncWaitText), inner.GetString());
    return shown;
}

// The frame a position text names (30 fps), or -1.
int FrameOf(const CString& text) {
    const std::string s = platform::text::toUtf8(std::u16string(text.GetString()));
    unsigned h = 0, m = 0, sec = 0, f = 0;
    if (s.size() < 12 || std::sscanf(s.c_str() + s.size() - 12, "%2u:%2u:%2u:%2u.", &h, &m, &sec, &f) != 4)
        return -1;
    const int frame = static_cast<int>(((h * 60 + m) * 60 + sec) * 30 + f);
    return PositionText(frame) == text ? frame : -1;
}

// Play with the project following time code that a JACK client sends, while the user works in
// another program: the status bar shows the wait, then each position as its frame comes and
// nothing between two frames; with "ForegroundForSMPTE" on the main window comes forward at the
// first frame and at no later one, with it off never. Back in the program the keyboard is on
// the status bar, and Space cancels the start.
TEST_F(MainFrameWaitJackTest, TimeCodeFromAPeerShowsEachFrameOnceAndBringsTheWindowForwardOnceWhenAsked) {
    ASSERT_NO_FATAL_FAILURE(BuildRecordProject());
    seq_->SetClockSource(2);
    ASSERT_EQ(seq_->GetClockSource(), 2);
    shell_.smpteSwitchMode = 1;  // Play keeps the project on time code
    ASSERT_EQ(seq_->GetTempoMap()->GetSmpteFormat(), static_cast<std::uint32_t>(CTempoMap::kSmpte30));
    ASSERT_NE(OpenFrame(), nullptr);
    shell_.waitFrame = frame_;
    const HWND bar = frame_->GetStatusBar().m_hWnd;
    JackTimeCodeSender timeCode;
    ASSERT_TRUE(timeCode.Running());
    ASSERT_TRUE(timeCode.JoinLike(sender_->PortName()));
    CString waitText;
    waitText.Format(LoadResString(CMainFrame::kSyncWaitText), LoadResString(17213));
    const CString probe(u"(probe)");
    // Another program comes to the front: ours has no active window and no keyboard.
    const auto toOtherProgram = [] {
        SetActiveWindow(nullptr);
        SetFocus(nullptr);
    };

    for (const BOOL bring : {TRUE, FALSE}) {
        SCOPED_TRACE(bring ? "ForegroundForSMPTE on" : "ForegroundForSMPTE off");
        shell_.foregroundForSmpte = bring;
        const std::int32_t startFrame = bring ? 3000 : 6000;  // 00:01:40:00, 00:03:20:00
        enum Phase { kWaitShown, kFrames, kSettling, kProbing, kDone };
        Phase phase = kWaitShown;
        std::vector<CString> shown;  // the pane's texts, each as it changed
        int positions = 0;           // how many of them name a position
        bool firstFrameSeen = false;
        HWND activeAtFirstFrame = nullptr;
        int laterFronts = 0;  // turns after the first frame that found the window in front
        int probedTurns = 0;
        int probeReplaced = 0;
        bool timedOut = false;
        bool focusOnBarWhenBack = false;
        bool spaceTypedAgain = false;
        auto since = std::chrono::steady_clock::now();
        const auto limit = since + std::chrono::seconds(15);
        const int runs = vexil_test::modalRunsActive();
        vexil_test::whenModal(
            {[&] {
                 if (!frame_->IsSyncWaitOn())
                     return false;
                 const CString text = frame_->GetStatusBar().GetPaneText(0);
                 const auto now = std::chrono::steady_clock::now();
                 if (phase != kProbing && (shown.empty() || shown.back() != text)) {
                     shown.push_back(text);
                     since = now;
                     if (FrameOf(text) >= 0)
                         ++positions;
                 }
                 switch (phase) {
                 case kWaitShown:
                     if (text != waitText)
                         break;
                     // The user went on in the other program, which starts the time code.
                     toOtherProgram();
                     timeCode.Start(startFrame);
                     phase = kFrames;
                     break;
                 case kFrames:
                 case kSettling:
                     if (phase == kFrames && FrameOf(text) < 0)
                         break;
                     if (!firstFrameSeen) {
                         firstFrameSeen = true;
                         activeAtFirstFrame = GetActiveWindow();
                     } else if (GetActiveWindow() == frameHwnd_) {
                         ++laterFronts;
                     }
                     if (GetActiveWindow())
                         toOtherProgram();
                     if (phase == kFrames && positions >= 7) {
                         timeCode.Stop();
                         phase = kSettling;
                     } else if (phase == kSettling && now - since >= std::chrono::milliseconds(600)) {
                         // Without time code the position stays where it was last heard.
                         frame_->GetStatusBar().SetPaneText(0, probe);
                         since = now;
                         phase = kProbing;
                     }
                     break;
                 case kProbing:
                     // The same position reported again writes nothing over the pane.
                     ++probedTurns;
                     if (text != probe)
                         ++probeReplaced;
                     if (now - since >= std::chrono::milliseconds(300) && probedTurns >= 10)
                         phase = kDone;
                     break;
                 case kDone:
                     break;
                 }
                 if (phase != kDone && now < limit)
                     return false;
                 timedOut = phase != kDone;
                 timeCode.Stop();
                 // The user comes back to the program and presses Space.
                 SetActiveWindow(frameHwnd_);
                 focusOnBarWhenBack = GetFocus() == bar;
                 QTest::keyClick(platform::ui::qt::widgetOf(bar), Qt::Key_Space);
                 since = std::chrono::steady_clock::now();
                 return true;
             },
             // A Space that went elsewhere left the start waiting: it is typed on the bar itself,
             // so that the test ends.
             [&] {
                 if (!frame_->IsSyncWaitOn())
                     return true;
                 if (std::chrono::steady_clock::now() - since < std::chrono::seconds(2))
                     return false;
                 spaceTypedAgain = true;
                 SetFocus(bar);
                 QTest::keyClick(platform::ui::qt::widgetOf(bar), Qt::Key_Space);
                 return true;
             }});
        frame_->SendMessage(WM_COMMAND, ID_TRANSPORT_PLAY);
        shell_test::pump();
        // The wait can end before the second step has had its turn; it refers to this turn's
        // locals and to the fixture, so it runs now rather than in the next turn or test.
        EXPECT_TRUE(vexil_test::finishModalRuns(runs)) << "a step was still queued";

        EXPECT_FALSE(timedOut) << "phase " << phase << ", positions seen " << positions;
        EXPECT_TRUE(focusOnBarWhenBack);
        EXPECT_FALSE(spaceTypedAgain) << "Space typed back in the program did not cancel";
        EXPECT_FALSE(shell_.playing);
        EXPECT_FALSE(GetSeqEngineState()->IsPlaying());
        EXPECT_FALSE(frame_->IsSyncWaitOn());
        EXPECT_TRUE(IsWindowEnabled(frameHwnd_));
        EXPECT_EQ(frame_->GetStatusBar().GetPaneText(0), CString(LoadResString(CMainFrame::kIdlePrompt)));

        // The wait text, then positions of the time code sent, one text for each new frame.
        const auto waited = std::find(shown.begin(), shown.end(), waitText);
        ASSERT_NE(waited, shown.end());
        std::vector<int> frames;
        for (auto it = waited + 1; it != shown.end(); ++it) {
            frames.push_back(FrameOf(*it));
            EXPECT_GE(frames.back(), 0) << "not a position";
        }
        ASSERT_GE(frames.size(), 7u);
        EXPECT_GE(frames.front(), startFrame);
        EXPECT_LE(frames.front(), startFrame + 10);
        for (std::size_t i = 1; i < frames.size(); ++i)
            EXPECT_GT(frames[i], frames[i - 1]) << "position " << i;
        EXPECT_GE(probedTurns, 10);
        EXPECT_EQ(probeReplaced, 0) << "the unchanged position was written again";

        EXPECT_TRUE(firstFrameSeen);
        EXPECT_EQ(activeAtFirstFrame, bring ? frameHwnd_ : nullptr);
        EXPECT_EQ(laterFronts, 0);
    }
}

}  // namespace
