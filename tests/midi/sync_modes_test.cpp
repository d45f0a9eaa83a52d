// The MIDI core's slave modes and time-code generator on the manual clock: MIDI clock from a
// loopback input through waiting, started, armed and running; MIDI time code assembled, chased
// and locked, with dropouts and a wrong rate; the generator's full frame, quarter-frame pace and
// pieces; drop-frame numbering; the click generator's beats, tones and wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "midi/core/sync_mode.h"
#include "platform/system/speaker.h"
#include "tests/midi/sync_input_fixture.h"

namespace seq_core_test {
namespace {

// Quarter-frame pieces for a frame count at 30 fps non-drop (or the given rate bits): the
// eight data bytes of the frame, low nibbles first.
std::vector<std::uint8_t> syncTestPieces(std::int32_t frame, std::int32_t fps, std::uint8_t rateBits) {
    const std::int32_t f = frame % fps;
    const std::int32_t s = frame / fps % 60;
    const std::int32_t m = frame / fps / 60 % 60;
    const std::int32_t h = frame / fps / 3600 % 24;
    const std::uint8_t hours = static_cast<std::uint8_t>(h | rateBits);
    return {static_cast<std::uint8_t>(f & 0x0F),          static_cast<std::uint8_t>(0x10 | f >> 4),
            static_cast<std::uint8_t>(0x20 | (s & 0x0F)), static_cast<std::uint8_t>(0x30 | s >> 4),
            static_cast<std::uint8_t>(0x40 | (m & 0x0F)), static_cast<std::uint8_t>(0x50 | m >> 4),
            static_cast<std::uint8_t>(0x60 | (hours & 0x0F)),
            static_cast<std::uint8_t>(0x70 | hours >> 4)};
}

class SyncModeTest : public SyncInputTest {
protected:
    // Injects bytes on the sync input and lets one period drain them.
    void feed(const std::vector<std::uint8_t>& bytes) {
        inject(bytes);
        clock_.advance(1);
    }
    // Time code at 30 fps from `frame` on: eight quarter frames (a third of 25 ms each) for
    // every two frames, `cycles` times.
    void sendTimeCode(std::int32_t frame, int cycles, std::uint8_t rateBits = 0x60) {
        for (int c = 0; c < cycles; ++c) {
            const auto pieces = syncTestPieces(frame + 2 * c, 30, rateBits);
            for (int i = 0; i < 8; ++i) {
                inject({0xF1, pieces[static_cast<std::size_t>(i)]});
                // 8, 8, 9 ms: three quarter frames in 25 ms.
                clock_.advance(i % 3 == 2 ? 9 : 8);
            }
        }
    }
    void clockOutputOn() {
        const HMIDIOUT ports[1] = {out_};
        core_->SetSyncOutputs(1, 0, 1, ports, 0, 0, nullptr);
    }
    std::size_t countSent(std::uint32_t message) {
        const auto sent = messagesOf(loopbackSent());
        return static_cast<std::size_t>(std::count(sent.begin(), sent.end(), message));
    }
};

TEST_F(SyncModeTest, MidiClockWaitsStartsArmsAndRunsFortyTicksAClock) {
    ASSERT_EQ(core_->SetSyncMode(1, nullptr), 1);
    CMidiSyncMode& mode = core_->MidiMode();
    clockOutputOn();
    ASSERT_EQ(core_->Locate(0), 1);
    ASSERT_EQ(core_->Play(0), 1);
    EXPECT_EQ(mode.State(), CMidiSyncMode::kWaiting);
    EXPECT_EQ(core_->HasSyncStarted(), 0);
    // Clocks before a start are ignored; the clock itself never counts in this mode.
    feed({0xF8});
    EXPECT_EQ(core_->GetClockPosition(), 0u);

    feed({0xF2, 0x10, 0x00});  // song position: 16 sixteenths
    std::int32_t tick = -1;
    ASSERT_EQ(core_->TakePendingLocate(&tick), 1);
    EXPECT_EQ(tick, 3840);
    feed({0xFB});  // Continue keeps the song position
    EXPECT_EQ(mode.State(), CMidiSyncMode::kStartedUnarmed);
    EXPECT_EQ(core_->HasSyncStarted(), 1);
    ASSERT_EQ(core_->TakePendingLocate(&tick), 1);
    EXPECT_EQ(tick, 3840);

    // Two clocks while the transport gets ready are caught up at the first clock after arming:
    // 2 x 40 + 1 ticks, one MIDI clock out for each 40 (ticks 1, 41, 81).
    platform::midi::ClearLoopbackLog(0);
    feed({0xF8});
    feed({0xF8});
    EXPECT_EQ(countSent(0xF8), 0u);
    ASSERT_EQ(core_->ArmSync(), 1);
    EXPECT_EQ(mode.State(), CMidiSyncMode::kArmed);
    feed({0xF8});
    EXPECT_EQ(mode.State(), CMidiSyncMode::kRunning);
    EXPECT_EQ(countSent(0xF8), 3u);
    for (int i = 0; i < 10; ++i) {
        feed({0xF8});
    }
    EXPECT_EQ(countSent(0xF8), 13u);

    EXPECT_EQ(core_->HasSyncStopped(), 0);
    feed({0xFC});
    EXPECT_EQ(mode.State(), CMidiSyncMode::kStopped);
    EXPECT_EQ(core_->HasSyncStopped(), 1);
    feed({0xF8});
    EXPECT_EQ(countSent(0xF8), 13u);
}

// The slave's clock output wired back to its own sync input: every clock it follows sends one
// that arrives at once behind it, so that one drain of the input never ends. The mode gives
// up following, reports the stop and leaves the clocks in flight to drain.
TEST_F(SyncModeTest, MidiClockFedItsOwnClockOutputStopsFollowingAndReportsTheStop) {
    ASSERT_EQ(core_->SetSyncMode(1, nullptr), 1);
    CMidiSyncMode& mode = core_->MidiMode();
    HMIDIOUT loop{};
    ASSERT_EQ(core_->OutOpen(&loop, static_cast<std::uint32_t>(pair_)), MMSYSERR_NOERROR);
    const HMIDIOUT ports[1] = {loop};
    core_->SetSyncOutputs(1, 0, 1, ports, 0, 0, nullptr);
    ASSERT_EQ(core_->Locate(0), 1);
    ASSERT_EQ(core_->Play(0), 1);
    feed({0xFA});
    ASSERT_EQ(core_->ArmSync(), 1);
    feed({0xF8});  // the first clock runs one tick and sends a clock, which comes back

    EXPECT_EQ(mode.State(), CMidiSyncMode::kStopped);
    EXPECT_EQ(core_->HasSyncStopped(), 1);
    // It followed no more than a few beats of its own echo before it gave up.
    const std::size_t echoes = platform::midi::LoopbackLog(pair_).size();
    EXPECT_GT(echoes, 1u);
    EXPECT_LE(echoes, 24u * 8);
    feed({0xF8});
    clock_.advance(10);
    EXPECT_EQ(platform::midi::LoopbackLog(pair_).size(), echoes) << "a stopped slave sends no clock";
    core_->SetSyncOutputs(0, 0, 0, nullptr, 0, 0, nullptr);
    core_->OutClose(loop);
}

TEST_F(SyncModeTest, MidiStartLocatesToTheTopAndPositionsCountOnlyWhileWaiting) {
    ASSERT_EQ(core_->SetSyncMode(1, nullptr), 1);
    ASSERT_EQ(core_->Locate(0), 1);
    ASSERT_EQ(core_->Play(1920), 1);
    feed({0xFA});
    std::int32_t tick = -1;
    ASSERT_EQ(core_->TakePendingLocate(&tick), 1);
    EXPECT_EQ(tick, 0);
    feed({0xF2, 0x20, 0x00});  // too late: the mode is no longer waiting
    EXPECT_EQ(core_->TakePendingLocate(&tick), 0);
    EXPECT_EQ(core_->MidiMode().PendingTick(), 0);
    core_->Stop();
    EXPECT_EQ(core_->MidiMode().State(), CMidiSyncMode::kStopped);
    // A Start while stopped starts nothing.
    feed({0xFA});
    EXPECT_EQ(core_->MidiMode().State(), CMidiSyncMode::kStopped);
}

TEST_F(SyncModeTest, TimeCodeLimitsFollowTheOptions) {
    ASSERT_EQ(core_->SetSyncMode(2, nullptr), 1);
    ASSERT_EQ(core_->Locate(0), 1);
    ASSERT_EQ(core_->Play(0), 1);
    // "FlywheelAmount" 5 and "ChaseDelay" 20 (tenths of a second) at 30 fps.
    EXPECT_EQ(core_->SmpteMode().DropoutLimit(), 60);
    EXPECT_EQ(core_->SmpteMode().ChaseDelay(), 60);
    EXPECT_TRUE(core_->SmpteMode().Waiting());
}

TEST_F(SyncModeTest, TimeCodeChasesAtTheThirdFrameStartAndLocksAtTheLockPoint) {
    ASSERT_EQ(core_->SetSyncMode(2, nullptr), 1);
    clockOutputOn();
    ASSERT_EQ(core_->Locate(0), 1);
    ASSERT_EQ(core_->Play(0), 1);
    CSmpteSyncMode& mode = core_->SmpteMode();
    const std::int32_t start = 3000;  // 00:01:40:00
    sendTimeCode(start, 2);
    EXPECT_FALSE(mode.Chasing());
    EXPECT_EQ(core_->TakePendingLocate(nullptr), 0);
    // The third piece 0 completes the second frame of the run: frame start + 2, seen two
    // frames late.
    sendTimeCode(start + 4, 1);
    ASSERT_TRUE(mode.Chasing());
    EXPECT_EQ(mode.TimeCodeFrame(), start + 4);
    EXPECT_EQ(mode.TargetFrame(), start + 4 + 60);
    std::int32_t tick = -1;
    ASSERT_EQ(core_->TakePendingLocate(&tick), 1);
    EXPECT_EQ(tick, start + 64);  // the test host counts a tick per frame
    EXPECT_EQ(mode.LockPoint(), 4 * (start + 64) - 1);
    EXPECT_EQ(core_->HasSyncStarted(), 0);

    ASSERT_EQ(core_->ArmSync(), 1);
    platform::midi::ClearLoopbackLog(0);
    // Two seconds of time code reach the chase target.
    int cycles = 0;
    while (!mode.Locked() && cycles < 40) {
        sendTimeCode(start + 6 + 2 * cycles, 1);
        ++cycles;
    }
    ASSERT_TRUE(mode.Locked());
    EXPECT_EQ(mode.State(), CSmpteSyncMode::kLocked);
    EXPECT_EQ(core_->HasSyncStarted(), 1);
    EXPECT_EQ(core_->HasSyncStopped(), 0);
    // The lock came at the target: 60 frames after the chase began, within a frame pair.
    EXPECT_NEAR(6 + 2 * cycles, 64, 2);
    const auto sent = messagesOf(loopbackSent());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), 0xFBu);  // a start past the top continues

