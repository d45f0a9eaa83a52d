#include "audio/data/laws/gain_law.h"

#include <cmath>

namespace {

// Step scale: step = 127 x position. The break steps, the gains the
// segments meet at, and the reciprocal segment widths (steps per doubling).
constexpr double kBreak12 = 14.0;
constexpr double kBreak23 = 35.28767123;
constexpr double kBreak34 = 56.96774194;
constexpr double kGain12 = 0.009843133;
constexpr double kGain23 = 0.102402921;
constexpr double kGain34 = 0.309165579;
constexpr double kPerStep1 = 0.4166666666666667;    // 1 / 2.4
constexpr double kPerStep2 = 0.15873015873015872;   // 1 / 6.3
constexpr double kPerStep3 = 0.07352941176470588;   // 1 / 13.6
constexpr double kPerStep4 = 0.038461538461538464;  // 1 / 26
constexpr double kOneOver127 = 0.007874015748031496;
constexpr double kLog2E = 1.4426950408889634;

// The unity detent: single-precision bounds of 101/127 +- 0.0001.
constexpr float kUnityLow = 0.7951756f;
constexpr float kUnityHigh = 0.7953756f;
// The single-precision value nearest 101/127.
constexpr double kUnityPosition = 0.7952755689620972;

}  // namespace

double FaderPositionToGain(float position) {
    if (position >= kUnityLow && position <= kUnityHigh)
        return 1.0;
    const double x = static_cast<double>(position) * 127.0;
    if (x > kBreak34)
        return std::exp2((x - 101.0) * kPerStep4);
    if (x > kBreak23)
        return std::exp2((x - 80.0) * kPerStep3);
    if (x > kBreak12)
        return std::exp2((x - 56.0) * kPerStep2);
    if (position > 0.0f)
        return std::exp2((x - 30.0) * kPerStep1);
    return 0.0;
}

double GainToFaderPosition(float gain) {
    // NaN is not above zero either: it lands on the silent end.
    if (!(gain > 0.0f))
        return 0.0;
    if (gain == 1.0f)
        return kUnityPosition;
    const double g = gain;
    const double log2g = std::log(g) * kLog2E;
    if (g <= kGain12) {
        const double p = (2.4 * log2g + 30.0) * kOneOver127;
        return p <= 0.0 ? 0.0 : p;
    }
    if (g <= kGain23)
        return (6.3 * log2g + 56.0) * kOneOver127;
    if (g <= kGain34)
        return (13.6 * log2g + 80.0) * kOneOver127;
    const double p = (26.0 * log2g + 101.0) * kOneOver127;
    return p >= 1.0 ? 1.0 : p;
}

double CombineFaderPositions(float a, float b) {
    const float ga = static_cast<float>(FaderPositionToGain(a));
    const double gb = FaderPositionToGain(b);
    const float product = static_cast<float>(ga * gb);
    return GainToFaderPosition(product);
}
