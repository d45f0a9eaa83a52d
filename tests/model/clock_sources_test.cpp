// The four clock sources against a fake MIDI core (with real play packets),
// the engine's transport side, the audio transport and the video player, over
// a real project: capabilities, activation, start, the pump windows with their
// loop cuts and relocations, run and stop per kind, and the video resync.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "model/clock/clock_services.h"
#include "model/clock/timer_manager.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/time/tempo_map.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_seq_project.h"

namespace {

using vexil_test::PumpedWindow;

// Loop points are held as whole ticks times 65536, so tick 2000 is stored as 131072000. Pump
// windows, the now time and the locates in these tests are in whole ticks and need no scaling.
constexpr std::int64_t kUTick = 0x10000;

// Joins a real project to fake neighbours that share one journal, so the tests can compare the
// order of calls across the core, engine, audio and video. The clocks are picked by kind: 0
// internal, 1 MIDI, 2 SMPTE, 3 audio.
class ClockSourcesTest : public vexil_test::SeqFixture {
protected:
    ClockSourcesTest() {
        CreateSeq();
        EXPECT_EQ(seq->ConnectHost(), S_OK);  // the now time moves only when connected
        engine.current = seq;
        // The expected window ends below assume 500 ms windows, which are 800 ticks at 1.6 ticks a
        // millisecond.
        StorePumpIntervalMsec(500);
    }
    // The clocks are not members of the fixture, so what a test leaves playing or current is
    // undone here, while the fakes are still alive.
    ~ClockSourcesTest() override {
        engine.playing = 0;
        SetCurrentTimerManager(nullptr);
    }

    CTimerManager& Clock(std::int32_t kind) { return *GetTimerManager(kind); }
    // The end is exclusive: a loop to 2000 cuts a window at 1999. The other shuttle settings are
    // read first and written back unchanged.
    void SetLoop(std::int64_t from, std::int64_t thru) {
        CSeqShuttleProps range = seq->GetShuttleProps();
        range.flag1 = 1;
        range.flag3 = 1;
        range.from = from * kUTick;
        range.thru = thru * kUTick;
        seq->SetShuttleProps(range);
    }
    // Starts a clock at a tick after activating it, as the transport does.
    void StartAt(CTimerManager& clock, std::int32_t tick) {
        // Activation comes first because it clears the started and audio flags, which Start then
        // sets for this run. A fatal assertion here leaves only this helper, not the test that
        // called it.
        ASSERT_TRUE(clock.Activate());
        ASSERT_TRUE(clock.Start(tick, 0));
    }
    // Plays out the active packet as the core does: releases it and makes the
    // other one active.
    void CoreMovesOn() {
        // The selector counts packets from 1, and 0 means that none is active, while the array
        // below counts from 0. Any value but 1 or 2 would index outside the two packets.
        const std::uint16_t active = seqpkt::load16(core.block.selector);
        ASSERT_TRUE(active == 1 || active == 2) << active;
        core.packets[active - 1].store16(seqpkt::kReady, 0);
        seqpkt::store16(core.block.selector, active == 1 ? 2 : 1);
    }
    // Returns a value, so it cannot use a fatal assertion. With no windows it records a failure
    // and hands back an empty one rather than reading the back of an empty vector.
    PumpedWindow LastWindow() {
        const auto windows = midi.Windows();
        EXPECT_FALSE(windows.empty());
        return windows.empty() ? PumpedWindow{} : windows.back();
    }
    // The audio click alone makes the project use audio, so no audio track has to be built. The
    // internal clock takes this up at its next Start, not at once.
    void UseAudio() { seq->GetMetronome()->m_audioClickOn = 1; }

