#include "platform/system/cstring.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::string U8(const CString& s) {
    return platform::text::toUtf8(s.str());
}

TEST(CStringBasics, ConstructionAndConversion) {
    EXPECT_TRUE(CString().IsEmpty());
    EXPECT_TRUE(CString(static_cast<const WCHAR*>(nullptr)).IsEmpty());
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
    EXPECT_EQ(U8(CString("caf\xE9 \x80")), "caf\u00e9 \u20ac");  // narrow text is Windows-1252
    EXPECT_EQ(CString(u"abcdef", 3), u"abc");
    EXPECT_EQ(CString(u"abc", -1), u"");
    EXPECT_EQ(CString(u'-', 3), u"---");
    EXPECT_EQ(CString(std::u16string_view(u"view")), u"view");

    const CString s(u"path");
    const WCHAR* p = s;  // passes where a const WCHAR* is expected
    EXPECT_EQ(std::u16string(p), u"path");
    EXPECT_EQ(s.GetString()[s.GetLength()], 0);

    CString e(u"x");
    e.Empty();
    EXPECT_EQ(e.GetLength(), 0);
    EXPECT_EQ(e.GetString()[0], 0);
}

TEST(CStringBasics, OperatorsAndComparison) {
    CString a(u"Track");
    a += u" ";
    a += CString(u"1");
    a += u'!';
    EXPECT_EQ(a, u"Track 1!");
    EXPECT_EQ(u"<" + a + u">", CString(u"<Track 1!>"));
    EXPECT_EQ(a + u'?', u"Track 1!?");

    EXPECT_TRUE(CString(u"abc") == u"abc");
    EXPECT_TRUE(CString(u"abc") != u"abd");
    EXPECT_TRUE(CString(u"abc") != static_cast<const WCHAR*>(nullptr));
    EXPECT_TRUE(CString() == static_cast<const WCHAR*>(nullptr));
    EXPECT_TRUE(CString(u"B") < CString(u"a"));  // ordinal: upper case first
    EXPECT_TRUE(CString(u"ab") < u"abc");

    EXPECT_EQ(CString(u"b").Compare(u"a"), 1);
    EXPECT_EQ(CString(u"a").Compare(u"b"), -1);
    EXPECT_EQ(CString(u"Wave.WAV").CompareNoCase(u"wave.wav"), 0);
    EXPECT_LT(CString(u"abc").CompareNoCase(u"ABD"), 0);
    EXPECT_GT(CString(u"x").CompareNoCase(nullptr), 0);

    // Usable as an ordered key.
    std::map<CString, int> m{{CString(u"b"), 2}, {CString(u"a"), 1}};
    EXPECT_EQ(m.begin()->first, u"a");
}

TEST(CStringBasics, IndexAccessOutOfRangeIsHarmless) {
    CString s(u"abc");
    EXPECT_EQ(s[1], u'b');
    EXPECT_EQ(s.GetAt(-1), 0);
    EXPECT_EQ(s.GetAt(3), 0);
    s.SetAt(0, u'X');
    s.SetAt(3, u'Y');
    s.SetAt(-1, u'Y');
    EXPECT_EQ(s, u"Xbc");
}

TEST(CStringSubstrings, ClampLikeTheOriginal) {
    const CString s(u"abcdef");
    struct Case {
        CString got;
        const char16_t* want;
    };
    const Case cases[] = {
        {s.Left(2), u"ab"},       {s.Left(0), u""},         {s.Left(-3), u""},
        {s.Left(99), u"abcdef"},  {s.Right(2), u"ef"},      {s.Right(-1), u""},
        {s.Right(99), u"abcdef"}, {s.Mid(2), u"cdef"},      {s.Mid(-4), u"abcdef"},
        {s.Mid(6), u""},          {s.Mid(99), u""},         {s.Mid(1, 3), u"bcd"},
        {s.Mid(4, 99), u"ef"},    {s.Mid(-2, 3), u"abc"},   {s.Mid(2, -1), u""},
        {s.Mid(99, 2), u""},      {CString().Left(1), u""}, {CString().Mid(0, 5), u""},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
    }
}

