/*
 * Fetches texts from a string table and shapes them for callers that want plain character buffers.
 * Both loading paths look the text up through findText, which falls back to the program's own
 * table; one copies into a shared ring of static buffers, the other into the caller's buffer while
 * splitting the text at carets. Name shortening stands apart and keeps no state: it ranks the
 * characters, works out which rank has to be cut, then copies in text order.
 */
#include "foundation/text/string_helpers.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "resources/string_table.h"

namespace {

WCHAR g_ring[foundation::kStringRingSize][foundation::kStringRingChars];
std::atomic<unsigned> g_ringIndex{0};
const WCHAR g_empty[1] = {0};

const std::u16string* findText(const resources::StringTable* module, std::uint32_t id) {
    const resources::StringTable& table = module ? *module : resources::strings();
    return table.find(id);
}

bool isAsciiLetter(WCHAR c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool isDigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}
// Letters of the cased alphabets count as letters too, so that a word
// starting with an accented letter still ranks as a word start.
bool isLetter(WCHAR c) {
    // From 0xC0 up a character counts only if its two cases differ, so the multiplication sign
    // 0xD7 is no letter.
    return isAsciiLetter(c) ||
           (c >= 0xC0 && platform::text::toUpper(c) != platform::text::toLower(c));
}

bool isIn(WCHAR c, const char16_t* set) {
    for (; *set; ++set) {
        if (*set == c) {
            return true;
        }
    }
    return false;
}

// 4 digit, 3 word-initial letter, 2 consonant, 1 vowel, 0 anything else.
int rankOf(WCHAR c, const WCHAR* previous) {
    if (isDigit(c)) {
        return 4;
    }
    // A letter after a digit starts no word: in "2nd" the n ranks as a consonant.
    const bool wordStart = !previous || !(isLetter(*previous) || isDigit(*previous));
    if (isLetter(c) && wordStart) {
        return 3;
    }
    if (isIn(c, u"BCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyz")) {
        return 2;
    }
    if (isIn(c, u"AEIOUaeiou")) {
        return 1;
    }
    return 0;
}

}  // namespace

LPCWSTR LoadStringRing(const resources::StringTable* module, std::uint32_t id) {
    // One atomic step hands concurrent loads different slots. The counter may wrap, since its
    // range is a multiple of 32.
    const unsigned slot =
        g_ringIndex.fetch_add(1, std::memory_order_relaxed) % foundation::kStringRingSize;
    const std::u16string* text = findText(module, id);
    if (!text || text->empty()) {
        return g_empty;
    }
    WCHAR* buffer = g_ring[slot];
    const std::size_t n = std::min<std::size_t>(text->size(), foundation::kStringRingChars - 1);
    std::copy_n(text->data(), n, buffer);
    buffer[n] = 0;
    return buffer;
}

LPCWSTR LoadResString(std::uint32_t id) {
    return LoadStringRing(nullptr, id);
}

BOOL LoadFilterString(const resources::StringTable* module, std::uint32_t id, WCHAR* buffer,
                      int capacity) {
    if (!buffer || capacity <= 0) {
        return FALSE;
    }
    buffer[0] = 0;
    const std::u16string* text = findText(module, id);
    if (!text || text->empty()) {
        return FALSE;
    }
    const int length = static_cast<int>(text->size());
    // The text and its terminator must fit.
    if (length >= capacity) {
        return FALSE;
    }
    int carets = 0;
    for (int i = 0; i < length; ++i) {
        const WCHAR c = (*text)[i];
        if (c == u'^') {
            ++carets;
        }
        buffer[i] = c == u'^' ? WCHAR(0) : c;
    }
    buffer[length] = 0;
    const bool closed = text->back() == u'^';
    // A trailing '^' ends the last piece instead of opening another: "Text^*.txt" has one caret
    // and two pieces, "Text^*.txt^" two of each.
    const int pieces = closed ? carets : carets + 1;
    if (pieces % 2 != 0) {
        return FALSE;
    }
    // A closing '^' has already become the first of the two final NULs. Without it one more is
    // written, so the 10 characters of "Text^*.txt" need a capacity of 12.
    if (!closed) {
        if (length >= capacity - 1) {
            return FALSE;
        }
        buffer[length + 1] = 0;
    }
    return TRUE;
}

void AbbreviateName(const WCHAR* text, int length, WCHAR* out, int maxLength, WCHAR fill) {
    if (!out || maxLength <= 0) {
        return;
    }
    if (!text || length < 0) {
        length = 0;
    }
    if (length <= maxLength) {
        std::fill_n(out, maxLength, fill);
        std::copy_n(text, length, out);
        return;
    }

    std::basic_string<unsigned char> ranks(static_cast<std::size_t>(length), 0);
    int counts[5] = {};
    for (int i = 0; i < length; ++i) {
        ranks[i] = static_cast<unsigned char>(rankOf(text[i], i > 0 ? &text[i - 1] : nullptr));
        ++counts[ranks[i]];
    }

    // Whole ranks from the top while they fit; the first that does not is cut.
    int left = maxLength;
    // The text is longer than maxLength here, so some rank must fail to fit and the loop ends by
    // its break. "Bass Drum 12" cut to 5: two digits and two initials leave 1 place, the four
    // consonants do not fit, so cutRank is 2 and the result is "BsD12".
    int cutRank = 4;
    for (; cutRank >= 0; --cutRank) {
        if (counts[cutRank] > left) {
            break;
        }
        left -= counts[cutRank];
    }

    int written = 0;
    for (int i = 0; i < length && written < maxLength; ++i) {
        const int rank = ranks[i];
        if (rank < cutRank) {
            continue;
        }
        if (rank == cutRank) {
            if (left == 0) {
                continue;
            }
            --left;
        }
        WCHAR c = text[i];
        if (rank == 3) {
            c = platform::text::toUpper(c);
        }
        out[written++] = c;
    }
}
