// Normalised values of the MIDI connections' parameters.
#pragma once

#include <algorithm>
#include <cmath>

// A value clamped to 0..1; not-a-number reads as 0.
inline double Clamp01(double v) {
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}
