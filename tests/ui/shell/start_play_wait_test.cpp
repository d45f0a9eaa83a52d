// The wait before playback starts: what the status bar shows for a count-in, MIDI clock and
// time code, the main window coming forward once at the first time-code frame, the cancel
// answer of the frame passed to the engine, and a count-in cancelled from the display leaving
// the transport stopped.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/text/string_helpers.h"
#include "midi/engine/seq_engine.h"
#include "model/project/metronome.h"
#include "tests/ui/shell/record_test_support.h"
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
    BOOL PollSyncWaitCancel() override { return ++polls == cancelAt ? TRUE : FALSE; }
    void BringMainWindowToFront() override { ++fronts; }

    BOOL on = FALSE;
    int begins = 0;
    int ends = 0;
    int polls = 0;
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
    ASSERT_FALSE(frame.texts.empty());
    EXPECT_EQ(frame.texts.front(), WaitText(u"%s %d", kCountInText, 3));  // two beats left
    EXPECT_FALSE(frame.on);
    EXPECT_EQ(document_->history.GetCount(), 0);
}

}  // namespace
