// Buffer timing of one driver profile for one format: the buffer sizes in
// frames that the driver takes, and how a wanted size is rounded to them.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string_view>

struct TimingEntry {
    std::int32_t minimumFrames = 1;
    std::int32_t maximumFrames = INT32_MAX;
    std::int32_t granularity = 4096;  // -1: powers of two
    std::int32_t dmaFrames = 4096;    // the preferred size

    // A profiled size of the multimedia and kernel-streaming models fixes the
    // entry: minimum, granularity and DMA size alike, no maximum. ASIO keeps
    // the driver's limits and takes only the DMA size.
    void SetProfiledSize(std::int32_t frames, bool asio);
};

// The wanted frames rounded to a size the entry allows. A granularity of 0
// (only from a hand-edited file) leaves the frames unrounded.
std::int32_t RoundBufferFrames(const TimingEntry& entry, std::int32_t frames);

// The up to four sizes of a profile's timing key ("%d %d %d %d"); missing or
// unreadable ones are 4096.
std::array<std::int32_t, 4> ParseTimingSizes(std::u16string_view text);
