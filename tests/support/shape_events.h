// Envelope shapes for tests: times in seconds form and SHAPE events built
// from a start, a duration, two values and a curve kind.
#pragma once

#include <cmath>
#include <cstdint>

#include "interfaces/mp_curve_type.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/time/xtime.h"

namespace vexil_test {

// `seconds` in seconds form, bound to the converter (microsecond precision).
inline CXTime SecondsTime(ITimeConvert* converter, double seconds) {
    CXTime t(converter, std::int32_t{0});
    t.SetSamples(std::llround(seconds * 1'000'000), 1'000'000);
    return t;
}

// A SHAPE event; a jump ignores the duration.
inline CEvent ShapeEventOf(ITimeConvert* converter, double start, double duration, double from,
                           double to, std::uint32_t curve = MP_CURVE_LINEAR) {
    CShapeEvent shape(converter);
    shape.SetStart(SecondsTime(converter, start));
    shape.SetCurveKind(curve);
    if (curve != MP_CURVE_JUMP)
        shape.SetDuration(SecondsTime(converter, duration));
    shape.SetStartValue(from);
    shape.SetEndValue(to);
    return CEvent(shape);
}

}  // namespace vexil_test
