// The tips file: how a tip's text reads, wrapping round at the end, and a file without a tip.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ui/framework/dialogs/tip_reader.h"

namespace {

struct TipFile {
    std::FILE* f;
    explicit TipFile(const std::string& text) : f(std::tmpfile()) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
    }
    ~TipFile() { std::fclose(f); }
};

std::u16string tipOf(CTipReader& r) {
    CString tip;
    EXPECT_TRUE(r.ReadNextTip(tip));
    return tip.str();
}

TEST(TipReader, TextRules) {
    struct Case {
        const char* file;
        std::u16string tip;
    };
    const Case cases[] = {
        {"ignored>\nfirst line\nsecond<\n", u"first line second"},
        {">a\\n\n\nb<\n", u"a\r\nb"},             // newlines after \n are skipped
        {">a\\p\nb<\n", u"a\r\n\r\nb"},
        {">a\\xb<\n", u"a\\xb"},                  // another letter keeps the backslash
        {">a<b<\n", u"ab"},                       // "<" without a newline is dropped
        {">tip   \n\n<\n", u"tip"},               // trailing blanks go
        {">caf\xe9<\n", u"caf\u00e9"},            // a byte is a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TipFile file(c.file);
        CTipReader reader(file.f);
        EXPECT_EQ(tipOf(reader), c.tip);
    }
}

TEST(TipReader, TheLastTipIsFollowedByTheFirst) {
    TipFile file("head\n>one<\nbetween\n>two<\ntail");
    CTipReader reader(file.f);
    EXPECT_EQ(tipOf(reader), u"one");
    EXPECT_EQ(tipOf(reader), u"two");
    EXPECT_EQ(tipOf(reader), u"one");
}

TEST(TipReader, AFileWithoutACompleteTipEndsWithAnEmptyTip) {
    for (const char* text : {"", "no tips here\n", ">never closed", "<\n<\n"}) {
        SCOPED_TRACE(text);
        TipFile file(text);
        CTipReader reader(file.f);
        CString tip(u"old");
        EXPECT_FALSE(reader.ReadNextTip(tip));
        EXPECT_TRUE(tip.IsEmpty());
        EXPECT_FALSE(reader.IsRewindFailed());
    }
    CTipReader none(nullptr);
    CString tip;
    EXPECT_FALSE(none.ReadNextTip(tip));
}

}  // namespace
