// Saturating 64-bit sums, differences and products for the stream's time
// arithmetic in UTicks and samples: a result beyond the 64-bit range sticks
// at the nearest limit instead of wrapping. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <limits>

namespace stream_math {

inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

inline std::int64_t SatAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? kMax : kMin;
    return r;
}

inline std::int64_t SatSub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? kMax : kMin;
    return r;
}

inline std::int64_t SatMul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? kMin : kMax;
    return r;
}

}  // namespace stream_math
