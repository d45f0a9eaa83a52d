// Synchronisation stand-ins: events (auto- and manual-reset) with waits that follow the installed
// clock, a wait on any of several events, a recursive lock with a non-blocking try, and a
// park/unpark permit for threads that pause themselves. All members may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "platform/system/clock.h"

inline constexpr std::uint32_t WAIT_OBJECT_0 = 0;
inline constexpr std::uint32_t WAIT_TIMEOUT = 0x102;
inline constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFF;
// Most events one WaitForAnyEvent call takes.
inline constexpr std::size_t MAXIMUM_WAIT_OBJECTS = 64;

namespace platform {

// A signalled/non-signalled flag. An auto-reset event lets exactly one wait through per Set and
// is non-signalled again afterwards; a manual-reset event stays signalled until Reset.
class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // WAIT_OBJECT_0 when the event was (or became) signalled within the timeout, else
    // WAIT_TIMEOUT. A timeout of 0 only tests; INFINITE waits without limit.
    std::uint32_t Wait(std::uint32_t timeoutMs = INFINITE);

    // A WaitForAnyEvent call hanging on this event (internal).
    struct AnyLink;

private:
    friend std::uint32_t WaitForAnyEvent(std::span<Event* const> events, std::uint32_t timeoutMs);
    bool takeLocked();

    std::mutex mutex_;
    std::condition_variable cv_;
    const bool manualReset_;
    bool signalled_;
    AnyLink* links_ = nullptr;
};

// Waits until one of `events` is signalled: WAIT_OBJECT_0 + the lowest index of a signalled
// event (an auto-reset one is reset by being taken; the others stay as they are), WAIT_TIMEOUT,
// or WAIT_FAILED for an empty list, more than MAXIMUM_WAIT_OBJECTS events or a null entry.
std::uint32_t WaitForAnyEvent(std::span<Event* const> events, std::uint32_t timeoutMs);

// A recursive lock: the owning thread may enter it again; TryEnter never blocks.
class RecursiveLock {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

class RecursiveLockGuard {
public:
    explicit RecursiveLockGuard(RecursiveLock& lock) : lock_(lock) { lock_.Enter(); }
    ~RecursiveLockGuard() { lock_.Leave(); }
    RecursiveLockGuard(const RecursiveLockGuard&) = delete;
    RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;

private:
    RecursiveLock& lock_;
};

// One permit, for a thread that pauses itself until another thread lets it go on (where the
// Windows code suspended and resumed it). park() blocks until the permit is there and takes it;
// unpark() makes the permit available. An unpark before the park is kept, so the next park
// returns at once; several unparks still make one permit.
class Parker {
public:
    void park();
    void unpark();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool permit_ = false;
};

}  // namespace platform
