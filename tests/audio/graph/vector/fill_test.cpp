#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "audio/graph/vector/fill.h"

namespace {

TEST(VectorFill, PairsStartWithTheFirstValueAndStopAtTheCount) {
    for (std::int32_t count = 0; count <= 9; ++count) {
        std::vector<float> floats(count + 2, -7.0f);
        FillPair(floats.data(), 1.0f, 2.0f, count);
        std::vector<std::uint32_t> words(count + 2, 0xA5A5A5A5u);
        FillWords(words.data(), 11u, 22u, count);
        for (std::int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(floats[i], i % 2 == 0 ? 1.0f : 2.0f) << count << " at " << i;
            EXPECT_EQ(words[i], i % 2 == 0 ? 11u : 22u) << count << " at " << i;
        }
        for (std::int32_t i = count; i < count + 2; ++i) {
            EXPECT_EQ(floats[i], -7.0f) << "float canary of " << count;
            EXPECT_EQ(words[i], 0xA5A5A5A5u) << "word canary of " << count;
        }
    }
}

TEST(VectorFill, NegativeCountWritesNothing) {
    float value = 3.0f;
    FillPair(&value, 1.0f, 2.0f, -1);
    EXPECT_EQ(value, 3.0f);
}

}  // namespace
