// The device table while the devices run: completed buffers accounted, the
// engine position and its reports to the sequencer's clock, the drain
// countdown, scrubbing, and following an external clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/aud_time_link.h"
#include "platform/system/clock.h"
#include "platform/system/muldiv.h"
#include "model/clock/time_advise.h"
#include "model/clock/timer_manager.h"
#include "model/seq/seq.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/scripted_wave_core.h"
#include "tests/support/test_audio_graph.h"

namespace {

using vexil_test::FakeWaveCore;
using vexil_test::ScriptedCore;

// An external clock that stands still until a test changes `time`. With 1000 units per second one
// unit is a millisecond, so adding 1000 to `time` is one second of external time.
class ScriptedMaster final : public CAudTimeMaster {
public:
    std::uint32_t time = 5000;
    std::uint32_t GetTimePosition() override { return time; }
    std::uint32_t GetTimeIncrement() override { return 1; }
    std::uint32_t GetTimeUnitsPerSecond() override { return 1000; }
};

// Reads the position while the table stops its devices.
class PositionProbe final : public IAudioThreadControl {
public:
    explicit PositionProbe(CWaveDeviceTable& table) : table_(table) {}
    HRESULT Start() override { return S_OK; }
    HRESULT Stop() override {
        seenDuringStop = table_.GetPosition();
        return S_OK;
    }
    // Starts at -1, so a test can tell that Stop was never called from a position of 0 that was
    // read.
    std::int32_t seenDuringStop = -1;

private:
    CWaveDeviceTable& table_;
};

// Puts a scripted core in place of the current one and runs a real device table on it with one
// output and one input card. No audio thread runs: the tests call ServiceDevices, ReportPosition
// and TickDrain themselves and so decide when each cycle happens. The previous core is put back
// after every test, because the current core is process-wide state.
class DeviceServicingTest : public vexil_test::AudIniTest {
protected:
    void SetUp() override {
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(&core);
        core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        // The probe takes the audio thread's place. Its Start does nothing, and its Stop lets a
        // test look at the table in the middle of stopping.
        table.SetAudioThread(&probe);
    }
    void TearDown() override {
        // Shutdown must come first: the next line expects every block to be back with the core, so
        // a block left over fails whichever test leaked it.
        table.Shutdown();
        EXPECT_EQ(core.liveBlocks, 0);
        SetCurrentWaveCore(previous_);
    }
    // Opens the card with the settings given, prepares and starts it.
    void Run(const std::string& wave, std::int32_t startFlag = 1) {
        // `wave` continues the [Wave] section and may open further sections after it, as the trace
        // test does with [Debug].
        Write("[Wave]\nProfiledMME=1\n" + wave);
        // The ASSERTs here return from Run only, not from the calling test. The steps build on
        // each other: tables before settings, the settings attached before Open, and both devices
        // active before Prepare, which has to choose a timing output and a timing input.
        ASSERT_EQ(BuildDeviceTables(core, config), S_OK);
        config.LoadOrSave(false);
        table.Attach(&config);
        ASSERT_EQ(table.Open(), S_OK);
        table.GetOutputDevice(0)->SetActive(1);
        table.GetInputDevice(0)->SetActive(1);
        ASSERT_EQ(table.Prepare(1), S_OK);
        ASSERT_NE(table.TimingOutput(), nullptr);
        ASSERT_NE(table.TimingInput(), nullptr);
        ASSERT_EQ(table.Start(startFlag), S_OK);
    }
    DeviceBlock* Out() { return table.GetOutputDevice(0)->block; }
    DeviceBlock* In() { return table.GetInputDevice(0)->block; }
    // Marks the next `count` headers of a block done, as the driver does.
    static void Complete(DeviceBlock* b, std::int32_t count) {
        // Starts at the ring index and wraps round the ring. A count larger than the ring marks
        // some headers twice, yet `outstanding` still grows by the full count. Each buffer is
        // given 100 frames, so processed totals can be read as buffers times 100.
        for (std::int32_t i = 0; i < count; ++i) {
            b->Header((b->ringIndex + i) % b->headerCount)->dwFlags |= WHDR_DONE;
            b->frameCounts[(b->ringIndex + i) % b->headerCount] = 100;
        }
        b->outstanding += count;
    }

