#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/graph/vector/level_kernels.h"

namespace {

using Pcm16Kernel = void (*)(VUMeterLevel*, std::int32_t, std::uint32_t, const std::int16_t*,
                             std::int32_t);
using FloatKernel = void (*)(VUMeterLevel*, std::int32_t, std::uint32_t, const float*,
                             std::int32_t);

struct LevelPcmVariant {
    const char* name;
    Pcm16Kernel run;
};
const LevelPcmVariant kLevelPcmVariants[] = {{"plain", &LevelKernelPcm16},
                                             {"sse", &LevelKernelPcm16Sse}};

struct LevelFloatVariant {
    const char* name;
    FloatKernel run;
};
const LevelFloatVariant kLevelFloatVariants[] = {{"plain", &LevelKernelFloat},
                                                 {"sse", &LevelKernelFloatSse}};

// Left samples peak at 1,000, right ones at 20,000; the peaks sit at several
// places of the block so that both the vector part and the single samples
// around it carry one.
TEST(LevelKernels, StereoPeaksLandInTheirChannelsAtEveryAlignment) {
    constexpr std::int32_t kFrames = 53;
    for (const auto& v : kLevelPcmVariants) {
        for (std::int32_t offset = 0; offset < 16; ++offset) {
            for (std::int32_t peakFrame : {0, 3, 20, kFrames - 1}) {
                std::vector<std::int16_t> data(offset + 2 * kFrames);
                for (std::int32_t f = 0; f < kFrames; ++f) {
                    data[offset + 2 * f] = static_cast<std::int16_t>(f % 2 ? -(f * 7 % 999) : f * 5 % 999);
                    data[offset + 2 * f + 1] = static_cast<std::int16_t>(-(f * 311 % 19999));
                }
                data[offset + 2 * peakFrame] = -1000;
                data[offset + 2 * peakFrame + 1] = 20000;
                VUMeterLevel rec[2] = {{5.0f, 0.0f, 77.0f}, {5.0f, 0.0f, 77.0f}};
                v.run(rec, 2, 1, data.data() + offset, kFrames);
                EXPECT_EQ(rec[0].peak, 1000.0f) << v.name << " offset " << offset << " at " << peakFrame;
                EXPECT_EQ(rec[1].peak, 20000.0f) << v.name << " offset " << offset << " at " << peakFrame;
                EXPECT_EQ(rec[0].sum, 0.0f) << "no sum without flag 2";
                EXPECT_EQ(rec[0].hold, 77.0f);
            }
        }
    }
}

TEST(LevelKernels, MostNegativeSampleCountsAsItsMagnitude) {
    for (const auto& v : kLevelPcmVariants) {
        std::vector<std::int16_t> data(40, 3);
        data[17] = -32768;
        VUMeterLevel rec{0.0f, 0.0f, 0.0f};
        v.run(&rec, 1, 0, data.data(), 40);
        EXPECT_EQ(rec.peak, 32768.0f) << v.name;
        VUMeterLevel higher{40000.0f, 0.0f, 0.0f};
        v.run(&higher, 1, 0, data.data(), 40);
        EXPECT_EQ(higher.peak, 40000.0f) << v.name << ": a peak is never lowered";
    }
}

TEST(LevelKernels, FloatBlockOfHalvesAddsItsSquares) {
    for (const auto& v : kLevelFloatVariants) {
        for (std::int32_t offset = 0; offset < 4; ++offset) {
            std::vector<float> data(offset + 8, 9.0f);
            std::fill(data.begin() + offset, data.end(), 0.5f);
            VUMeterLevel rec{0.0f, 1.0f, 0.0f};
            v.run(&rec, 1, 2, data.data() + offset, 8);
            EXPECT_EQ(rec.sum, 3.0f) << v.name << " offset " << offset;
            EXPECT_EQ(rec.peak, 0.25f) << v.name << " offset " << offset;
        }
    }
}

// Plain and vector variants over random blocks: equal peaks, sums equal up
// to the rounding of single-precision accumulation.
TEST(LevelKernels, VariantsAgreeOnRandomBlocks) {
    std::uint32_t seed = 5;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (std::int32_t channels : {1, 2, 3}) {
        for (std::int32_t frames : {0, 1, 7, 64, 301}) {
            const std::int32_t used = channels > 2 ? 2 : channels;
            std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames * used) + 1);
            std::vector<float> flt(static_cast<std::size_t>(frames * used) + 1);
            for (std::size_t i = 0; i < pcm.size(); ++i) {
                pcm[i] = static_cast<std::int16_t>(next() >> 16);
                flt[i] = static_cast<float>(static_cast<std::int32_t>(next())) / 2147483648.0f;
            }
            VUMeterLevel a[2] = {}, b[2] = {}, c[2] = {}, d[2] = {};
            LevelKernelPcm16(a, channels, 3, pcm.data() + 1, frames);
            LevelKernelPcm16Sse(b, channels, 3, pcm.data() + 1, frames);
            LevelKernelFloat(c, channels, 3, flt.data() + 1, frames);
            LevelKernelFloatSse(d, channels, 3, flt.data() + 1, frames);
            for (std::int32_t ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(a[ch].peak, b[ch].peak) << channels << "/" << frames;
                EXPECT_EQ(c[ch].peak, d[ch].peak) << channels << "/" << frames;
                EXPECT_NEAR(a[ch].sum, b[ch].sum, 1e-5 * a[ch].sum) << channels << "/" << frames;
                EXPECT_NEAR(c[ch].sum, d[ch].sum, 1e-5 * c[ch].sum) << channels << "/" << frames;
                if (ch >= used || frames == 0) {
                    EXPECT_EQ(a[ch].peak, 0.0f) << "record " << ch << " untouched";
                    EXPECT_EQ(c[ch].sum, 0.0f);
                }
            }
        }
    }
}

}  // namespace