    // Declared before the fakes, which keep its address: it is built first and destroyed last.
    vexil_test::ClockJournal clockJournal;
    vexil_test::FakeClockCore core{&clockJournal};
    // Gets the core's own block, so the packets filled through the engine are the ones the tests
    // read and play out through the core.
    vexil_test::FakeClockEngine midi{&clockJournal, &core.block};
    vexil_test::FakeAudioTransport audio{&clockJournal};
    vexil_test::FakeVideoPlayer video{&clockJournal};
};

TEST(ClockSources, CapabilityTableAndIndexes) {
    struct Row {
        std::int32_t index;
        BOOL external, loop, countIn, click, songPosition, sixth;
    };
    const Row rows[] = {
        {0, 0, 1, 1, 1, 1, 1},
        {1, 1, 0, 0, 1, 0, 0},
        {2, 1, 0, 0, 1, 1, 0},
        {3, 0, 1, 1, 1, 1, 1},
    };
    for (const Row& r : rows) {
        CTimerManager* clock = GetTimerManager(r.index);
        ASSERT_NE(clock, nullptr) << r.index;
        EXPECT_EQ(clock->GetKind(), r.index);
        EXPECT_EQ(clock->IsExternal(), r.external) << r.index;
        EXPECT_EQ(clock->CanLoop(), r.loop) << r.index;
        EXPECT_EQ(clock->CanCountIn(), r.countIn) << r.index;
        EXPECT_EQ(clock->CanClick(), r.click) << r.index;
        EXPECT_EQ(clock->SendsSongPositionAfterStart(), r.songPosition) << r.index;
        EXPECT_EQ(clock->IsSelfClocked(), r.sixth) << r.index;
    }
    EXPECT_EQ(GetTimerManager(4), nullptr);
    EXPECT_EQ(GetTimerManager(-1), nullptr);
    EXPECT_EQ(GetTimerManager(3), &GetAudioTimerManager());

    // An interval of 5 reads back as 20, the lower limit, while 750 is kept as it is.
    StorePumpIntervalMsec(5);
    EXPECT_EQ(GetPumpIntervalMsec(), 20);
    StorePumpIntervalMsec(750);
    EXPECT_EQ(GetPumpIntervalMsec(), 750);
    // The setting is not tied to one clock or test, so the usual value is put back.
    StorePumpIntervalMsec(500);
}

// The SMPTE record is built from the tempo map on activation. Format 4 gives 29.97 frames a
// second, held as 2997 hundredths, with a whole count of 30 and drop-frame on.
TEST_F(ClockSourcesTest, ActivationGivesTheCoreTheModeAndTheSmpteRecord) {
    CTempoMap* map = seq->GetTempoMap();
    map->SetSmpteFormat(4);
    map->SetSmpteOffset(0);
    ASSERT_TRUE(Clock(2).Activate());
    EXPECT_EQ(core.mode, 2);
    EXPECT_EQ(core.params.frameRate100, 2997);
    EXPECT_EQ(core.params.framesPerSecond, 30);
    EXPECT_EQ(core.params.dropFrame, 1);
    EXPECT_EQ(core.params.smpteOffsetFrames, 0);
    EXPECT_EQ(core.params.rateCode, 0x40);

    // Activating another clock after the map has changed rewrites the record: 25 frames a second,
    // no drop-frame and the offset of 90 frames passed on as it is.
    map->SetSmpteFormat(1);
    map->SetSmpteOffset(90);
    ASSERT_TRUE(Clock(0).Activate());
    EXPECT_EQ(core.mode, 0);
    EXPECT_EQ(core.params.frameRate100, 2500);
    EXPECT_EQ(core.params.framesPerSecond, 25);
    EXPECT_EQ(core.params.dropFrame, 0);
    EXPECT_EQ(core.params.smpteOffsetFrames, 90);
    EXPECT_EQ(core.params.rateCode, 0x20);

    // A core that refuses the mode makes the activation itself fail.
    core.syncModeResult = 0;
    EXPECT_FALSE(Clock(1).Activate());
}

TEST_F(ClockSourcesTest, ActivationClearsTheFlagsAndTheAudioClockUsesAudio) {
    UseAudio();
    StartAt(Clock(0), 0);
    EXPECT_TRUE(Clock(0).IsStarted());
    EXPECT_TRUE(Clock(0).UsesAudio());
    // Activated again without a Stop: both flags must fall, and the engine's copy of the audio
    // flag with them, although the click is still on.
    ASSERT_TRUE(Clock(0).Activate());
    EXPECT_FALSE(Clock(0).IsStarted());
    EXPECT_FALSE(Clock(0).UsesAudio());
    EXPECT_FALSE(midi.usesAudio.load());

    // The audio clock sets its audio flag on activation, with no Start needed.
    ASSERT_TRUE(Clock(3).Activate());
    EXPECT_TRUE(Clock(3).UsesAudio());
    EXPECT_TRUE(midi.usesAudio.load());
}

TEST_F(ClockSourcesTest, WindowIsCutAtTheLoopEndAndTheNextStartsAtTheLoopStart) {
    // An uncut window from 1500 would run to 2300, past the loop end, so it stops at 1999, the
    // last tick inside the loop.
    SetLoop(0, 2000);
    StartAt(Clock(0), 1500);
    PumpedWindow first = LastWindow();
    EXPECT_EQ(first.start, 1500);
    EXPECT_EQ(first.end, 1999);
    EXPECT_EQ(first.loopEnd, 1);
    EXPECT_EQ(first.first, 1);
    EXPECT_FALSE(first.secondPacket);

    // The first argument lets automation be pumped, the second forces a refill of a packet that is
    // still waiting. Start filled the first packet, so this call fills the second.
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    PumpedWindow next = LastWindow();
    EXPECT_TRUE(next.secondPacket);
    EXPECT_EQ(next.start, 0);
    EXPECT_EQ(next.newPosition, 1);
    EXPECT_EQ(next.first, 0);
    EXPECT_EQ(next.loopEnd, 0);
    // 500 ms at 100 beats a minute (1.6 ticks a millisecond).
    EXPECT_EQ(next.end, 800);
    EXPECT_EQ(core.packets[1].load16(seqpkt::kSecondLocate), 1);
    EXPECT_EQ(core.packets[1].load16(seqpkt::kReady), 1);

    // Filled windows are left alone until the core plays one out.
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    // Still two windows, one from Start and one from the first pump, because the second packet is
    // ready and not yet played.
    EXPECT_EQ(midi.Windows().size(), 2u);
    CoreMovesOn();
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    PumpedWindow third = LastWindow();
    EXPECT_FALSE(third.secondPacket);
    // The end of an uncut window is the start of the next: 0 to 800 is followed by 800, with no
    // new position to locate to.
    EXPECT_EQ(third.start, 800);
    EXPECT_EQ(third.newPosition, 0);
}

// A loop recording's pending locate loops the windows though the play range does not loop;
// once it is cleared the windows run on uncut. Another project's locate is not this one's.
TEST_F(ClockSourcesTest, APendingLocateToALoopCutsTheWindowsWhileItPends) {
    // The locate is given in whole ticks and its end is exclusive too: a window from 1500 would
    // reach 2300 and is cut at 1599.
    engine.SetPendingLocate(1000, 1600);
    StartAt(Clock(0), 1500);
    PumpedWindow first = LastWindow();
    EXPECT_EQ(first.start, 1500);
    EXPECT_EQ(first.end, 1599);
    EXPECT_EQ(first.loopEnd, 1);
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    PumpedWindow next = LastWindow();
    EXPECT_EQ(next.start, 1000);
    EXPECT_EQ(next.newPosition, 1);
    // A pass of 600 ticks is shorter than the 800 of a full window, so this one both starts at the
    // loop start and is cut at its end.
    EXPECT_EQ(next.end, 1599) << "the whole second pass in one window";
    EXPECT_EQ(next.loopEnd, 1);

    engine.ClearPendingLocate();
    CoreMovesOn();
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    // The windows go on from where the last one was cut, not from the loop start, since nothing
    // asks for a wrap any more.
    EXPECT_EQ(LastWindow().start, 1599) << "on past the loop end";
    EXPECT_EQ(LastWindow().loopEnd, 0);

    engine.SetPendingLocate(0, 100);
    // The engine holds a single pending locate, and it counts only for the project that is current
    // there. Without a current project the loop reads as off.
    engine.current = nullptr;
    EXPECT_FALSE(seq->ReadPlayLoopPoints().on);
    engine.current = seq;
    const CSeq::LoopPoints points = seq->ReadPlayLoopPoints();
    EXPECT_TRUE(points.on);
    // Loop points come back scaled: tick 100 is 6553600.
    EXPECT_EQ(points.thru, 100 * kUTick);
}

TEST_F(ClockSourcesTest, MidiClockIgnoresTheLoop) {
    SetLoop(0, 2000);
    StartAt(Clock(1), 1500);
    // 1500 ticks are 937.5 ms, taken as 938: the window ends 1438 ms in.
    EXPECT_EQ(LastWindow().end, 2301);
    // 1438 ms at 1.6 ticks a millisecond is 2300.8, rounded to 2301. A clock that follows the loop
    // would have stopped at 1999.
    EXPECT_EQ(LastWindow().loopEnd, 0);
}

TEST_F(ClockSourcesTest, NowSetFromAnotherThreadRelocatesTheNextRefill) {
    StartAt(Clock(0), 0);
    engine.playing = 1;
    std::thread edit([&] {
        seq->BeginEdit();
        seq->SetNowWholeTicks(3000);
        seq->EndEdit(0);
    });
    // Joining finishes the edit before the pump, so the relocation is surely pending and the
    // outcome does not depend on timing.
    edit.join();
    EXPECT_TRUE(IsClockRelocatePending());
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    EXPECT_EQ(LastWindow().start, 3000);
    EXPECT_EQ(LastWindow().newPosition, 1);
    EXPECT_FALSE(IsClockRelocatePending());

    // The relocation is taken once; the following refill runs on.
    CoreMovesOn();
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    // The relocated window ran from 3000 for 800 ticks, so the next one starts at 3800. A
    // relocation left pending would start it at 3000 again.
    EXPECT_EQ(LastWindow().start, 3800);
    EXPECT_EQ(LastWindow().newPosition, 0);
}

TEST_F(ClockSourcesTest, ForceRefillsTheFilledWindowOneWindowFurther) {
    StartAt(Clock(0), 0);
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    EXPECT_EQ(LastWindow().start, 800);
    // The second packet already holds 800 to 1600 and the core has not played it. Forcing fills
    // that same packet anew from 1600, so the window it held is replaced and never played.
    ASSERT_TRUE(Clock(0).Pump(1, 1));
    EXPECT_TRUE(LastWindow().secondPacket);
    EXPECT_EQ(LastWindow().start, 1600);
    EXPECT_EQ(midi.Windows().size(), 3u);
}

TEST_F(ClockSourcesTest, NoWindowLeftEndsThePump) {
    StartAt(Clock(0), 0);
    // With no active packet the core has run dry: the pump marks the block as starved and reports
    // the end.
    seqpkt::store16(core.block.selector, 0);
    EXPECT_FALSE(Clock(0).Pump(1, 0));
    EXPECT_EQ(seqpkt::load16(core.block.starved), 1);
    seqpkt::store16(core.block.selector, 1);
    // The selector is valid again, but the starved word is still set, and that alone keeps the
    // pump from going on.
    EXPECT_FALSE(Clock(0).Pump(1, 0));

    // Not playing: nothing to do, and nothing ends.
    midi.playing = 0;
    EXPECT_TRUE(Clock(0).Pump(1, 0));
}

TEST_F(ClockSourcesTest, PumpFailureOfATrackEndsThePump) {
    StartAt(Clock(0), 0);
    midi.pumpResult = 0;
    EXPECT_FALSE(Clock(0).Pump(1, 0));
    // A packet is marked ready only after its tracks have been pumped, so the core does not take
    // up a window that was left half filled.
    EXPECT_EQ(core.packets[1].load16(seqpkt::kReady), 0);
}

TEST_F(ClockSourcesTest, WindowsAreConvertedThroughTheTempoMap) {
    // 100 beats a minute up to tick 480 (300 ms), then 200: the remaining
    // 200 ms of a 500 ms window cover 640 ticks.
    CTempoEntry faster;
    // Tempo is in hundredths of a beat a minute, so this is 200, or 3.2 ticks a millisecond, twice
    // the starting tempo.
    faster.tempo = 20000;
    faster.tick = 480;
    ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(nullptr, faster, nullptr));
    StartAt(Clock(0), 0);
    // The window crosses the tempo change: 300 ms give 480 ticks and the other 200 ms give 640,
    // together 1120.
    EXPECT_EQ(LastWindow().end, 1120);
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    EXPECT_EQ(LastWindow().start, 1120);
    // This window lies wholly after the change: 500 ms at 3.2 ticks a millisecond are 1600 ticks.
    EXPECT_EQ(LastWindow().end, 1120 + 1600);
}

