// The IIR designer: refused requests, the crossover sections of bass management (unit gain in
// the pass band, -3 dB at the cut-off), Chebyshev ripple, band responses, the constant-skirt
// band pass and the fixed-point form.
#include "audio/plugins/iir/iir_filter_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

// The cascade's magnitude at a frequency.
double IirMagnitude(const std::vector<IirSection>& sections, double hz, double rate) {
    // One sample of delay at this frequency. At 0 Hz it is 1 and at half the rate it is -1, so the
    // tests can read the two ends of the band exactly.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h(1.0, 0.0);
    // A section holds its feedback terms in s[0] and s[1], its numerator terms in s[2] and s[3],
    // and its gain in s[4]. Feedback is stored with the sign of the recursion, hence the minus
    // signs in the denominator.
    for (const IirSection& s : sections)
        h *= s[4] * (1.0 + s[2] * z1 + s[3] * z2) / (1.0 - s[0] * z1 - s[1] * z2);
    return std::abs(h);
}

TEST(IirFilterDesignTest, RefusesEmptyAndOutOfBandRequests) {
    CIirFilterDesign design;
    // Three refusals: a zero in the fifth field, a cut-off of 22051 Hz above half of 44100, and a
    // band whose second edge of 22100 Hz lies above it.
    EXPECT_FALSE(design.Design(44100, {1, 1, 80, 0, 0, 0, -96}));
    EXPECT_FALSE(design.Design(44100, {1, 1, 22051, 0, 1, 0, -96}));
    EXPECT_FALSE(design.Design(44100, {1, 2, 1000, 22100, 1, 0, -96}));
    std::vector<IirSection> out;
    EXPECT_FALSE(design.ExportSections(&out));
    // Exactly half the rate is still accepted, so the limit is inclusive.
    EXPECT_TRUE(design.Design(44100, {1, 1, 22050, 0, 1, 0, -96}));
    EXPECT_FALSE(design.ExportSections(nullptr));
    // Freeing twice in a row must leave an empty design with a count of zero.
    design.FreeEqSectionArrays();
    design.FreeEqSectionArrays();
    EXPECT_EQ(design.SectionCount(), 0);
}

TEST(IirFilterDesignTest, CrossoverSectionsPassTheirBandAndAreThreeDecibelsDownAtTheCutOff) {
    for (double rate : {44100.0, 48000.0}) {
        for (std::uint32_t hz : {80u, 116u, 120u, 180u}) {
            CIirFilterDesign low, high;
            ASSERT_TRUE(low.Design(rate, {1, 1, hz, hz, 1, 0, -96}));
            ASSERT_TRUE(high.Design(rate, {1, 0, hz, hz, 1, 0, -96}));
            std::vector<IirSection> lp, hp;
            ASSERT_TRUE(low.ExportSections(&lp));
            ASSERT_TRUE(high.ExportSections(&hp));
            ASSERT_EQ(lp.size(), 1u);
            ASSERT_EQ(hp.size(), 1u);
            EXPECT_NEAR(IirMagnitude(lp, 0.0, rate), 1.0, 1e-9) << hz;
            EXPECT_NEAR(IirMagnitude(hp, rate / 2, rate), 1.0, 1e-9) << hz;
            EXPECT_NEAR(IirMagnitude(lp, hz, rate), std::sqrt(0.5), 0.01) << hz;
            EXPECT_NEAR(IirMagnitude(hp, hz, rate), std::sqrt(0.5), 0.01) << hz;
            // Two octaves past the cut-off a second-order Butterworth section is down to 1 /
            // sqrt(1 + 4^4), about 0.062. A first-order slope would still be near 0.24 and fail.
            EXPECT_LT(IirMagnitude(lp, 4.0 * hz, rate), 0.1) << hz;
            EXPECT_LT(IirMagnitude(hp, hz / 4.0, rate), 0.1) << hz;
            EXPECT_EQ(lp[0][5], 0.0);
            EXPECT_EQ(lp[0][6], 0.0);
        }
    }
}

