// CSmpteConv: format selection, drop-frame labels, field normalisation and
// the round trip between frame counts and labels in every format.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/time/smpte_conv.h"

namespace {

struct Label {
    int h, m, s, f;
};

Label LabelOf(const CSmpteConv& c) {
    return {c.GetHours(), c.GetMinutes(), c.GetSecondsField(), c.GetFrames()};
}

bool operator==(const Label& a, const Label& b) {
    return a.h == b.h && a.m == b.m && a.s == b.s && a.f == b.f;
}

std::ostream& operator<<(std::ostream& os, const Label& l) {
    return os << l.h << ':' << l.m << ':' << l.s << ':' << l.f;
}

TEST(SmpteConv, NewValueIsZeroAt30FpsAndFormatsFallBackToTheirOwnRate) {
    CSmpteConv c;
    EXPECT_EQ(c.GetFormat(), CSmpteConv::kFormat30);
    EXPECT_EQ(c.GetFrameRate(), 30.0);
    EXPECT_EQ(LabelOf(c), (Label{0, 0, 0, 0}));

    c.SetFormat(7, 0.0);  // unknown code
    EXPECT_EQ(c.GetFormat(), CSmpteConv::kFormat30);
    EXPECT_EQ(c.GetFrameRate(), 30.0);
    c.SetFormat(4, 0.0);
    EXPECT_EQ(c.GetFormat(), CSmpteConv::kFormat2997Drop);
    EXPECT_EQ(c.GetFrameRate(), 29.97);
    c.SetFormat(2, 25.0);  // a code keeps the rate it is given
    EXPECT_EQ(c.GetFormat(), CSmpteConv::kFormat24);
    EXPECT_EQ(c.GetFrameRate(), 25.0);
    // Rates that cannot be divided by are taken as "no rate given".
    c.SetFormat(3, -25.0);
    EXPECT_EQ(c.GetFrameRate(), 25.0);
    c.SetFormat(2, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(c.GetFrameRate(), 24.0);
    c.SetFormat(5, std::numeric_limits<double>::infinity());
    EXPECT_EQ(c.GetFrameRate(), 30.0);
}

TEST(SmpteConv, DropFrameLabelsSkipTwoNumbersEachMinuteButTheTenth) {
    struct Case {
        std::int64_t frame;
        std::int64_t dropped;
        Label label;
    } cases[] = {
        {1799, 0, {0, 0, 59, 29}},   {1800, 2, {0, 1, 0, 2}},    {3598, 4, {0, 2, 0, 2}},
        {17982, 18, {0, 10, 0, 0}},  {17983, 18, {0, 10, 0, 1}}, {19782, 20, {0, 11, 0, 2}},
        {107892, 108, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSmpteConv::DroppedBeforeFrame(c.frame), c.dropped) << c.frame;
        CSmpteConv conv;
        conv.SetFormat(CSmpteConv::kFormat2997Drop, 0.0);
        conv.SetFrameCount(c.frame);
        EXPECT_EQ(LabelOf(conv), c.label) << c.frame;
        EXPECT_EQ(conv.GetSubframeCount(), c.frame * 400) << c.frame;
    }
}

TEST(SmpteConv, ALabelThatDoesNotExistMovesToTheMinutesFirstRealFrame) {
    CSmpteConv c;
    c.SetFormat(CSmpteConv::kFormat2997Drop, 0.0);
    EXPECT_EQ(c.SetMinutes(1), 1);  // 00:01:00:00 is skipped
    EXPECT_EQ(LabelOf(c), (Label{0, 1, 0, 2}));
    EXPECT_EQ(c.GetSubframeCount() / 400, 1800);
    EXPECT_EQ(c.SetFrames(3), 0);  // 00:01:00:03 exists
    EXPECT_EQ(c.GetSubframeCount() / 400, 1801);
}

TEST(SmpteConv, FieldSettersReduceToTheirRangeAndNormalise) {
    CSmpteConv c;
    EXPECT_EQ(c.SetFrames(31), 0);
    EXPECT_EQ(c.GetFrames(), 1);
    EXPECT_EQ(c.SetHours(25), 0);
    EXPECT_EQ(c.GetHours(), 1);
    EXPECT_EQ(c.SetSubframes(401), 0);
    EXPECT_EQ(c.GetSubframes(), 1);
    EXPECT_DOUBLE_EQ(c.GetSeconds(), 3600.0 + 1.0 / 30.0 + 1.0 / 30.0 / 400.0);
}

TEST(SmpteConv, SubframeCountLandsOnTheFrameBoundary) {
    CSmpteConv c;
    c.SetFormat(CSmpteConv::kFormat25, 0.0);
    c.SetSeconds(1.0);
    EXPECT_EQ(c.GetSubframeCount(), 10000);
    EXPECT_EQ(LabelOf(c), (Label{0, 0, 1, 0}));
    // Exactly one frame at 29.97 must not read as the end of frame 0.
    c.SetFormat(CSmpteConv::kFormat30, 29.97);
    c.SetFrameCount(1);
    EXPECT_EQ(c.GetSubframeCount(), 400);
}

// Sees what SecondsToFields answers when the setters run it.
struct ReportingConv : CSmpteConv {
    int SecondsToFields() override { return lastReport = CSmpteConv::SecondsToFields(); }
    int lastReport = -1;
};

TEST(SmpteConv, TimesOutsideWhatTheFieldsShowAreMovedAndReported) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        int report;
        double after;  // seconds kept
        Label label;
    } cases[] = {
        {59.0, 0, 59.0, {0, 0, 59, 0}},    {-0.5, 1, 0.0, {0, 0, 0, 0}},
        {nan, 1, 0.0, {0, 0, 0, 0}},       {1e12, 1, -1.0, {255, 59, 59, 29}},
        {inf, 1, -1.0, {255, 59, 59, 29}},
    };
    for (const Case& c : cases) {
        ReportingConv v;
        v.SetSeconds(c.seconds);
        EXPECT_EQ(v.lastReport, c.report) << c.seconds;
        EXPECT_EQ(LabelOf(v), c.label) << c.seconds;
        if (c.after >= 0.0) {
            EXPECT_EQ(v.GetSeconds(), c.after) << c.seconds;
        }
        EXPECT_TRUE(std::isfinite(v.GetSeconds())) << c.seconds;
        // What was moved is now a time the fields show.
        EXPECT_EQ(v.SecondsToFields(), 0) << c.seconds;
        EXPECT_EQ(LabelOf(v), c.label) << c.seconds;
    }
}

