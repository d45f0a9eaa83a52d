// The search over one letter's word list: lines ended by CR LF, each the
// word without its first letter and with a hyphen at every break point,
// sorted by that letter plus the line without hyphens (ASCII letters
// compared as lower case). The list's size text bounds the search.
#pragma once

#include <cstddef>

namespace hyphenator {

// Keys are built in buffers of this size together with the word's first
// character and a terminating zero, so a line holds fewer than 127 characters.
inline constexpr std::size_t kKeySize = 128;

struct LetterList {
    const char* text = nullptr;      // the lines
    std::size_t size = 0;            // bytes of text
    const char* sizeText = nullptr;  // the size as decimal text
};

// The byte bound of the search: the size text's value (at most 15 digits),
// never more than the list holds. 0 when the text is missing or not a number.
std::size_t SearchBound(const LetterList& list);

// Byte comparison that takes "A"-"Z" as "a"-"z".
int CompareNoCase(const char* a, const char* b);

// Binary search for `word` (its first character included). When found,
// writes the word's own first character followed by the whole line
// (hyphens included) and a zero into `hyphenated` (kKeySize bytes).
bool FindWord(const LetterList& list, const char* word, char* hyphenated);

// The list of words that begin with `letter` in either case, or null.
const LetterList* FindLetterList(char letter);

}  // namespace hyphenator
