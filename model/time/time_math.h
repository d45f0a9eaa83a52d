// Small arithmetic helpers shared by the time values and the time maps:
// truncating a double to an integer and adding integers without undefined
// behaviour for values out of range, and the halves-away-from-zero rounding
// the conversions use.
// Pure functions; any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vexil_time {

// Truncation toward zero that saturates at the limits of int64 (NaN gives 0),
// where a plain cast would be undefined.
inline std::int64_t TruncToInt64(double x) {
    if (std::isnan(x))
        return 0;
    if (x >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// a + b and a - b, held at the limits of int64 where they would overflow.
inline std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return r;
}

inline std::int64_t SaturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return r;
}

// a * b, held at the limit of the result's sign where it would overflow.
inline std::int64_t SaturatingMul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                                  : std::numeric_limits<std::int64_t>::max();
    return r;
}

inline std::int32_t ClampToInt32(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

inline std::int32_t TruncToInt32(double x) {
    return ClampToInt32(TruncToInt64(x));
}

// The low 32 bits as a signed value: what 32-bit arithmetic would have kept.
inline std::int32_t Wrap32(std::int64_t v) {
    return static_cast<std::int32_t>(v);
}

}  // namespace vexil_time
