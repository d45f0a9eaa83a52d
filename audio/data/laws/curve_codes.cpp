#include "audio/data/laws/curve_codes.h"

#include "interfaces/mp_curve_type.h"

std::int64_t ToFixed16(std::int32_t v) {
    const std::uint32_t low = static_cast<std::uint32_t>(v) << 16;
    return static_cast<std::int64_t>(low);
}

std::int64_t TruncateFixed16(std::int64_t f) {
    return f >> 16;
}

std::int32_t LegacyShapeToCurveType(std::int32_t code) {
    switch (code) {
        case 0:
            return MP_CURVE_JUMP;
        case -2:
            return MP_CURVE_SQUARE;
        case 2:
            return MP_CURVE_INVSQUARE;
        default:
            return MP_CURVE_LINEAR;
    }
}

std::int32_t CurveTypeToLegacyShape(std::int32_t curveType) {
    switch (curveType) {
        case MP_CURVE_JUMP:
            return 0;
        case MP_CURVE_SQUARE:
            return -2;
        case MP_CURVE_INVSQUARE:
            return 2;
        default:
            return 1;
    }
}
