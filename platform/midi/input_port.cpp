/*
 * Delivers decoded MIDI input to an application callback and fills the buffers it queued with
 * system-exclusive data. A feeder takes the lock from beginDelivery and, if it owns it, calls
 * deliverLocked; the decoder then calls back into this object, which invokes the callback on the
 * same thread. Starting, stopping and resetting take the same mutex, so they never overlap a
 * delivery. Buffers travel from addBuffer through the ring to current_ and leave through
 * returnHeader.
 */
#include "platform/midi/input_port.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/system/clock.h"

namespace platform::midi::detail {
namespace {

// The ports delivering on this thread, innermost last, and how many callbacks are running.
constexpr int kMaxNesting = 8;
// Kept per thread, so the re-entry check needs no lock.
thread_local const InputPort* tDelivering[kMaxNesting];
thread_local int tDepth = 0;
thread_local int tInCallback = 0;

bool deliveringHere(const InputPort* port) {
    return std::find(tDelivering, tDelivering + tDepth, port) != tDelivering + tDepth;
}

}  // namespace

std::uint32_t loadFlags(MIDIHDR* header) {
    return std::atomic_ref<std::uint32_t>(header->dwFlags).load(std::memory_order_acquire);
}

// Sets and clears in one atomic step, so a thread polling the header never sees a half-made
// change. A failed exchange reloads v and the new value is worked out again.
void setFlags(MIDIHDR* header, std::uint32_t set, std::uint32_t clear) {
    std::atomic_ref<std::uint32_t> flags(header->dwFlags);
    std::uint32_t v = flags.load(std::memory_order_relaxed);
    while (!flags.compare_exchange_weak(v, (v & ~clear) | set, std::memory_order_acq_rel)) {
    }
}

InputPort::InputPort(MIDIINPROC callback, DWORD_PTR instance)
    : callback_(callback), instance_(instance), buffers_(kMaxQueuedBuffers) {}

InputPort::~InputPort() = default;

bool InputPort::insideCallback() { return tInCallback > 0; }

void InputPort::call(std::uint32_t message, DWORD_PTR p1, DWORD_PTR p2) {
    if (callback_ == nullptr) {
        return;
    }
    ++tInCallback;
    callback_(handle_, message, instance_, p1, p2);
    --tInCallback;
}

void InputPort::notify(std::uint32_t message) { call(message, 0, 0); }

MMRESULT InputPort::addBuffer(MIDIHDR* header) {
    header->dwBytesRecorded = 0;
    // Flags and count must change before the push: once in the ring, the header may be filled and
    // returned by another thread at once, and marking it later would wipe out its MHDR_DONE.
    setFlags(header, MHDR_INQUEUE, MHDR_DONE);
    queued_.fetch_add(1, std::memory_order_acq_rel);
    if (!buffers_.push(header)) {
        queued_.fetch_sub(1, std::memory_order_acq_rel);
        setFlags(header, 0, MHDR_INQUEUE);
        return MMSYSERR_NOMEM;
    }
    return MMSYSERR_NOERROR;
}

void InputPort::start() {
    std::lock_guard<std::mutex> hold(deliver_);
    // Starting a running port keeps its time base, so stamps don't jump back.
    if (!started_) {
        started_ = true;
        startMs_ = timeGetTime();
    }
}

void InputPort::stop() {
    std::lock_guard<std::mutex> hold(deliver_);
    started_ = false;
    // The stamp is set first because ending an open sysex may return a buffer, whose callback
    // carries it. Buffers still in the ring stay queued.
    stampMs_ = timeGetTime() - startMs_;
    decoder_.reset(*this);
    stray_.store(decoder_.strayBytes(), std::memory_order_relaxed);
}

void InputPort::reset() {
    std::lock_guard<std::mutex> hold(deliver_);
    started_ = false;
    stampMs_ = timeGetTime() - startMs_;
    // An open sysex is ended first, so its partly filled buffer comes back as MIM_LONGERROR; the
    // untouched ones follow as MIM_LONGDATA with no bytes recorded.
    decoder_.reset(*this);
    if (current_ != nullptr) {
        returnHeader(current_, MIM_LONGDATA);
        current_ = nullptr;
    }
    MIDIHDR* header = nullptr;
    while (buffers_.pop(header)) {
        returnHeader(header, MIM_LONGDATA);
    }
}

// The caller must test whether the returned lock is owned; if not, the event is already counted as
// lost. A thread inside a callback never waits, since two ports whose callbacks feed each other
// could otherwise deadlock. Re-entry is refused before the mutex is touched, as std::mutex must
// not be locked again by its owner.
std::unique_lock<std::mutex> InputPort::beginDelivery(bool mayWait) {
    std::unique_lock<std::mutex> lock(deliver_, std::defer_lock);
    if (deliveringHere(this) || tDepth == kMaxNesting) {
        countLost();
        return lock;
    }
    if (mayWait && !insideCallback()) {
        lock.lock();
    } else if (!lock.try_lock()) {
        countLost();
    }
    return lock;
}

void InputPort::deliverLocked(const std::uint8_t* data, std::size_t size, std::uint32_t nowMs) {
    if (!started_) {
        return;
    }
    std::uint32_t stamp = nowMs - startMs_;
    // An event timed before the start gets stamp 0: start 1000 and now 990 differ by -10 as a
    // signed value. Unsigned subtraction keeps stamps right when the clock wraps.
    stampMs_ = static_cast<std::int32_t>(stamp) < 0 ? 0 : stamp;
    tDelivering[tDepth++] = this;
    decoder_.feedEvent(data, size, *this);
    --tDepth;
    stray_.store(decoder_.strayBytes(), std::memory_order_relaxed);
}

void InputPort::onShort(std::uint32_t message) { call(MIM_DATA, message, stampMs_); }

void InputPort::onSysexData(const std::uint8_t* data, std::size_t size) {
    if (damaged_) {
        sysexDropped_.fetch_add(size, std::memory_order_relaxed);
        return;
    }
    // Ten bytes into 4-byte buffers return two full ones and leave 2 bytes in a third. With only
    // two queued, those 2 bytes are dropped and damaged_ discards the rest of the message.
    while (size > 0) {
        if (current_ == nullptr) {
            if (!buffers_.pop(current_)) {
                current_ = nullptr;
                damaged_ = true;
                sysexDropped_.fetch_add(size, std::memory_order_relaxed);
                return;
            }
            current_->dwBytesRecorded = 0;
        }
        std::uint32_t room = current_->dwBufferLength - current_->dwBytesRecorded;
        auto n = static_cast<std::uint32_t>(std::min<std::size_t>(room, size));
        std::memcpy(current_->lpData + current_->dwBytesRecorded, data, n);
        current_->dwBytesRecorded += n;
        data += n;
        size -= n;
        if (current_->dwBytesRecorded == current_->dwBufferLength) {
            MIDIHDR* full = current_;
            current_ = nullptr;
            returnHeader(full, MIM_LONGDATA);
        }
    }
}

void InputPort::onSysexEnd(bool complete) {
    MIDIHDR* header = current_;
    current_ = nullptr;
    // A complete message that exactly filled its last buffer needs no further callback.
    if (header == nullptr && !complete && !damaged_ && buffers_.pop(header)) {
        header->dwBytesRecorded = 0;  // the cut fell on a buffer boundary: say so in an empty one
    }
    if (header != nullptr) {
        returnHeader(header, complete && !damaged_ ? MIM_LONGDATA : MIM_LONGERROR);
    }
    damaged_ = false;
}

void InputPort::returnHeader(MIDIHDR* header, std::uint32_t message) {
    queued_.fetch_sub(1, std::memory_order_acq_rel);
    // The header is marked done before the callback runs, so the callback can queue it again
    // straight away.
    setFlags(header, MHDR_DONE, MHDR_INQUEUE);
    call(message, reinterpret_cast<DWORD_PTR>(header), stampMs_);
}

// Reads the counters without the delivery lock, so they may stem from slightly different moments.
InputStats InputPort::stats() const {
    InputStats s;
    s.strayBytes = stray_.load(std::memory_order_relaxed);
    s.sysexBytesDropped = sysexDropped_.load(std::memory_order_relaxed);
    s.eventsLost = lost_.load(std::memory_order_relaxed);
    return s;
}

}  // namespace platform::midi::detail
