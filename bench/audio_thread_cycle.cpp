// One processing cycle of the audio thread at 64 frames / 48 kHz on scripted
// devices: servicing, the due test, one render pass of a ramp graph, the
// position report and the input requeue. The graph's own time is measured
// apart, so the counter "engine_share" is the engine's part of the 1.33 ms
// buffer period (goal: below 2 %).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include "audio/engine/audio_thread.h"
#include "audio/engine/config.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/aud_time_link.h"
#include "platform/system/sync.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/inert_audio_source.h"
#include "tests/support/scripted_wave_core.h"
#include "tests/support/test_audio_graph.h"

namespace {

using vexil_test::FakeWaveCore;

// The ramp graph with its rounds timed.
class TimedSource final : public vexil_test::InertAudioSource {
public:
    explicit TimedSource(vexil_test::RampRootSource& inner) : inner_(inner) {}
    // The engine calls this wrapper instead of the ramp graph, so the clock reads on either side
    // of the inner call bracket the graph's work alone. The result passes through unchanged, and
    // the time adds up over all rounds.
    HRESULT RenderAudioRound(BOOL input, std::int32_t frames) override {
        const auto t0 = std::chrono::steady_clock::now();
        const HRESULT hr = inner_.RenderAudioRound(input, frames);
        graphNs += std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - t0)
                       .count();
        return hr;
    }
    // Fixed answers: whoever asks is told that play has not ended and that no disk read is
    // pending, however many cycles the benchmark runs.
    BOOL IsEndOfPlay() override { return FALSE; }
    BOOL GetTransportFlag() override { return FALSE; }
    BOOL HasPendingDiskReads() override { return FALSE; }
    // Nanoseconds summed over every round of this run. Each call of the benchmark function builds
    // a new source, so the sum starts at zero whenever the library repeats it with another
    // iteration count.
    std::int64_t graphNs = 0;

private:
    // Not owned; the ramp must outlive the wrapper, which holds because it is declared first.
    vexil_test::RampRootSource& inner_;
};

void BM_AudioThreadCycle64At48k(benchmark::State& state) {
    vexil_test::ScopedConfigFolder home;
    // The stream is a temporary that closes at the end of this statement, so the settings are on
    // disk before the configuration object is made. The rate here and the 64 frames set on the
    // table below must agree with the period used for the share.
    std::ofstream(home.path() / "AUD.INI")
        << "[Wave]\nProfiledMME=1\nDefaultSampleRate=48000\nWaveOutBuffersMME=4\n"
           "WaveOutExtraBuffers=0\nLatencyMsec=2\n";
    vexil_test::ScriptedCore core;
    SetCurrentWaveCore(&core);
    core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
    platform::Event engineEvent(true, true);
    platform::Event completion(false, false);
    {
        CConfig config;
        BuildDeviceTables(core, config);
        config.LoadOrSave(false);
        CWaveDeviceTable table;
        vexil_test::CountingTimeSink sink;
        vexil_test::RampRootSource ramp(table);
        // The graph gets the same completion event that the audio thread is built with, so the
        // scripted run needs no real device to signal it.
        ramp.selfCompleting = &completion;
        TimedSource source(ramp);
        vexil_test::ScriptedTopology topology;
        vexil_test::ScriptedRenderEngine engine;
        engine.topology = &topology;
        engine.source = &source;
        table.Attach(&config);
        table.SetSyncTargets(&sink, nullptr, 0);
        if (table.Open() != S_OK) {
            state.SkipWithError("the scripted devices did not open");
            return;
        }
        table.GetOutputDevice(0)->SetActive(1);
        table.GetInputDevice(0)->SetActive(1);
        table.Prepare(1);
        table.Start(1);
        table.SetBufferFrames(64);
        CAudioThread thread(table, engine, &engineEvent, &completion);
        // One round per output buffer before timing starts. These go to the ramp directly, not
        // through the timed wrapper, so they stay out of both the total and the graph's sum.
        for (std::int32_t i = 0; i < table.OutputBufferCount(); ++i) {
            ramp.RenderAudioRound(FALSE, 0);
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (auto _ : state) {
            benchmark::DoNotOptimize(thread.RunCycle());
        }
        const double totalNs = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                       std::chrono::steady_clock::now() - t0)
                                                       .count());
        const double period = 64.0 / 48000.0 * 1e9;
        // The total includes the graph's rounds, so they are subtracted first. For example, 1000
        // cycles taking 30 ms with 10 ms in the graph leave 20,000 ns per cycle; against a period
        // of about 1,333,333 ns that is a share of 0.015, within the 2 % goal (about 26,667 ns).
        const double perCycle = (totalNs - static_cast<double>(source.graphNs)) /
                                static_cast<double>(state.iterations());
        state.counters["engine_ns"] = perCycle;
        state.counters["graph_ns"] = static_cast<double>(source.graphNs) /
                                     static_cast<double>(state.iterations());
        state.counters["engine_share"] = perCycle / period;
        // Looked at once after the loop, so the test adds nothing to the measured time; a failure
        // marks the whole run as an error.
        if (engine.failed.load()) {
            state.SkipWithError("the cycle stopped itself");
        }
        table.Shutdown();
    }
    // The core is a local of this function. The table and thread built on it were destroyed with
    // the inner block, so the global pointer can be cleared before the core itself goes.
    SetCurrentWaveCore(nullptr);
}
BENCHMARK(BM_AudioThreadCycle64At48k);

}  // namespace
