#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "audio/data/aud_worker_thread.h"
#include "platform/system/clock.h"

namespace {

using platform::ManualClock;

// Counts its cycles; a test can block until a number of them has run, and
// can hold a cycle inside Work until it lets it go.
class WorkerTestClient : public IAudThreadClient {
public:
    std::uint32_t Work() override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++cycles_;
        inside_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !hold_; });
        inside_ = false;
        return cycles_;
    }
    void awaitCycles(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return cycles_ >= n; });
    }
    int cycles() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cycles_;
    }
    bool inside() {
        std::lock_guard<std::mutex> lock(mutex_);
        return inside_;
    }
    void hold(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = on;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int cycles_ = 0;
    bool inside_ = false;
    bool hold_ = false;
};

// Moves the manual clock 1 ms at a time until the client has run n cycles;
// returns the milliseconds it took. Waits end at their deadline whenever the
// worker gets round to them, so this never undercounts the time a cycle needed.
std::uint64_t workerTestRunUntilCycle(ManualClock& clock, WorkerTestClient& client, int n) {
    std::uint64_t ms = 0;
    while (client.cycles() < n) {
        clock.advance(1);
        ++ms;
        std::this_thread::yield();
    }
    return ms;
}

TEST(AudWorkerThread, StartsPausedAndOnlyOnce) {
    ManualClock clock;
    WorkerTestClient client;
    CAudWorkerThread worker;
    worker.Stop();  // never started: nothing happens
    EXPECT_FALSE(worker.IsStarted());
    EXPECT_TRUE(worker.IsPaused());

    worker.SetClient(&client);
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start());
    EXPECT_TRUE(worker.IsStarted());
    // Paused: the thread waits without a deadline, whatever time passes.
    clock.advance(1000);
    EXPECT_EQ(clock.timedWaiters(), 0u);
    EXPECT_EQ(client.cycles(), 0);

    worker.Resume();
    EXPECT_GE(workerTestRunUntilCycle(clock, client, 1), 20u);
    worker.Stop();
    EXPECT_FALSE(worker.IsStarted());
    EXPECT_EQ(client.cycles(), 1);

    // Stopped objects start again.
    ASSERT_TRUE(worker.Start());
    worker.Stop();
}

TEST(AudWorkerThread, WaitTimePacesCyclesAndSignalsRunNone) {
    ManualClock clock;
    WorkerTestClient client;
    CAudWorkerThread worker;
    worker.SetClient(&client);
    ASSERT_TRUE(worker.Start());
    worker.Resume();
    EXPECT_GE(workerTestRunUntilCycle(clock, client, 1), 20u);
    // From here every wait starts clean (no signal pending): each cycle comes
    // exactly 20 ms after the previous one.
    for (int round = 2; round <= 4; ++round) {
        clock.awaitTimedWaiters(1);
        clock.advance(19);
        clock.awaitTimedWaiters(1);
        EXPECT_EQ(client.cycles(), round - 1);
        clock.advance(1);
        client.awaitCycles(round);
    }
    // Pause and resume wake the loop; neither runs a cycle of its own, and the
    // next one comes a full wait time after the last signal.
    for (int i = 0; i < 10; ++i) {
        worker.Pause();
        worker.Resume();
    }
    EXPECT_GE(workerTestRunUntilCycle(clock, client, 5), 20u);
    worker.Stop();
    EXPECT_EQ(client.cycles(), 5);
}

// Hold returns only after the cycle in progress, and no cycle begins after
// it until Resume.
TEST(AudWorkerThread, HoldWaitsOutTheCycleInProgress) {
    WorkerTestClient client;
    CAudWorkerThread worker;
    worker.SetClient(&client);
    worker.SetWaitTime(0);
    ASSERT_TRUE(worker.Start());
    client.hold(true);
    worker.Resume();
    client.awaitCycles(1);

    std::atomic<bool> held{false};
    bool insideAtReturn = true;
    std::thread holder([&] {
        worker.Hold();
        insideAtReturn = client.inside();
        held.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(held.load()) << "Hold returned while Work ran";
    client.hold(false);
    holder.join();
    EXPECT_FALSE(insideAtReturn);
    EXPECT_TRUE(worker.IsPaused());
    const int cycles = client.cycles();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(client.cycles(), cycles) << "a cycle ran after Hold";

    worker.Resume();
    client.awaitCycles(cycles + 1);
    worker.Stop();
}

TEST(AudWorkerThread, WorkOutlastingStopKeepsItsState) {
    ManualClock clock;
    WorkerTestClient stuck;
    auto worker = std::make_unique<CAudWorkerThread>();
    worker->SetClient(&stuck);
    worker->SetWaitTime(0);
    ASSERT_TRUE(worker->Start());
    stuck.hold(true);
    worker->Resume();
    stuck.awaitCycles(1);

    std::thread stopper([&] { worker->Stop(); });
    clock.awaitTimedWaiters(1);  // Stop waiting for the thread
    clock.advance(CAudWorkerThread::kStopTimeoutMs);
    stopper.join();
    EXPECT_FALSE(worker->IsStarted());
    EXPECT_TRUE(stuck.inside());

    // The object is usable again while the old thread is still inside Work.
    WorkerTestClient fresh;
    worker->SetClient(&fresh);
    worker->SetWaitTime(20);
    ASSERT_TRUE(worker->Start());

    stuck.hold(false);  // the old thread finishes its cycle and ends
    worker.reset();     // joins both threads
    EXPECT_EQ(stuck.cycles(), 1);
    EXPECT_EQ(fresh.cycles(), 0);
}

}  // namespace
