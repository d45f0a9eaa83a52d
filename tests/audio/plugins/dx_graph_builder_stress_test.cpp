// A plug-in graph run, paused and stopped on one thread while another thread
// holds and lets go of the engine clock, as the audio layer's start and stop
// do: a run either finds no clock or reads one it holds itself.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/host/dx_graph_builder.h"
#include "tests/audio/plugins/dx_graph_support.h"

namespace {

// Reads nothing of the program: the clock's time stays 0.
class DgsSources final : public CAudRefClock::Sources {
public:
    bool PositionSourceMs(std::uint32_t*) override { return false; }
    std::int32_t ActiveSampleRate() override { return 0; }
    IWaveDev* Engine() override { return nullptr; }
};

TEST(DxGraphBuilderStress, RunsWhileTheEngineClockComesAndGoes) {
    DgsSources sources;
    SetAudRefClockSources(&sources);
    dx_graph_test::DgFilter sink("sink", 1, 0);
    {
        platform::com::ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(CreateGraphBuilder(graph.GetAddressOf()), S_OK);
        ASSERT_EQ(graph->AddFilter(&sink, u"Sink"), S_OK);
        platform::com::ComPtr<IMediaControl> control;
        ASSERT_EQ(graph.As(&control), S_OK);

        constexpr int kRounds = 2000;
        std::atomic<bool> done{false};
        std::atomic<int> unexpected{0};
        std::thread clockThread([&] {
            while (!done.load()) {
                ProgramAudRefClockHook().EnsureAudRefClock();
                std::this_thread::yield();
                ProgramAudRefClockHook().ReleaseAudRefClock();
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < kRounds; ++i) {
            const HRESULT ran = control->Run();
            if (ran != S_OK && ran != E_FAIL)
                unexpected.fetch_add(1);
            if (control->Pause() != S_OK || control->Stop() != S_OK)
                unexpected.fetch_add(1);
            std::this_thread::yield();
        }
        done.store(true);
        clockThread.join();
        EXPECT_EQ(unexpected.load(), 0);

        // With the clock held the graph runs.
        ProgramAudRefClockHook().EnsureAudRefClock();
        EXPECT_EQ(control->Run(), S_OK);
        OAFilterState state = 0;
        ASSERT_EQ(control->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Running);
        EXPECT_EQ(control->Stop(), S_OK);
        ProgramAudRefClockHook().ReleaseAudRefClock();
    }
    EXPECT_EQ(sink.refs, 1u);
    SetAudRefClockSources(nullptr);
}

}  // namespace
