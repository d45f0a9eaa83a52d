// Attaching and detaching a node's automation while the engine plays: the
// audio thread renders rounds through two track buses and the output bus,
// reading their output controls (the track mute, the mixer's gain and pan
// lists), while the user-interface thread makes and drops those controls
// over and over. Rounds must never see a list in the middle of its change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/graph/audio_bus.h"
#include "audio/plugins/params/aud_param_collection.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "interfaces/automation.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

using platform::com::ComPtr;

class NodeAutomationStress : public round_test::RoundFixture {
protected:
    void SetUp() override {
        RoundFixture::SetUp();
        ASSERT_TRUE(documents.Registered());
        automation = documents.NewDocument(&time);
        ASSERT_TRUE(automation);
        automationOverride_ = automation.Get();
        RegisterAudioParamConnections();
        SetAudParamCollectionFactory(&CreateAudParamCollection);
    }
    void TearDown() override {
        StopAudio();
        engine.SetRunState(IRenderEngine::kRunStopped);
        engine.current = nullptr;
        RoundFixture::TearDown();
        SetAudParamCollectionFactory(nullptr);
        UnregisterAudioParamConnections();
    }
    // The audio thread: rounds one after another until stopped.
    void StartAudio() {
        devices.record = false;
        ASSERT_EQ(source->Seek(0), S_OK);
        ASSERT_EQ(source->StartStreaming(), S_OK);
        audio = std::thread([this] {
            while (!stop.load()) {
                if (source->RenderAudioRound(FALSE, 0) != S_OK)
                    failedRounds.fetch_add(1);
                std::this_thread::yield();
            }
        });
    }
    void StopAudio() {
        stop.store(true);
        if (audio.joinable())
            audio.join();
    }
    // Waits (yielding) until a round has rendered with the graph since the
    // call; false after a generous deadline.
    bool WaitForRenderedRound() {
        const std::int64_t before = source->GetRenderedRounds();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (source->GetRenderedRounds() <= before) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    vexil_test::PelmoxaDocuments documents;
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> automation;
    std::thread audio;
    std::atomic<bool> stop{false};
    std::atomic<int> failedRounds{0};
};

TEST_F(NodeAutomationStress, AttachingAndDetachingWhileRoundsRenderKeepsEveryRoundWhole) {
    ASSERT_NO_FATAL_FAILURE(Build(2));
    const std::int32_t first = kFirstTrack, second = kFirstTrack + 1;
    for (std::int32_t id : {first, second, outputBus})
        ASSERT_EQ(topology->AttachNodeAutomation(id, TRUE), S_OK) << id;
    const std::vector<float> before = Play(0, 4);
    ASSERT_FALSE(round_test::RoundIsSilent(before));

    // The engine plays this topology from here on: edits take its guard.
    engine.current = topology.get();
    engine.SetRunState(IRenderEngine::kRunRunning);
    ASSERT_NO_FATAL_FAILURE(StartAudio());
    ASSERT_TRUE(WaitForRenderedRound());

    // At least 150 cycles, and more until a round has met an edit (how often the two meet
    // depends on the scheduler), up to a bound.
    constexpr int kCycles = 150, kMostCycles = 20000;
    for (int i = 0; i < kCycles || (source->GetSilentRounds() == 0 && i < kMostCycles); ++i) {
        // The track bus's own lists and, every other cycle, the output bus
        // the tracks' controls are handed to.
        const std::int32_t node = (i % 2 == 0) ? first : outputBus;
        ASSERT_EQ(topology->AttachNodeAutomation(node, FALSE), S_OK) << i;
        ASSERT_TRUE(WaitForRenderedRound()) << "rounds render between the edits " << i;
        ASSERT_EQ(topology->AttachNodeAutomation(node, TRUE), S_OK) << i;
        ASSERT_TRUE(WaitForRenderedRound()) << i;
    }
    StopAudio();
    EXPECT_EQ(failedRounds.load(), 0);
    EXPECT_EQ(topology->GetEditDepth(), 0);
    EXPECT_GT(source->GetSilentRounds(), 0) << "no round ever met an edit";

    // Every list is back: the mute answers from its control again and the
    // mix plays as it did before the edits.
    engine.SetRunState(IRenderEngine::kRunStopped);
    engine.current = nullptr;
    for (std::int32_t id : {first, second, outputBus})
        EXPECT_EQ(Bus(id)->IsMuted(), S_FALSE) << id;
    devices.record = true;
    devices.Take();
    EXPECT_EQ(Play(0, 4), before);
}

}  // namespace
