#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "audio/data/samples/sample_blocks.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T>
T blocksRead(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::int32_t blocksRead24(const std::uint8_t* p) {
    const std::uint32_t u = p[0] | (p[1] << 8) | (std::uint32_t{p[2]} << 16);
    return static_cast<std::int32_t>(u << 8) >> 8;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(SampleConversion, FloatToIntegerClampsThenRoundsHalfToEven) {
    struct Case {
        float in;
        std::int32_t as16;  // scale 32768
        std::int32_t as24;  // scale 8388608
    };
    const Case cases[] = {
        {1.0f, 32767, 8388607},
        {-1.0f, -32768, -8388608},
        {0.5f, 16384, 4194304},
        {2.0f, 32767, 8388607},
        {-2.0f, -32768, -8388608},
        {kNaN, 0, 0},
        {kInf, 32767, 8388607},
        {-kInf, -32768, -8388608},
        {1.5f / 32768.0f, 2, 384},  // a tie rounds to the even neighbour
        {2.5f / 32768.0f, 2, 640},
        {-2.5f / 32768.0f, -2, -640},
        {2.5f / 8388608.0f, 0, 2},
        {3.5f / 8388608.0f, 0, 4},
        {32767.4f / 32768.0f, 32767, 8388454},  // 8388454.4 as a float
    };
    for (const Case& c : cases) {
        std::int16_t i16 = 0x5555;
        FloatToInt16Block(&i16, &c.in, 1, 32768.0, 1, 2);
        EXPECT_EQ(i16, c.as16) << c.in;

        std::uint8_t packed[3] = {};
        FloatToInt24Block(packed, &c.in, 1, 8388608.0, 1, 3);
        EXPECT_EQ(blocksRead24(packed), c.as24) << c.in;

        std::int32_t word = 0x55555555;
        FloatTo24In32Block(&word, &c.in, 1, 8388608.0, 1, 4);
        EXPECT_EQ(word, c.as24) << c.in;
    }
}

// Long blocks go through the vector form where the scale allows it: every
// sample must come out as the one-sample form gives it (NaN, infinities,
// clamps, ties), at every position of a block with a tail.
TEST(SampleConversion, FloatToInt16BlocksMatchSampleBySample) {
    const float specials[] = {kNaN,   kInf,    -kInf,   2.0f,           -2.0f,
                              1.0f,   -1.0f,   0.0f,    -0.0f,          1.5f / 32768.0f,
                              2.5f / 32768.0f, -2.5f / 32768.0f, 32767.4f / 32768.0f,
                              -32768.6f / 32768.0f, 1e-40f, 0.3f, -0.7f, 3e38f, 0.5f / 32768.0f};
    std::vector<float> src;
    for (int repeat = 0; repeat < 3; ++repeat)
        src.insert(src.end(), std::begin(specials), std::end(specials));
    struct Way {
        double scale;
        std::int32_t channels;
        std::int32_t stride;
    };
    for (const Way way : {Way{32768.0, 1, 2}, Way{32768.0, 2, 4}, Way{1.0, 1, 2},
                          Way{65536.0, 1, 2}, Way{30000.0, 1, 2}, Way{0.5, 2, 4}}) {
        for (const std::size_t count : {std::size_t{8}, std::size_t{13}, src.size()}) {
            std::vector<std::int16_t> block(count, 0x5555);
            FloatToInt16Block(block.data(), src.data(), static_cast<std::int32_t>(count),
                              way.scale, way.channels, way.stride);
            for (std::size_t i = 0; i < count; ++i) {
                std::int16_t one = 0x5555;
                FloatToInt16Block(&one, &src[i], 1, way.scale, 1, 2);
                ASSERT_EQ(block[i], one) << "scale " << way.scale << ", sample " << i << " of "
                                         << count << ": " << src[i];
            }
        }
    }
}

TEST(SampleConversion, FloatToIntegerStridedFramesLeaveTheGapsAlone) {
    const float src[] = {0.25f, -0.25f, 0.5f, -0.5f, 1.0f};  // the odd last sample is no frame
    Bytes out(40, 0xEE);
    FloatToInt16Block(out.data(), src, 5, 32768.0, 2, 10);
    EXPECT_EQ(blocksRead<std::int16_t>(&out[0]), 8192);
    EXPECT_EQ(blocksRead<std::int16_t>(&out[2]), -8192);
    EXPECT_EQ(blocksRead<std::int16_t>(&out[10]), 16384);
    EXPECT_EQ(blocksRead<std::int16_t>(&out[12]), -16384);
    for (std::size_t i : {4u, 9u, 14u, 20u, 39u}) {
        EXPECT_EQ(out[i], 0xEE) << i;
    }

    Bytes out24(40, 0xEE);
    FloatToInt24Block(out24.data(), src, 4, 8388608.0, 2, 8);
    EXPECT_EQ(blocksRead24(&out24[0]), 2097152);
    EXPECT_EQ(blocksRead24(&out24[3]), -2097152);
    EXPECT_EQ(blocksRead24(&out24[8]), 4194304);
    EXPECT_EQ(blocksRead24(&out24[11]), -4194304);
    EXPECT_EQ(out24[6], 0xEE);
    EXPECT_EQ(out24[14], 0xEE);

    Bytes out32(40, 0xEE);
    FloatTo24In32Block(out32.data(), src, 4, 8388608.0, 2, 12);
    EXPECT_EQ(blocksRead<std::int32_t>(&out32[4]), -2097152);
    EXPECT_EQ(blocksRead<std::int32_t>(&out32[12]), 4194304);
    EXPECT_EQ(out32[8], 0xEE);

    // Mono, or a stride equal to the packed frame, packs every sample.
    Bytes packed(12, 0xEE);
    FloatToInt16Block(packed.data(), src, 5, 32768.0, 2, 4);
    EXPECT_EQ(blocksRead<std::int16_t>(&packed[8]), 32767);
    EXPECT_EQ(packed[10], 0xEE);
}

TEST(SampleConversion, IntegersToFloats) {
    const std::uint8_t u8[] = {0, 128, 255};
    float f[3];
    UInt8ToFloatBlock(f, u8, 3, 1.0 / 128.0);
    EXPECT_FLOAT_EQ(f[0], -1.0f);
    EXPECT_FLOAT_EQ(f[1], 0.0f);
    EXPECT_FLOAT_EQ(f[2], 127.0f / 128.0f);

    const std::uint8_t i24[] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF};
    Int24ToFloatBlock(f, i24, 3, 0.5);
    EXPECT_EQ(f[0], 8388607 * 0.5f);
    EXPECT_EQ(f[1], -8388608 * 0.5f);
    EXPECT_EQ(f[2], -0.5f);

    const std::int32_t i32[] = {std::numeric_limits<std::int32_t>::min(), 1 << 20, -3};
    Int32ToFloatBlock(f, i32, 3, 1.0 / 2147483648.0);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 1.0f / 2048.0f);
    EXPECT_EQ(f[2], static_cast<float>(-3.0 / 2147483648.0));
}

