// The string ring, filter lists and name abbreviation.
#include "foundation/text/string_helpers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "resources/string_table.h"

namespace {

resources::StringTable makeTable() {
    resources::StringTable t;
    const bool ok = t.parse(
        "100\tFirst\n"
        "101\tSecond\n"
        "200\tProjects (*.vxp)^*.vxp^All files^*^\n"
        "201\tProjects^*.vxp\n"
        "202\tNo caret at all\n"
        "203\tA^b^c\n"
        "204\t^\n"
        "205\tA^b^c^\n");
    EXPECT_TRUE(ok);
    return t;
}

TEST(StringRing, TextsComeFromTheModuleAndMissingOnesAreEmpty) {
    const resources::StringTable table = makeTable();
    EXPECT_EQ(std::u16string(u"First"), std::u16string(LoadStringRing(&table, 100)));
    const WCHAR* missing = LoadStringRing(&table, 999);
    ASSERT_NE(nullptr, missing);
    EXPECT_EQ(0, missing[0]);
    // The program's own table answers through LoadResString.
    EXPECT_EQ(resources::loadString(1), std::u16string(LoadResString(1)));
    EXPECT_EQ(0, LoadResString(0xFFFFFF)[0]);
}

TEST(StringRing, TheThirtyThirdLoadReusesTheFirstBuffer) {
    const resources::StringTable table = makeTable();
    std::vector<const WCHAR*> loads;
    loads.push_back(LoadStringRing(&table, 100));
    for (int i = 1; i < 32; ++i) {
        loads.push_back(LoadStringRing(&table, 101));
    }
    EXPECT_EQ(32u, std::set<const WCHAR*>(loads.begin(), loads.end()).size());
    EXPECT_EQ(std::u16string(u"First"), std::u16string(loads[0]));  // still valid

    EXPECT_EQ(loads[0], LoadStringRing(&table, 101));
    EXPECT_EQ(std::u16string(u"Second"), std::u16string(loads[0]));
    // A missing text gives the empty string but takes its turn in the ring.
    EXPECT_EQ(0, LoadStringRing(&table, 999)[0]);
    EXPECT_EQ(loads[2], LoadStringRing(&table, 100));
}

TEST(StringRing, LongTextsAreCutTo511Characters) {
    resources::StringTable table;
    ASSERT_TRUE(table.parse("7\t" + std::string(700, 'z') + "\n"));
    const std::u16string got(LoadStringRing(&table, 7));
    EXPECT_EQ(std::u16string(511, u'z'), got);
}

TEST(StringRing, ConcurrentLoadsTakeDistinctBuffers) {
    const resources::StringTable table = makeTable();
    std::vector<const WCHAR*> got(32);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                got[t * 8 + i] = LoadStringRing(&table, 100);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(32u, std::set<const WCHAR*>(got.begin(), got.end()).size());
}

std::vector<std::u16string> pieces(const WCHAR* buffer) {
    std::vector<std::u16string> out;
    for (const WCHAR* p = buffer; *p; p += out.back().size() + 1) {
        out.emplace_back(p);
    }
    return out;
}

TEST(FilterString, CaretsBecomeTerminatorsOfPairs) {
    const resources::StringTable table = makeTable();
    const struct {
        std::uint32_t id;
        int capacity;
        BOOL ok;
        std::vector<std::u16string> pieces;
    } cases[] = {
        {200, 64, TRUE, {u"Projects (*.vxp)", u"*.vxp", u"All files", u"*"}},
        {201, 64, TRUE, {u"Projects", u"*.vxp"}},  // second NUL appended
        {202, 64, FALSE, {}},                      // one piece
        {203, 64, FALSE, {}},                      // three pieces
        {205, 64, FALSE, {}},
        {204, 64, FALSE, {}},  // a lone caret is one piece
        {999, 64, FALSE, {}},
        // "Projects^*.vxp" has 14 characters: it needs 15 places with its
        // terminator and 16 with the appended second NUL.
        {201, 16, TRUE, {u"Projects", u"*.vxp"}},
        {201, 15, FALSE, {}},
        {201, 14, FALSE, {}},
        // A closed list of 35 characters needs only its own terminator.
        {200, 36, TRUE, {u"Projects (*.vxp)", u"*.vxp", u"All files", u"*"}},
        {200, 35, FALSE, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " in " << c.capacity);
        std::vector<WCHAR> buffer(c.capacity + 1, u'#');
        EXPECT_EQ(c.ok, LoadFilterString(&table, c.id, buffer.data(), c.capacity));
        EXPECT_EQ(u'#', buffer[c.capacity]) << "wrote past the buffer";
        if (c.ok) {
            EXPECT_EQ(c.pieces, pieces(buffer.data()));
        }
    }
}

std::u16string abbreviate(const std::u16string& text, int maxLength) {
    std::u16string out(static_cast<size_t>(maxLength) + 1, u'#');
    AbbreviateName(text.data(), static_cast<int>(text.size()), out.data(), maxLength, 0);
    EXPECT_EQ(u'#', out.back()) << "wrote a terminator or more";
    out.pop_back();
    return out;
}

TEST(AbbreviateName, KeepsTheMostTellingCharacters) {
    const struct {
        std::u16string text;
        int max;
        std::u16string expected;
    } cases[] = {
        {u"Track 12 Bass", 6, u"Trc12B"},  // digits, word starts, leftmost consonants
        {u"a1b2c3", 3, u"123"},            // digits before any letter
        {u"bass drum", 2, u"BD"},          // word-initial lower case goes upper
        {u"Vocals", 3, u"Vcl"},
        {u"Vocals", 5, u"Vocls"},  // vowels fill what is left, leftmost first
        {u"x-y z", 4, u"X-YZ"},    // a separator fills the last place
        {u"99 Problems 1", 2, u"99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.text));
        EXPECT_EQ(c.expected, abbreviate(c.text, c.max));
    }
}

TEST(AbbreviateName, ShortTextsAreCopiedOverTheFill) {
    std::u16string out(6, u'#');
    AbbreviateName(u"Bass", 4, out.data(), 5, u'.');
    EXPECT_EQ(std::u16string(u"Bass.#"), out);
}

}  // namespace
