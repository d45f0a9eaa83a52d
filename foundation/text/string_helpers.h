// Texts by number without buffer management (a ring of 32 buffers), file
// dialog filter lists, and shortening a name to a given number of characters.
// Any thread: the ring index is atomic; a returned text stays valid until 32
// further loads from any thread have happened.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

namespace resources {
class StringTable;
}

namespace foundation {
inline constexpr int kStringRingSize = 32;
inline constexpr int kStringRingChars = 512;
}  // namespace foundation

// Loads text `id` of `module` (null: the program's own table) into the next
// ring buffer, cut to 511 characters. A missing or empty text gives a static
// empty string, never null; the ring advances all the same.
LPCWSTR LoadStringRing(const resources::StringTable* module, std::uint32_t id);

// LoadStringRing on the program's own table: how user-visible texts are fetched.
LPCWSTR LoadResString(std::uint32_t id);

// Loads text `id` into `buffer` and turns every '^' into a NUL, giving the
// double-NUL terminated list of (description, pattern) pairs a file dialog
// takes. FALSE when the text is missing or does not fit, when the pieces do
// not come in pairs, or when there is no room for the closing second NUL.
BOOL LoadFilterString(const resources::StringTable* module, std::uint32_t id, WCHAR* buffer,
                      int capacity);

// Writes exactly maxLength characters of `text` (length characters) to `out`,
// with no terminator. A text that fits is copied over maxLength `fill`
// characters. A longer one keeps its most telling characters in text order:
// digits first, then word-initial letters (written in upper case), then
// consonants, then vowels; within the rank that no longer fits as a whole,
// the leftmost ones.
void AbbreviateName(const WCHAR* text, int length, WCHAR* out, int maxLength, WCHAR fill);
