// The persisted form of the screen colour table, the body of every colour set: u32 version 5,
// u32 count 197, then the 197 stored values in table order (796 bytes), preceded in a stream by
// its u32 byte count. UI thread only.
#pragma once

#include <cstdint>

#include "platform/com/stream.h"

inline constexpr std::uint32_t kScreenColorBlobVersion = 5;
inline constexpr std::uint32_t kScreenColorBlobBytes = 8 + 4 * 197;

// Writes the byte count and the blob of the live table. E_FAIL when fewer bytes were written; a
// failing write passes its status on.
HRESULT SaveScreenColorBlob(IStream* stream);
// Reads a byte count and that many bytes, then takes the blob into the live table: version 5 and
// older copy the values the blob holds (at most its count and 197) into elements 0 onward; a
// newer version is refused. A count outside 8..796 bytes is refused before anything is
// allocated. E_FAIL for a short read or a refused blob (the table unchanged); a failing read
// passes its status on. A blob taken is applied at once (ApplyScreenColors).
HRESULT LoadScreenColorBlob(IStream* stream);
