// One 64-frame stereo cycle through a capsule hosting the gain plug-in,
// against the plug-in's own processing reached directly through its input
// pin. The engine's period at 48 kHz is 1.33 ms; the capsule's own share is
// the difference of the two.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/host/dx_filter_capsule.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "tests/support/plugins/gain_plugin.h"

namespace {

using platform::com::ComPtr;

constexpr LONG kFrames = 64;

struct Rig {
    platform::DynamicLibrary lib;
    ComPtr<IMemAllocator> pool;
    ComPtr<IMemAllocator> engine;
    CDxFilterCapsule capsule;
    ComPtr<IMediaSample> input;
    bool ok = false;

    Rig() {
        if (!lib.load(std::filesystem::absolute(VEXIL_GAIN_PLUGIN_LIBRARY)))
            return;
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        if (!reg || reg() != S_OK)
            return;
        ProgramAudRefClockHook().EnsureAudRefClock();
        CreateAudMemAllocator(pool.GetAddressOf(), "capsule pool");
        CreateAudMemAllocator(engine.GetAddressOf(), "engine pool");
        ALLOCATOR_PROPERTIES want{4, kFrames * 8, 1, 0};
        ALLOCATOR_PROPERTIES got{};
        engine->SetProperties(&want, &got);
        engine->Commit();
        ComPtr<IBaseFilter> plugin;
        if (capsule.CreateGraph() != S_OK || capsule.SetSampleRate(48000) != S_OK ||
            capsule.SetBlockSizes(kFrames, kFrames) != S_OK ||
            capsule.SetAllocator(pool.Get()) != S_OK ||
            CoCreateInstance(CLSID_TestGainPlugin, nullptr, CLSCTX_INPROC_SERVER,
                             platform::com::uuidof<IBaseFilter>(),
                             platform::com::ppvArg(plugin.GetAddressOf())) != S_OK ||
            capsule.SetFilter(plugin.Get()) != S_OK || capsule.Reconnect() != S_OK ||
            capsule.Pause() != S_OK || capsule.Run() != S_OK)
            return;
        engine->GetBuffer(input.GetAddressOf(), nullptr, nullptr, 0);
        BYTE* p = nullptr;
        input->GetPointer(&p);
        for (LONG i = 0; i < kFrames * 2; ++i) {
            const float v = static_cast<float>(i) / 256.0f;
            std::memcpy(p + i * 4, &v, 4);
        }
        input->SetActualDataLength(kFrames * 8);
        ok = true;
    }
    ~Rig() {
        input.Reset();
        engine->Decommit();
        ProgramAudRefClockHook().ReleaseAudRefClock();
    }
};

void BM_CapsuleStereoCycle(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("capsule not built");
        return;
    }
    IMediaSample* out = nullptr;
    std::int64_t delivered = 0;
    for (auto _ : state) {
        rig.capsule.PutInput(0, rig.input.Get());
        delivered += rig.capsule.GetOutput(0, &out) == S_OK ? 1 : 0;
        benchmark::DoNotOptimize(out);
    }
    if (out)
        out->Release();
    if (delivered != static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("a cycle delivered nothing");
    state.counters["period_share_pct"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 1.333e-3 / 100.0,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CapsuleStereoCycle);

void BM_PluginReceiveDirect(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("capsule not built");
        return;
    }
    ComPtr<IPin> pin;
    pin.Attach(rig.capsule.Graph()->GetFilterPin(PINDIR_INPUT, 0));
    ComPtr<IMemInputPin> input;
    pin.As(&input);
    for (auto _ : state) {
        input->Receive(rig.input.Get());
        rig.capsule.Graph()->ClearOutputQueues();
    }
}
BENCHMARK(BM_PluginReceiveDirect);

}  // namespace
