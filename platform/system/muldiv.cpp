/*
 * Works on magnitudes and puts the sign back at the end, so that rounding is symmetric around
 * zero.
 */
#include "platform/system/muldiv.h"

#include <limits>

std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator) {
    if (denominator == 0) {
        return -1;
    }
    // |a * b| < 2^62, so the product and the added half divisor fit.
    const std::int64_t product = std::int64_t(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t magnitude = product < 0 ? -product : product;
    const std::int64_t divisor = denominator < 0 ? -std::int64_t(denominator) : denominator;
    // Adding half the divisor before the truncating division rounds to nearest: 7 * 1 / 2 gives (7
    // + 1) / 2 = 4, and -7 gives -4.
    const std::int64_t quotient = (magnitude + divisor / 2) / divisor;
    const std::int64_t result = negative ? -quotient : quotient;
    if (result > std::numeric_limits<std::int32_t>::max() ||
        result < std::numeric_limits<std::int32_t>::min()) {
        return -1;
    }
    return std::int32_t(result);
}
