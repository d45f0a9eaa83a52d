/*
 * Converts UTF-16 text to and from UTF-8 and Windows-1252, decodes code page 437, and changes or
 * ignores letter case. Input that cannot be converted is replaced instead of refused: by U+FFFD
 * between the Unicode forms, by '?' in Windows-1252. Case work reads two constant tables derived
 * from lowerRule and maps one unit to one unit, so a string keeps its length. Comparison and
 * folding share foldCase, so two strings compare equal exactly when their folded forms are the
 * same.
 */
#include "platform/system/text.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::text {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
// Surrogates are not checked here; toUtf8 replaces lone ones before calling.
void appendUtf8(std::string& out, char32_t cp) {
    auto put = [&out](unsigned v) { out.push_back(static_cast<char>(v)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Leaves 20 bits, ten for each surrogate: U+1F600 gives 0xF600, hence D83D and DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Windows-1252 bytes 0x80..0x9F. The five bytes that the code page leaves
// undefined carry the C1 control of the same value.
constexpr std::array<char16_t, 32> kAnsiHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Case tables cover U+0000..U+052F: Basic Latin, Latin-1, Latin Extended-A,
// (Extended-B passes through), Greek and Cyrillic with its supplement.
constexpr char16_t kCaseEnd = 0x0530;

// The single source of the case data: gives the lower case of a capital and any other unit
// unchanged. Both tables are built from it, so a new pair needs adding only here unless several
// letters share a capital.
constexpr char16_t lowerRule(char16_t c) {
    // For blocks where capital and small letter alternate. Parity counts from `first`, not from
    // zero: in the run from 0x0139, 0x0139 is a capital and becomes 0x013A, while 0x013A is left
    // alone.
    auto pairEvenUpper = [c](char16_t first, char16_t last) {
        return c >= first && c <= last && (c - first) % 2 == 0;
    };
    if (c >= u'A' && c <= u'Z')
        return c + 0x20;
    // 0xD7 is the multiplication sign; 0x20 above it lies the division sign, which is no letter.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    // Latin Extended-A.
    if (pairEvenUpper(0x0100, 0x012E))
        return c + 1;
    if (c == 0x0130)
        return u'i';
    if (pairEvenUpper(0x0132, 0x0136))
        return c + 1;
    // U+0138 has no capital, so from here the capitals sit on odd values, until U+0149, also
    // without a pair, shifts them back to even ones.
    if (pairEvenUpper(0x0139, 0x0147))
        return c + 1;
    if (pairEvenUpper(0x014A, 0x0176))
        return c + 1;
    if (c == 0x0178)
        return 0x00FF;
    if (pairEvenUpper(0x0179, 0x017D))
        return c + 1;
    // Greek.
    if (pairEvenUpper(0x0370, 0x0372) || c == 0x0376)
        return c + 1;
    if (c == 0x037F)
        return 0x03F3;
    if (c == 0x0386)
        return 0x03AC;
    // Accented Greek capitals lie apart from the main alphabet, hence the separate offsets: 0x0388
    // + 0x25 is 0x03AD.
    if (c >= 0x0388 && c <= 0x038A)
        return c + 0x25;
    if (c == 0x038C)
        return 0x03CC;
    if (c == 0x038E || c == 0x038F)
        return c + 0x3F;
    // U+03A2 is unassigned; adding 0x20 to it would give the final sigma.
    if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2)
        return c + 0x20;
    if (c == 0x03CF)
        return 0x03D7;
    if (pairEvenUpper(0x03D8, 0x03EE))
        return c + 1;
    if (c == 0x03F4)
        return 0x03B8;
    if (c == 0x03F7 || c == 0x03FA)
        return c + 1;
    if (c == 0x03F9)
        return 0x03F2;
    // Here the small letters lie below the capitals: 0x03FD - 0x82 is 0x037B.
    if (c >= 0x03FD && c <= 0x03FF)
        return c - 0x82;
    // Cyrillic.
    if (c >= 0x0400 && c <= 0x040F)
        return c + 0x50;
    if (c >= 0x0410 && c <= 0x042F)
        return c + 0x20;
    if (pairEvenUpper(0x0460, 0x0480))
        return c + 1;
    if (pairEvenUpper(0x048A, 0x04BE))
        return c + 1;
    // This letter's small form was placed at the end of the run, so the pairs after it begin on an
    // odd value.
    if (c == 0x04C0)
        return 0x04CF;
    if (pairEvenUpper(0x04C1, 0x04CD))
        return c + 1;
    if (pairEvenUpper(0x04D0, 0x04FE))
        return c + 1;
    if (pairEvenUpper(0x0500, 0x052E))
        return c + 1;
    return c;
}

struct CaseTables {
    std::array<char16_t, kCaseEnd> lower{};
    std::array<char16_t, kCaseEnd> upper{};
};

// Upper case starts as the identity, is then filled by inverting the lower table, and last gets
// the one-way extras. The order matters, since each step overwrites the one before.
constexpr CaseTables makeCaseTables() {
    CaseTables t;
    for (char16_t c = 0; c < kCaseEnd; ++c) {
        t.lower[c] = lowerRule(c);
        t.upper[c] = c;
    }
    // Upper case is the inverse of lower case; where two capitals share a
    // lower case (I and U+0130, Theta and U+03F4) the first one wins.
    for (char16_t c = kCaseEnd; c-- > 0;) {
        const char16_t l = t.lower[c];
        if (l != c)
            t.upper[l] = c;
    }
    // Lower-case letters whose capital lower-cases to a different letter.
    constexpr std::array<std::array<char16_t, 2>, 11> extra = {{
        {0x00B5, 0x039C},  // micro sign -> Mu
        {0x0131, 0x0049},  // dotless i -> I
        {0x017F, 0x0053},  // long s -> S
        {0x03C2, 0x03A3},  // final sigma -> Sigma
        {0x03D0, 0x0392},  // beta symbol
        {0x03D1, 0x0398},  // theta symbol
        {0x03D5, 0x03A6},  // phi symbol
        {0x03D6, 0x03A0},  // pi symbol
        {0x03F0, 0x039A},  // kappa symbol
        {0x03F1, 0x03A1},  // rho symbol
        {0x03F5, 0x0395},  // lunate epsilon
    }};
    // Only the upper table changes, so toLower leaves these letters as they are; the micro sign
    // becomes Mu in upper case but stays itself in lower case.
    for (const auto& e : extra)
        t.upper[e[0]] = e[1];
    return t;
}

// Evaluated at compile time, so it is ready before any static initialiser runs. It takes 2 tables
// of 1328 units, 5312 bytes.
constexpr CaseTables kCase = makeCaseTables();

}  // namespace

// The reserve fits ASCII exactly; other text may grow to three bytes a unit.
std::string toUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // The bound is tested before s[i + 1] is read, so a high surrogate at the very end falls
        // through to the replacement branch.
        if (isHighSurrogate(c) && i + 1 < s.size() && isLowSurrogate(s[i + 1])) {
            appendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

// Each maximal prefix of a valid sequence that is cut short becomes one
// U+FFFD, and decoding resumes at the byte that broke it, so that a stray
// byte never swallows the valid text after it.
std::u16string fromUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto b0 = static_cast<std::uint8_t>(s[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int need = 0;
        char32_t cp = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // C0 and C1 are left out because they could only start overlong forms; they reach the last
        // branch together with stray continuation bytes and F5..FF.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0)
                lo = 0xA0;  // overlong
            if (b0 == 0xED)
                hi = 0x9F;  // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0)
                lo = 0x90;  // overlong
            if (b0 == 0xF4)
                hi = 0x8F;  // above U+10FFFF
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            const auto b = static_cast<std::uint8_t>(s[j]);
            // Only the second byte has a narrowed range. That is enough to shut out overlong
            // forms, surrogates and values above U+10FFFF, so cp needs no check afterwards.
            const std::uint8_t l = k == 0 ? lo : 0x80;
            const std::uint8_t h = k == 0 ? hi : 0xBF;
            if (b < l || b > h) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (ok) {
            appendUtf16(out, cp);
        } else {
            out.push_back(kReplacement);
        }
        // On failure j stands at the offending byte, which was not consumed: E2 82 41 gives one
        // U+FFFD and then 'A'. At least the lead byte is always passed, so the loop advances.
        i = j;
    }
    return out;
}

std::string toAnsi(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        // These units equal their byte. 0x80..0x9F must go through the table, where just the five
        // undefined positions map to themselves; U+0080, for one, becomes '?'.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char byte = '?';
        for (std::size_t k = 0; k < kAnsiHigh.size(); ++k) {
            if (kAnsiHigh[k] == c) {
                byte = static_cast<char>(0x80 + k);
                break;
            }
        }
        out.push_back(byte);
        // A surrogate pair is one character and so one '?'.
        if (isHighSurrogate(c) && i + 1 < s.size() && isLowSurrogate(s[i + 1]))
            ++i;
    }
    return out;
}

// Each byte yields one unit, and toAnsi turns the result back into the same bytes. Byte 0x93 reads
// entry 0x13, the opening double quote U+201C.
std::u16string fromAnsi(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto b = static_cast<std::uint8_t>(ch);
        out.push_back(b >= 0x80 && b <= 0x9F ? kAnsiHigh[b - 0x80] : char16_t(b));
    }
    return out;
}

