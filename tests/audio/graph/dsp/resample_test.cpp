#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/graph/dsp/resample.h"

namespace {

TEST(Resample, DeltaZeroLeavesEveryFormUnchanged) {
    for (std::int32_t channels : {1, 2, 3}) {
        std::vector<std::int16_t> s16 = {1, -2, 300, -32768, 32767, 7, 8, 9, -10, 11, 12, 13};
        std::vector<std::int32_t> s32 = {1, -2, 300, INT32_MIN, INT32_MAX, 7, 8, 9, -10, 11, 12, 13};
        std::vector<float> sf = {0.1f, -0.2f, 3e10f, -1e-30f, 5, 6, 7, 8, 9, 10, 11, 12};
        const auto a = s16;
        const auto b = s32;
        const auto c = sf;
        const std::int32_t n = 12 / channels;
        Resample16(0, channels, s16.data(), n, 0);
        Resample32(0, channels, s32.data(), n, 0, true);
        ResampleFloat(0, channels, sf.data(), n, 0);
        EXPECT_EQ(s16, a) << channels;
        EXPECT_EQ(s32, b) << channels;
        EXPECT_EQ(sf, c) << channels;
    }
}

TEST(Resample, LinearValuesTruncateTowardsZeroAndRepeatTheLastFrame) {
    // Stereo 16-bit, 3 frames to 2: positions 0 and 1.5.
    std::vector<std::int16_t> shrink = {10, -1, 1, -1, 2, -2};
    Resample16(0, 2, shrink.data(), 3, -1);
    EXPECT_EQ(std::vector<std::int16_t>(shrink.begin(), shrink.begin() + 4),
              (std::vector<std::int16_t>{10, -1, 1, -1}));
    std::vector<std::int16_t> half = {0, 0, 1, -1, 2, -2};
    Resample16(0, 2, half.data(), 3, -1);
    EXPECT_EQ(half[2], 1);   // 1.5 truncated
    EXPECT_EQ(half[3], -1);  // -1.5 truncated towards zero
    // Mono float, 4 frames to 5: positions 0, 0.8, 1.6, 2.4, 3.2.
    std::vector<float> grow = {0.0f, 10.0f, 20.0f, 40.0f, -1.0f};
    ResampleFloat(0, 1, grow.data(), 4, 1);
    EXPECT_EQ(grow, (std::vector<float>{0.0f, 8.0f, 16.0f, 28.0f, 40.0f}));
    // Packed 24-bit samples are widened first.
    std::vector<std::uint8_t> packed(4 * 4, 0xAA);
    const std::uint8_t three[9] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFE, 0xFF, 0xFF};
    std::memcpy(packed.data(), three, 9);
    Resample32(0, 1, packed.data(), 3, 1, false);
    std::int32_t words[4];
    std::memcpy(words, packed.data(), sizeof words);
    EXPECT_EQ(words[0], 8388607);
    EXPECT_EQ(words[3], -2);
    EXPECT_EQ(words[1], static_cast<std::int32_t>(8388607 + 0.75 * (-8388608.0 - 8388607)));
}

// Blocks of exactly max(n, n + delta) frames (ASan sees any access past
// them) for every form: a linear block keeps its first frame, a grown one ends
// with the last input frame, and shapes with no output frame leave the block
// alone.
template <class T>
void resampleEndsCheck(const T* got, const std::vector<T>& before, std::int32_t channels,
                       std::int32_t n, std::int32_t m, bool touched, bool linear,
                       const std::string& what) {
    if (!touched || n <= 0 || m <= 0) {
        EXPECT_TRUE(std::equal(before.begin(), before.end(), got)) << what;
        return;
    }
    if (!linear) {
        return;
    }
    for (std::int32_t c = 0; c < channels; ++c) {
        EXPECT_EQ(got[c], before[c]) << what;
        if (m > n) {
            EXPECT_EQ(got[(m - 1) * channels + c], before[(n - 1) * channels + c]) << what;
        }
    }
}