// Every format: frame count -> label -> frame count is the identity, and the
// label set through the field setters is accepted unchanged.
TEST(SmpteConv, FrameCountsAndLabelsRoundTripInEveryFormat) {
    struct Format {
        std::int32_t code;
        double rate;
    } formats[] = {{CSmpteConv::kFormat24, 24.0},        {CSmpteConv::kFormat25, 25.0},
                   {CSmpteConv::kFormat2997Drop, 29.97}, {CSmpteConv::kFormat30, 30.0},
                   {CSmpteConv::kFormat30, 29.97},       {CSmpteConv::kFormat2997Drop, 30.0}};
    for (const Format& fmt : formats) {
        for (std::int64_t n = 0; n < 2'000'000; n += 1777) {
            CSmpteConv from;
            from.SetFormat(fmt.code, fmt.rate);
            from.SetFrameCount(n);
            ASSERT_EQ(from.GetSubframeCount(), n * 400) << fmt.code << '/' << fmt.rate << ' ' << n;
            const Label label = LabelOf(from);

            CSmpteConv to;
            to.SetFormat(fmt.code, fmt.rate);
            to.SetHours(label.h);
            to.SetMinutes(label.m);
            to.SetSecondsField(label.s);
            ASSERT_EQ(to.SetFrames(label.f), 0) << fmt.code << '/' << fmt.rate << ' ' << n;
            ASSERT_EQ(LabelOf(to), label);
            ASSERT_EQ(to.GetSubframeCount() / 400, n) << fmt.code << '/' << fmt.rate << ' ' << n;
        }
    }
}

}  // namespace
