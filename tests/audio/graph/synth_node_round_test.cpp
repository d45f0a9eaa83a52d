// Rack synths in the mix: a processor node routed to a bus renders once per
// pass of the round and is heard in that bus, on its own or beside the
// tracks, with or without mix workers; the rebuild switches its routed
// outputs (and the bus inputs they feed) on and everything else off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/graph/mix_schedule.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/audio/graph/tone_node.h"

namespace {

using round_test::RoundIsSilent;

using tone_node::Tone;
using tone_node::ToneNode;

class SynthNodeRoundTest : public round_test::RoundFixture {
protected:
    // Adds the synth and routes its output 0 into a new input of `bus`.
    void Route(ToneNode* node, std::int32_t bus) {
        ASSERT_EQ(topology->AddProcessorNode(node, &nodeId), S_OK);
        ASSERT_EQ(topology->AddNodeInput(bus, &busInput), S_OK);
        ASSERT_EQ(topology->Connect(nodeId, ToneNode::kFirstOutputId, bus, busInput), S_OK);
        Restart();
    }
    void Restart() {
        ASSERT_EQ(topology->StopGraph(), S_OK);
        ASSERT_EQ(topology->RebuildGraphWith(TRUE, TRUE), S_OK);
        ASSERT_EQ(topology->PauseGraph(), S_OK);
        ASSERT_EQ(topology->RunGraph(), S_OK);
    }
    std::int32_t nodeId = -1;
    std::int32_t busInput = -1;
};

TEST_F(SynthNodeRoundTest, ARoutedSynthIsHeardBesideTheTrackAtTheRoundsPositions) {
    Build();
    constexpr std::int32_t kStart = 3000;
    constexpr int kRounds = 4;
    const std::vector<float> trackAlone = Play(kStart, kRounds);
    ASSERT_EQ(trackAlone.size(), std::size_t(2 * kBlock * kRounds));

    ToneNode synth(2);
    Route(&synth, outputBus);
    EXPECT_TRUE(topology->HasRoutedProcessorNodes());
    EXPECT_EQ(synth.rate, 44100u) << "a node that joins the running graph gets its rate";
    EXPECT_EQ(synth.block, static_cast<std::uint32_t>(kBlock));
    EXPECT_EQ(synth.state, IAudioProcessor::kRunning);
    const int rendersBefore = synth.renders;
    const std::vector<float> mixed = Play(kStart, kRounds);
    ASSERT_EQ(mixed.size(), trackAlone.size());
    // What the synth adds is its tone at exactly the frames each round played.
    for (std::size_t k = 0; k < mixed.size(); k += 2) {
        const std::int64_t frame = kStart + static_cast<std::int64_t>(k / 2);
        ASSERT_NEAR(mixed[k] - trackAlone[k], Tone(frame), 1e-6) << k;
        ASSERT_NEAR(mixed[k + 1] - trackAlone[k + 1], -Tone(frame), 1e-6) << k;
    }
    // Primed rounds and played rounds each rendered once; the unrouted
    // output was emptied each time and never reached a bus.
    EXPECT_GE(synth.renders - rendersBefore, kRounds);
    EXPECT_EQ(synth.pulls[1], synth.pulls[0]);
    EXPECT_EQ(synth.pulls[0], synth.renders);
}

TEST_F(SynthNodeRoundTest, ASynthAloneFeedsAnAuxBusThatNoTrackReaches) {
    Build();
    // An aux bus between the synth and the output bus, fed by nothing else.
    constexpr std::int32_t kAux = 60;
    IAudioBus* made = nullptr;
    ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, kAux, 0, &made), S_OK);
    std::int32_t auxMain = 0;
    ASSERT_EQ(Bus(kAux)->GetOutputId(0, &auxMain), S_OK);
    std::int32_t outIn = 0;
    ASSERT_EQ(topology->AddNodeInput(outputBus, &outIn), S_OK);
    ASSERT_EQ(topology->Connect(kAux, auxMain, outputBus, outIn), S_OK);
    // The track is archived: only the synth can be heard.
    doc->GetTrack(kFirstTrack, false, 0)->SetArchived(true);

    ToneNode synth(1);
    Route(&synth, kAux);
    std::uint32_t position = 0;
    ASSERT_EQ(Bus(kAux)->GetInputIndex(busInput, &position), S_OK);
    EXPECT_EQ(Bus(kAux)->IsInputDisabled(position), S_OK) << "the synth feeds it";
    const std::vector<float> played = Play(1000, 3);
    ASSERT_EQ(played.size(), std::size_t(2 * kBlock * 3));
    for (std::size_t k = 0; k < played.size(); k += 2) {
        const std::int64_t frame = 1000 + static_cast<std::int64_t>(k / 2);
        ASSERT_NEAR(played[k], Tone(frame), 1e-6) << k;
        ASSERT_NEAR(played[k + 1], -Tone(frame), 1e-6) << k;
    }

    // Unrouted, the synth is switched off and no longer rendered; the aux
    // bus, fed by nothing now, loses its inputs.
    ASSERT_EQ(topology->Disconnect(nodeId, ToneNode::kFirstOutputId), S_OK);
    Restart();
    EXPECT_FALSE(topology->HasRoutedProcessorNodes());
    EXPECT_EQ(synth.IsOutputDisabled(0), S_FALSE);
    EXPECT_EQ(Bus(kAux)->IsInputDisabled(position), S_FALSE);
    const int renders = synth.renders;
    const std::vector<float> quiet = Play(1000, 2);
    EXPECT_EQ(synth.renders, renders);
    EXPECT_TRUE(quiet.empty() || RoundIsSilent(quiet));
}

