#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/graph/dsp/mix_kernels.h"
#include "audio/graph/dsp/resample.h"
#include "audio/graph/vector/cpu_features.h"

namespace {

// Mix threads run blocks of their own (float stereo, aligned, so the SIMD
// path may be taken) while another thread flips the engine settings; each
// result stays within one float step of the double-precision value. Each
// thread also resamples in its own history slot.
TEST(MixKernelsStress, ThreadsMixAndResampleWhileSettingsChange) {
    std::atomic<bool> stop{false};
    std::atomic<std::int32_t> bad{0};
    std::thread flipper([&] {
        for (std::int32_t i = 0; !stop.load(); ++i) {
            SetEnableSseMixing(i & 1);
            SetDezipperUsec(40 + (i & 15));
        }
    });
    std::vector<std::thread> mixers;
    for (std::int32_t t = 0; t < 3; ++t) {
        mixers.emplace_back([&, t] {
            EXPECT_EQ(DetectCpuFeature(28), DetectCpuFeature(28));
            alignas(16) float src[256];
            alignas(16) float dst[256];
            for (std::int32_t i = 0; i < 256; ++i) src[i] = 0.25f + 0.001f * static_cast<float>(i + t);
            for (std::int32_t round = 0; round < 2000; ++round) {
                for (float& d : dst) d = 1.0f;
                MixBlock b{};
                b.dst = dst;
                b.src = src;
                b.frames = 128;
                b.gain0 = 0.75;
                b.gain1 = 0.5;
                b.bytesPerSample = 4;
                b.srcChannels = 2;
                b.dstChannels = 2;
                MixBlock ramp{};
                PlanGainRamp(b, ramp, 0.75, 0.5, 48000.0);
                MixSamplesIntoFloat(b, 1, nullptr);
                for (std::int32_t i = 0; i < 256; ++i) {
                    const float want = static_cast<float>(1.0 + src[i] * (i % 2 ? 0.5 : 0.75));
                    const auto apart = std::llabs(static_cast<std::int64_t>(std::bit_cast<std::int32_t>(dst[i])) -
                                                  std::bit_cast<std::int32_t>(want));
                    if (apart > 1 || ramp.frames != 0) {
                        bad.fetch_add(1);
                    }
                }
                float block[16] = {1, 2, 3, 4, 5, 6, 7, 8};
                ResampleCubicFloat(50 + t, block, 4, 4);
                ResampleFloat(50 + t, 2, block, 8, -4);
            }
        });
    }
    for (auto& m : mixers) m.join();
    stop.store(true);
    flipper.join();
    SetEnableSseMixing(kDefaultEnableSseMixing);
    SetDezipperUsec(kDefaultDezipperUsec);
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
