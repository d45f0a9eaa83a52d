// Text properties: length limits, lyric line feeds, hexadecimal byte texts
// and the framing of system-exclusive messages, including that a refused
// text leaves the bytes as they were.

#include "tests/support/cstring_printer.h"
#include "ui/framework/props/prop_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> TextBytesOf(const CPropHexText& p) {
    return std::vector<std::uint8_t>(p.GetBytes(), p.GetBytes() + p.GetCount());
}

TEST(PropText, LengthLimitAndVariants) {
    CPropText t(u"name", 8);
    EXPECT_FALSE(t.CanStep());
    EXPECT_TRUE(t.IsText());
    EXPECT_TRUE(t.IsValidChar(u'\x01'));
    EXPECT_TRUE(t.Parse(u"12345678"));
    EXPECT_FALSE(t.Parse(u"123456789"));
    EXPECT_EQ(t.Format(), u"12345678");
    EXPECT_TRUE(t.SetValue(COleVariant(u"twenty characters!!!")));
    EXPECT_EQ(t.Get().GetLength(), 20);
    EXPECT_TRUE(t.SetValue(COleVariant(42)));
    EXPECT_EQ(t.Get(), u"42");
    COleVariant out;
    t.GetValue(&out);
    EXPECT_EQ(out.Text(), u"42");
    t.StepByKey(u'+');
    EXPECT_EQ(t.Get(), u"42");
    std::unique_ptr<CProperty> lo, hi;
    EXPECT_FALSE(t.GetRange(&lo, &hi));
    EXPECT_FALSE(CPropLyric(u"", 8).CopyFrom(t));
}

TEST(PropText, LyricLineFeedsShowAsPilcrows) {
    CPropLyric l(u"la\nla", 16);
    EXPECT_EQ(l.Format(), u"la\u00B6la");
    COleVariant out;
    l.GetValue(&out);
    EXPECT_EQ(out.Text(), u"la\nla");
    EXPECT_TRUE(l.Parse(u"do\u00B6re\u00B6"));
    EXPECT_EQ(l.Get(), u"do\nre\n");
    EXPECT_FALSE(l.Parse(u"12345678901234567"));
    EXPECT_EQ(l.Get(), u"do\nre\n");
}

TEST(PropText, HexadecimalBytes) {
    const struct {
        const char16_t* text;
        std::vector<std::uint8_t> bytes;  // empty with ok false: refused
        bool ok;
    } cases[] = {
        {u"F0 7E 7F 06 01 F7", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, true},
        {u"1 2 3", {1, 2, 3}, true},
        {u"123", {0x23}, true},
        {u"  0a\tff  ", {0x0A, 0xFF}, true},
        {u"", {}, true},
        {u"GG", {}, false},
        {u"01 0x", {}, false},
    };
    for (const auto& c : cases) {
        const std::uint8_t start[] = {0x11, 0x22};
        CPropHexText h(2, start);
        EXPECT_EQ(h.Parse(c.text), c.ok) << std::string(c.text, c.text + 3);
        // A refused text leaves count and bytes as they were.
        EXPECT_EQ(TextBytesOf(h), c.ok ? c.bytes : std::vector<std::uint8_t>({0x11, 0x22}));
    }
    const std::uint8_t two[] = {0x0A, 0xFF};
    EXPECT_EQ(CPropHexText(2, two).Format(), u"0A FF");
    EXPECT_EQ(CPropHexText(0, nullptr).Format(), u"");

    // At most 255 bytes are read; the rest of the text is ignored.
    std::u16string many;
    for (int i = 0; i < 300; ++i)
        many += u"7F ";
    CPropHexText h(0, nullptr);
    EXPECT_TRUE(h.Parse(many.c_str()));
    EXPECT_EQ(h.GetCount(), 255);

    // Counts are capped at the 256 bytes there is room for.
    std::vector<std::uint8_t> big(400, 0x55);
    CPropHexText capped(400, big.data());
    EXPECT_EQ(capped.GetCount(), 256);
    capped.SetBytes(big.data(), 1000);
    EXPECT_EQ(capped.GetCount(), 256);
    capped.SetBytes(nullptr, 3);
    EXPECT_EQ(TextBytesOf(capped), std::vector<std::uint8_t>({0, 0, 0}));

    EXPECT_TRUE(h.SetValue(COleVariant(u"zz")));  // the parse result is not reported
    EXPECT_EQ(h.GetCount(), 255);
    EXPECT_TRUE(h.SetValue(COleVariant(u"12 34")));
    COleVariant out;
    h.GetValue(&out);
    EXPECT_EQ(out.Text(), u"12 34");
}

TEST(PropText, SystemExclusiveFraming) {
    const struct {
        const char16_t* text;
        bool dataOnly;
        std::vector<std::uint8_t> bytes;
        bool ok;
    } cases[] = {
        {u"43 10 4C", false, {0xF0, 0x43, 0x10, 0x4C, 0xF7}, true},
        {u"F0 43 F7", false, {0xF0, 0x43, 0xF7}, true},
        {u"F0 43", false, {0xF0, 0x43, 0xF7}, true},
        {u"43", false, {0xF0, 0x43, 0xF7}, true},
        {u"F7", false, {0xF0, 0xF7}, true},
        {u"", false, {}, true},
        {u"F0 F0 43 F7", false, {}, false},
        {u"F0 43 F7 F7", false, {}, false},
        {u"F0 43 F7 10", false, {}, false},
        {u"F0 90 F7", true, {}, false},
        {u"F0 10 F7", true, {0xF0, 0x10, 0xF7}, true},
        {u"F0 90 F7", false, {0xF0, 0x90, 0xF7}, true},
    };
    for (const auto& c : cases) {
        const std::uint8_t start[] = {0xF0, 0x01, 0xF7};
        CPropSysx s(3, start);
        s.SetDataOnly(c.dataOnly);
        EXPECT_EQ(s.Parse(c.text), c.ok) << std::string(c.text, c.text + 5);
        EXPECT_EQ(TextBytesOf(s), c.ok ? c.bytes : std::vector<std::uint8_t>({0xF0, 0x01, 0xF7}))
            << std::string(c.text, c.text + 5);
    }
    CPropSysx s(0, nullptr);
    s.SetDataOnly(TRUE);
    ASSERT_TRUE(s.Parse(u"43 10 4C"));
    EXPECT_EQ(s.Format(), u"F0 43 10 4C F7");
    auto clone = s.Clone();
    auto* sysx = dynamic_cast<CPropSysx*>(clone.get());
    ASSERT_NE(sysx, nullptr);
    EXPECT_EQ(TextBytesOf(*sysx), TextBytesOf(s));
    EXPECT_FALSE(clone->Parse(u"F0 90 F7"));  // the flag came along

    // 254 typed data bytes leave room for the framing: F0 in front fills the
    // last byte that is read, and no F7 fits after it.
    std::u16string many;
    for (int i = 0; i < 254; ++i)
        many += u"10 ";
    EXPECT_FALSE(s.Parse(many.c_str()));
    EXPECT_EQ(s.Format(), u"F0 43 10 4C F7");
}

}  // namespace
