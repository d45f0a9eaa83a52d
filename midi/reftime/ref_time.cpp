#include "midi/reftime/ref_time.h"

#include <climits>

namespace {

constexpr std::int64_t kOneDay = 864'000'000'000;  // 24 hours in 100-ns units
constexpr std::int64_t kUnitsPerSecond = 10'000'000;
constexpr std::int32_t kMaxCount = 0x7FFFFFFF;

}  // namespace

std::int32_t RefTimeToSampleCount(std::int64_t refTime, std::uint32_t sampleRate, bool round) {
    if (refTime >= kOneDay)
        return kMaxCount;
    if (round) {
        const double count = static_cast<double>(refTime) * static_cast<double>(sampleRate) * 1e-7 + 0.5;
        if (count > 2147483647.0)
            return kMaxCount;
        // A time too far back for 32 bits is the least count: its low word
        // would read as some unrelated, often positive, position.
        if (count < -2147483648.0)
            return INT32_MIN;
        return static_cast<std::int32_t>(count);
    }
    // In 128 bits: a time far in the past at a 32-bit rate leaves 64 bits.
    const __int128 quotient = static_cast<__int128>(refTime) * sampleRate / kUnitsPerSecond;
    if (quotient >= 0x80000000LL)
        return kMaxCount;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned __int128>(quotient)));
}
