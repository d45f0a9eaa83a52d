// Numbers read from the start of wide text: what is read, where reading
// stops, and the limits at which integers saturate instead of wrapping.

#include "platform/system/wide_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using platform::text::_wtoi;
using platform::text::scanDouble;
using platform::text::scanInt64;

TEST(WideNumbers, WtoiReadsLeadingDigitsAndSaturates) {
    const struct {
        const char16_t* text;
        int expect;
    } cases[] = {
        {u"12abc", 12},         {u"  -7", -7},          {u"+5", 5},
        {u"abc", 0},            {u"", 0},               {u"- 5", 0},
        {u"2147483647", 2147483647},                    {u"2147483648", 2147483647},
        {u"99999999999999999999", 2147483647},          {u"-2147483648", -2147483647 - 1},
        {u"-2147483649", -2147483647 - 1},              {u"\t\n42", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_wtoi(c.text), c.expect) << std::string(c.text, c.text + 2);
}

TEST(WideNumbers, ScanDoubleStopsAtTheNumbersEnd) {
    double v = -1.0;
    std::size_t used = 0;
    ASSERT_TRUE(scanDouble(u" 1.5dB", &v, &used));
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(used, 4u);
    ASSERT_TRUE(scanDouble(u"-2e2 x", &v));
    EXPECT_EQ(v, -200.0);
    ASSERT_TRUE(scanDouble(u".5", &v));
    EXPECT_EQ(v, 0.5);
    ASSERT_TRUE(scanDouble(u"50l", &v, &used));
    EXPECT_EQ(v, 50.0);
    EXPECT_EQ(used, 2u);
    ASSERT_TRUE(scanDouble(u"nan", &v));
    EXPECT_TRUE(std::isnan(v));
    ASSERT_TRUE(scanDouble(u"-inf", &v));
    EXPECT_EQ(v, -std::numeric_limits<double>::infinity());
    ASSERT_TRUE(scanDouble(u"1e999", &v));
    EXPECT_TRUE(std::isinf(v));
    v = 3.0;
    EXPECT_FALSE(scanDouble(u"abc", &v));
    EXPECT_FALSE(scanDouble(u"- 1", &v));
    EXPECT_EQ(v, 3.0);
}

TEST(WideNumbers, ScanInt64SaturatesAtTheLimits) {
    std::int64_t v = 0;
    ASSERT_TRUE(scanInt64(u"123456789012x", &v));
    EXPECT_EQ(v, 123456789012);
    ASSERT_TRUE(scanInt64(u"99999999999999999999", &v));
    EXPECT_EQ(v, std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(scanInt64(u"-9223372036854775808", &v));
    EXPECT_EQ(v, std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(scanInt64(u"x1", &v));
}

}  // namespace
