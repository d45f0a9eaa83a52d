// The wave format records of the platform's media layer: WAVEFORMATEX and
// WAVEFORMATEXTENSIBLE as the program holds them in memory, and their
// little-endian file forms, exchanged field by field so that the layout on
// disk never depends on the compiler's packing or the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/guid.h"

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;
inline constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

struct WAVEFORMATEX {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;  // extra format bytes following the record
};

struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    std::uint16_t wValidBitsPerSample = 0;  // or samples per block
    std::uint32_t dwChannelMask = 0;
    GUID SubFormat{};
};

namespace platform::media {

// Sizes of the file forms: the 16 base bytes, with cbSize 18, and the
// extensible record 40.
inline constexpr std::size_t kWaveFormatBaseBytes = 16;
inline constexpr std::size_t kWaveFormatExBytes = 18;
inline constexpr std::size_t kWaveFormatExtensibleBytes = 40;

inline void PutLe16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutLe32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}
inline std::uint16_t GetLe16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Writes the 18 bytes of the record (cbSize included) to `out`.
inline void StoreWaveFormat(const WAVEFORMATEX& f, unsigned char* out) {
    PutLe16(out, f.wFormatTag);
    PutLe16(out + 2, f.nChannels);
    PutLe32(out + 4, f.nSamplesPerSec);
    PutLe32(out + 8, f.nAvgBytesPerSec);
    PutLe16(out + 12, f.nBlockAlign);
    PutLe16(out + 14, f.wBitsPerSample);
    PutLe16(out + 16, f.cbSize);
}
inline WAVEFORMATEX LoadWaveFormat(const unsigned char* in) {
    WAVEFORMATEX f;
    f.wFormatTag = GetLe16(in);
    f.nChannels = GetLe16(in + 2);
    f.nSamplesPerSec = GetLe32(in + 4);
    f.nAvgBytesPerSec = GetLe32(in + 8);
    f.nBlockAlign = GetLe16(in + 12);
    f.wBitsPerSample = GetLe16(in + 14);
    f.cbSize = GetLe16(in + 16);
    return f;
}

// The GUID in its file form: Data1..Data3 little-endian, Data4 as bytes.
inline void StoreGuid(const GUID& g, unsigned char* out) {
    PutLe32(out, g.Data1);
    PutLe16(out + 4, g.Data2);
    PutLe16(out + 6, g.Data3);
    for (int i = 0; i < 8; ++i) {
        out[8 + i] = g.Data4[i];
    }
}
inline GUID LoadGuid(const unsigned char* in) {
    GUID g{};
    g.Data1 = GetLe32(in);
    g.Data2 = GetLe16(in + 4);
    g.Data3 = GetLe16(in + 6);
    for (int i = 0; i < 8; ++i) {
        g.Data4[i] = in[8 + i];
    }
    return g;
}

// Writes the 40 bytes of the extensible record.
inline void StoreWaveFormatExtensible(const WAVEFORMATEXTENSIBLE& f, unsigned char* out) {
    StoreWaveFormat(f.Format, out);
    PutLe16(out + 18, f.wValidBitsPerSample);
    PutLe32(out + 20, f.dwChannelMask);
    StoreGuid(f.SubFormat, out + 24);
}
inline WAVEFORMATEXTENSIBLE LoadWaveFormatExtensible(const unsigned char* in) {
    WAVEFORMATEXTENSIBLE f;
    f.Format = LoadWaveFormat(in);
    f.wValidBitsPerSample = GetLe16(in + 18);
    f.dwChannelMask = GetLe32(in + 20);
    f.SubFormat = LoadGuid(in + 24);
    return f;
}

}  // namespace platform::media
