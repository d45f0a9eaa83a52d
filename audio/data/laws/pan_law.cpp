/*
 * Turns pan positions into left and right gains and shifts values by a pan offset, using only the
 * arguments. Both stereo functions pick a gain pair by position and pass it to one helper, which
 * narrows it to float. Positions are not clamped, so the linear and balance laws extrapolate
 * outside 0..1.
 */
#include "audio/data/laws/pan_law.h"

#include <cmath>

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrtHalf = 0.7071067811865475;
constexpr float kCentreLow = 0.4999f;
constexpr float kCentreHigh = 0.5001f;
constexpr float kHardRight = 0.9999f;
constexpr float kHardLeft = 0.0001f;

void Store(float* left, float* right, double l, double r) {
    if (left)
        *left = static_cast<float>(l);
    if (right)
        *right = static_cast<float>(r);
}

}  // namespace

double PanBalanceGain(float value, float offset) {
    const double v = value;
    const double o = offset;
    if (o < 0.5)
        return (1.0 - 2.0 * (0.5 - o)) * v;
    // Offset 0.75 gives d = 0.5, so a value of 0.4 becomes 0.5 * 0.4 + 0.5 = 0.7.
    const double d = 2.0 * (o - 0.5);
    return (1.0 - d) * v + d;
}

void PanToStereoGains(float pan, float* left, float* right) {
    if (pan >= kCentreLow && pan <= kCentreHigh)
        Store(left, right, 1.0, 1.0);
    else if (pan < 0.5f)
        Store(left, right, 1.0, 2.0 * pan);
    else
        Store(left, right, 2.0 * (1.0 - static_cast<double>(pan)), 1.0);
}

void PanToStereoGainsByLaw(float pan, float* left, float* right, std::int32_t law) {
    const double p = pan;
    if (law == kPanLawLinear) {
        Store(left, right, 1.0 - p, p);
        return;
    }
    if (law == kPanLawBalance) {
        if (p <= 0.5)
            Store(left, right, 1.0, 2.0 * p);
        else
            Store(left, right, 2.0 * (1.0 - p), 1.0);
        return;
    }
    const bool squareRoot = law == kPanLawSquareRoot0dB || law == kPanLawSquareRoot3dB;
    // Scale 1.0 puts the centre at 0.7071 and a hard side at 1.0; kSqrt2 puts them at 1.0 and
    // 1.4142.
    const double s = (law == kPanLawConstantPower3dB || law == kPanLawSquareRoot3dB) ? 1.0 : kSqrt2;
    if (pan >= kCentreLow && pan <= kCentreHigh) {
        Store(left, right, s * kSqrtHalf, s * kSqrtHalf);
    } else if (pan >= kHardRight) {
        // The fixed ends give an exact 0, which cos(kHalfPi) does not, and keep positions outside
        // 0..1 away from the square roots.
        Store(left, right, 0.0, s);
    } else if (pan <= kHardLeft) {
        Store(left, right, s, 0.0);
    } else if (squareRoot) {
        Store(left, right, s * std::sqrt(1.0 - p), s * std::sqrt(p));
    } else {
        Store(left, right, s * std::cos(p * kHalfPi), s * std::sin(p * kHalfPi));
    }
}
