// Pulse requests begun and ended on two threads while the references to the
// context go away one by one: whichever thread lets go last unwinds the
// requests still open, and the engine-wide count comes back to where it was.
// Surplus ends never take the count below what other contexts hold.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "midi/engine/engine_threads.h"
#include "midi/engine/seq_engine.h"
#include "midi/host/midi_fx_context.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "tests/support/fake_seq_project.h"

namespace {

TEST(MfxHostContextStress, OpenPulseRequestsUnwindWhoeverReleasesLast) {
    // Another context's plug-in keeps one request open throughout.
    CMidiFxContext* bystander = CMidiFxContext::Create(nullptr);
    ASSERT_NE(bystander, nullptr);
    bystander->BeginPulses();
    const std::int32_t before = InputThread().GetPulseClientCount();
    std::atomic<std::int32_t> lowest{before};
    constexpr int kRounds = 10;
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
                    if (i % 3 == 0) {
                        pulses->EndPulses();
                        pulses->EndPulses();  // one more than was begun
                    }
                    if (i % 16 == 0)
                        std::this_thread::yield();
                }
                pulses->Release();
            });
        }
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done.load()) {
                const std::int32_t now = InputThread().GetPulseClientCount();
                if (now < lowest.load())
                    lowest.store(now);
                std::this_thread::yield();
            }
        });
        while (ready.load() < 2)
            std::this_thread::yield();
        go.store(true);
        context->Release();  // the creation reference goes while they run
        for (std::thread& t : threads)
            t.join();
        done.store(true);
        watcher.join();
        ASSERT_EQ(InputThread().GetPulseClientCount(), before) << round;
    }
    EXPECT_GE(lowest.load(), before) << "surplus ends took another context's pulses";
    bystander->Release();
    EXPECT_EQ(InputThread().GetPulseClientCount(), before - 1);
}

// Plug-ins on two threads keep asking their contexts (the project's own and
// a chain's) while the user-interface thread tears the project down: no call
// reads the project once its teardown began, and every call after answers
// from no project.
class MfxProjectGoneStress : public vexil_test::SeqFixture {
protected:
    MfxProjectGoneStress() { SetMidiFxContextFactory(&MidiFxContextFactory()); }
    ~MfxProjectGoneStress() override { SetMidiFxContextFactory(nullptr); }
};

TEST_F(MfxProjectGoneStress, ProjectTornDownWhilePlugInsAsk) {
    constexpr int kRounds = 15;
    for (int round = 0; round < kRounds; ++round) {
        CreateSeq();
        auto* own = static_cast<CMidiFxContext*>(seq->GetMidiFxContext());
        ASSERT_NE(own, nullptr);
        own->AddRef();
        CMidiFxContext* chain = CMidiFxContext::Create(seq);
        ASSERT_NE(chain, nullptr);
        std::atomic<bool> gone{false};
        std::atomic<int> callsAfter{0};
        std::atomic<int> wrongAfter{0};
        std::atomic<int> started{0};
        std::vector<std::thread> plugIns;
        for (CMidiFxContext* context : {own, chain}) {
            plugIns.emplace_back([&, context] {
                started.fetch_add(1);
                while (callsAfter.load() < 200) {
                    const bool goneBefore = gone.load();
                    const std::int32_t tempos = context->GetTempoEntryCount();
                    std::int32_t m = 0, b = 0, t = 0;
                    context->TickToMbt(1920, &m, &b, &t);
                    context->GetMarkerCount();
                    context->TickToMilliseconds(960);
                    if (goneBefore) {
                        callsAfter.fetch_add(1);
                        if (tempos != 0)
                            wrongAfter.fetch_add(1);
                    }
                }
            });
        }
        while (started.load() < 2)
            std::this_thread::yield();
        ASSERT_EQ(CSeq::Destroy(seq), S_OK);
        seq = nullptr;
        gone.store(true);
        for (std::thread& t : plugIns)
            t.join();
        EXPECT_EQ(wrongAfter.load(), 0) << round;
        own->Release();
        chain->Release();
    }
}

}  // namespace
