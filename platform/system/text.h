// Text conversions of the platform layer: the system's wide text is UTF-16
// (WCHAR), files on disk are UTF-8 or Windows-1252 ("ANSI"), and names
// compare case-insensitively where Windows did. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

using WCHAR = char16_t;

namespace platform::text {

// UTF-16 <-> UTF-8. Unpaired surrogates and malformed UTF-8 sequences become
// U+FFFD; conversion never fails.
std::string toUtf8(std::u16string_view s);
std::u16string fromUtf8(std::string_view s);

// UTF-16 <-> Windows-1252. Characters without a code in 1252 become '?';
// there is no best-fit mapping. The five undefined bytes (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the control characters of the same value, as Windows does.
std::string toAnsi(std::u16string_view s);
std::u16string fromAnsi(std::string_view s);
// Code page 437 ("OEM", the text of older DOS-era files) to UTF-16.
std::u16string fromOem(std::string_view s);

// Simple case folding (one unit to one unit), for ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic: enough for file names, registry names and
// INI keys.
char16_t foldCase(char16_t c);
std::u16string foldCase(std::u16string_view s);

// Upper and lower case of one unit over the same ranges; units without a
// single-unit partner (such as U+00DF) stay as they are. foldCase(c) is
// toLower(toUpper(c)), so that every spelling that one of these maps to the
// same letter folds alike (U+03C2 final sigma, U+0131 dotless i, U+017F long s).
char16_t toUpper(char16_t c);
char16_t toLower(char16_t c);
std::u16string toUpper(std::u16string_view s);
std::u16string toLower(std::u16string_view s);

// <0, 0, >0 as a and b compare after folding.
int compareNoCase(std::u16string_view a, std::u16string_view b);
inline bool equalNoCase(std::u16string_view a, std::u16string_view b) {
    return compareNoCase(a, b) == 0;
}

}  // namespace platform::text
