#include "resources/string_table.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTable, ParsesNumbersTextsAndEscapes) {
    resources::StringTable t;
    std::vector<resources::StringTable::Problem> problems;
    EXPECT_TRUE(t.parse("# comment\n\n7\tOne\\ttwo\\nthree \\\\ end\r\n12\tcaf\xc3\xa9\n", &problems));
    EXPECT_TRUE(problems.empty());
    ASSERT_NE(t.find(7), nullptr);
    EXPECT_EQ(*t.find(7), u"One\ttwo\nthree \\ end");
    ASSERT_NE(t.find(12), nullptr);
    EXPECT_EQ(*t.find(12), u"caf\u00e9");
    EXPECT_EQ(t.find(8), nullptr);
}

TEST(StringTable, MalformedLinesAreSkippedAndReported) {
    struct Case {
        const char* line;
        const char* problem;
    };
    const Case cases[] = {
        {"no tab here", "no tab"},
        {"x1\ttext", "bad string number"},
        {"\ttext", "bad string number"},
        {"99999999999\ttext", "bad string number"},
        {"5\tends with \\", "backslash at end"},
        {"5\tbad \\q escape", "unknown escape"},
    };
    for (const Case& c : cases) {
        resources::StringTable t;
        std::vector<resources::StringTable::Problem> problems;
        std::string text = std::string("1\tkept\n") + c.line + "\n3\talso kept";
        EXPECT_FALSE(t.parse(text, &problems)) << c.line;
        ASSERT_EQ(problems.size(), 1u) << c.line;
        EXPECT_EQ(problems[0].line, 2) << c.line;
        EXPECT_NE(problems[0].message.find(c.problem), std::string::npos) << problems[0].message;
        EXPECT_EQ(t.size(), 2u) << c.line;
    }
}

TEST(StringTable, DuplicateNumberKeepsTheFirstText) {
    resources::StringTable t;
    std::vector<resources::StringTable::Problem> problems;
    EXPECT_FALSE(t.parse("4\tfirst\n4\tsecond\n", &problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(*t.find(4), u"first");
}

TEST(StringTable, EmbeddedModuleParsesCleanly) {
    // The shipped table must have no malformed line: a typo there would
    // silently drop a text the program shows.
    resources::StringTable t;
    std::vector<resources::StringTable::Problem> problems;
    EXPECT_TRUE(t.parse(resources::embeddedStringsText(), &problems));
    for (const auto& p : problems) ADD_FAILURE() << "line " << p.line << ": " << p.message;
    EXPECT_EQ(t.size(), resources::strings().size());
    EXPECT_EQ(resources::loadString(1), u"Vexil");
}

TEST(StringTable, LoadStringTruncatesToTheBuffer) {
    WCHAR buf[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(resources::LoadStringW(1, buf, 4), 3);
    EXPECT_EQ(std::u16string(buf), u"Vex");
    EXPECT_EQ(resources::LoadStringW(1, buf, 0), 0);
    EXPECT_EQ(resources::LoadStringW(424242, buf, 4), 0);
}

}  // namespace
