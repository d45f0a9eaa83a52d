// The schedule thread on the manual clock: due times, one-shots, id order,
// id restart, changes from inside callbacks, the tick wrap and stopping a
// worker that is stuck in a client.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/threads/schedule_thread.h"
#include "platform/system/clock.h"
#include "platform/system/thread.h"

namespace {

using namespace std::chrono_literals;

struct Firing {
    std::uint32_t id;
    std::uint32_t tick;
    bool operator==(const Firing&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Firing& f) {
    return os << "{id " << f.id << " at " << f.tick << "}";
}

// Records every call with the tick it saw; an optional action runs inside
// the callback (on the worker, under the schedule lock).
class Recorder : public IScheduleClient {
public:
    void OnTimer(std::uint32_t id) override {
        std::function<void(std::uint32_t)> action;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            firings_.push_back({id, GetTickCount()});
            action = action_;
        }
        if (action)
            action(id);
        std::lock_guard<std::mutex> guard(mutex_);
        cv_.notify_all();
    }
    void SetAction(std::function<void(std::uint32_t)> a) {
        std::lock_guard<std::mutex> guard(mutex_);
        action_ = std::move(a);
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        firings_.clear();
    }
    std::vector<Firing> Firings() {
        std::lock_guard<std::mutex> guard(mutex_);
        return firings_;
    }
    // Waits (real time, generous) until at least n calls were made.
    bool AwaitCount(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, 10s, [&] { return firings_.size() >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Firing> firings_;
    std::function<void(std::uint32_t)> action_;
};

// Waits until the worker has finished at least `passes` passes, has seen every
// change to its table and is back in its timed wait, so that moving the clock
// afterwards is seen by that wait.
void Settle(const CScheduleThread& st, const platform::ManualClock& clock,
            std::uint64_t passes = 0) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (st.GetPassCount() < passes || !st.HasSeenAllChanges()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "worker made no pass";
        std::this_thread::sleep_for(1ms);
    }
    clock.awaitTimedWaiters(1);
}

class ScheduleThreadTest : public testing::Test {
protected:
    static constexpr std::uint32_t kStart = 100000;
    platform::ManualClock clock{kStart};
    Recorder rec;
    CScheduleThread st;

    void SetUp() override { ASSERT_TRUE(st.Start(THREAD_PRIORITY_NORMAL)); }
    void TearDown() override { st.Stop(); }

