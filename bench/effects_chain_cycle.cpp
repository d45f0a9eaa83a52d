// One 64-frame stereo cycle through a bus effects chain of eight gain
// plug-ins (all active, or all bypassed), against the same eight instances
// called one after the other without the chain. The engine's period at
// 48 kHz is 1.33 ms; the chain's own cost is the difference of the active
// chain and the direct calls. Allocations per cycle are counted.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "audio/plugins/managers/plugin_inventory.h"
#include "bench/heap_count.h"
#include "platform/system/dynlib.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/plugins/gain_plugin.h"
#include "tests/support/test_audio_graph.h"

namespace {

using platform::com::ComPtr;

constexpr LONG kEffectsChainCycleFrames = 64;
constexpr int kPlugIns = 8;

// Answers what plug-in instances ask of their host. The automation pointer is borrowed: the rig's
// ComPtr holds the reference, so this object must not be asked for it after the rig is gone.
class ChainHost final : public CDxPlugIn::Host {
public:
    std::int32_t ExtraPluginBuffers() override { return 0; }
    CDxPlugInInventory* Inventory() override { return &inventory; }
    IUnknown* ActiveAutomation() override { return automation; }
    CDxPlugInInventory inventory;
    IUnknown* automation = nullptr;
};

// Builds a running chain of eight gains plus one input sample. A failed step returns early and
// leaves ok false, so callers must test ok before touching chain or input. The constructor returns
// normally even then, so the destructor also runs on a half-built rig.
struct Rig {
    vexil_test::PelmoxaDocuments documents;
    vexil_test::FakeTimeConvert time;
    platform::DynamicLibrary lib;
    ComPtr<IAutomationDoc> automation;
    ChainHost host;
    ComPtr<IMemAllocator> engine;
    vexil_test::ScriptedTopology topology;
    vexil_test::GraphDocument document{&topology};
    std::unique_ptr<CEffectsBin> chain;
    ComPtr<IMediaSample> input;
    std::vector<float> block;
    bool ok = false;

