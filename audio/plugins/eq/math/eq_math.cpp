/*
 * Turns display values into filter coefficients, and coefficients into a response in dB.
 * TableValue interpolates a normalised parameter in a table, and ComputeSection builds one band's
 * coefficients from dB, Hz and width. EvaluateResponse runs ComputeSection and SectionMagnitude
 * for each enabled band at each point and adds up the decibels. Nothing is kept between calls.
 * Callers must pass a sample rate and widths other than zero, since both are divisors.
 */
#include "audio/plugins/eq/math/eq_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace eq_math {
namespace {

constexpr std::array<float, 7> kGain{-18.0f, -12.0f, -6.0f, 0.0f, 6.0f, 12.0f, 18.0f};

// 10 Hz, 1010 Hz, then four steps of 998 Hz, then whole kilohertz from 6 kHz to 21 kHz.
constexpr std::array<float, 22> kFrequency = [] {
    std::array<float, 22> t{};
    t[0] = 10.0f;
    for (int i = 1; i < 6; ++i)
        t[i] = 1010.0f + 998.0f * static_cast<float>(i - 1);
    for (int i = 6; i < 22; ++i)
        t[i] = 1000.0f * static_cast<float>(i);
    return t;
}();

constexpr std::array<float, 13> kWidth = [] {
    std::array<float, 13> t{};
    // Starts at 0.1 rather than 0, which keeps 1 / width finite in ComputeSection.
    t[0] = 0.1f;
    for (int i = 1; i < 13; ++i)
        t[i] = 2.0f * static_cast<float>(i);
    return t;
}();

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

}  // namespace

std::span<const float> GainTable() {
    return kGain;
}
std::span<const float> FrequencyTable() {
    return kFrequency;
}
std::span<const float> WidthTable() {
    return kWidth;
}

// A table of n + 1 entries has n equal steps. For the gain table, 0.65 is position 3.9, nine
// tenths of the way from 0 to 6 dB, so 5.4 dB.
float TableValue(std::span<const float> table, float t) {
    if (table.empty())
        return 0.0f;
    if (!(t > 0.0f))  // also NaN
        t = 0.0f;
    t = std::min(t, 1.0f);
    const std::size_t n = table.size() - 1;
    const float pos = t * static_cast<float>(n);
    const auto i = std::min(static_cast<std::size_t>(pos), n);
    // At t = 1 there is no entry i + 1 to read, so the last one is returned; a table with one
    // entry also ends here.
    if (i >= n)
        return table[n];
    return table[i] + (pos - static_cast<float>(i)) * (table[i + 1] - table[i]);
}

// Continuous at 8; the table's top width of 24 becomes 16. ComputeSection does not apply this, so
// callers do it first.
float CompressWidth(float width) {
    return width > 8.0f ? 8.0f + (width - 8.0f) * 0.5f : width;
}

