/*
 * Pins the numeric laws behind faders, pan controls, 16.16 fixed point and curve codes to values
 * worked out by hand. Fader positions turn into gains, gains turn back into positions, and two
 * positions combine into one whose gain is the product; pan positions become left and right gains,
 * in one test under a numbered law. The cases gather where a formula changes: segment breaks,
 * detents, hard ends and codes outside the known ones. The tests share no state, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "audio/data/laws/curve_codes.h"
#include "audio/data/laws/gain_law.h"
#include "audio/data/laws/pan_law.h"

namespace {

// The law counts in steps of position * 127, and its segments have the form exp2((step - zero) /
// slope). On the top one, step 101 gives exp2(0) = 1 and step 127 gives exp2(26 / 26) = 2. On the
// lowest, the gain nears exp2(-30 / 2.4) = exp2(-12.5) towards position 0, where it drops to
// silence.
TEST(FaderLaw, PositionToGainTable) {
    struct Case {
        float position;
        double gain;
    };
    const Case cases[] = {
        {101.0f / 127.0f, 1.0},  // the unity detent
        {0.7951756f, 1.0},       // both edges of the detent window
        {0.7953756f, 1.0},
        {1.0f, 2.0},
        {0.0f, 0.0},
        {-0.25f, 0.0},
        // One step per segment, from the law's own definition in steps.
        {14.0f / 127.0f, std::exp2((14.0 - 30.0) / 2.4)},
        {20.0f / 127.0f, std::exp2((20.0 - 56.0) / 6.3)},
        {40.0f / 127.0f, std::exp2((40.0 - 80.0) / 13.6)},
        {60.0f / 127.0f, std::exp2((60.0 - 101.0) / 26.0)},
        {1.25f, std::exp2((1.25 * 127.0 - 101.0) / 26.0)},  // not clamped above 1
    };
    for (const Case& c : cases)
        EXPECT_NEAR(FaderPositionToGain(c.position), c.gain, 1e-6 * c.gain + 1e-12)
            << "position " << c.position;
    EXPECT_EQ(FaderPositionToGain(101.0f / 127.0f), 1.0);  // exactly, not nearly
    // A tiny positive position is on the lowest segment, not silent.
    EXPECT_NEAR(FaderPositionToGain(1e-7f), std::exp2(-12.5), 1e-6);
    // Just outside the detent the law itself applies again.
    EXPECT_NE(FaderPositionToGain(0.7953758f), 1.0);
}

// Neighbouring segments agree at their break: at step 14, (14 - 30) / 2.4 and (14 - 56) / 6.3 both
// give -6.667. Changing a slope or zero point on one side alone shows up here as a jump.
TEST(FaderLaw, SegmentsMeetWithoutJumps) {
    // Adjacent single-precision positions either side of each break step.
    for (double breakStep : {14.0, 35.28767123, 56.96774194}) {
        const float at = static_cast<float>(breakStep / 127.0);
        const float below = std::nextafter(at, 0.0f);
        const float above = std::nextafter(at, 1.0f);
        const double lo = FaderPositionToGain(below);
        const double hi = FaderPositionToGain(above);
        // A ratio is compared because the gain at step 14 is about 0.0098, where an absolute 1e-4
        // would let a jump of one percent pass.
        EXPECT_NEAR(hi / lo, 1.0, 1e-4) << "break " << breakStep;
        EXPECT_GE(hi, lo);
    }
}

TEST(FaderLaw, GainToPositionInvertsTheLaw) {
    // The expected value is 101 / 127 rounded to single precision and widened again, so it differs
    // from the double quotient in the eighth decimal.
    EXPECT_EQ(GainToFaderPosition(1.0f), 0.7952755689620972);
    EXPECT_EQ(GainToFaderPosition(0.0f), 0.0);
    EXPECT_EQ(GainToFaderPosition(-1.0f), 0.0);
    EXPECT_EQ(GainToFaderPosition(2.5f), 1.0);  // clamped above +6 dB
    // exp2(-13) lies below the lowest gain of the law: 30 - 13 * 2.4 is step -1.2, which is held
    // at position 0.
    EXPECT_EQ(GainToFaderPosition(static_cast<float>(std::exp2(-13.0))), 0.0);
    EXPECT_NEAR(GainToFaderPosition(2.0f), 1.0, 1e-9);
    for (int i = 1; i <= 1000; ++i) {
        const float p = static_cast<float>(i) / 1000.0f;
        if (p >= 0.7951756f && p <= 0.7953756f)
            continue;
        const float gain = static_cast<float>(FaderPositionToGain(p));
        EXPECT_NEAR(GainToFaderPosition(gain), p, 2e-6) << "position " << p;
    }
}

TEST(FaderLaw, CombinedPositionsMultiplyGains) {
    const float unity = 101.0f / 127.0f;
    EXPECT_NEAR(CombineFaderPositions(unity, 0.5f), 0.5, 2e-6);
    EXPECT_NEAR(CombineFaderPositions(0.3f, unity), 0.3, 2e-6);
    EXPECT_EQ(CombineFaderPositions(1.0f, unity), 1.0);  // +6 dB x unity
    EXPECT_EQ(CombineFaderPositions(0.0f, 1.0f), 0.0);
    // -10 dB twice is -20 dB.
    const float p =
        static_cast<float>(GainToFaderPosition(static_cast<float>(std::pow(10.0, -0.5))));
    EXPECT_NEAR(FaderPositionToGain(static_cast<float>(CombineFaderPositions(p, p))), 0.1, 1e-5);
}

TEST(PanLaw, BalanceOffset) {
    struct Case {
        float value, offset;
        double expected;
    };
    const Case cases[] = {
        {0.3f, 0.5f, 0.3}, {0.3f, 0.75f, 0.65}, {0.3f, 0.0f, 0.0},
        {0.3f, 1.0f, 1.0}, {0.8f, 0.25f, 0.4},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PanBalanceGain(c.value, c.offset), c.expected, 1e-7)
            << c.value << " offset " << c.offset;
}

// The side panned towards stays at 1 and the other falls linearly: pan 0.25 gives right 2 * 0.25 =
// 0.5. Pan 0.50005 would give left 0.9999 without the detent.
TEST(PanLaw, StereoGainsWithCentreDetent) {
    struct Case {
        float pan, left, right;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 1.0f}, {0.50005f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f},
        {1.0f, 0.0f, 1.0f}, {0.25f, 1.0f, 0.5f},    {0.75f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        // Starting at -1, which is no valid gain, makes an output that was not written fail the
        // comparison.
        float l = -1, r = -1;
        PanToStereoGains(c.pan, &l, &r);
        EXPECT_FLOAT_EQ(l, c.left) << "pan " << c.pan;
        EXPECT_FLOAT_EQ(r, c.right) << "pan " << c.pan;
    }
    float l = -1;
    PanToStereoGains(0.25f, &l, nullptr);  // a missing output is skipped
    EXPECT_FLOAT_EQ(l, 1.0f);
}

TEST(PanLaw, StereoGainsByLaw) {
    const double r2 = std::sqrt(2.0);
    const double h = 0.7071067811865475;
    const double q = 0.25 * 1.5707963267948966;
    struct Case {
        std::int32_t law;
        float pan;
        double left, right;
    };
    // Laws 1 and 9 follow cosine and sine of pan * pi / 2, laws 2 and 3 the square roots of 1 -
    // pan and pan; 2 and 9 are raised by sqrt(2) to reach 1 at the centre. Near the ends the gains
    // snap: under law 3, pan 0.99995 would otherwise leave about 0.007 on the left.
    const Case cases[] = {
        {1, 0.5f, h, h},
        {2, 0.5f, 1.0, 1.0},
        {3, 0.5f, h, h},
        {0, 0.5f, 1.0, 1.0},  // numbers outside 1..5: constant power, 0 dB centre
        {6, 0.5f, 1.0, 1.0},
        {4, 0.5f, 0.5, 0.5},
        {4, 0.0f, 1.0, 0.0},
        {5, 0.5f, 1.0, 1.0},
        {5, 0.75f, 0.5, 1.0},
        {1, 0.25f, std::cos(q), std::sin(q)},
        {9, 0.25f, r2 * std::cos(q), r2 * std::sin(q)},
        {3, 0.25f, std::sqrt(0.75), 0.5},
        {2, 0.25f, r2 * std::sqrt(0.75), r2 * 0.5},
        // The hard-left and hard-right windows.
        {1, 0.99995f, 0.0, 1.0},
        {2, 0.99995f, 0.0, r2},
        {3, 0.99995f, 0.0, 1.0},
        {7, 0.99995f, 0.0, r2},
        {1, 0.00005f, 1.0, 0.0},
        {2, 0.00005f, r2, 0.0},
    };
    for (const Case& c : cases) {
        float l = -1, r = -1;
        PanToStereoGainsByLaw(c.pan, &l, &r, c.law);
        EXPECT_FLOAT_EQ(l, static_cast<float>(c.left)) << "law " << c.law << " pan " << c.pan;
        EXPECT_FLOAT_EQ(r, static_cast<float>(c.right)) << "law " << c.law << " pan " << c.pan;
    }
}

TEST(Fixed16, ShiftsInThirtyTwoBitsAndTruncatesDown) {
    EXPECT_EQ(ToFixed16(1), 65536);
    EXPECT_EQ(ToFixed16(65535), 65535LL * 65536);
    EXPECT_EQ(ToFixed16(-1), 0xFFFF0000LL);  // the high word stays zero
    EXPECT_EQ(ToFixed16(65536), 0);          // shifted out of 32 bits
    EXPECT_EQ(TruncateFixed16(0x18000), 1);
    EXPECT_EQ(TruncateFixed16(-0x8000), -1);  // towards minus infinity
    EXPECT_EQ(TruncateFixed16(-65536), -1);
}

// Several legacy codes share curve type 2, so the mapping cannot be undone for them: -1 becomes 2
// and comes back as 1. The codes 0, -2 and 2 survive the round trip.
TEST(CurveCodes, LegacyShapesAndCurveTypes) {
    const std::int32_t toCurve[][2] = {{0, 1}, {-2, 4}, {2, 8}, {-1, 2}, {1, 2}, {7, 2}};
    for (const auto& c : toCurve)
        EXPECT_EQ(LegacyShapeToCurveType(c[0]), c[1]) << "code " << c[0];
    const std::int32_t toLegacy[][2] = {{1, 0}, {4, -2}, {8, 2}, {2, 1}, {16, 1}, {0, 1}};
    for (const auto& c : toLegacy)
        EXPECT_EQ(CurveTypeToLegacyShape(c[0]), c[1]) << "curve " << c[0];
    for (std::int32_t code : {0, -2, 2})
        EXPECT_EQ(CurveTypeToLegacyShape(LegacyShapeToCurveType(code)), code);
    EXPECT_EQ(CurveTypeToLegacyShape(LegacyShapeToCurveType(-1)), 1);
}

}  // namespace
