#include "platform/system/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/system/clock.h"
#include "platform/system/sync.h"

namespace {

using platform::Event;
using platform::ManualClock;
using platform::Thread;

TEST(Thread, RunsTheBodyUnderItsNameAndIdWithTheKernelsLengthLimit) {
    struct Case {
        std::string name;
        std::string kept;
    };
    const Case cases[] = {
        {"vexil-play", "vexil-play"},
        {"exactly15-bytes", "exactly15-bytes"},
        {"a-much-longer-thread-name", "a-much-longer-t"},
        // A two-byte character across the limit goes as a whole.
        {"abcdefghijklmn\xC3\xA9z", "abcdefghijklmn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Thread thread;
        char seenName[16] = {};
        std::uint32_t seenId = 0;
        ASSERT_TRUE(thread.Start(c.name, [&] {
            pthread_getname_np(pthread_self(), seenName, sizeof seenName);
            seenId = GetCurrentThreadId();
        }));
        const std::uint32_t id = thread.Id();
        thread.Join();
        EXPECT_EQ(std::string(seenName), c.kept);
        EXPECT_EQ(seenId, id);
        EXPECT_NE(id, 0u);
        EXPECT_NE(id, GetCurrentThreadId());
    }
}

TEST(Thread, StartsOnlyOnceAndNeedsABody) {
    Thread thread;
    EXPECT_EQ(thread.Id(), 0u);
    EXPECT_FALSE(thread.Start("empty", {}));
    Event release;
    ASSERT_TRUE(thread.Start("once", [&] { release.Wait(INFINITE); }));
    EXPECT_FALSE(thread.Start("twice", [] {}));
    release.Set();
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
}

// Whatever the process may do, a level reported as applied is really in force, time-critical
// is real-time scheduling, and normal can always be restored, even after idle.
TEST(Thread, PriorityReportsWhatTheSystemApplied) {
    Event release;
    pthread_t handle{};
    Event started;
    Thread thread;
    ASSERT_TRUE(thread.Start("prio", [&] {
        handle = pthread_self();
        started.Set();
        release.Wait(INFINITE);
    }));
    started.Wait(INFINITE);

    auto niceOf = [&] {
        errno = 0;
        return getpriority(PRIO_PROCESS, thread.Id());
    };
    auto policyOf = [&] {
        int policy = -1;
        sched_param param{};
        pthread_getschedparam(handle, &policy, &param);
        return policy;
    };

    struct Level {
        int priority;
        int nice;  // for the normal policy
    };
    const Level sequence[] = {
        {THREAD_PRIORITY_IDLE, 19},         {THREAD_PRIORITY_NORMAL, 0},
        {THREAD_PRIORITY_LOWEST, 10},       {THREAD_PRIORITY_BELOW_NORMAL, 5},
        {THREAD_PRIORITY_NORMAL, 0},        {THREAD_PRIORITY_ABOVE_NORMAL, -5},
        {THREAD_PRIORITY_HIGHEST, -10},     {THREAD_PRIORITY_NORMAL, 0},
        {THREAD_PRIORITY_TIME_CRITICAL, 0}, {THREAD_PRIORITY_IDLE, 19},
        {THREAD_PRIORITY_NORMAL, 0},
    };
    for (const auto& level : sequence) {
        SCOPED_TRACE(level.priority);
        const bool applied = thread.SetPriority(level.priority);
        if (level.priority == THREAD_PRIORITY_TIME_CRITICAL) {
            EXPECT_EQ(policyOf(), applied ? SCHED_FIFO : SCHED_OTHER);
            continue;
        }
        EXPECT_EQ(policyOf(), SCHED_OTHER);
        if (level.priority == THREAD_PRIORITY_NORMAL) {
            EXPECT_TRUE(applied);
        }
        if (applied) {
            EXPECT_EQ(niceOf(), level.nice);
        }
    }
    EXPECT_FALSE(thread.SetPriority(7));

    release.Set();
    thread.Join();
    EXPECT_FALSE(thread.SetPriority(THREAD_PRIORITY_NORMAL));
}

// Time-critical asks for the default real-time priority held under the ceiling; a ceiling of 0
// takes the refusal path whatever the system would grant.
TEST(Thread, TimeCriticalKeepsUnderTheRealTimeCeiling) {
    Event release;
    Event started;
    pthread_t handle{};
    Thread thread;
    ASSERT_TRUE(thread.Start("ceiling", [&] {
        handle = pthread_self();
        started.Set();
        release.Wait(INFINITE);
    }));
    started.Wait(INFINITE);
    struct Case {
        int ceiling;
        int fifo;  // the real-time priority when granted; 0: never real-time
    };
    const int saved = platform::GetRealTimeCeiling();
    for (const Case c : {Case{99, platform::kDefaultRealTimePriority}, Case{9, 9}, Case{1, 1}, Case{0, 0},
                         Case{-3, 0}, Case{99, platform::kDefaultRealTimePriority}}) {
        SCOPED_TRACE(c.ceiling);
        platform::SetRealTimeCeiling(c.ceiling);
        ASSERT_TRUE(thread.SetPriority(THREAD_PRIORITY_NORMAL));
        const bool applied = thread.SetPriority(THREAD_PRIORITY_TIME_CRITICAL);
        int policy = -1;
        sched_param param{};
        ASSERT_EQ(pthread_getschedparam(handle, &policy, &param), 0);
        if (c.fifo == 0) {
            EXPECT_FALSE(applied);
        }
        if (applied) {
            // A real-time allowance (RLIMIT_RTPRIO) below the ceiling may lower it further.
            EXPECT_EQ(policy, SCHED_FIFO);
            EXPECT_LE(param.sched_priority, c.fifo);
            EXPECT_GE(param.sched_priority, 1);
        } else {
            EXPECT_EQ(policy, SCHED_OTHER);
        }
    }
    platform::SetRealTimeCeiling(saved);
    release.Set();
    thread.Join();
}

TEST(Thread, WaitForExitGivesUpAfterTheVirtualTimeout) {
    ManualClock clock(100);
    Event release;
    Thread worker;
    EXPECT_TRUE(worker.WaitForExit(0));  // nothing started
    ASSERT_TRUE(worker.Start("worker", [&] { release.Wait(INFINITE); }));

    bool ended = true;
    std::thread waiter([&] { ended = worker.WaitForExit(3000); });
    clock.awaitTimedWaiters(1);
    clock.advance(3000);
    waiter.join();
    EXPECT_FALSE(ended);
    EXPECT_TRUE(worker.Joinable());

    release.Set();
    EXPECT_TRUE(worker.WaitForExit(INFINITE));
    worker.Join();
}

TEST(Sleep, WaitsForVirtualTime) {
    ManualClock clock(0xFFFFFFFFull - 100);
    const std::uint64_t start = clock.nowMs();
    std::uint64_t wokeAt = 0;
    std::thread sleeper([&] {
        Sleep(250);
        wokeAt = GetTickCount64();
    });
    clock.awaitTimedWaiters(1);
    clock.advance(249);
    clock.advance(1);
    sleeper.join();
    EXPECT_EQ(wokeAt, start + 250);

    Sleep(0);  // only yields: returns without any time passing
    EXPECT_EQ(clock.nowMs(), start + 250);
}

}  // namespace
