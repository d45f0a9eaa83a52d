// The render round on a real document: WAVE tracks stream through their
// buses into the hardware renderer and a capturing device set. A held
// topology lock, loops (widened, split and carried), pre-roll, scrub
// reversal, inactive streams, disabled inputs and mix workers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/engine/load_meters.h"
#include "audio/graph/mix_schedule.h"
#include "audio/graph/mixer.h"
#include "tests/audio/graph/round_test_support.h"
#include "platform/system/clock.h"
#include "tests/support/allocation_counter.h"

namespace {

using round_test::RoundIsSilent;

class RenderRoundTest : public round_test::RoundFixture {
protected:
    // The rounds share their streams with `workers` mix workers of
    // `schedule`; none: the rendering thread streams alone.
    void UseWorkers(CMixSchedule& schedule, std::int32_t workers) {
        if (workers == 0)
            return;
        ASSERT_EQ(schedule.Start(workers), S_OK);
        schedule.RegisterThread(0, 1);
        source->SetMixSchedule(&schedule);
    }
};

// An edit on another thread that holds the topology lock from construction
// until destruction.
class EditHoldingTheLock {
public:
    explicit EditHoldingTheLock(CTopologyManager* topology)
        : thread_([this, topology] {
              topology->EnterLock();
              phase_ = 1;
              while (phase_.load() != 2)
                  std::this_thread::yield();
              topology->LeaveLock();
          }) {
        while (phase_.load() != 1)
            std::this_thread::yield();
    }
    ~EditHoldingTheLock() {
        phase_ = 2;
        thread_.join();
    }

private:
    std::atomic<int> phase_{0};
    std::thread thread_;
};

TEST_F(RenderRoundTest, ARoundPlaysTheTrackAndAdvancesEveryClock) {
    Build();
    const std::vector<float> first = RoundAt(1000);
    ASSERT_EQ(first.size(), std::size_t(2 * kBlock));
    EXPECT_FALSE(RoundIsSilent(first));
    EXPECT_EQ(source->GetRenderPosition(), 1000 + kBlock);
    EXPECT_EQ(source->GetStream(0)->GetPosition(), 1000 + kBlock);
    EXPECT_FALSE(source->GetDiscontinuity());
    // The same stretch plays the same way again.
    EXPECT_EQ(RoundAt(1000), first);
    EXPECT_NE(Round(), first);
}

TEST_F(RenderRoundTest, AHeldLockGivesSilenceWhilePositionsAdvance) {
    Build();
    const std::vector<float> expected = RoundAt(2000 + 2 * kBlock);
    ASSERT_EQ(source->Seek(2000), S_OK);
    Round();
    ASSERT_EQ(source->GetDiscontinuity(), FALSE);

    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool release = false;
    std::thread editor([&] {
        topology->EnterLock();
        {
            std::lock_guard<std::mutex> lock(m);
            held = true;
        }
        cv.notify_all();
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
        topology->LeaveLock();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return held; }));
    }
    const std::int64_t silentBefore = source->GetSilentRounds();
    const int silentBlocks = devices.silentBlocks.load();
    EXPECT_TRUE(Round().empty()) << "nothing reached the renderer";
    EXPECT_EQ(source->GetSilentRounds(), silentBefore + 1);
    EXPECT_EQ(devices.silentBlocks.load(), silentBlocks + 2) << "each device got silence";
    EXPECT_EQ(source->GetRenderPosition(), 2000 + 2 * kBlock);
    EXPECT_EQ(source->GetStream(0)->GetPosition(), 2000 + kBlock) << "no stream was filled";
    EXPECT_TRUE(source->GetDiscontinuity()) << "the streams will jump to the new position";
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    editor.join();
    // The next free round is flagged and plays from the advanced position.
    ASSERT_EQ(source->RenderAudioRound(FALSE, 0), S_OK);
    EXPECT_EQ(source->GetStream(0)->GetPosition(), 2000 + 3 * kBlock);
    EXPECT_EQ(devices.Take(), expected);
}

