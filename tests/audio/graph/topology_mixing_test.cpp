// Mixing state kept by the topology: bus solo over a graph of six buses,
// track solo with pre-fader sends, route steps held while a project is read, cycles refused, control bypass, output
// flags, track gain and phase, the main bus.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "audio/graph/mixer.h"
#include "audio/graph/topology_manager.h"
#include "audio/graph/vu_meter_server.h"
#include "tests/audio/graph/stream_test_support.h"
#include "tests/audio/graph/topology_test_support.h"

namespace {

// Six buses: tracks 1 and 2, aux 100 and 101, outputs 200 and 201.
// 1.main -> 100, 2.main -> 100, 2.send -> 101, 1.send -> 101,
// 100.main -> 200, 101.main -> 200; 201 is fed by nothing.
class TopologyMixingTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [kind, id] : std::vector<std::pair<std::int32_t, std::int32_t>>{
                 {1, 1}, {1, 2}, {0, 100}, {0, 101}, {2, 200}, {2, 201}}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(topology.CreateBus(kind, id, 0, &bus), S_OK) << id;
        }
        AddSend(1);
        AddSend(2);
        Link(1, 0, 100);
        Link(2, 0, 100);
        Link(2, 1, 101);
        Link(1, 1, 101);
        Link(100, 0, 200);
        Link(101, 0, 200);
    }
    CAudioBus* Bus(std::int32_t id) {
        IAudioBus* bus = nullptr;
        EXPECT_EQ(topology.GetBus(id, &bus), S_OK);
        return dynamic_cast<CAudioBus*>(bus);
    }
    void AddSend(std::int32_t id) {
        std::int32_t stream = 0;
        ASSERT_EQ(topology.AddNodeOutput(id, &stream), S_OK);
    }
    std::int32_t OutputId(std::int32_t bus, std::uint32_t output) {
        std::int32_t id = 0;
        EXPECT_EQ(Bus(bus)->GetOutputId(output, &id), S_OK);
        return id;
    }
    // Connects an output of one bus to a new input of another.
    HRESULT Connect(std::int32_t from, std::uint32_t output, std::int32_t to,
                    std::int32_t* input = nullptr) {
        std::int32_t made = 0;
        EXPECT_EQ(topology.AddNodeInput(to, &made), S_OK);
        if (input != nullptr)
            *input = made;
        return topology.Connect(from, OutputId(from, output), to, made);
    }
    void Link(std::int32_t from, std::uint32_t output, std::int32_t to) {
        ASSERT_EQ(Connect(from, output, to), S_OK) << from << "." << output << " -> " << to;
    }
    // Every bus output as "id.position" -> heard.
    std::map<std::string, bool> Heard() {
        std::map<std::string, bool> heard;
        for (std::int32_t id : {1, 2, 100, 101, 200, 201}) {
            std::uint32_t outputs = 0;
            Bus(id)->GetOutputCount(&outputs);
            for (std::uint32_t j = 0; j < outputs; ++j)
                heard[std::to_string(id) + "." + std::to_string(j)] =
                    Bus(id)->IsOutputSoloMuted(j) != S_OK;
        }
        return heard;
    }

    CTopologyManager topology;
};

TEST_F(TopologyMixingTest, BusSoloHearsTheSoloedPathsAndSilencesTheRest) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> soloed;
        std::vector<std::uint32_t> disabledSends;  // send outputs of tracks 1 and 2 turned off
        std::vector<std::string> silenced;
    };
    const Case cases[] = {
        {"nothing soloed", {}, {}, {}},
        // 201 is neither on a soloed path nor downstream of one.
        {"aux 100", {100}, {}, {"1.1", "2.1", "101.0", "201.0"}},
        {"aux 101", {101}, {}, {"1.0", "2.0", "100.0", "201.0"}},
        {"both aux", {100, 101}, {}, {"201.0"}},
        // 201 has no feeding path: nothing is silenced.
        {"unfed output bus", {201}, {}, {}},
        // 101's only feeders are disabled: every output stays heard.
        {"aux 101, sends off", {101}, {1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::int32_t id : {100, 101, 201})
            ASSERT_EQ(topology.SetBusSolo(id, FALSE), S_OK);
        for (std::int32_t id : c.soloed)
            ASSERT_EQ(topology.SetBusSolo(id, TRUE), S_OK);
        for (std::int32_t track : {1, 2}) {
            const bool off = !c.disabledSends.empty();
            ASSERT_EQ(Bus(track)->EnableOutput(1, off ? 0 : 1), S_OK);
        }
        EXPECT_EQ(topology.IsAnyBusSoloed(), c.soloed.empty() ? S_FALSE : S_OK);
        // Not the engine's topology: the set takes effect at the rebuild.
        ASSERT_EQ(topology.RebuildGraph(), S_OK);
        std::map<std::string, bool> want;
        for (const auto& [key, heard] : Heard())
            want[key] = true;
        for (const std::string& key : c.silenced)
            want[key] = false;
        EXPECT_EQ(Heard(), want);
    }
    EXPECT_EQ(topology.IsBusSoloed(101), S_OK);
    EXPECT_EQ(topology.IsBusSoloed(100), S_FALSE);
}

