#include "hyphenator/dict_search.h"

#include <cstring>

namespace hyphenator {
namespace {

inline unsigned char Lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The start of the line that holds offset p: just after the nearest line
// feed before p, so that an offset on a line's CR or LF reads the line they end.
std::size_t LineStart(const char* text, std::size_t p) {
    if (p == 0)
        return 0;
    const void* lf = memrchr(text, '\n', p);
    return lf == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(lf) - text) + 1;
}

}  // namespace

std::size_t SearchBound(const LetterList& list) {
    if (list.text == nullptr || list.sizeText == nullptr)
        return 0;
    std::size_t value = 0;
    int digits = 0;
    for (const char* c = list.sizeText; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || ++digits > 15)
            return 0;
        value = value * 10 + static_cast<std::size_t>(*c - '0');
    }
    // A size text larger than the list must not take the search past its end.
    return value < list.size ? value : list.size;
}

int CompareNoCase(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        const unsigned char cx = Lower(*x);
        const unsigned char cy = Lower(*y);
        if (cx != cy)
            return cx < cy ? -1 : 1;
        if (cx == 0)
            return 0;
    }
}

bool FindWord(const LetterList& list, const char* word, char* hyphenated) {
    const std::size_t bound = SearchBound(list);
    if (bound == 0 || word == nullptr || word[0] == '\0')
        return false;
    const char* text = list.text;
    char plain[kKeySize];
    std::size_t low = 0;
    std::size_t high = bound - 1;
    while (low <= high) {
        const std::size_t middle = low + (high - low) / 2;
        // Both keys start with the word's own first character.
        std::size_t h = 0;
        std::size_t u = 0;
        hyphenated[h++] = word[0];
        plain[u++] = word[0];
        for (std::size_t i = LineStart(text, middle); i < bound && h < kKeySize - 1; ++i) {
            const char c = text[i];
            if (c == '\0' || c == '\r')
                break;
            hyphenated[h++] = c;
            if (c != '-')
                plain[u++] = c;
        }
        hyphenated[h] = '\0';
        plain[u] = '\0';
        const int order = CompareNoCase(word, plain);
        if (order == 0)
            return true;
        if (middle == 0)
            break;
        if (order < 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    hyphenated[0] = '\0';
    return false;
}

}  // namespace hyphenator
