// One 64-frame cycle through a capsule hosting the gain plug-in (stereo) or
// its surround variant (5.1 as a chain of three pair samples), against the
// plug-in's own processing reached directly through its input pin. The
// engine's period at 48 kHz is 1.33 ms; the capsule's own share is the
// difference of the two. The stereo cycle runs also with the gain built on
// the plug-in runtime (argument 1002), whose wrapper filter must cost at most
// 1.1 times the media-kit gain's cycle.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "audio/graph/surround_config.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/host/dx_filter_capsule.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "tests/support/plugins/brindlor_test_plugins.h"
#include "tests/support/plugins/gain_plugin.h"

namespace {

using platform::com::ComPtr;

constexpr LONG kPluginCapsuleCycleFrames = 64;
constexpr std::int64_t kRuntimeGain = 1002;

// Construction runs to the end or returns early with ok still false, so a benchmark must test ok
// before it touches input, direct or the capsule. Members are destroyed in reverse order: lib
// comes first here so that it outlives the capsule and the samples.
struct PluginCapsuleCycleRig {
    platform::DynamicLibrary lib;
    ComPtr<IMemAllocator> pool;
    ComPtr<IMemAllocator> engine;
    CSurroundConfig surround;  // 5.1
    CDxFilterCapsule capsule;
    ComPtr<IMediaSample> input;   // the engine's buffer (a chain head in 5.1)
    ComPtr<IMediaSample> direct;  // what the plug-in gets from its pin
    bool ok = false;

    // 2: the media-kit gain, 6: its surround variant on 5.1, 1002: the runtime's gain.
    explicit PluginCapsuleCycleRig(std::int64_t variant) {
        // Any variant other than 6 and 1002 selects the media-kit gain; both stereo variants run
        // with two channels.
        const bool fiveOne = variant == 6;
        const bool runtime = variant == kRuntimeGain;
        const char* path = fiveOne   ? VEXIL_SURROUND_GAIN_PLUGIN_LIBRARY
                           : runtime ? VEXIL_BRINDLOR_PLUGINS_LIBRARY
                                     : VEXIL_GAIN_PLUGIN_LIBRARY;
        const CLSID clsid = fiveOne   ? CLSID_TestSurroundGainPlugin
                            : runtime ? CLSID_BrindlorTestGain
                                      : CLSID_TestGainPlugin;
        const int channels = fiveOne ? 6 : 2;
        if (!lib.load(std::filesystem::absolute(path)))
            return;
        // Registration has to come before CoCreateInstance below, which looks the plug-in up by
        // its class id.
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        if (!reg || reg() != S_OK)
            return;
        ProgramAudRefClockHook().EnsureAudRefClock();
        CreateAudMemAllocator(pool.GetAddressOf(), "capsule pool");
        CreateAudMemAllocator(engine.GetAddressOf(), "engine pool");
        // Eight buffers of 64 * 6 * 4 = 1536 bytes, enough for a block of six float channels in
        // one sample. The 5.1 rig takes four of them (three pairs and the direct sample), the
        // stereo rig two. The size is set before Commit, and Filled can draw buffers only after
        // it.
        ALLOCATOR_PROPERTIES want{8, kPluginCapsuleCycleFrames * 6 * 4, 1, 0};
        ALLOCATOR_PROPERTIES got{};
        engine->SetProperties(&want, &got);
        engine->Commit();
        ComPtr<IBaseFilter> plugin;
        // The chain stops at the first call that does not return S_OK. The capsule gets its rate,
        // block sizes and allocator before the plug-in, and starts only once the input's channel
        // count is set.
        if (capsule.CreateGraph() != S_OK || capsule.SetSampleRate(48000) != S_OK ||
            capsule.SetBlockSizes(kPluginCapsuleCycleFrames, kPluginCapsuleCycleFrames) != S_OK ||
            capsule.SetAllocator(pool.Get()) != S_OK ||
            (fiveOne && capsule.SetSurroundConfig(&surround) != S_OK) ||
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                             platform::com::uuidof<IBaseFilter>(),
                             platform::com::ppvArg(plugin.GetAddressOf())) != S_OK ||
            capsule.SetFilter(plugin.Get()) != S_OK ||
            capsule.SetInputChannels(0, static_cast<std::uint32_t>(channels)) != S_OK ||
            capsule.Pause() != S_OK || capsule.Run() != S_OK)
            return;
        // The head carries the first pair; for six channels the loop appends two more, for stereo
        // it does not run.
        input = Filled(2);
        for (int e = 1; e < channels / 2; ++e) {
            ComPtr<IPolyMediaSample> poly;
            input.As(&poly);
            if (!poly || poly->AppendToChain(Filled(2).Get()) != S_OK)
                return;
        }
        // The plug-in's own pin takes all channels in one sample, not a chain of pairs.
        direct = Filled(channels);
        ok = input && direct;
    }
    // Draws a buffer from the engine's pool and writes a rising ramp of floats: a stereo block
    // holds 128 values from 0 to 127/256 and is 512 bytes long. Returns null when the pool gives
    // no buffer.
    ComPtr<IMediaSample> Filled(int channels) {
        ComPtr<IMediaSample> s;
        if (engine->GetBuffer(s.GetAddressOf(), nullptr, nullptr, 0) != S_OK)
            return nullptr;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        for (LONG i = 0; i < kPluginCapsuleCycleFrames * channels; ++i) {
            const float v = static_cast<float>(i) / 256.0f;
            std::memcpy(p + i * 4, &v, 4);
        }
        s->SetActualDataLength(kPluginCapsuleCycleFrames * channels * 4);
        return s;
    }
    ~PluginCapsuleCycleRig() {
        input.Reset();
        direct.Reset();
        engine->Decommit();
        ProgramAudRefClockHook().ReleaseAudRefClock();
    }
};

