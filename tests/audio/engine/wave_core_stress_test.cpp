// Completions from several threads at once: a simulated input reports filled buffers on the
// wave API's callback thread while two threads account output completions of one block and a
// third takes the completion count away, as the audio thread does. No completion may be lost
// or counted twice.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/engine/core32.h"
#include "platform/audio/devices.h"
#include "platform/system/clock.h"
#include "tests/platform/audio/wave_test_support.h"

namespace {

// Queues 64 input buffers on a simulated device, then steps a manual clock to complete them while
// other threads count output completions and empty the shared count. The output block is never
// opened: its completions are made by calling the handler directly. Totals are compared after the
// threads have been joined, so nothing is still changing them.
TEST(WaveCoreStress, CompletionsOnSeveralThreadsAreAllCounted) {
    platform::ManualClock clock;
    CCore32& core = CCore32::Instance();
    // The core is one shared instance, so a count left by an earlier test would spoil the total.
    core.m_completionCount.store(0);

    platform::audio::SimulatedOptions o;
    o.name = u"Stress Recorder";
    platform::audio::AddSimulatedPair(o);
    std::uint32_t inId = 0xFFFF;
    for (std::uint32_t i = 0; i < core.InGetNumDevs(); ++i) {
        CoreDeviceCaps caps;
        if (core.InGetDevCaps(i, &caps) == MMSYSERR_NOERROR &&
            caps.name == CString(u"Stress Recorder")) {
            inId = i;
        }
    }
    ASSERT_NE(inId, 0xFFFFu);

    constexpr int kInputs = 64;
    DeviceBlock* in = core.AllocDeviceBlock(kInputs, kInputs, 1920);
    ASSERT_NE(in, nullptr);
    // 480 frames of 2 channels at 2 bytes are the 1920 bytes allocated for each header, and 480 /
    // 48000 s is the 10 ms the clock moves.
    in->SetFormat(wave_test::pcm(2, 48000, 16));  // 10 ms per header
    for (int i = 0; i < kInputs; ++i) {
        in->frameCounts[i] = 480;
    }
    ASSERT_EQ(core.InOpen(in, inId, kCoreOpenCallback), MMSYSERR_NOERROR);
    for (int i = 0; i < kInputs; ++i) {
        ASSERT_EQ(core.InPrepareHeader(in, i), MMSYSERR_NOERROR);
        ASSERT_EQ(core.InAddBuffer(in, i), MMSYSERR_NOERROR);
    }

    DeviceBlock* out = core.AllocDeviceBlock(2, 2, 1920);
    ASSERT_NE(out, nullptr);
    out->hasPositionSink = true;

    constexpr int kPerThread = 20000;
    std::atomic<bool> accounting{true};
    std::atomic<std::int64_t> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                core.OutOnDone(kCoreOutputDone, out, nullptr);
            }
        });
    }
    std::thread taker([&] {
        while (accounting.load()) {
            taken += core.m_completionCount.exchange(0);
        }
    });

    ASSERT_EQ(core.InStart(in), MMSYSERR_NOERROR);
    for (int k = 1; k <= kInputs; ++k) {
        clock.advance(10);
        // Waiting after each step keeps the clock from running ahead of the callback thread.
        ASSERT_TRUE(wave_test::eventually([&] { return in->outstanding.load() == kInputs - k; }));
    }
    for (auto& t : threads) {
        t.join();
    }
    accounting = false;
    taker.join();
    // Collects what came in after the taker's last exchange.
    taken += core.m_completionCount.exchange(0);

    EXPECT_EQ(taken.load(), 2 * kPerThread);
    EXPECT_EQ(out->completedCount, 2 * kPerThread);
    // No output buffer was ever queued, so each completion takes the number one further below
    // zero.
    EXPECT_EQ(out->outstanding.load(), -2 * kPerThread);
    EXPECT_EQ(out->reentryCount.load(), 0);
    EXPECT_EQ(in->completedCount, kInputs);
    EXPECT_EQ(in->processedTotal, kInputs * 480);
    EXPECT_EQ(in->basePosition, kInputs * 480);
    // After 64 completions the index has gone once round the ring and is back at 0.
    EXPECT_EQ(in->ringIndex, 0);

    ASSERT_EQ(core.InReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(core.InClose(in), MMSYSERR_NOERROR);
    core.FreeDeviceBlock(in);
    core.FreeDeviceBlock(out);
    platform::audio::RemoveSimulatedPairs();
}

}  // namespace