    platform::ManualClock clock;
    ScriptedCore core;
    CConfig config;
    CWaveDeviceTable table;
    // Must stay below `table`, since it is constructed with a reference to it.
    PositionProbe probe{table};
    vexil_test::CountingTimeSink sink;
    ScriptedMaster master;

private:
    CWaveCore* previous_ = nullptr;
};

TEST_F(DeviceServicingTest, PositionReportsAboutFourTimesASecond) {
    // The sink is set before Run so that it is there to receive the start notice with position
    // 1000.
    table.SetSyncTargets(&sink, nullptr, 0);
    table.SetPosition(1000);
    Run("TimingOffsetMsec=10\n");
    EXPECT_EQ(sink.starts.load(), 1);
    EXPECT_EQ(sink.lastStart.load(), 1000);
    // A quarter of a second is 25 of these buffers. The report comes on the call after those 25,
    // which is why the first loop must end without one.
    table.SetBufferFrames(441);  // 100 buffers a second at 44.1 kHz
    core.devicePosition = 500;
    for (int cycle = 1; cycle <= 25; ++cycle) {
        table.ReportPosition();
    }
    EXPECT_EQ(sink.reports.load(), 0);
    table.ReportPosition();  // the 26th
    ASSERT_EQ(sink.reports.load(), 1);
    // The start position of 1000 plus the 500 frames the device has played.
    EXPECT_EQ(sink.lastPosition.load(), 1500);
    // 10 ms at 44100 frames a second are 441 frames.
    EXPECT_EQ(sink.lastOffset.load(), 441);
    // The count begins again after a report, so another full 26 calls are needed for the second
    // one.
    for (int cycle = 0; cycle < 26; ++cycle) {
        table.ReportPosition();
    }
    EXPECT_EQ(sink.reports.load(), 2);

    EXPECT_EQ(table.GetPosition(), 1500);
    // Position time is in units of 100 ns: 1500 frames give 340136. The product is 15,000,000,000,
    // too large for 32 bits, hence the 64-bit factor.
    EXPECT_EQ(table.GetPositionTime(), std::int64_t{1500} * 10'000'000 / 44100);

    // With the transport stopped the devices run on and nothing is reported.
    table.StopTransport();
    EXPECT_EQ(sink.stops.load(), 1);
    // 52 calls would have brought two more reports with the transport running.
    for (int cycle = 0; cycle < 52; ++cycle) {
        table.ReportPosition();
    }
    EXPECT_EQ(sink.reports.load(), 2);

    // While the devices stop, the stored position is answered.
    core.devicePosition = 9999;
    // A position taken from the device would now be 1000 + 9999 = 10999. Both the probe, during
    // Stop, and the test, after it, must see the last stored 1500 instead.
    ASSERT_EQ(table.Stop(), S_OK);
    EXPECT_EQ(probe.seenDuringStop, 1500);
    EXPECT_EQ(table.GetPosition(), 1500);
}

TEST_F(DeviceServicingTest, ServicingAccountsAtMostTheBufferCountPerPass) {
    table.SetSyncTargets(&sink, nullptr, 0);
    Run("WaveOutBuffersMME=4\nWaveInBuffers=3\n");
    core.m_completionCount = 0;
    const std::int32_t headers = Out()->headerCount;
    // One pass may take four output buffers, so the ring must hold at least that many for the
    // second case to mean anything.
    ASSERT_GE(headers, 4);

    struct Case {
        std::int32_t completions;
        std::int32_t outPasses;  // min(completions, 4)
        std::int32_t inPasses;   // min(completions, 3)
    };
    // The second case exceeds both limits: of 6 completions the output takes 4 and leaves 2
    // outstanding, while the input takes 3.
    for (const Case c : {Case{2, 2, 2}, Case{6, 4, 3}}) {
        SCOPED_TRACE(c.completions);
        // Ring index, total and completion count carry over from one case to the next, so each
        // case compares with values read just before it.
        const std::int32_t outRing = Out()->ringIndex;
        const std::int32_t inRing = In()->ringIndex;
        const std::int32_t processed = Out()->processedTotal;
        const std::int32_t counted = core.m_completionCount.load();
        Complete(Out(), c.completions);
        Complete(In(), c.completions);
        table.ServiceDevices();
        EXPECT_EQ(Out()->ringIndex, (outRing + c.outPasses) % headers);
        EXPECT_EQ(Out()->processedTotal, processed + 100 * c.outPasses);
        EXPECT_EQ(Out()->outstanding.load(), c.completions - c.outPasses);
        EXPECT_EQ(In()->ringIndex, (inRing + c.inPasses) % In()->headerCount);
        // Output completions of the timing device count for the audio thread.
        EXPECT_EQ(core.m_completionCount.load(), counted + c.outPasses);
        // Leftovers are taken by the next pass.
        for (DeviceBlock* b : {Out(), In()}) {
            // Clears the done flags, and below them the count, by hand, so the next case starts
            // with only those headers done that Complete marks.
            for (std::int32_t h = 0; h < b->headerCount; ++h) {
                b->Header(h)->dwFlags &= ~WHDR_DONE;
            }
            b->outstanding = 0;
        }
    }

    // The outputs' rings alone, without accounting.
    const std::int32_t counted = core.m_completionCount.load();
    const std::int32_t ring = Out()->ringIndex;
    Complete(Out(), 1);
    table.ServiceOutputs();
    EXPECT_EQ(Out()->ringIndex, (ring + 1) % headers);
    EXPECT_EQ(core.m_completionCount.load(), counted);
}

TEST_F(DeviceServicingTest, BufferHelpersOfOneDevice) {
    Run("");
    CWaveOutDev* out = table.GetOutputDevice(0);
    DeviceBlock* b = out->block;
    WAVEHDR* h = b->Header(0);
    // The flags are assigned whole rather than added, so nothing set by Prepare or Start
    // influences the answers.
    h->dwFlags = WHDR_DONE;
    EXPECT_EQ(WaveDevIsBufferBusy(out, 0), 0);
    EXPECT_EQ(WaveDevIsBufferFree(out, 0), 1);
    h->dwFlags = WHDR_INQUEUE;
    EXPECT_EQ(WaveDevIsBufferBusy(out, 0), 1);
    EXPECT_EQ(WaveDevIsBufferFree(out, 0), 0);
    h->dwBytesRecorded = 123;
    std::uint32_t bytes = 0;
    EXPECT_EQ(WaveDevGetBytesRecorded(out, 0, &bytes), S_OK);
    EXPECT_EQ(bytes, 123u);
    EXPECT_EQ(WaveDevGetBytesRecorded(out, 0, nullptr), E_POINTER);
    // The first index past the ring. The answer is 1, 0 or a failure code, and E_FAIL is not zero,
    // so callers must compare with 1 and not test for non-zero.
    EXPECT_EQ(WaveDevIsBufferBusy(out, b->headerCount), E_FAIL);

    // Advancing adds the buffer's frames and says when the ring wrapped.
    b->ringIndex = b->headerCount - 2;
    b->frameCounts[b->headerCount - 2] = 10;
    b->frameCounts[b->headerCount - 1] = 20;
    const std::int32_t total = b->processedTotal;
    EXPECT_EQ(WaveDevAdvance(out), 0);
    EXPECT_EQ(WaveDevAdvance(out), 1);
    EXPECT_EQ(b->ringIndex, 0);
    EXPECT_EQ(b->processedTotal, total + 30);

    // A record without a block is not open; it gets one of active + extra buffers.
    CWaveOutDev fresh;
    EXPECT_EQ(WaveDevIsBufferBusy(&fresh, 0), E_FAIL);
    EXPECT_EQ(WaveDevIsBufferFree(&fresh, 0), E_FAIL);
    EXPECT_EQ(WaveDevAdvance(&fresh), E_FAIL);
    struct Bad {
        std::int32_t active, extra, bytes;
    };
    // No active buffers, a negative number of extra ones and a size of zero bytes are each
    // refused, and the record stays without a block.
    for (const Bad c : {Bad{0, 0, 64}, Bad{1, -1, 64}, Bad{1, 0, 0}}) {
        EXPECT_EQ(WaveDevAllocBlock(&fresh, c.active, c.extra, c.bytes), E_INVALIDARG);
        EXPECT_EQ(fresh.block, nullptr);
    }
    ASSERT_EQ(WaveDevAllocBlock(&fresh, 3, 2, 256), S_OK);
    ASSERT_NE(fresh.block, nullptr);
    EXPECT_EQ(fresh.block->headerCount, 5);
    EXPECT_EQ(fresh.block->activeCount, 3);
    DeviceBlock* kept = fresh.block;
    // With a block already there the call succeeds and changes nothing, whatever counts and size
    // are asked for. Another size needs FreeBlock first.
    EXPECT_EQ(WaveDevAllocBlock(&fresh, 8, 0, 512), S_OK);
    EXPECT_EQ(fresh.block, kept);
    // The table does not know this local record, so its Shutdown would not free the block, and
    // TearDown expects none alive.
    fresh.FreeBlock();
}

TEST_F(DeviceServicingTest, DrainEndsAfterTheQueuedBuffers) {
    table.SetSyncTargets(&sink, nullptr, 0);
    Run("");
    // Sets the number of queued buffers directly. The drain lasts as many ticks: the third one
    // notifies the sink, and a further tick must not notify it again.
    Out()->outstanding = 3;
    table.BeginDrain(1);
    EXPECT_TRUE(table.IsDraining());
    table.TickDrain();
    table.TickDrain();
    EXPECT_EQ(sink.drained.load(), 0);
    table.TickDrain();
    EXPECT_EQ(sink.drained.load(), 1);
    EXPECT_FALSE(table.IsDraining());
    table.TickDrain();
    EXPECT_EQ(sink.drained.load(), 1);
    // No real buffers stood behind the count, so it is put back before the table shuts down.
    Out()->outstanding = 0;
}

TEST_F(DeviceServicingTest, ScrubbingMovesTowardsTheTarget) {
    Run("", 0);
    table.SetScrub(true);
    // While scrubbing, the table's position is that of the output device, and the targets below
    // are measured from it.
    table.GetOutputDevice(0)->position = 10000;
    EXPECT_EQ(table.GetPosition(), 10000);
    struct Case {
        std::int32_t ahead;  // frames from the scrub position to the target
        std::int32_t adjustment;
        double speed;
    };
    // Speed is the distance in seconds at 44100 frames, held within one: 22050 ahead gives 0.5 and
    // 88200 gives 1.0 rather than 2.0. The adjustment is the buffer times the size of the speed,
    // less the buffer: 1000 × 0.5 - 1000 = -500 in either direction, and -1000, the whole buffer,
    // at the target.
    for (const Case c : {Case{22050, -500, 0.5}, Case{88200, 0, 1.0}, Case{-22050, -500, -0.5},
                         Case{0, -1000, 0.0}}) {
        SCOPED_TRACE(c.ahead);
        table.SetScrubTarget(10000 + c.ahead);
        // Starts from 1 so that an expected 0 proves the value was written.
        std::int32_t adjustment = 1;
        std::int32_t drift = 1;
        ASSERT_EQ(table.ComputeAdjustment(1000, &adjustment, &drift, false), S_OK);
        EXPECT_EQ(adjustment, c.adjustment);
        EXPECT_EQ(drift, 0);
        EXPECT_DOUBLE_EQ(table.ScrubSpeed(), c.speed);
    }
    table.SetScrub(false);
    std::int32_t adjustment = 1;
    ASSERT_EQ(table.ComputeAdjustment(1000, &adjustment, nullptr, false), S_OK);
    EXPECT_EQ(adjustment, 0);
}

TEST_F(DeviceServicingTest, FollowsTheExternalClock) {
    table.SetSyncTargets(nullptr, &master, 1);
    Run("DefaultSampleRate=48000\nSyncDivisor=8\nSyncMaxDriftMsec=2\nLatencyMsec=20\n");
    const std::int32_t frames = table.BufferFrames();
    CoreSyncRecord& sync = core.m_sync;
    // Buffers per second rounded up, then a quarter of that rounded up, kept within 1 to 8. With
    // 960 frames, for example, 50 buffers a second give 13, held to 8; with 9600 frames, 5 give 2.
    const std::int32_t perCheck = std::clamp(((48000 + frames - 1) / frames + 3) / 4, 1, 8);
    EXPECT_EQ(sync.buffersPerCheck, perCheck);
    const std::int32_t denominator = perCheck * frames * 8;
    EXPECT_EQ(table.RatioDenominator(), denominator);
    // Equal numerator and denominator are a ratio of one: no correction yet.
    EXPECT_EQ(table.RatioNumerator(), denominator);
    EXPECT_EQ(sync.lastExternalClock, 5000u);  // read when the first input started

    // A second of external time against 47000 device frames: 1000 behind,
    // measured once every `perCheck` cycles.
    master.time += 1000;
    core.devicePosition = 47000;
    for (std::int32_t cycle = 0; cycle < perCheck; ++cycle) {
        table.ReportPosition();
    }
    EXPECT_EQ(sync.externalPosition, 48000);
    EXPECT_EQ(sync.positionDifference, 1000);
    // The smoothed drift is checked one cycle after the difference was measured. The first
    // difference arrives undiminished.
    table.ReportPosition();
    EXPECT_EQ(sync.smoothedDrift, 1000);

    // 400 frames of smoothed drift: 50 per buffer, below the 96-frame
    // threshold, so the ratio stays; 768 reaches it and moves the ratio.
    struct Case {
        std::int32_t smoothed;
        std::int32_t drift;
        bool ratioMoves;
    };
    // Drift per buffer is the smoothed drift divided by SyncDivisor, rounded towards zero: 767 / 8
    // = 95 stays just under the threshold, which is 2 ms at 48000 Hz, or 96 frames.
    for (const Case c : {Case{400, 50, false}, Case{767, 95, false}, Case{768, 96, true}}) {
        SCOPED_TRACE(c.smoothed);
        sync.smoothedDrift = c.smoothed;
        // Read afresh for each case, because a moved ratio stays moved.
        const std::int32_t before = table.RatioNumerator();
        std::int32_t adjustment = 0;
        std::int32_t drift = 0;
        ASSERT_EQ(table.ComputeAdjustment(frames, &adjustment, &drift, false), S_OK);
        EXPECT_EQ(drift, c.drift);
        const std::int32_t numerator =
            c.ratioMoves ? before + MulDiv(c.drift, denominator, 48000 * 8) : before;
        EXPECT_EQ(table.RatioNumerator(), numerator);
        // The ratio and the drift both count. At 960 frames and 8 buffers per check the
        // denominator is 61440; a drift of 96 moves the numerator by 15, and the adjustment is 960
        // + 96 - 960 = 96.
        EXPECT_EQ(adjustment, MulDiv(frames, numerator, denominator) + c.drift - frames);
    }

    // Per check: divided by the buffers per check and kept within a quarter buffer.
    sync.smoothedDrift = 400;
    std::int32_t whole = 0;
    std::int32_t perBuffer = 0;
    table.ComputeAdjustment(frames, &whole, nullptr, false);
    table.ComputeAdjustment(frames, &perBuffer, nullptr, true);
    EXPECT_EQ(perBuffer, std::clamp(whole / perCheck, -table.QuarterBufferFrames(),
                                    table.QuarterBufferFrames()));

    // A late output completion repeats the last adjustment once.
    std::int32_t last = 0;
    std::int32_t lastDrift = 0;
    table.ComputeAdjustment(frames, &last, &lastDrift, false);
    Out()->lateCheck = true;
    Out()->lastCompletionTime = timeGetTime();
    Complete(Out(), 1);
    table.ServiceDevices();
    // Far from the earlier 400, so a repeated answer cannot be mistaken for a fresh one. The
    // second call computes again: -4000 / 8 = -500.
    sync.smoothedDrift = -4000;
    std::int32_t adjustment = 0;
    std::int32_t drift = 0;
    table.ComputeAdjustment(frames, &adjustment, &drift, false);
    EXPECT_EQ(adjustment, last);
    EXPECT_EQ(drift, lastDrift);
    table.ComputeAdjustment(frames, &adjustment, &drift, false);
    EXPECT_EQ(drift, -500);
    EXPECT_NE(adjustment, last);
}

// A rate change clears the ratio; the next prepare sets it afresh even when
// the buffer frames stayed the same, so that no buffer is dropped whole.
TEST_F(DeviceServicingTest, ARateChangeLeavesAUsableRatio) {
    table.SetSyncTargets(nullptr, &master, 1);
    Run("");
    ASSERT_EQ(table.Stop(), S_OK);
    ASSERT_EQ(table.ChangeFormat(48000, 16), S_OK);
    // With a numerator of 0 the adjustment would come to minus the full buffer length, so Prepare
    // has to run before buffers are adjusted again.
    EXPECT_EQ(table.RatioNumerator(), 0);
    ASSERT_EQ(table.Prepare(1), S_OK);
    EXPECT_NE(table.RatioNumerator(), 0);
    EXPECT_EQ(table.RatioNumerator(), table.RatioDenominator());
    ASSERT_EQ(table.Start(0), S_OK);
    // Without drift only the ratio can contribute, so an adjustment of 0 shows that it is one.
    core.m_sync.smoothedDrift = 0;
    std::int32_t adjustment = 1;
    ASSERT_EQ(table.ComputeAdjustment(table.BufferFrames(), &adjustment, nullptr, false), S_OK);
    EXPECT_EQ(adjustment, 0);
}

TEST_F(DeviceServicingTest, TraceFlagReachesEveryDevice) {
    table.SetSyncTargets(nullptr, &master, 1);
    Run("[Debug]\nTraceISR=1\n");
    // Cleared by hand so that only ApplyTraceFlag can account for the flags being set afterwards.
    Out()->trace = false;
    In()->trace = false;
    // A marker that must be gone at the end, when the external position has to equal the table's
    // position of 250.
    core.m_sync.externalPosition = 777;
    table.SetPosition(250);
    table.ApplyTraceFlag();
    EXPECT_TRUE(Out()->trace);
    EXPECT_TRUE(In()->trace);
    EXPECT_EQ(core.m_sync.externalPosition, 250);
}

}  // namespace

