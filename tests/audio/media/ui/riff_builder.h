// Small RIFF files built byte by byte for the import's file-information
// tests: chunks with any declared length (true or not), wave formats plain
// or extensible, and broadcast-wave records.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/media/ui/audio_file_info.h"
#include "platform/com/guid.h"
#include "platform/media/wave_format.h"

namespace riff_test {

using Bytes = std::vector<std::uint8_t>;

// RIFF numbers are stored low byte first, whatever the host: 0x1234 becomes 34 12.
inline void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct Chunk {
    std::string id;
    Bytes body;
    // Any value from 0 up is written as the chunk's length in place of the true one, while the
    // body goes out unchanged. This is how a test makes a chunk that claims too much or too
    // little.
    std::int64_t declared = -1;  // -1: the body's true size
};

// "RIFF" <size> "WAVE" and the chunks (odd bodies padded).
inline Bytes Riff(const std::vector<Chunk>& chunks, const char* form = "WAVE") {
    // The four zeros hold the place of the size, which is known only once the chunks are in.
    Bytes b{'R', 'I', 'F', 'F', 0, 0, 0, 0};
    b.insert(b.end(), form, form + 4);
    for (const Chunk& c : chunks) {
        b.insert(b.end(), c.id.begin(), c.id.end());
        Put32(b, static_cast<std::uint32_t>(c.declared >= 0 ? c.declared : static_cast<std::int64_t>(c.body.size())));
        b.insert(b.end(), c.body.begin(), c.body.end());
        // The pad byte follows the body's real size, not the declared one, and is not counted in
        // the chunk's length.
        if (c.body.size() & 1)
            b.push_back(0);
    }
    // The size leaves out the first 8 bytes. A 16-byte format and 4 bytes of data make a 48-byte
    // file with the size 40.
    const std::uint32_t size = static_cast<std::uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &size, 4);  // little-endian hosts only, as the build is
    return b;
}

inline Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * channels * bits / 8);
    // Bytes per frame: 2 channels of 16 bits give 4, and 6 channels of 24 bits give 18.
    Put16(b, static_cast<std::uint16_t>(channels * bits / 8));
    Put16(b, bits);
    return b;
}

// The 40-byte extensible form with a sub-format.
inline Bytes FmtExtensible(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const GUID& sub) {
    Bytes b = Fmt(WAVE_FORMAT_EXTENSIBLE, channels, rate, bits);
    // What follows this count is 22 bytes: 2 for the valid bits, 4 for the speaker mask and 16 for
    // the sub-format. With the 16 plain bytes and the count itself that makes 40.
    Put16(b, 22);
    Put16(b, bits);
    Put32(b, channels == 6 ? 0x3F : 0x3);
    unsigned char guid[16];
    platform::media::StoreGuid(sub, guid);
    b.insert(b.end(), guid, guid + 16);
    return b;
}

inline Bytes Bext(const std::string& description, const std::string& originator, std::uint64_t reference) {
    // 602 bytes is the record's fixed part, with no coding history after it. Longer texts are cut
    // to their fields, and a text that fills its field has no closing zero.
    Bytes b(602, 0);
    std::memcpy(b.data(), description.data(), std::min<std::size_t>(description.size(), 256));
    std::memcpy(b.data() + 256, originator.data(), std::min<std::size_t>(originator.size(), 32));
    std::memcpy(b.data() + 288, "REF-0001", 8);
    std::memcpy(b.data() + 320, "2024-05-06", 10);
    std::memcpy(b.data() + 330, "07:08:09", 8);
    for (int i = 0; i < 8; ++i)
        b[338 + i] = static_cast<std::uint8_t>(reference >> (8 * i));
    return b;
}

class MemoryBytes final : public IAudioFileBytes {
public:
    explicit MemoryBytes(const Bytes& bytes) : m_bytes(bytes) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t count) const override {
        // Comparing with the bytes left, rather than adding offset and count, cannot overflow. Of
        // 10 bytes, 7 from offset 4 are refused because 6 remain, while 0 from offset 10 succeed.
        if (offset > m_bytes.size() || count > m_bytes.size() - offset)
            return false;
        if (count > 0)
            std::memcpy(out, m_bytes.data() + offset, count);
        return true;
    }

private:
    // Held by reference, so the bytes must outlive this object; do not construct it from a
    // temporary.
    const Bytes& m_bytes;
};

}  // namespace riff_test
