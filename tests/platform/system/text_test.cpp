#include "platform/system/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::text::compareNoCase;
using platform::text::foldCase;
using platform::text::fromAnsi;
using platform::text::fromUtf8;
using platform::text::toAnsi;
using platform::text::toLower;
using platform::text::toUpper;
using platform::text::toUtf8;

TEST(AnsiText, RoundTripsLatin1AndTheHighTable) {
    struct Case {
        char16_t unit;
        unsigned char byte;
    };
    const Case cases[] = {
        {u'A', 0x41},
        {0x00E9, 0xE9},
        {0x20AC, 0x80},
        {0x201A, 0x82},
        {0x0192, 0x83},
        {0x2026, 0x85},
        {0x02C6, 0x88},
        {0x0160, 0x8A},
        {0x017D, 0x8E},
        {0x2018, 0x91},
        {0x2122, 0x99},
        {0x0153, 0x9C},
        {0x0178, 0x9F},
        {0x00A0, 0xA0},
        {0x00FF, 0xFF},
        // The undefined bytes pass through as C1 controls of the same value.
        {0x0081, 0x81},
        {0x008D, 0x8D},
        {0x008F, 0x8F},
        {0x0090, 0x90},
        {0x009D, 0x9D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.unit));
        const std::string bytes(1, static_cast<char>(c.byte));
        EXPECT_EQ(toAnsi(std::u16string(1, c.unit)), bytes);
        EXPECT_EQ(fromAnsi(bytes), std::u16string(1, c.unit));
    }
}

TEST(AnsiText, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(toAnsi(fromAnsi(all)), all);
}

TEST(AnsiText, UnmappableBecomesQuestionMarkWithoutBestFit) {
    // U+0080 and U+009F have no code (0x80/0x9F are the euro sign and Y-diaeresis);
    // U+0101 would best-fit to 'a'; a surrogate pair is one character.
    EXPECT_EQ(toAnsi(u"\u0080\u009F"), "??");
    EXPECT_EQ(toAnsi(u"x\u0101y"), "x?y");
    EXPECT_EQ(toAnsi(u"\u3042"), "?");
    EXPECT_EQ(toAnsi(u"a\U0001F3B5b"), "a?b");
    EXPECT_EQ(toAnsi(std::u16string(u"\xD800z")), "?z");
}

