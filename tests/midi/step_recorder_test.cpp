// Step recording from keyboard input: chords at one step, the advance on the
// last release (and its notice), the stray note-off, controller 123, fixed
// and played velocity, and the engine's single recorder.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "midi/core/seq_core.h"
#include "midi/input/step_recorder.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "tests/midi/translate_test_util.h"

namespace {

// Packed short messages go straight into a CStepRecorder, and the tests check what lands in the
// fixture's stream, where the step tick ends up and which notices were posted. The notices reach
// this global through a post hook that the fixture installs and removes around each test. The last
// test skips the fixture and drives the engine's own recorder through the free start, feed,
// dispatch and stop functions.
std::vector<std::uint32_t> g_srPosted;

void SrPostHook(SeqWindow window, std::uint32_t message, std::uintptr_t, std::intptr_t) {
    // 7 is the window the fixture hands its recorder, so notices to other windows are not counted.
    if (window == 7)
        g_srPosted.push_back(message);
}

class StepRecorderTest : public ::testing::Test {
protected:
    // The list outlives each test, so it is emptied before the hook can add to it.
    StepRecorderTest() {
        g_srPosted.clear();
        SetSeqPostHook(&SrPostHook);
    }
    ~StepRecorderTest() override { SetSeqPostHook(nullptr); }
    void Play(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
        MidiInputRecord record;
        // Status sits in the low byte: 0x91, 60, 90 packs to 0x5A3C91.
        recorder.OnShortMsg(status | std::uint32_t{d1} << 8 | std::uint32_t{d2} << 16, &record);
    }
    // All three keys go down before one comes up, so from a held count of 0 only the third release
    // returns it to 0.
    void Chord(std::uint8_t velocity, bool noteOffs) {
        for (std::uint8_t key : {60, 64, 67})
            Play(0x91, key, velocity);
        for (std::uint8_t key : {60, 64, 67})
            Play(noteOffs ? 0x81 : 0x91, key, 0);
    }
    // Tick, key and velocity of each note in the stream.
    std::vector<std::vector<std::int32_t>> Notes() {
        std::vector<std::vector<std::int32_t>> out;
        for (std::int32_t i = 0; i < f.stream->GetEventCount(); ++i) {
            std::int32_t tick = 0;
            CEvent* e = f.stream->GetEventAndTick(i, &tick);
            if (e && e->GetKind() == CEvent::NOTE)
                out.push_back({tick, e->GetKey(), e->GetVelocity()});
        }
        return out;
    }

    // Must stay declared before the recorder, whose initializer reads f.stream.
    vexil_test::TranslateStreamFixture f;
    CStepRecorder recorder{f.stream, 7};
};

TEST_F(StepRecorderTest, AChordEntersAtOneStepAndAdvancesOnceOnTheLastRelease) {
    // The third argument 0 keeps the played velocity; the fourth is the advance, so 960 + 480
    // gives 1440.
    recorder.SetStep(960, 240, 0, 480);
    Chord(90, true);
    EXPECT_EQ(Notes(), (std::vector<std::vector<std::int32_t>>{
                           {960, 60, 90}, {960, 64, 90}, {960, 67, 90}}));
    EXPECT_EQ(recorder.GetCurrentTick(), 1440u);
    EXPECT_EQ(g_srPosted, std::vector<std::uint32_t>{kStepAdvanceMessage});
    // Note-ons of velocity 0 release as note-offs do; a fixed velocity wins.
    recorder.SetStep(1440, 120, 100, 480);
    Chord(30, false);
    EXPECT_EQ(Notes().back(), (std::vector<std::int32_t>{1440, 67, 100}));
    EXPECT_EQ(recorder.GetCurrentTick(), 1920u);
    EXPECT_EQ(g_srPosted.size(), 2u);
}

TEST_F(StepRecorderTest, AStrayNoteOffMakesTheNextChordAdvanceAtItsSecondRelease) {
    recorder.SetStep(0, 240, 0, 240);
    Play(0x80, 50, 0);
    // The count is not clamped at 0, so the three note-ons below bring it only to 2.
    EXPECT_EQ(recorder.GetHeldNotes(), -1);
    for (std::uint8_t key : {60, 64, 67})
        Play(0x90, key, 80);
    Play(0x80, 60, 0);
    EXPECT_EQ(recorder.GetCurrentTick(), 0u);
    Play(0x80, 64, 0);  // the count drops from 1 to 0 here
    EXPECT_EQ(recorder.GetCurrentTick(), 240u);
    EXPECT_EQ(g_srPosted.size(), 1u);
    // The count ends at -1 again, so the offset carries over to later chords.
    Play(0x80, 67, 0);
    EXPECT_EQ(recorder.GetHeldNotes(), -1);
    EXPECT_EQ(recorder.GetCurrentTick(), 240u);
}

TEST_F(StepRecorderTest, OtherMessagesEnterAtTheStepAndAllNotesOffEntersNothing) {
    recorder.SetStep(480, 240, 0, 0);
    Play(0xB2, 123, 0);
    EXPECT_EQ(f.stream->GetEventCount(), 0);
    Play(0xB2, 7, 99);
    Play(0xA2, 60, 40);
    Play(0xD2, 33, 0);
    Play(0xE2, 0x10, 0x40);
    const std::uint8_t sysx[] = {0xF0, 0x7E, 0xF7};
    recorder.OnSysx(sysx, sizeof sysx, nullptr);
    ASSERT_EQ(f.stream->GetEventCount(), 5);
    for (std::int32_t i = 0; i < 5; ++i) {
        // Starts at -1 so that a tick left unwritten fails the comparison.
        std::int32_t tick = -1;
        f.stream->GetEventAndTick(i, &tick);
        EXPECT_EQ(tick, 480) << i;
    }
    // With no advance a released chord posts the notice and stays put.
    Chord(90, true);
    EXPECT_EQ(recorder.GetCurrentTick(), 480u);
    // The one notice is the chord's; the five events before it posted none.
    EXPECT_EQ(g_srPosted.size(), 1u);
}

TEST(StepRecordingEngine, OneRecorderAtATime) {
    vexil_test::TranslateStreamFixture f;
    EXPECT_FALSE(StopStepRecording());
    ASSERT_TRUE(StartStepRecording(f.stream, 0));
    // A second start is refused and the first recorder stays in place, as the feed and dispatch
    // below show.
    EXPECT_FALSE(StartStepRecording(f.stream, 0));
    FeedStepRecorder(960, 120, 0, 0);
    MidiInputRecord record;
    DispatchToMidiInputObservers(0x00503C90, &record);  // through the monitor
    ASSERT_EQ(f.stream->GetEventCount(), 1);
    std::int32_t tick = 0;
    f.stream->GetEventAndTick(0, &tick);
    EXPECT_EQ(tick, 960);
    EXPECT_TRUE(StopStepRecording());
    // Key 62 takes the same route as key 60 did, but after the stop the count stays at 1.
    DispatchToMidiInputObservers(0x00503E90, &record);
    EXPECT_EQ(f.stream->GetEventCount(), 1);
}

}  // namespace
