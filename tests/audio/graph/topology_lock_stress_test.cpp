// The topology lock under load: an audio thread renders rounds that only
// try the lock while the user-interface thread takes nested edit guards on
// the running engine's current topology.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "audio/graph/topology_manager.h"
#include "interfaces/topology_edit_guard.h"
#include "tests/audio/graph/topology_test_support.h"
#include "tests/support/fake_seq_services.h"

namespace {

// Waits (yielding) until done() or a generous deadline; answers done().
template <class Done>
bool LockStressWaitFor(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(TopologyLockStress, RoundsNeverWaitAndEditsWaitOneRoundAtMost) {
    vexil_test::Journal journal;
    auto* document = new vexil_test::FakeAudioDocument(&journal, nullptr, 44100, 16);
    ITopologyManager* made = nullptr;
    ASSERT_EQ(CreateTopologyManager(&made, document, 1), S_OK);
    std::unique_ptr<CTopologyManager> topology(static_cast<CTopologyManager*>(made));
    topology_test::GuardRenderEngine render(topology.get());
    render.SetRunState(IRenderEngine::kRunRunning);
    CAudioSource* source = topology->GetSource();
    source->SetState(TRUE);

    // The user interface's hold: odd while it holds the lock, bumped on
    // each change, so that a round that sees one odd value before and after
    // ran entirely inside one hold.
    std::atomic<std::uint32_t> hold{0};
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> heldRounds{0};
    std::atomic<std::int64_t> renderedWhileHeld{0};
    // Rounds that began while an edit was waiting for the lock and still
    // rendered: the edit would have waited for more than the round in progress.
    std::atomic<std::int64_t> renderedWhileWanted{0};
    std::thread audio([&] {
        while (!stop.load()) {
            const std::uint32_t before = hold.load();
            const bool wanted = topology->IsLockWanted();
            const std::int64_t rendered = source->GetRenderedRounds();
            ASSERT_EQ(source->RenderAudioRound(FALSE, 64), S_OK);
            const bool didRender = source->GetRenderedRounds() != rendered;
            if (wanted && didRender)
                renderedWhileWanted.fetch_add(1);
            if ((before & 1u) && hold.load() == before) {
                heldRounds.fetch_add(1);
                if (didRender)
                    renderedWhileHeld.fetch_add(1);
            }
            std::this_thread::yield();
        }
    });

    constexpr int kEdits = 200;
    for (int i = 0; i < kEdits; ++i) {
        {
            CTopologyEditGuard outer(topology.get(), TOPO_EDIT_DEFAULT);
            hold.fetch_add(1);
            const std::int64_t silentAtStart = source->GetSilentRounds();
            {
                CTopologyEditGuard inner(topology.get(), TOPO_EDIT_REBUILD);
                // Rounds go on, silent, while the edit holds the graph; the
                // second of three began inside this hold and is seen so.
                ASSERT_TRUE(LockStressWaitFor(
                    [&] { return source->GetSilentRounds() >= silentAtStart + 3; }));
            }
            EXPECT_EQ(topology->GetEditDepth(), 1);
            hold.fetch_add(1);
        }
        // And with the graph again once the edit is over.
        const std::int64_t renderedAfter = source->GetRenderedRounds();
        ASSERT_TRUE(
            LockStressWaitFor([&] { return source->GetRenderedRounds() > renderedAfter; }));
    }
    stop.store(true);
    audio.join();

    EXPECT_EQ(renderedWhileWanted.load(), 0);
    EXPECT_EQ(renderedWhileHeld.load(), 0);
    EXPECT_GE(heldRounds.load(), kEdits);
    EXPECT_EQ(topology->GetEditDepth(), 0);
    EXPECT_EQ(topology->GetRebuildCount(), kEdits);
    EXPECT_EQ(render.stopsForEdit, 0);
    topology.reset();
    document->Delete();
}

}  // namespace
