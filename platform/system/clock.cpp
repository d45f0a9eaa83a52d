#include "platform/system/clock.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {

constexpr std::int64_t kNanosPerMs = 1'000'000;

// Process-wide clock state. Never destroyed, so that threads still waiting during static
// destruction find it intact.
struct ClockState {
    std::atomic<bool> manual{false};
    std::atomic<std::int64_t> manualNanos{0};

    // Guards the list of registered waits and the listener. Lock order: this mutex first,
    // then the mutex of a registered wait.
    std::mutex mutex;
    std::condition_variable waitersChanged;
    detail::ClockWait::Node* head = nullptr;
    std::size_t counted = 0;
    detail::ManualTimeListener* listener = nullptr;
};

ClockState& state() {
    static ClockState* s = new ClockState;
    return *s;
}

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Wakes every registered wait. Taking each waiter's mutex before notifying closes the gap
// between its deadline check and its block on the condition variable.
void wakeWaitersLocked(ClockState& s) {
    for (auto* n = s.head; n != nullptr; n = n->next) {
        std::lock_guard<std::mutex> hold(*n->mutex);
        n->cv->notify_all();
    }
}

// Moves manual time to `nanos` and wakes the waits; returns the listener to settle.
detail::ManualTimeListener* moveTo(std::int64_t nanos) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.manualNanos.store(nanos);
    wakeWaitersLocked(s);
    return s.listener;
}

}  // namespace

std::int64_t monotonicNanos() {
    auto& s = state();
    if (s.manual.load(std::memory_order_acquire)) {
        return s.manualNanos.load(std::memory_order_acquire);
    }
    return steadyNanos();
}

ManualClock::ManualClock(std::uint64_t startMs) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    previousManual_ = s.manual.load();
    previousNanos_ = s.manualNanos.load();
    s.manualNanos.store(static_cast<std::int64_t>(startMs) * kNanosPerMs);
    s.manual.store(true, std::memory_order_release);
    wakeWaitersLocked(s);
}

ManualClock::~ManualClock() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.manualNanos.store(previousNanos_);
    s.manual.store(previousManual_, std::memory_order_release);
    wakeWaitersLocked(s);
}

std::uint64_t ManualClock::nowMs() const {
    return static_cast<std::uint64_t>(state().manualNanos.load() / kNanosPerMs);
}

void ManualClock::advance(std::uint64_t ms) {
    const std::int64_t target =
        state().manualNanos.load() + static_cast<std::int64_t>(ms) * kNanosPerMs;
    for (;;) {
        std::int64_t now = state().manualNanos.load();
        std::int64_t next = target;
        detail::ManualTimeListener* listener = nullptr;
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            listener = state().listener;
        }
        if (listener != nullptr) {
            const std::int64_t due = listener->nextDueNanos();
            if (due > now && due < next) {
                next = due;
            }
        }
        listener = moveTo(next);
        if (listener != nullptr) {
            listener->settle(next);
        }
        if (next == target) {
            return;
        }
    }
}

bool ManualClock::set(std::uint64_t ms) {
    const std::int64_t nanos = static_cast<std::int64_t>(ms) * kNanosPerMs;
    if (nanos < state().manualNanos.load()) {
        return false;
    }
    if (auto* listener = moveTo(nanos)) {
        listener->settle(nanos);
    }
    return true;
}

std::size_t ManualClock::timedWaiters() const {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().counted;
}

std::size_t ManualClock::pendingTimedWaiters() const {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::int64_t now = s.manualNanos.load();
    std::size_t n = 0;
    for (auto* node = s.head; node != nullptr; node = node->next) {
        if (node->counted && node->deadline > now) {
            ++n;
        }
    }
    return n;
}

void ManualClock::awaitTimedWaiters(std::size_t n) const {
    auto& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.waitersChanged.wait(lock, [&] { return s.counted >= n; });
}

namespace detail {

std::int64_t deadlineAfterMs(std::uint32_t timeoutMs) {
    if (timeoutMs == INFINITE) {
        return kNoDeadline;
    }
    return monotonicNanos() + static_cast<std::int64_t>(timeoutMs) * kNanosPerMs;
}

ClockWait::ClockWait(std::mutex& mutex, std::condition_variable& cv, std::int64_t deadlineNs,
                     bool countAsWaiter)
    : node_{&mutex, &cv, countAsWaiter, deadlineNs, nullptr, nullptr} {
    // A wait without a deadline never needs the clock, and one whose deadline has already
    // passed returns without blocking.
    if (node_.deadline == kNoDeadline || node_.deadline <= monotonicNanos()) {
        return;
    }
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    node_.next = s.head;
    if (s.head != nullptr) {
        s.head->prev = &node_;
    }
    s.head = &node_;
    registered_ = true;
    if (node_.counted) {
        ++s.counted;
        s.waitersChanged.notify_all();
    }
}

ClockWait::~ClockWait() {
    if (!registered_) {
        return;
    }
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (node_.prev != nullptr) {
        node_.prev->next = node_.next;
    } else {
        s.head = node_.next;
    }
    if (node_.next != nullptr) {
        node_.next->prev = node_.prev;
    }
    if (node_.counted) {
        --s.counted;
        s.waitersChanged.notify_all();
    }
}

bool ClockWait::waitOnce(std::unique_lock<std::mutex>& lock) {
    if (node_.deadline == kNoDeadline) {
        node_.cv->wait(lock);
        return true;
    }
    auto& s = state();
    if (s.manual.load(std::memory_order_acquire)) {
        if (s.manualNanos.load() >= node_.deadline) {
            return false;
        }
        node_.cv->wait(lock);
        return true;
    }
    if (steadyNanos() >= node_.deadline) {
        return false;
    }
    // An absolute deadline on the monotonic clock: a late wake-up does not stretch the wait.
    const std::chrono::steady_clock::time_point at{std::chrono::nanoseconds(node_.deadline)};
    node_.cv->wait_until(lock, at);
    return true;
}

void setManualTimeListener(ManualTimeListener* listener) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().listener = listener;
}

}  // namespace detail
}  // namespace platform

std::uint64_t GetTickCount64() {
    return static_cast<std::uint64_t>(platform::monotonicNanos() / platform::kNanosPerMs);
}

std::uint32_t GetTickCount() {
    return static_cast<std::uint32_t>(GetTickCount64());
}

std::uint32_t timeGetTime() {
    return GetTickCount();
}

bool QueryPerformanceCounter(std::int64_t* count) {
    if (count == nullptr) {
        return false;
    }
    *count = platform::monotonicNanos() / (1'000'000'000 / platform::kPerformanceFrequency);
    return true;
}

bool QueryPerformanceFrequency(std::int64_t* frequency) {
    if (frequency == nullptr) {
        return false;
    }
    *frequency = platform::kPerformanceFrequency;
    return true;
}
