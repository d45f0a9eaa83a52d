// Reference time to sample counts: the one-day ceiling, truncation against
// rounding, and times that leave the 32-bit range.
#include "midi/reftime/ref_time.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(RefTimeToSampleCount, TruncatesOrRoundsAndStopsAtTheCeiling) {
    struct Case {
        std::int64_t refTime;
        std::uint32_t rate;
        bool round;
        std::int32_t expected;
    };
    const Case cases[] = {
        {864'000'000'000, 44100, false, 0x7FFFFFFF},
        {864'000'000'000, 1, true, 0x7FFFFFFF},
        {863'999'999'999, 1, false, 86399},      // just below a day
        {10'000'000, 44100, false, 44100},
        {10'000'000, 44100, true, 44100},
        {15'000'000, 1, false, 1},
        {15'000'000, 1, true, 2},
        {0, 96000, false, 0},
        {-10'000'000, 48000, false, -48000},      // a negative count keeps its low word
        {-10'000'000, 48000, true, -47999},       // -47999.5 truncates toward zero
        {500'000'000'000, 48000, false, 0x7FFFFFFF},  // beyond 31 bits of samples
        {500'000'000'000, 48000, true, 0x7FFFFFFF},
        {-500'000'000'000, 48000, true, INT32_MIN},  // rounded counts stop at the least
        {INT64_MIN, 44100, true, INT32_MIN},
        {-863'999'999'999, 0xFFFFFFFFu, false,        // a product beyond 64 bits
         static_cast<std::int32_t>(static_cast<std::uint32_t>(
             static_cast<std::uint64_t>(-371085174287570LL)))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RefTimeToSampleCount(c.refTime, c.rate, c.round), c.expected)
            << c.refTime << " at " << c.rate << (c.round ? " rounded" : "");
}

}  // namespace