void BM_CapsuleCycle(benchmark::State& state) {
    PluginCapsuleCycleRig rig(state.range(0));
    if (!rig.ok) {
        state.SkipWithError("capsule not built");
        return;
    }
    IMediaSample* out = nullptr;
    std::int64_t delivered = 0;
    for (auto _ : state) {
        rig.capsule.PutInput(0, rig.input.Get());
        // Counting S_OK results lets the check after the loop reject a run in which some cycle
        // gave no output.
        delivered += rig.capsule.GetOutput(0, &out) == S_OK ? 1 : 0;
        benchmark::DoNotOptimize(out);
    }
    if (out)
        out->Release();
    if (delivered != static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("a cycle delivered nothing");
    // The inverted rate is the time per cycle as a percentage of 1.333 ms: 1000 cycles in 13.33 ms
    // give 1.
    state.counters["period_share_pct"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 1.333e-3 / 100.0,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CapsuleCycle)->Arg(2)->Arg(6)->Arg(kRuntimeGain);

void BM_PluginReceiveDirect(benchmark::State& state) {
    PluginCapsuleCycleRig rig(state.range(0));
    if (!rig.ok) {
        state.SkipWithError("capsule not built");
        return;
    }
    ComPtr<IPin> pin;
    // Attach takes over the returned reference without adding one. The pin belongs to the plug-in
    // inside the capsule's graph, so both benchmarks drive it in the same setup.
    pin.Attach(rig.capsule.Graph()->GetFilterPin(PINDIR_INPUT, 0));
    ComPtr<IMemInputPin> input;
    pin.As(&input);
    for (auto _ : state) {
        input->Receive(rig.direct.Get());
        // Empties the graph's output queues after each block so that results do not pile up; this
        // call is part of the measured time.
        rig.capsule.Graph()->ClearOutputQueues();
    }
}
BENCHMARK(BM_PluginReceiveDirect)->Arg(2)->Arg(6);

}  // namespace
