// The owner-thread lock: recursion on the owner, a try that never waits, a sleeper woken when
// the owner leaves, and a counter kept exact by threads that fight over the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "foundation/threads/owner_thread_lock.h"

namespace {

// Whether `lock` can be entered from a thread other than the caller's (and left again there).
bool OwnerLockFreeElsewhere(COwnerThreadLock& lock) {
    return std::async(std::launch::async, [&] {
               const bool got = lock.TryEnter();
               if (got)
                   lock.Leave();
               return got;
           })
        .get();
}

}  // namespace

TEST(OwnerThreadLockStress, OwnerReentersAndOthersWaitUntilTheLastLeave) {
    COwnerThreadLock lock;
    lock.Enter();
    EXPECT_TRUE(lock.TryEnter());  // recursion on the owner
    lock.Enter();
    EXPECT_FALSE(OwnerLockFreeElsewhere(lock));
    lock.Leave();
    lock.Leave();
    EXPECT_FALSE(OwnerLockFreeElsewhere(lock));  // still entered once
    lock.Leave();
    EXPECT_TRUE(OwnerLockFreeElsewhere(lock));

    // Taken and left by another thread: free for this one, which owns it alone again.
    EXPECT_TRUE(lock.TryEnter());
    EXPECT_FALSE(OwnerLockFreeElsewhere(lock));
    lock.Leave();
}

TEST(OwnerThreadLockStress, SleepingWaitersAreWokenByTheOwnersLeave) {
    COwnerThreadLock lock;
    std::atomic<bool> left{false};
    std::atomic<int> waiting{0};
    std::atomic<int> enteredEarly{0};
    lock.Enter();
    std::vector<std::future<void>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::async(std::launch::async, [&] {
            waiting.fetch_add(1);
            lock.Enter();
            if (!left.load())
                enteredEarly.fetch_add(1);
            lock.Leave();
        }));
    }
    while (waiting.load() < 3)
        std::this_thread::yield();
    // Long enough for the waiters to stop polling and sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left.store(true);
    lock.Leave();
    // A lost wake would leave a waiter asleep for ever; a minute guards the run against that.
    for (auto& w : waiters)
        ASSERT_EQ(w.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_EQ(enteredEarly.load(), 0);
    EXPECT_TRUE(OwnerLockFreeElsewhere(lock));
}

TEST(OwnerThreadLockStress, KeepsACounterExactAcrossThreads) {
    COwnerThreadLock lock;
    long counter = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 4000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if ((i + t) % 3 == 0) {
                    while (!lock.TryEnter())
                        std::this_thread::yield();
                } else {
                    lock.Enter();
                }
                lock.Enter();  // nested
                const long seen = counter;
                // Now and then a long hold, so that waiters go to sleep as well as poll.
                if (i % 500 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                counter = seen + 1;
                lock.Leave();
                lock.Leave();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}
