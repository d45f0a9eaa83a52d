// Curve kinds of an automation envelope segment, as they cross between the
// program and the automation engine in envelope segment records and shape
// events. Constants only; any thread.
#pragma once

#include <cstdint>

enum _MP_CURVE_TYPE : std::int32_t {
    MP_CURVE_JUMP = 1,
    MP_CURVE_LINEAR = 2,
    MP_CURVE_SQUARE = 4,
    MP_CURVE_INVSQUARE = 8,
    MP_CURVE_SINE = 16,
};
using MP_CURVE_TYPE = _MP_CURVE_TYPE;