namespace {

// The sequencer's real audio-clock sink behind the device table: a second of
// 441-frame buffers at 44.1 kHz moves the core's clock four times.
class TimeAdviseFollowTest : public DeviceServicingTest {
protected:
    TimeAdviseFollowTest() { documents.defaultAutomationDoc = &automation; }
    ~TimeAdviseFollowTest() override {
        // Runs after TearDown has shut the table down and before the members are destroyed, so the
        // sequencer goes while its fake services still exist. The timer manager is shared by the
        // process and is therefore set back to zero.
        if (seq != nullptr) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        }
        GetAudioTimerManager().SetSampleRate(0);
        GetAudioTimerManager().SetLastAudioPosition(0);
    }

    // Declaration order matters from here on: each journal comes before the fakes that keep a
    // pointer to it, and `clockCore` before `midi`, which takes the address of its block.
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automation;
    vexil_test::FakeAudioDocumentFactory documents{&journal};
    vexil_test::FakeSeqEngineState seqEngine{&journal};
    CSeq* seq = nullptr;
    vexil_test::ClockJournal clockJournal;
    vexil_test::FakeClockCore clockCore{&clockJournal};
    vexil_test::FakeClockEngine midi{&clockJournal, &clockCore.block};
    vexil_test::FakeAudioTransport audio{&clockJournal};
};

