// The play packets and the input ring that the MIDI core shares with its neighbours: a clock
// source fills the inactive play packet on the play thread while the core's timer plays the
// other; the core stamps recorded input into the input ring that the input thread drains.
// The layouts are fixed byte layouts (little-endian); the header words and indexes that two
// threads share are read and written atomically through the helpers below (release on publish,
// acquire on read), the records with plain copies before the ready flag is published.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "packet layouts are little-endian");

namespace seqpkt {

inline constexpr std::size_t kHeaderBytes = 22;
inline constexpr std::size_t kRecordBytes = 18;
inline constexpr std::size_t kMaxRecords = 3584;
inline constexpr std::size_t kPacketBytes = kHeaderBytes + kRecordBytes * kMaxRecords;
static_assert(kPacketBytes == 64534);

// Header offsets.
inline constexpr std::size_t kStartTick = 0;       // u32: window start; the jump target with locate
inline constexpr std::size_t kEndTick = 4;         // u32: window end (exclusive)
inline constexpr std::size_t kStartFlag = 8;       // u16: first packet of a playback
inline constexpr std::size_t kLocateFlag = 10;     // u16: jump to the start tick on activation
inline constexpr std::size_t kSecondLocate = 12;   // u16: set with the locate flag, cleared with it
inline constexpr std::size_t kLoopFlag = 14;       // u16: window cut at the loop end
inline constexpr std::size_t kReady = 16;          // u16: 1 filled, 0 released
inline constexpr std::size_t kReadIndex = 18;      // u16
inline constexpr std::size_t kCount = 20;          // u16: record count
inline constexpr std::size_t kRecords = 22;

// Record kinds (top four bits of the record word).
inline constexpr std::uint32_t kKindChannel = 1;
inline constexpr std::uint32_t kKindRpn = 2;
inline constexpr std::uint32_t kKindNrpn = 3;
inline constexpr std::uint32_t kKindTempo = 4;
inline constexpr std::uint32_t kKindClickMeter = 5;
inline constexpr std::uint32_t kKindTrackMute = 7;
inline constexpr std::uint32_t kKindTrackKey = 8;
inline constexpr std::uint32_t kKindTrackVelocity = 9;

// One packet: 64,534 bytes held as 16-bit words so that every header field is a naturally
// aligned object that std::atomic_ref may use.
struct PlayPacket {
    alignas(8) std::uint16_t words[kPacketBytes / 2];

    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(words); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(words); }

    std::uint16_t load16(std::size_t offset) const {
        return std::atomic_ref<const std::uint16_t>(words[offset / 2]).load(std::memory_order_acquire);
    }
    void store16(std::size_t offset, std::uint16_t v) {
        std::atomic_ref<std::uint16_t>(words[offset / 2]).store(v, std::memory_order_release);
    }
    // The two tick words are written before the ready flag is published.
    std::uint32_t load32(std::size_t offset) const {
        std::uint32_t v;
        std::memcpy(&v, bytes() + offset, 4);
        return v;
    }
    void store32(std::size_t offset, std::uint32_t v) { std::memcpy(bytes() + offset, &v, 4); }
};
static_assert(sizeof(PlayPacket::words) == kPacketBytes);

// An output record (18 bytes in the packet).
struct OutputRecord {
    std::uint32_t tick = 0;
    std::uint32_t word = 0;    // kind in bits 28-31
    std::uint32_t handle = 0;  // output handle token
    std::uint32_t extra = 0;   // note duration (kind 1), parameter number (kinds 2, 3)
    std::uint16_t track = 0;
};

inline OutputRecord readRecord(const PlayPacket& p, std::size_t index) {
    const std::uint8_t* r = p.bytes() + kRecords + index * kRecordBytes;
    OutputRecord rec;
    std::memcpy(&rec.tick, r, 4);
    std::memcpy(&rec.word, r + 4, 4);
    std::memcpy(&rec.handle, r + 8, 4);
    std::memcpy(&rec.extra, r + 12, 4);
    std::memcpy(&rec.track, r + 16, 2);
    return rec;
}

inline void writeRecord(PlayPacket& p, std::size_t index, const OutputRecord& rec) {
    std::uint8_t* r = p.bytes() + kRecords + index * kRecordBytes;
    std::memcpy(r, &rec.tick, 4);
    std::memcpy(r + 4, &rec.word, 4);
    std::memcpy(r + 8, &rec.handle, 4);
    std::memcpy(r + 12, &rec.extra, 4);
    std::memcpy(r + 16, &rec.track, 2);
}

// The block GetPlayPackets hands out: the two packets, the active selector (0 none, 1 A, 2 B),
// the starved flag and the loop count. Shared words go through load16/store16.
struct PlayPacketBlock {
    PlayPacket* packetA = nullptr;
    PlayPacket* packetB = nullptr;
    std::uint16_t selector = 0;
    std::uint16_t starved = 0;
    std::uint16_t loopCount = 0;

    PlayPacket* packet(std::uint16_t which) const {
        return which == 1 ? packetA : which == 2 ? packetB : nullptr;
    }
};

inline std::uint16_t load16(const std::uint16_t& w) {
    return std::atomic_ref<const std::uint16_t>(w).load(std::memory_order_acquire);
}
inline void store16(std::uint16_t& w, std::uint16_t v) {
    std::atomic_ref<std::uint16_t>(w).store(v, std::memory_order_release);
}

// Input ring entry words besides packed channel messages.
inline constexpr std::uint32_t kLoopMarker = 0x10000000;
inline constexpr std::uint32_t kSysexMarker = 0x20000000;
inline constexpr std::size_t kInputRingEntries = 3072;

struct InputEntry {
    std::int32_t tick;
    std::uint32_t word;
    std::uint32_t device;
};

// One writer (the core's timer) and one reader (the input thread). A full ring keeps its
// unread entries and drops the newest one.
struct InputRing {
    std::uint16_t write = 0;
    std::uint16_t read = 0;
    InputEntry entries[kInputRingEntries] = {};

    bool push(const InputEntry& e) {
        const std::uint16_t w = write;  // only the writer changes it
        const std::uint16_t next = static_cast<std::uint16_t>((w + 1) % kInputRingEntries);
        if (next == load16(read)) {
            return false;
        }
        entries[w] = e;
        store16(write, next);
        return true;
    }
    bool pop(InputEntry& e) {
        const std::uint16_t r = read;  // only the reader changes it
        if (r == load16(write)) {
            return false;
        }
        e = entries[r];
        store16(read, static_cast<std::uint16_t>((r + 1) % kInputRingEntries));
        return true;
    }
};

}  // namespace seqpkt
