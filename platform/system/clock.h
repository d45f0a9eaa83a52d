// The platform's time source: tick counts, the multimedia time and the performance counter, all
// read from one monotonic clock. Tests install a ManualClock instead; every timed wait, sleep and
// multimedia timer of the platform follows whichever clock is installed. Any thread may read it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>

// Timeout value meaning "wait without a time limit".
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFF;

// Milliseconds of the installed clock, truncated to 32 bits: wraps after about 49.7 days.
std::uint32_t GetTickCount();
// The same milliseconds without the wrap.
std::uint64_t GetTickCount64();
// The multimedia time: the same millisecond count as GetTickCount (it shares its clock).
std::uint32_t timeGetTime();
// The performance counter counts at a fixed 10 MHz (100 ns per count), like current Windows
// systems report. The modest rate keeps the usual "count * 1000000 / frequency" arithmetic
// of callers from overflowing 64 bits for weeks of uptime. Both fail only for a null pointer.
bool QueryPerformanceCounter(std::int64_t* count);
bool QueryPerformanceFrequency(std::int64_t* frequency);

namespace platform {

inline constexpr std::int64_t kPerformanceFrequency = 10'000'000;

// Nanoseconds of the installed clock (steady_clock, or the manual clock's virtual time).
std::int64_t monotonicNanos();

// A virtual clock for tests, installed process-wide for its lifetime (the previous clock comes
// back when it is destroyed). Time moves only when the test says so:
// - advance(ms) lets ms of virtual time pass. It walks through the due times of the multimedia
//   timers on the way, so each due callback runs at its own due time, on the timer thread, and
//   advance() returns only after every callback due by the new time has finished. Timed waits
//   and sleeps whose deadline has passed wake up (advance does not wait for them to run).
// - set(ms) jumps straight to ms, like a thread that woke up late: each timer that is due runs
//   once and a periodic timer skips the periods it missed. Time never goes back: set() to an
//   earlier time changes nothing and returns false.
// Virtual time starts at startMs, so a test can start just before the 32-bit tick wrap.
// Waits that begin under one clock and end under another keep their deadline in the old one's
// time base: install the clock before the code under test starts waiting.
// advance() and set() must not be called from a timer callback (they would wait for themselves);
// from there they only move the time.
class ManualClock {
public:
    explicit ManualClock(std::uint64_t startMs = 0);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::uint64_t nowMs() const;
    void advance(std::uint64_t ms);
    bool set(std::uint64_t ms);

    // Timed waits and sleeps currently blocked with a deadline (the timer thread not counted),
    // and a blocking wait until at least n of them are: lets a test step time only once the
    // thread under test has computed its deadline.
    std::size_t timedWaiters() const;
    void awaitTimedWaiters(std::size_t n) const;
    // Of those, the ones whose deadline is still ahead. A waiter that a step of time has
    // already woken counts in timedWaiters() until it runs, here not at all: a test that
    // steps time only while every thread it drives counts here lets each of them run once
    // per step, however late the system schedules them.
    std::size_t pendingTimedWaiters() const;

private:
    bool previousManual_;
    std::int64_t previousNanos_;
};

namespace detail {

inline constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();

// Absolute deadline on the installed clock, kNoDeadline for INFINITE.
std::int64_t deadlineAfterMs(std::uint32_t timeoutMs);

// One timed wait on a condition variable that follows the installed clock. Construct it
// before locking `mutex` and destroy it after unlocking: the manual clock takes the
// mutex of every registered wait when it moves time, so that no wake-up is lost.
class ClockWait {
public:
    ClockWait(std::mutex& mutex, std::condition_variable& cv, std::int64_t deadlineNs,
              bool countAsWaiter = true);
    ~ClockWait();
    ClockWait(const ClockWait&) = delete;
    ClockWait& operator=(const ClockWait&) = delete;

    // With `lock` held on the registered mutex: false at once when the deadline has passed,
    // else blocks once and returns true (the wake-up may be spurious).
    bool waitOnce(std::unique_lock<std::mutex>& lock);

    struct Node {
        std::mutex* mutex;
        std::condition_variable* cv;
        bool counted;
        std::int64_t deadline;
        Node* prev;
        Node* next;
    };

private:
    Node node_;
    bool registered_ = false;
};

// Waits until `done()` (evaluated with the mutex held) is true or the deadline passes; returns
// the final value of done(). Must be called without the mutex held.
template <class Done>
bool waitUntil(std::mutex& mutex, std::condition_variable& cv, std::int64_t deadlineNs, Done done) {
    ClockWait wait(mutex, cv, deadlineNs);
    std::unique_lock<std::mutex> lock(mutex);
    while (!done()) {
        if (!wait.waitOnce(lock)) {
            return done();
        }
    }
    return true;
}

// How the manual clock drives the multimedia timers: the earliest due time (kNoDeadline when
// none) and a call that returns once every callback due at `nowNs` has run.
class ManualTimeListener {
public:
    virtual std::int64_t nextDueNanos() = 0;
    virtual void settle(std::int64_t nowNs) = 0;

protected:
    ~ManualTimeListener() = default;
};
void setManualTimeListener(ManualTimeListener* listener);

}  // namespace detail
}  // namespace platform