TEST_F(TimeAdviseFollowTest, TheSequencersClockFollowsThePositionFourTimesASecond) {
    seq = CSeq::CreateDefault();
    ASSERT_NE(seq, nullptr);
    seqEngine.current = seq;
    GetAudioTimerManager().SetSampleRate(44100);
    CTimeAdvise& advise = GetTimeAdvise();
    table.SetSyncTargets(&advise, nullptr, 0);
    Run("");
    table.SetBufferFrames(441);
    // Throws away what starting the devices logged, so only entries from the cycles below are
    // examined.
    clockJournal.Take();
    std::vector<std::string> advances;
    for (std::uint32_t cycle = 1; cycle <= 100; ++cycle) {
        // The position moves before the call, so the report of cycle 26 carries 26 × 441 = 11466
        // frames.
        core.devicePosition = cycle * 441;
        table.ReportPosition();
    }
    for (const std::string& entry : clockJournal.Take()) {
        // Jumps are collected too, so a clock that jumped instead of advancing would fail the
        // comparison.
        if (entry.rfind("advance ", 0) == 0 || entry.rfind("jump ", 0) == 0) {
            advances.push_back(entry);
        }
    }
    // Reports at cycles 26, 52 and 78 (positions 11466, 22932, 34398 frames):
    // core time = frames x 960 x 1,000,000 / 44100.
    const std::vector<std::string> expected = {
        "advance " + std::to_string(std::int64_t{11466} * 960 * 1000000 / 44100),
        "advance " + std::to_string(std::int64_t{22932} * 960 * 1000000 / 44100),
        "advance " + std::to_string(std::int64_t{34398} * 960 * 1000000 / 44100),
    };
    // 11466 frames are 0.26 s, giving 249600000. A fourth report would need cycle 104, so 100
    // cycles bring exactly three.
    EXPECT_EQ(advances, expected);
    EXPECT_EQ(GetAudioTimerManager().GetLastAudioPosition(), 34398);
    ASSERT_EQ(table.Stop(), S_OK);
}

}  // namespace