    std::uint32_t Add(std::uint32_t period, bool oneShot = false, IScheduleClient* c = nullptr) {
        std::uint32_t id = 0;
        EXPECT_TRUE(st.AddTimer(c != nullptr ? c : &rec, period, &id, oneShot));
        return id;
    }
};

TEST_F(ScheduleThreadTest, OneShotFiresOnceThenIdsRestartAtOne) {
    EXPECT_EQ(Add(0, true), 1u);
    ASSERT_TRUE(rec.AwaitCount(1));
    // Adding waits for the pass (and its removal of the one-shot) to end.
    EXPECT_EQ(Add(0, true), 1u);
    ASSERT_TRUE(rec.AwaitCount(2));
    EXPECT_EQ(rec.Firings(), (std::vector<Firing>{{1, kStart}, {1, kStart}}));
    EXPECT_FALSE(st.RemoveTimer(1));
}

TEST_F(ScheduleThreadTest, EqualDueTimesFireInAscendingIdOrder) {
    const std::uint32_t a = Add(50);
    const std::uint32_t b = Add(50);
    const std::uint32_t c = Add(50);
    ASSERT_EQ(c, 3u);
    Settle(st, clock);
    const std::uint64_t passes = st.GetPassCount();
    clock.advance(50);
    ASSERT_TRUE(rec.AwaitCount(3));
    Settle(st, clock, passes + 1);
    const std::uint32_t t = kStart + 50;
    EXPECT_EQ(rec.Firings(), (std::vector<Firing>{{a, t}, {b, t}, {c, t}}));
}

TEST_F(ScheduleThreadTest, PeriodicTimerDoesNotCatchUpMissedPeriods) {
    const std::uint32_t id = Add(100);
    Settle(st, clock, 1);
    std::uint64_t passes = st.GetPassCount();
    ASSERT_TRUE(clock.set(kStart + 1000));  // the worker wakes late
    ASSERT_TRUE(rec.AwaitCount(1));
    Settle(st, clock, passes + 1);
    clock.advance(50);
    // A one-shot probe forces a pass at +1050; the periodic timer, re-armed
    // from the time it was serviced, is not due in it.
    const std::uint32_t probe = Add(0, true);
    ASSERT_TRUE(rec.AwaitCount(2));
    Settle(st, clock);
    passes = st.GetPassCount();
    clock.advance(50);
    ASSERT_TRUE(rec.AwaitCount(3));
    Settle(st, clock, passes + 1);
    EXPECT_EQ(
        rec.Firings(),
        (std::vector<Firing>{{id, kStart + 1000}, {probe, kStart + 1050}, {id, kStart + 1100}}));
}

TEST_F(ScheduleThreadTest, WaitsAreNeverShorterThanTwentyMilliseconds) {
    const std::uint32_t id = Add(10);
    Settle(st, clock, 1);
    const std::uint64_t passes = st.GetPassCount();
    clock.advance(10);  // due, but the worker sleeps at least 20 ms
    clock.advance(10);
    ASSERT_TRUE(rec.AwaitCount(1));
    Settle(st, clock, passes + 1);
    EXPECT_EQ(st.GetPassCount(), passes + 1);
    EXPECT_EQ(rec.Firings(), (std::vector<Firing>{{id, kStart + 20}}));
}

TEST_F(ScheduleThreadTest, ChangingThePeriod) {
    const std::uint32_t id = Add(100);
    EXPECT_FALSE(st.SetTimerPeriod(id + 1, 10));
    Settle(st, clock, 1);
    std::uint64_t passes = st.GetPassCount();
    clock.advance(50);
    EXPECT_TRUE(st.SetTimerPeriod(id, 100));  // same period: not re-armed
    clock.advance(50);
    ASSERT_TRUE(rec.AwaitCount(1));
    Settle(st, clock, passes + 1);
    EXPECT_EQ(rec.Firings().back(), (Firing{id, kStart + 100}));

    passes = st.GetPassCount();
    clock.advance(40);
    ASSERT_TRUE(st.SetTimerPeriod(id, 30));  // re-armed from now: due at +170
    Settle(st, clock, passes + 1);
    passes = st.GetPassCount();
    clock.advance(30);
    ASSERT_TRUE(rec.AwaitCount(2));
    Settle(st, clock, passes + 1);
    EXPECT_EQ(rec.Firings().back(), (Firing{id, kStart + 170}));
}

TEST_F(ScheduleThreadTest, CallbacksMayRemoveTimersAndThePassGoesOn) {
    // Timer 1 removes itself, timer 2 removes timer 3; timer 4 still fires.
    rec.SetAction([this](std::uint32_t id) {
        if (id == 1) {
            EXPECT_TRUE(st.RemoveTimer(1));
        }
        if (id == 2) {
            EXPECT_TRUE(st.RemoveTimer(3));
        }
    });
    for (int i = 0; i < 4; ++i)
        Add(40);
    Settle(st, clock);
    const std::uint64_t passes = st.GetPassCount();
    clock.advance(40);
    ASSERT_TRUE(rec.AwaitCount(3));
    Settle(st, clock, passes + 1);
    const std::uint32_t t = kStart + 40;
    EXPECT_EQ(rec.Firings(), (std::vector<Firing>{{1, t}, {2, t}, {4, t}}));
    EXPECT_FALSE(st.RemoveTimer(1));
    EXPECT_FALSE(st.RemoveTimer(3));
    EXPECT_TRUE(st.RemoveTimer(2));
    EXPECT_TRUE(st.RemoveTimer(4));
    // A callback may also add a timer; the empty table restarted the ids.
    EXPECT_EQ(Add(0, true), 1u);
}

TEST(ScheduleThreadWrap, TimersFireOnTimeAcrossTheTickWrap) {
    // 50 ms before the 32-bit tick count wraps to 0.
    platform::ManualClock clock(0xFFFFFFFFull - 49);
    Recorder rec;
    CScheduleThread st;
    ASSERT_TRUE(st.Start(THREAD_PRIORITY_NORMAL));
    std::uint32_t id = 0;
    ASSERT_TRUE(st.AddTimer(&rec, 100, &id, false));
    Settle(st, clock, 1);
    const std::uint64_t passes = st.GetPassCount();
    EXPECT_TRUE(rec.Firings().empty());  // its due tick (50) is after the wrap, not past
    clock.advance(99);
    clock.advance(1);
    ASSERT_TRUE(rec.AwaitCount(1));
    Settle(st, clock, passes + 1);
    EXPECT_EQ(rec.Firings(), (std::vector<Firing>{{id, 50}}));
    st.Stop();
}

TEST(ScheduleThreadLife, StartTwiceAndRestart) {
    Recorder rec;
    CScheduleThread st;
    std::uint32_t id = 0;
    // Timers may be registered before the worker runs.
    ASSERT_TRUE(st.AddTimer(&rec, 0, &id, true));
    ASSERT_TRUE(st.Start(THREAD_PRIORITY_NORMAL));
    EXPECT_FALSE(st.Start(THREAD_PRIORITY_NORMAL));
    ASSERT_TRUE(rec.AwaitCount(1));
    st.Stop();
    EXPECT_FALSE(st.IsRunning());
    ASSERT_TRUE(st.Start(THREAD_PRIORITY_NORMAL));
    ASSERT_TRUE(st.AddTimer(&rec, 0, &id, true));
    EXPECT_EQ(id, 1u);
    ASSERT_TRUE(rec.AwaitCount(2));
    EXPECT_FALSE(st.AddTimer(nullptr, 0, &id, true));
    EXPECT_EQ(id, 0u);
}

// A client that blocks in OnTimer until released. Lives for the whole run
// because an abandoned worker returns into it after the test has ended.
class Stuck : public IScheduleClient {
public:
    void OnTimer(std::uint32_t) override {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        inside_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_; });
        inside_ = false;
        cv_.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> guard(mutex_);
        entered_ = released_ = false;
    }
    void AwaitLeft() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return !inside_; });
    }
    void AwaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return entered_; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(mutex_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool inside_ = false;
    bool released_ = false;
};