TEST_F(SynthNodeRoundTest, MixWorkersPlayTheSynthBitIdentically) {
    Build(2);
    ToneNode synth(2);
    Route(&synth, outputBus);
    const std::vector<float> alone = Play(5000, 16);
    ASSERT_FALSE(RoundIsSilent(alone));
    for (std::int32_t workers = 1; workers <= 3; ++workers) {
        SCOPED_TRACE(workers);
        CMixSchedule schedule;
        ASSERT_EQ(schedule.Start(workers), S_OK);
        schedule.RegisterThread(0, 1);
        source->SetMixSchedule(&schedule);
        const std::vector<float> shared = Play(5000, 16);
        source->SetMixSchedule(nullptr);
        schedule.Stop();
        EXPECT_TRUE(shared == alone);
    }
}

TEST_F(SynthNodeRoundTest, AFailingSynthFailsTheRoundAndAHeldLockSkipsIt) {
    Build();
    ToneNode synth(1);
    Route(&synth, outputBus);
    ASSERT_EQ(source->Seek(0), S_OK);
    ASSERT_EQ(source->StartStreaming(), S_OK);

    // An edit holds the lock: the round is silent and the synth untouched.
    topology->EnterLock();
    const int renders = synth.renders;
    std::thread audio([&] { EXPECT_EQ(source->RenderAudioRound(FALSE, 0), S_OK); });
    audio.join();
    topology->LeaveLock();
    EXPECT_EQ(synth.renders, renders);

    synth.failure = E_OUTOFMEMORY;
    EXPECT_EQ(source->RenderAudioRound(FALSE, 0), E_OUTOFMEMORY);
    EXPECT_EQ(synth.renders, renders + 1);
}

// Synths follow the graph's run state only while they feed it: one that
// cannot run holds the graph up when routed and is left alone otherwise.
TEST_F(SynthNodeRoundTest, OnlyARoutedSynthThatCannotRunStopsTheGraphStarting) {
    Build();
    ToneNode idle(1);
    idle.runResult = E_FAIL;
    std::int32_t idleId = -1;
    ASSERT_EQ(topology->AddProcessorNode(&idle, &idleId), S_OK);
    Restart();  // unrouted: switched off, never run
    EXPECT_EQ(idle.IsOutputDisabled(0), S_FALSE);
    EXPECT_EQ(idle.state, IAudioProcessor::kStopped);

    ToneNode routed(1);
    routed.runResult = E_FAIL;
    ASSERT_EQ(topology->AddProcessorNode(&routed, &nodeId), S_OK);
    ASSERT_EQ(topology->AddNodeInput(outputBus, &busInput), S_OK);
    ASSERT_EQ(topology->Connect(nodeId, ToneNode::kFirstOutputId, outputBus, busInput), S_OK);
    ASSERT_EQ(topology->RebuildGraphWith(TRUE, TRUE), S_OK);
    EXPECT_EQ(topology->RunGraph(), E_FAIL);
}

}  // namespace
