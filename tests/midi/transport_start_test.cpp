// The transport start's waits and small services without a running engine:
// the wait for an external clock over a scripted source, the time-code
// position it shows, the input side's punch time and the output latency
// taken from the audio configuration.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "interfaces/seq_start_play_advise.h"
#include "midi/engine/transport_control.h"
#include "midi/engine_state.h"
#include "model/time/tempo_map.h"
#include "platform/system/clock.h"
#include "tests/support/fake_aud_engine.h"

namespace {

// Scripted external source: detection at poll `detectAt`, the positions
// handed out one per poll, the run over at poll `overAt` (0: never).
class ScriptedStart final : public IExternalStart {
public:
    // Each query advances the script by one poll, so the outcome depends on the number of calls
    // and not on time. With detectAt = 3 the first two calls answer false, the third and later
    // ones true.
    bool SyncDetected() override {
        ++polls;
        return detectAt != 0 && polls >= detectAt;
    }
    // Each successful call uses up one entry. A source that stays put for two polls therefore
    // lists its tick twice, and once the list has run out the caller's tick is left untouched.
    bool TakePosition(std::int32_t* tick) override {
        if (next >= positions.size())
            return false;
        *tick = positions[next++];
        return true;
    }
    // Reads the poll count without raising it, so the run can only end after SyncDetected has been
    // asked often enough.
    bool RunOver() override { return overAt != 0 && polls >= overAt; }
    std::int32_t SmpteLead() override { return lead; }
    void Acknowledge() override { ++acknowledged; }
    // The tick is noted even when the restart is refused, so restarts holds attempts, not
    // successes.
    bool RestartAt(std::int32_t tick) override {
        restarts.push_back(tick);
        return restartWorks;
    }
    void OnStarted() override { ++started; }

    int detectAt = 0;
    int overAt = 0;
    std::vector<std::int32_t> positions;
    std::size_t next = 0;
    std::int32_t lead = 0;
    bool restartWorks = true;
    int polls = 0;
    int acknowledged = 0;
    int started = 0;
    std::vector<std::int32_t> restarts;
};

class WaitAdvise final : public ISeqStartPlayAdvise {
public:
    BOOL OnCountInProgress(std::int32_t) override { return 0; }
    BOOL OnWaitingForMidiClock() override { return 0; }
    BOOL OnWaitingForTimeCode(std::uint32_t) override { return 0; }
    BOOL OnSmptePosition(std::int32_t h, std::int32_t m, std::int32_t s, std::int32_t f) override {
        shown.push_back({h, m, s, f});
        return Cancel();
    }
    BOOL OnStillWaiting() override {
        ++stillWaiting;
        return Cancel();
    }
    // Both reporting callbacks share this count. With cancelAt = 4 three reports answer 0 and the
    // fourth cancels; with 0 the short circuit leaves reports at 0.
    BOOL Cancel() { return cancelAt != 0 && ++reports >= cancelAt; }

    std::vector<std::vector<std::int32_t>> shown;
    int stillWaiting = 0;
    int reports = 0;
    int cancelAt = 0;
};

// Runs the wait on another thread while virtual time passes here; the
// source decides by polls, so the outcome does not depend on the timing.
bool RunWait(platform::ManualClock& clock, ScriptedStart& source, WaitAdvise* advise,
             std::int32_t mode, const CTempoMap* tempos) {
    // The launch policy must be async: a deferred task would never become ready under wait_for,
    // and the loop below would spin for ever.
    auto done = std::async(std::launch::async, [&] {
        return WaitForExternalStart(source, advise, mode, tempos);
    });
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        clock.advance(10);
        std::this_thread::yield();
    }
    // Until this returns, the source and the advise belong to the waiting thread; their counters
    // are plain ints, so the tests read them only afterwards. An exception from the wait is
    // rethrown here.
    return done.get();
}

TEST(ExternalStartWait, MidiClockTakesThePositionOnceDetected) {
    platform::ManualClock clock;
    ScriptedStart source;
    // Polls 1 and 2 find nothing and give one still-waiting report each; poll 3 detects the clock,
    // takes 1920 and starts. That is why two reports are expected below.
    source.detectAt = 3;
    source.positions = {1920};
    WaitAdvise advise;
    EXPECT_TRUE(RunWait(clock, source, &advise, 1, nullptr));
    // Before detection a MIDI clock source's position is not asked for.
    EXPECT_EQ(source.restarts, std::vector<std::int32_t>{1920});
    EXPECT_EQ(source.acknowledged, 1);
    EXPECT_EQ(source.started, 1);
    EXPECT_EQ(advise.stillWaiting, 2);
    EXPECT_TRUE(advise.shown.empty());
}