TEST(ScheduleThreadStress, StopAbandonsAStuckWorkerSafely) {
    static Stuck stuck;
    static Recorder after;  // due in the same pass, after the stuck one
    stuck.Reset();
    after.Clear();
    platform::ManualClock clock(5000);
    {
        auto st = std::make_unique<CScheduleThread>();
        // Both are registered before the worker runs: once the stuck client
        // is entered the worker holds the schedule lock, and adding a timer
        // would wait for it for ever.
        std::uint32_t a = 0, b = 0;
        ASSERT_TRUE(st->AddTimer(&stuck, 0, &a, false));
        ASSERT_TRUE(st->AddTimer(&after, 0, &b, false));
        ASSERT_LT(a, b);  // same due time: the stuck one is called first
        ASSERT_TRUE(st->Start(THREAD_PRIORITY_NORMAL));
        stuck.AwaitEntered();
        std::thread stopper([&] { st->Stop(); });
        // Stop waits 3000 ms of the installed clock for the worker.
        clock.awaitTimedWaiters(1);
        clock.advance(CScheduleThread::kStopTimeoutMs);
        stopper.join();
        EXPECT_FALSE(st->IsRunning());
        // The object may go while the worker is still inside the client.
        st.reset();
    }
    stuck.Release();
    stuck.AwaitLeft();
    // Give the abandoned worker the chance to misbehave, then check it made
    // no further call.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(after.Firings().empty());
}

TEST(ScheduleThreadStress, TimersComeAndGoFromSeveralThreads) {
    Recorder rec;
    CScheduleThread st;
    ASSERT_TRUE(st.Start(THREAD_PRIORITY_NORMAL));
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                std::uint32_t id = 0;
                if (!st.AddTimer(&rec, i % 3, &id, i % 2 == 0))
                    ++failures;
                if (i % 2 == 1 && !st.RemoveTimer(id))
                    ++failures;  // periodic ones are removed by their owner
                if (i % 7 == 0)
                    st.SetTimerPeriod(id, 5);
                if (i % 50 == 0)
                    std::this_thread::sleep_for(1ms);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    st.Stop();
}

}  // namespace