TEST(CStringSearch, FindReverseFindFindOneOf) {
    const CString s(u"a.b.c");
    struct Case {
        int got, want;
    };
    const Case cases[] = {
        {s.Find(u'.'), 1},
        {s.Find(u'.', 2), 3},
        {s.Find(u'.', 4), -1},
        {s.Find(u'a', 5), -1},
        {s.Find(u'a', -1), -1},
        {s.Find(u"b.c"), 2},
        {s.Find(u".", 2), 3},
        {s.Find(u"c", 4), 4},
        {s.Find(u"x"), -1},
        {s.Find(u"", 2), 2},
        {s.Find(u"", 5), 5},
        {s.Find(u"", 6), -1},
        {s.Find(u"a.b.c.d"), -1},
        {s.ReverseFind(u'.'), 3},
        {s.ReverseFind(u'a'), 0},
        {s.ReverseFind(u'z'), -1},
        {CString().ReverseFind(u'z'), -1},
        {s.FindOneOf(u"cb"), 2},
        {s.FindOneOf(u"xyz"), -1},
        {s.FindOneOf(u""), -1},
        {s.FindOneOf(nullptr), -1},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
    }
}

TEST(CStringEdit, TrimVariants) {
    struct Case {
        const char16_t* in;
        CString (*op)(CString);
        const char16_t* want;
    };
    const Case cases[] = {
        {u" \t a b \r\n", [](CString s) { return s.Trim(); }, u"a b"},
        {u"  ab  ", [](CString s) { return s.TrimLeft(); }, u"ab  "},
        {u"  ab  ", [](CString s) { return s.TrimRight(); }, u"  ab"},
        {u" \t\n ", [](CString s) { return s.Trim(); }, u""},
        {u"", [](CString s) { return s.Trim(); }, u""},
        {u"xxaxbxx", [](CString s) { return s.Trim(u'x'); }, u"axb"},
        {u"\"name\"", [](CString s) { return s.Trim(u"\""); }, u"name"},
        {u"-+5+-", [](CString s) { return s.TrimLeft(u"+-"); }, u"5+-"},
        {u"-+5+-", [](CString s) { return s.TrimRight(u"+-"); }, u"-+5"},
        {u"ab", [](CString s) { return s.Trim(u""); }, u"ab"},
        {u"\u00a0a", [](CString s) { return s.Trim(); }, u"\u00a0a"},  // only ASCII white space
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].op(CString(cases[i].in)), cases[i].want) << "case " << i;
    }
}

TEST(CStringEdit, ReplaceRemoveInsertDelete) {
    CString s(u"a-b-c");
    EXPECT_EQ(s.Replace(u'-', u'+'), 2);
    EXPECT_EQ(s, u"a+b+c");

    CString t(u"aaaa");
    EXPECT_EQ(t.Replace(u"aa", u"b"), 2);  // non-overlapping, left to right
    EXPECT_EQ(t, u"bb");
    CString u(u"x.wav");
    EXPECT_EQ(u.Replace(u".wav", u".mp3"), 1);
    EXPECT_EQ(u, u"x.mp3");
    EXPECT_EQ(u.Replace(u"", u"z"), 0);
    EXPECT_EQ(u.Replace(u"x", nullptr), 1);
    EXPECT_EQ(u, u".mp3");
    CString grow(u"%I");
    EXPECT_EQ(grow.Replace(u"%I", u"\"%I\""), 1);  // the replacement is not searched again
    EXPECT_EQ(grow, u"\"%I\"");

    CString r(u"a b c ");
    EXPECT_EQ(r.Remove(u' '), 3);
    EXPECT_EQ(r, u"abc");

    CString ins(u"ac");
    EXPECT_EQ(ins.Insert(1, u'b'), 3);
    EXPECT_EQ(ins.Insert(-5, u"<"), 4);
    EXPECT_EQ(ins.Insert(99, u">"), 5);
    EXPECT_EQ(ins, u"<abc>");

    CString del(u"abcdef");
    EXPECT_EQ(del.Delete(1), 5);
    EXPECT_EQ(del, u"acdef");
    EXPECT_EQ(del.Delete(3, 99), 3);
    EXPECT_EQ(del, u"acd");
    EXPECT_EQ(del.Delete(-2, 1), 2);
    EXPECT_EQ(del, u"cd");
    EXPECT_EQ(del.Delete(9, 1), 2);
    EXPECT_EQ(del.Delete(0, -1), 2);
}