TEST_F(ClockSourcesTest, AutomationIsPumpedOnlyWhenArmedAndTheLatchIsOpen) {
    StartAt(Clock(0), 0);
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    EXPECT_EQ(midi.automationPumps.load(), 0);
    midi.automationArmed = 1;
    // The second packet was filled by the pump before, so this call refills nothing and still
    // pumps the automation.
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    EXPECT_EQ(midi.automationPumps.load(), 1);
    // Armed, but the first argument is 0, so the count stays at 1.
    ASSERT_TRUE(Clock(0).Pump(0, 0));
    EXPECT_EQ(midi.automationPumps.load(), 1);
    // A set state word in the core holds automation back even when it is armed and the argument
    // allows it.
    core.stateWord = 1;
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    EXPECT_EQ(midi.automationPumps.load(), 1);
}

TEST_F(ClockSourcesTest, PumpNeedsTheAudioTickServiceWhenAudioRunsBeside) {
    StartAt(Clock(0), 0);
    audio.tickResult = 0;
    EXPECT_TRUE(Clock(0).Pump(1, 0));  // MIDI only: the service is not asked
    EXPECT_EQ(audio.ticks.load(), 0);

    UseAudio();
    // Started again because the clock decides on Start whether audio runs beside it.
    StartAt(Clock(0), 0);
    EXPECT_FALSE(Clock(0).Pump(1, 0));
    audio.tickResult = 1;
    // A failed tick leaves nothing behind: the same clock pumps on as soon as the service answers.
    EXPECT_TRUE(Clock(0).Pump(1, 0));

    // The audio clock always asks.
    seq->GetMetronome()->m_audioClickOn = 0;
    // With the click off, the audio clock asks the service all the same, because its audio flag
    // comes from its activation.
    StartAt(Clock(3), 0);
    audio.tickResult = 0;
    EXPECT_FALSE(Clock(3).Pump(1, 0));
}

