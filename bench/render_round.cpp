// One render round of a project of 256 stereo audio tracks at 48 kHz in
// periods of 64 frames (a 1.33 ms deadline). Every track streams a WAVE
// clip into its bus; the bus's main output reaches the hardware renderer's
// output bus with a gain and a pan of its own, and two sends feed two aux
// buses that join the same output. The clips loop over 4,096 frames, a
// stretch small enough for the disk cache.
//
// BM_RenderRound/workers:0 runs every bus on the calling thread and reports
// its processor time per round as a share of the deadline (core_share).
// BM_RenderRound/workers:N spreads the buses over N mix workers and reports
// the wall time per round against the deadline (deadline_ratio). Both report
// the processor time of every thread of the process per round (all_threads_us):
// what the workers add in hand-offs and contention, which the wall time hides
// on an idle machine and exaggerates on a loaded one. With workers the
// rendering thread asks for time-critical priority, as the engine's audio
// thread has at this period (critical: 1 when granted).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "audio/graph/mix_schedule.h"
#include "audio/graph/mixer.h"
#include "platform/system/thread.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/support/fake_aud_param_collection.h"

namespace {

constexpr std::int32_t kRenderRoundTracks = 256;
constexpr std::int32_t kFrames = 64;
constexpr std::uint32_t kRate = 48000;
constexpr std::int32_t kLoopFrames = 4096;
constexpr std::int32_t kWaveFrames = 8192;
constexpr double kDeadlineSeconds = double(kFrames) / double(kRate);
// Bus ids: tracks from kFirstTrack on, the two aux buses past them.
constexpr std::int32_t kFirstTrack = 10;
constexpr std::int32_t kAuxA = 1000;
constexpr std::int32_t kAuxB = 1001;

// The project and its graph, built on the helpers of the graph tests.
class RenderRoundProject final : public stream_test::StreamFixture {
public:
    void TestBody() override {}

