// The string form of a project's audio data: a 32-bit little-endian byte
// count, then the text in the ANSI code page with one terminating zero byte
// (count 0 for an empty string). Any thread, one stream at a time.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/hresult.h"

struct IStream;

// Strings longer than 32767 characters are cut.
HRESULT WriteAudString(IStream* stream, std::u16string_view text);
// Counts above 65534 bytes or a short read fail (E_FAIL), `text` untouched.
HRESULT ReadAudString(IStream* stream, std::u16string* text);