TEST(SampleConversion, SixteenAndTwentyFourBitConvertersRunInPlace) {
    constexpr std::int32_t kCount = 9;
    // The narrow samples at the start of the float buffer they become.
    std::vector<float> buffer(kCount);
    const std::int16_t s16[kCount] = {1, -1, 32767, -32768, 100, -100, 7, 8, 9};
    std::memcpy(buffer.data(), s16, sizeof s16);
    Int16ToFloatBlock(buffer.data(), buffer.data(), kCount, 1.0);
    for (std::int32_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(buffer[i], static_cast<float>(s16[i])) << i;
    }

    std::uint8_t s24[kCount * 3];
    for (std::int32_t i = 0; i < kCount; ++i) {
        const std::int32_t v = (i % 2 == 0 ? 1 : -1) * (i * 1000003 % 8388607);
        s24[3 * i] = static_cast<std::uint8_t>(v);
        s24[3 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        s24[3 * i + 2] = static_cast<std::uint8_t>(v >> 16);
    }
    std::memcpy(buffer.data(), s24, sizeof s24);
    Int24ToFloatBlock(buffer.data(), buffer.data(), kCount, 1.0);
    for (std::int32_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(buffer[i], static_cast<float>(blocksRead24(&s24[3 * i]))) << i;
    }
}

// Packed 24-bit samples into floats at exact scales (powers of two, which
// take four samples a step) and others, into another buffer and in place,
// against the sample-by-sample form float(value x scale) bit for bit,
// widened in place into 32-bit words value x 256 and packed back, and split
// as stereo frames into two planes: every count from 0 to 70,
// the range's ends among the values, nothing written past the count.
TEST(SampleConversion, TwentyFourBitBlocksWidenAsSampleBySampleOnEveryCountAndScale) {
    constexpr float kGuard = -777.0f;
    const std::int32_t edges[] = {8388607, -8388608, 0, -1, 1, -8388607, 4194304, 123456};
    for (double scale : {1.0, std::ldexp(1.0, -23), 0.5, 4.0, 0.3, 1.0 / 3.0, std::ldexp(1.0, 110)}) {
        for (std::int32_t count = 0; count <= 70; ++count) {
            std::vector<std::uint8_t> packed(3 * count);
            std::vector<float> expected(count + 2, kGuard);
            for (std::int32_t i = 0; i < count; ++i) {
                const std::int32_t v = i < 8 ? edges[(i + count) % 8] : (i * 1000003 + count) % 16777216 - 8388608;
                packed[3 * i] = static_cast<std::uint8_t>(v);
                packed[3 * i + 1] = static_cast<std::uint8_t>(v >> 8);
                packed[3 * i + 2] = static_cast<std::uint8_t>(v >> 16);
                expected[i] = static_cast<float>(blocksRead24(&packed[3 * i]) * scale);
            }
            std::vector<float> out(count + 2, kGuard);
            Int24ToFloatBlock(out.data(), packed.data(), count, scale);
            std::vector<float> inPlace(count + 2, kGuard);
            if (count > 0) std::memcpy(inPlace.data(), packed.data(), packed.size());
            Int24ToFloatBlock(inPlace.data(), inPlace.data(), count, scale);
            for (std::int32_t i = 0; i < count + 2; ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(expected[i]))
                    << "scale " << scale << " count " << count << " at " << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(inPlace[i]), std::bit_cast<std::uint32_t>(expected[i]))
                    << "in place, scale " << scale << " count " << count << " at " << i;
            }
            if (scale == 1.0) {
                std::vector<std::uint32_t> words(count + 2, 0xA5A5A5A5u);
                if (count > 0) std::memcpy(words.data(), packed.data(), packed.size());
                Widen24To32InPlace(words.data(), count);
                for (std::int32_t i = 0; i < count + 2; ++i) {
                    const std::uint32_t want =
                        i < count ? static_cast<std::uint32_t>(blocksRead24(&packed[3 * i])) << 8 : 0xA5A5A5A5u;
                    ASSERT_EQ(words[i], want) << "32-bit words, count " << count << " at " << i;
                }
                // Packed back in place, and from other words (their low bits
                // and top byte dropped by the shift and the packing) into
                // another buffer.
                Pack32To24Shifted(words.data(), words.data(), count, 8);
                ASSERT_EQ(0, count == 0 ? 0 : std::memcmp(words.data(), packed.data(), packed.size())) << count;
                std::vector<std::uint32_t> other(count);
                std::vector<std::uint8_t> out24(3 * count + 4, 0x5A);
                auto expected24 = out24;
                for (std::int32_t i = 0; i < count; ++i) {
                    other[i] = 0x9E3779B9u * static_cast<std::uint32_t>(i + 7 * count + 1);
                    const std::uint32_t v = other[i] >> 5;
                    expected24[3 * i] = static_cast<std::uint8_t>(v);
                    expected24[3 * i + 1] = static_cast<std::uint8_t>(v >> 8);
                    expected24[3 * i + 2] = static_cast<std::uint8_t>(v >> 16);
                }
                Pack32To24Shifted(out24.data(), other.data(), count, 5);
                ASSERT_EQ(out24, expected24) << "packed from other words, count " << count;
                // The values as count / 2 stereo frames split into two planes.
                const std::int32_t frames = count / 2;
                std::vector<std::uint8_t> left(3 * frames + 3, 0x5A);
                std::vector<std::uint8_t> right(3 * frames + 3, 0x5A);
                auto expectedLeft = left;
                auto expectedRight = right;
                for (std::int32_t f = 0; f < frames; ++f) {
                    std::memcpy(&expectedLeft[3 * f], &packed[6 * f], 3);
                    std::memcpy(&expectedRight[3 * f], &packed[6 * f + 3], 3);
                }
                SplitStereoToTwoPlanes(24, packed.data(), left.data(), right.data(), frames);
                ASSERT_EQ(left, expectedLeft) << "left plane, frames " << frames;
                ASSERT_EQ(right, expectedRight) << "right plane, frames " << frames;
            }
        }
    }
}