TEST_F(TopologyMixingTest, SoloChangesRebuildARunningGraphOnlyWhenTheSetChanges) {
    topology_test::GuardRenderEngine engine(&topology);
    engine.SetRunState(IRenderEngine::kRunRunning);
    const std::int32_t before = topology.GetRebuildCount();
    ASSERT_EQ(topology.SetBusSolo(100, TRUE), S_OK);
    EXPECT_EQ(topology.GetRebuildCount(), before + 1);
    EXPECT_EQ(Bus(101)->IsOutputSoloMuted(0), S_OK);  // applied by that rebuild
    ASSERT_EQ(topology.SetBusSolo(100, TRUE), S_OK);
    EXPECT_EQ(topology.GetRebuildCount(), before + 1);  // no guard, no rebuild
    engine.SetRunState(IRenderEngine::kRunStopped);
}

TEST_F(TopologyMixingTest, ConnectionsThatCloseACycleAreRefused) {
    std::int32_t input = 0;
    // A bus into itself, and 200 back into 100 upstream of it.
    EXPECT_EQ(Connect(100, 1 - 1, 100, &input), static_cast<HRESULT>(0x80040204));  // taken
    AddSend(100);
    EXPECT_EQ(Connect(100, 1, 100, &input), E_INVALIDARG);
    AddSend(200);
    EXPECT_EQ(Connect(200, 1, 100, &input), E_INVALIDARG);
    EXPECT_EQ(Connect(200, 1, 1, &input), E_INVALIDARG);  // 1 feeds 100, which feeds 200
    std::int32_t other = 0;
    std::int32_t otherStream = 0;
    EXPECT_EQ(topology.GetConnection(200, OutputId(200, 1), &other, &otherStream),
              static_cast<HRESULT>(0x80040209));
    // A side branch is fine.
    EXPECT_EQ(Connect(200, 1, 201, &input), S_OK);
    // Every walk over the routing still ends.
    std::set<std::int32_t> ids;
    ASSERT_EQ(topology.CollectBusIds(1, OutputId(1, 0), nullptr, &ids), S_OK);
    EXPECT_EQ(ids, (std::set<std::int32_t>{100, 200, 201}));
}

TEST_F(TopologyMixingTest, ControlBypassPerKindAndItsRefusals) {
    ASSERT_EQ(topology.SetControlBypass(3, TRUE), S_OK);
    for (std::int32_t kind : {0, 1, 2})
        EXPECT_EQ(topology.IsControlBypassed(kind), S_OK) << kind;
    ASSERT_EQ(topology.SetControlBypass(1, FALSE), S_OK);
    EXPECT_EQ(topology.IsControlBypassed(1), S_FALSE);
    EXPECT_EQ(topology.IsControlBypassed(0), S_OK);
    // Applied to each bus of the kind: its mix output and the mixer input
    // its main output feeds (100 feeds input 0 of 200).
    EXPECT_EQ(Bus(100)->GetMixer()->Output()->paramBypass, 1u);
    EXPECT_EQ(Bus(200)->GetMixer()->Input(0)->paramBypass, 1u);
    EXPECT_EQ(Bus(1)->GetMixer()->Output()->paramBypass, 0u);
    EXPECT_EQ(Bus(100)->GetMixer()->Input(0)->paramBypass, 0u);  // fed by track 1, kind 1 off
    for (std::int32_t kind : {-1, 4})
        EXPECT_EQ(topology.SetControlBypass(kind, TRUE), E_INVALIDARG) << kind;
    for (std::int32_t kind : {-1, 3})
        EXPECT_EQ(topology.IsControlBypassed(kind), E_INVALIDARG) << kind;
}

