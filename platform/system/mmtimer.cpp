#include "platform/system/mmtimer.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/system/clock.h"
#include "platform/system/thread.h"

namespace {

constexpr std::uint32_t kMinPeriodMs = 1;
constexpr std::uint32_t kMaxPeriodMs = 1'000'000;
constexpr std::int64_t kNanosPerMs = 1'000'000;

struct Timer {
    std::int64_t due;     // nanoseconds of the installed clock
    std::int64_t period;  // nanoseconds; 0 for a one-shot timer
    LPTIMECALLBACK callback;
    std::uintptr_t user;
};

// The process-wide timer table and its thread. The thread is started by the first timer and
// lives until the process ends; the object is never destroyed, so that a timer killed during
// static destruction still finds it.
class TimerService final : public platform::detail::ManualTimeListener {
public:
    static TimerService& instance() {
        static TimerService* service = new TimerService;
        return *service;
    }

    std::uint32_t add(std::uint32_t delayMs, LPTIMECALLBACK callback, std::uintptr_t user,
                      bool periodic) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) {
            if (!thread_.Start("vexil-mmtimer", [this] { run(); })) {
                return 0;
            }
            threadId_.store(thread_.Id());
            started_ = true;
        } else if (timers_.empty()) {
            // Timers start again after none ran: the thread asks for its level anew, so that a
            // real-time ceiling set meanwhile (a real-time JACK server found) holds for it.
            thread_.SetPriority(THREAD_PRIORITY_TIME_CRITICAL);
        }
        do {
            ++lastId_;
        } while (lastId_ == 0 || timers_.count(lastId_) != 0);
        const std::int64_t delay = static_cast<std::int64_t>(delayMs) * kNanosPerMs;
        timers_[lastId_] =
            Timer{platform::monotonicNanos() + delay, periodic ? delay : 0, callback, user};
        changed();
        return lastId_;
    }

    MMRESULT kill(std::uint32_t id) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto it = timers_.find(id);
        if (it == timers_.end()) {
            return MMSYSERR_INVALPARAM;
        }
        timers_.erase(it);
        changed();
        if (!onTimerThread()) {
            idle_.wait(lock, [&] { return running_ != id; });
        }
        return TIMERR_NOERROR;
    }

    std::int64_t nextDueNanos() override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = earliestLocked();
        return it == timers_.end() ? platform::detail::kNoDeadline : it->second.due;
    }

    void settle(std::int64_t nowNs) override {
        if (onTimerThread()) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed();
        idle_.wait(lock, [&] {
            auto it = earliestLocked();
            return running_ == 0 && (it == timers_.end() || it->second.due > nowNs);
        });
    }

private:
    TimerService() { platform::detail::setManualTimeListener(this); }

    bool onTimerThread() const { return threadId_.load() == GetCurrentThreadId(); }

    void changed() {
        ++changes_;
        wake_.notify_all();
    }

    // Earliest due time first; among equal due times the older timer (lower id) first.
    std::map<std::uint32_t, Timer>::iterator earliestLocked() {
        auto best = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (best == timers_.end() || it->second.due < best->second.due) {
                best = it;
            }
        }
        return best;
    }

    void run() {
        platform::SetCurrentThreadPriority(THREAD_PRIORITY_TIME_CRITICAL);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const std::int64_t now = platform::monotonicNanos();
            auto it = earliestLocked();
            if (it != timers_.end() && it->second.due <= now) {
                fire(lock, it->first, now);
                continue;
            }
            const std::int64_t deadline =
                it == timers_.end() ? platform::detail::kNoDeadline : it->second.due;
            const std::uint64_t seen = changes_;
            idle_.notify_all();
            lock.unlock();
            {
                platform::detail::ClockWait wait(mutex_, wake_, deadline, false);
                std::unique_lock<std::mutex> inner(mutex_);
                if (changes_ == seen) {
                    wait.waitOnce(inner);
                }
            }
            lock.lock();
        }
    }

    void fire(std::unique_lock<std::mutex>& lock, std::uint32_t id, std::int64_t now) {
        const Timer timer = timers_[id];
        running_ = id;
        lock.unlock();
        timer.callback(id, 0, timer.user, 0, 0);
        lock.lock();
        running_ = 0;
        auto it = timers_.find(id);
        if (it != timers_.end()) {
            if (timer.period == 0) {
                timers_.erase(it);
            } else {
                // The next point of the timer's own grid after the time it was serviced: no
                // drift, and periods that were missed are skipped rather than run in a burst.
                const std::int64_t behind = now - timer.due;
                it->second.due = timer.due + (behind / timer.period + 1) * timer.period;
            }
        }
        idle_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // the thread waits on it for changes and due times
    std::condition_variable idle_;  // a callback returned, or nothing is due any more
    std::map<std::uint32_t, Timer> timers_;
    std::uint32_t lastId_ = 0;
    std::uint32_t running_ = 0;  // id of the timer whose callback runs, 0 for none
    std::uint64_t changes_ = 0;
    bool started_ = false;
    std::atomic<std::uint32_t> threadId_{0};
    platform::Thread thread_;
};

struct PeriodRequests {
    std::mutex mutex;
    std::map<std::uint32_t, std::uint32_t> counts;
};

PeriodRequests& periodRequests() {
    static PeriodRequests* requests = new PeriodRequests;
    return *requests;
}

}  // namespace

std::uint32_t timeSetEvent(std::uint32_t delayMs, std::uint32_t resolutionMs,
                           LPTIMECALLBACK callback, std::uintptr_t user, std::uint32_t flags) {
    if (callback == nullptr || delayMs < kMinPeriodMs || delayMs > kMaxPeriodMs ||
        (flags & ~TIME_PERIODIC) != 0) {
        return 0;
    }
    return TimerService::instance().add(delayMs, callback, user, (flags & TIME_PERIODIC) != 0);
}

MMRESULT timeKillEvent(std::uint32_t timerId) {
    return TimerService::instance().kill(timerId);
}

MMRESULT timeBeginPeriod(std::uint32_t periodMs) {
    if (periodMs < kMinPeriodMs || periodMs > kMaxPeriodMs) {
        return TIMERR_NOCANDO;
    }
    auto& requests = periodRequests();
    std::lock_guard<std::mutex> lock(requests.mutex);
    ++requests.counts[periodMs];
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(std::uint32_t periodMs) {
    auto& requests = periodRequests();
    std::lock_guard<std::mutex> lock(requests.mutex);
    auto it = requests.counts.find(periodMs);
    if (it == requests.counts.end()) {
        return TIMERR_NOCANDO;
    }
    if (--it->second == 0) {
        requests.counts.erase(it);
    }
    return TIMERR_NOERROR;
}

MMRESULT timeGetDevCaps(TIMECAPS* caps, std::uint32_t size) {
    if (caps == nullptr || size < sizeof(TIMECAPS)) {
        return TIMERR_NOCANDO;
    }
    caps->wPeriodMin = kMinPeriodMs;
    caps->wPeriodMax = kMaxPeriodMs;
    return TIMERR_NOERROR;
}