TEST_F(ClockSourcesTest, StartFailsAtEachOfItsFourSteps) {
    // Two of the four steps, the audio stop and the preroll, are taken only when audio runs beside
    // the clock.
    UseAudio();
    const char* steps[] = {"core refuses", "audio stop", "automation", "preroll"};
    // Each round makes exactly one step fail and lets the others succeed, so a failed Start can be
    // laid to that step.
    for (int step = 0; step < 4; ++step) {
        core.locateResult = step == 0 ? 0 : 1;
        audio.stopResult = step == 1 ? 0 : 1;
        midi.prepareResult = step == 2 ? 0 : 1;
        audio.prerollResult = step == 3 ? 0 : 1;
        ASSERT_TRUE(Clock(0).Activate());
        EXPECT_FALSE(Clock(0).Start(0, 0)) << steps[step];
        EXPECT_FALSE(Clock(0).IsStarted()) << steps[step];
    }
    core.locateResult = 1;
    audio.stopResult = 1;
    midi.prepareResult = 1;
    audio.prerollResult = 1;
    // No new activation is needed after a failed Start: the clock can simply be started again.
    EXPECT_TRUE(Clock(0).Start(0, 0));
    EXPECT_TRUE(Clock(0).IsStarted());
}

TEST_F(ClockSourcesTest, StartKeepsTheAudioTransportArmedAndPrerollsAtNow) {
    UseAudio();
    seq->SetNowWholeTicks(960);
    audio.armed = 1;
    ASSERT_TRUE(Clock(0).Activate());
    // Drops what activation and setup wrote, so the list below holds the calls of Start alone.
    clockJournal.Take();
    ASSERT_TRUE(Clock(0).Start(960, 0));
    // Stopping comes before arming, so a transport that was armed ends up armed again. The preroll
    // is in samples: 960 ticks are 600 ms, which is 26460 samples at 44100 a second.
    const std::vector<std::string> expected = {"locate 960", "audio stop", "audio arm",
                                               "automation prepare 960", "audio preroll 26460"};
    EXPECT_EQ(clockJournal.Take(), expected);
    EXPECT_TRUE(audio.armed.load());
}