// Long blocks in place, where every output item overwrites source items.
TEST(SampleConversion, LongBlocksInPlace) {
    constexpr std::int32_t kCount = 1000;
    std::vector<std::int16_t> samples(kCount);
    for (std::int32_t i = 0; i < kCount; ++i) {
        samples[i] = static_cast<std::int16_t>(i * 977 - 32768);
    }
    std::vector<std::uint8_t> buf(kCount * 4);
    auto reset = [&] { std::memcpy(buf.data(), samples.data(), kCount * 2); };

    reset();
    Int16ToFloatBlock(reinterpret_cast<float*>(buf.data()), buf.data(), kCount, 2.0);
    for (std::int32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(blocksRead<float>(&buf[4 * i]), samples[i] * 2.0f) << i;
    }
    reset();
    Widen16BitSamplesInPlace(32, buf.data(), kCount);
    for (std::int32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(blocksRead<std::int32_t>(&buf[4 * i]), samples[i] * 65536) << i;
    }
    reset();
    Widen16BitSamplesInPlace(24, buf.data(), kCount);
    for (std::int32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(blocksRead24(&buf[3 * i]), samples[i] * 256) << i;
    }
    reset();
    DuplicateMonoToStereoInt(16, buf.data(), buf.data(), kCount);
    for (std::int32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(blocksRead<std::int16_t>(&buf[4 * i]), samples[i]) << i;
        ASSERT_EQ(blocksRead<std::int16_t>(&buf[4 * i + 2]), samples[i]) << i;
    }
    // And back down: mixing the duplicated frames gives the samples again.
    MixStereoToMonoInt(16, buf.data(), buf.data(), kCount);
    EXPECT_EQ(0, std::memcmp(buf.data(), samples.data(), kCount * 2));
}

