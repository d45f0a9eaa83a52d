// The spin lock of the rendering threads: a waiter of real-time priority that shares the
// holder's processor must still let the holder run and free the lock, not keep it waiting until
// the system throttles real-time threads (or for ever).
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "audio/plugins/alloc/spin_lock.h"
#include "platform/system/thread.h"

namespace {

using namespace std::chrono_literals;

bool PinCurrentThread(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

TEST(SpinLockTest, ARealTimeWaiterOnTheHoldersProcessorStillLetsTheHolderFreeTheLock) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int shared = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && shared < 0; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) shared = cpu;
    if (shared < 0 || CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "needs a second processor for the test's own thread";

    CSpinLock lock;
    std::atomic<bool> held{false}, waiting{false}, got{false}, noRealTime{false};
    std::thread holder([&] {
        ASSERT_TRUE(PinCurrentThread(shared));
        lock.Lock();
        held = true;
        // Off the processor while the waiter starts spinning; from then on the holder can run
        // only when the waiter lets it.
        while (!waiting && !noRealTime) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(5ms);
        lock.Unlock();
    });
    while (!held) std::this_thread::sleep_for(1ms);
    std::thread waiter([&] {
        ASSERT_TRUE(PinCurrentThread(shared));
        if (!platform::SetCurrentThreadPriority(THREAD_PRIORITY_TIME_CRITICAL)) {
            noRealTime = true;
            return;
        }
        waiting = true;
        lock.Lock();
        got = true;
        lock.Unlock();
    });
    // Without the waiter's help the holder runs only when the system throttles the real-time
    // class, after it has had its share of each period (0.95 s of every second by default), or
    // never where no share is set: the lock must come free well before that.
    auto patience = std::chrono::microseconds(10s);
    if (FILE* f = std::fopen("/proc/sys/kernel/sched_rt_runtime_us", "r")) {
        long runtime = -1;
        if (std::fscanf(f, "%ld", &runtime) == 1 && runtime > 0)
            patience = std::chrono::microseconds(runtime / 2);
        std::fclose(f);
    }
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!got && !noRealTime && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    const bool starved = !got && !noRealTime;
    if (starved) {
        // Take the waiter out of the real-time class so that the holder can run and the test end.
        sched_param ordinary{};
        pthread_setschedparam(waiter.native_handle(), SCHED_OTHER, &ordinary);
    }
    waiter.join();
    holder.join();
    if (noRealTime) GTEST_SKIP() << "the system grants no real-time priority here";
    EXPECT_FALSE(starved) << "the waiter kept the holder off its processor";
    EXPECT_TRUE(got.load());
}

}  // namespace