TEST_F(TopologyMixingTest, PreFaderAndModeFlagsReachTheFedMixerInput) {
    CMixer* aux = Bus(101)->GetMixer();
    ASSERT_NE(aux, nullptr);
    // 2.send feeds input 0 of 101.
    ASSERT_EQ(topology.SetBusOutputPreFader(2, 1, TRUE), S_OK);
    EXPECT_EQ(topology.IsBusOutputPreFader(2, 1), S_OK);
    EXPECT_NE(aux->Input(0)->flags & CMixerInput::kChannelGains, 0u);
    ASSERT_EQ(topology.SetBusOutputMode(2, 1, 1), S_OK);
    EXPECT_EQ(topology.IsBusOutputModeSet(2, 1), S_OK);
    EXPECT_NE(aux->Input(0)->flags & CMixerInput::kAlternatePan, 0u);
    ASSERT_EQ(topology.SetBusOutputPreFader(2, 1, FALSE), S_OK);
    EXPECT_EQ(aux->Input(0)->flags & CMixerInput::kChannelGains, 0u);
    EXPECT_EQ(topology.SetBusOutputPreFader(999, 0, TRUE), E_INVALIDARG);
    EXPECT_EQ(topology.IsBusOutputPreFader(999, 0), E_INVALIDARG);
    // A new connection takes the output's flag along.
    ASSERT_EQ(topology.SetBusOutputPreFader(1, 1, TRUE), S_OK);
    ASSERT_EQ(topology.Disconnect(1, OutputId(1, 1)), S_OK);
    ASSERT_EQ(Connect(1, 1, 101), S_OK);
    std::uint32_t inputs = 0;
    Bus(101)->GetInputCount(&inputs);
    EXPECT_NE(aux->Input(inputs - 1)->flags & CMixerInput::kChannelGains, 0u);
}

TEST_F(TopologyMixingTest, TrackGainAndPhaseReachTheTrackBusInput) {
    std::int32_t input = 0;
    ASSERT_EQ(topology.AddNodeInput(1, &input), S_OK);
    CMixerInput* pin = Bus(1)->GetMixer()->Input(0);
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(topology.SetTrackGain(1, 0.5), S_OK);
    EXPECT_EQ(pin->inputGain, 0.5);
    ASSERT_EQ(topology.SetTrackPhase(1, 0), S_OK);
    EXPECT_EQ(pin->flags & CMixerInput::kPolarityNormal, 0u);
    ASSERT_EQ(topology.SetTrackPhase(1, 1), S_OK);
    EXPECT_NE(pin->flags & CMixerInput::kPolarityNormal, 0u);
    EXPECT_EQ(topology.SetTrackGain(7, 0.5), E_INVALIDARG);
}

TEST_F(TopologyMixingTest, SurroundFlagAndWidth) {
    EXPECT_EQ(topology.IsBusSurround(100), S_FALSE);
    ASSERT_EQ(topology.SetBusSurround(100, TRUE), S_OK);
    EXPECT_EQ(topology.IsBusSurround(100), S_OK);
    EXPECT_EQ(topology.SetBusSurround(999, TRUE), E_FAIL);
    EXPECT_EQ(topology.IsBusSurround(999), E_FAIL);
    EXPECT_EQ(topology.SetBusInterleave(999, 2), E_INVALIDARG);
}

// Track solo and the main bus need a project: its document and source.
class TopologyTrackSoloTest : public stream_test::StreamFixture {};