TEST(SampleReshape, MixToMonoRoundsDownWithoutOverflow) {
    struct Case {
        std::int32_t bits;
        std::int32_t left, right, mono;
    };
    const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const Case cases[] = {
        {16, -3, 0, -2},
        {16, 3, 0, 1},
        {16, 32767, 32767, 32767},
        {16, -32768, -32768, -32768},
        {32, 1 << 30, 1 << 30, 1 << 30},
        {32, kMax, kMax, kMax},
        {32, kMin, kMin, kMin},
        {32, kMax, kMin, -1},
    };
    for (const Case& c : cases) {
        Bytes buf(16, 0xEE);
        const std::size_t bytes = c.bits / 8;
        std::memcpy(&buf[0], &c.left, bytes);  // little-endian: the low bytes
        std::memcpy(&buf[bytes], &c.right, bytes);
        MixStereoToMonoInt(c.bits, buf.data(), buf.data(), 1);  // in place
        const std::int32_t got =
            bytes == 2 ? blocksRead<std::int16_t>(&buf[0]) : blocksRead<std::int32_t>(&buf[0]);
        EXPECT_EQ(got, c.mono) << c.bits << ": " << c.left << " + " << c.right;
    }
}

TEST(SampleReshape, DuplicateSplitAndInterleave) {
    // Duplication in place: the stereo result overwrites its mono source.
    std::vector<std::uint16_t> mono = {0x8001, 0x0002, 0x7FFF, 0, 0, 0};
    DuplicateMonoToStereoInt(16, mono.data(), mono.data(), 3);
    EXPECT_EQ(mono, (std::vector<std::uint16_t>{0x8001, 0x8001, 2, 2, 0x7FFF, 0x7FFF}));
    std::vector<std::uint32_t> mono32 = {0x80000001u, 5u, 0, 0};
    DuplicateMonoToStereoInt(32, mono32.data(), mono32.data(), 2);
    EXPECT_EQ(mono32, (std::vector<std::uint32_t>{0x80000001u, 0x80000001u, 5u, 5u}));

    for (std::int32_t bits : {16, 24, 32}) {
        const std::size_t bytes = bits / 8;
        constexpr std::int32_t kFrames = 5;
        Bytes stereo(2 * kFrames * bytes);
        for (std::size_t i = 0; i < stereo.size(); ++i) {
            stereo[i] = static_cast<std::uint8_t>(i + 1);
        }
        Bytes left(kFrames * bytes), right(kFrames * bytes);
        SplitStereoToTwoPlanes(bits, stereo.data(), left.data(), right.data(), kFrames);
        for (std::int32_t f = 0; f < kFrames; ++f) {
            EXPECT_EQ(0, std::memcmp(&left[f * bytes], &stereo[2 * f * bytes], bytes)) << bits;
            EXPECT_EQ(0, std::memcmp(&right[f * bytes], &stereo[(2 * f + 1) * bytes], bytes))
                << bits;
        }
        // The one-buffer form puts the right plane stride x 2 (16-bit) or
        // stride x 4 bytes (wider samples) after the left one.
        const std::int32_t stride = 16;
        const std::size_t offset = stride * (bytes == 2 ? 2 : 4);
        Bytes planes(offset + kFrames * bytes, 0xEE);
        SplitStereoToPlanes(bits, stereo.data(), planes.data(), kFrames, stride);
        EXPECT_EQ(0, std::memcmp(planes.data(), left.data(), left.size())) << bits;
        EXPECT_EQ(0, std::memcmp(&planes[offset], right.data(), right.size())) << bits;
        EXPECT_EQ(planes[left.size()], 0xEE) << bits;

        Bytes back(stereo.size(), 0xEE);
        InterleavePlanesToStereo(bits, back.data(), left.data(), right.data(), kFrames);
        if (bits == 24) {
            EXPECT_EQ(back, Bytes(stereo.size(), 0xEE)) << "no packed 24-bit form";
        } else {
            EXPECT_EQ(back, stereo) << bits;
        }
    }
}

