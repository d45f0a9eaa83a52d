// The queue of one JACK output port and the routine that empties it into a cycle's event
// buffer. Senders on any thread stamp each message with the frame time at which they sent it
// and push it without blocking; the process routine (one thread) writes every message sent
// during the previous cycle at the offset it was sent at, so output runs exactly one period
// late and keeps its timing within the period. A full queue or cycle buffer drops the newest
// message and counts it. The routine is a plain function over buffers, so that it runs in
// place of the audio server's thread in tests and benchmarks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/midi/event_ring.h"
#include "platform/midi/midi.h"

namespace platform::midi::detail {

// Where a cycle's events go: false when the event does not fit.
class CycleSink {
public:
    virtual bool write(std::uint32_t offset, const std::uint8_t* data, std::size_t size) = 0;

protected:
    ~CycleSink() = default;
};

// A cycle buffer in memory, shaped like a MIDI port buffer of the audio server: a fixed number
// of bytes shared by the events and their records.
class FixedCycleBuffer final : public CycleSink {
public:
    struct Event {
        std::uint32_t offset;
        std::size_t position;
        std::size_t size;
    };
    static constexpr std::size_t kRecordBytes = 16;

    explicit FixedCycleBuffer(std::size_t capacityBytes);
    bool write(std::uint32_t offset, const std::uint8_t* data, std::size_t size) override;
    void clear();
    const std::vector<Event>& events() const { return events_; }
    const std::uint8_t* bytes(const Event& e) const { return data_.data() + e.position; }

private:
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::vector<std::uint8_t> data_;
    std::vector<Event> events_;
};

class OutputQueue {
public:
    explicit OutputQueue(std::size_t capacityPow2 = 1024);

    // False (and counted) when the queue is full. A long message's header is marked queued
    // and comes back done once written or dropped.
    bool sendShort(std::uint32_t frame, std::uint32_t message);
    bool sendLong(std::uint32_t frame, MIDIHDR* header);

    // One cycle that starts at frame `cycleStart` and lasts `frames`.
    void process(std::uint32_t cycleStart, std::uint32_t frames, CycleSink& sink);
    // Drops everything queued (headers come back done). Only while no process runs.
    void drain();

    // Set by a reset: the next process drops everything queued before writing.
    void requestFlush() { flush_.store(true, std::memory_order_release); }

    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    bool hasLongInFlight() const { return inFlightLong_.load(std::memory_order_acquire) != 0; }

private:
    struct Entry {
        std::uint32_t frame;
        std::uint32_t message;
        MIDIHDR* header;
    };
    void finish(const Entry& e);

    EventRing<Entry> ring_;
    std::atomic<bool> flush_{false};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint32_t> inFlightLong_{0};
};

}  // namespace platform::midi::detail
