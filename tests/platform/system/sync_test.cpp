#include "platform/system/sync.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using platform::Event;
using platform::ManualClock;
using platform::Parker;
using platform::RecursiveLock;
using platform::WaitForAnyEvent;

TEST(Event, ResetModesDecideWhetherAWaitConsumesTheSignal) {
    struct Case {
        bool manualReset;
        bool initiallySet;
        std::uint32_t first;
        std::uint32_t second;
    };
    const Case cases[] = {
        {false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {true, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {true, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manualReset << " set " << c.initiallySet);
        Event e(c.manualReset, c.initiallySet);
        EXPECT_EQ(e.Wait(0), c.first);
        EXPECT_EQ(e.Wait(0), c.second);

        e.Set();
        EXPECT_EQ(e.Wait(0), WAIT_OBJECT_0);
        EXPECT_EQ(e.Wait(0), c.manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        e.Reset();
        EXPECT_EQ(e.Wait(0), WAIT_TIMEOUT);
    }
}

TEST(Event, ManualResetReleasesEveryWaiterAndAutoResetOnePerSet) {
    for (bool manual : {true, false}) {
        SCOPED_TRACE(manual ? "manual" : "auto");
        Event e(manual);
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.emplace_back([&] {
                EXPECT_EQ(e.Wait(INFINITE), WAIT_OBJECT_0);
                ++released;
            });
        }
        if (manual) {
            e.Set();
        } else {
            // Sets on a signalled auto-reset event do not add up, so hand out one at a time.
            for (int k = 1; k <= 3; ++k) {
                e.Set();
                while (released.load() < k) {
                    std::this_thread::yield();
                }
            }
        }
        for (auto& t : waiters) {
            t.join();
        }
        EXPECT_EQ(released.load(), 3);
        // Three waits took three auto-reset signals: none is left over.
        EXPECT_EQ(e.Wait(0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    }
}

TEST(Event, TimedWaitFollowsTheManualClock) {
    struct Case {
        std::uint64_t advanceBy;
        bool setAfterwards;
        std::uint32_t expected;
    };
    // One millisecond short of the deadline the wait is still on, so a Set then still counts.
    const Case cases[] = {
        {99, true, WAIT_OBJECT_0},
        {100, false, WAIT_TIMEOUT},
        {250, false, WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.advanceBy);
        ManualClock clock(0xFFFFFFFFull - 40);
        Event e;
        std::uint32_t result = 0;
        std::thread waiter([&] { result = e.Wait(100); });
        clock.awaitTimedWaiters(1);
        clock.advance(c.advanceBy);
        if (c.setAfterwards) {
            e.Set();
        }
        waiter.join();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(clock.timedWaiters(), 0u);
    }
}

TEST(WaitForAnyEvent, ReturnsTheLowestSignalledIndexAndTakesOnlyThatEvent) {
    Event manualUnset(true);
    Event autoSet(false, true);
    Event autoSet2(false, true);
    Event manualSet(true, true);
    std::array<Event*, 3> list{&manualUnset, &autoSet, &autoSet2};
    EXPECT_EQ(WaitForAnyEvent(list, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(autoSet.Wait(0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForAnyEvent(list, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForAnyEvent(list, 0), WAIT_TIMEOUT);

    std::array<Event*, 2> withManual{&manualUnset, &manualSet};
    EXPECT_EQ(WaitForAnyEvent(withManual, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(manualSet.Wait(0), WAIT_OBJECT_0);
}

TEST(WaitForAnyEvent, WakesForAnEventSetLaterAndTimesOutOnTheManualClock) {
    ManualClock clock(10);
    Event a;
    Event b;
    std::array<Event*, 2> list{&a, &b};

    std::uint32_t result = 0;
    std::thread waiter([&] { result = WaitForAnyEvent(list, INFINITE); });
    b.Set();
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
    EXPECT_EQ(b.Wait(0), WAIT_TIMEOUT);

    std::thread timed([&] { result = WaitForAnyEvent(list, 50); });
    clock.awaitTimedWaiters(1);
    clock.advance(50);
    timed.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);

    // The waiter unhooked itself from both events: setting them later touches nothing stale.
    a.Set();
    EXPECT_EQ(a.Wait(0), WAIT_OBJECT_0);
}

TEST(WaitForAnyEvent, RejectsBadLists) {
    Event e;
    std::vector<Event*> tooMany(MAXIMUM_WAIT_OBJECTS + 1, &e);
    std::array<Event*, 2> withNull{&e, nullptr};
    EXPECT_EQ(WaitForAnyEvent({}, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForAnyEvent(tooMany, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForAnyEvent(withNull, 0), WAIT_FAILED);
}

TEST(RecursiveLock, OtherThreadsCannotTryEnterUntilEveryEnterIsLeft) {
    RecursiveLock lock;
    auto tryFromOtherThread = [&] {
        bool entered = false;
        std::thread other([&] {
            entered = lock.TryEnter();
            if (entered) {
                lock.Leave();
            }
        });
        other.join();
        return entered;
    };

    lock.Enter();
    EXPECT_TRUE(lock.TryEnter());  // the owner enters again
    EXPECT_FALSE(tryFromOtherThread());
    lock.Leave();
    EXPECT_FALSE(tryFromOtherThread());  // still held once
    lock.Leave();
    EXPECT_TRUE(tryFromOtherThread());

    {
        platform::RecursiveLockGuard guard(lock);
        EXPECT_FALSE(tryFromOtherThread());
    }
    EXPECT_TRUE(tryFromOtherThread());
}

TEST(Parker, UnparkBeforeParkIsKeptButPermitsDoNotAddUp) {
    Parker parker;
    parker.unpark();
    parker.unpark();
    parker.unpark();
    parker.park();  // returns at once: the permit was kept

    // The three unparks made one permit, now used: the next park waits for the next unpark.
    std::atomic<int> stage{0};
    int seenAfterPark = -1;
    Event aboutToPark;
    std::thread parked([&] {
        aboutToPark.Set();
        parker.park();
        seenAfterPark = stage.load();
    });
    aboutToPark.Wait(INFINITE);
    // A park that wrongly returns at once is most likely over by now.
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    stage.store(1);
    parker.unpark();
    parked.join();
    EXPECT_EQ(seenAfterPark, 1);
}

// Two threads hand a token back and forth through parkers; a lost unpark deadlocks.
TEST(SyncStress, ParkUnparkPingPong) {
    Parker ping;
    Parker pong;
    constexpr int kRounds = 20'000;
    int counter = 0;  // handed over through the parkers' synchronisation only
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            ping.park();
            ++counter;
            pong.unpark();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ++counter;
        ping.unpark();
        pong.park();
    }
    other.join();
    EXPECT_EQ(counter, 2 * kRounds);
}

// Several threads unpark one parked thread at random moments: every park returns, and a park
// never returns without an unpark having come first.
TEST(SyncStress, ManyUnparkersOneParker) {
    Parker parker;
    constexpr int kUnparkers = 3;
    constexpr int kEach = 5'000;
    std::atomic<int> unparks{0};
    std::vector<std::thread> unparkers;
    for (int u = 0; u < kUnparkers; ++u) {
        unparkers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                unparks.fetch_add(1);
                parker.unpark();
            }
        });
    }
    int parks = 0;
    for (;;) {
        const int before = unparks.load();
        if (before == kUnparkers * kEach && parks >= 1) {
            break;
        }
        parker.park();
        ++parks;
        ASSERT_LE(parks, unparks.load());
    }
    for (auto& t : unparkers) {
        t.join();
    }
    EXPECT_GE(parks, 1);
}

// Several setters each signal their own auto-reset event and wait for an acknowledgement; one
// thread serves them all through WaitForAnyEvent. A lost signal deadlocks.
TEST(SyncStress, WaitForAnyServesSeveralSetters) {
    constexpr int kSetters = 4;
    constexpr int kEach = 2'000;
    std::array<Event, kSetters> requests;
    std::array<Event, kSetters> acks;
    std::array<Event*, kSetters> list{};
    for (int i = 0; i < kSetters; ++i) {
        list[i] = &requests[i];
    }
    std::vector<std::thread> setters;
    for (int s = 0; s < kSetters; ++s) {
        setters.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) {
                requests[s].Set();
                acks[s].Wait(INFINITE);
            }
        });
    }
    std::array<int, kSetters> served{};
    for (int n = 0; n < kSetters * kEach; ++n) {
        const std::uint32_t r = WaitForAnyEvent(list, INFINITE);
        ASSERT_LT(r, static_cast<std::uint32_t>(kSetters));
        ++served[r];
        acks[r].Set();
    }
    for (auto& t : setters) {
        t.join();
    }
    for (int count : served) {
        EXPECT_EQ(count, kEach);
    }
}

}  // namespace