TEST(SampleReshape, ReverseKeepsEachFrameIntact) {
    for (std::int32_t bytes : {2, 3, 4, 6, 8}) {
        constexpr std::int32_t kFrames = 5;
        Bytes src(kFrames * bytes);
        for (std::int32_t f = 0; f < kFrames; ++f) {
            for (std::int32_t b = 0; b < bytes; ++b) {
                src[f * bytes + b] = static_cast<std::uint8_t>(0xA0 + 16 * f + b);  // frame A..E
            }
        }
        Bytes dst(src.size());
        ReverseFrames(bytes * 8, dst.data(), src.data(), kFrames);
        for (std::int32_t f = 0; f < kFrames; ++f) {
            EXPECT_EQ(0, std::memcmp(&dst[f * bytes], &src[(kFrames - 1 - f) * bytes], bytes))
                << bytes << "-byte frame " << f;
        }
    }
}

TEST(SampleReshape, WidenAndPack) {
    std::vector<std::uint32_t> wide(3);
    const std::int16_t s16[] = {-1, 0x1234, -32768};
    std::memcpy(wide.data(), s16, sizeof s16);
    Widen16BitSamplesInPlace(32, wide.data(), 3);
    EXPECT_EQ(wide, (std::vector<std::uint32_t>{0xFFFF0000u, 0x12340000u, 0x80000000u}));

    Bytes to24(9, 0xEE);
    std::memcpy(to24.data(), s16, sizeof s16);
    Widen16BitSamplesInPlace(24, to24.data(), 3);
    EXPECT_EQ(to24, (Bytes{0x00, 0xFF, 0xFF, 0x00, 0x34, 0x12, 0x00, 0x00, 0x80}));

    std::vector<std::uint32_t> w24(3);
    const std::uint8_t packed[] = {0x01, 0x02, 0x83, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00};
    std::memcpy(w24.data(), packed, sizeof packed);
    Widen24To32InPlace(w24.data(), 3);
    EXPECT_EQ(w24, (std::vector<std::uint32_t>{0x83020100u, 0x7FFFFF00u, 0u}));

    // Packing back from the upper 24 bits, in place.
    Pack32To24Shifted(w24.data(), w24.data(), 3, 8);
    Bytes back(9);
    std::memcpy(back.data(), w24.data(), 9);
    EXPECT_EQ(back, Bytes(packed, packed + 9));
    const std::uint32_t word = 0x12345678u;
    std::uint8_t low[3];
    Pack32To24Shifted(low, &word, 1, 0);
    EXPECT_EQ(blocksRead24(low), 0x345678);
}