    // Locked and fed, the sync position follows the time code in quarter frames.
    const std::int32_t at = start + 6 + 2 * cycles;
    sendTimeCode(at, 4);
    EXPECT_NEAR(core_->GetSyncPosition(), 4 * (at + 8), 8);
    EXPECT_EQ(core_->HasSyncStopped(), 0);
    // A dropout longer than the flywheel reports the lost lock.
    clock_.advance(600);
    EXPECT_EQ(core_->HasSyncStopped(), 1);
    core_->Stop();
    EXPECT_FALSE(mode.Locked());
    EXPECT_EQ(core_->HasSyncStarted(), 0);
}

TEST_F(SyncModeTest, ADropoutWhileChasingWaitsAgain) {
    ASSERT_EQ(core_->SetSyncMode(2, nullptr), 1);
    ASSERT_EQ(core_->Locate(0), 1);
    ASSERT_EQ(core_->Play(0), 1);
    CSmpteSyncMode& mode = core_->SmpteMode();
    sendTimeCode(100, 3);
    ASSERT_TRUE(mode.Chasing());
    // 60 quarter frames are half a second of time code; the last correction was the chase's
    // start, seven pieces before the time code stopped.
    clock_.advance(380);
    EXPECT_TRUE(mode.Chasing());
    clock_.advance(200);
    EXPECT_FALSE(mode.Chasing());
    EXPECT_TRUE(mode.Waiting());
    EXPECT_EQ(core_->TakePendingLocate(nullptr), 0);
    // A fresh run chases again.
    sendTimeCode(500, 3);
    EXPECT_TRUE(mode.Chasing());
}

