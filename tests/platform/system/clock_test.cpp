#include "platform/system/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system/sync.h"
#include "platform/system/thread.h"

namespace {

using platform::ManualClock;

TEST(ManualClock, TickCountWrapsAt32BitsWhileTheWideTickGoesOn) {
    ManualClock clock(0xFFFFFFFFull - 5);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFFAu);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFFAu);

    clock.advance(10);
    EXPECT_EQ(GetTickCount(), 4u);
    EXPECT_EQ(timeGetTime(), 4u);
    EXPECT_EQ(GetTickCount64(), 0x100000004ull);
    EXPECT_EQ(clock.nowMs(), 0x100000004ull);
    // Callers measure intervals by unsigned 32-bit difference across the wrap.
    EXPECT_EQ(GetTickCount() - 0xFFFFFFFAu, 10u);
}

TEST(ManualClock, PerformanceCounterCountsTenMegahertzOfVirtualTime) {
    ManualClock clock(2000);
    std::int64_t frequency = 0;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, 10'000'000);

    std::int64_t before = 0;
    std::int64_t after = 0;
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    clock.advance(1500);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    EXPECT_EQ(before, 2000 * 10'000);
    EXPECT_EQ(after - before, 15'000'000);

    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

TEST(ManualClock, TimeNeverGoesBack) {
    ManualClock clock(500);
    EXPECT_FALSE(clock.set(499));
    EXPECT_EQ(GetTickCount64(), 500u);
    EXPECT_TRUE(clock.set(500));
    EXPECT_TRUE(clock.set(800));
    EXPECT_EQ(GetTickCount64(), 800u);
}

// Waits registered straight on the clock, with no thread behind them: a step wakes them but
// they never run, like waiters the system has not scheduled yet. They leave the pending count
// as soon as their deadline passes and the timed-waiter count only when they end.
TEST(ManualClock, PendingWaitersAreThoseWhoseDeadlineIsStillAhead) {
    ManualClock clock(100);
    std::mutex mutex;
    std::condition_variable cv;
    const std::int64_t now = platform::monotonicNanos();
    constexpr std::int64_t kMs = 1'000'000;
    {
        platform::detail::ClockWait soon(mutex, cv, now + 5 * kMs);
        platform::detail::ClockWait later(mutex, cv, now + 50 * kMs);
        platform::detail::ClockWait uncounted(mutex, cv, now + 50 * kMs, false);
        EXPECT_EQ(clock.timedWaiters(), 2u);
        EXPECT_EQ(clock.pendingTimedWaiters(), 2u);
        clock.advance(4);
        EXPECT_EQ(clock.pendingTimedWaiters(), 2u) << "one millisecond short of the deadline";
        clock.advance(1);
        EXPECT_EQ(clock.pendingTimedWaiters(), 1u);
        EXPECT_EQ(clock.timedWaiters(), 2u) << "woken but not run";
        clock.advance(45);
        EXPECT_EQ(clock.pendingTimedWaiters(), 0u);
        EXPECT_EQ(clock.timedWaiters(), 2u);
    }
    EXPECT_EQ(clock.timedWaiters(), 0u);
    EXPECT_EQ(clock.pendingTimedWaiters(), 0u);
}

TEST(ManualClock, NestedClocksRestoreTheOuterOneAndThenTheRealClock) {
    {
        ManualClock outer(1000);
        outer.advance(5);
        {
            ManualClock inner(70'000);
            EXPECT_EQ(GetTickCount64(), 70'000u);
        }
        EXPECT_EQ(GetTickCount64(), 1005u);
    }
    // Back on the real clock: the tick and the performance counter read the same time base.
    const std::uint64_t t1 = GetTickCount64();
    std::int64_t count = 0;
    QueryPerformanceCounter(&count);
    const std::uint64_t t2 = GetTickCount64();
    EXPECT_LE(t1, static_cast<std::uint64_t>(count / 10'000));
    EXPECT_LE(static_cast<std::uint64_t>(count / 10'000), t2);
    EXPECT_NE(t1, 1005u);
}

TEST(RealClock, NeverRunsBackwards) {
    std::uint64_t last = GetTickCount64();
    std::int64_t lastCount = 0;
    QueryPerformanceCounter(&lastCount);
    for (int i = 0; i < 10'000; ++i) {
        const std::uint64_t now = GetTickCount64();
        std::int64_t count = 0;
        QueryPerformanceCounter(&count);
        ASSERT_GE(now, last);
        ASSERT_GE(count, lastCount);
        last = now;
        lastCount = count;
    }
}

// Many threads in short timed waits while another thread steps time: a wake-up lost between a
// waiter's deadline check and its block would hang this test.
TEST(ClockStress, TimedWaitsAllWakeWhileTimeIsStepped) {
    ManualClock clock(0xFFFFFF00ull);
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            platform::Event never;
            for (int i = 0; i < kRounds; ++i) {
                if (t % 2 == 0) {
                    EXPECT_EQ(never.Wait(1 + i % 3), WAIT_TIMEOUT);
                } else {
                    Sleep(1 + i % 2);
                }
            }
            ++finished;
        });
    }
    while (finished.load() < kThreads) {
        clock.advance(1);
        std::this_thread::yield();
    }
    for (auto& t : threads) {
        t.join();
    }
}

}  // namespace
