// The EQ's shared arithmetic: display tables, band sections against the formulas worked
// independently in double precision, and the response curve's points, limits and edge cases.
#include "audio/plugins/eq/math/eq_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "tests/audio/plugins/eq/eq_reference.h"

namespace {

using namespace eq_math;

// Checks the eq_math functions against fixed numbers and against a separate reference calculation.
// MathBand builds an enabled band in real units, which a test hands to ComputeSection for one set
// of coefficients or to EvaluateResponse for a curve in dB. Curve points are spaced by equal
// ratios from 20 Hz up to 20 kHz, so the point count alone decides which frequencies are seen.
// Besides the points, each successful curve call reports the largest magnitude, which never falls
// below 6 dB.
EqBandSpec MathBand(std::int32_t type, float freq, float gain, float width) {
    EqBandSpec b;
    b.filterType = type;
    b.enabled = 1;
    b.freqHz = freq;
    b.gainDb = gain;
    b.width = width;
    return b;
}

TEST(EqMathTest, DisplayTablesInterpolateBetweenEntries) {
    struct Case {
        std::span<const float> table;
        float t;
        float expected;
    };
    // The position in a table is t times the number of entries less one. For 22 frequencies, t =
    // 5.5 / 21 falls halfway between entries 5 and 6 and gives 5501; for 13 widths, 0.5 / 12 falls
    // halfway between the first two and gives 1.05. Values of t outside 0 to 1 read the nearest
    // end.
    const Case cases[] = {
        {GainTable(), 0.0f, -18.0f},
        {GainTable(), 0.5f, 0.0f},
        {GainTable(), 1.0f, 18.0f},
        {GainTable(), 0.25f, -9.0f},
        {FrequencyTable(), 0.0f, 10.0f},
        {FrequencyTable(), 1.0f / 21, 1010.0f},
        {FrequencyTable(), 2.0f / 21, 2008.0f},
        {FrequencyTable(), 4.0f / 21, 4004.0f},
        {FrequencyTable(), 5.5f / 21, 5501.0f},
        {FrequencyTable(), 6.0f / 21, 6000.0f},
        {FrequencyTable(), 1.0f, 21000.0f},
        {WidthTable(), 0.0f, 0.1f},
        {WidthTable(), 0.5f / 12, 1.05f},
        {WidthTable(), 1.0f, 24.0f},
        {GainTable(), -3.0f, -18.0f},
        {GainTable(), 7.0f, 18.0f},
    };
    // The tolerance grows with the expected value, since frequencies reach 21000; the fixed part
    // keeps it above zero where 0 is expected.
    for (const Case& c : cases)
        EXPECT_NEAR(TableValue(c.table, c.t), c.expected, 1e-3f * std::fabs(c.expected) + 1e-4f)
            << "t=" << c.t;
    EXPECT_EQ(FrequencyTable().size(), 22u);
    EXPECT_EQ(WidthTable().size(), 13u);
    // An empty table has no entry to read and gives 0.
    EXPECT_EQ(TableValue({}, 0.5f), 0.0f);
}

TEST(EqMathTest, WidthsAboveEightCountHalf) {
    // Only the part above 8 is halved: 8 + (24 - 8) / 2 = 16, and 10 gives 9. At 8 both rules
    // agree, so the mapping has no step.
    EXPECT_EQ(CompressWidth(24.0f), 16.0f);
    EXPECT_EQ(CompressWidth(8.0f), 8.0f);
    EXPECT_EQ(CompressWidth(10.0f), 9.0f);
    EXPECT_EQ(CompressWidth(0.1f), 0.1f);
}

TEST(EqMathTest, SectionsMatchTheFormulasOfEachType) {
    const float fs = 48000.0f;
    for (std::int32_t type = 0; type < kEqFilterTypeCount; ++type) {
        const EqBandSpec band = MathBand(type, 1500.0f, 9.0f, 2.5f);
        EqSection s;
        ASSERT_EQ(ComputeSection(band, fs, &s), S_OK);
        const auto r = eq_reference::RefBand(type, 1500.0, 9.0, 2.5, fs);
        // A section holds five coefficients with a0 already divided out, so the reference has to
        // be divided by its own a0 before the two can be compared.
        const double expected[5] = {r.b0 / r.a0, r.b1 / r.a0, r.b2 / r.a0, r.a1 / r.a0,
                                    r.a2 / r.a0};
        const float got[5] = {s.b0, s.b1, s.b2, s.a1, s.a2};
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(got[i], expected[i], 2e-5) << "type " << type << " coefficient " << i;
    }
    EqSection s;
    // The valid types end at 4, so 5 must be reported as an error instead of being given some
    // section.
    EXPECT_EQ(ComputeSection(MathBand(5, 1000.0f, 0.0f, 1.0f), fs, &s), E_UNEXPECTED);
    EXPECT_EQ(ComputeSection(MathBand(0, 1000.0f, 0.0f, 1.0f), fs, nullptr), E_POINTER);
}

// Four points fall on 20, 200, 2,000 and 20,000 Hz.
TEST(EqMathTest, CurveAtDecadesMatchesIndependentMagnitudes) {
    const float fs = 44100.0f;
    // Four points have three steps between 20 Hz and 20 kHz, a ratio of 1000, so each step
    // multiplies the frequency by 10.
    const double points[4] = {20.0, 200.0, 2000.0, 20000.0};
    struct Case {
        std::int32_t type;
        float freq, gain, width;
    };
    const Case cases[] = {
        {kEqPeaking, 1000.0f, 12.0f, 1.5f},  {kEqLowShelf, 300.0f, -9.0f, 2.0f},
        {kEqHighShelf, 5000.0f, 6.0f, 0.8f}, {kEqLowPass, 3000.0f, 0.0f, 4.0f},
        {kEqHighPass, 150.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const EqBandSpec band = MathBand(c.type, c.freq, c.gain, c.width);
        std::array<float, 4> values{};
        float largest = 0.0f;
        ASSERT_EQ(EvaluateResponse({&band, 1}, fs, values.data(), 4, &largest), S_OK);
        const auto ref = eq_reference::RefBand(c.type, c.freq, c.gain, c.width, fs);
        // The reported maximum starts at 6 dB, so a flatter curve still gives 6. It is taken from
        // absolute values, at the computed points only: a cut of -9 dB counts as 9.
        double refLargest = 6.0;
        for (int k = 0; k < 4; ++k) {
            const double expected = eq_reference::RefDb(ref, points[k], fs);
            // Single precision loses a little to cancellation deep in a stop band.
            EXPECT_NEAR(values[k], expected, 0.02 + 0.005 * std::fabs(expected))
                << "type " << c.type << " at " << points[k];
            refLargest = std::max(refLargest, std::fabs(expected));
        }
        EXPECT_NEAR(largest, refLargest, 0.02 + 0.005 * refLargest) << "type " << c.type;
    }
}

TEST(EqMathTest, GainsSitWhereTheTypesPutThem) {
    const float fs = 48000.0f;
    // A point count whose first point (20 Hz) is all we need.
    float v = 0.0f;
    float largest = 0.0f;
    // A peak's gain at its centre is the band's gain.
    for (float gain : {-18.0f, -6.0f, 3.0f, 18.0f}) {
        // The centre is put on 20 Hz because a curve of one point is evaluated there and nowhere
        // else.
        const EqBandSpec peak = MathBand(kEqPeaking, 20.0f, gain, 2.0f);
        ASSERT_EQ(EvaluateResponse({&peak, 1}, fs, &v, 1, &largest), S_OK);
        EXPECT_NEAR(v, gain, 0.01) << gain;
    }
    // Far below a low shelf's corner the response is its gain; a low pass passes DC.
    const EqBandSpec shelf = MathBand(kEqLowShelf, 2000.0f, -12.0f, 1.0f);
    ASSERT_EQ(EvaluateResponse({&shelf, 1}, fs, &v, 1, &largest), S_OK);
    EXPECT_NEAR(v, -12.0, 0.05);
    // The response is -12 dB, and its absolute value is what is reported.
    EXPECT_NEAR(largest, 12.0f, 0.05);
    const EqBandSpec pass = MathBand(kEqLowPass, 5000.0f, 0.0f, 0.7f);
    ASSERT_EQ(EvaluateResponse({&pass, 1}, fs, &v, 1, &largest), S_OK);
    EXPECT_NEAR(v, 0.0, 0.01);
}

TEST(EqMathTest, FlatCurveWithoutActiveBandsOrWithZeroGain) {
    std::vector<EqBandSpec> bands = {MathBand(kEqLowPass, 100.0f, 0.0f, 1.0f),
                                     MathBand(kEqPeaking, 500.0f, 12.0f, 1.0f)};
    for (auto& b : bands)
        b.enabled = 0;
    // 99 cannot come from a flat curve, so any point the call failed to write would show.
    std::vector<float> values(64, 99.0f);
    float largest = -1.0f;
    ASSERT_EQ(EvaluateResponse(bands, 44100.0f, values.data(), 64, &largest), S_OK);
    for (float v : values)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(largest, 6.0f);

    // A peak with 0 dB of gain leaves the signal unchanged, so its points must be exactly 0, not
    // just close to it.
    const EqBandSpec unity = MathBand(kEqPeaking, 800.0f, 0.0f, 3.0f);
    std::fill(values.begin(), values.end(), 99.0f);
    ASSERT_EQ(EvaluateResponse({&unity, 1}, 44100.0f, values.data(), 64, &largest), S_OK);
    for (float v : values)
        EXPECT_EQ(v, 0.0f);
}

TEST(EqMathTest, PointCountsAndNullArguments) {
    const EqBandSpec band = MathBand(kEqHighPass, 1000.0f, 0.0f, 1.0f);
    // The second slot is a guard: it must still hold 7 after a call for one point.
    float values[2] = {7.0f, 7.0f};
    float largest = -1.0f;
    // One point: 20 Hz, the step never used.
    ASSERT_EQ(EvaluateResponse({&band, 1}, 44100.0f, values, 1, &largest), S_OK);
    const auto ref = eq_reference::RefBand(kEqHighPass, 1000.0, 0.0, 1.0, 44100.0);
    EXPECT_NEAR(values[0], eq_reference::RefDb(ref, 20.0, 44100.0), 0.05);
    EXPECT_EQ(values[1], 7.0f);
    // No point at all, but the largest magnitude is still reset.
    values[0] = 7.0f;
    // Zero and negative counts are accepted as empty curves, not errors. Resetting largest to -1
    // each time shows that every call writes the 6 dB floor again.
    for (std::int32_t count : {0, -5}) {
        largest = -1.0f;
        EXPECT_EQ(EvaluateResponse({&band, 1}, 44100.0f, values, count, &largest), S_OK);
        EXPECT_EQ(values[0], 7.0f);
        EXPECT_EQ(largest, 6.0f);
    }
    EXPECT_EQ(EvaluateResponse({&band, 1}, 44100.0f, nullptr, 4, &largest), E_POINTER);
    EXPECT_EQ(EvaluateResponse({&band, 1}, 44100.0f, values, 1, nullptr), E_POINTER);
    EqBandSpec bad = band;
    bad.filterType = 7;
    EXPECT_EQ(EvaluateResponse({&bad, 1}, 44100.0f, values, 1, &largest), E_UNEXPECTED);
    bad.enabled = 0;  // a disabled band's type is never looked at
    EXPECT_EQ(EvaluateResponse({&bad, 1}, 44100.0f, values, 1, &largest), S_OK);
}

// At half the sample rate the width term of peaks and passes divides by zero; the curve keeps
// the formulas and shows such points as -4800 dB rather than limiting the band.
TEST(EqMathTest, BandAtHalfTheRateReadsMinus4800) {
    for (std::int32_t type : {kEqPeaking, kEqLowPass, kEqHighPass}) {
        const EqBandSpec band = MathBand(type, 22050.0f, 6.0f, 1.0f);
        // Three points fall on 20, about 632 and 20,000 Hz. All of them read -4800, so the whole
        // curve is affected and not only the points near the band's centre.
        float values[3] = {};
        float largest = 0.0f;
        ASSERT_EQ(EvaluateResponse({&band, 1}, 44100.0f, values, 3, &largest), S_OK);
        for (float v : values)
            EXPECT_EQ(v, -4800.0f) << "type " << type;
        EXPECT_EQ(largest, 4800.0f);
    }
}

}  // namespace