TEST_F(SyncModeTest, TimeCodeOfAnotherRateKeepsWaiting) {
    ASSERT_EQ(core_->SetSyncMode(2, nullptr), 1);  // 30 fps
    ASSERT_EQ(core_->Locate(0), 1);
    ASSERT_EQ(core_->Play(0), 1);
    sendTimeCode(100, 6, 0x20);  // 25 fps rate bits
    EXPECT_TRUE(core_->SmpteMode().Waiting());
    EXPECT_FALSE(core_->SmpteMode().Chasing());
}

TEST_F(SyncModeTest, TheLastMinuteBeforeMidnightCountsUpToZero) {
    ASSERT_EQ(core_->SetSyncMode(2, nullptr), 1);
    ASSERT_EQ(core_->Locate(0), 1);
    ASSERT_EQ(core_->Play(0), 1);
    // The run's second frame is 23:59:30:00: frame -900, two frames late.
    const std::int32_t day = 24 * 3600 * 30;
    sendTimeCode(day - 30 * 30 - 2, 3);
    ASSERT_TRUE(core_->SmpteMode().Chasing());
    EXPECT_EQ(core_->SmpteMode().TimeCodeFrame(), -898);
    EXPECT_EQ(core_->SmpteMode().TargetFrame(), 0);  // never before the time-code offset
}