TEST_F(TopologyTrackSoloTest, SoloMutesOtherTracksButSparesTheirPreFaderSends) {
    MakeGraph();
    CAudTrack* first = AddTrack(1);
    CAudTrack* second = AddTrack(2);
    AddStream(1);
    AddStream(2);
    IAudioBus* made = nullptr;
    for (std::int32_t id : {1, 2}) {
        if (topology->GetBus(id, &made) != S_OK) {
            ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, id, 0, &made), S_OK);
        }
    }
    ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, 100, 0, &made), S_OK);
    auto* aux = dynamic_cast<CAudioBus*>(made);
    std::int32_t send = 0;
    ASSERT_EQ(topology->AddNodeOutput(2, &send), S_OK);
    // Inputs 0 and 1 of the aux bus: the main outputs; input 2: track 2's send.
    const std::pair<std::int32_t, std::int32_t> feeds[] = {{1, 0}, {2, 0}, {2, 1}};
    for (auto [track, output] : feeds) {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology->GetBus(track, &bus), S_OK);
        std::int32_t outputId = 0;
        ASSERT_EQ(dynamic_cast<CAudioBus*>(bus)->GetOutputId(static_cast<std::uint32_t>(output),
                                                              &outputId),
                  S_OK);
        std::int32_t input = 0;
        ASSERT_EQ(topology->AddNodeInput(100, &input), S_OK);
        ASSERT_EQ(topology->Connect(track, outputId, 100, input), S_OK);
    }
    auto silenced = [&](std::uint32_t input) {
        return (aux->GetMixer()->Input(input)->flags & CMixerInput::kSilenced) != 0;
    };
    first->SetSolo(true);
    doc->RecountSoloTracks();
    ASSERT_EQ(topology->SetBusOutputPreFader(2, 1, TRUE), S_OK);  // runs ApplySolo
    EXPECT_FALSE(silenced(0));
    EXPECT_TRUE(silenced(1));
    EXPECT_FALSE(silenced(2));  // a pre-fader send stays heard
    ASSERT_EQ(topology->SetBusOutputPreFader(2, 1, FALSE), S_OK);
    EXPECT_TRUE(silenced(2));
    first->SetSolo(false);
    doc->RecountSoloTracks();
    ASSERT_EQ(topology->ApplySolo(), S_OK);
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_FALSE(silenced(i)) << i;
    (void)second;
}

// A project being read holds the route steps: each route made meanwhile
// leaves its solo pass and the restart of its buses' meters owed, and the
// last release pays them once, with the solo state the reading ended with.
TEST_F(TopologyTrackSoloTest, HeldRouteStepsRunOnceWhenTheLastHoldEnds) {
    MakeGraph();
    CAudTrack* first = AddTrack(1);
    IAudioBus* made = nullptr;
    for (std::int32_t id : {1, 2, 3}) {
        if (id != 1)
            AddTrack(id);
        AddStream(id);
        if (topology->GetBus(id, &made) != S_OK)
            ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, id, 0, &made), S_OK);
    }
    ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, 100, 0, &made), S_OK);
    auto* aux = dynamic_cast<CAudioBus*>(made);
    std::int32_t send = 0;
    ASSERT_EQ(topology->AddNodeOutput(2, &send), S_OK);
    ASSERT_EQ(topology->AddNodeOutput(3, &send), S_OK);
    CMixer* mixer = aux->GetMixer();
    auto silenced = [&](std::uint32_t input) {
        return (mixer->Input(input)->flags & CMixerInput::kSilenced) != 0;
    };
    // Inputs of the aux bus in the order of the routes.
    auto route = [&](std::int32_t track, std::uint32_t output) {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology->GetBus(track, &bus), S_OK);
        std::int32_t outputId = 0;
        ASSERT_EQ(dynamic_cast<CAudioBus*>(bus)->GetOutputId(output, &outputId), S_OK);
        std::int32_t input = 0;
        ASSERT_EQ(topology->AddNodeInput(100, &input), S_OK);
        ASSERT_EQ(topology->Connect(track, outputId, 100, input), S_OK);
    };
    // Meters as a running graph leaves them (fixed): a restart frees them.
    auto touchMeters = [&](std::uint32_t input) {
        for (BOOL preFader : {TRUE, FALSE}) {
            CVUMeterServer* meter = aux->GetInputMeter(input, preFader);
            ASSERT_NE(meter, nullptr);
            ASSERT_EQ(meter->SetFixedBuffer(1), S_OK);
        }
        ASSERT_FALSE(mixer->Input(input)->MetersRestarted());
    };

    topology->HoldRouteSteps();
    topology->HoldRouteSteps();
    route(1, 0);
    // The solo comes from the file between two routes.
    first->SetSolo(true);
    doc->RecountSoloTracks();
    route(2, 0);
    route(2, 1);
    for (std::uint32_t i = 0; i < 3; ++i)
        touchMeters(i);
    route(3, 0);  // unheld, this route would restart every input's meters of the bus
    ASSERT_EQ(topology->ReleaseRouteSteps(), S_OK);  // an inner hold: still owed
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(mixer->Input(i)->MetersRestarted());
    }
    EXPECT_FALSE(silenced(2));

    ASSERT_EQ(topology->ReleaseRouteSteps(), S_OK);
    const bool heard[] = {true, false, false, false};  // a send after the fader follows solo
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(silenced(i), !heard[i]);
        CMixerInput* pin = mixer->Input(i);
        if (i < 3) {
            EXPECT_TRUE(pin->MetersRestarted());
            EXPECT_EQ(pin->PreMeter()->FixedBuffer(), 0);
            EXPECT_EQ(pin->PreMeter()->Channels(), static_cast<std::int32_t>(pin->effectiveChannels));
        }
    }

    // Nothing is held any more: a release is harmless and a new route pays
    // its steps at once.
    EXPECT_EQ(topology->ReleaseRouteSteps(), S_OK);
    touchMeters(0);
    route(3, 1);
    EXPECT_TRUE(silenced(4));
    EXPECT_TRUE(mixer->Input(0)->MetersRestarted());
}

