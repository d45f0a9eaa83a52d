// Little-endian words of the track view panes' view-state records (the track pane's and the
// bus pane's), read from and written to a window-state stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/persist/legacy_file.h"

namespace tv_view_state {

// The saved form of meter option bits exchanges bits 0x1 and 0x2 and drops the others.
inline std::uint32_t SwapMeterBits(std::uint32_t bits) { return ((bits & 0x2) ? 0x1 : 0) | ((bits & 0x1) ? 0x2 : 0); }

// Reads and writes little-endian words; a read past the end reports false and leaves the
// value alone.
class ViewStateIo {
public:
    explicit ViewStateIo(CFile* file) : m_file(file) {}
    bool U32(std::uint32_t* value) {
        std::uint8_t b[4];
        if (m_file->Read(b, 4) != 4)
            return m_ok = false;
        *value = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                 static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        return true;
    }
    bool I32(int* value) {
        std::uint32_t v = 0;
        if (!U32(&v))
            return false;
        *value = static_cast<int>(v);
        return true;
    }
    bool U16(std::uint16_t* value) {
        std::uint8_t b[2];
        if (m_file->Read(b, 2) != 2)
            return m_ok = false;
        *value = static_cast<std::uint16_t>(b[0] | b[1] << 8);
        return true;
    }
    bool PutU32(std::uint32_t value) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        return m_file->Write(b, 4) == S_OK;
    }
    bool PutI32(int value) { return PutU32(static_cast<std::uint32_t>(value)); }
    bool PutU16(std::uint16_t value) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
        return m_file->Write(b, 2) == S_OK;
    }
    std::int64_t Position() { return m_file->Seek(0); }
    // Writes a word at an earlier position and returns to where the file stood.
    bool Patch(std::int64_t at, std::uint32_t value) {
        const std::int64_t end = Position();
        if (end < 0 || m_file->Seek(at - end) < 0)
            return false;
        const bool ok = PutU32(value);
        return m_file->Seek(end - Position()) >= 0 && ok;
    }
    bool Ok() const { return m_ok; }

private:
    CFile* m_file;
    bool m_ok = true;
};

// Reads up to `count` bytes in pieces, so that a length claimed past the end allocates no more
// than what is there (`out` may be null: the bytes are passed over). False when fewer arrived;
// `read` counts what did.
inline bool ReadViewStateBody(CFile* file, std::uint32_t count, std::vector<std::uint8_t>* out, std::uint64_t* read) {
    std::uint8_t chunk[4096];
    std::uint32_t left = count;
    while (left > 0) {
        const std::uint32_t want = std::min<std::uint32_t>(left, sizeof chunk);
        const std::uint32_t got = file->Read(chunk, want);
        if (out)
            out->insert(out->end(), chunk, chunk + got);
        if (read)
            *read += got;
        left -= got;
        if (got < want)
            return false;
    }
    return true;
}

}  // namespace tv_view_state