    // Builds the graph; false (with the reason printed) when a step fails.
    // Rounds share out their buses over `schedule` when one is given.
    bool Open(CMixSchedule* schedule) {
        SetUp();
        if (!ConfigureDiskBufferPool(kRenderRoundTracks + 8))
            return Fail("disk cache");
        ResetDiskBufferPool();
        values.stereoOutputs = 2;
        doc = NewDocument(static_cast<std::int32_t>(kRate), 16);
        if (doc == nullptr)
            return Fail("document");
        ITopologyManager* made = nullptr;
        if (CreateTopologyManager(&made, doc, 1) != S_OK)
            return Fail("topology");
        topology.reset(static_cast<CTopologyManager*>(made));
        source = topology->GetSource();
        if (source->SetSampleRate(kRate) != S_OK || source->SetBlockSizes(kFrames, kFrames) != S_OK)
            return Fail("block sizes");
        source->SetState(TRUE);
        if (schedule != nullptr)
            source->SetMixSchedule(schedule);
        engine.blockSize = kFrames;
        if (topology->EnsureHardwareRenderer() != S_OK)
            return Fail("hardware renderer");
        CHwRenderer* hw = topology->GetHardwareRenderer();
        std::int32_t pair = 0;
        std::int32_t stream = 0;
        if (hw->GetInputId(1, &pair) != S_OK ||
            topology->GetConnection(static_cast<std::int32_t>(hw->GetRendererId()), pair, &m_output,
                                    &stream) != S_OK)
            return Fail("output bus");
        for (std::int32_t aux : {kAuxA, kAuxB}) {
            IAudioBus* bus = nullptr;
            if (topology->CreateBus(IAudioBus::kAuxBus, aux, 0, &bus) != S_OK ||
                Link(aux, 0, m_output, kGainStereoMain, 1.0f, 0.5f) != S_OK)
                return Fail("aux bus");
        }
        for (std::int32_t t = 0; t < kRenderRoundTracks; ++t) {
            if (!AddTrackBus(kFirstTrack + t, t))
                return Fail("track " + std::to_string(t));
        }
        if (topology->RebuildGraphWith(TRUE, TRUE) != S_OK)
            return Fail("rebuild");
        // The rebuild relinks the controls: the gains are set after it.
        // A main path reads volume, pan and mute; a send reads its level and pan,
        // a second level scaling both (index 2) and its mute (index 4).
        for (const Gain& g : m_gains) {
            const bool send = g.mode == kGainStereoSend;
            CMixer* mixer = Bus(g.bus)->GetMixer();
            if (mixer == nullptr || mixer->Input(g.input) == nullptr ||
                mixer->SetInputParams(std::vector<IParamConnection*>(send ? 5 : 3, nullptr),
                                      g.input, g.mode) != S_OK)
                return Fail("gains");
            auto* params = vexil_test::FakeParamCollectionScope::Of(mixer->Input(g.input)->Params());
            params->logging = false;
            if (send)
                params->values = {g.level, g.pan, 1.0f, 0.0f, 0.0f};
            else
                params->values = {g.level, g.pan, 0.0f};
        }
        for (std::int32_t id : {m_output, kAuxA, kAuxB}) {
            if (CMixer* mixer = Bus(id)->GetMixer(); mixer && mixer->Output()->Params())
                vexil_test::FakeParamCollectionScope::Of(mixer->Output()->Params())->logging =
                    false;
        }
        if (topology->PauseGraph() != S_OK || topology->RunGraph() != S_OK)
            return Fail("run");
        devices.record = false;
        engine.loopStart = 0;
        engine.loopEnd = kLoopFrames;
        if (source->Seek(0) != S_OK || source->StartStreaming() != S_OK)
            return Fail("start");
        // Two passes of the loop before timing: buffers made, reads under way.
        for (std::int32_t i = 0; i < 2 * kLoopFrames / kFrames; ++i) {
            if (const HRESULT hr = source->RenderAudioRound(FALSE, 0); hr != S_OK)
                return Fail("warm-up round " + std::to_string(i) + " (" + std::to_string(hr) + ")");
        }
        // The mix must reach the device, or the figures measure nothing.
        devices.record = true;
        devices.Take();
        const bool heard = source->RenderAudioRound(FALSE, 0) == S_OK &&
                           devices.written.size() == std::size_t(2 * kFrames) &&
                           !round_test::RoundIsSilent(devices.Take());
        devices.record = false;
        return heard || Fail("an audible round");
    }
    void Close() {
        if (source != nullptr)
            source->SetMixSchedule(nullptr);
        engine.loopStart = -1;
        engine.loopEnd = -1;
        TearDown();
    }
    // One period; false if the round failed or wrote nothing.
    bool Round() {
        const int before = devices.writes.load(std::memory_order_relaxed);
        return source->RenderAudioRound(FALSE, 0) == S_OK &&
               devices.writes.load(std::memory_order_relaxed) != before;
    }
private:
    struct Gain {
        std::int32_t bus;
        std::uint32_t input;
        std::uint32_t mode;
        float level;
        float pan;
    };

