// Rounds with mix workers on one thread while the user interface edits the
// graph under edit guards: solo buses, bus inputs and the streams' activity,
// which follows their buses' connections. Rounds that meet an edit are
// silent; the others deliver every stream, and no mixer input keeps samples
// waiting across rounds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/graph/mix_schedule.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/topology_edit_guard.h"
#include "tests/audio/graph/round_test_support.h"

namespace {

class RenderRoundStress : public round_test::RoundFixture {};

TEST_F(RenderRoundStress, RoundsWithWorkersGoOnWhileTheUserInterfaceEdits) {
    Build(3);
    devices.record = false;
    engine.current = topology.get();
    engine.state.SetRunState(IRenderEngine::kRunRunning);
    CMixSchedule schedule;
    ASSERT_EQ(schedule.Start(4), S_OK);
    source->SetMixSchedule(&schedule);
    ASSERT_EQ(source->Seek(1000), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);

    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> rounds{0};
    std::atomic<int> failures{0};
    std::thread audio([&] {
        schedule.RegisterThread(0, 1);
        while (!stop.load()) {
            if (FAILED(source->RenderAudioRound(FALSE, 0)))
                failures.fetch_add(1);
            rounds.fetch_add(1);
            std::this_thread::yield();
        }
    });

    auto waitForRounds = [&](std::int64_t target) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (rounds.load() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return rounds.load() >= target;
    };
    constexpr int kEdits = 120;
    for (int i = 0; i < kEdits; ++i) {
        const std::int32_t track = kFirstTrack + i % 3;
        {
            CTopologyEditGuard guard(topology.get(), TOPO_EDIT_DEFAULT);
            ASSERT_EQ(topology->SetBusSolo(track, (i & 1) ? FALSE : TRUE), S_OK);
            ASSERT_EQ(topology->EnableNodeInput(track, 0, (i & 2) ? TRUE : FALSE), S_OK);
            source->UpdateActiveStreams();
        }
        ASSERT_TRUE(waitForRounds(rounds.load() + 2));
    }
    {
        CTopologyEditGuard guard(topology.get(), TOPO_EDIT_DEFAULT);
        for (std::int32_t t = 0; t < 3; ++t) {
            topology->SetBusSolo(kFirstTrack + t, FALSE);
            topology->EnableNodeInput(kFirstTrack + t, 0, TRUE);
        }
        source->UpdateActiveStreams();
    }
    const std::int64_t renderedBefore = source->GetRenderedRounds();
    const int writesBefore = devices.writes.load();
    ASSERT_TRUE(waitForRounds(rounds.load() + 20));
    stop.store(true);
    audio.join();
    source->SetMixSchedule(nullptr);
    schedule.Stop();

    EXPECT_EQ(failures.load(), 0);
    // A mixer waiting for an input that never comes would queue the others'
    // samples until the pool runs dry; a round holds a handful at most.
    EXPECT_LT(pool.Impl()->PeakInUse(), 32) << "samples pile up in a mixer input";
    EXPECT_GT(source->GetRenderedRounds(), renderedBefore) << "rounds render again after the edits";
    EXPECT_EQ(schedule.Queued(), 0u);
    EXPECT_GT(devices.writes.load(), writesBefore) << "the renderer writes the streams again";
    engine.current = nullptr;
}

}  // namespace