TEST(CStringEdit, CaseChange) {
    CString s(u"Stra\u00dfe \u00ff \u0444\u0430\u0439\u043b");
    s.MakeUpper();
    EXPECT_EQ(s, u"STRA\u00dfE \u0178 \u0424\u0410\u0419\u041b");
    s.MakeLower();
    EXPECT_EQ(s, u"stra\u00dfe \u00ff \u0444\u0430\u0439\u043b");
}

TEST(CStringTokenize, SplitsOnAnyTokenCharacter) {
    auto split = [](const CString& s, const WCHAR* tokens) {
        std::vector<std::u16string> parts;
        int pos = 0;
        for (int guard = 0; guard < 100; ++guard) {
            CString t = s.Tokenize(tokens, pos);
            if (pos == -1) {
                EXPECT_TRUE(t.IsEmpty());
                return parts;
            }
            parts.push_back(t.str());
        }
        ADD_FAILURE() << "Tokenize never ended";
        return parts;
    };
    using V = std::vector<std::u16string>;
    EXPECT_EQ(split(CString(u"a,b;;c"), u",;"), (V{u"a", u"b", u"c"}));
    EXPECT_EQ(split(CString(u",,lead,trail,,"), u","), (V{u"lead", u"trail"}));
    EXPECT_EQ(split(CString(u"one"), u","), (V{u"one"}));
    EXPECT_EQ(split(CString(u",,,"), u","), V{});
    EXPECT_EQ(split(CString(), u","), V{});
    // No token characters: the rest is one token, and the loop still ends.
    EXPECT_EQ(split(CString(u"a,b"), u""), (V{u"a,b"}));
    EXPECT_EQ(split(CString(u"a,b"), nullptr), (V{u"a,b"}));

    int start = 2;
    EXPECT_EQ(CString(u"a,b,c").Tokenize(u",", start), u"b");
    EXPECT_EQ(start, 4);
    start = -3;
    EXPECT_TRUE(CString(u"a,b").Tokenize(u",", start).IsEmpty());
    EXPECT_EQ(start, -1);
}

TEST(CStringBuffer, GetBufferAndReleaseBuffer) {
    CString s(u"abc");
    WCHAR* p = s.GetBuffer(10);
    EXPECT_EQ(std::u16string(p, 3), u"abc");  // the old text is kept
    p[3] = u'd';
    p[4] = 0;
    s.ReleaseBuffer();
    EXPECT_EQ(s, u"abcd");
    EXPECT_EQ(s.GetLength(), 4);

    p = s.GetBuffer(8);
    for (int i = 0; i < 8; ++i)
        p[i] = u'x';
    p[8] = 0;
    s.ReleaseBuffer(2);
    EXPECT_EQ(s, u"xx");

    // A length beyond the buffer keeps what is there instead of reading past it.
    p = s.GetBuffer(3);
    p[2] = u'y';
    s.ReleaseBuffer(50);
    EXPECT_EQ(s, u"xxy");

    // GetBuffer without a size, filled by a callee that writes a shorter text.
    CString path(u"long/path/name");
    p = path.GetBuffer();
    p[4] = 0;
    path.ReleaseBuffer(-1);
    EXPECT_EQ(path, u"long");
}

TEST(CStringFormat, FormatAndAppendFormat) {
    CString s;
    s.Format(u"%s@%d", CString(u"Pan"), 4);  // a CString argument is wide text
    EXPECT_EQ(s, u"Pan@4");
    s.AppendFormat(u" %02u:%02u", 3u, 7u);
    EXPECT_EQ(s, u"Pan@4 03:07");
    s.Format(u"%hs", "ansi");
    EXPECT_EQ(s, u"ansi");
    s.Format(u"%3.1lf dB", -6.02);
    EXPECT_EQ(s, u"-6.0 dB");
}

}  // namespace