TEST(SampleReshape, StridedZeroAndGather) {
    Bytes src(64);
    for (std::size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<std::uint8_t>(i);
    }
    struct Kernel {
        std::size_t item;
        void (*zero)(void*, std::int32_t, std::int32_t);
        void (*gather)(void*, const void*, std::int32_t, std::int32_t);
    };
    for (const Kernel& k :
         {Kernel{4, ZeroStrided32, GatherStrided32}, Kernel{6, ZeroStrided48, GatherStrided48},
          Kernel{8, ZeroStrided64, GatherStrided64}}) {
        const std::int32_t stride = 12;
        Bytes packed(3 * k.item);
        k.gather(packed.data(), src.data(), 3, stride);
        for (std::size_t n = 0; n < 3; ++n) {
            EXPECT_EQ(0, std::memcmp(&packed[n * k.item], &src[n * stride], k.item)) << k.item;
        }
        Bytes zeroed = src;
        k.zero(zeroed.data(), 3, stride);
        for (std::size_t i = 0; i < zeroed.size(); ++i) {
            const bool inItem = i < 3 * stride && i % stride < k.item;
            EXPECT_EQ(zeroed[i], inItem ? 0 : src[i]) << k.item << " byte " << i;
        }
    }
}

// Every kernel with counts 0 to 9: the bytes it may write end at the count,
// and the sources are exactly as long as the count, so a read past them is an
// address-sanitizer error.
TEST(SampleKernelBounds, NothingPastTheCount) {
    struct Kernel {
        std::string name;
        std::size_t srcBytesPerItem;
        // Bytes the kernel may write for n items.
        std::function<std::size_t(std::int32_t)> written;
        std::function<void(std::uint8_t* dst, const std::uint8_t* src, std::int32_t n)> run;
        bool inPlace = false;  // runs on dst alone, which holds the source
    };
    auto bytes = [](std::size_t per) { return [per](std::int32_t n) { return per * n; }; };
    auto strided = [](std::size_t item, std::int32_t stride) {
        return [item, stride](std::int32_t n) { return n == 0 ? 0 : (n - 1) * stride + item; };
    };
    auto f = [](const std::uint8_t* p) { return reinterpret_cast<const float*>(p); };
    auto fd = [](std::uint8_t* p) { return reinterpret_cast<float*>(p); };
    const std::vector<Kernel> kernels = {
        {"UInt8ToFloat", 1, bytes(4),
         [&](auto* d, auto* s, auto n) { UInt8ToFloatBlock(fd(d), s, n, 1.0 / 128); }},
        {"Int16ToFloat", 2, bytes(4),
         [&](auto* d, auto* s, auto n) { Int16ToFloatBlock(fd(d), s, n, 1.0); }},
        {"Int24ToFloat", 3, bytes(4),
         [&](auto* d, auto* s, auto n) { Int24ToFloatBlock(fd(d), s, n, 1.0); }},
        {"Int32ToFloat", 4, bytes(4),
         [&](auto* d, auto* s, auto n) { Int32ToFloatBlock(fd(d), s, n, 1.0); }},
        {"FloatToInt16", 4, bytes(2),
         [&](auto* d, auto* s, auto n) { FloatToInt16Block(d, f(s), n, 32768, 1, 2); }},
        {"FloatToInt16Strided", 4, [](std::int32_t n) { return n < 2 ? 0 : (n / 2 - 1) * 10 + 4; },
         [&](auto* d, auto* s, auto n) { FloatToInt16Block(d, f(s), n, 32768, 2, 10); }},
        {"FloatToInt24", 4, bytes(3),
         [&](auto* d, auto* s, auto n) { FloatToInt24Block(d, f(s), n, 8388608, 1, 3); }},
        {"FloatToInt24Strided", 4, [](std::int32_t n) { return n < 2 ? 0 : (n / 2 - 1) * 10 + 6; },
         [&](auto* d, auto* s, auto n) { FloatToInt24Block(d, f(s), n, 8388608, 2, 10); }},
        {"FloatTo24In32", 4, bytes(4),
         [&](auto* d, auto* s, auto n) { FloatTo24In32Block(d, f(s), n, 8388608, 1, 4); }},
        {"ZeroStrided32", 0, strided(4, 10),
         [](auto* d, auto*, auto n) { ZeroStrided32(d, n, 10); }},
        {"ZeroStrided48", 0, strided(6, 10),
         [](auto* d, auto*, auto n) { ZeroStrided48(d, n, 10); }},
        {"ZeroStrided64", 0, strided(8, 10),
         [](auto* d, auto*, auto n) { ZeroStrided64(d, n, 10); }},
        {"GatherStrided32", 0, bytes(4),
         [](auto* d, auto* s, auto n) { GatherStrided32(d, s, n, 10); }},
        {"GatherStrided48", 0, bytes(6),
         [](auto* d, auto* s, auto n) { GatherStrided48(d, s, n, 10); }},
        {"GatherStrided64", 0, bytes(8),
         [](auto* d, auto* s, auto n) { GatherStrided64(d, s, n, 10); }},
        {"Split16", 4, bytes(2),
         [](auto* d, auto* s, auto n) { SplitStereoToPlanes(16, s, d, n, 20); }},
        {"Split24", 6, bytes(3),
         [](auto* d, auto* s, auto n) { SplitStereoToPlanes(24, s, d, n, 10); }},
        {"Split32", 8, bytes(4),
         [](auto* d, auto* s, auto n) { SplitStereoToPlanes(32, s, d, n, 10); }},
        {"Interleave16", 2, bytes(4),
         [](auto* d, auto* s, auto n) { InterleavePlanesToStereo(16, d, s, s, n); }},
        {"Interleave32", 4, bytes(8),
         [](auto* d, auto* s, auto n) { InterleavePlanesToStereo(32, d, s, s, n); }},
        {"Mix16", 4, bytes(2), [](auto* d, auto* s, auto n) { MixStereoToMonoInt(16, s, d, n); }},
        {"Mix32", 8, bytes(4), [](auto* d, auto* s, auto n) { MixStereoToMonoInt(32, s, d, n); }},
        {"Duplicate16", 2, bytes(4),
         [](auto* d, auto* s, auto n) { DuplicateMonoToStereoInt(16, d, s, n); }},
        {"Duplicate32", 4, bytes(8),
         [](auto* d, auto* s, auto n) { DuplicateMonoToStereoInt(32, d, s, n); }},
        {"Pack32To24", 4, bytes(3),
         [](auto* d, auto* s, auto n) { Pack32To24Shifted(d, s, n, 8); }},
        {"Widen16To24", 2, bytes(3),
         [](auto* d, auto*, auto n) { Widen16BitSamplesInPlace(24, d, n); }, true},
        {"Widen16To32", 2, bytes(4),
         [](auto* d, auto*, auto n) { Widen16BitSamplesInPlace(32, d, n); }, true},
        {"Widen24To32", 3, bytes(4), [](auto* d, auto*, auto n) { Widen24To32InPlace(d, n); },
         true},
        {"Reverse16", 2, bytes(2), [](auto* d, auto* s, auto n) { ReverseFrames(16, d, s, n); }},
        {"Reverse24", 3, bytes(3), [](auto* d, auto* s, auto n) { ReverseFrames(24, d, s, n); }},
        {"Reverse32", 4, bytes(4), [](auto* d, auto* s, auto n) { ReverseFrames(32, d, s, n); }},
        {"Reverse48", 6, bytes(6), [](auto* d, auto* s, auto n) { ReverseFrames(48, d, s, n); }},
        {"Reverse64", 8, bytes(8), [](auto* d, auto* s, auto n) { ReverseFrames(64, d, s, n); }},
    };
    constexpr std::uint8_t kCanary = 0xC3;
    constexpr std::size_t kCanaryBytes = 16;
    for (const Kernel& k : kernels) {
        for (std::int32_t n = 0; n <= 9; ++n) {
            // Strided sources (per-item size 0 above) span n items 10 bytes apart.
            const std::size_t srcBytes =
                k.srcBytesPerItem != 0 ? k.srcBytesPerItem * n : (n == 0 ? 0 : (n - 1) * 10 + 8);
            const std::size_t written = k.written(n);
            // Split writes its right plane 40 bytes after the left one.
            const std::size_t reach = k.name.rfind("Split", 0) == 0 ? 40 + written : written;
            const std::size_t end = std::max(reach, k.inPlace ? srcBytes : 0);
            std::vector<std::uint8_t> src(srcBytes);
            for (std::size_t i = 0; i < srcBytes; ++i) {
                src[i] = static_cast<std::uint8_t>(0x11 * (i % 7 + 1));
            }
            std::vector<std::uint8_t> dst(end + kCanaryBytes, kCanary);
            if (k.inPlace) {
                std::copy(src.begin(), src.end(), dst.begin());
            }
            k.run(dst.data(), src.data(), n);
            for (std::size_t i = end; i < dst.size(); ++i) {
                ASSERT_EQ(dst[i], kCanary) << k.name << " count " << n << " byte " << i;
            }
        }
    }
}

}  // namespace