    Rig() {
        if (!documents.Registered() || !lib.load(std::filesystem::absolute(VEXIL_GAIN_PLUGIN_LIBRARY)))
            return;
        // The plug-in's class has to be registered before InsertPlugIn can create it by its CLSID.
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        if (!reg || reg() != S_OK)
            return;
        ProgramAudRefClockHook().EnsureAudRefClock();
        CreateAudMemAllocator(engine.GetAddressOf(), "engine pool");
        // Eight buffers of 64 frames x 2 channels x 4 bytes = 512 bytes each, with byte alignment
        // and no prefix. The pool must be committed before GetBuffer can hand out a sample.
        ALLOCATOR_PROPERTIES want{8, kEffectsChainCycleFrames * 2 * 4, 1, 0};
        ALLOCATOR_PROPERTIES got{};
        engine->SetProperties(&want, &got);
        engine->Commit();
        automation = documents.NewDocument(&time);
        if (!automation)
            return;
        host.automation = automation.Get();
        // The host pointer is static and refers to a member of this rig, so it is set before the
        // chain inserts any plug-in and cleared again in the destructor.
        CDxPlugIn::SetHost(&host);
        document.automationDoc = automation.Get();
        CEffectsBin* raw = nullptr;
        if (CEffectsBin::Create(&raw, &document, 1) != S_OK)
            return;
        // From here the unique_ptr owns the chain, so the early returns below do not leak it.
        chain.reset(raw);
        chain->SetAudDocument(&document);
        chain->SetSampleRate(48000);
        chain->SetBlockSizes(kEffectsChainCycleFrames, kEffectsChainCycleFrames);
        for (int i = 0; i < kPlugIns; ++i) {
            PlugInRef ref{};
            InitPlugInRefEx(&ref);
            ref.clsid = CLSID_TestGainPlugin;
            if (chain->InsertPlugIn(i, &ref, 0) != S_OK)
                return;
        }
        if (chain->Pause() != S_OK || chain->Run() != S_OK)
            return;
        if (engine->GetBuffer(input.GetAddressOf(), nullptr, nullptr, 0) != S_OK)
            return;
        block.resize(kEffectsChainCycleFrames * 2);
        // A ramp over 128 samples, from 0 to 127/256, just under 0.5.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<float>(i) / 256.0f;
        // 64 frames x 8 bytes = 512, the full buffer.
        input->SetActualDataLength(kEffectsChainCycleFrames * 8);
        ok = true;
    }
    // The same signal every cycle (the gains scale in place).
    void Refill() {
        BYTE* p = nullptr;
        input->GetPointer(&p);
        // Copies 512 bytes, exactly the sample's size. Both benchmarks pay for this inside the
        // timed loop, so it cancels out when their times are subtracted.
        std::memcpy(p, block.data(), block.size() * 4);
    }
    // The order matters: the sample goes back before its pool is decommitted, the chain is deleted
    // while its host is still set, and the class is unregistered while the library is still
    // loaded, since lib is destroyed only after this body.
    ~Rig() {
        input.Reset();
        chain.reset();
        CDxPlugIn::SetHost(nullptr);
        if (engine)
            engine->Decommit();
        ProgramAudRefClockHook().ReleaseAudRefClock();
        if (auto unreg = lib.function<HRESULT (*)()>("DllUnregisterServer"))
            unreg();
    }
};

void Report(benchmark::State& state, long allocations) {
    // The rate flag divides by the measured time and the invert flag flips the result, giving time
    // x 100 / (iterations x 1.333 ms). A cycle of 13.33 microseconds therefore reads as 1 percent.
    state.counters["period_share_pct"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 1.333e-3 / 100.0,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_cycle"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

// Arg 0: every plug-in active; 1: every plug-in bypassed.
void BM_ChainOfEightGains(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("chain not built");
        return;
    }
    for (int i = 0; i < kPlugIns; ++i)
        rig.chain->SetPlugInBypass(i, state.range(0) == 1);
    std::int64_t delivered = 0;
    // Read after the rig is built and the bypass flags are set, so only allocations from the loop
    // onwards enter the difference.
    const long before = bench_heap::g_allocations.load();
    for (auto _ : state) {
        rig.Refill();
        rig.chain->PutInput(0, rig.input.Get());
        IMediaSample* out = nullptr;
        // Counts the cycles that returned S_OK; a single one missing turns the whole run into an
        // error below, so a chain that stops delivering cannot pass for a fast one.
        delivered += rig.chain->GetOutput(0, &out) == S_OK ? 1 : 0;
        benchmark::DoNotOptimize(out);
        if (out)
            out->Release();
    }
    Report(state, bench_heap::g_allocations.load() - before);
    if (delivered != static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("a cycle delivered nothing");
}
BENCHMARK(BM_ChainOfEightGains)->Arg(0)->Arg(1);

// The eight instances of the chain called in turn, as the chain would, without it.
void BM_EightGainsDirect(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("chain not built");
        return;
    }
    std::int64_t delivered = 0;
    const long before = bench_heap::g_allocations.load();
    for (auto _ : state) {
        rig.Refill();
        IMediaSample* buffer = rig.input.Get();
        // The loop below releases whatever buffer it has just passed on. This extra reference is
        // the one it gives up for the input, leaving the rig's own reference intact for the next
        // cycle.
        buffer->AddRef();
        for (int i = 0; i < kPlugIns && buffer; ++i) {
            CDxPlugIn* instance = rig.chain->GetPlugInAt(i);
            instance->PutInput(0, buffer);
            buffer->Release();
            // Cleared so that an instance that delivers nothing leaves null behind: the loop then
            // ends early and the cycle is not counted. Otherwise each output becomes the next
            // instance's input, and the last one is released after the loop.
            buffer = nullptr;
            instance->GetOutput(0, &buffer);
        }
        delivered += buffer ? 1 : 0;
        benchmark::DoNotOptimize(buffer);
        if (buffer)
            buffer->Release();
    }
    Report(state, bench_heap::g_allocations.load() - before);
    if (delivered != static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("a cycle delivered nothing");
}
BENCHMARK(BM_EightGainsDirect);

}  // namespace
