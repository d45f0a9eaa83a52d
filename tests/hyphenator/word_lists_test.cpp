// The search over one letter's list, on small hand-written lists and on the
// generated ones: order, line bound, first and last lines, and the size
// text that bounds the search.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hyphenator/dict_search.h"
#include "hyphenator/hyphenator.h"

namespace {

using hyphenator::FindWord;
using hyphenator::LetterList;
using hyphenator::SearchBound;

// The list's bytes in a buffer of exactly their size, without a terminating
// zero, so that a read past the list is caught.
struct ListBytes {
    explicit ListBytes(const std::string& text) : bytes(text.begin(), text.end()) {}
    LetterList List(const char* sizeText) const { return {bytes.data(), bytes.size(), sizeText}; }
    std::vector<char> bytes;
};

std::string Find(const LetterList& list, const char* word) {
    char out[hyphenator::kKeySize];
    return FindWord(list, word, out) ? std::string(out) : std::string("<none>");
}

// Words of D in their order: D'Arezzo (the apostrophe sorts before letters),
// dab, dance, dancing, dancing's, drama, during.
const std::string kDList =
    "'Arez-zo\r\n"
    "ab\r\n"
    "ance\r\n"
    "anc-ing\r\n"
    "anc-ing's\r\n"
    "-ra-ma\r\n"
    "ur-ing\r\n";

TEST(HyphenWordLists, FindsEveryLineOfAHandWrittenList) {
    const ListBytes d(kDList);
    const std::string size = std::to_string(kDList.size());
    const LetterList list = d.List(size.c_str());
    struct {
        const char* word;
        const char* found;
    } const cases[] = {
        {"D'Arezzo", "D'Arez-zo"},  // first line
        {"dab", "dab"},
        {"dancing", "danc-ing"},
        {"DANCING's", "Danc-ing's"},
        {"dance", "dance"},
        {"drama", "d-ra-ma"},
        {"during", "dur-ing"},  // last line
        {"d", "<none>"},
        {"daa", "<none>"},
        {"dz", "<none>"},  // after the last line
        {"d'", "<none>"},  // before the first line
        {"dancings", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(Find(list, c.word), c.found);
    }
}

TEST(HyphenWordLists, OneLineListsAndTheirEnds) {
    // A single line, with and without its line end: the search stops at
    // offset 0 and reads to the bound when no CR comes.
    const ListBytes crlf("ab\r\n");
    const ListBytes bare("ab");
    EXPECT_EQ(Find(crlf.List("4"), "dab"), "dab");
    EXPECT_EQ(Find(bare.List("2"), "dab"), "dab");
    EXPECT_EQ(Find(bare.List("2"), "daa"), "<none>");
    EXPECT_EQ(Find(bare.List("2"), "dac"), "<none>");
}

TEST(HyphenWordLists, SizeTextBoundsTheSearchWithinTheList) {
    const ListBytes d(kDList);
    struct {
        const char* sizeText;
        std::size_t bound;
    } const bounds[] = {
        {"0", 0},
        {"", 0},
        {"12x", 0},
        {"-5", 0},
        {"1234567890123456", 0},
        {"10", 10},
        {"999999", kDList.size()},
        {"999999999999999", kDList.size()},
    };
    for (const auto& b : bounds) {
        SCOPED_TRACE(b.sizeText);
        EXPECT_EQ(SearchBound(d.List(b.sizeText)), b.bound);
    }
    EXPECT_EQ(SearchBound(LetterList{kDList.data(), kDList.size(), nullptr}), 0u);
    // A size text larger than the list: words past the last line and the
    // last line itself are looked up without reading past the list.
    const LetterList tooLarge = d.List("999999");
    EXPECT_EQ(Find(tooLarge, "during"), "dur-ing");
    EXPECT_EQ(Find(tooLarge, "dzzz"), "<none>");
    // A bound inside the list hides the lines after it.
    const std::string firstTwo = std::to_string(std::string("'Arez-zo\r\nab\r\n").size());
    EXPECT_EQ(Find(d.List(firstTwo.c_str()), "dab"), "dab");
    EXPECT_EQ(Find(d.List(firstTwo.c_str()), "during"), "<none>");
    EXPECT_EQ(Find(d.List("0"), "dab"), "<none>");
}

std::vector<std::string> ReadLines(char letter, std::string* whole) {
    std::ifstream in(std::string(VEXIL_HYPHEN_LISTS_DIR) + "/dict_" + letter + ".txt",
                     std::ios::binary);
    *whole = std::string(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < whole->size()) {
        const std::size_t end = whole->find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(whole->substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(whole->substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string Key(char letter, const std::string& line) {
    std::string key(1, static_cast<char>(letter - 'A' + 'a'));
    for (const char c : line) {
        if (c == '-')
            continue;
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
    return key;
}

TEST(HyphenWordLists, GeneratedListsAreOrderedAndWithinTheLineBound) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        SCOPED_TRACE(std::string(1, letter));
        std::string whole;
        const std::vector<std::string> lines = ReadLines(letter, &whole);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(whole.substr(whole.size() - 2), "\r\n");
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LT(lines[i].size(), 127u) << lines[i];
            EXPECT_FALSE(lines[i].empty());
            EXPECT_EQ(lines[i].find_first_of(std::string("\r\n\0", 3)), std::string::npos);
            if (i > 0) {
                EXPECT_LE(Key(letter, lines[i - 1]), Key(letter, lines[i])) << lines[i];
            }
        }
    }
}

TEST(HyphenWordLists, LibraryFindsFirstAndLastLinesOfEveryGeneratedList) {
    void* handle = dlopen(VEXIL_HYPHENATOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto open = reinterpret_cast<HyphenOpenFn>(dlsym(handle, "_HyphenOpen"));
    auto close = reinterpret_cast<HyphenCloseFn>(dlsym(handle, "_HyphenClose"));
    auto hyphenate = reinterpret_cast<HyphenateWordFn>(dlsym(handle, "_HyphenateWord"));
    ASSERT_TRUE(open != nullptr && close != nullptr && hyphenate != nullptr);
    ASSERT_EQ(open(), kHyphenOk);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string whole;
        const std::vector<std::string> lines = ReadLines(letter, &whole);
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : {lines.front(), lines.back()}) {
            std::string word(1, static_cast<char>(letter + 32));
            for (const char c : line) {
                if (c != '-')
                    word.push_back(c);
            }
            SCOPED_TRACE(word);
            char buffer[256];
            std::strcpy(buffer, word.c_str());
            ASSERT_EQ(hyphenate(buffer, buffer, sizeof buffer), kHyphenHyphenated);
            // Variants of one key may stand side by side; the result is one of them.
            const std::string result(buffer);
            EXPECT_EQ(result[0], word[0]);
            const std::string rest = result.substr(1);
            EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& l) {
                                       return l == rest && Key(letter, l) == Key(letter, line);
                                   }),
                      lines.end());
        }
    }
    EXPECT_EQ(close(), kHyphenOk);
    dlclose(handle);
}

}  // namespace
