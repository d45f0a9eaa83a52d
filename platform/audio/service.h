// One open wave device: the queue of headers, the service thread that moves their frames through
// the backend's stream in chunks of the transfer size, and the completions. Devices without a
// clock of their own are paced by the installed clock: chunk k of a run is due at the run's
// start plus (k + 1) chunks of time, and the run starts when the caller's call makes the device
// active (running with a header queued), so that a test's clock steps line up with it.
// Completions are told in order by the service thread, after the header's flags were stored;
// reset and stop tell theirs from the calling thread once the service thread is idle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/backend.h"

namespace platform::audio::detail {

inline std::uint32_t loadFlags(const WAVEHDR* h) {
    return std::atomic_ref<const std::uint32_t>(h->dwFlags).load(std::memory_order_acquire);
}
inline void storeFlags(WAVEHDR* h, std::uint32_t flags) {
    std::atomic_ref<std::uint32_t>(h->dwFlags).store(flags, std::memory_order_release);
}

// How the owner hears of open, completion and close.
struct Notifier {
    std::uint32_t kind = CALLBACK_NULL;
    DWORD_PTR callback = 0;
    DWORD_PTR instance = 0;
    std::uint32_t handle = 0;
    bool input = false;
    void send(std::uint32_t msg, DWORD_PTR p1) const;
    // Sets the event without a message (a device signalling for nothing).
    void signalOnly() const;
};

class DeviceService {
public:
    DeviceService(bool input, std::unique_ptr<Stream> stream, const WAVEFORMATEX& format,
                  Notifier notifier);
    ~DeviceService();  // stops the thread (close() first for an orderly end)
    DeviceService(const DeviceService&) = delete;
    DeviceService& operator=(const DeviceService&) = delete;

    void setHandle(std::uint32_t handle) { notifier_.handle = handle; }
    const Notifier& notifier() const { return notifier_; }
    // Starts the service thread.
    void begin();
    // Queues a prepared header (the API checked it). MMSYSERR_NODRIVER once vanished.
    MMRESULT queue(WAVEHDR* header);
    // Output: restart (true) and pause (false); input: start and stop. Stopping an input
    // returns a partly filled buffer.
    MMRESULT setRunning(bool running);
    MMRESULT reset();
    std::uint64_t positionFrames() const { return position_.load(std::memory_order_acquire); }
    bool hasQueued();
    bool vanished() const { return vanished_.load(std::memory_order_acquire); }
    bool sendsOpenNotice() const { return stream_->sendsOpenNotice(); }
    void countCall() { stream_->countCall(); }
    // Ends the thread; nothing is told afterwards.
    void close();

private:
    void run();
    void activateLocked();
    // Waits (lock held) until the service thread neither moves frames nor tells completions.
    void quiesceLocked(std::unique_lock<std::mutex>& lock);
    WAVEHDR* popLocked();
    void finish(WAVEHDR* header, std::uint32_t bytesRecorded);
    void tellReturned(WAVEHDR* first);
    // Tells a returned chain from the calling thread, then lets the service thread go on.
    void tellAndRelease(std::unique_lock<std::mutex>& lock, WAVEHDR* chain);

    const bool input_;
    std::unique_ptr<Stream> stream_;
    const std::uint32_t blockAlign_;
    const std::uint32_t rate_;
    Notifier notifier_;

    std::mutex mutex_;
    std::condition_variable cv_;
    WAVEHDR* head_ = nullptr;
    WAVEHDR* tail_ = nullptr;
    std::uint32_t offset_ = 0;  // bytes of the head header already moved
    bool running_;
    bool active_ = false;
    bool quit_ = false;
    bool inTransfer_ = false;
    bool telling_ = false;
    int holds_ = 0;                // callers waiting for the thread to stay idle
    std::uint64_t generation_ = 0;  // bumped by every change the thread must see
    std::int64_t baseNs_ = 0;
    std::uint64_t framesSinceBase_ = 0;
    std::atomic<std::uint64_t> position_{0};
    std::atomic<bool> vanished_{false};
    std::thread::id threadId_;
    std::thread thread_;
};

}  // namespace platform::audio::detail