TEST_F(TopologyTrackSoloTest, TheMainBusIsMadeOnceAndFeedsTheSurroundInput) {
    MakeGraph();
    IAudioBus* main = nullptr;
    EXPECT_EQ(topology->GetMainBus(nullptr), E_INVALIDARG);
    ASSERT_EQ(topology->EnsureMainBus(&main), S_OK);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->GetKind(), static_cast<std::uint32_t>(IAudioBus::kOutputBus));
    EXPECT_EQ(main->IsSurround(), S_OK);
    IAudioBus* again = nullptr;
    EXPECT_EQ(topology->EnsureMainBus(&again), S_FALSE);
    EXPECT_EQ(again, main);
    IAudioBus* got = nullptr;
    EXPECT_EQ(topology->GetMainBus(&got), S_OK);
    EXPECT_EQ(got, main);
    std::int32_t surround = 0;
    ASSERT_EQ(topology->GetHardwareRenderer()->GetSurroundInputId(&surround), S_OK);
    std::int32_t node = 0;
    std::int32_t stream = 0;
    ASSERT_EQ(topology->GetConnection(static_cast<std::int32_t>(
                                          topology->GetHardwareRenderer()->GetRendererId()),
                                      surround, &node, &stream),
              S_OK);
    EXPECT_EQ(node, main->GetId());
    // An output feeding the renderer keeps its flag but is refused.
    EXPECT_EQ(topology->SetBusOutputPreFader(main->GetId(), 0, TRUE), E_UNEXPECTED);
    EXPECT_EQ(topology->IsBusOutputPreFader(main->GetId(), 0), S_OK);
}

}  // namespace

namespace {

// A bus moved between the topologies of two real documents.
class TopologyTransferTest : public stream_test::StreamFixture {
protected:
    void TearDown() override {
        other.reset();
        if (otherDoc != nullptr)
            otherDoc->Delete();
        otherDoc = nullptr;
        StreamFixture::TearDown();
    }
    void MakeBoth() {
        MakeGraph();
        otherDoc = NewDocument(44100, 16);
        ASSERT_NE(otherDoc, nullptr);
        ITopologyManager* made = nullptr;
        ASSERT_EQ(CreateTopologyManager(&made, otherDoc, 500), S_OK);
        other.reset(static_cast<CTopologyManager*>(made));
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, 1, 0, &bus), S_OK);
        ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, 100, 0, &bus), S_OK);
        ASSERT_EQ(topology->CreateBus(IAudioBus::kOutputBus, 200, 0, &bus), S_OK);
        Wire(1, 100);
        Wire(100, 200);
    }
    void Wire(std::int32_t from, std::int32_t to) {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology->GetBus(from, &bus), S_OK);
        std::int32_t output = 0;
        ASSERT_EQ(dynamic_cast<CAudioBus*>(bus)->GetOutputId(0, &output), S_OK);
        std::int32_t input = 0;
        ASSERT_EQ(topology->AddNodeInput(to, &input), S_OK);
        ASSERT_EQ(topology->Connect(from, output, to, input), S_OK);
    }
    CAudDocument* otherDoc = nullptr;
    std::unique_ptr<CTopologyManager> other;
};

