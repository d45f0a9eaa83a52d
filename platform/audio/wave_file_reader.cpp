/*
 * Turns the first bytes of a RIFF file into a format and the place of its samples, and builds the
 * matching header for writing. The parser walks the chunks in file order, keeps the format from
 * "fmt " and stops at "data", so "fmt " has to come first. It needs the chunk headers and the
 * format record in memory, but not the samples. Neither direction keeps state between calls.
 */
#include "platform/audio/wave_file_reader.h"

#include <cstring>

namespace platform::audio {
namespace {

using platform::media::GetLe32;
using platform::media::PutLe32;

bool tagIs(const std::uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

bool ParseWaveFile(std::span<const std::uint8_t> head, std::uint64_t fileSize,
                   WaveFileLayout& layout) {
    if (head.size() > fileSize || head.size() < 12 || !tagIs(head.data(), "RIFF") ||
        !tagIs(head.data() + 8, "WAVE")) {
        return false;
    }
    // The RIFF size may not claim more than the file holds; chunks must end within both.
    std::uint64_t riffEnd = 8 + std::uint64_t{GetLe32(head.data() + 4)};
    if (riffEnd > fileSize) {
        return false;
    }
    bool haveFormat = false;
    std::uint64_t p = 12;
    while (p + 8 <= riffEnd) {
        // The chunk lies within the file but its header is beyond the bytes supplied, so the walk
        // cannot go on.
        if (p + 8 > head.size()) {
            return false;
        }
        const std::uint8_t* chunk = head.data() + p;
        std::uint64_t size = GetLe32(chunk + 4);
        std::uint64_t body = p + 8;
        if (body + size > riffEnd) {
            return false;
        }
        if (tagIs(chunk, "fmt ")) {
            if (size < platform::media::kWaveFormatBaseBytes || body + size > head.size()) {
                return false;
            }
            // Zeroed so that fields past the end of a short record read as 0 and not as bytes of
            // the next chunk.
            std::uint8_t record[platform::media::kWaveFormatExtensibleBytes] = {};
            std::memcpy(record, head.data() + body,
                        size < sizeof record ? static_cast<std::size_t>(size) : sizeof record);
            if (size < platform::media::kWaveFormatExBytes) {
                record[16] = record[17] = 0;  // a 16-byte record has no cbSize
            }
            WAVEFORMATEXTENSIBLE f = platform::media::LoadWaveFormatExtensible(record);
            if (f.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
                if (size < platform::media::kWaveFormatExtensibleBytes || f.Format.cbSize < 22) {
                    return false;
                }
                f.Format.cbSize = 22;
            } else {
                f.Format.cbSize = 0;
                f.wValidBitsPerSample = 0;
                f.dwChannelMask = 0;
                f.SubFormat = GUID{};
            }
            // A later chunk can still make the parse fail, so the caller may use layout only after
            // true.
            layout.format = f;
            haveFormat = true;
        } else if (tagIs(chunk, "data")) {
            if (!haveFormat) {
                return false;
            }
            layout.dataOffset = body;
            layout.dataBytes = size;
            return true;
        }
        // A 5-byte chunk with its body at 20 puts the next header at 26.
        p = body + size + (size & 1);  // chunks are padded to even sizes
    }
    return false;
}

std::size_t StoreWaveHeader(const WAVEFORMATEXTENSIBLE& format, std::uint32_t dataBytes,
                            std::uint8_t out[kMaxWaveHeader]) {
    bool extensible = format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
    std::uint32_t fmtBytes = extensible ? 40 : 16;
    std::size_t headerBytes = 12 + 8 + fmtBytes + 8;
    std::memcpy(out, "RIFF", 4);
    // The RIFF size leaves out the 8 bytes up to its own end: 1000 data bytes after a 44-byte
    // header give 1036.
    PutLe32(out + 4, static_cast<std::uint32_t>(headerBytes - 8 + dataBytes));
    std::memcpy(out + 8, "WAVEfmt ", 8);
    PutLe32(out + 16, fmtBytes);
    if (extensible) {
        platform::media::StoreWaveFormatExtensible(format, out + 20);
    } else {
        // StoreWaveFormat writes the longer record with cbSize, so it goes through a buffer and
        // the first 16 bytes are kept.
        std::uint8_t record[platform::media::kWaveFormatExBytes];
        platform::media::StoreWaveFormat(format.Format, record);
        std::memcpy(out + 20, record, 16);
    }
    std::memcpy(out + 20 + fmtBytes, "data", 4);
    PutLe32(out + 24 + fmtBytes, dataBytes);
    return headerBytes;
}

}  // namespace platform::audio
