// Build-time generator of the hyphenation library's word lists. Hyphenates
// a UTF-8 word list (one word a line) with libhyphen and a pattern file,
// and writes for every letter X:
//   <out>/dict_X.txt  the list: one Windows-1252 line per word beginning
//                     with X or x, the first letter left out, a hyphen at
//                     every break point, CR LF after every line, sorted by
//                     the letter plus the line without hyphens (ASCII
//                     letters as lower case); lines under 127 characters;
// and <out>/dictionary_data.cpp, which holds the lists with their size texts.
// Usage: make_dict <word list> <patterns> <out folder>
#include <hyphen.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxLine = 126;

// UTF-8 to Windows-1252; nothing when a character has no place there.
std::optional<std::string> ToCp1252(const std::string& utf8) {
    static const char32_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        std::size_t n = 0;
        if (b < 0x80) {
            cp = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            n = 4;
        } else
            return std::nullopt;
        if (i + n > utf8.size())
            return std::nullopt;
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        i += n;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        const char32_t* hit = std::find(std::begin(kHigh), std::end(kHigh), cp);
        if (cp == 0 || hit == std::end(kHigh))
            return std::nullopt;
        out.push_back(static_cast<char>(0x80 + (hit - std::begin(kHigh))));
    }
    return out;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

struct Entry {
    std::string key;   // letter + line without hyphens, ASCII letters lowered
    std::string line;  // the word without its first letter, hyphens at the breaks
};

std::string CppLiteral(const std::string& bytes) {
    std::string out = "\"";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += ch;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_dict <word list> <patterns> <out folder>\n";
        return 2;
    }
    std::ifstream words(argv[1]);
    if (!words) {
        std::cerr << "make_dict: cannot read " << argv[1] << "\n";
        return 1;
    }
    HyphenDict* dict = hnj_hyphen_load(argv[2]);
    if (dict == nullptr) {
        std::cerr << "make_dict: cannot load " << argv[2] << "\n";
        return 1;
    }
    // A break is allowed right after the first letter (a-maz-ing) and two
    // letters before the end.
    for (HyphenDict* level = dict; level != nullptr; level = level->nextlevel) {
        level->lhmin = 1;
        level->rhmin = 2;
    }
    std::vector<Entry> lists[26];
    std::string word;
    std::vector<char> hyphens;
    std::vector<char> marked;
    while (std::getline(words, word)) {
        if (!word.empty() && word.back() == '\r')
            word.pop_back();
        if (word.empty() || word.size() > 100 || word.find('-') != std::string::npos)
            continue;
        const char first = word[0];
        if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
            continue;
        hyphens.assign(word.size() + 5, 0);
        marked.assign(word.size() * 2 + 5, 0);
        char** rep = nullptr;
        int* pos = nullptr;
        int* cut = nullptr;
        if (hnj_hyphen_hyphenate2(dict, word.c_str(), static_cast<int>(word.size()), hyphens.data(),
                                  marked.data(), &rep, &pos, &cut) != 0) {
            continue;
        }
        if (rep != nullptr) {
            for (std::size_t i = 0; i < word.size(); ++i)
                std::free(rep[i]);
            std::free(rep);
            std::free(pos);
            std::free(cut);
            continue;  // non-standard breaks change the word; English has none
        }
        std::string utf8(marked.data());
        std::replace(utf8.begin(), utf8.end(), '=', '-');
        const std::optional<std::string> text = ToCp1252(utf8);
        if (!text || text->size() < 2 || text->size() - 1 > kMaxLine)
            continue;
        Entry e;
        e.line = text->substr(1);
        e.key.push_back(LowerAscii(first));
        for (const char c : e.line) {
            if (c != '-')
                e.key.push_back(LowerAscii(c));
        }
        lists[LowerAscii(first) - 'a'].push_back(std::move(e));
    }
    hnj_hyphen_free(dict);

    const std::string folder = argv[3];
    std::ofstream cpp(folder + "/dictionary_data.cpp", std::ios::binary | std::ios::trunc);
    cpp << "// Generated by make_dict from the US English word list; do not edit.\n"
           "#include \"hyphenator/dict_search.h\"\n\n"
           "namespace hyphenator {\nnamespace {\n\n";
    std::size_t sizes[26] = {};
    for (int l = 0; l < 26; ++l) {
        std::vector<Entry>& list = lists[l];
        std::stable_sort(list.begin(), list.end(),
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
        list.erase(std::unique(list.begin(), list.end(),
                               [](const Entry& a, const Entry& b) { return a.line == b.line; }),
                   list.end());
        const char letter = static_cast<char>('A' + l);
        std::ofstream txt(folder + "/dict_" + letter + ".txt", std::ios::binary | std::ios::trunc);
        cpp << "const char kList" << letter << "[] =\n";
        if (list.empty())
            cpp << "    \"\"";
        for (const Entry& e : list) {
            txt << e.line << "\r\n";
            cpp << "    " << CppLiteral(e.line + "\r\n") << "\n";
            sizes[l] += e.line.size() + 2;
        }
        cpp << ";\n";
        if (!txt) {
            std::cerr << "make_dict: cannot write the list of " << letter << "\n";
            return 1;
        }
    }
    cpp << "\nconst LetterList kLists[26] = {\n";
    for (int l = 0; l < 26; ++l) {
        const char letter = static_cast<char>('A' + l);
        cpp << "    {kList" << letter << ", " << sizes[l] << ", \"" << sizes[l] << "\"},\n";
    }
    cpp << "};\n\n}  // namespace\n\n"
           "const LetterList* FindLetterList(char letter) {\n"
           "    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);\n"
           "    if (letter < 'A' || letter > 'Z' || kLists[letter - 'A'].size == 0) return "
           "nullptr;\n"
           "    return &kLists[letter - 'A'];\n"
           "}\n\n}  // namespace hyphenator\n";
    if (!cpp) {
        std::cerr << "make_dict: cannot write dictionary_data.cpp\n";
        return 1;
    }
    return 0;
}
