// Pulse requests begun and ended on two threads while the references to the
// context go away one by one: whichever thread lets go last unwinds the
// requests still open, and the engine-wide count comes back to where it was.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "midi/engine/engine_threads.h"
#include "midi/engine/seq_engine.h"
#include "midi/host/midi_fx_context.h"

namespace {

TEST(MfxHostContextStress, OpenPulseRequestsUnwindWhoeverReleasesLast) {
    const std::int32_t before = InputThread().GetPulseClientCount();
    constexpr int kRounds = 20;
    constexpr int kIterations = 400;
    for (int round = 0; round < kRounds; ++round) {
        CMidiFxContext* context = CMidiFxContext::Create(nullptr);
        ASSERT_NE(context, nullptr);
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            context->AddRef();  // the thread's own reference
            threads.emplace_back([context, &ready, &go] {
                IMfxInputPulse* pulses = context;
                ready.fetch_add(1);
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < kIterations; ++i) {
                    pulses->BeginPulses();
                    pulses->BeginPulses();
                    pulses->EndPulses();
                    if (i % 16 == 0)
                        std::this_thread::yield();
                }
                pulses->Release();
            });
        }
        while (ready.load() < 2)
            std::this_thread::yield();
        go.store(true);
        context->Release();  // the creation reference goes while they run
        for (std::thread& t : threads)
            t.join();
        ASSERT_EQ(InputThread().GetPulseClientCount(), before) << round;
    }
}

}  // namespace
