#include "platform/system/muldiv.h"

#include <gtest/gtest.h>

namespace {

struct MulDivCase {
    std::int32_t a, b, c, expected;
};

TEST(MulDiv, RoundsHalvesAwayFromZeroWithAWideProduct) {
    const MulDivCase cases[] = {
        {5, 1, 2, 3},          // 2.5 -> 3
        {-5, 1, 2, -3},        // -2.5 -> -3
        {5, -1, 2, -3},
        {5, 1, -2, -3},
        {-5, -1, -2, -3},
        {7, 1, 3, 2},          // 2.33 -> 2
        {8, 1, 3, 3},          // 2.67 -> 3
        {100, 960, 384, 250},  // exact
        {481, 960, 384, 1203}, // 1202.5 -> 1203
        {2000000000, 2000000000, 2000000000, 2000000000},
        {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},
        {-0x7FFFFFFF - 1, 1, 1, -0x7FFFFFFF - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, MulDiv(c.a, c.b, c.c)) << c.a << " * " << c.b << " / " << c.c;
    }
}

TEST(MulDiv, ZeroDivisorAndOverflowGiveMinusOne) {
    EXPECT_EQ(-1, MulDiv(5, 7, 0));
    EXPECT_EQ(-1, MulDiv(0x7FFFFFFF, 2, 1));
    EXPECT_EQ(-1, MulDiv(-0x7FFFFFFF - 1, -1, 1));
    EXPECT_EQ(-1, MulDiv(0x40000000, 4, 1));
}

}  // namespace
