#include "platform/system/mmtimer.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "platform/system/thread.h"

namespace {

using platform::Event;
using platform::ManualClock;

// What the callbacks saw: (timer id, tick at the call), in call order.
struct Log {
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> calls;

    std::vector<std::pair<std::uint32_t, std::uint64_t>> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::size_t size() { return snapshot().size(); }
};

void logCall(std::uint32_t id, std::uint32_t, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
    auto* log = reinterpret_cast<Log*>(user);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->calls.emplace_back(id, GetTickCount64());
}

std::uintptr_t asUser(void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

TEST(MultimediaTimer, OneShotFiresOnceAtItsDueTimeAndIsGone) {
    ManualClock clock(1000);
    Log log;
    const std::uint32_t id = timeSetEvent(10, 1, logCall, asUser(&log), TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    clock.advance(9);
    EXPECT_EQ(log.size(), 0u);
    clock.advance(1);
    clock.advance(100);
    using Calls = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
    EXPECT_EQ(log.snapshot(), (Calls{{id, 1010}}));
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

TEST(MultimediaTimer, PeriodicFiresEveryPeriodAcrossTheTickWrapUntilKilled) {
    for (std::uint64_t start : {1000ull, 0xFFFFFFFFull - 4}) {
        SCOPED_TRACE(start);
        ManualClock clock(start);
        Log log;
        const std::uint32_t id = timeSetEvent(3, 1, logCall, asUser(&log), TIME_PERIODIC);
        ASSERT_NE(id, 0u);
        clock.advance(10);
        clock.advance(2);
        using Calls = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
        EXPECT_EQ(log.snapshot(),
                  (Calls{{id, start + 3}, {id, start + 6}, {id, start + 9}, {id, start + 12}}));
        EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
        clock.advance(20);
        EXPECT_EQ(log.size(), 4u);
        EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
    }
}

TEST(MultimediaTimer, TimersFireByDueTimeThenByAge) {
    ManualClock clock(0);
    Log log;
    const std::uint32_t a = timeSetEvent(4, 1, logCall, asUser(&log), TIME_PERIODIC);
    const std::uint32_t b = timeSetEvent(6, 1, logCall, asUser(&log), TIME_PERIODIC);
    clock.advance(12);
    timeKillEvent(a);
    timeKillEvent(b);
    using Calls = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
    EXPECT_EQ(log.snapshot(), (Calls{{a, 4}, {b, 6}, {a, 8}, {a, 12}, {b, 12}}));
}

// A late service (the clock jumps) runs a periodic timer once and keeps it on its own grid.
TEST(MultimediaTimer, MissedPeriodsAreSkippedWithoutDrift) {
    ManualClock clock(100);
    Log log;
    const std::uint32_t id = timeSetEvent(10, 1, logCall, asUser(&log), TIME_PERIODIC);
    ASSERT_TRUE(clock.set(135));
    EXPECT_EQ(log.size(), 1u);
    clock.advance(4);
    EXPECT_EQ(log.size(), 1u);
    clock.advance(1);
    clock.advance(10);
    timeKillEvent(id);
    using Calls = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
    EXPECT_EQ(log.snapshot(), (Calls{{id, 135}, {id, 140}, {id, 150}}));
}

struct Held {
    Event entered;
    Event release;
    std::atomic<bool> returned{false};
};

void holdInside(std::uint32_t, std::uint32_t, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
    auto* held = reinterpret_cast<Held*>(user);
    held->entered.Set();
    held->release.Wait(INFINITE);
    held->returned = true;
}

TEST(MultimediaTimer, KillWaitsForTheRunningCallbackToReturn) {
    ManualClock clock(0);
    Held held;
    const std::uint32_t id = timeSetEvent(5, 1, holdInside, asUser(&held), TIME_PERIODIC);
    std::thread stepper([&] { clock.advance(5); });
    held.entered.Wait(INFINITE);

    Event killing(true);
    bool callbackDoneWhenKillReturned = false;
    MMRESULT result = 0;
    std::thread killer([&] {
        killing.Set();
        result = timeKillEvent(id);
        callbackDoneWhenKillReturned = held.returned.load();
    });
    killing.Wait(INFINITE);
    // Give the killer a chance to be inside timeKillEvent before the callback may go on; when
    // it is not yet, the test only loses its power to catch a kill that does not wait.
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    held.release.Set();
    killer.join();
    stepper.join();
    EXPECT_EQ(result, TIMERR_NOERROR);
    EXPECT_TRUE(callbackDoneWhenKillReturned);

    held.returned = false;
    clock.advance(20);
    EXPECT_FALSE(held.returned.load());
}

struct SelfKill {
    std::atomic<int> calls{0};
    MMRESULT killResult = 0xFFFF;
    std::uint32_t followUp = 0;
    Log followLog;
};

// Kills its own timer and starts another one from inside the callback.
void killSelf(std::uint32_t id, std::uint32_t, std::uintptr_t user, std::uintptr_t,
              std::uintptr_t) {
    auto* state = reinterpret_cast<SelfKill*>(user);
    ++state->calls;
    state->killResult = timeKillEvent(id);
    state->followUp = timeSetEvent(2, 1, logCall, asUser(&state->followLog), TIME_ONESHOT);
}

TEST(MultimediaTimer, CallbacksMayKillTheirOwnTimerAndStartOthers) {
    ManualClock clock(50);
    SelfKill state;
    ASSERT_NE(timeSetEvent(5, 1, killSelf, asUser(&state), TIME_PERIODIC), 0u);
    clock.advance(30);
    EXPECT_EQ(state.calls.load(), 1);
    EXPECT_EQ(state.killResult, TIMERR_NOERROR);
    using Calls = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
    EXPECT_EQ(state.followLog.snapshot(), (Calls{{state.followUp, 57}}));
}

TEST(MultimediaTimer, FiresOnTheRealClockToo) {
    Event fired;
    auto setEvent = [](std::uint32_t, std::uint32_t, std::uintptr_t user, std::uintptr_t,
                       std::uintptr_t) { reinterpret_cast<Event*>(user)->Set(); };
    const std::uint32_t id = timeSetEvent(1, 1, setEvent, asUser(&fired), TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(fired.Wait(INFINITE), WAIT_OBJECT_0);
}

// The timer thread asks for real-time scheduling again when timers start
// after none, under the ceiling in force then.
TEST(MultimediaTimer, TheThreadTakesTheRealTimeCeilingWhenTimersStartAgain) {
    struct Seen {
        Event fired;
        int policy = -1;
        int priority = -1;
    };
    auto look = [](std::uint32_t, std::uint32_t, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
        auto* seen = reinterpret_cast<Seen*>(user);
        sched_param param{};
        pthread_getschedparam(pthread_self(), &seen->policy, &param);
        seen->priority = param.sched_priority;
        seen->fired.Set();
    };
    const int saved = platform::GetRealTimeCeiling();
    for (const int ceiling : {99, 4, 0, 99}) {
        SCOPED_TRACE(ceiling);
        platform::SetRealTimeCeiling(ceiling);
        Seen seen;
        const std::uint32_t id = timeSetEvent(1, 1, look, asUser(&seen), TIME_ONESHOT);
        ASSERT_NE(id, 0u);
        ASSERT_EQ(seen.fired.Wait(INFINITE), WAIT_OBJECT_0);
        // The fired one-shot may still be on the list while its callback returns; gone, the
        // next timer is the first after none (killing waits for a running callback).
        timeKillEvent(id);
        if (ceiling == 0) {
            EXPECT_EQ(seen.policy, SCHED_OTHER);
        }
        if (seen.policy == SCHED_FIFO) {
            EXPECT_LE(seen.priority, std::min(ceiling, platform::kDefaultRealTimePriority));
        }
    }
    platform::SetRealTimeCeiling(saved);
}

TEST(MultimediaTimer, RejectsBadRequests) {
    Log log;
    EXPECT_EQ(timeSetEvent(5, 1, nullptr, 0, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(0, 1, logCall, asUser(&log), TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(1'000'001, 1, logCall, asUser(&log), TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(5, 1, logCall, asUser(&log), 0x10), 0u);
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);

    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(caps.wPeriodMax, 1'000'000u);
    EXPECT_EQ(timeGetDevCaps(nullptr, sizeof caps), TIMERR_NOCANDO);
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps - 1), TIMERR_NOCANDO);
}

TEST(MultimediaTimer, PeriodRequestsMustBePaired) {
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(3), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(3), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(3), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(3), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(3), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(3), TIMERR_NOCANDO);
}

struct Counted {
    std::atomic<int> calls{0};
    std::uint32_t lastId = 0;  // plain on purpose: ThreadSanitizer watches it
};

void countCall(std::uint32_t id, std::uint32_t, std::uintptr_t user, std::uintptr_t,
               std::uintptr_t) {
    auto* counted = reinterpret_cast<Counted*>(user);
    counted->lastId = id;
    ++counted->calls;
}

// Threads set and kill real-clock timers while they fire. Each thread reuses one counter block
// right after every kill, so a callback still running after its kill returned is a data race.
TEST(TimerStress, SetAndKillFromSeveralThreads) {
    constexpr int kThreads = 3;
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            Counted counted;
            for (int i = 0; i < kRounds; ++i) {
                const std::uint32_t id =
                    timeSetEvent(1, 1, countCall, asUser(&counted), TIME_PERIODIC);
                ASSERT_NE(id, 0u);
                if (i % 4 == 0) {
                    // Let it fire at least once now and then.
                    const int before = counted.calls.load();
                    while (counted.calls.load() == before) {
                        std::this_thread::yield();
                    }
                }
                ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
                counted.lastId = 0;
                counted.calls.store(0, std::memory_order_relaxed);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
}

}  // namespace
