// The string form of a project's audio data: a 32-bit little-endian byte
// count, then the text in the ANSI code page with one terminating zero byte
// (count 0 for an empty string). Any thread, one stream at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

struct IStream;

// The one length limit of the form: a text keeps at most this many
// characters, whether it is written or read, so whatever is read could have
// been written and reads back as it was written.
inline constexpr std::size_t kAudStringMaxChars = 32767;
// A stored count above this is damage and refused (the longest text any
// writer of the form produces is far shorter).
inline constexpr std::uint32_t kAudStringMaxBytes = 65534;

// The text as the form keeps it: cut after kAudStringMaxChars characters.
inline std::u16string_view AudStringKept(std::u16string_view text) {
    return text.substr(0, kAudStringMaxChars);
}

// Longer strings are cut to the limit.
HRESULT WriteAudString(IStream* stream, std::u16string_view text);
// Counts above kAudStringMaxBytes or a short read fail (E_FAIL), `text`
// untouched; a longer stored text is cut to the limit, as writing cuts it.
HRESULT ReadAudString(IStream* stream, std::u16string* text);
