/*
 * Moves audio between a queue of WAVEHDR buffers and a Stream on a thread of its own, and tells
 * the owner when a buffer is done. Callers change the queue and the state under mutex_, while
 * run() drops that mutex for transfers, timed waits and callbacks. Three things keep the sides
 * apart: holds_ stops new work, inTransfer_ and telling_ say what is under way, and generation_
 * marks a change that ends a timed wait. begin() must come before audio can move, and close() ends
 * the thread.
 */
#include "platform/audio/service.h"

#include <algorithm>
#include <utility>

#include "platform/system/clock.h"
#include "platform/system/sync.h"

namespace platform::audio::detail {

// Callers do not hold mutex_ here, because a callback may call straight back into the service.
// Kinds other than function and event notify nobody.
void Notifier::send(std::uint32_t msg, DWORD_PTR p1) const {
    if (kind == CALLBACK_FUNCTION && callback != 0) {
        if (input) {
            reinterpret_cast<WAVEINPROC>(callback)(static_cast<HWAVEIN>(handle), msg, instance,
                                                   p1, 0);
        } else {
            reinterpret_cast<WAVEOUTPROC>(callback)(static_cast<HWAVEOUT>(handle), msg, instance,
                                                    p1, 0);
        }
    } else {
        signalOnly();
    }
}

void Notifier::signalOnly() const {
    if (kind == CALLBACK_EVENT && callback != 0) {
        reinterpret_cast<platform::Event*>(callback)->Set();
    }
}

DeviceService::DeviceService(bool input, std::unique_ptr<Stream> stream,
                             const WAVEFORMATEX& format, Notifier notifier)
    : input_(input),
      stream_(std::move(stream)),
      blockAlign_(format.nBlockAlign),
      rate_(format.nSamplesPerSec),
      notifier_(notifier),
      running_(!input) {}

DeviceService::~DeviceService() { close(); }

void DeviceService::begin() {
    thread_ = std::thread([this] { run(); });
    // Compared in quiesceLocked() and close() to spot calls made from inside a callback, which
    // must not wait for their own thread.
    threadId_ = thread_.get_id();
}

// Call with mutex_ held after any change to running_, head_ or vanished_. The stream hears about
// real switches only, but generation_ rises every time so that a timed wait looks at the state
// again.
void DeviceService::activateLocked() {
    bool active = running_ && head_ != nullptr && !vanished_.load(std::memory_order_relaxed);
    if (active && !active_) {
        // Restarts the schedule, so time spent idle is not made up afterwards with a burst of
        // overdue chunks.
        baseNs_ = platform::monotonicNanos();
        framesSinceBase_ = 0;
    }
    if (active != active_) {
        active_ = active;
        stream_->setRunning(active);
    }
    ++generation_;
    cv_.notify_all();
}

MMRESULT DeviceService::queue(WAVEHDR* header) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (vanished()) {
        return MMSYSERR_NODRIVER;
    }
    header->lpNext = nullptr;
    if (input_) {
        header->dwBytesRecorded = 0;
    }
    storeFlags(header, (loadFlags(header) & ~WHDR_DONE) | WHDR_INQUEUE);
    if (tail_ != nullptr) {
        tail_->lpNext = header;
    } else {
        head_ = header;
    }
    tail_ = header;
    activateLocked();
    return MMSYSERR_NOERROR;
}

bool DeviceService::hasQueued() {
    std::lock_guard<std::mutex> hold(mutex_);
    return head_ != nullptr;
}

// Holds the thread off the queue and waits out a transfer or callback in progress, so the caller
// may take headers away. Each call raises holds_ by one, and tellAndRelease() must follow to lower
// it again.
void DeviceService::quiesceLocked(std::unique_lock<std::mutex>& lock) {
    ++holds_;
    ++generation_;
    cv_.notify_all();
    if (std::this_thread::get_id() == threadId_) {
        return;  // from a callback: the thread is ours and idle
    }
    if (inTransfer_) {
        // Ends a transfer that waits inside the stream, such as a loop input waiting for its
        // output.
        stream_->cancel();
    }
    cv_.wait(lock, [&] { return !inTransfer_ && !telling_; });
}

// Needs a non-empty queue. It also clears offset_, so a caller that wants the byte count must read
// it first.
WAVEHDR* DeviceService::popLocked() {
    WAVEHDR* h = head_;
    head_ = h->lpNext;
    if (head_ == nullptr) {
        tail_ = nullptr;
    }
    h->lpNext = nullptr;
    offset_ = 0;
    return h;
}

void DeviceService::finish(WAVEHDR* header, std::uint32_t bytesRecorded) {
    if (input_) {
        header->dwBytesRecorded = bytesRecorded;
    }
    // The flags come last: once WHDR_DONE shows, the owner may read the byte count or reuse the
    // header.
    storeFlags(header, (loadFlags(header) | WHDR_DONE) & ~WHDR_INQUEUE);
}

// Tells a chain of returned headers in order; the first carries what was recorded into it.
// Each link is read before its header is handed back, since the owner may reuse it at once.
void DeviceService::tellReturned(WAVEHDR* first) {
    std::uint32_t msg = input_ ? WIM_DATA : WOM_DONE;
    for (WAVEHDR* h = first; h != nullptr;) {
        WAVEHDR* next = h->lpNext;
        h->lpNext = nullptr;
        // An input reset with three headers queued and 640 bytes in the first reports 640, 0 and
        // 0.
        finish(h, input_ && h == first ? h->dwBytesRecorded : 0);
        notifier_.send(msg, reinterpret_cast<DWORD_PTR>(h));
        h = next;
    }
}

