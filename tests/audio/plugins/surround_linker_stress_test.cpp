// 5.1 cycles through a capsule hosting the surround linker (four linked gain instances) on an
// engine thread while the user-interface thread swaps channels between instances and toggles
// instance bypass under the topology edit guard. As in the engine, the guard holds the graph's
// lock and a cycle only tries it, skipping while an edit is open, so edits land between cycles.
// Every value that comes out must be a whole input value, scaled once or passed through, never
// a torn or foreign number; once quiet, every channel is scaled exactly once again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "audio/graph/surround_config.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/host/dx_filter_capsule.h"
#include "audio/plugins/linker/linker_filter.h"
#include "interfaces/topology_edit_guard.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "tests/support/plugins/gain_plugin.h"
#include "tests/support/test_audio_graph.h"

namespace {

using platform::com::ComPtr;

constexpr LONG kSlsFrames = 64;

float SlsInput(int channel, LONG frame) { return static_cast<float>(100 * (channel + 1) + frame); }

// Whether v is 0 or some channel's input at this frame, scaled by the gain or passed through.
bool SlsPlausible(float v, LONG frame) {
    if (v == 0.0f)
        return true;
    for (int c = 0; c < 6; ++c) {
        const float in = SlsInput(c, frame);
        if (v == in || v == in * kTestGainPluginGain)
            return true;
    }
    return false;
}

// One 5.1 cycle. Returns false when a value came out that no channel put in; *exact tells
// whether every channel came out scaled exactly once.
bool SlsCycle(CDxFilterCapsule& capsule, IMemAllocator* engine, bool* exact) {
    *exact = false;
    IMediaSample* pairs[3] = {};
    for (int e = 0; e < 3; ++e) {
        if (engine->GetBuffer(&pairs[e], nullptr, nullptr, 0) != S_OK)
            return false;
        BYTE* p = nullptr;
        pairs[e]->GetPointer(&p);
        for (LONG f = 0; f < kSlsFrames; ++f) {
            for (int k = 0; k < 2; ++k) {
                const float v = SlsInput(2 * e + k, f);
                std::memcpy(p + (f * 2 + k) * 4, &v, 4);
            }
        }
        pairs[e]->SetActualDataLength(kSlsFrames * 8);
    }
    ComPtr<IPolyMediaSample> poly;
    pairs[0]->QueryInterface(platform::com::uuidof<IPolyMediaSample>(), platform::com::ppvArg(poly.GetAddressOf()));
    poly->AppendToChain(pairs[1]);
    poly->AppendToChain(pairs[2]);
    capsule.PutInput(0, pairs[0]);
    for (IMediaSample* s : pairs)
        s->Release();
    poly.Reset();

    IMediaSample* out = nullptr;
    if (capsule.GetOutput(0, &out) != S_OK || !out)
        return true;
    IMediaSample* links[3] = {out, nullptr, nullptr};
    std::uint32_t count = 2;
    ComPtr<IPolyMediaSample> outPoly;
    out->QueryInterface(platform::com::uuidof<IPolyMediaSample>(), platform::com::ppvArg(outPoly.GetAddressOf()));
    if (!outPoly || FAILED(outPoly->GetChain(links + 1, &count)))
        count = 0;
    bool plausible = true;
    bool allScaled = count == 2;
    for (std::uint32_t e = 0; e <= count; ++e) {
        BYTE* p = nullptr;
        links[e]->GetPointer(&p);
        for (LONG f = 0; p && f < kSlsFrames; ++f) {
            for (int k = 0; k < 2; ++k) {
                float v = 0;
                std::memcpy(&v, p + (f * 2 + k) * 4, 4);
                plausible = plausible && std::isfinite(v) && SlsPlausible(v, f);
                allScaled = allScaled && v == SlsInput(static_cast<int>(2 * e) + k, f) * kTestGainPluginGain;
            }
        }
    }
    for (std::uint32_t e = 1; e <= count; ++e)
        links[e]->Release();
    out->Release();
    *exact = allScaled;
    return plausible;
}

TEST(SurroundLinkerStress, FiveOneRendersWhileChannelsMoveAndInstancesBypass) {
    platform::DynamicLibrary lib;
    ASSERT_TRUE(lib.load(std::filesystem::absolute(VEXIL_GAIN_PLUGIN_LIBRARY))) << lib.error();
    auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    ProgramAudRefClockHook().EnsureAudRefClock();

    ComPtr<IMemAllocator> pool;
    ComPtr<IMemAllocator> engine;
    ASSERT_EQ(CreateAudMemAllocator(pool.GetAddressOf(), "linker pool"), S_OK);
    ASSERT_EQ(CreateAudMemAllocator(engine.GetAddressOf(), "engine pool"), S_OK);
    ALLOCATOR_PROPERTIES want{12, kSlsFrames * 8, 1, 0};
    ALLOCATOR_PROPERTIES got{};
    ASSERT_EQ(engine->SetProperties(&want, &got), S_OK);
    ASSERT_EQ(engine->Commit(), S_OK);
    CSurroundConfig fiveOne;
    {
        ComPtr<IUnknown> wrapper;
        ASSERT_EQ(CreateFilterInstance(wrapper.GetAddressOf()), S_OK);
        ComPtr<IPluginLinker> linker;
        ComPtr<ILinkerProperties> props;
        ComPtr<IBaseFilter> filter;
        wrapper.As(&linker);
        wrapper.As(&props);
        wrapper.As(&filter);
        ASSERT_EQ(linker->Init(CLSID_TestGainPlugin, &fiveOne), S_OK);

        CDxFilterCapsule capsule;
        ASSERT_EQ(capsule.CreateGraph(), S_OK);
        ASSERT_EQ(capsule.SetSurroundConfig(&fiveOne), S_OK);
        ASSERT_EQ(capsule.SetSampleRate(48000), S_OK);
        ASSERT_EQ(capsule.SetBlockSizes(kSlsFrames, kSlsFrames), S_OK);
        ASSERT_EQ(capsule.SetAllocator(pool.Get()), S_OK);
        ASSERT_EQ(capsule.SetFilter(filter.Get()), S_OK);
        ASSERT_EQ(capsule.SetInputChannels(0, 6), S_OK);

        std::uint32_t frontLeft = 0;
        std::uint32_t backLeft = 0;
        fiveOne.GetSpeakerChannel(kSpeakerFrontLeft, &frontLeft);
        fiveOne.GetSpeakerChannel(kSpeakerBackLeft, &backLeft);

        vexil_test::ScriptedTopology topology;
        std::mutex graphLock;
        topology.graphLock = &graphLock;
        std::atomic<bool> uiDone{false};
        std::atomic<int> badCycles{0};
        std::atomic<int> cycles{0};
        std::thread engineThread([&] {
            while (!uiDone.load() || cycles.load() < 300) {
                if (graphLock.try_lock()) {
                    bool exact = false;
                    if (!SlsCycle(capsule, engine.Get(), &exact))
                        badCycles.fetch_add(1);
                    cycles.fetch_add(1);
                    graphLock.unlock();
                    // A render engine waits for its next period after a cycle; spinning straight
                    // back to the lock starves the editing thread's wait on many cores.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < 300; ++i) {
            CTopologyEditGuard guard(&topology, TOPO_EDIT_DEFAULT);
            // Front left and back left trade places, and back again.
            props->AssignChannel(0, 0, i % 2 == 0 ? backLeft : frontLeft);
            props->SetInstanceBypass(static_cast<std::uint32_t>(i % 4), i % 3 == 0);
            std::this_thread::yield();
        }
        {
            CTopologyEditGuard guard(&topology, TOPO_EDIT_DEFAULT);
            props->AssignChannel(0, 0, frontLeft);
            for (std::uint32_t n = 0; n < 4; ++n)
                props->SetInstanceBypass(n, 0);
        }
        uiDone.store(true);
        engineThread.join();
        topology.graphLock = nullptr;
        EXPECT_EQ(badCycles.load(), 0);

        // Quiet again: every channel through its own instance once.
        bool exact = false;
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(SlsCycle(capsule, engine.Get(), &exact));
            EXPECT_TRUE(exact) << i;
        }
        capsule.Stop();
        capsule.SetFilter(nullptr);
    }
    engine->Decommit();
    ProgramAudRefClockHook().ReleaseAudRefClock();
    platform::com::UnregisterInprocServer(CLSID_TestGainPlugin);
}

}  // namespace
