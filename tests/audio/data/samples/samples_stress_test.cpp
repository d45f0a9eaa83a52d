#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/data/samples/dither.h"
#include "audio/data/samples/locked_mem_buf.h"
#include "audio/data/samples/sample_settings.h"
#include "audio/data/samples/zero_fill.h"

namespace {

// Two rendering threads dither and zero-fill while the settings change under
// them and a third thread allocates, looks up and touches locked blocks.
TEST(SampleKernelStress, TwoThreadsDitherAndZeroFill) {
    std::atomic<bool> go{false};
    std::atomic<int> bad{0};
    auto render = [&] {
        while (!go.load())
            std::this_thread::yield();
        CDitherState state;
        std::vector<float> block(128);
        std::vector<std::int32_t> ints(128);
        for (int round = 0; round < 400; ++round) {
            ZeroFillBuffer(block.data(), 128);
            ApplyDither(&state, block.data(), 128, 8, 2, round % 2 ? 44100 : 96000);
            ApplyDitherInt(&state, ints.data(), 128, 8, 2, 48000);
            for (float v : block) {
                if (!std::isfinite(v) || std::fabs(v) > 1.0f)
                    bad.fetch_add(1);
            }
        }
    };
    std::thread a(render), b(render);
    std::thread settings([&] {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 400; ++i) {
            SetZeroFillMethod(2 + i % 3);
            SetZeroFillDb(i % 2 ? 300.0 : 120.0);
            SetDitherAlgorithm(i % 5);
            CLockedMemBuf buf;
            if (buf.Alloc(4096 * (1 + i % 3))) {
                if (FindLockedMemBuf(buf.Data()) != &buf)
                    bad.fetch_add(1);
                TouchLockedMemory();
            }
        }
    });
    go.store(true);
    a.join();
    b.join();
    settings.join();
    SetZeroFillMethod(kDefaultZeroFillMethod);
    SetZeroFillDb(kDefaultZeroFillDb);
    SetDitherAlgorithm(kDefaultDitherAlgorithm);
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
