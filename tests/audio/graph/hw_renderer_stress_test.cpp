// The hardware renderer with deliveries from four threads while another thread stops it now
// and then: each round is written once, no buffer of an earlier round is ever written later,
// and a final stop leaves every queue empty.
#include "audio/graph/hw_renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/audio/graph/node_test_support.h"
#include "tests/support/fake_graph_engine_values.h"

namespace {

// Checks writes as they happen. The first float of a buffer is the number of the round that filled
// it, so a buffer left over from an earlier round no longer matches currentRound. The table counts
// writes per round and device position, and wrong collects mismatches and repeats alike.
class CountingOutputDevices final : public IOutputDeviceSet {
public:
    CountingOutputDevices() { SetOutputDeviceSet(this); }
    ~CountingOutputDevices() { SetOutputDeviceSet(nullptr); }
    std::int32_t GetOutputDeviceCount() override { return 4; }
    HRESULT WriteOutputDevice(std::int32_t position, IMediaSample* sample, std::uint32_t) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        const float value = reinterpret_cast<const float*>(p)[0];
        std::lock_guard<std::mutex> lock(m);
        const int round = currentRound.load();
        // The post-increment lets the first write of a round through as 0 and catches a second one
        // as 1. A write that never comes is not counted here, since a stop may have emptied a
        // queue in the middle of the round.
        if (static_cast<int>(value) != round || written[static_cast<std::size_t>(round)][position]++ != 0)
            wrong.fetch_add(1);
        return S_OK;
    }
    HRESULT WriteSilentBlock(std::int32_t) override { return S_OK; }
    HRESULT EnableOutputDevice(std::int32_t, std::uint32_t) override { return S_OK; }
    bool AlwaysOpenAllDevices() override { return false; }

    std::mutex m;
    std::atomic<int> currentRound{0};
    std::atomic<int> wrong{0};
    std::vector<std::array<int, 4>> written;
};

TEST(HwRendererStressTest, ConcurrentDeliveriesWriteEachRoundOnce) {
    constexpr int kRounds = 1000;
    node_test::EnginePool pool(64, 1024);
    vexil_test::FakeGraphEngineValues engine;
    CountingOutputDevices devices;
    // The device set indexes this table without growing it, so the 1000 rows must exist before the
    // first delivery.
    devices.written.assign(kRounds, {0, 0, 0, 0});
    CHwRenderer* renderer = nullptr;
    ASSERT_EQ(CHwRenderer::Create(&renderer), S_OK);
    renderer->SetExpectedInputs(4);
    std::atomic<int> round{-1};
    std::atomic<int> done{0};
    std::atomic<bool> stopping{false};
    std::vector<std::thread> threads;
    // Numbering starts at 1 because input 0 is the renderer's placeholder.
    for (int i = 1; i <= 4; ++i) {
        threads.emplace_back([&, i] {
            for (int r = 0; r < kRounds; ++r) {
                while (round.load() != r)
                    std::this_thread::yield();
                IMediaSample* s = nullptr;
                while (GetSampleBuffer(&s, 1, "stress") != S_OK)
                    std::this_thread::yield();
                s->SetActualDataLength(64 * 8);
                BYTE* p = nullptr;
                s->GetPointer(&p);
                std::fill_n(reinterpret_cast<float*>(p), 128, static_cast<float>(r));
                renderer->PutInput(static_cast<std::uint32_t>(i), s);
                s->Release();
                // Counted only after PutInput has returned, so that the main thread does not reset
                // the round while one of its deliveries is still running.
                done.fetch_add(1);
            }
        });
    }
    std::thread stopper([&] {
        int n = 0;
        while (!stopping.load()) {
            if (++n % 7 == 0)
                renderer->Stop();
            std::this_thread::yield();
        }
    });
    for (int r = 0; r < kRounds; ++r) {
        // The reset and the new currentRound must come before round is stored, because that store
        // releases the four threads. In the other order a fast delivery could be compared with the
        // previous number.
        renderer->ResetRound();
        devices.currentRound.store(r);
        round.store(r);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (done.load() < 4 * (r + 1) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    stopping.store(true);
    stopper.join();
    for (std::thread& t : threads)
        t.join();
    // With the stopper and the delivering threads joined, nothing can queue a buffer after this
    // stop, so the queues checked below have to be empty.
    renderer->Stop();
    EXPECT_EQ(done.load(), 4 * kRounds);
    EXPECT_EQ(devices.wrong.load(), 0);
    EXPECT_EQ(renderer->RemainingInputs(), 0);
    for (std::uint32_t k = 0; k < renderer->InputCount(); ++k)
        EXPECT_EQ(renderer->Input(k)->queue.Peek(), nullptr);
    delete renderer;
}

}  // namespace