TEST_F(SyncModeTest, ABrokenRunOfPiecesStartsTheCountAgain) {
    ASSERT_EQ(core_->SetSyncMode(2, nullptr), 1);
    ASSERT_EQ(core_->Locate(0), 1);
    ASSERT_EQ(core_->Play(0), 1);
    sendTimeCode(100, 2);
    inject({0xF1, 0x35});  // piece 3 out of turn
    clock_.advance(8);
    sendTimeCode(104, 2);
    EXPECT_FALSE(core_->SmpteMode().Chasing());
    sendTimeCode(108, 1);
    EXPECT_TRUE(core_->SmpteMode().Chasing());
}

std::mutex g_syncTestPostLock;
std::vector<std::uintptr_t> g_syncTestPosts;  // wParam of each notice

void syncTestPostHook(SeqWindow, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
    if (message == 0x555) {
        std::lock_guard<std::mutex> hold(g_syncTestPostLock);
        g_syncTestPosts.push_back(wParam);
    }
}

// An idle time-code mode (and any other) names the rate of arriving time code to the notice
// window, at most once a second, from piece 7.
TEST_F(SyncModeTest, TheRateOfArrivingTimeCodeIsPostedOnceASecond) {
    SetSeqPostHook(&syncTestPostHook);
    {
        std::lock_guard<std::mutex> hold(g_syncTestPostLock);
        g_syncTestPosts.clear();
    }
    core_->SetTimeCodeNotify(9, 0x555);
    ASSERT_EQ(core_->SetSyncMode(2, nullptr), 1);
    feed({0xF1, 0x05});        // other pieces say nothing
    feed({0xF1, 0x72});        // 25 fps
    feed({0xF1, 0x76});        // within the second: not posted
    clock_.advance(1000);
    feed({0xF1, 0x74});        // 30 fps drop-frame
    ASSERT_EQ(core_->SetSyncMode(0, nullptr), 1);
    clock_.advance(1001);
    feed({0xF1, 0x70});        // 24 fps, through the internal mode
    core_->ClearTimeCodeNotify();
    clock_.advance(1001);
    feed({0xF1, 0x76});
    SetSeqPostHook(nullptr);
    std::lock_guard<std::mutex> hold(g_syncTestPostLock);
    EXPECT_EQ(g_syncTestPosts, (std::vector<std::uintptr_t>{1, 2, 0}));
}

// --- Time-code output -----------------------------------------------------------------------------

class TimeCodeOutputTest : public SeqCoreTest {
protected:
    void start(const SyncStartParams& params) {
        ASSERT_EQ(core_->SetSyncMode(0, &params), 1);
        const HMIDIOUT ports[1] = {out_};
        core_->SetSyncOutputs(0, 0, 0, nullptr, 1, 1, ports);
    }
    std::vector<platform::midi::LoopbackRecord> log() { return platform::midi::LoopbackLog(0); }
};

TEST_F(TimeCodeOutputTest, ALocateSendsTheFullFrame) {
    start({2500, 25, 0, 0, 0x20});
    const std::int32_t frames = ((1 * 60 + 2) * 60 + 3) * 25 + 4;  // 01:02:03:04
    ASSERT_EQ(core_->Locate(frames), 1);  // the test host counts a frame per tick
    const auto sent = log();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].isLong);
    EXPECT_EQ(sent[0].bytes, (std::vector<std::uint8_t>{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02,
                                                          0x03, 0x04, 0xF7}));
}