TEST_F(RenderRoundTest, HeldLockLeavesTheDiscontinuityForTheNextRound) {
    Build();
    ASSERT_EQ(source->Seek(0), S_OK);
    Round();
    auto editor = std::make_unique<EditHoldingTheLock>(topology.get());
    source->SetDiscontinuity(TRUE);
    Round();
    EXPECT_TRUE(source->GetDiscontinuity()) << "a silent round keeps the flag";
    editor.reset();
    Round();
    EXPECT_FALSE(source->GetDiscontinuity());
}

TEST_F(RenderRoundTest, LoopsWidenSplitAndCarry) {
    Build();
    struct Case {
        const char* name;
        std::int32_t loopStart, loopEnd, from;
        // After the round: render position, carried count; after the
        // next: render position.
        std::int32_t position, carried, next;
    };
    const Case cases[] = {
        // A 100-frame loop is widened to one round and plays whole each time.
        {"short loop", 1000, 1100, 900, 1000 + kBlock, 0, 1000 + kBlock},
        // The round crossing the loop end: the first part plays up to the
        // end; the devices took their buffer, so the rest opens the next round.
        {"split", 1000, 5000, 4900, 1000, kBlock - 100, 1000 + kBlock - 100},
        {"before the loop", 1000, 5000, 2000, 2000 + kBlock, 0, 2000 + 2 * kBlock},
    };
    for (const Case& c : cases) {
        engine.loopStart = -1;
        ASSERT_EQ(source->Seek(c.from), S_OK);
        engine.loopStart = c.loopStart;
        engine.loopEnd = c.loopEnd;
        Round();
        EXPECT_EQ(source->GetRenderPosition(), c.position) << c.name;
        EXPECT_EQ(source->GetCarriedCount(), c.carried) << c.name;
        const std::vector<float> next = Round();
        EXPECT_EQ(source->GetRenderPosition(), c.next) << c.name;
        EXPECT_EQ(source->GetCarriedCount(), 0) << c.name;
        EXPECT_EQ(next.size(), std::size_t(2 * (c.carried != 0 ? c.carried : kBlock))) << c.name;
    }
    engine.loopStart = -1;
}

TEST_F(RenderRoundTest, TheSplitRoundsPartsAreTheLoopsEndAndThenItsStart) {
    Build();
    // What plays without a loop: the loop's last 100 frames, its first 156.
    std::vector<float> tail = RoundAt(1144);  // 1144 + 256 = 1400
    tail.erase(tail.begin(), tail.begin() + 2 * 156);
    std::vector<float> head = RoundAt(1000);
    head.resize(2 * 156);

    // The cache holds the whole loop; the round starts 100 before its end.
    ASSERT_EQ(source->Seek(1000), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);
    ASSERT_EQ(source->Seek(1300), S_OK);
    engine.loopStart = 1000;
    engine.loopEnd = 1400;
    EXPECT_EQ(Round(), tail);
    EXPECT_EQ(Round(), head) << "the carried part";
    EXPECT_EQ(source->GetRenderPosition(), 1156);
    engine.loopStart = -1;
}

// An effects chain that passes the bus's mix on unchanged and notes the
// requests the rounds queue with it and the start time of every sample
// (-1 for a sample without one).
class RequestNotingChain final : public CAudioProcessor, public IBusEffectsChain {
public:
    RequestNotingChain() {
        AddInputStream(nullptr);
        AddOutputStream(nullptr);
        SetInputChannels(0, 2);
        SetOutputChannels(0, 2);
    }
    ~RequestNotingChain() override { ReleaseBuffers(); }
    HRESULT PutInput(std::uint32_t, IMediaSample* sample) override {
        ReleaseBuffers();
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        times.push_back(FAILED(sample->GetTime(&start, &stop)) ? -1 : start);
        held_ = sample;
        held_->AddRef();
        return S_OK;
    }
    HRESULT GetOutput(std::uint32_t, IMediaSample** sample) override {
        *sample = held_;
        held_ = nullptr;
        return *sample != nullptr ? S_OK : S_FALSE;
    }
    std::uint32_t CountEffects() override { return 1; }
    bool HasSoftSynth() override { return false; }
    HRESULT SetSurroundConfig(CSurroundConfig*) override { return S_OK; }
    HRESULT ReleaseBuffers() override {
        if (held_ != nullptr)
            held_->Release();
        held_ = nullptr;
        return S_OK;
    }
    HRESULT ChaseTo(std::int64_t) override { return S_OK; }
    HRESULT QueueOutputBytes(std::uint32_t frames, std::uint32_t flags) override {
        requests.push_back({frames, flags});
        return S_OK;
    }
    using Request = node_test::FakeBusChain::Request;
    std::vector<Request> requests;
    std::vector<REFERENCE_TIME> times;

private:
    IMediaSample* held_ = nullptr;
};

