// Buffer-size rounding of driver timing entries and the saved size lists.
#include "audio/engine/timing_entry.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Checks how a wanted buffer size is fitted to a driver's limits and step, how a profiled size
// changes an entry, and how a size list is read; this helper makes the entry of a profiled
// non-ASIO device.
TimingEntry TimingProfiled(std::int32_t frames) {
    TimingEntry e;
    e.SetProfiledSize(frames, false);
    return e;
}

TEST(TimingEntry, RoundBufferFramesByGranularityAndLimits) {
    TimingEntry powers;
    powers.granularity = -1;
    TimingEntry fixed{256, 256, 4096, 256};
    TimingEntry noLimits{0, 0, 4096, 4096};
    TimingEntry zeroGranularity{1, INT32_MAX, 0, 4096};
    TimingEntry bounded{600, 900, 100, 4096};
    // With a step of 441, 1000 rounds to 882 and 100 is raised to the minimum. Granularity -1
    // picks the nearest power of two: 700 is 188 from 512 but 324 from 1024. Limits of 0 and a
    // granularity of 0 have no effect.
    struct Case {
        TimingEntry entry;
        std::int32_t wanted;
        std::int32_t expected;
    } cases[] = {
        {TimingProfiled(441), 1000, 882}, {TimingProfiled(441), 100, 441},
        {powers, 1000, 1024},             {powers, 700, 512},
        {powers, 512, 512},               {fixed, 1000, 256},
        {noLimits, 1000, 1000},           {zeroGranularity, 1000, 1000},
        {bounded, 1250, 900},             {bounded, 450, 600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundBufferFrames(c.entry, c.wanted), c.expected) << c.wanted;
    }
}

TEST(TimingEntry, ProfiledSizeFixesTheEntryExceptUnderAsio) {
    const TimingEntry e = TimingProfiled(441);
    EXPECT_EQ(e.minimumFrames, 441);
    EXPECT_EQ(e.granularity, 441);
    EXPECT_EQ(e.maximumFrames, INT32_MAX);
    TimingEntry asio{64, 2048, 32, 512};
    asio.SetProfiledSize(256, true);
    EXPECT_EQ(asio.minimumFrames, 64);
    EXPECT_EQ(asio.maximumFrames, 2048);
    EXPECT_EQ(asio.granularity, 32);
    EXPECT_EQ(asio.dmaFrames, 256);
}

TEST(TimingEntry, SizeListsFillMissingValues) {
    EXPECT_EQ(ParseTimingSizes(u"256 128"), (std::array<std::int32_t, 4>{256, 128, 4096, 4096}));
    EXPECT_EQ(ParseTimingSizes(u""), (std::array<std::int32_t, 4>{4096, 4096, 4096, 4096}));
    // Reading stops at the x, so the 4 after it is not used and both remaining places get 4096.
    EXPECT_EQ(ParseTimingSizes(u"1 2 x 4"), (std::array<std::int32_t, 4>{1, 2, 4096, 4096}));
}

}  // namespace