TEST_F(TimeCodeOutputTest, QuarterFramesKeepTheirPaceAndCarryTheTime) {
    start({3000, 30, 0, 0, 0x60});
    const std::int32_t frames = (59 * 60 + 59) * 30 + 28;  // 00:59:59:28
    ASSERT_EQ(core_->Locate(frames), 1);
    platform::midi::ClearLoopbackLog(0);
    ASSERT_EQ(core_->Play(0), 1);
    clock_.advance(1010);
    std::vector<std::uint32_t> times;
    std::vector<std::uint8_t> data;
    for (const auto& r : log()) {
        if (!r.isLong && r.bytes.size() == 2 && r.bytes[0] == 0xF1) {
            times.push_back(r.timeMs);
            data.push_back(r.bytes[1]);
        }
    }
    ASSERT_GE(times.size(), 120u);
    // 1.2 units a millisecond, a piece every 10 units: 8 or 9 ms apart, 120 a second.
    for (std::size_t i = 1; i < times.size(); ++i) {
        const std::uint32_t gap = times[i] - times[i - 1];
        EXPECT_TRUE(gap == 8 || gap == 9) << i << ": " << gap;
    }
    EXPECT_NEAR(static_cast<double>(times[120] - times[0]), 1000.0, 1.0);
    // 00:59:59:28 in pieces; piece 7 carries the 30 fps rate bits; then two frames on: the
    // minute and hour roll over to 01:00:00:00.
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 16),
              (std::vector<std::uint8_t>{0x0C, 0x11, 0x2B, 0x33, 0x4B, 0x53, 0x60, 0x76, 0x00, 0x10,
                                         0x20, 0x30, 0x40, 0x50, 0x61, 0x76}));
}

TEST_F(TimeCodeOutputTest, NothingGoesOutBeforePlayOrAfterStop) {
    start({3000, 30, 0, 0, 0x60});
    ASSERT_EQ(core_->Locate(0), 1);
    platform::midi::ClearLoopbackLog(0);
    clock_.advance(100);
    EXPECT_TRUE(log().empty());
    ASSERT_EQ(core_->Play(0), 1);
    clock_.advance(100);
    EXPECT_FALSE(log().empty());
    core_->Stop();
    platform::midi::ClearLoopbackLog(0);
    clock_.advance(100);
    EXPECT_TRUE(log().empty());
}

TEST_F(TimeCodeOutputTest, DropFrameMinutesSkipTheirFirstTwoFrames) {
    start({2997, 30, 1, 0, 0x40});
    // Real frame 1798 is displayed 00:00:59;28; two frames on is 00:01:00;02.
    ASSERT_EQ(core_->Locate(1798), 1);
    const auto full = log();
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(full[0].bytes.begin() + 5, full[0].bytes.begin() + 9),
              (std::vector<std::uint8_t>{0x40, 0, 59, 28}));
    platform::midi::ClearLoopbackLog(0);
    ASSERT_EQ(core_->Play(0), 1);
    clock_.advance(160);
    std::vector<std::uint8_t> data;
    for (const auto& r : log()) {
        if (r.bytes.size() == 2 && r.bytes[0] == 0xF1) data.push_back(r.bytes[1]);
    }
    ASSERT_GE(data.size(), 16u);
    EXPECT_EQ(data[7], 0x74);  // drop-frame rate bits
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 8, data.begin() + 12),
              (std::vector<std::uint8_t>{0x02, 0x10, 0x20, 0x30}));
    EXPECT_EQ(data[12], 0x41);
}