TEST(Resample, CountsAtTheBufferEnds) {
    for (std::int32_t n = -1; n <= 6; ++n) {
        for (std::int32_t delta = -8; delta <= 6; ++delta) {
            const std::int32_t m = n + delta;
            const std::int32_t frames = std::max({n, m, 0});
            for (std::int32_t form = 0; form < 6; ++form) {
                const std::int32_t channels = form < 3 ? 1 + form : 2;
                const auto samples = static_cast<std::size_t>(frames * channels);
                const bool linear = form < 4;
                const std::string what = "form " + std::to_string(form) + " n " +
                                         std::to_string(n) + " delta " + std::to_string(delta);
                std::vector<std::int32_t> ints(samples);
                std::vector<std::int16_t> shorts(samples);
                std::vector<float> floats(samples);
                for (std::size_t i = 0; i < samples; ++i) {
                    ints[i] = 1000 * static_cast<std::int32_t>(i + 1);
                    shorts[i] = static_cast<std::int16_t>(100 * (i + 1));
                    floats[i] = 0.5f * static_cast<float>(i + 1);
                }
                // Heap blocks of exactly the size, so that ASan sees overruns.
                auto i32 = std::make_unique<std::int32_t[]>(samples);
                auto i16 = std::make_unique<std::int16_t[]>(samples);
                auto f32 = std::make_unique<float[]>(samples);
                std::copy(ints.begin(), ints.end(), i32.get());
                std::copy(shorts.begin(), shorts.end(), i16.get());
                std::copy(floats.begin(), floats.end(), f32.get());
                if (form < 3) {
                    ResampleFloat(1, channels, f32.get(), n, delta);
                } else if (form == 3) {
                    Resample16(1, channels, i16.get(), n, delta);
                    Resample32(1, channels, i32.get(), n, delta, true);
                } else if (form == 4) {
                    ResampleCubicFloat(1, f32.get(), n, delta);
                } else {
                    ResampleCubic16(1, i16.get(), n, delta);
                    ResampleCubic32(1, i32.get(), n, delta);
                }
                const bool floatForm = form < 3 || form == 4;
                resampleEndsCheck(f32.get(), floats, channels, n, m, floatForm, linear, what);
                resampleEndsCheck(i16.get(), shorts, channels, n, m, !floatForm, linear, what);
                resampleEndsCheck(i32.get(), ints, channels, n, m, !floatForm, linear, what);
            }
        }
    }
    // A packed 24-bit block widened in place needs 4 bytes a sample.
    for (std::int32_t n = 1; n <= 5; ++n) {
        auto bytes = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(n) * 2 * 4);
        std::fill(bytes.get(), bytes.get() + n * 2 * 4, std::uint8_t{1});
        Resample32(3, 2, bytes.get(), n, 0, false);
        std::int32_t last;
        std::memcpy(&last, bytes.get() + (2 * n - 1) * 4, 4);
        EXPECT_EQ(last, 0x010101) << n;
    }
}

// Priming a slot with four frames fixes its history whatever it held; the next
// block, doubled, interpolates between the middle samples of the history.
std::vector<float> cubicRun(std::int32_t primeIndex, std::int32_t runIndex) {
    std::vector<float> prime = {1, -1, 2, -2, 4, -4, 8, -8};
    ResampleCubicFloat(primeIndex, prime.data(), 4, 0);
    std::vector<float> block = {16, -16, 32, -32, 0, 0, 0, 0};
    ResampleCubicFloat(runIndex, block.data(), 2, 2);
    return block;
}

TEST(Resample, CubicInterpolatesFromItsHistory) {
    // Left: history 1, 2, 4, 8, then 16 and 32 enter; outputs at t = 0, 0.5.
    const std::vector<float> expected = {4, -4, 5.25f, -5.25f, 8, -8, 10.5f, -10.5f};
    EXPECT_EQ(cubicRun(17, 17), expected);
    EXPECT_EQ(cubicRun(200, 0), expected) << "slot 200 is slot 0";
    EXPECT_EQ(cubicRun(-3, 0), expected) << "slot -3 is slot 0";
    EXPECT_NE(cubicRun(18, 19), expected) << "other slots keep their own history";

    std::vector<std::int16_t> prime16 = {1, -1, 2, -2, 4, -4, 8, -8};
    ResampleCubic16(21, prime16.data(), 4, 0);
    std::vector<std::int16_t> block16 = {16, -16, 32, -32, 0, 0, 0, 0};
    ResampleCubic16(21, block16.data(), 2, 2);
    EXPECT_EQ(block16, (std::vector<std::int16_t>{4, -4, 5, -5, 8, -8, 10, -10}));
}

TEST(Resample, ScrubModeGrowsStereoBlocksCubically) {
    std::vector<std::int16_t> prime = {1, -1, 2, -2, 4, -4, 8, -8};
    ResampleCubic16(30, prime.data(), 4, 0);
    SetScrubResampling(true);
    std::vector<std::int16_t> block = {16, -16, 32, -32, 0, 0, 0, 0};
    Resample16(30, 2, block.data(), 2, 2);
    std::vector<std::int16_t> mono = {16, 32, 0, 0};
    Resample16(30, 1, mono.data(), 2, 2);
    SetScrubResampling(false);
    EXPECT_EQ(block, (std::vector<std::int16_t>{4, -4, 5, -5, 8, -8, 10, -10}));
    EXPECT_EQ(mono, (std::vector<std::int16_t>{16, 24, 32, 32})) << "mono stays linear";
}

TEST(Resample, CubicOvershootIsLimitedToTheSampleRange) {
    std::vector<std::int16_t> prime = {0, 0, -32768, 0, 32767, 0, 32767, 0};
    ResampleCubic16(40, prime.data(), 4, 0);
    std::vector<std::int16_t> block = {-32768, 0, 0, 0, 0, 0, 0, 0};
    ResampleCubic16(40, block.data(), 1, 3);
    // h = -32768, 32767, 32767, -32768 at t = 0.25 would give 45055.
    EXPECT_EQ(block[2], 32767);
}

}  // namespace