// Every pass of a round that plays asks the chains for exactly the frames it
// delivers, flagged with the pass's discontinuity and loop end; a round that
// meets a held lock asks for nothing.
TEST_F(RenderRoundTest, EachPassQueuesOneEffectsRequestOfItsFrames) {
    using Request = RequestNotingChain::Request;
    Build();
    RequestNotingChain chain;
    Bus(outputBus)->SetInnerNodes({Bus(outputBus)->GetMixer(), &chain});
    ASSERT_EQ(source->Seek(1000), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);
    Round();
    ASSERT_EQ(chain.requests, (std::vector<Request>{{kBlock, 0x1}})) << "a start is a discontinuity";
    Round();
    EXPECT_EQ(chain.requests.back(), (Request{kBlock, 0x0}));

    // A loop from 1000 to 1400 met 100 frames before its end: the round
    // plays the end, the next the carried 156 frames from the loop's start;
    // the one after reaches the end again after 244 frames and carries 12.
    chain.requests.clear();
    ASSERT_EQ(source->Seek(1300), S_OK);
    engine.loopStart = 1000;
    engine.loopEnd = 1400;
    std::vector<std::size_t> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(Round().size() / 2);
    engine.loopStart = -1;
    EXPECT_EQ(frames, (std::vector<std::size_t>{100, 156, 244, 12}));
    EXPECT_EQ(chain.requests,
              (std::vector<Request>{{100, 0x3}, {156, 0x1}, {244, 0x2}, {12, 0x1}}));

    // A held lock: silence, and no request; the next free round asks again.
    chain.requests.clear();
    auto editor = std::make_unique<EditHoldingTheLock>(topology.get());
    EXPECT_TRUE(Round().empty());
    EXPECT_TRUE(chain.requests.empty());
    editor.reset();
    Round();
    EXPECT_EQ(chain.requests, (std::vector<Request>{{kBlock, 0x1}}));
    Bus(outputBus)->SetInnerNodes({Bus(outputBus)->GetMixer()});
}

// Two tracks send to an aux bus that joins the output: with and without
// mix workers, the samples reaching the aux bus and leaving for the hardware
// renderer carry the start times of their rounds.
TEST_F(RenderRoundTest, AuxAndOutputSamplesCarryTheirRoundsStartTimes) {
    Build(2);
    constexpr std::int32_t kAux = 500;
    IAudioBus* made = nullptr;
    ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, kAux, 0, &made), S_OK);
    std::int32_t in = 0;
    std::int32_t out = 0;
    ASSERT_EQ(Bus(kAux)->GetOutputId(0, &out), S_OK);
    ASSERT_EQ(topology->AddNodeInput(outputBus, &in), S_OK);
    ASSERT_EQ(topology->Connect(kAux, out, outputBus, in), S_OK);
    for (std::int32_t track : {kFirstTrack, kFirstTrack + 1}) {
        std::uint32_t position = 0;
        ASSERT_EQ(topology->AddNodeOutput(track, &out), S_OK);
        ASSERT_EQ(topology->AddNodeInput(kAux, &in), S_OK);
        ASSERT_EQ(topology->Connect(track, out, kAux, in), S_OK);
        ASSERT_EQ(Bus(track)->GetOutputIndex(out, &position), S_OK);
        ASSERT_EQ(topology->EnableNodeOutput(track, position, TRUE), S_OK);
    }
    ASSERT_EQ(topology->RebuildGraphWith(TRUE, TRUE), S_OK);
    ASSERT_EQ(topology->PauseGraph(), S_OK);
    ASSERT_EQ(topology->RunGraph(), S_OK);
    RequestNotingChain auxChain;
    RequestNotingChain outputChain;
    Bus(kAux)->SetInnerNodes({Bus(kAux)->GetMixer(), &auxChain});
    Bus(outputBus)->SetInnerNodes({Bus(outputBus)->GetMixer(), &outputChain});

    constexpr std::int32_t kFrom = 3000;
    constexpr int kRounds = 6;
    std::vector<REFERENCE_TIME> expected;
    for (int r = 0; r < kRounds; ++r)
        expected.push_back(std::int64_t{kFrom + r * kBlock} * 10'000'000 / 44100);
    for (std::int32_t workers = 0; workers <= 3; ++workers) {
        SCOPED_TRACE(workers);
        CMixSchedule schedule;
        ASSERT_NO_FATAL_FAILURE(UseWorkers(schedule, workers));
        auxChain.times.clear();
        outputChain.times.clear();
        EXPECT_FALSE(RoundIsSilent(Play(kFrom, kRounds)));
        source->SetMixSchedule(nullptr);
        EXPECT_EQ(auxChain.times, expected);
        EXPECT_EQ(outputChain.times, expected);
    }
    Bus(kAux)->SetInnerNodes({Bus(kAux)->GetMixer()});
    Bus(outputBus)->SetInnerNodes({Bus(outputBus)->GetMixer()});
}

