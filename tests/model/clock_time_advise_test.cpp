// The audio engine's time links: CTimeAdvise turns the engine's sample
// positions into core time (advances and jumps), ends the count-in and
// releases the start latch; CTimeMaster answers from the core's time words.
#include <gtest/gtest.h>

#include "model/clock/time_advise.h"
#include "model/clock/timer_manager.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_seq_project.h"

namespace {

// Each test drives the real CTimeAdvise and CTimeMaster between fakes that write what they are
// told into one journal. Take() hands out the entries so far and empties it, so a test calls it
// before a step to drop earlier entries and after the step to compare the exact order.
class ClockTimeAdviseTest : public vexil_test::SeqFixture {
protected:
    ClockTimeAdviseTest() {
        CreateSeq();
        engine.current = seq;
        GetAudioTimerManager().SetSampleRate(48000);
        GetAudioTimerManager().SetLastAudioPosition(0);
        // The advise object and the timer manager come from global accessors and carry state from
        // test to test. With the rate set and both positions at 0, this call uses up a leftover
        // jump, and the Take() after it discards whatever that logged.
        advise.OnAudioPosition(0, 0, 0, 0);  // takes a jump left pending by an earlier edit
        clockJournal.Take();
    }
    // The timer manager outlives the fixture, so the rate and the last position go back to 0 for
    // whatever runs next.
    ~ClockTimeAdviseTest() override {
        GetAudioTimerManager().SetSampleRate(0);
        GetAudioTimerManager().SetLastAudioPosition(0);
    }

