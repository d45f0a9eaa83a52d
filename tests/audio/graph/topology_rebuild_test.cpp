// The graph rebuild on a real document: which track streams run (playing,
// arming, solo buses, archived tracks, tracks without output), channel
// counts and pass-through, unfed buses, and the forced re-send of the rate.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "audio/data/aud_track.h"
#include "audio/graph/mixer.h"
#include "audio/graph/topology_manager.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/audio/graph/stream_test_support.h"
#include "audio/graph/track_stream.h"

namespace {

// Track 1 (bus 1) -> aux 100; aux 101 fed by nothing; aux 100's own main
// output goes nowhere.
class TopologyRebuildTest : public stream_test::StreamFixture {
protected:
    void Build() {
        MakeGraph();
        track = AddTrack(1);
        AddStream(1);
        IAudioBus* made = nullptr;
        if (topology->GetBus(1, &made) != S_OK) {
            ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, 1, 0, &made), S_OK);
        }
        for (std::int32_t id : {100, 101})
            ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, id, 0, &made), S_OK);
        std::int32_t in = 0;
        std::uint32_t inputs = 0;
        ASSERT_EQ(Bus(1)->GetInputCount(&inputs), S_OK);
        if (inputs == 0) {
            ASSERT_EQ(topology->AddNodeInput(1, &in), S_OK);  // the stream's input
        }
        ASSERT_EQ(topology->AddNodeInput(101, &in), S_OK);
        std::int32_t main = 0;
        ASSERT_EQ(Bus(1)->GetOutputId(0, &main), S_OK);
        ASSERT_EQ(topology->AddNodeInput(100, &auxInput), S_OK);
        ASSERT_EQ(topology->Connect(1, main, 100, auxInput), S_OK);
    }
    CAudioBus* Bus(std::int32_t id) {
        IAudioBus* bus = nullptr;
        EXPECT_EQ(topology->GetBus(id, &bus), S_OK);
        return static_cast<CAudioBus*>(bus);
    }
    bool StreamRuns() { return source->IsOutputDisabled(0) == S_OK; }
    CMixerInput* AuxPin() {
        std::uint32_t position = 0;
        EXPECT_EQ(Bus(100)->GetInputIndex(auxInput, &position), S_OK);
        return Bus(100)->GetMixer()->Input(position);
    }
    // Track 1 armed, its bus in pass-through: the aux input is linked.
    void LinkAuxInput() {
        Build();
        track->SetRecordArmed(true);
        ASSERT_EQ(topology->RebuildGraphWith(FALSE, FALSE), S_OK);
        ASSERT_NE(AuxPin()->LinkedPin(), nullptr);
    }
    void ExpectAuxInputUnlinked() {
        CMixerInput* pin = AuxPin();
        EXPECT_EQ(pin->LinkedPin(), nullptr);
        // Enabling reads the pin's format source again.
        std::uint32_t position = 0;
        ASSERT_EQ(Bus(100)->GetInputIndex(auxInput, &position), S_OK);
        EXPECT_EQ(Bus(100)->EnableInput(position, 1), S_OK);
        EXPECT_EQ(pin->effectiveChannels, pin->channels);
    }

    CAudTrack* track = nullptr;
    std::int32_t auxInput = 0;
};

TEST_F(TopologyRebuildTest, TrackActivityFollowsPlayingArmingAndSoloBuses) {
    Build();
    AddClip(track, 0, Wave("rebuild.wav", file_ref_test::PcmFormat(1, 44100, 16), 500,
                           [](std::int64_t k) { return static_cast<std::int32_t>(k); }));
    struct Case {
        const char* name;
        BOOL playing;
        std::function<void(CAudTrack*, CTopologyManager*)> set;
        bool runs;
    };
    auto none = [](CAudTrack*, CTopologyManager*) {};
    const Case cases[] = {
        {"playing with events", TRUE, none, true},
        {"stopped", FALSE, none, false},
        {"stopped and armed", FALSE, [](CAudTrack* t, CTopologyManager*) { t->SetRecordArmed(true); },
         true},
        {"archived though armed", FALSE,
         [](CAudTrack* t, CTopologyManager*) {
             t->SetRecordArmed(true);
             t->SetArchived(true);
         },
         false},
        {"no audio output though playing", TRUE,
         [](CAudTrack* t, CTopologyManager*) { t->SetOutputPort(-1); }, false},
        {"stopped, reaching the soloed bus", FALSE,
         [](CAudTrack*, CTopologyManager* g) { g->SetBusSolo(100, TRUE); }, true},
        {"stopped, another bus soloed", FALSE,
         [](CAudTrack*, CTopologyManager* g) { g->SetBusSolo(101, TRUE); }, false},
    };
    for (const Case& c : cases) {
        track->SetRecordArmed(false);
        track->SetArchived(false);
        track->SetOutputPort(0);
        topology->SetBusSolo(100, FALSE);
        topology->SetBusSolo(101, FALSE);
        c.set(track, topology.get());
        ASSERT_EQ(topology->RebuildGraphWith(c.playing, FALSE), S_OK) << c.name;
        EXPECT_EQ(StreamRuns(), c.runs) << c.name;
        EXPECT_EQ(Bus(1)->IsInputDisabled(0) == S_OK, c.runs) << c.name;
        // What the track feeds follows its stream.
        std::uint32_t position = 0;
        ASSERT_EQ(Bus(100)->GetInputIndex(auxInput, &position), S_OK);
        EXPECT_EQ(Bus(100)->IsInputDisabled(position) == S_OK, c.runs) << c.name;
    }
}