TEST_F(RenderRoundTest, InactiveStreamsAndDisabledInputs) {
    Build();
    ASSERT_EQ(source->Seek(0), S_OK);
    // A stream whose bus input is disabled: the delivery still succeeds.
    ASSERT_EQ(Bus(kFirstTrack)->EnableInput(0, 0), S_OK);
    EXPECT_EQ(source->DeliverStream(0, kBlock, 0, FALSE, FALSE, nullptr), S_OK);
    ASSERT_EQ(Bus(kFirstTrack)->EnableInput(0, 1), S_OK);

    // No active stream: nothing is streamed and the answer says so.
    source->GetStream(0)->SetActive(false);
    const std::int32_t streamAt = source->GetStream(0)->GetPosition();
    EXPECT_EQ(source->StreamSources(FALSE, kBlock, FALSE), 1);
    EXPECT_EQ(source->GetRenderPosition(), kBlock) << "the clock still runs";
    EXPECT_EQ(source->GetStream(0)->GetPosition(), streamAt);
    EXPECT_EQ(source->RenderAudioRound(FALSE, 0), S_OK);
}

TEST_F(RenderRoundTest, APrerollOfOneAndAHalfBlocksPlaysTheTracksFromTheOrigin) {
    Build();
    const std::vector<float> origin = RoundAt(5000);
    int notices = 0;
    source->SetStartNoticeSink(
        [](void* context, std::int32_t) { ++*static_cast<int*>(context); }, &notices);
    ASSERT_EQ(source->SetPreroll(TRUE, kBlock + kBlock / 2), S_OK);
    ASSERT_EQ(source->GetPrerollLength(), 2 * kBlock);
    ASSERT_EQ(source->Seek(5000), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);
    EXPECT_EQ(source->GetRenderPosition(), 5000 - 2 * kBlock);

    EXPECT_TRUE(RoundIsSilent(Round())) << "first pre-roll round";
    EXPECT_TRUE(RoundIsSilent(Round())) << "second pre-roll round";
    EXPECT_FALSE(source->IsPrerollClosing());
    // The third round goes back to the origin, flagged, and plays it.
    EXPECT_EQ(Round(), origin);
    EXPECT_TRUE(source->IsPrerollClosing());
    EXPECT_EQ(source->GetRenderPosition(), 5000 + kBlock);
    EXPECT_FALSE(source->IsPrerollOver());
    Round();
    EXPECT_TRUE(source->IsPrerollOver());
    EXPECT_TRUE(source->IsStartNoticePending()) << "the engine clock has not moved yet";
    EXPECT_EQ(notices, 0);
    source->SetStartNoticeSink(nullptr, nullptr);
}

TEST_F(RenderRoundTest, WithoutAStartListenerThePrerollIsDropped) {
    Build();
    ASSERT_EQ(source->SetPreroll(TRUE, 100), S_OK);
    ASSERT_EQ(source->Seek(5000), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);
    EXPECT_TRUE(source->IsPrerollOver());
    EXPECT_EQ(source->GetRenderPosition(), 5000 - kBlock) << "the position stays moved";
    EXPECT_FALSE(RoundIsSilent(Round()));
}