TEST(IirFilterDesignTest, ChebyshevRippleAndBandResponses) {
    const double rate = 48000;
    CIirFilterDesign cheby;
    ASSERT_TRUE(cheby.Design(rate, {0, 1, 2000, 0, 2, 0, -300}));
    ASSERT_EQ(cheby.SectionCount(), 2);
    // This is 10^(0.5 / 20), about 1.059, a ripple of half a decibel. With an even order the
    // response starts at the bottom of the ripple, so the gain at 0 Hz is 1 / r, about 0.944, and
    // not 1.
    const double r = std::exp(0.05756462732485115);
    EXPECT_NEAR(IirMagnitude(cheby.Sections(), 0.0, rate), 1.0 / r, 1e-9);
    for (double hz = 0; hz < 2000; hz += 50) {
        const double m = IirMagnitude(cheby.Sections(), hz, rate);
        EXPECT_LE(m, 1.0 + 1e-6) << hz;
        EXPECT_GE(m, 1.0 / r - 1e-6) << hz;
    }
    EXPECT_LT(IirMagnitude(cheby.Sections(), 8000, rate), 0.05);

    CIirFilterDesign band;
    // The edges are given upper first here and lower first in the constant-skirt test; both orders
    // must work.
    ASSERT_TRUE(band.Design(rate, {1, 2, 1200, 800, 1, 6, -300}));
    ASSERT_EQ(band.SectionCount(), 2);  // twice the sections for a band
    const double centre = std::sqrt(800.0 * 1200.0);
    EXPECT_NEAR(IirMagnitude(band.Sections(), centre, rate), 2.0, 0.05);  // +6 dB
    EXPECT_LT(IirMagnitude(band.Sections(), 100, rate), 0.1);
    EXPECT_LT(IirMagnitude(band.Sections(), 10000, rate), 0.1);
}

TEST(IirFilterDesignTest, ConstantSkirtBandPass) {
    CIirFilterDesign design;
    ASSERT_TRUE(design.Design(48000, {3, 2, 900, 1100, 1, 0, -96}));
    ASSERT_EQ(design.SectionCount(), 1);
    const double w = std::numbers::pi * 2000.0 / 48000.0;
    // The edges 900 and 1100 give a centre of 1000 Hz and a width of 200, so q is about 3.54, beta
    // about 0.4818 and the gain s[4] about 0.0182.
    const double q = (1000.0 * 0.7071067811865476) / 200.0;
    const double t = std::tan(w / (2 * q));
    const double beta = 0.5 * (1 - t) / (1 + t);
    const IirSection& s = design.Sections()[0];
    // The numerator 1 - z^-2 puts zeros at 0 Hz and at half the rate.
    EXPECT_EQ(s[2], 0.0);
    EXPECT_EQ(s[3], -1.0);
    EXPECT_DOUBLE_EQ(s[1], -2.0 * beta);
    EXPECT_DOUBLE_EQ(s[0], 2.0 * (0.5 + beta) * std::cos(w));
    EXPECT_DOUBLE_EQ(s[4], 0.5 - beta);
    EXPECT_EQ(design.FixedSections()[0][3], -65536);
}

TEST(IirFilterDesignTest, FixedPointHasSixteenFractionBits) {
    struct Case {
        double value;
        std::int32_t fixed;
    };
    // 1.9999999 * 65536 is just under 131072 and must give 131071, so the conversion truncates;
    // rounding would give 131072.
    for (const Case& c : {Case{-0.5, -32768}, Case{1.5, 98304}, Case{0.0, 0}, Case{1.0 / 65536, 1},
                          Case{1.9999999, 131071}, Case{-2.25, -147456}})
        EXPECT_EQ(IirToFixed16(c.value), c.fixed) << c.value;
}

}  // namespace