TEST(ExternalStartWait, TimeCodeRestartsOnEachNewPositionAndShowsWhereItIs) {
    platform::ManualClock clock;
    // The map comes from Create and goes back through Delete, also when an assertion leaves the
    // test early.
    std::unique_ptr<CTempoMap, decltype(&CTempoMap::Delete)> map(CTempoMap::Create(nullptr),
                                                                 &CTempoMap::Delete);
    ASSERT_NE(map, nullptr);  // 30 fps
    const CTempoMap& tempos = *map;
    ScriptedStart source;
    source.detectAt = 5;
    // The second 100 repeats the position already restarted at, so it causes neither a restart nor
    // an acknowledgement; 200 does both.
    source.positions = {100, 100, 200};
    // 30 * 61 + 5 is 1835 frames, or 7340 quarter frames. Going back, 1835 / 30 gives 61 seconds
    // and 5 frames, shown as 0, 1, 1, 5.
    source.lead = 4 * (30 * 61 + 5);  // 00:01:01:05 in quarter frames
    WaitAdvise advise;
    EXPECT_TRUE(RunWait(clock, source, &advise, 2, &tempos));
    EXPECT_EQ(source.restarts, (std::vector<std::int32_t>{100, 200}));
    EXPECT_EQ(source.acknowledged, 2);
    EXPECT_EQ(source.started, 1);
    // Four displays match the four polls before detection at poll 5. The last position stays on
    // show at poll 4, when the list is already used up.
    ASSERT_EQ(advise.shown.size(), 4u);  // from the first position on
    EXPECT_EQ(advise.shown[0], (std::vector<std::int32_t>{0, 1, 1, 5}));
    EXPECT_EQ(advise.stillWaiting, 0);
}

TEST(ExternalStartWait, EndsWithoutStartingWhenCancelledOverOrRefused) {
    platform::ManualClock clock;
    {
        ScriptedStart source;  // never detected
        WaitAdvise advise;
        // The fourth still-waiting report answers nonzero, which ends the wait without a start.
        advise.cancelAt = 4;
        EXPECT_FALSE(RunWait(clock, source, &advise, 1, nullptr));
        EXPECT_EQ(advise.stillWaiting, 4);
        EXPECT_EQ(source.started, 0);
    }
    {
        ScriptedStart source;
        // The wait has to give up on the very poll that ends the run, hence exactly 2 polls. It
        // must also manage without an advise here.
        source.overAt = 2;
        EXPECT_FALSE(RunWait(clock, source, nullptr, 1, nullptr));
        EXPECT_EQ(source.polls, 2);
        EXPECT_EQ(source.started, 0);
    }
    {
        ScriptedStart source;
        source.detectAt = 1;
        source.positions = {480};
        // The source is detected at once, but its restart at 480 is refused; neither Acknowledge
        // nor OnStarted may follow a refusal.
        source.restartWorks = false;
        EXPECT_FALSE(RunWait(clock, source, nullptr, 2, nullptr));
        EXPECT_EQ(source.acknowledged, 0);
        EXPECT_EQ(source.started, 0);
    }
}

TEST(ExternalStartWait, ALeadBeforeZeroShowsTheDaysLastMinute) {
    std::unique_ptr<CTempoMap, decltype(&CTempoMap::Delete)> map(CTempoMap::Create(nullptr),
                                                                 &CTempoMap::Delete);
    ASSERT_NE(map, nullptr);
    CTempoMap& tempos = *map;
    struct Case {
        std::uint32_t format;
        std::int32_t lead;
        SmpteShown shown;
    };
    // Leads are in quarter frames. At 25 fps, -4 * 26 is 26 frames back, one second and one frame
    // before midnight, so 23:59:58 and frame 24. The last case, 61 seconds back, keeps minute 59
    // and shows second 0.
    const Case cases[] = {
        {CTempoMap::kSmpte30, 0, {0, 0, 0, 0}},
        {CTempoMap::kSmpte30, 4 * (30 * 3600 + 2), {1, 0, 0, 2}},
        {CTempoMap::kSmpte30, -4 * 10, {23, 59, 59, 20}},  // ten frames short of midnight
        {CTempoMap::kSmpte25, -4 * 26, {23, 59, 58, 24}},
        {CTempoMap::kSmpte25, -4 * 25 * 61, {23, 59, 0, 0}},  // more than a minute back
    };
    for (const Case& c : cases) {
        // All cases share one map and the format stays set on it, so it has to be chosen before
        // each conversion.
        tempos.SetSmpteFormat(c.format);
        const SmpteShown s = SmpteLeadPosition(&tempos, c.lead);
        EXPECT_EQ(std::vector<std::int32_t>({s.hours, s.minutes, s.seconds, s.frames}),
                  std::vector<std::int32_t>({c.shown.hours, c.shown.minutes, c.shown.seconds,
                                             c.shown.frames}))
            << c.lead;
    }
}