TEST_F(RenderRoundTest, TheEnginesStartListenerKeepsThePrerollAndHearsTheRealStartOnce) {
    Build();
    engine.startListener = TRUE;
    ASSERT_EQ(source->SetPreroll(TRUE, kBlock + kBlock / 2), S_OK);
    ASSERT_EQ(source->Seek(5000), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);
    EXPECT_FALSE(source->IsPrerollOver()) << "somebody waits for the start";
    EXPECT_EQ(source->GetRenderPosition(), 5000 - 2 * kBlock);
    for (int i = 0; i < 3; ++i)
        Round();
    EXPECT_EQ(engine.prerollOffs, 0);
    Round();  // the round after the origin's switches the pre-roll off
    EXPECT_TRUE(source->IsPrerollOver());
    EXPECT_EQ(engine.prerollOffs, 1);
    EXPECT_EQ(engine.starts, 0) << "the engine clock has not reached the origin's end";

    engine.engineTime = 5000 + 2 * kBlock;
    Round();
    Round();
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(engine.lastStart, 5000 + 2 * kBlock);
    EXPECT_FALSE(source->IsStartNoticePending());
}

TEST_F(RenderRoundTest, AScrubThatTurnsReaimsTheDiskReader) {
    Build();
    CDiskReader& reader = source->GetDiskReader();
    engine.scrubbing = 1;
    ASSERT_EQ(source->Seek(8000), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);
    reader.windowEnd = 40000;  // far from any trigger
    reader.pendingReads = 0;
    const std::int32_t q = CAudioSource::kDiskReadBlockBytes / 2;  // 16-bit
    const std::int32_t signals = engine.diskSignals;

    engine.scrubRate = 0.5;  // still forward: nothing to do
    Round();
    EXPECT_EQ(reader.pendingReads.load(), 0);

    engine.scrubRate = -0.5;
    reader.busy = 1;
    Round();
    EXPECT_EQ(reader.pendingReads.load(), 0) << "a busy reader is left alone";
    reader.busy = 0;
    Round();
    EXPECT_EQ(reader.readPosition.load(), 40000 - q);
    EXPECT_EQ(reader.nextWindowEnd.load(), 40000);
    EXPECT_EQ(reader.pendingReads.load(), 1);
    EXPECT_EQ(engine.diskSignals.load(), signals + 1);

    reader.pendingReads = 0;
    engine.scrubRate = 1.0;  // and forward again
    Round();
    EXPECT_EQ(reader.readPosition.load(), 40000);
    EXPECT_EQ(reader.pendingReads.load(), 1);
    engine.scrubbing = 0;
}

TEST_F(RenderRoundTest, PlaybackReadsAheadOnceTheWindowIsReached) {
    Build();
    CDiskReader& reader = source->GetDiskReader();
    ASSERT_EQ(source->Seek(0), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);
    reader.pendingReads = 0;
    reader.windowEnd = 2 * kBlock;
    Round();
    EXPECT_EQ(reader.pendingReads.load(), 0);
    Round();  // streamed 512: the window is reached
    EXPECT_EQ(reader.pendingReads.load(), 1);
    reader.pendingReads = 0;
    reader.busy = 1;
    Round();
    EXPECT_EQ(reader.late.load(), 1u);
    reader.busy = 0;
}

TEST_F(RenderRoundTest, ARoundWithMixWorkersUpdatesTheLeadEvenWhenSilent) {
    Build();
    for (const std::int32_t workers : {0, 2}) {
        SCOPED_TRACE(workers);
        CMixSchedule schedule;
        ASSERT_NO_FATAL_FAILURE(UseWorkers(schedule, workers));
        ASSERT_EQ(source->Seek(0), S_OK);
        ASSERT_EQ(source->StartStreaming(), S_OK);
        Round();
        const std::int32_t lead = source->GetLead();
        {
            EditHoldingTheLock editor(topology.get());
            source->LeadUpdateRequest() = 1;
            Round();
        }
        if (workers == 0) {
            EXPECT_EQ(source->GetLead(), lead) << "a silent round leaves the lead alone";
            EXPECT_EQ(source->LeadUpdateRequest().load(), 1) << "the request waits";
        } else {
            EXPECT_EQ(source->GetLead(), lead + kBlock);
            EXPECT_EQ(source->LeadUpdateRequest().load(), 0);
        }
        source->LeadUpdateRequest() = 0;
        source->SetMixSchedule(nullptr);
        schedule.Stop();
    }
}