// Our own time code, sent by a second core on the manual clock, locks the time-code mode.
TEST_F(SyncModeTest, OurOwnTimeCodeLocksTheSlave) {
    vexil_test::FakeSeqHost masterHost;
    platform::Event masterPlay;
    platform::Event masterInput;
    auto master = std::make_unique<CSeqCore>();
    ASSERT_EQ(master->Init(&masterHost, &masterPlay, &masterInput), 1);
    HMIDIOUT masterOut{};
    ASSERT_EQ(master->OutOpen(&masterOut, static_cast<std::uint32_t>(pair_)), MMSYSERR_NOERROR);
    const SyncStartParams params{3000, 30, 0, 0, 0x60};
    ASSERT_EQ(master->SetSyncMode(0, &params), 1);
    const HMIDIOUT ports[1] = {masterOut};
    master->SetSyncOutputs(0, 0, 0, nullptr, 1, 1, ports);

    ASSERT_EQ(core_->SetSyncMode(2, &params), 1);
    ASSERT_EQ(core_->Locate(0), 1);
    ASSERT_EQ(core_->Play(0), 1);
    ASSERT_EQ(master->Locate(9000), 1);  // 00:05:00:00
    ASSERT_EQ(master->Play(0), 1);
    CSmpteSyncMode& mode = core_->SmpteMode();
    for (int ms = 0; ms < 500 && !mode.Chasing(); ++ms) {
        clock_.advance(1);
    }
    ASSERT_TRUE(mode.Chasing());
    EXPECT_NEAR(mode.TimeCodeFrame(), 9000 + 6, 2);
    ASSERT_EQ(core_->TakePendingLocate(nullptr), 1);
    ASSERT_EQ(core_->ArmSync(), 1);
    for (int ms = 0; ms < 4000 && !mode.Locked(); ++ms) {
        clock_.advance(1);
    }
    EXPECT_TRUE(mode.Locked());
    clock_.advance(1000);
    EXPECT_EQ(core_->HasSyncStopped(), 0);
    master->Stop();
    master->CloseAll();
    master->OutClose(masterOut);
}

TEST(DropFrameNumbering, ThresholdsOfBothDirections) {
    struct Case {
        std::int32_t real;
        std::int32_t displayed;
    };
    const Case cases[] = {
        {0, 0},           {1799, 1799},     {1800, 1802},  // 00:01:00;02
        {17981, 17999},   {17982, 18000},   {17982 + 1800, 18000 + 1802},
        {16184, 16202},   {3 * 17982, 3 * 18000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropFrameRealToDisplayed(c.real), c.displayed) << c.real;
        EXPECT_EQ(DropFrameDisplayedToReal(c.displayed), c.real) << c.displayed;
    }
}

// --- Click ----------------------------------------------------------------------------------------

TEST_F(SeqCoreTest, TheClickSoundsBeatsWrapsAfterAMeasureAndReloadsAtALoop) {
    platform::ClearToneLog();
    ClickSettings settings{};
    settings.accent = 1;
    settings.speakerClick = 1;
    settings.midiClick = 1;
    settings.channel = 9;
    settings.accentNote = 36;
    settings.normalNote = 38;
    settings.accentVelocity = 127;
    settings.normalVelocity = 100;
    settings.noteOffClock = 6;
    settings.reload = 48;
    settings.handle = handle();
    core_->StartClick(0, &settings);
    std::vector<std::pair<int, std::uint32_t>> notes;
    auto step = [&](int clocks) {
        for (int i = 0; i < clocks; ++i) {
            platform::midi::ClearLoopbackLog(0);
            core_->StepClick();
            for (std::uint32_t m : messagesOf(loopbackSent())) notes.push_back({i, m});
        }
    };
    step(97);
    const std::uint32_t accentOn = 0x7F2499, accentOff = 0x2499;
    const std::uint32_t normalOn = 0x642699, normalOff = 0x2699;
    // Clock 1 (index 0): accent; its off at clock 6; beats at 25, 49, 73; clock 97 is the
    // next measure's accent.
    const std::vector<std::pair<int, std::uint32_t>> expected = {
        {0, accentOn},  {5, accentOff},  {24, normalOn}, {29, normalOff}, {48, normalOn},
        {53, normalOff}, {72, normalOn}, {77, normalOff}, {96, accentOn}};
    EXPECT_EQ(notes, expected);
    const auto tones = platform::ToneLog();
    ASSERT_GE(tones.size(), 4u);
    EXPECT_EQ(tones[0], (platform::ToneCall{3000, kToneUntilStopped}));
    EXPECT_EQ(tones[1], (platform::ToneCall{37, 0}));
    EXPECT_EQ(tones[2], (platform::ToneCall{1500, kToneUntilStopped}));

    // A loop jump reloads the counter: the next clock is the third beat (no accent).
    notes.clear();
    core_->ReloadClick();
    step(1);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().second, normalOn);
    core_->StopClick();
    EXPECT_EQ(platform::ToneLog().back(), (platform::ToneCall{37, 0}));
    platform::ClearToneLog();
}

}  // namespace
}  // namespace seq_core_test