TEST_F(ClockSourcesTest, StopCommonCuesTheVideoAtTheCurrentTick) {
    // Any length above zero makes the clock take the video on when it starts.
    video.totalLength = 10000000;
    seq->SetNowWholeTicks(960);
    StartAt(Clock(0), 960);
    EXPECT_TRUE(Clock(0).UsesVideo());
    clockJournal.Take();
    ASSERT_TRUE(Clock(0).Stop());
    // The cue is in units of 100 ns: 960 ticks are 600 ms, or 6000000. The audio transport is
    // stopped although no audio click is on, which a stop without video does not do.
    const std::vector<std::string> expected = {"core stop",  "audio stop",  "video stop",
                                               "video cue 6000000", "video pause",
                                               "automation stop"};
    EXPECT_EQ(clockJournal.Take(), expected);
    EXPECT_EQ(video.cueFormat, platform::com::guidOf("7B785574-8C82-11CF-BC0C-00AA00AC74F6"));
    EXPECT_FALSE(Clock(0).IsStarted());
    EXPECT_FALSE(Clock(0).UsesVideo());
    // Stop also takes the play packets back, so the core finds neither an active packet nor a
    // ready one.
    EXPECT_EQ(seqpkt::load16(core.block.selector), 0);
    EXPECT_EQ(core.packets[0].load16(seqpkt::kReady), 0);
}

