#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "audio/data/aud_worker_thread.h"

namespace {

class StressTestClient : public IAudThreadClient {
public:
    std::uint32_t Work() override {
        std::uint32_t x = cycles.fetch_add(1, std::memory_order_relaxed);
        for (int i = 0; i < 200; ++i)
            x = x * 1664525u + 1013904223u;  // a little work
        sink.store(x, std::memory_order_relaxed);
        return x;
    }
    std::atomic<std::uint32_t> cycles{0};
    std::atomic<std::uint32_t> sink{0};
};

// Start, pause, resume, wait-time changes and stop from a controlling thread
// while Work runs back to back on the worker.
TEST(AudWorkerThreadStress, PauseResumeStopStorm) {
    StressTestClient client;
    CAudWorkerThread worker;
    worker.SetClient(&client);
    for (int round = 0; round < 60; ++round) {
        worker.SetWaitTime(round % 3 == 0 ? 1 : 0);
        ASSERT_TRUE(worker.Start());
        for (int i = 0; i < 40; ++i) {
            worker.Resume();
            if (i % 7 == 0)
                std::this_thread::yield();
            worker.Pause();
            worker.SetWaitTime(i % 2);
        }
        // End each round running: wait for a cycle, then stop. Stop returns
        // once the thread has ended, so no cycle comes after it.
        const std::uint32_t before = client.cycles.load();
        worker.Resume();
        while (client.cycles.load() == before)
            std::this_thread::yield();
        worker.Stop();
        const std::uint32_t after = client.cycles.load();
        std::this_thread::yield();
        EXPECT_EQ(client.cycles.load(), after);
    }
}

}  // namespace