TEST_F(TopologyTransferTest, ABusMovesWithItsConnectionsAndSolo) {
    MakeBoth();
    IAudioBus* taken = nullptr;
    ASSERT_EQ(other->CreateBus(IAudioBus::kAuxBus, 100, 0, &taken), S_OK);  // the id is taken there
    ASSERT_EQ(topology->SetBusSolo(100, TRUE), S_OK);
    std::int32_t moved = -1;
    EXPECT_EQ(topology->TransferBus(other.get(), nullptr, 100), E_POINTER);
    EXPECT_EQ(topology->TransferBus(topology.get(), &moved, 100), E_INVALIDARG);
    EXPECT_EQ(topology->TransferBus(other.get(), &moved, 999), E_FAIL);
    std::uint32_t next = 0;
    ASSERT_EQ(other->AllocNodeId(&next, FALSE), S_OK);
    ASSERT_EQ(topology->TransferBus(other.get(), &moved, 100), S_OK);
    EXPECT_EQ(moved, static_cast<std::int32_t>(next));  // renumbered with the next node id
    IAudioBus* bus = nullptr;
    EXPECT_EQ(topology->GetBus(100, &bus), E_INVALIDARG);
    ASSERT_EQ(other->GetBus(moved, &bus), S_OK);
    EXPECT_EQ(bus->GetId(), moved);
    EXPECT_EQ(topology->IsBusSoloed(100), S_FALSE);
    EXPECT_EQ(other->IsBusSoloed(moved), S_OK);
    // The target is not live: every entry went along, renamed to the new id.
    auto* movedBus = dynamic_cast<CAudioBus*>(bus);
    std::int32_t input = 0;
    std::int32_t output = 0;
    ASSERT_EQ(movedBus->GetInputId(0, &input), S_OK);
    ASSERT_EQ(movedBus->GetOutputId(0, &output), S_OK);
    std::int32_t node = 0;
    std::int32_t stream = 0;
    ASSERT_EQ(other->GetConnection(moved, input, &node, &stream), S_OK);
    EXPECT_EQ(node, 1);
    ASSERT_EQ(other->GetConnection(moved, output, &node, &stream), S_OK);
    EXPECT_EQ(node, 200);
    // Nothing here names the bus any more.
    IAudioBus* track = nullptr;
    ASSERT_EQ(topology->GetBus(1, &track), S_OK);
    std::int32_t trackOutput = 0;
    ASSERT_EQ(dynamic_cast<CAudioBus*>(track)->GetOutputId(0, &trackOutput), S_OK);
    EXPECT_EQ(topology->GetConnection(1, trackOutput, &node, &stream),
              static_cast<HRESULT>(0x80040209));
}

TEST_F(TopologyTransferTest, ALiveTargetDropsConnectionsToNodesItLacks) {
    MakeBoth();
    otherDoc->SetLive(true);
    std::int32_t moved = -1;
    ASSERT_EQ(topology->TransferBus(other.get(), &moved, 100), S_OK);
    EXPECT_EQ(moved, 100);
    IAudioBus* bus = nullptr;
    ASSERT_EQ(other->GetBus(100, &bus), S_OK);
    auto* movedBus = dynamic_cast<CAudioBus*>(bus);
    std::uint32_t inputs = 9;
    std::uint32_t outputs = 9;
    movedBus->GetInputCount(&inputs);
    movedBus->GetOutputCount(&outputs);
    EXPECT_EQ(inputs, 0u);   // the input fed by track 1, which the target lacks, went
    EXPECT_EQ(outputs, 1u);  // the main output stays, unconnected
    std::int32_t output = 0;
    ASSERT_EQ(movedBus->GetOutputId(0, &output), S_OK);
    std::int32_t node = 0;
    std::int32_t stream = 0;
    EXPECT_EQ(other->GetConnection(100, output, &node, &stream),
              static_cast<HRESULT>(0x80040209));
}

}  // namespace
