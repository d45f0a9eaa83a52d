#include "platform/system/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

namespace {

using platform::text::formatA;
using platform::text::formatToBufferW;
using platform::text::formatW;
using platform::text::toUtf8;

// Wide results are compared as UTF-8 so that failures print readably.
std::string W(const std::u16string& s) {
    return toUtf8(s);
}

TEST(Format, IntegersWidthsAndFlags) {
    struct Case {
        const char16_t* fmt;
        long long value;
        const char* want;
    };
    const Case cases[] = {
        {u"%d", 42, "42"},
        {u"%i", -7, "-7"},
        {u"%5d|", 42, "   42|"},
        {u"%-5d|", 42, "42   |"},
        {u"%05d", -42, "-0042"},
        {u"%+d", 5, "+5"},
        {u"% d", 5, " 5"},
        {u"%.3d", 7, "007"},
        {u"%06.3d", 7, "   007"},  // a precision turns zero padding off
        {u"%.0d", 0, ""},
        {u"%x", 255, "ff"},
        {u"%X", 255, "FF"},
        {u"%#x", 255, "0xff"},
        {u"%#X", 255, "0XFF"},
        {u"%#x", 0, "0"},
        {u"%08x", 0xBEEF, "0000beef"},
        {u"%#010x", 0xBEEF, "0x0000beef"},
        {u"%o", 8, "10"},
        {u"%#o", 8, "010"},
        {u"%02u", 5, "05"},
        {u"%I64d", 5000000000LL, "5000000000"},
        {u"%I64u", 5000000000LL, "5000000000"},
        {u"%I64x", 0x123456789AB, "123456789ab"},
        {u"%lld", -5000000000LL, "-5000000000"},
        {u"%ld", 12, "12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(W(formatW(c.fmt, c.value)), c.want) << W(c.fmt);
    }
}

TEST(Format, IntegersKeepTheWidthOfTheirType) {
    EXPECT_EQ(W(formatW(u"%u", -1)), "4294967295");
    EXPECT_EQ(W(formatW(u"%x", -1)), "ffffffff");
    EXPECT_EQ(W(formatW(u"%x", std::int64_t{-1})), "ffffffffffffffff");
    EXPECT_EQ(W(formatW(u"%d", 4294967295u)), "-1");
    EXPECT_EQ(W(formatW(u"%d", std::uint64_t{5000000000})), "5000000000");
    EXPECT_EQ(W(formatW(u"%I64d", 7)), "7");  // a 32-bit argument to %I64d is still right
    EXPECT_EQ(W(formatW(u"%hd", 70000)), "4464");
    EXPECT_EQ(W(formatW(u"%hu", -1)), "65535");
    EXPECT_EQ(W(formatW(u"%hhx", 0x1FF)), "ff");
    EXPECT_EQ(W(formatW(u"%d", static_cast<std::uint8_t>(200))), "200");
    EXPECT_EQ(W(formatW(u"%d", true)), "1");
}

TEST(Format, FloatingPoint) {
    struct Case {
        const char16_t* fmt;
        double value;
        const char* want;
    };
    const Case cases[] = {
        {u"%f", 1.5, "1.500000"},
        {u"%.1f", 0.25, "0.2"},  // round-half-even of the binary value
        {u"%05.1f", 2.25, "002.2"},
        {u"%05.1f", -2.5, "-02.5"},
        {u"%.f", 2.6, "3"},
        {u"%3.1lf", 9.96, "10.0"},
        {u"%+.2f", 1.0, "+1.00"},
        {u"%-8.2f|", 3.14159, "3.14    |"},
        {u"%e", 12345.678, "1.234568e+04"},
        {u"%E", 0.0001, "1.000000E-04"},
        {u"%g", 0.0001, "0.0001"},
        {u"%g", 1e20, "1e+20"},
        {u"%g", 100000.0, "100000"},
        {u"%G", 1e-10, "1E-10"},
        {u"%#.3g", 1.0, "1.00"},
        {u"%.3f", 1.0005, "1.000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(W(formatW(c.fmt, c.value)), c.want) << W(c.fmt);
    }
    EXPECT_EQ(formatA("%.2f", 0.5f), "0.50");
}

TEST(Format, DecimalPointIgnoresTheProcessLocale) {
    // The UI switches the process locale; formatted numbers must not follow it.
    bool commaLocale = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr &&
            std::string(std::localeconv()->decimal_point) == ",") {
            commaLocale = true;
            break;
        }
    }
    if (!commaLocale) {
        std::setlocale(LC_NUMERIC, "C");
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    const std::string got = W(formatW(u"%.1f", 1.5));
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(got, "1.5");
}

TEST(Format, StringWidthRulesInWideFormat) {
    const char16_t* wide = u"w\u00e9";
    const char* narrow = "n\xE9";  // Windows-1252 e-acute
    struct Case {
        std::u16string got;
        const char* want;
    };
    const Case cases[] = {
        {formatW(u"%s", wide), "w\u00e9"},
        {formatW(u"%ls", wide), "w\u00e9"},
        {formatW(u"%ws", wide), "w\u00e9"},
        {formatW(u"%hs", narrow), "n\u00e9"},
        {formatW(u"%S", narrow), "n\u00e9"},
        // The real type wins over a prefix that does not match it.
        {formatW(u"%hs", wide), "w\u00e9"},
        {formatW(u"%s", narrow), "n\u00e9"},
        {formatW(u"%c", u'\u20ac'), "\u20ac"},
        {formatW(u"%hc", 'A'), "A"},
        {formatW(u"%C", '\x80'), "\u20ac"},
        // An int given to %c takes its width from the directive.
        {formatW(u"%c", 0x20AC), "\u20ac"},
        {formatW(u"%hc", 0x80), "\u20ac"},
        {formatW(u"%C", 0x41), "A"},
        {formatW(u"%s", std::u16string(u"str")), "str"},
        {formatW(u"%s", std::string_view("view", 2)), "vi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(W(c.got), c.want);
}

TEST(Format, StringWidthRulesInNarrowFormat) {
    EXPECT_EQ(formatA("%s", "n\xE9"), "n\xE9");
    EXPECT_EQ(formatA("%hs", "abc"), "abc");
    EXPECT_EQ(formatA("%ls", u"\u20ac\u00e9"), "\x80\xE9");  // converted to Windows-1252
    EXPECT_EQ(formatA("%S", u"wide"), "wide");
    EXPECT_EQ(formatA("%ls", u"\u3042"), "?");
    EXPECT_EQ(formatA("%c%lc%C", 'a', u'b', u'c'), "abc");
    EXPECT_EQ(formatA("%c", 0x141), "A");  // narrow %c keeps the low byte
    EXPECT_EQ(formatA("%lc", 0x20AC), "\x80");
}

TEST(Format, StringWidthPrecisionAndNull) {
    EXPECT_EQ(W(formatW(u"[%5s]", u"ab")), "[   ab]");
    EXPECT_EQ(W(formatW(u"[%-5s]", u"ab")), "[ab   ]");
    EXPECT_EQ(W(formatW(u"[%.2s]", u"abcdef")), "[ab]");
    EXPECT_EQ(W(formatW(u"[%*.*s]", 4, 1, u"xyz")), "[   x]");
    EXPECT_EQ(W(formatW(u"[%-*d]", 3, 7)), "[7  ]");
    EXPECT_EQ(W(formatW(u"[%*d]", -3, 7)), "[7  ]");          // negative '*' width left-justifies
    EXPECT_EQ(W(formatW(u"[%.*f]", -1, 0.5)), "[0.500000]");  // negative precision: none
    EXPECT_EQ(W(formatW(u"[%0*d]", 4, 7)), "[0007]");
    EXPECT_EQ(W(formatW(u"%s", static_cast<const char16_t*>(nullptr))), "(null)");
    EXPECT_EQ(W(formatW(u"%hs", static_cast<const char*>(nullptr))), "(null)");
    EXPECT_EQ(formatA("%s|%ls", static_cast<const char*>(nullptr), nullptr), "(null)|(null)");
    EXPECT_EQ(W(formatW(u"%.3s", nullptr)), "(nu");
    // A precision stops reading at that many units: the text need not be terminated.
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(W(formatW(u"%.3s", &unterminated[0])), "abc");
}

TEST(Format, PercentPointerAndLiteralText) {
    EXPECT_EQ(W(formatW(u"100%%")), "100%");
    EXPECT_EQ(W(formatW(u"%s@%d", u"Volume", 3)), "Volume@3");
    EXPECT_EQ(W(formatW(u"\u00c9t\u00e9 %d\u20ac", 5)), "\u00c9t\u00e9 5\u20ac");
    int x = 0;
    const std::string p = W(formatW(u"%p", &x));
    EXPECT_EQ(p.size(), sizeof(void*) * 2);
    EXPECT_EQ(p.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(W(formatW(u"%p", static_cast<void*>(nullptr))), std::string(sizeof(void*) * 2, '0'));
    EXPECT_EQ(W(formatW(u"%y|%5")), "%y|%5");  // unknown or cut-off directives stay as written
    EXPECT_EQ(W(formatW(nullptr, 1)), "");
}

TEST(Format, MismatchedArgumentsAreDeterministic) {
    struct Case {
        std::u16string got;
        const char* want;
    };
    const Case cases[] = {
        {formatW(u"%s", 42), "42"},
        {formatW(u"%s", 2.5), "2.5"},
        {formatW(u"%d", u"text"), "text"},
        {formatW(u"%5d|", "ab"), "   ab|"},
        {formatW(u"%d", 2.5), "2.5"},
        {formatW(u"%.1f", 3), "3.0"},
        {formatW(u"%f", -2), "-2.000000"},
        {formatW(u"%c", 1.5), "1.5"},
        {formatW(u"%s", u'x'), "x"},
        {formatW(u"%d and %d", 1), "1 and "},  // a missing argument prints nothing
        {formatW(u"%d", 1, 2, 3), "1"},        // spare arguments are ignored
    };
    for (const auto& c : cases)
        EXPECT_EQ(W(c.got), c.want);
    int y = 0;
    EXPECT_EQ(W(formatW(u"%s", &y)).size(), sizeof(void*) * 2);  // a pointer prints as %p
}

TEST(Format, PercentNWritesNothing) {
    int written = 1234;
    EXPECT_EQ(W(formatW(u"ab%ncd%d", &written, 5)), "abcd5");
    EXPECT_EQ(written, 1234);
    EXPECT_EQ(formatA("x%ny", &written), "xy");
    EXPECT_EQ(written, 1234);
}

TEST(Format, DirectivesCutShortStayAsText) {
    for (const char16_t* fmt :
         {u"%", u"%-", u"%.", u"%*", u"%5.", u"%l", u"%ll", u"%hh", u"%I64", u"%I3", u"x%+0#"}) {
        EXPECT_EQ(formatW(fmt, 1, 2), fmt) << W(fmt);
    }
    EXPECT_EQ(W(formatW(u"%I6")), "%I6");  // 'I' alone is a size prefix; '6' is no conversion
}

TEST(Format, HugeWidthIsCapped) {
    const std::u16string s = formatW(u"%999999999d", 1);
    EXPECT_LE(s.size(), 65535u);
    EXPECT_EQ(s.back(), u'1');
}

TEST(Format, BufferVersionTruncatesSafely) {
    char16_t buf[8];
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(formatToBufferW(buf, std::size(buf), u"%d-%s", 12, u"ab"), 5);
    EXPECT_EQ(std::u16string(buf), u"12-ab");

    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(formatToBufferW(buf, 4, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(buf[4], u'#');  // nothing written past the capacity

    // Exactly capacity units do not fit: the terminator needs one more.
    EXPECT_EQ(formatToBufferW(buf, 3, u"abc"), -1);
    EXPECT_EQ(std::u16string(buf), u"ab");

    // A cut never leaves half of a surrogate pair.
    EXPECT_EQ(formatToBufferW(buf, 3, u"a%s", u"\U0001F3B5"), -1);
    EXPECT_EQ(std::u16string(buf), u"a");

    EXPECT_EQ(formatToBufferW(buf, 0, u"x"), -1);
    EXPECT_EQ(formatToBufferW(nullptr, 5, u"x"), -1);
}

}  // namespace