TEST_F(ClockSourcesTest, AnEmptyVideoListIsNoVideo) {
    video.totalLength = 0;
    StartAt(Clock(0), 0);
    EXPECT_FALSE(Clock(0).UsesVideo());
    // A player with no list at all must be handled like a list of length zero.
    video.hasList = false;
    StartAt(Clock(0), 0);
    EXPECT_FALSE(Clock(0).UsesVideo());
}

class ClockVideoResyncTest : public ClockSourcesTest {
protected:
    // Loop 0..2000 with video; the first window is cut at the loop end and
    // the refill wraps while tick 1600 plays.
    void WrapAt1600() {
        // Set before the start, which is when the clock decides whether it uses video.
        video.totalLength = 10000000;
        SetLoop(0, 2000);
        StartAt(Clock(0), 1500);
        // The window being filled starts at 0 while tick 1600 still plays, so the wrap lies in the
        // future and the resync has to wait for it.
        midi.playingTick = 1600;
        ASSERT_TRUE(Clock(0).Pump(1, 0));
        ASSERT_TRUE(Clock(0).IsVideoResyncPending());
        clockJournal.Take();
    }
};

TEST_F(ClockVideoResyncTest, BeforeTheWrapTheSyncPointIsTheTimeToTheLoopEnd) {
    WrapAt1600();
    midi.playingTick = 1700;  // 300 ticks to go: keep waiting
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    EXPECT_TRUE(Clock(0).IsVideoResyncPending());
    EXPECT_TRUE(clockJournal.Take().empty());
    // Tick 1995 is 5 ticks before the loop end at 2000, near enough to give the player its sync
    // point. At 1700 the distance was still too great.
    midi.playingTick = 1995;
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    EXPECT_FALSE(Clock(0).IsVideoResyncPending());
    const std::vector<std::string> expected = {
        "video sync " + std::to_string(seq->GetTempoMap()->TicksToRefTime(5))};
    EXPECT_EQ(clockJournal.Take(), expected);
}

TEST_F(ClockVideoResyncTest, AfterTheWrapTheSyncPointIsNegative) {
    WrapAt1600();
    midi.playingTick = 3;  // already wrapped: 0 - 3 - 1 = -4
    ASSERT_TRUE(Clock(0).Pump(1, 0));
    EXPECT_FALSE(Clock(0).IsVideoResyncPending());
    // The distance past the wrap is converted as a positive span of 4 ticks and negated
    // afterwards.
    const std::vector<std::string> expected = {
        "video sync " + std::to_string(-seq->GetTempoMap()->TicksToRefTime(4))};
    EXPECT_EQ(clockJournal.Take(), expected);
}

TEST_F(ClockSourcesTest, RunAndStopPerKind) {
    struct Case {
        std::int32_t kind;
        std::vector<std::string> run;
        std::vector<std::string> stop;
    };
    // The order is part of the check. The SMPTE clock locates the machine before the core and
    // chases after play, and the audio clock stops its own clock first and lets it run only once
    // the audio has started.
    const Case cases[] = {
        {0,
         {"sync rate 64", "locate 0", "automation prepare 0", "automation start", "play 0"},
         {"core stop", "automation stop"}},
        {1,
         {"locate 0", "automation prepare 0", "automation start", "play 0"},
         {"core stop", "automation stop"}},
        {2,
         {"mmc locate 0", "locate 0", "automation prepare 0", "automation start", "play 0",
          "mmc chase 0 1"},
         {"mmc stop", "core stop", "automation stop"}},
        {3,
         {"clock stop", "locate 0", "audio stop", "automation prepare 0", "audio preroll 0",
          "automation start", "audio start", "clock run", "play 0"},
         {"core stop", "audio stop", "automation stop"}},
    };
    midi.recording = 1;
    for (const Case& c : cases) {
        ASSERT_TRUE(Clock(c.kind).Activate());
        clockJournal.Take();
        // Run includes the whole start sequence, from the locate on, so only an activation has to
        // come before it.
        EXPECT_TRUE(Clock(c.kind).Run(0)) << c.kind;
        EXPECT_EQ(clockJournal.Take(), c.run) << c.kind;
        EXPECT_TRUE(Clock(c.kind).IsStarted());
        EXPECT_TRUE(Clock(c.kind).Stop()) << c.kind;
        EXPECT_EQ(clockJournal.Take(), c.stop) << c.kind;
        EXPECT_FALSE(Clock(c.kind).IsStarted());
    }
    // The audio clock runs beside the audio transport again after a stop.
    EXPECT_TRUE(Clock(3).UsesAudio());
    EXPECT_EQ(GetAudioTimerManager().GetLastAudioPosition(), 0);
}

