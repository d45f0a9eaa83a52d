// Builds Standard MIDI File bytes for tests: variable-length numbers, track
// chunks written event by event (running status is the caller's choice:
// a status of 0 leaves it out), headers, and the RIFF "RMID" wrapping.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace smf_test {

using Bytes = std::vector<std::uint8_t>;

inline void PutVarLen(Bytes& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n-- > 0)
        out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

inline void PutBig(Bytes& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One track chunk's events.
class Track {
public:
    // A channel message; a status of 0 is left out (running status).
    Track& Msg(std::uint32_t delta, std::uint8_t status, std::initializer_list<std::uint8_t> data) {
        PutVarLen(m_body, delta);
        if (status)
            m_body.push_back(status);
        m_body.insert(m_body.end(), data);
        return *this;
    }
    Track& Meta(std::uint32_t delta, std::uint8_t type, const Bytes& data) {
        PutVarLen(m_body, delta);
        m_body.push_back(0xFF);
        m_body.push_back(type);
        PutVarLen(m_body, static_cast<std::uint32_t>(data.size()));
        m_body.insert(m_body.end(), data.begin(), data.end());
        return *this;
    }
    Track& Text(std::uint32_t delta, std::uint8_t type, const std::string& text) {
        return Meta(delta, type, Bytes(text.begin(), text.end()));
    }
    // 0xF0 (or 0xF7) and the counted data after it.
    Track& Sysx(std::uint32_t delta, const Bytes& data, std::uint8_t status = 0xF0) {
        PutVarLen(m_body, delta);
        m_body.push_back(status);
        PutVarLen(m_body, static_cast<std::uint32_t>(data.size()));
        m_body.insert(m_body.end(), data.begin(), data.end());
        return *this;
    }
    Track& End(std::uint32_t delta = 0) { return Meta(delta, 0x2F, {}); }
    Track& Raw(const Bytes& bytes) {
        m_body.insert(m_body.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const Bytes& Body() const { return m_body; }
    // "MTrk", the length (the body's own unless given), the body.
    Bytes Chunk(std::int64_t length = -1) const {
        Bytes out{'M', 'T', 'r', 'k'};
        PutBig(out, static_cast<std::uint32_t>(length < 0 ? m_body.size() : length), 4);
        out.insert(out.end(), m_body.begin(), m_body.end());
        return out;
    }

private:
    Bytes m_body;
};

inline Bytes Header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division, std::uint32_t length = 6) {
    Bytes out{'M', 'T', 'h', 'd'};
    PutBig(out, length, 4);
    PutBig(out, format, 2);
    PutBig(out, tracks, 2);
    PutBig(out, division, 2);
    out.resize(8 + length, 0);
    return out;
}

// A header and the chunks of the tracks.
inline Bytes File(std::uint16_t format, std::uint16_t division, std::initializer_list<Track> tracks) {
    Bytes out = Header(format, static_cast<std::uint16_t>(tracks.size()), division);
    for (const Track& t : tracks) {
        const Bytes chunk = t.Chunk();
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

inline void PutLittle32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// "RIFF" ... "RMID" around sub-chunks given as (code, data) pairs; odd
// lengths get their pad byte.
inline Bytes Riff(std::initializer_list<std::pair<std::string, Bytes>> chunks) {
    Bytes body{'R', 'M', 'I', 'D'};
    for (const auto& [code, data] : chunks) {
        body.insert(body.end(), code.begin(), code.end());
        PutLittle32(body, static_cast<std::uint32_t>(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        if (data.size() & 1)
            body.push_back(0);
    }
    Bytes out{'R', 'I', 'F', 'F'};
    PutLittle32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace smf_test