HRESULT ComputeSection(const EqBandSpec& band, float fs, EqSection* out) {
    if (!out)
        return E_POINTER;
    // The square root of the linear gain, dB / 40 as a power of ten: 6 dB gives about 1.41. Peaks
    // and shelves reach A * A, the full gain.
    const float A = std::pow(10.0f, band.gainDb * 0.025f);
    const float w0 = kTwoPi * band.freqHz / fs;
    const float x = band.freqHz / fs;
    const float invQ = 1.0f / band.width;
    const float sinW0 = std::sin(w0);
    const float cosW0 = std::cos(w0);
    // Slope term of the two shelves. The limit keeps the root real: at 18 dB and width 16 the
    // difference is about 0.56 - 3.31, so s becomes 0.
    const float s =
        sinW0 * std::sqrt(std::max(0.0f, (A * A + 1.0f) * invQ - (A - 1.0f) * (A - 1.0f)));
    // Bandwidth term of the peak and pass types. The bracket grows from 0.997 near 0 Hz to 1.371
    // at a quarter of the sample rate; at half of it the divisor is zero, and beyond that
    // negative.
    const float alpha = sinW0 * invQ * (0.81f + 0.187f * (1.0f + 2.0f * x) / (1.0f - 2.0f * x));

    float a0 = 1.0f;
    EqSection c;
    switch (band.filterType) {
        case kEqPeaking:
            // At 0 dB A is 1 and both halves of the section are equal, so the signal passes
            // unchanged.
            a0 = 1.0f + alpha / A;
            c.b0 = 1.0f + alpha * A;
            c.b1 = -2.0f * cosW0;
            c.b2 = 1.0f - alpha * A;
            c.a1 = -2.0f * cosW0;
            c.a2 = 1.0f - alpha / A;
            break;
        case kEqLowShelf:
            a0 = (A + 1.0f) + (A - 1.0f) * cosW0 + s;
            c.b0 = A * ((A + 1.0f) - (A - 1.0f) * cosW0 + s);
            c.b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cosW0);
            c.b2 = A * ((A + 1.0f) - (A - 1.0f) * cosW0 - s);
            c.a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cosW0);
            c.a2 = (A + 1.0f) + (A - 1.0f) * cosW0 - s;
            break;
        case kEqHighShelf:
            a0 = (A + 1.0f) - (A - 1.0f) * cosW0 + s;
            c.b0 = A * ((A + 1.0f) + (A - 1.0f) * cosW0 + s);
            c.b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cosW0);
            c.b2 = A * ((A + 1.0f) + (A - 1.0f) * cosW0 - s);
            c.a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cosW0);
            c.a2 = (A + 1.0f) - (A - 1.0f) * cosW0 - s;
            break;
        case kEqLowPass:
            // The pass types leave the gain out; only frequency and width shape them.
            a0 = 1.0f + alpha;
            c.b0 = (1.0f - cosW0) * 0.5f;
            c.b1 = 1.0f - cosW0;
            c.b2 = (1.0f - cosW0) * 0.5f;
            c.a1 = -2.0f * cosW0;
            c.a2 = 1.0f - alpha;
            break;
        case kEqHighPass:
            a0 = 1.0f + alpha;
            c.b0 = (1.0f + cosW0) * 0.5f;
            c.b1 = -(1.0f + cosW0);
            c.b2 = (1.0f + cosW0) * 0.5f;
            c.a1 = -2.0f * cosW0;
            c.a2 = 1.0f - alpha;
            break;
        default:
            // Returns before anything is written, so *out keeps its old contents.
            return E_UNEXPECTED;
    }
    // Scales a0 to 1, the value EqSection implies and SectionMagnitude counts on in its
    // denominator.
    const float n = 1.0f / a0;
    out->b0 = c.b0 * n;
    out->b1 = c.b1 * n;
    out->b2 = c.b2 * n;
    out->a1 = c.a1 * n;
    out->a2 = c.a2 * n;
    return S_OK;
}

float SectionMagnitude(const EqSection& s, float cosW, float sinW, float cos2W, float sin2W) {
    // Real and imaginary parts of numerator and denominator. The sine terms carry the opposite
    // sign to the usual one, which the squares cancel.
    const float nr = s.b0 + s.b1 * cosW + s.b2 * cos2W;
    const float ni = s.b1 * sinW + s.b2 * sin2W;
    const float dr = 1.0f + s.a1 * cosW + s.a2 * cos2W;
    const float di = s.a1 * sinW + s.a2 * sin2W;
    return std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
}

HRESULT EvaluateResponse(std::span<const EqBandSpec> bands, float fs, float* values,
                         std::int32_t count, float* maxMagnitude) {
    if (!values || !maxMagnitude)
        return E_POINTER;
    *maxMagnitude = 6.0f;
    if (count <= 0)
        return S_OK;
    // The same ratio between neighbours: four points give a step of 10, so 20, 200, 2000 and 20000
    // Hz. A single point would divide by zero and takes step 1.
    const float step = count > 1 ? std::pow(10.0f, (std::log10(20000.0f) - std::log10(20.0f)) /
                                                       static_cast<float>(count - 1))
                                 : 1.0f;
    float f = 20.0f;
    for (std::int32_t k = 0; k < count; ++k, f *= step) {
        // Points above the sample rate all stay at one full turn.
        const float w = std::min(kTwoPi * f / fs, kTwoPi);
        const float cosW = std::cos(w);
        const float sinW = std::sin(w);
        const float cos2W = std::cos(2.0f * w);
        const float sin2W = std::sin(2.0f * w);
        float sumLog = 0.0f;
        for (const EqBandSpec& band : bands) {
            // Skipped before its type is looked at, so a disabled band with an unknown type causes
            // no error.
            if (!band.enabled)
                continue;
            EqSection s;
            if (HRESULT hr = ComputeSection(band, fs, &s); FAILED(hr))
                return hr;
            const float h = SectionMagnitude(s, cosW, sinW, cos2W, sin2W);
            // Sections in series multiply, so their logarithms add; with no band enabled the sum
            // stays at 0 dB. A NaN magnitude also takes the else branch.
            if (h > 0.0f)
                sumLog += std::log10(h);
            else
                sumLog -= 240.0f;
        }
        values[k] = sumLog * 20.0f;
        if (std::fabs(values[k]) > *maxMagnitude)
            *maxMagnitude = std::fabs(values[k]);
    }
    return S_OK;
}

}  // namespace eq_math