    bool Fail(const std::string& step) {
        std::fprintf(stderr, "render round benchmark: %s failed\n", step.c_str());
        return false;
    }
    CAudioBus* Bus(std::int32_t id) {
        IAudioBus* bus = nullptr;
        topology->GetBus(id, &bus);
        return static_cast<CAudioBus*>(bus);
    }
    // Connects an output of one bus to a new input of another and notes the
    // gain and pan that input mixes with.
    HRESULT Link(std::int32_t from, std::uint32_t output, std::int32_t to, std::uint32_t mode,
                 float level, float pan) {
        std::uint32_t index = 0;
        const HRESULT hr = round_test::ConnectToNewInput(topology.get(), from, output, to, &index);
        if (hr == S_OK)
            m_gains.push_back({to, index, mode, level, pan});
        return hr;
    }
    bool AddTrackBus(std::int32_t id, std::int32_t n) {
        CAudTrack* track = AddTrack(id);
        AddClip(track, 0,
                Wave("bench" + std::to_string(id) + ".wav", file_ref_test::PcmFormat(2, kRate, 16),
                     kWaveFrames,
                     [n](std::int64_t k) { return stream_test::WaveValue(k * (n + 1) + 31 * n); }));
        AddStream(id);
        IAudioBus* made = nullptr;
        if (topology->GetBus(id, &made) != S_OK &&
            topology->CreateBus(IAudioBus::kTrackBus, id, 0, &made) != S_OK)
            return false;
        std::uint32_t inputs = 0;
        std::int32_t in = 0;
        if (Bus(id)->GetInputCount(&inputs) != S_OK ||
            (inputs == 0 && topology->AddNodeInput(id, &in) != S_OK))
            return false;
        std::int32_t send = 0;
        if (topology->AddNodeOutput(id, &send) != S_OK || topology->AddNodeOutput(id, &send) != S_OK)
            return false;
        const float pan = static_cast<float>(n % 17) / 16.0f;
        return Link(id, 0, m_output, kGainStereoMain, 0.8f, pan) == S_OK &&
               Link(id, 1, kAuxA, kGainStereoSend, 0.5f, 1.0f - pan) == S_OK &&
               Link(id, 2, kAuxB, kGainStereoSend, 0.25f, 0.5f) == S_OK;
    }

    // Enough engine buffers for every stream, bus output and send of a round;
    // it replaces the tests' small pool as the engine's allocator.
    node_test::EnginePool m_buffers{4 * kRenderRoundTracks + 64, 4096};
    vexil_test::FakeParamCollectionScope m_collections;
    vexil_test::FakeGraphEngineValues values;
    round_test::RoundCaptureDevices devices;
    std::int32_t m_output = 0;
    std::vector<Gain> m_gains;
};

// Processor time of every thread of the process so far.
double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_RenderRound(benchmark::State& state) {
    const auto workers = static_cast<std::int32_t>(state.range(0));
    CMixSchedule schedule;
    if (workers > 0) {
        if (schedule.Start(workers) != S_OK) {
            state.SkipWithError("the mix workers did not start");
            return;
        }
        schedule.RegisterThread(0, 1);
    }
    RenderRoundProject project;
    double processSeconds = 0.0;
    if (!project.Open(workers > 0 ? &schedule : nullptr)) {
        state.SkipWithError("the project did not open");
    } else {
        // The engine's audio thread runs at time-critical priority at this
        // period, as the mix workers do. Left at normal priority, the
        // rendering thread is preempted by other work while it holds a lock
        // the workers spin for (a fifth of their time on a busy machine).
        const bool critical = workers > 0 && platform::SetCurrentThreadPriority(THREAD_PRIORITY_TIME_CRITICAL);
        state.counters["critical"] = critical ? 1.0 : 0.0;
        const double before = ProcessSeconds();
        for (auto _ : state) {
            if (!project.Round()) {
                state.SkipWithError("a round failed");
                break;
            }
        }
        processSeconds = ProcessSeconds() - before;
        if (critical)
            platform::SetCurrentThreadPriority(THREAD_PRIORITY_NORMAL);
    }
    project.Close();
    if (workers > 0)
        schedule.Stop();
    const double rounds = static_cast<double>(state.iterations()) * kDeadlineSeconds;
    // Processor time of the rendering thread, or wall time with workers
    // (UseRealTime below), per deadline.
    state.counters[workers == 0 ? "core_share" : "deadline_ratio"] =
        benchmark::Counter(rounds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (state.iterations() > 0)
        state.counters["all_threads_us"] =
            processSeconds * 1e6 / static_cast<double>(state.iterations());
}

BENCHMARK(BM_RenderRound)->ArgName("workers")->Arg(0);
BENCHMARK(BM_RenderRound)->ArgName("workers")->Arg(1)->Arg(2)->Arg(3)->UseRealTime();

}  // namespace