TEST(InputPunchTime, ReachedOnlyWithAPendingPunch) {
    CInputPunches punches;
    // Even the largest tick reaches nothing while no punch is pending.
    EXPECT_FALSE(punches.IsPunchTimeReached(INT32_MAX));
    // The punch tick itself counts as reached: 959 is too early, 960 is enough.
    punches.SetPending(1, 960);
    EXPECT_FALSE(punches.IsPunchTimeReached(959));
    EXPECT_TRUE(punches.IsPunchTimeReached(960));
    punches.SetPending(-1, 960);  // no time yet: only the very end reaches it
    EXPECT_FALSE(punches.IsPunchTimeReached(960));
    EXPECT_TRUE(punches.IsPunchTimeReached(INT32_MAX));
    punches.CancelPendingPunches();
    EXPECT_FALSE(punches.IsPunchTimeReached(INT32_MAX));
    punches.SetPending(1, 0);
    punches.FinishPendingPunches();
    EXPECT_EQ(punches.GetState(), 0);
}

// An audio configuration that knows the playback device's latency.
class LatencyConfig final : public vexil_test::FakeAudConfigBase {
public:
    LatencyConfig() : FakeAudConfigBase(this) {}
    // The device number is filled in even on failure, so the fallback to 100 has to come from the
    // result code.
    HRESULT GetPlaybackTimingDevice(std::int32_t* device) override {
        *device = 2;
        return deviceResult;
    }
    HRESULT GetDefaultSampleRate(std::int32_t* rate) override {
        *rate = 48000;
        return S_OK;
    }
    // Only device 2 has a latency of 12, so reading 12 proves that the number from
    // GetPlaybackTimingDevice was passed on.
    HRESULT GetLatencyMsec(std::int32_t output, std::int32_t* ms) override {
        *ms = output == 2 ? 12 : 0;
        return S_OK;
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    // Only counts and never deletes, because the test keeps this object on its stack. Starting
    // from 0, balanced calls end at 0.
    ULONG Release() override { return --refs; }

    HRESULT deviceResult = S_OK;
    ULONG refs = 0;
};

// The source is a plain function pointer without a context argument, so the configuration has to
// reach it through a global.
LatencyConfig* g_latencyConfig = nullptr;

// The caller receives a reference of its own and has to release it; null means there is no
// configuration.
IAudConfig* LatencyConfigSource() {
    if (!g_latencyConfig)
        return nullptr;
    g_latencyConfig->AddRef();
    return g_latencyConfig;
}

TEST(TransportOutputLatency, FromThePlaybackDeviceElse100) {
    CEngineState state;
    CTransportControl transport(state);
    SetTransportConfigSource(&LatencyConfigSource);
    transport.RefreshOutputLatency();
    EXPECT_EQ(transport.GetOutputLatencyMs(), 100);  // no configuration yet

    LatencyConfig config;
    g_latencyConfig = &config;
    transport.RefreshOutputLatency();
    EXPECT_EQ(transport.GetOutputLatencyMs(), 12);
    EXPECT_EQ(config.refs, 0u);  // the reference taken is given back

    // The 12 read before must not linger: a failing device query puts the latency back to 100.
    config.deviceResult = E_FAIL;
    transport.RefreshOutputLatency();
    EXPECT_EQ(transport.GetOutputLatencyMs(), 100);
    // The configuration is a local, so the global and the source are both cleared before it goes
    // out of scope.
    g_latencyConfig = nullptr;
    SetTransportConfigSource(nullptr);
}

}  // namespace
