// One 64-frame 5.1 cycle through a capsule hosting the surround linker: the stereo gain
// plug-in as four linked instances (front pair, back pair, centre, LFE), the channels spread
// over the instances and gathered back into the engine's chain of three pair samples. The
// engine's period at 48 kHz is 1.33 ms; the counter gives the cycle's share of it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "audio/graph/surround_config.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/host/dx_filter_capsule.h"
#include "audio/plugins/linker/linker_filter.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "tests/support/plugins/gain_plugin.h"

namespace {

using platform::com::ComPtr;

// Sizes the engine's buffers, the capsule's block and the ramp in Filled. The 1.333e-3 in the
// share counter is 64 / 48000 written out, so a new frame count needs a new value there too.
constexpr LONG kSurroundLinkerCycleFrames = 64;

// Each failed step in the constructor returns with `ok` still false, and the benchmark reads that
// before it runs a cycle.
struct LinkedRig {
    // Members are destroyed in reverse order, so the library goes last, after the pointers and the
    // capsule that may still reach its code. `surround` likewise outlives the capsule and the
    // wrapper, which were set up with its address.
    platform::DynamicLibrary lib;
    ComPtr<IMemAllocator> pool;
    ComPtr<IMemAllocator> engine;
    CSurroundConfig surround;  // 5.1
    CDxFilterCapsule capsule;
    ComPtr<IBaseFilter> wrapper;
    ComPtr<IMediaSample> input;  // the head of three pair samples
    bool ok = false;

    LinkedRig() {
        if (!lib.load(std::filesystem::absolute(VEXIL_GAIN_PLUGIN_LIBRARY)))
            return;
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        if (!reg || reg() != S_OK)
            return;
        ProgramAudRefClockHook().EnsureAudRefClock();
        CreateAudMemAllocator(pool.GetAddressOf(), "linker pool");
        CreateAudMemAllocator(engine.GetAddressOf(), "engine pool");
        // Eight buffers of 64 frames * 2 channels * 4 bytes = 512 bytes each; the input chain
        // holds three of them for the rig's whole life.
        ALLOCATOR_PROPERTIES want{8, kSurroundLinkerCycleFrames * 2 * 4, 1, 0};
        ALLOCATOR_PROPERTIES got{};
        engine->SetProperties(&want, &got);
        engine->Commit();
        ComPtr<IUnknown> made;
        ComPtr<IPluginLinker> linker;
        // One object is asked for two interfaces: the linker, to be initialised with the plug-in's
        // class, and the filter, which the capsule hosts. The first failure ends the chain, so
        // later steps can rely on earlier ones.
        if (CreateFilterInstance(made.GetAddressOf()) != S_OK || FAILED(made.As(&linker)) ||
            FAILED(made.As(&wrapper)) || linker->Init(CLSID_TestGainPlugin, &surround) != S_OK ||
            capsule.CreateGraph() != S_OK || capsule.SetSurroundConfig(&surround) != S_OK ||
            capsule.SetSampleRate(48000) != S_OK ||
            capsule.SetBlockSizes(kSurroundLinkerCycleFrames, kSurroundLinkerCycleFrames) != S_OK ||
            capsule.SetAllocator(pool.Get()) != S_OK || capsule.SetFilter(wrapper.Get()) != S_OK ||
            capsule.SetInputChannels(0, 6) != S_OK || capsule.Pause() != S_OK ||
            capsule.Run() != S_OK)
            return;
        // The head plus two appended samples make three stereo pairs, the six channels set on
        // input 0.
        input = Filled();
        for (int e = 1; e < 3; ++e) {
            ComPtr<IPolyMediaSample> poly;
            input.As(&poly);
            if (!poly || poly->AppendToChain(Filled().Get()) != S_OK)
                return;
        }
        ok = input != nullptr;
    }
    // Gives one interleaved stereo buffer holding a ramp from 0 to 127 / 256, or null when the
    // allocator has none to give.
    ComPtr<IMediaSample> Filled() {
        ComPtr<IMediaSample> s;
        if (engine->GetBuffer(s.GetAddressOf(), nullptr, nullptr, 0) != S_OK)
            return nullptr;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        for (LONG i = 0; i < kSurroundLinkerCycleFrames * 2; ++i) {
            const float v = static_cast<float>(i) / 256.0f;
            std::memcpy(p + i * 4, &v, 4);
        }
        s->SetActualDataLength(kSurroundLinkerCycleFrames * 2 * 4);
        return s;
    }
    ~LinkedRig() {
        // The input sample is let go before its allocator is decommitted, and the capsule is
        // stopped before its filter is taken away.
        input.Reset();
        capsule.Stop();
        capsule.SetFilter(nullptr);
        engine->Decommit();
        ProgramAudRefClockHook().ReleaseAudRefClock();
    }
};

void BM_LinkedFiveOneCycle(benchmark::State& state) {
    LinkedRig rig;
    if (!rig.ok) {
        state.SkipWithError("linked capsule not built");
        return;
    }
    IMediaSample* out = nullptr;
    std::int64_t delivered = 0;
    for (auto _ : state) {
        // The same chain goes in on every cycle, so filling buffers is no part of the time.
        rig.capsule.PutInput(0, rig.input.Get());
        delivered += rig.capsule.GetOutput(0, &out) == S_OK ? 1 : 0;
        benchmark::DoNotOptimize(out);
    }
    if (out)
        out->Release();
    // A cycle that does not return S_OK leaves the tally short, which fails the run after the
    // loop.
    if (delivered != static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("a cycle delivered nothing");
    // Inverting the rate gives time per cycle over a hundredth of the period: 13.33 us per cycle
    // reads as 1 percent.
    state.counters["period_share_pct"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 1.333e-3 / 100.0,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LinkedFiveOneCycle);

}  // namespace
