// Curve kinds of an automation envelope segment, as they cross to the
// automation engine in envelope segment records. Constants only; any thread.
#pragma once

enum MP_CURVE_TYPE : unsigned int {
    MP_CURVE_JUMP = 0x0001,
    MP_CURVE_LINEAR = 0x0002,
    MP_CURVE_SQUARE = 0x0004,
    MP_CURVE_INVSQUARE = 0x0008,
    MP_CURVE_SINE = 0x0010,
};