// A stream whose track bus gains or loses its route during playback takes
// part in the rounds from the next rebuild on.
TEST_F(TopologyRebuildTest, TheRebuildRenewsWhetherAStreamsBusIsRouted) {
    Build();
    CBaseAudioStream* stream = source->GetStream(0);
    ASSERT_EQ(topology->RebuildGraphWith(TRUE, FALSE), S_OK);
    EXPECT_TRUE(stream->IsActive());
    std::int32_t main = 0;
    ASSERT_EQ(Bus(1)->GetOutputId(0, &main), S_OK);
    ASSERT_EQ(topology->Disconnect(1, main), S_OK);
    ASSERT_EQ(topology->RebuildGraphWith(TRUE, FALSE), S_OK);
    EXPECT_FALSE(stream->IsActive());
    ASSERT_EQ(topology->Connect(1, main, 100, auxInput), S_OK);
    ASSERT_EQ(topology->RebuildGraphWith(TRUE, FALSE), S_OK);
    EXPECT_TRUE(stream->IsActive());
}

TEST_F(TopologyRebuildTest, AnUntouchedBusPassesItsStreamThroughUntilItHasWorkToDo) {
    Build();
    track->SetRecordArmed(true);
    ASSERT_EQ(topology->RebuildGraphWith(FALSE, FALSE), S_OK);
    EXPECT_EQ(Bus(1)->GetPassThrough(), 1u);
    EXPECT_EQ(Bus(101)->IsInputDisabled(0), S_FALSE) << "a bus no track reaches";

    // A send taken before the fader needs the mix.
    std::int32_t send = 0;
    ASSERT_EQ(topology->AddNodeOutput(1, &send), S_OK);
    ASSERT_EQ(topology->EnableNodeOutput(1, 1, TRUE), S_OK);
    ASSERT_EQ(topology->SetBusOutputPreFader(1, 1, TRUE), S_OK);
    ASSERT_EQ(topology->RebuildGraphWith(FALSE, FALSE), S_OK);
    EXPECT_EQ(Bus(1)->GetPassThrough(), 0u);
}

TEST_F(TopologyRebuildTest, EffectsInTheChainEndPassThroughAndASynthKeepsTheTrackRunning) {
    Build();
    node_test::FakeBusChain chain;
    Bus(1)->SetInnerNodes({Bus(1)->GetMixer(), &chain});
    track->SetRecordArmed(true);
    ASSERT_EQ(topology->RebuildGraphWith(FALSE, FALSE), S_OK);
    EXPECT_EQ(Bus(1)->GetPassThrough(), 1u);
    chain.effects = 1;
    ASSERT_EQ(topology->RebuildGraphWith(FALSE, FALSE), S_OK);
    EXPECT_EQ(Bus(1)->GetPassThrough(), 0u);

    track->SetRecordArmed(false);
    ASSERT_EQ(topology->RebuildGraphWith(FALSE, FALSE), S_OK);
    EXPECT_FALSE(StreamRuns());
    chain.softSynth = true;
    ASSERT_EQ(topology->RebuildGraphWith(FALSE, FALSE), S_OK);
    EXPECT_TRUE(StreamRuns()) << "a synth sounds without events";
    Bus(1)->SetInnerNodes({Bus(1)->GetMixer()});
}

