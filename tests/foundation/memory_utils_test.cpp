// Truncating multiply-divide, pattern fill and overlapping copy.
#include "foundation/containers/memory_utils.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace {

TEST(MemoryUtils, MulDivIntTruncatesTowardZeroWithAWideProduct) {
    // 21 / 2 is 10.5 and gives 10, where rounding would give 11. For the negative cases rounding
    // down would give -11.
    EXPECT_EQ(10, MulDivInt(7, 3, 2));
    EXPECT_EQ(-10, MulDivInt(-7, 3, 2));
    EXPECT_EQ(-10, MulDivInt(7, 3, -2));
    // The product, 4 * 10^18, needs more than 32 bits; only the quotient has to fit an int.
    EXPECT_EQ(2000000000, MulDivInt(2000000000, 2000000000, 2000000000));
    EXPECT_EQ(715827882, MulDivInt(0x7FFFFFFF, 1, 3));
}

TEST(MemoryUtils, FillPattern32RepeatsLowByteFirst) {
    for (size_t n : {0u, 1u, 3u, 4u, 7u, 9u}) {
        SCOPED_TRACE(n);
        std::array<unsigned char, 12> buf;
        buf.fill(0xEE);
        FillPattern32(buf.data(), 0x44332211u, n);
        for (size_t i = 0; i < n; ++i) {
            // Bytes run 0x11, 0x22, 0x33, 0x44 and repeat; a length of 7 stops after 0x33.
            EXPECT_EQ(0x11 * (i % 4 + 1), buf[i]) << i;
        }
        // The byte just past the end must keep its filler, also for length 0.
        EXPECT_EQ(0xEE, buf[n]);
    }
}

TEST(MemoryUtils, CopyOverlappingInBothDirections) {
    std::array<unsigned char, 16> up;
    std::iota(up.begin(), up.end(), 0);
    // Copying upwards from the first byte would overwrite 3 to 10 before they are read.
    CopyOverlapping(up.data() + 3, up.data(), 11);  // destination above source
    EXPECT_EQ((std::array<unsigned char, 16>{0, 1, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15}),
              up);

    std::array<unsigned char, 16> down;
    std::iota(down.begin(), down.end(), 0);
    CopyOverlapping(down.data(), down.data() + 5, 9);
    EXPECT_EQ(
        (std::array<unsigned char, 16>{5, 6, 7, 8, 9, 10, 11, 12, 13, 9, 10, 11, 12, 13, 14, 15}),
        down);
}

}  // namespace
