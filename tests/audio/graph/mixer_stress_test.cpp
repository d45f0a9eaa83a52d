// The mixer under concurrent delivery: inputs filled from their own threads while another
// thread pulls rounds. Every round mixes exactly one sample of every input, in order.
#include "audio/graph/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/audio/graph/node_test_support.h"
#include "tests/support/fake_graph_engine_values.h"

namespace {

// `inputs` inputs filled by `threads` threads (thread t fills every input i with i % threads ==
// t, in order) while this thread pulls kRounds rounds; every round must be the sum of exactly
// one sample of every input.
void DeliverConcurrently(int inputs, int threads) {
    constexpr int kRounds = 400;
    constexpr int kAhead = 3;  // samples an input may queue before its round is mixed
    constexpr std::uint32_t kFrames = 64;
    node_test::EnginePool pool(static_cast<LONG>(std::max(96, inputs * (kAhead + 2) + 32)), 4096);
    vexil_test::FakeGraphEngineValues engine;
    CMixer* mixer = nullptr;
    ASSERT_EQ(CMixer::Create(&mixer, nullptr), S_OK);
    mixer->SetSampleRate(48000);
    for (int i = 0; i < inputs; ++i) {
        ASSERT_EQ(mixer->AddInputStream(nullptr), S_OK);
        ASSERT_EQ(mixer->EnableInput(static_cast<std::uint32_t>(i), 1), S_OK);
    }
    std::atomic<int> mixed{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t) {
        producers.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                while (r - mixed.load() >= kAhead)
                    std::this_thread::yield();
                for (int i = t; i < inputs; i += threads) {
                    IMediaSample* s = nullptr;
                    while (GetSampleBuffer(&s, 1, "stress") != S_OK)
                        std::this_thread::yield();
                    s->SetActualDataLength(kFrames * 2 * 4);
                    BYTE* p = nullptr;
                    s->GetPointer(&p);
                    float* f = reinterpret_cast<float*>(p);
                    for (std::uint32_t k = 0; k < kFrames * 2; ++k)
                        f[k] = static_cast<float>(r + 1);
                    if (mixer->PutInput(static_cast<std::uint32_t>(i), s) != S_OK)
                        failures.fetch_add(1);
                    s->Release();
                }
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (mixed.load() < kRounds && std::chrono::steady_clock::now() < deadline) {
        IMediaSample* out = nullptr;
        const HRESULT hr = mixer->GetOutput(0, &out);
        if (hr == S_FALSE) {
            std::this_thread::yield();
            continue;
        }
        if (hr != S_OK) {
            failures.fetch_add(1);
            continue;
        }
        BYTE* p = nullptr;
        out->GetPointer(&p);
        const float* f = reinterpret_cast<const float*>(p);
        const float want = static_cast<float>(inputs * (mixed.load() + 1));
        if (out->GetActualDataLength() != static_cast<LONG>(kFrames * 8) || f[0] != want || f[kFrames * 2 - 1] != want)
            failures.fetch_add(1);
        out->Release();
        mixed.fetch_add(1);
    }
    for (std::thread& t : producers)
        t.join();
    EXPECT_EQ(mixed.load(), kRounds);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mixer->PendingCount(), 0u);
    IMediaSample* out = nullptr;
    EXPECT_EQ(mixer->GetOutput(0, &out), S_FALSE);
    delete mixer;
}

TEST(MixerStressTest, ConcurrentDeliveryMixesEachRoundOnce) {
    DeliverConcurrently(4, 4);
}

// Enough inputs for several mix groups: deliveries sum groups on their own threads, some of
// them while the previous round's samples are still being dropped.
TEST(MixerStressTest, ConcurrentDeliveryIntoMixGroupsMixesEachRoundOnce) {
    DeliverConcurrently(2 * static_cast<int>(CMixer::kMixGroupSize) + 5, 4);
}

}  // namespace
