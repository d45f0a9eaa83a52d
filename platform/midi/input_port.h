// One open MIDI input, whatever its backend: the caller's callback, the start time, the queue of
// system-exclusive buffers and the decoder state. Backends hand it events through a delivery
// lock: the JACK process thread only tries it (an event that finds the port busy being stopped
// or reset is lost and counted), the loopback and ALSA reader take it. Queued buffers are filled
// in order and returned one MIM_LONGDATA each; a cut message comes back as MIM_LONGERROR.
// addBuffer may be called from any thread, also while input arrives.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/midi/devices.h"
#include "platform/midi/event_ring.h"
#include "platform/midi/input_decoder.h"
#include "platform/midi/midi.h"

namespace platform::midi::detail {

class InputPort final : private DecoderSink {
public:
    // At most this many buffers are queued at once (MMSYSERR_NOMEM beyond).
    static constexpr std::size_t kMaxQueuedBuffers = 1024;

    InputPort(MIDIINPROC callback, DWORD_PTR instance);
    ~InputPort();
    InputPort(const InputPort&) = delete;
    InputPort& operator=(const InputPort&) = delete;

    void setHandle(HMIDIIN handle) { handle_ = handle; }
    // MIM_OPEN or MIM_CLOSE to the callback, from the caller's thread.
    void notify(std::uint32_t message);

    // The header must be prepared and not queued (the API checks both).
    MMRESULT addBuffer(MIDIHDR* header);
    void start();
    // Ends a message in progress (its partly filled buffer comes back as MIM_LONGERROR).
    void stop();
    // Stops and returns every queued buffer.
    void reset();
    bool hasQueuedBuffers() const { return queued_.load(std::memory_order_acquire) != 0; }

    // The delivery lock. Not owned when the port is busy and the caller may not wait, when the
    // caller is inside an input callback (to keep thru paths between ports free of deadlock),
    // or when this port is already delivering on this thread (a feedback loop); the event is
    // then counted lost.
    std::unique_lock<std::mutex> beginDelivery(bool mayWait);
    // With the delivery lock held: one event of bytes that arrived at `nowMs` on the installed
    // clock's millisecond scale.
    void deliverLocked(const std::uint8_t* data, std::size_t size, std::uint32_t nowMs);
    // Waits until no delivery is running (the backend stopped handing over events first).
    void waitIdle() { std::lock_guard<std::mutex> hold(deliver_); }
    void countLost() { lost_.fetch_add(1, std::memory_order_relaxed); }

    InputStats stats() const;

    // True while the calling thread runs an input callback of any port.
    static bool insideCallback();

private:
    void onShort(std::uint32_t message) override;
    void onSysexData(const std::uint8_t* data, std::size_t size) override;
    void onSysexEnd(bool complete) override;
    void returnHeader(MIDIHDR* header, std::uint32_t message);
    void call(std::uint32_t message, DWORD_PTR p1, DWORD_PTR p2);

    HMIDIIN handle_{};
    MIDIINPROC callback_;
    DWORD_PTR instance_;

    std::mutex deliver_;
    // Guarded by deliver_:
    bool started_ = false;
    std::uint32_t startMs_ = 0;
    std::uint32_t stampMs_ = 0;
    InputDecoder decoder_;
    MIDIHDR* current_ = nullptr;   // buffer being filled
    bool damaged_ = false;         // bytes of the current sysex were lost

    EventRing<MIDIHDR*> buffers_;
    std::atomic<std::uint32_t> queued_{0};  // queued buffers, the one being filled included
    std::atomic<std::uint64_t> stray_{0};
    std::atomic<std::uint64_t> sysexDropped_{0};
    std::atomic<std::uint64_t> lost_{0};
};

// The input side of one audio-server cycle: each event's bytes go to the port stamped with the
// millisecond at which its frame falls. The port is only tried, never waited for; when it is
// busy the cycle's events are counted lost. `eventAt(i, offset, data, size)` reads event i.
template <class EventAt>
void processInputCycle(InputPort& port, std::size_t count, EventAt eventAt,
                       std::uint64_t cycleStartUs, double usPerFrame) {
    if (count == 0) {
        return;
    }
    auto delivery = port.beginDelivery(false);
    if (!delivery.owns_lock()) {
        for (std::size_t i = 1; i < count; ++i) {
            port.countLost();
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t offset = 0;
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        if (!eventAt(i, offset, data, size)) {
            continue;
        }
        auto us = cycleStartUs + static_cast<std::uint64_t>(offset * usPerFrame);
        port.deliverLocked(data, size, static_cast<std::uint32_t>(us / 1000));
    }
}

// Header flags change on delivery threads; these keep every access atomic.
std::uint32_t loadFlags(MIDIHDR* header);
void setFlags(MIDIHDR* header, std::uint32_t set, std::uint32_t clear);

}  // namespace platform::midi::detail