// Unmixed, a 16-bit stream reaches the aux input as the track bus's first
// input would have taken it: scaled, with the track's gain of the moment.
TEST_F(TopologyRebuildTest, APassThroughRouteTakesTheTrackBusFirstInputsFormatAndGain) {
    Build();
    track->SetRecordArmed(true);
    static_cast<CTrackStream*>(source->GetStream(0))->SetFloat(false);
    ASSERT_EQ(topology->RebuildGraphWith(FALSE, FALSE), S_OK);
    ASSERT_EQ(Bus(1)->GetPassThrough(), 1u);
    EXPECT_EQ(AuxPin()->LinkedPin(), Bus(1)->GetMixer()->Input(0));
    ASSERT_EQ(topology->SetTrackGain(1, 0.5), S_OK);
    ASSERT_EQ(topology->SetTrackPhase(1, 0), S_OK);
    MixBlock block{};
    AuxPin()->ComputeGains(block, 2, 64, 0.0);
    EXPECT_DOUBLE_EQ(block.gain0, -0.5 / 32768.0) << "no rebuild needed for a gain change";
    EXPECT_DOUBLE_EQ(block.gain1, -0.5 / 32768.0);

    // Mixed again, the aux input takes the track bus's float output as it is.
    node_test::FakeBusChain chain;
    chain.effects = 1;
    Bus(1)->SetInnerNodes({Bus(1)->GetMixer(), &chain});
    ASSERT_EQ(topology->RebuildGraphWith(FALSE, FALSE), S_OK);
    EXPECT_EQ(Bus(1)->GetPassThrough(), 0u);
    EXPECT_EQ(AuxPin()->LinkedPin(), nullptr);
    block = MixBlock{};
    AuxPin()->ComputeGains(block, 2, 64, 0.0);
    EXPECT_DOUBLE_EQ(block.gain0, 1.0);
    Bus(1)->SetInnerNodes({Bus(1)->GetMixer()});
}

// No link outlives the pin it names: taking the track bus, or its first
// input, away drops it.
TEST_F(TopologyRebuildTest, DeletingTheTrackBusDropsTheLink) {
    ASSERT_NO_FATAL_FAILURE(LinkAuxInput());
    ASSERT_EQ(topology->DeleteBus(1), S_OK);
    ExpectAuxInputUnlinked();
}

TEST_F(TopologyRebuildTest, RemovingTheTrackBusInputDropsTheLink) {
    ASSERT_NO_FATAL_FAILURE(LinkAuxInput());
    std::int32_t first = 0;
    ASSERT_EQ(Bus(1)->GetInputId(0, &first), S_OK);
    ASSERT_EQ(topology->RemoveNodeInput(1, first), S_OK);
    ExpectAuxInputUnlinked();
}

// The engine opens the input device holding the port of a track that
// records or echoes it; every device is told once, so one in use is never
// switched off on the way.
TEST_F(TopologyRebuildTest, InputDevicesInUseFollowArmingAndEcho) {
    layer.Engine().inputs.push_back({2, 0, u"In 1-2", 0});
    layer.Engine().inputs.push_back({2, 0, u"In 3-4", 0});
    // Ports name input choices: the engine lists as many as the graph's channels below.
    for (const char16_t* name : {u"In 5", u"In 6", u"In 7", u"In 8"})
        layer.Engine().inputs.push_back({1, 0, name, 0});
    Build();
    engine.inputChannels = 6;
    struct Case {
        const char* name;
        bool armed;
        bool echo;
        std::int32_t port;
        std::int32_t device;  // the one in use, -1 none
    };
    const Case cases[] = {
        {"idle", false, false, 3, -1},
        {"armed", true, false, 3, 1},
        {"echoing", false, true, 5, 2},
        {"armed without an input", true, false, -1, -1},
    };
    for (const Case& c : cases) {
        track->SetInputPort(c.port);
        ASSERT_EQ(track->GetInputPort(), c.port) << c.name;
        track->SetRecordArmed(c.armed);
        track->SetInputEcho(c.echo);
        engine.inputMarks.clear();
        ASSERT_EQ(topology->RebuildGraphWith(FALSE, FALSE), S_OK) << c.name;
        ASSERT_EQ(engine.inputMarks.size(), 3u) << c.name;
        for (const auto& [device, inUse] : engine.inputMarks)
            EXPECT_EQ(inUse != 0, device == c.device) << c.name << ", device " << device;
    }
}

TEST_F(TopologyRebuildTest, AForcedRebuildSendsTheRateAgain) {
    Build();
    ASSERT_EQ(Bus(100)->SetSampleRate(8000), S_OK);
    ASSERT_EQ(topology->RebuildGraphWith(FALSE, FALSE), S_OK);
    std::uint32_t rate = 0;
    ASSERT_EQ(Bus(100)->GetSampleRate(&rate), S_OK);
    EXPECT_EQ(rate, 8000u) << "the project's rate did not change";
    const std::int32_t before = topology->GetRebuildCount();
    ASSERT_EQ(topology->RebuildGraphFor(TRUE), S_OK);
    ASSERT_EQ(Bus(100)->GetSampleRate(&rate), S_OK);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(topology->GetRebuildCount(), before + 1);
}

}  // namespace
