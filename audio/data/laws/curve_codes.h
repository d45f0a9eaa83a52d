// 16.16 fixed-point helpers of the surround panner and the mapping between
// the envelope shape codes of older project files and the curve types of
// envelope segments. Pure functions without state; any thread.
#pragma once

#include <cstdint>

// Low 32 bits: v shifted left by 16 in 32-bit arithmetic; high 32 bits zero.
// For v in 0..65535 this is v x 65536.
std::int64_t ToFixed16(std::int32_t v);

// The integer part, rounded towards minus infinity.
std::int64_t TruncateFixed16(std::int64_t f);

// Legacy shape code to curve type: 0 jump, -2 square, 2 inverse square,
// anything else linear.
std::int32_t LegacyShapeToCurveType(std::int32_t code);
// Curve type back to a legacy code: jump 0, square -2, inverse square 2,
// anything else 1.
std::int32_t CurveTypeToLegacyShape(std::int32_t curveType);