void DeviceService::tellAndRelease(std::unique_lock<std::mutex>& lock, WAVEHDR* chain) {
    lock.unlock();
    tellReturned(chain);
    lock.lock();
    // The hold ends only after the callbacks, so headers queued meanwhile are not completed ahead
    // of the returned ones.
    --holds_;
    cv_.notify_all();
}

MMRESULT DeviceService::setRunning(bool running) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (vanished()) {
        return MMSYSERR_NODRIVER;
    }
    if (!input_ || running) {
        running_ = running;
        activateLocked();
        return MMSYSERR_NOERROR;
    }
    // Stopping an input hands back the buffer it was filling, with what it holds.
    quiesceLocked(lock);
    running_ = false;
    WAVEHDR* partial = nullptr;
    // A header that has received nothing stays queued for the next start.
    if (head_ != nullptr && offset_ > 0) {
        std::uint32_t bytes = offset_;
        partial = popLocked();
        partial->dwBytesRecorded = bytes;
    }
    activateLocked();
    tellAndRelease(lock, partial);
    return MMSYSERR_NOERROR;
}

MMRESULT DeviceService::reset() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (vanished()) {
        return MMSYSERR_NODRIVER;
    }
    // Must come before the queue is emptied, since a transfer may still be using the head header's
    // memory.
    quiesceLocked(lock);
    WAVEHDR* chain = head_;
    if (chain != nullptr && input_) {
        chain->dwBytesRecorded = offset_;
    }
    head_ = tail_ = nullptr;
    offset_ = 0;
    position_.store(0, std::memory_order_release);
    running_ = !input_;  // a paused output plays again, an input is stopped
    activateLocked();
    tellAndRelease(lock, chain);
    return MMSYSERR_NOERROR;
}

// Does not return headers that are still queued. From a callback it cannot join its own thread, so
// it only asks the loop to end.
void DeviceService::close() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        quit_ = true;
        ++generation_;
        cv_.notify_all();
    }
    stream_->cancel();
    if (thread_.joinable() && std::this_thread::get_id() != threadId_) {
        thread_.join();
    }
}

void DeviceService::run() {
    const std::uint32_t doneMsg = input_ ? WIM_DATA : WOM_DONE;
    std::int64_t fullAtNs = 0;  // when the head header took its last frame
    bool lateWaited = false;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        if (holds_ > 0 || !active_) {
            cv_.wait(lock);
            continue;
        }
        WAVEHDR* h = head_;
        std::uint32_t left = h->dwBufferLength - offset_;
        // Less than one frame counts as full: with 4-byte frames a 1002-byte header ends after 250
        // frames, and an empty one at once.
        if (left < blockAlign_) {
            // The header is full: complete it, a misbehaving device only after its delay.
            std::uint32_t late = stream_->lateMs();
            if (late > 0 && !lateWaited) {
                std::int64_t due = fullAtNs + std::int64_t{late} * 1'000'000;
                // Taken before the unlock, so a change made before the wait begins is still
                // noticed.
                std::uint64_t gen = generation_;
                lock.unlock();
                bool changed = platform::detail::waitUntil(
                    mutex_, cv_, due, [&] { return quit_ || generation_ != gen; });
                lock.lock();
                // If something changed, the loop goes round and waits again for the same due time,
                // as fullAtNs has not moved.
                lateWaited = !changed;
                continue;
            }
            lateWaited = false;
            std::uint32_t bytes = offset_;
            WAVEHDR* done = popLocked();
            activateLocked();
            finish(done, bytes);
            // Makes a reset or stop from another thread wait until this callback has returned.
            telling_ = true;
            lock.unlock();
            notifier_.send(doneMsg, reinterpret_cast<DWORD_PTR>(done));
            lock.lock();
            telling_ = false;
            cv_.notify_all();
            continue;
        }
        std::uint32_t frames = std::min(stream_->transferFrames(), left / blockAlign_);
        if (stream_->paced()) {
            // Counted from the base and not from the last chunk, so rounding does not add up: at
            // 44100 Hz, 441 frames are due after 10,000,000 ns and 44100 after exactly one second.
            std::int64_t due =
                baseNs_ + static_cast<std::int64_t>((framesSinceBase_ + frames) * 1'000'000'000ull /
                                                    rate_);
            std::uint64_t gen = generation_;
            lock.unlock();
            bool changed = platform::detail::waitUntil(
                mutex_, cv_, due, [&] { return quit_ || generation_ != gen; });
            lock.lock();
            if (changed) {
                continue;
            }
            fullAtNs = due;
        }
        // While this is set, quiesceLocked() keeps other threads from taking h away, so its buffer
        // can be used without the lock.
        inTransfer_ = true;
        auto* data = reinterpret_cast<std::uint8_t*>(h->lpData) + offset_;
        lock.unlock();
        long moved = stream_->transfer(data, frames);
        bool spurious = moved >= 0 && stream_->spuriousSignalAfterChunk();
        lock.lock();
        inTransfer_ = false;
        cv_.notify_all();
        if (moved == kTransferVanished) {
            // Gone for good: every queued header comes back done and empty.
            vanished_.store(true, std::memory_order_release);
            WAVEHDR* chain = head_;
            head_ = tail_ = nullptr;
            offset_ = 0;
            if (chain != nullptr) {
                chain->dwBytesRecorded = 0;
            }
            activateLocked();
            telling_ = true;
            lock.unlock();
            tellReturned(chain);
            lock.lock();
            telling_ = false;
            cv_.notify_all();
            continue;
        }
        offset_ += frames * blockAlign_;
        framesSinceBase_ += frames;
        position_.fetch_add(frames, std::memory_order_acq_rel);
        if (!stream_->paced()) {
            fullAtNs = platform::monotonicNanos();
        }
        if (spurious) {
            // Sets the event though no header is done; function callbacks hear nothing.
            notifier_.signalOnly();
        }
    }
}

}  // namespace platform::audio::detail