// The upper half of code page 437 ("OEM"): accented letters, box drawing,
// Greek and mathematical signs. The lower half is ASCII.
constexpr char16_t kOemHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0
};

std::u16string fromOem(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char ch : s) {
        // Plain char may be signed; without the cast a high byte would be negative and index
        // outside the table.
        const auto b = static_cast<std::uint8_t>(ch);
        out.push_back(b >= 0x80 ? kOemHigh[b - 0x80] : char16_t(b));
    }
    return out;
}

// Units from U+0530 on, surrogates included, come back unchanged, so letters outside the tables
// keep their case.
char16_t toUpper(char16_t c) {
    return c < kCaseEnd ? kCase.upper[c] : c;
}

char16_t toLower(char16_t c) {
    return c < kCaseEnd ? kCase.lower[c] : c;
}

char16_t foldCase(char16_t c) {
    // Going up first joins small letters that share a capital: final sigma 0x03C2 goes to 0x03A3
    // and then to 0x03C3, like the ordinary sigma. Lower-casing alone would keep them apart.
    return toLower(toUpper(c));
}

std::u16string toUpper(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        c = toUpper(c);
    return out;
}

std::u16string toLower(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        c = toLower(c);
    return out;
}

std::u16string foldCase(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        c = foldCase(c);
    return out;
}

// Folds unit by unit without building new strings. The order is that of the folded units, not a
// language's: '_' (0x5F) sorts before 'A', which is compared as 0x61.
int compareNoCase(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = foldCase(a[i]);
        const char16_t y = foldCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // All shared units matched, so the length decides: "Ab" comes before "aB_".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace platform::text
