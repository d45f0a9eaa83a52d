// The built-in channel EQ's arithmetic, shared by the EQ filter that plays it and the response
// curve the console draws, so that what is drawn is what is heard: the display tables that turn
// a normalised parameter into dB, Hz or width, the second-order section of one band, and the
// magnitude response of a set of bands in dB. Pure functions, single precision; any thread.
#pragma once

#include <cstdint>
#include <span>

#include "platform/com/hresult.h"

namespace eq_math {

// Filter types of a band, in the order the EQ's type parameters count them.
enum EqFilterType : std::int32_t {
    kEqPeaking = 0,
    kEqLowShelf = 1,
    kEqHighShelf = 2,
    kEqLowPass = 3,
    kEqHighPass = 4,
};
inline constexpr std::int32_t kEqFilterTypeCount = 5;

// One band as the curve and the filter see it, in display units.
struct EqBandSpec {
    std::int32_t filterType = kEqPeaking;
    std::int32_t enabled = 0;
    float freqHz = 1000.0f;
    float gainDb = 0.0f;
    float width = 1.0f;  // Q, already compressed above 8 (CompressWidth)
};

// Normalised coefficients: y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2].
struct EqSection {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// Display values at evenly spaced positions of a parameter's normalised range.
std::span<const float> GainTable();       // -18 ... 18 dB, 7 entries
std::span<const float> FrequencyTable();  // 10 ... 21000 Hz, 22 entries
std::span<const float> WidthTable();      // 0.1, 2 ... 24, 13 entries

// Piecewise-linear value of the table at t (limited to 0 ... 1); 0 for an empty table.
float TableValue(std::span<const float> table, float t);

// Widths above 8 count half: 8 + (w - 8) / 2.
float CompressWidth(float width);

// The band's section at sample rate fs. E_UNEXPECTED for an unknown filter type, E_POINTER
// for a null out. The band's frequency is used as it stands, even at or above fs / 2.
HRESULT ComputeSection(const EqBandSpec& band, float fs, EqSection* out);

// |H| of a section at the angle whose cos w, sin w, cos 2w, sin 2w are given.
float SectionMagnitude(const EqSection& s, float cosW, float sinW, float cos2W, float sin2W);

// The response of the enabled bands in dB at `count` log-spaced frequencies from 20 Hz to
// 20 kHz. *maxMagnitude starts at 6.0 and receives the largest absolute value above it. A
// zero magnitude counts as -4800 dB. E_POINTER for null values or maxMagnitude, E_UNEXPECTED
// for an unknown filter type of an enabled band; count 0 or less gives S_OK and no point.
HRESULT EvaluateResponse(std::span<const EqBandSpec> bands, float fs, float* values,
                         std::int32_t count, float* maxMagnitude);

}  // namespace eq_math
