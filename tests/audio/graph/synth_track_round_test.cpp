// Tracks whose input is a soft-synth output: the rebuild runs their streams
// in stereo and switches on exactly the synth outputs they play (and the
// synth's active word); each pass the engine's synth pass renders the synth
// before the streams, and the track hears what its output made, at exactly
// the round's frames, with or without mix workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/synth_streaming.h"
#include "audio/graph/mix_schedule.h"
#include "tests/audio/graph/round_test_support.h"
#include "tests/audio/graph/tone_node.h"

namespace {

using tone_node::Tone;
using tone_node::ToneNode;
using tone_node::ToneRack;

class SynthTrackRoundTest : public round_test::RoundFixture {
protected:
    // The output path, with the rack as the project's and the engine's.
    void BuildWithRack() {
        ASSERT_NO_FATAL_FAILURE(BuildOutputPath());
        doc->SetSynthRack(&rack);
        engine.synthRack = &rack;
        engine.open = 1;  // a live input is heard only from an open engine
    }
    void TearDown() override {
        engine.synthRack = nullptr;
        if (doc != nullptr)
            doc->SetSynthRack(nullptr);
        round_test::RoundFixture::TearDown();
    }
    // A synth in the rack that is also a node of the graph, as the rack
    // inserts them.
    void AddSynth(ToneNode* node, std::int32_t outputs, bool connected = true) {
        rack.entries.push_back({node, outputs, true, connected, 0});
        std::int32_t id = -1;
        ASSERT_EQ(topology->AddProcessorNode(node, &id), S_OK);
    }
    // A track without clips whose bus feeds the output bus.
    CAudTrack* AddSynthTrack(std::int32_t id, std::int32_t port, bool echo) {
        CAudTrack* track = AddTrack(id);
        AddStream(id);
        IAudioBus* made = nullptr;
        EXPECT_EQ(topology->CreateBus(IAudioBus::kTrackBus, id, 0, &made), S_OK);
        std::int32_t in = 0;
        EXPECT_EQ(topology->AddNodeInput(id, &in), S_OK);
        std::int32_t main = 0;
        EXPECT_EQ(Bus(id)->GetOutputId(0, &main), S_OK);
        EXPECT_EQ(topology->AddNodeInput(outputBus, &in), S_OK);
        EXPECT_EQ(topology->Connect(id, main, outputBus, in), S_OK);
        track->SetInputPort(port);
        track->SetInputEcho(echo);
        return track;
    }
    void Rebuild(BOOL playing) {
        ASSERT_EQ(topology->StopGraph(), S_OK);
        ASSERT_EQ(topology->RebuildGraphWith(playing, TRUE), S_OK);
        ASSERT_EQ(topology->PauseGraph(), S_OK);
        ASSERT_EQ(topology->RunGraph(), S_OK);
    }
    std::uint32_t StreamEnabled(std::uint32_t output) {
        return source->IsOutputDisabled(output) == S_OK ? 1u : 0u;
    }
    // Every frame of `played` (from song frame `start`) is the tone at one
    // common gain, left and right opposed; the gain is answered.
    static float ToneGain(const std::vector<float>& played, std::int32_t start) {
        float gain = 0.0f;
        for (std::size_t k = 0; k < played.size() && gain == 0.0f; k += 2) {
            const float tone = Tone(start + static_cast<std::int64_t>(k / 2));
            if (tone != 0.0f)
                gain = played[k] / tone;
        }
        for (std::size_t k = 0; k < played.size(); k += 2) {
            const float tone = Tone(start + static_cast<std::int64_t>(k / 2));
            EXPECT_NEAR(played[k], gain * tone, 1e-5) << k;
            EXPECT_NEAR(played[k + 1], -gain * tone, 1e-5) << k;
        }
        return gain;
    }
    ToneRack rack;
};

TEST_F(SynthTrackRoundTest, TheRebuildSwitchesOnExactlyTheSynthOutputsTracksPlay) {
    ASSERT_NO_FATAL_FAILURE(BuildWithRack());
    ToneNode piano(2);
    ToneNode organ(1);
    AddSynth(&piano, 2);
    AddSynth(&organ, 1, /*connected=*/false);
    // Ports: piano -2 and -3, organ -4.
    CAudTrack* pianoTrack = AddSynthTrack(kFirstTrack, -3, false);
    CAudTrack* organTrack = AddSynthTrack(kFirstTrack + 1, -4, false);
    ASSERT_EQ(pianoTrack->GetInputPort(), -3);
    Rebuild(FALSE);

    // Both streams run while stopped, without events: their input is a synth.
    EXPECT_EQ(StreamEnabled(0), 1u);
    EXPECT_EQ(StreamEnabled(1), 1u);
    std::uint32_t channels = 0;
    ASSERT_EQ(source->GetOutputChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 2u);
    // Only the piano's second output is played; the disconnected organ is
    // left as it was.
    EXPECT_EQ(piano.IsOutputDisabled(0), S_FALSE);
    EXPECT_EQ(piano.IsOutputDisabled(1), S_OK);
    EXPECT_EQ(rack.entries[0].portFlag, 1);
    EXPECT_EQ(rack.entries[1].portFlag, 0);
    EXPECT_EQ(piano.rate, 44100u) << "a synth switched on gets the rate";
    EXPECT_EQ(piano.block, static_cast<std::uint32_t>(kBlock));
    // The track is fed by the rack: its handle names the piano's output 1.
    EXPECT_EQ(pianoTrack->GetInputId(), -3);
    EXPECT_EQ(pianoTrack->GetServiceHandle().first, 0);
    EXPECT_EQ(pianoTrack->GetServiceHandle().second, 1);
    EXPECT_EQ(doc->GetInputService() != nullptr, true);
    EXPECT_EQ(doc->GetInputService()->TestHandle(organTrack->GetServiceHandle()), S_FALSE);

    // The piano track takes a hardware input instead: the piano goes quiet.
    pianoTrack->SetInputPort(-1);
    Rebuild(FALSE);
    EXPECT_EQ(StreamEnabled(0), 0u) << "no events, stopped, no echo";
    EXPECT_EQ(piano.IsOutputDisabled(1), S_FALSE);
    EXPECT_EQ(rack.entries[0].portFlag, 0);
    EXPECT_EQ(pianoTrack->GetInputId(), -1);
}

TEST_F(SynthTrackRoundTest, ATrackHearsItsSynthOutputAtTheRoundsFrames) {
    ASSERT_NO_FATAL_FAILURE(BuildWithRack());
    ToneNode synth(2);
    AddSynth(&synth, 2);
    CAudTrack* track = AddSynthTrack(kFirstTrack, -2, /*echo=*/true);
    Rebuild(TRUE);
    ASSERT_GT(hw->ExpectedInputs(), 0u);

    constexpr std::int32_t kStart = 3000;
    constexpr int kRounds = 4;
    const int passesBefore = engine.synthPasses;
    const std::vector<float> played = Play(kStart, kRounds);
    ASSERT_EQ(played.size() % (2 * kBlock), 0u);
    EXPECT_GT(std::fabs(ToneGain(played, kStart)), 0.1f);
    // One render per pass; the output no track plays was emptied each time.
    EXPECT_EQ(synth.renders, engine.synthPasses);
    EXPECT_GE(engine.synthPasses - passesBefore, kRounds);
    EXPECT_EQ(synth.pulls[1], synth.renders);

    // Without echo the track does not pass its live input on.
    track->SetInputEcho(false);
    Rebuild(TRUE);
    const std::vector<float> quiet = Play(kStart, kRounds);
    EXPECT_TRUE(round_test::RoundIsSilent(quiet));
}

TEST_F(SynthTrackRoundTest, MixWorkersPlayTheSynthFedTrackBitIdentically) {
    ASSERT_NO_FATAL_FAILURE(BuildWithRack());
    ToneNode synth(1);
    AddSynth(&synth, 1);
    AddSynthTrack(kFirstTrack, -2, true);
    Rebuild(TRUE);
    constexpr std::int32_t kStart = 777;
    const std::vector<float> alone = Play(kStart, 3);
    ASSERT_FALSE(round_test::RoundIsSilent(alone));
    for (const std::int32_t workers : {1, 3}) {
        CMixSchedule schedule;
        ASSERT_EQ(schedule.Start(workers), S_OK);
        schedule.RegisterThread(0, 1);
        schedule.SetSynthRenderer(&StreamSynth);
        source->SetMixSchedule(&schedule);
        engine.synthSchedule = &schedule;
        const std::vector<float> shared = Play(kStart, 3);
        engine.synthSchedule = nullptr;
        source->SetMixSchedule(nullptr);
        schedule.Stop();
        EXPECT_EQ(shared, alone) << workers << " workers";
    }
}

// Records the synths queued on it.
class QueueingSchedule final : public IMixSchedule {
public:
    HRESULT Start(std::int32_t) override { return S_OK; }
    HRESULT RegisterThread(std::uint32_t, std::int32_t) override { return S_OK; }
    HRESULT QueueSynth(IAudioProcessor* synth, std::int64_t, std::int32_t, BOOL,
                       BOOL) override {
        queued.push_back(synth);
        return S_OK;
    }
    void Reset() override {}
    void SetFailed(BOOL) override {}
    std::vector<IAudioProcessor*> queued;
};

TEST_F(SynthTrackRoundTest, TheSynthPassPlaysConnectedActiveSynthsOfTheOutputKindInRackOrder) {
    ASSERT_NO_FATAL_FAILURE(BuildWithRack());
    struct Case {
        bool outputKind;
        bool connected;
        std::int32_t active;
        bool played;
    };
    const Case cases[] = {{true, true, 1, true},
                          {false, true, 1, false},
                          {true, false, 1, false},
                          {true, true, 0, false}};
    std::vector<std::unique_ptr<ToneNode>> nodes;
    for (const Case& c : cases) {
        nodes.push_back(std::make_unique<ToneNode>(2));
        nodes.back()->EnableOutput(1, 0);
        rack.entries.push_back({nodes.back().get(), 2, c.outputKind, c.connected, c.active});
    }
    ASSERT_EQ(StreamRackSynths(&rack, nullptr, 0, 64, FALSE, TRUE), S_OK);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->renders, cases[i].played ? 1 : 0) << i;
        EXPECT_EQ(IsRackSynthPlayed(&rack, static_cast<std::int32_t>(i)), cases[i].played) << i;
    }
    // The drain empties only the switched-off output: output 0 waits for its track.
    EXPECT_EQ(nodes[0]->pulls[1], 1);
    EXPECT_EQ(nodes[0]->pulls[0], 0);
    EXPECT_FALSE(IsRackSynthPlayed(&rack, 4)) << "outside the rack";

    // With a schedule the played synths are queued instead.
    QueueingSchedule schedule;
    ASSERT_EQ(StreamRackSynths(&rack, &schedule, 0, 64, FALSE, TRUE), S_OK);
    EXPECT_EQ(schedule.queued, std::vector<IAudioProcessor*>{nodes[0].get()});
    EXPECT_EQ(nodes[0]->renders, 1);

    // The first failure ends the pass before the synths after it.
    ToneNode later(1);
    rack.entries.push_back({&later, 1, true, true, 1});
    nodes[0]->failure = E_FAIL;
    EXPECT_EQ(StreamRackSynths(&rack, nullptr, 0, 64, FALSE, TRUE), E_FAIL);
    EXPECT_EQ(later.renders, 0);
    // Without a sample pool nothing can render.
    nodes[0]->failure = S_OK;
    SetEngineSampleAllocator(nullptr);
    EXPECT_EQ(StreamSynth(nodes[0].get(), 0, 64, FALSE, TRUE), E_OUTOFMEMORY);
}

}  // namespace
