/*
 * Converts 32-bit values, GUIDs and window placements to and from a fixed byte layout on a CFile,
 * and builds absolute positioning on the file's relative Seek. Placements go through the 32-bit
 * helpers word by word, so one byte order holds throughout. The readers fill their output only
 * once the whole value has arrived, but a failed call does not move the position back.
 */
#include "ui/framework/views/stream_io.h"

#include <cstring>

namespace ui::framework::io {

bool writeU32(CFile* file, std::uint32_t value) {
    // Shifting picks the bytes lowest first whatever the machine's own order: 0x01020304 goes out
    // as 04 03 02 01.
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return SUCCEEDED(file->Write(b, 4));
}

bool writeGuid(CFile* file, const GUID& guid) {
    const auto bytes = platform::com::guidToBytes(guid);
    return SUCCEEDED(file->Write(bytes.data(), 16));
}

bool readU32(CFile* file, std::uint32_t* value) {
    std::uint8_t b[4];
    if (file->Read(b, 4) != 4) return false;
    *value = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
    return true;
}

bool readGuid(CFile* file, GUID* guid) {
    platform::com::GuidBytes bytes{};
    if (file->Read(bytes.data(), 16) != 16) return false;
    *guid = platform::com::guidFromBytes(bytes);
    return true;
}

bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

namespace {
std::uint32_t asWord(LONG v) { return static_cast<std::uint32_t>(v); }
// Brings a stored coordinate back with its sign: -8 is written as 0xFFFFFFF8 and returns as -8.
LONG asLong(std::uint32_t v) { return static_cast<LONG>(static_cast<std::int32_t>(v)); }
}  // namespace

bool writePlacement(CFile* file, const WINDOWPLACEMENT& wp) {
    // Eleven words of 4 bytes make up kPlacementBytes. readPlacement picks them by index, so the
    // two lists must change together.
    const std::uint32_t words[11] = {wp.length,
                                     wp.flags,
                                     wp.showCmd,
                                     asWord(wp.ptMinPosition.x),
                                     asWord(wp.ptMinPosition.y),
                                     asWord(wp.ptMaxPosition.x),
                                     asWord(wp.ptMaxPosition.y),
                                     asWord(wp.rcNormalPosition.left),
                                     asWord(wp.rcNormalPosition.top),
                                     asWord(wp.rcNormalPosition.right),
                                     asWord(wp.rcNormalPosition.bottom)};
    for (std::uint32_t w : words) {
        if (!writeU32(file, w)) return false;
    }
    return true;
}

bool readPlacement(CFile* file, WINDOWPLACEMENT* wp) {
    // Collects all eleven words first, so a short stream leaves *wp as it was.
    std::uint32_t w[11];
    for (auto& v : w) {
        if (!readU32(file, &v)) return false;
    }
    wp->length = w[0];
    wp->flags = w[1];
    wp->showCmd = w[2];
    wp->ptMinPosition = POINT{asLong(w[3]), asLong(w[4])};
    wp->ptMaxPosition = POINT{asLong(w[5]), asLong(w[6])};
    wp->rcNormalPosition = RECT{asLong(w[7]), asLong(w[8]), asLong(w[9]), asLong(w[10])};
    return true;
}

std::int64_t tell(CFile* file) { return file->Seek(0); }

std::int64_t length(CFile* file) {
    IStream* stream = file->GetStream();
    // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed.
    STATSTG st{};
    if (!stream || FAILED(stream->Stat(&st, STATFLAG_NONAME))) return -1;
    return static_cast<std::int64_t>(st.cbSize.QuadPart);
}

bool seekTo(CFile* file, std::int64_t position) {
    const std::int64_t here = tell(file);
    if (here < 0 || position < 0) return false;
    // Seek takes an offset from the current position: to go from 100 to 40 it is given -60 and
    // must answer 40.
    return file->Seek(position - here) == position;
}

}  // namespace ui::framework::io
