/*
 * Fits wanted buffer sizes to a driver's limits and reads sizes from a profile's text. An entry
 * gets its limits first; RoundBufferFrames then only reads them.
 */
#include "audio/engine/timing_entry.h"

#include <algorithm>
#include <cstdio>
#include <string>

void TimingEntry::SetProfiledSize(std::int32_t frames, bool asio) {
    dmaFrames = frames;
    if (!asio) {
        minimumFrames = frames;
        granularity = frames;
        maximumFrames = INT32_MAX;
    }
}

std::int32_t RoundBufferFrames(const TimingEntry& entry, std::int32_t frames) {
    if (entry.minimumFrames == 0 || entry.maximumFrames == 0) {
        return frames;
    }
    if (entry.minimumFrames == entry.maximumFrames) {
        return entry.minimumFrames;
    }
    std::int32_t result = frames;
    if (entry.granularity == -1) {
        std::int32_t p = 1;
        while (p < frames && p < (1 << 30)) {
            p <<= 1;
        }
        if (p != frames) {
            // p is the first power of two not below frames, and three quarters of it divides up
            // from down: 700 is not above 768 and gives 512, while 800 gives 1024.
            result = frames > p / 4 + p / 2 ? p : p / 2;
        }
    } else if (entry.granularity != 0) {
        result = frames / entry.granularity * entry.granularity;
    }
    // Rounding down can yield 0, as 3000 does with granularity 4096, so the limits are applied
    // last.
    result = std::max(result, entry.minimumFrames);
    return std::min(result, entry.maximumFrames);
}

std::array<std::int32_t, 4> ParseTimingSizes(std::u16string_view text) {
    std::string narrow;
    for (char16_t c : text) {
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    int v[4] = {4096, 4096, 4096, 4096};
    std::sscanf(narrow.c_str(), "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]);
    return {v[0], v[1], v[2], v[3]};
}
