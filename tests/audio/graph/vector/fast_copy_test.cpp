#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/graph/vector/complex_sqrt.h"
#include "audio/graph/vector/fast_copy.h"

namespace {

// Sizes around each change of method (small copies, the cached vector loop
// with its unaligned head and tail and its 128-byte steps, streamed stores in
// chunks of 8 KB from 16 MB), at odd offsets of source and destination, with
// guard bytes on both sides.
TEST(FastCopy, EqualsMemcpyAroundEveryThreshold) {
    constexpr std::int32_t kStream = 16 << 20;
    const std::int32_t sizes[] = {0,     1,     3,     4,     63,    64,    65,    95,
                                  96,    127,   128,   159,   160,   161,   191,   1000,
                                  32769, 65537, 201729, kStream - 1, kStream,
                                  kStream + 8192 + 77};
    const std::int32_t offsets[][2] = {{0, 0}, {1, 3}, {7, 0}, {0, 5}, {13, 13}};
    std::vector<std::uint8_t> src(static_cast<std::size_t>(kStream + 8192 + 77 + 32));
    for (std::size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<std::uint8_t>(i * 131 + 7 + (i >> 12));
    }
    for (std::int32_t size : sizes) {
        for (const auto& off : offsets) {
            std::vector<std::uint8_t> dst(static_cast<std::size_t>(size + 32), 0xEE);
            auto expected = dst;
            std::memcpy(expected.data() + off[1], src.data() + off[0], static_cast<std::size_t>(size));
            void* result = FastCopy(dst.data() + off[1], src.data() + off[0], size);
            EXPECT_EQ(result, dst.data() + off[1]);
            ASSERT_EQ(dst, expected) << "size " << size << " offsets " << off[0] << "/" << off[1];
        }
    }
}

TEST(FastCopy, WordAndFloatCopiesStopAtTheirCounts) {
    for (std::int32_t count : {0, 1, 15, 16, 17, 20000}) {
        std::vector<std::uint32_t> src(count + 1);
        for (std::int32_t i = 0; i <= count; ++i) src[i] = 0x01000193u * (i + 1);
        std::vector<std::uint32_t> words(count + 2, 0xCCCCCCCCu);
        CopyWords(words.data() + 1, src.data(), count);
        std::vector<float> floats(count + 1, -1.0f);
        CopyFloats(floats.data(), reinterpret_cast<const float*>(src.data()), count);
        EXPECT_EQ(words[0], 0xCCCCCCCCu);
        EXPECT_EQ(words[count + 1], 0xCCCCCCCCu) << count;
        EXPECT_EQ(std::memcmp(words.data() + 1, src.data(), 4u * count), 0) << count;
        EXPECT_EQ(std::memcmp(floats.data(), src.data(), 4u * count), 0) << count;
        EXPECT_EQ(floats[count], -1.0f) << count;
    }
}

TEST(ComplexSqrt, PrincipalRootsOnAxesAndOffThem) {
    const struct {
        double in[2];
        double out[2];
    } cases[] = {
        {{0, -8}, {2, -2}}, {{0, 8}, {2, 2}},  {{-4, 0}, {0, 2}}, {{9, 0}, {3, 0}},
        {{0, 0}, {0, 0}},   {{3, 4}, {2, 1}},  {{3, -4}, {2, -1}}, {{-3, 4}, {1, 2}},
    };
    for (const auto& c : cases) {
        double out[2] = {-99, -99};
        ComplexSqrt(out, c.in);
        EXPECT_NEAR(out[0], c.out[0], 1e-12) << c.in[0] << "," << c.in[1];
        EXPECT_NEAR(out[1], c.out[1], 1e-12) << c.in[0] << "," << c.in[1];
    }
}

}  // namespace
