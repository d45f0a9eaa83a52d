// 32-bit words and GUIDs of fixed little-endian byte order at a byte address,
// for records built or read in memory whose stored form must not depend on
// the host. Byte by byte, so any alignment will do.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/com/guid.h"

namespace le_words {

inline void PutU32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t GetU32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

// A GUID as its 16-byte stored image (platform::com::guidToBytes).
inline void PutGuid(std::uint8_t* at, const GUID& g) {
    const platform::com::GuidBytes bytes = platform::com::guidToBytes(g);
    std::memcpy(at, bytes.data(), bytes.size());
}

inline GUID GetGuid(const std::uint8_t* at) {
    platform::com::GuidBytes bytes{};
    std::memcpy(bytes.data(), at, bytes.size());
    return platform::com::guidFromBytes(bytes);
}

}  // namespace le_words
