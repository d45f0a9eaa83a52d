// A capsule processing 64-frame stereo cycles on an engine thread while the
// user-interface thread restarts its graph and switches its input on and
// off; afterwards a warm cycle allocates nothing on the engine thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/host/dx_filter_capsule.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/plugins/gain_plugin.h"

VEXIL_COUNT_ALLOCATIONS()

namespace {

using platform::com::ComPtr;

constexpr LONG kCssFrames = 64;

// One engine cycle: a ramp in, the scaled ramp out when the graph delivered.
// False when an output arrived with the wrong audio; *delivered tells
// whether one arrived at all.
bool CssCycle(CDxFilterCapsule& capsule, IMemAllocator* engine, bool* delivered = nullptr) {
    // Cleared before anything can return, so a caller reusing the flag does not see the previous
    // cycle's answer.
    if (delivered)
        *delivered = false;
    IMediaSample* in = nullptr;
    // Running out of engine buffers counts as a bad cycle.
    if (engine->GetBuffer(&in, nullptr, nullptr, 0) != S_OK)
        return false;
    BYTE* p = nullptr;
    in->GetPointer(&p);
    for (LONG i = 0; i < kCssFrames * 2; ++i) {
        const float v = static_cast<float>(i);
        std::memcpy(p + i * 4, &v, 4);
    }
    in->SetActualDataLength(kCssFrames * 8);
    // The result is not checked: while the graph restarts or the input is off there may be nothing
    // to process, and only audio that does arrive is judged.
    capsule.PutInput(0, in);
    // Drops this function's own reference; what the capsule still needs it must hold itself.
    in->Release();
    IMediaSample* out = nullptr;
    bool good = true;
    // No output leaves `good` true, because a restart or a disabled input may swallow a cycle.
    if (capsule.GetOutput(0, &out) == S_OK && out) {
        BYTE* q = nullptr;
        out->GetPointer(&q);
        float v = 0;
        // Float 10 is the left channel of frame 5, where the ramp put 10.0, so the plug-in must
        // return 10 × its gain.
        std::memcpy(&v, q + 10 * 4, 4);
        if (delivered)
            *delivered = true;
        good = out->GetActualDataLength() == kCssFrames * 8 && v == 10.0f * kTestGainPluginGain;
        out->Release();
    }
    return good;
}

TEST(DxFilterCapsuleStress, EngineCyclesWhileTheGraphRestartsAndTheInputToggles) {
    // Outlives the inner scope below, so the plug-in's code stays loaded until the capsule is
    // gone.
    platform::DynamicLibrary lib;
    ASSERT_TRUE(lib.load(std::filesystem::absolute(VEXIL_GAIN_PLUGIN_LIBRARY))) << lib.error();
    auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    ProgramAudRefClockHook().EnsureAudRefClock();

    ComPtr<IMemAllocator> pool;
    ComPtr<IMemAllocator> engine;
    ASSERT_EQ(CreateAudMemAllocator(pool.GetAddressOf(), "capsule pool"), S_OK);
    ASSERT_EQ(CreateAudMemAllocator(engine.GetAddressOf(), "engine pool"), S_OK);
    // Eight buffers of 64 × 8 = 512 bytes, one stereo block each.
    ALLOCATOR_PROPERTIES want{8, kCssFrames * 8, 1, 0};
    ALLOCATOR_PROPERTIES got{};
    ASSERT_EQ(engine->SetProperties(&want, &got), S_OK);
    ASSERT_EQ(engine->Commit(), S_OK);
    {
        CDxFilterCapsule capsule;
        ASSERT_EQ(capsule.CreateGraph(), S_OK);
        ASSERT_EQ(capsule.SetSampleRate(48000), S_OK);
        ASSERT_EQ(capsule.SetBlockSizes(kCssFrames, kCssFrames), S_OK);
        ASSERT_EQ(capsule.SetAllocator(pool.Get()), S_OK);
        ComPtr<IBaseFilter> plugin;
        ASSERT_EQ(CoCreateInstance(CLSID_TestGainPlugin, nullptr, CLSCTX_INPROC_SERVER,
                                   platform::com::uuidof<IBaseFilter>(),
                                   platform::com::ppvArg(plugin.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(capsule.SetFilter(plugin.Get()), S_OK);
        ASSERT_EQ(capsule.Reconnect(), S_OK);

        // Shared between the two threads, hence atomic.
        std::atomic<bool> uiDone{false};
        std::atomic<int> badOutputs{0};
        std::atomic<int> cycles{0};
        std::thread engineThread([&] {
            // Both conditions must be met to stop: the engine keeps cycling while the other thread
            // is busy, and still completes 500 cycles if that thread finishes early.
            while (!uiDone.load() || cycles.load() < 500) {
                if (!CssCycle(capsule, engine.Get()))
                    badOutputs.fetch_add(1);
                cycles.fetch_add(1);
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < 400; ++i) {
            capsule.RestartGraph(i);
            // Off when i is a multiple of 3 and on for the next two passes. Neither this result
            // nor the restart's is checked; the engine thread judges the audio.
            capsule.EnableInput(0, static_cast<std::uint32_t>(i % 3 != 0));
            std::this_thread::yield();
        }
        // The last pass, i = 399, is a multiple of 3 and leaves the input off; without this the
        // counted cycles below would deliver nothing.
        capsule.EnableInput(0, 1);
        uiDone.store(true);
        // Joined before the count is read and before the capsule is used from this thread.
        engineThread.join();
        EXPECT_EQ(badOutputs.load(), 0);

        // Quiet again: warm up, then count.
        bool delivered = false;
        // First-time allocations may happen in these cycles, ahead of the count.
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE(CssCycle(capsule, engine.Get(), &delivered));
        // The counter belongs to the calling thread, so the counted cycles run right here and not
        // on another thread.
        const std::uint64_t before = vexil_test::AllocationsOnThisThread();
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(CssCycle(capsule, engine.Get(), &delivered));
            // Required for each counted cycle; otherwise an idle capsule would pass the allocation
            // check without doing any work.
            ASSERT_TRUE(delivered) << i;
        }
        EXPECT_EQ(vexil_test::AllocationsOnThisThread() - before, 0u);
    }
    engine->Decommit();
    ProgramAudRefClockHook().ReleaseAudRefClock();
    // Undoes the registration made at the start, once the scope above has let go of the plug-in.
    platform::com::UnregisterInprocServer(CLSID_TestGainPlugin);
}

}  // namespace