TEST_F(RenderRoundTest, AStoppedRoundBringsTheDiskMeterDown) {
    Build();
    for (const BOOL playing : {TRUE, FALSE}) {
        SCOPED_TRACE(playing);
        source->SetState(playing);
        ASSERT_EQ(source->Seek(0), S_OK);
        // A disk pass of a whole second, already shown once.
        CLoadTimer& disk = DiskLoadTimer();
        disk.Begin();
        disk.ShiftStart(-platform::kPerformanceFrequency);
        disk.End();
        ASSERT_GE(disk.ReadPeak(), 1.0);
        ASSERT_EQ(source->RenderAudioRound(FALSE, 0), S_OK);
        if (playing)
            EXPECT_GE(disk.ReadPeak(), 1.0) << "the disk thread measures playback";
        else
            EXPECT_LT(disk.ReadPeak(), 0.5) << "the stale figure is replaced";
    }
    ResetLoadTimers();
}

TEST_F(RenderRoundTest, APrimeRunsTheEnginesPrimingRoundsAndTwoWhileScrubbing) {
    Build();
    engine.open = 1;
    struct Case {
        std::int32_t engineRounds;
        BOOL scrubbing;
        std::int64_t rounds;
    };
    for (const Case c : {Case{2, FALSE, 2}, Case{4, FALSE, 4}, Case{1, FALSE, 1},
                         Case{4, TRUE, 2}, Case{-1, FALSE, 0}}) {
        SCOPED_TRACE(c.engineRounds);
        engine.primingRounds = c.engineRounds;
        engine.scrubbing = c.scrubbing;
        ASSERT_EQ(source->Seek(1000), S_OK);
        const std::int64_t before = source->GetRenderedRounds() + source->GetSilentRounds();
        ASSERT_EQ(source->Prime(), S_OK);
        EXPECT_EQ(source->GetRenderedRounds() + source->GetSilentRounds() - before, c.rounds);
    }
    engine.scrubbing = FALSE;
    engine.open = 0;
}

TEST_F(RenderRoundTest, AnExternalClockCorrectsThePlayingRoundsAndHearsTheirDrift) {
    Build();
    engine.correction = 16;
    engine.measuredDrift = -5;
    struct Case {
        BOOL externalSync;
        BOOL playing;
        bool corrected;
    };
    for (const Case c : {Case{TRUE, TRUE, true}, Case{TRUE, FALSE, false},
                         Case{FALSE, TRUE, false}}) {
        SCOPED_TRACE(testing::Message() << c.externalSync << c.playing);
        engine.externalSync = c.externalSync;
        engine.driftSamples.clear();
        source->SetState(c.playing);
        ASSERT_EQ(source->Seek(1000), S_OK);
        const std::vector<float> played = Round();
        const std::int32_t frames = c.corrected ? kBlock + 16 : kBlock;
        EXPECT_EQ(source->GetRenderPosition(), 1000 + frames);
        if (c.playing) {
            EXPECT_EQ(source->GetStream(0)->GetPosition(), 1000 + frames);
            EXPECT_EQ(played.size(), std::size_t(2 * frames));
        }
        EXPECT_EQ(engine.driftSamples,
                  c.corrected ? std::vector<std::int32_t>{-5} : std::vector<std::int32_t>{});
    }
    engine.externalSync = FALSE;
    engine.correction = 0;
    source->SetState(TRUE);
}