// An audio transport that does not start fails the run of the clocks that start it; the
// audio clock then never runs, and the stop that follows undoes what did start.
TEST_F(ClockSourcesTest, ARunFailsWhenTheAudioTransportDoesNotStart) {
    struct Case {
        std::int32_t kind;
        std::vector<std::string> run;
    };
    // The internal clock has the core playing before it starts the audio, so "play 0" is in its
    // list. The audio clock starts the audio first and gives up before its clock or the core runs.
    const Case cases[] = {
        {0,
         {"sync rate 64", "locate 0", "audio stop", "automation prepare 0", "audio preroll 0",
          "automation start", "play 0", "audio start"}},
        {3,
         {"clock stop", "locate 0", "audio stop", "automation prepare 0", "audio preroll 0",
          "automation start", "audio start"}},
    };
    // Needed for the internal clock, which starts the audio transport only when audio is in use.
    // The audio clock does so either way.
    UseAudio();
    audio.transportStartResult = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(Clock(c.kind).Activate());
        clockJournal.Take();
        EXPECT_FALSE(Clock(c.kind).Run(0)) << c.kind;
        EXPECT_EQ(clockJournal.Take(), c.run) << c.kind;
        EXPECT_TRUE(Clock(c.kind).Stop()) << c.kind;
        const std::vector<std::string> stop = clockJournal.Take();
        // Only the presence of the audio stop matters here: the transport must be stopped even
        // though its start failed.
        EXPECT_NE(std::find(stop.begin(), stop.end(), "audio stop"), stop.end()) << c.kind;
        EXPECT_FALSE(Clock(c.kind).IsStarted());
    }
}

TEST_F(ClockSourcesTest, TempoRatioReachesTheCoreOnlyFromTheInternalClock) {
    Clock(1).SetTempoRatio(128);
    Clock(2).SetTempoRatio(128);
    Clock(3).SetTempoRatio(128);
    // Checked before the internal clock is asked, so an entry from one of the other three cannot
    // pass for its own.
    EXPECT_TRUE(clockJournal.Take().empty());
    Clock(0).SetTempoRatio(128);
    EXPECT_EQ(clockJournal.Take(), std::vector<std::string>{"sync rate 128"});
}

TEST_F(ClockSourcesTest, RunOverPerKind) {
    // MIDI and SMPTE: the core's mode says so.
    core.syncStopped = 0;
    EXPECT_FALSE(Clock(1).IsRunOver());
    core.syncStopped = 1;
    EXPECT_TRUE(Clock(2).IsRunOver());

    // Internal: at once without audio, else when nothing is left to play.
    ASSERT_TRUE(Clock(0).Activate());
    // Activated but not started, so no audio runs beside the clock and there is nothing to wait
    // for.
    EXPECT_TRUE(Clock(0).IsRunOver());
    UseAudio();
    // This start makes the clock take audio into account. From here on both the audio and the
    // video must have run out before the run is over.
    StartAt(Clock(0), 0);
    audio.moreAudio = 1;
    EXPECT_FALSE(Clock(0).IsRunOver());
    audio.moreAudio = 0;
    audio.moreVideo = 1;
    EXPECT_FALSE(Clock(0).IsRunOver());
    audio.moreVideo = 0;
    EXPECT_TRUE(Clock(0).IsRunOver());

    // Audio: only with a sequence-audio bridge.
    EXPECT_EQ(Clock(3).IsRunOver(), seq->GetAudioBridge() != nullptr ? 1 : 0);
}

