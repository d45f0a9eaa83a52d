// CTransport: the part of the MIDI core that plays the scheduled output at its tick and collects
// stamped input for recording. A clock source fills one of two play packets while the core plays
// the other; each transport step sends what has fallen due, applies the per-track mutes, filters
// and offsets, schedules note-offs, follows tempo and meter records, switches packets and takes
// loop jumps. Recorded input leaves through the input ring.
// Threads: Step runs under the core's step lock (timer thread, or FlushStep's caller); Locate,
// Play, Stop and the track setters run under the core's busy count. The filler publishes a
// packet through its ready word; the input thread reads the input ring.
#pragma once

#include <atomic>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "interfaces/seq_packets.h"

class CSeqCore;
class CSyncMode;

// A transposed note outside 0..127 keeps its pitch class in the top or bottom octave.
std::int32_t FoldTransposedNote(std::int32_t note);

// A sorted set of 32-bit values; emptied sets give their storage back.
class CIntSet {
public:
    bool Contains(std::int32_t v) const;
    void Insert(std::int32_t v);
    void Remove(std::int32_t v);
    bool Empty() const { return values_.empty(); }

private:
    std::vector<std::int32_t> values_;
};

// The live state of one track: mute bits, two key and two velocity offsets, and seven filter
// tables (index 0 all channels, 1..16 channels 0..15).
struct CTrackPlayState {
    enum Filter { kNotes, kKeyAftertouch, kControllers, kRpns, kNrpns, kChannelAftertouch, kWheel };
    std::uint8_t mute = 0;
    std::int8_t keyOffset1 = 0;
    std::int8_t velocityOffset1 = 0;
    std::int8_t keyOffset2 = 0;
    std::int8_t velocityOffset2 = 0;
    std::array<std::array<CIntSet, 17>, 7> filters;

    // True when the value is in the set for all channels or for this channel (0..15).
    bool Filtered(Filter f, std::int32_t channel, std::int32_t value) const;
};

// Pending note-offs ordered by due tick: a binary min-heap of 255 usable entries (index 0 unused).
class CNoteOffHeap {
public:
    struct Entry {
        std::int64_t due;
        std::uint32_t handle;
        std::uint16_t statusNote;
    };
    static constexpr int kCapacity = 255;

    // False (nothing stored) when the heap is full.
    bool Push(const Entry& e);
    const Entry* Top() const { return count_ > 0 ? &entries_[1] : nullptr; }
    void Pop();
    bool Empty() const { return count_ == 0; }
    int Count() const { return count_; }

private:
    Entry entries_[kCapacity + 1] = {};
    int count_ = 0;
};

class CTransport {
public:
    static constexpr int kTracks = 2048;
    static constexpr std::int32_t kMaxInterval = 40;

    explicit CTransport(CSeqCore& core);
    ~CTransport();
    CTransport(const CTransport&) = delete;
    CTransport& operator=(const CTransport&) = delete;

    // The time-master view of the engine clock.
    std::uint32_t ClockPosition() const;
    std::uint32_t ClockIncrement() const;
    std::uint64_t ClockUnitsPerSecond() const;

    void SetMode(CSyncMode* mode) { mode_ = mode; }
    CSyncMode* Mode() const { return mode_; }

    std::int32_t Locate(std::int32_t tick);
    std::int32_t Play(std::int32_t tick);
    std::int32_t Stop();
    // Ticks until the next step is wanted (at least 1).
    std::int32_t Step(std::int32_t elapsed, bool started, bool flush);
    // Appends a stamped entry to the input ring; false when the ring is full.
    bool AddInput(std::int32_t delta, std::uint32_t word, std::uint32_t device);
    bool PacketsDrained() const;
    bool HeapEmpty() const { return heap_.Empty(); }
    void SendAllNoteOffs();

    // The track's live state, created on first use; null for a track outside 0..2047.
    CTrackPlayState* TrackState(std::int32_t track);
    void ClearTrackOffsets();

    seqpkt::PlayPacketBlock* Packets() { return &block_; }
    seqpkt::InputRing* InputRing() { return &inputRing_; }
    std::int32_t Now() const { return now_; }
    // The tick being played, published for other threads.
    std::int32_t PlayTick() const { return playTick_.load(std::memory_order_relaxed); }
    std::int32_t InputCursor() const { return inputCursor_; }
    // The lead-in counts down on the timer thread while another thread waits for it.
    void SetLeadIn(std::int32_t ticks) { leadIn_.store(ticks, std::memory_order_relaxed); }
    std::int32_t LeadIn() const { return leadIn_.load(std::memory_order_relaxed); }

private:
    void PlayChannelRecord(const seqpkt::OutputRecord& rec, CTrackPlayState* state);
    void PlayParameterRecord(const seqpkt::OutputRecord& rec, CTrackPlayState* state, bool nrpn);
    // Releases the exhausted active packet and selects the next (or replays a short loop).
    void SwitchPackets();

    CSeqCore& core_;
    CSyncMode* mode_ = nullptr;
    std::int32_t inputCursor_ = 0;
    std::atomic<std::int32_t> leadIn_{0};
    std::unique_ptr<seqpkt::PlayPacket> packetA_;
    std::unique_ptr<seqpkt::PlayPacket> packetB_;
    seqpkt::PlayPacketBlock block_;
    std::int32_t now_ = 0;
    std::atomic<std::int32_t> playTick_{0};
    seqpkt::InputRing inputRing_;
    std::array<std::unique_ptr<CTrackPlayState>, kTracks> tracks_;
    bool jumpPending_ = false;
    std::int32_t jumpTarget_ = 0;
    CNoteOffHeap heap_;
    bool sentOutput_ = false;
};