    CTimeAdvise& advise = GetTimeAdvise();
    // Declared ahead of the fakes because they keep its address: members are built in this order
    // and destroyed in reverse, so the journal outlives them. For the same reason core comes
    // before midi, which points at core.block.
    vexil_test::ClockJournal clockJournal;
    vexil_test::FakeClockCore core{&clockJournal};
    vexil_test::FakeClockEngine midi{&clockJournal, &core.block};
    vexil_test::FakeAudioTransport audio{&clockJournal};
};

TEST_F(ClockTimeAdviseTest, StartSetsTheClockBaseFromThePosition) {
    advise.OnAudioStart(48000);  // one second: 960 x 1,000,000 units
    const std::vector<std::string> expected = {"clock stop", "base 960000000", "clock run"};
    EXPECT_EQ(clockJournal.Take(), expected);
    EXPECT_EQ(GetAudioTimerManager().GetLastAudioPosition(), 48000);
}

// The choice between jump and advance compares the raw position with the remembered one. The
// offset only changes the time sent: 4800 + 480 = 5280 samples at 48000 Hz is 105,600,000 units,
// while the remembered position stays 4800.
TEST_F(ClockTimeAdviseTest, SmallerPositionsJumpAndLargerOnesAdvance) {
    advise.OnAudioStart(4800);
    clockJournal.Take();
    advise.OnAudioPosition(9600, 0, 0, 0);
    advise.OnAudioPosition(4800, 0, 0, 0);  // went backwards: a jump
    advise.OnAudioPosition(4800, 480, 0, 0);  // the offset is added, not compared
    // 10 is less than 4800, so this is a jump. The sum 10 - 20 = -10 is sent as 0, yet 10 is what
    // gets remembered.
    advise.OnAudioPosition(10, -20, 0, 0);    // below zero becomes zero
    const std::vector<std::string> expected = {"advance 192000000", "jump 96000000",
                                               "advance 105600000", "jump 0"};
    EXPECT_EQ(clockJournal.Take(), expected);
    EXPECT_EQ(GetAudioTimerManager().GetLastAudioPosition(), 10);
}

// 9600 lies after 4800 and would normally advance. The pending flag turns that one call into a
// jump and is then cleared, so 14400 advances again.
TEST_F(ClockTimeAdviseTest, AnEditDuringPlaybackMakesTheNextPositionAJump) {
    advise.OnAudioPosition(4800, 0, 0, 0);
    clockJournal.Take();
    advise.SetJumpPending();
    advise.OnAudioPosition(9600, 0, 0, 0);
    advise.OnAudioPosition(14400, 0, 0, 0);
    const std::vector<std::string> expected = {"jump 192000000", "advance 288000000"};
    EXPECT_EQ(clockJournal.Take(), expected);
    EXPECT_FALSE(advise.IsJumpPending());
}

TEST_F(ClockTimeAdviseTest, NothingReachesTheCoreWhileTheEngineIsStopped) {
    audio.engineRunning = 0;
    advise.OnAudioStart(4800);
    advise.OnAudioPosition(9600, 0, 0, 0);
    EXPECT_TRUE(clockJournal.Take().empty());
}

TEST_F(ClockTimeAdviseTest, PositionTimeUsesSixtyFourBitsAndTheLowWordOfTheTimebase) {
    GetAudioTimerManager().SetSampleRate(44100);
    // 1,000,000 x 960 x 1,000,000 overflows 32 bits many times over.
    EXPECT_EQ(CTimeAdvise::TimeOfPosition(1000000), std::optional<std::int64_t>(21768707482));
    core.ticksPerQuarter = 0x10000 + 480;  // only the low 16 bits count
    // One second at 44100 Hz gives 480 x 1,000,000. Using the whole word, 66016, would give
    // 66,016,000,000 instead.
    EXPECT_EQ(CTimeAdvise::TimeOfPosition(44100), std::optional<std::int64_t>(480000000));
    EXPECT_EQ(CTimeAdvise::TimeOfPosition(-44100), std::optional<std::int64_t>(-480000000));
}

// Without a rate there is no time to send, so TimeOfPosition returns an empty optional and neither
// the start nor the position call reaches the core.
TEST_F(ClockTimeAdviseTest, AZeroSampleRateDoesNotDivide) {
    GetAudioTimerManager().SetSampleRate(0);
    EXPECT_FALSE(CTimeAdvise::TimeOfPosition(48000).has_value());
    advise.OnAudioStart(48000);
    advise.OnAudioPosition(96000, 0, 0, 0);
    EXPECT_TRUE(clockJournal.Take().empty());
    // The position is still remembered for the next comparison.
    EXPECT_EQ(GetAudioTimerManager().GetLastAudioPosition(), 96000);
}

// The click is switched off in just one of the three cases: it is on for recording and off for
// playing. If it also clicks while playing it must go on after the count-in, so only the count-in
// flag is cleared.
TEST_F(ClockTimeAdviseTest, CountInEndSwitchesTheClickOffWhenItClicksOnlyWhileRecording) {
    CMetronome* metronome = seq->GetMetronome();
    struct Case {
        BOOL whileRecording, whilePlaying;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {1, 0, {"count-in cleared", "click start 1", "click 0"}},
        {1, 1, {"count-in cleared"}},
        {0, 0, {"count-in cleared"}},
    };
    for (const Case& c : cases) {
        metronome->m_clickWhileRecording = c.whileRecording;
        metronome->m_clickWhilePlaying = c.whilePlaying;
        // Set again on each round because OnCountInEnd clears it.
        midi.countingIn = 1;
        advise.OnCountInEnd();
        EXPECT_EQ(clockJournal.Take(), c.expected);
        EXPECT_FALSE(midi.countingIn);
    }
}

// Only state 1 is released. State 0 is left alone and logs nothing, and a second release finds 2
// and keeps it, so repeated calls do no harm to the latch.
TEST_F(ClockTimeAdviseTest, StartLatchMovesFromOneToTwoAndResumesTheClock) {
    core.stateWord = 0;
    advise.OnStartLatchRelease();
    EXPECT_EQ(core.stateWord.load(), 0);
    EXPECT_TRUE(clockJournal.Take().empty());
    core.stateWord = 1;
    advise.OnStartLatchRelease();
    EXPECT_EQ(core.stateWord.load(), 2);
    EXPECT_EQ(clockJournal.Take(), std::vector<std::string>{"clock run"});
    advise.OnStartLatchRelease();
    EXPECT_EQ(core.stateWord.load(), 2);
}

// The first two values are the fake core's own words. The third is 960 ticks x 1,000,000, the same
// scale that turns 48000 samples into 960,000,000 units in the start test.
TEST_F(ClockTimeAdviseTest, TimeMasterAnswersFromTheCoreTimeWords) {
    CTimeMaster& master = GetTimeMaster();
    EXPECT_EQ(master.GetTimePosition(), 1234u);
    EXPECT_EQ(master.GetTimeIncrement(), 56u);
    EXPECT_EQ(master.GetTimeUnitsPerSecond(), 960000000u);
}

}  // namespace