TEST_F(ClockSourcesTest, ResumeAndSuspendDriveTheAudioTransportBesideTheClock) {
    ASSERT_TRUE(Clock(0).Activate());
    // Set to fail on purpose: if the internal clock asked the transport, its Resume would fail as
    // well.
    audio.resumeResult = 0;
    EXPECT_TRUE(Clock(0).Resume(1));  // no audio beside: not asked
    EXPECT_TRUE(Clock(0).Suspend(1));
    EXPECT_FALSE(clockJournal.Contains("audio resume"));
    EXPECT_FALSE(clockJournal.Contains("audio suspend"));
    ASSERT_TRUE(Clock(3).Activate());
    clockJournal.Take();
    // The transport's refusal is passed on, and the Suspend that follows still reaches it.
    EXPECT_FALSE(Clock(3).Resume(1));
    EXPECT_TRUE(Clock(3).Suspend(1));
    const std::vector<std::string> expected = {"audio resume", "audio suspend"};
    EXPECT_EQ(clockJournal.Take(), expected);
}

TEST_F(ClockSourcesTest, SampleRateGoesToTheCoreFromTheAudioClockOnly) {
    Clock(0).SetSampleRate(48000);
    // The engine's rate stays at 0 because the internal clock does not forward it.
    EXPECT_EQ(midi.audioRate, 0);
    Clock(3).SetSampleRate(48000);
    EXPECT_EQ(midi.audioRate, 48000);
    EXPECT_EQ(GetAudioTimerManager().GetSampleRate(), 48000);
}

TEST_F(ClockSourcesTest, HandshakeAndStatusPassThrough) {
    std::int32_t tick = 0;
    // The fake answers each call with a different number, so a call forwarded to the wrong
    // function would show.
    EXPECT_EQ(Clock(1).SyncStartSignal(), 11);
    EXPECT_EQ(Clock(1).SyncLocate(&tick), 1);
    EXPECT_EQ(tick, 480);
    EXPECT_EQ(Clock(1).SyncStarted(), 13);
    EXPECT_EQ(Clock(2).SyncLead(), 17);
    midi.playingTick = 777;
    EXPECT_EQ(Clock(0).GetPlayingTick(), 777);
    ASSERT_TRUE(Clock(0).Activate());
    seqpkt::store16(core.block.loopCount, 3);
    // The pump status is the loop count that the core keeps in its block.
    EXPECT_EQ(Clock(0).GetPumpStatus(), 3);
}

TEST_F(ClockSourcesTest, UsesAudioFollowsTheClickAndTheTracks) {
    vexil_test::FakeMidiOutPorts ports;
    AddTracks({1, 2});
    CTrack* midiTrack = nullptr;
    CTrack* audioTrack = nullptr;
    ASSERT_EQ(seq->GetTrack(0, &midiTrack), S_OK);
    ASSERT_EQ(seq->GetTrack(1, &audioTrack), S_OK);
    midiTrack->GetStrip().port = 3;
    // With no port and no input, the second track does not yet count as using audio. That gives a
    // baseline in which each cause below can be switched on by itself.
    audioTrack->GetStrip().port = -1;
    audioTrack->GetStrip().input = -1;
    EXPECT_FALSE(seq->UsesAudio());

    seq->GetMetronome()->m_audioClickOn = 1;
    EXPECT_TRUE(seq->UsesAudio());
    // Each cause is switched off again before the next is tried, or the next check would pass
    // because of this one.
    seq->GetMetronome()->m_audioClickOn = 0;

    audioTrack->GetStrip().input = 0;  // an audio track recording an input
    EXPECT_TRUE(seq->UsesAudio());
    audioTrack->GetStrip().input = -1;

    ports.synthPorts[3] = GUID_NULL;  // the MIDI track plays a soft synth
    EXPECT_TRUE(seq->UsesAudio());
}

TEST(ClockPumpSpin, WaiterYieldsWhileTheWordIsHeld) {
    std::atomic<std::int32_t> word{0};
    AcquirePumpSpin(word);
    EXPECT_EQ(word.load(), 1);
    std::atomic<int> yields{0};
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        // The second argument is called each time the word is found held, which lets the test
        // count the waiter's failed tries.
        AcquirePumpSpin(word, [&] { ++yields; });
        acquired = true;
        ReleasePumpSpin(word);
    });
    // Three yields prove that the waiter is really spinning. Without this wait the next check
    // could pass just because the thread had not begun.
    while (yields.load() < 3)
        std::this_thread::yield();
    EXPECT_FALSE(acquired.load());
    ReleasePumpSpin(word);
    waiter.join();
    EXPECT_TRUE(acquired.load());
    // The waiter took the word after the release here and gave it back before it ended, so it is
    // free after the join.
    EXPECT_EQ(word.load(), 0);
    // Releasing a free word leaves it free.
    ReleasePumpSpin(word);
    EXPECT_EQ(word.load(), 0);
}

}  // namespace