TEST_F(RenderRoundTest, MixWorkersPlayBitIdenticalRounds) {
    // Enough tracks that the round hands them to the workers in several runs, that each
    // thread's block of tracks ends inside a mix group with three threads and on a group's
    // end with two, and that the output bus sums them in several groups, on whichever
    // threads complete them.
    Build(2 * static_cast<std::int32_t>(CMixer::kMixGroupSize) + 5);
    CMixer* mixer = Bus(outputBus)->GetMixer();
    ASSERT_GT(mixer->MixGroupCount(), 1u);
    constexpr int kRounds = 40;
    // What the threads counted between them once the rounds are over: every delivery of the
    // output bus mixed and dropped, no group left complete, the pool's samples back.
    struct Counts {
        std::uint32_t pending = 0;
        bool queued = false;
        LONG inUse = 0;
        bool operator==(const Counts&) const = default;
    };
    auto counts = [&] { return Counts{mixer->PendingCount(), mixer->AllInputsQueued(), pool.Impl()->InUse()}; };
    auto play = [&] { return Play(3000, kRounds); };
    const std::vector<float> alone = play();
    const Counts aloneCounts = counts();
    EXPECT_EQ(aloneCounts.pending, 0u);
    EXPECT_FALSE(aloneCounts.queued);
    ASSERT_EQ(alone.size(), std::size_t(2 * kBlock * kRounds));
    ASSERT_FALSE(RoundIsSilent(alone));
    for (std::int32_t workers = 1; workers <= 3; ++workers) {
        SCOPED_TRACE(workers);
        CMixSchedule schedule;
        ASSERT_EQ(schedule.Start(workers), S_OK);
        schedule.RegisterThread(0, 1);
        source->SetMixSchedule(&schedule);
        const std::vector<float> shared = play();
        source->SetMixSchedule(nullptr);
        schedule.Stop();
        EXPECT_TRUE(shared == alone);
        EXPECT_TRUE(counts() == aloneCounts);
    }
}

TEST_F(RenderRoundTest, TheEnginesScheduleServesSourcesWithoutOneOfTheirOwn) {
    Build(2);
    auto play = [&] { return Play(3000, 8); };
    const std::vector<float> alone = play();
    RegisterMixScheduleFactory();
    std::unique_ptr<IMixSchedule> made(GetMixScheduleFactory()->CreateMixSchedule());
    SetMixScheduleFactory(nullptr);
    ASSERT_NE(made, nullptr);
    auto* schedule = static_cast<CMixSchedule*>(made.get());
    EXPECT_EQ(GetEngineMixSchedule(), nullptr) << "not before it starts";
    ASSERT_EQ(made->Start(2), S_OK);
    EXPECT_EQ(GetEngineMixSchedule(), schedule);
    EXPECT_TRUE(play() == alone);
    EXPECT_EQ(schedule->Queued(), 0u);
    schedule->Stop();
    EXPECT_EQ(GetEngineMixSchedule(), nullptr);
    // A schedule made directly is never the engine's.
    CMixSchedule own;
    ASSERT_EQ(own.Start(1), S_OK);
    EXPECT_EQ(GetEngineMixSchedule(), nullptr);
}

TEST_F(RenderRoundTest, RoundsAllocateNothingOnTheRenderingThreadOrTheWorkers) {
    Build(2);
    devices.record = false;
    for (std::int32_t workers = 0; workers <= 2; ++workers) {
        SCOPED_TRACE(workers);
        CMixSchedule schedule;
        ASSERT_NO_FATAL_FAILURE(UseWorkers(schedule, workers));
        ASSERT_EQ(source->Seek(1000), S_OK);
        ASSERT_EQ(source->StartStreaming(), S_OK);
        // A loop inside the stretch played, so that rounds wrap and split.
        engine.loopStart = 1000;
        engine.loopEnd = 1000 + 7 * kBlock + 100;
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(source->RenderAudioRound(FALSE, 0), S_OK);
        const std::uint64_t before = vexil_test::AllocationsOnThisThread();
        const std::uint64_t everywhere = vexil_test::AllocationsInProcess();
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(source->RenderAudioRound(FALSE, 0), S_OK);
        EXPECT_EQ(vexil_test::AllocationsOnThisThread() - before, 0u);
        // The workers (and every other thread) allocated nothing either.
        EXPECT_EQ(vexil_test::AllocationsInProcess() - everywhere, 0u);
        EXPECT_GT(devices.writes.load(), 1000);
        engine.loopStart = -1;
        source->SetMixSchedule(nullptr);
        schedule.Stop();
    }
}

}  // namespace
