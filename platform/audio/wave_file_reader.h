// Reads the format and the place of the sample data of a RIFF WAVE file, for the file input
// device. Every chunk size is checked against the bytes the file really has; a file that
// claims more than it holds, lacks "fmt " or "data", or whose format record is short is
// refused. Pure functions of the bytes given; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/media/wave_format.h"

namespace platform::audio {

struct WaveFileLayout {
    WAVEFORMATEXTENSIBLE format{};  // cbSize 22 when the file has the extensible record
    std::uint64_t dataOffset = 0;
    std::uint64_t dataBytes = 0;
};

// Parses the RIFF header and walks its chunks. `fileSize` is the whole file's size; `head`
// holds its first bytes (enough to reach the "data" chunk's header). False when the file
// is not a sound WAVE file.
bool ParseWaveFile(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                   WaveFileLayout& layout);

// The header of a file holding `dataBytes` bytes in `format`: 44 bytes with the 16-byte
// format record, 68 with the extensible one (when cbSize is 22). Returns its size.
inline constexpr std::size_t kMaxWaveHeader = 68;
std::size_t StoreWaveHeader(const WAVEFORMATEXTENSIBLE& format, std::uint32_t dataBytes,
                            std::uint8_t out[kMaxWaveHeader]);

}  // namespace platform::audio