TEST(Utf8Text, EncodesAndDecodesAllLengths) {
    const std::u16string wide = u"A\u00E9\u20AC\U0001F3B5";
    const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";
    EXPECT_EQ(toUtf8(wide), utf8);
    EXPECT_EQ(fromUtf8(utf8), wide);
    EXPECT_EQ(fromUtf8("\xF4\x8F\xBF\xBF"), u"\U0010FFFF");
    EXPECT_EQ(fromUtf8(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf8Text, UnpairedSurrogatesEncodeAsReplacement) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {std::u16string{0xD800}, "\xEF\xBF\xBD"},
        {std::u16string{0xDC00, u'a'},
         "\xEF\xBF\xBD"
         "a"},
        {std::u16string{0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {std::u16string{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toUtf8(c.in), c.out);
}

TEST(Utf8Text, MalformedSequencesTable) {
    const std::u16string R(1, 0xFFFD);
    struct Case {
        const char* name;
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"lone continuation", "a\x80z", u"a" + R + u"z"},
        {"invalid lead C0", "\xC0\xAF", R + R},
        {"invalid lead F5", "\xF5\x80", R + R},
        {"byte FF", "\xFF", R},
        {"truncated 2-byte at end", "a\xC3", u"a" + R},
        {"truncated 3-byte at end", "\xE2\x82", R},
        {"truncated 4-byte then ASCII",
         "\xF0\x9F\x8E"
         "A",
         R + u"A"},
        {"overlong 3-byte", "\xE0\x80\xAF", R + R + R},
        {"encoded surrogate", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"bad second byte keeps the next char",
         "\xC3"
         "A",
         R + u"A"},
        {"new lead interrupts", "\xE2\x82\xC3\xA9", R + u"\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fromUtf8(c.in), c.out);
    }
}

TEST(CaseFolding, UpperAndLowerPairs) {
    struct Case {
        char16_t upper, lower;
    };
    const Case cases[] = {
        {u'A', u'a'},     {0x00C0, 0x00E0}, {0x00DE, 0x00FE}, {0x0178, 0x00FF}, {0x0100, 0x0101},
        {0x0139, 0x013A}, {0x017D, 0x017E}, {0x0391, 0x03B1}, {0x03A3, 0x03C3}, {0x0386, 0x03AC},
        {0x038F, 0x03CE}, {0x0410, 0x0430}, {0x0401, 0x0451}, {0x042F, 0x044F}, {0x0460, 0x0461},
        {0x04C1, 0x04C2}, {0x04C0, 0x04CF}, {0x0500, 0x0501},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.upper));
        EXPECT_EQ(toLower(c.upper), c.lower);
        EXPECT_EQ(toUpper(c.lower), c.upper);
        EXPECT_EQ(foldCase(c.upper), c.lower);
        EXPECT_EQ(foldCase(c.lower), c.lower);
    }
    // Not letters, or no single-unit partner.
    for (char16_t c : {u'1', u'@', char16_t(0x00D7), char16_t(0x00F7), char16_t(0x00DF),
                       char16_t(0x0138), char16_t(0x3042)}) {
        EXPECT_EQ(toUpper(c), c);
        EXPECT_EQ(toLower(c), c);
    }
}

TEST(CaseFolding, EveryCaseVariantFoldsAlike) {
    // Whatever upper or lower case a unit has, it folds the same way, so that
    // compareNoCase agrees with comparing upper-cased (or lower-cased) text.
    for (char32_t c = 0; c < 0x10000; ++c) {
        const auto u = static_cast<char16_t>(c);
        ASSERT_EQ(foldCase(toUpper(u)), foldCase(u)) << std::hex << int(c);
        ASSERT_EQ(foldCase(toLower(u)), foldCase(u)) << std::hex << int(c);
    }
    EXPECT_EQ(foldCase(char16_t(0x03C2)), 0x03C3);  // final sigma
    EXPECT_EQ(foldCase(char16_t(0x017F)), u's');    // long s
    EXPECT_EQ(foldCase(char16_t(0x0131)), u'i');    // dotless i
    EXPECT_EQ(foldCase(char16_t(0x00B5)), 0x03BC);  // micro sign
}

TEST(CaseFolding, CompareNoCaseTable) {
    struct Case {
        std::u16string a, b;
        int sign;
    };
    const Case cases[] = {
        {u"", u"", 0},
        {u"Track", u"tRACK", 0},
        {u"abc", u"abd", -1},
        {u"ABD", u"abc", 1},
        {u"ab", u"abc", -1},
        {u"abc", u"AB", 1},
        {u"CAF\u00C9.WAV", u"caf\u00e9.wav", 0},
        {u"\u0421\u0422\u0420\u0423\u041D\u0410", u"\u0441\u0442\u0440\u0443\u043D\u0430", 0},
        {u"\u039F\u0394\u039F\u03A3", u"\u03BF\u03B4\u03BF\u03C2", 0},
        {u"\u0178", u"\u00FF", 0},
        {u"stra\u00DFe", u"STRASSE", 1},  // no multi-unit folding
        {u"_", u"a", -1},                 // '_' (0x5F) sorts before letters, as after lower-casing
    };
    for (const auto& c : cases) {
        const int r = compareNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << toUtf8(c.a) << " vs " << toUtf8(c.b);
        const int back = compareNoCase(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
    EXPECT_TRUE(platform::text::equalNoCase(u"Ini", u"INI"));
}

}  // namespace
