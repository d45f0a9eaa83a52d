// Little-endian field reads and writes on a CFile, and the tagged-record helpers that the frame
// state records and the window instance stream share. UI thread.
#pragma once

#include <cstdint>

#include "foundation/persist/legacy_file.h"
#include "platform/com/guid.h"
#include "platform/ui/win_types.h"

namespace ui::framework::io {

bool writeU32(CFile* file, std::uint32_t value);
bool writeGuid(CFile* file, const GUID& guid);
bool readU32(CFile* file, std::uint32_t* value);
bool readGuid(CFile* file, GUID* guid);
bool sameGuid(const GUID& a, const GUID& b);

// WINDOWPLACEMENT as 44 bytes: length, flags, showCmd, minimised point, maximised point,
// normal rectangle, each value a little-endian 32-bit word.
inline constexpr std::uint32_t kPlacementBytes = 44;
bool writePlacement(CFile* file, const WINDOWPLACEMENT& wp);
bool readPlacement(CFile* file, WINDOWPLACEMENT* wp);

// The stream position (from the start), or -1.
std::int64_t tell(CFile* file);
// The length of the file's stream, or -1.
std::int64_t length(CFile* file);
// Moves to an absolute position; false when the stream refuses.
bool seekTo(CFile* file, std::int64_t position);

}  // namespace ui::framework::io
