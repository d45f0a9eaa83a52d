// A track's source as its own node: found through the track's bus, and its
// sends answering the parameter number that belongs to an aux bus; a
// document track's source made and removed, with the bus list that holds the
// tracks' display order.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/data/last_audio_error.h"
#include "audio/graph/audio_source.h"
#include "audio/graph/mixer.h"
#include "audio/graph/topology_manager.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_source.h"
#include "tests/audio/graph/stream_test_support.h"
#include "tests/audio/graph/topology_test_support.h"

namespace {

constexpr std::int32_t kTrack = 7;
constexpr std::int32_t kOtherTrack = 8;

class TopologyTrackSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology_.CreateBus(IAudioBus::kTrackBus, kTrack, 0, &bus), S_OK);
        ASSERT_EQ(topology_.CreateBus(IAudioBus::kTrackBus, kOtherTrack, 0, &bus), S_OK);
        // Aux buses in the order 30, 20, 40: bus 1 is 30.
        for (const std::int32_t id : {30, 20, 40})
            ASSERT_EQ(topology_.CreateBus(IAudioBus::kAuxBus, id, 0, &bus), S_OK);
    }
    // A new output of the track's bus connected to a new input of `bus`;
    // the output's id.
    std::int32_t Send(std::int32_t track, std::int32_t bus) {
        std::int32_t out = 0;
        std::int32_t in = 0;
        EXPECT_EQ(topology_.AddNodeOutput(track, &out), S_OK);
        EXPECT_EQ(topology_.AddNodeInput(bus, &in), S_OK);
        EXPECT_EQ(topology_.Connect(track, out, bus, in), S_OK);
        return out;
    }
    IAudioSource* Source(std::int32_t track) {
        IAudioSource* source = nullptr;
        EXPECT_EQ(topology_.GetTrackAudioSource(track, &source), S_OK);
        return source;
    }

    CTopologyManager topology_;
};

TEST_F(TopologyTrackSourcesTest, ASendsParameterNumberIsTheOutputFeedingTheBus) {
    const std::int32_t toSecond = Send(kTrack, 20);
    const std::int32_t toFirst = Send(kTrack, 30);
    const std::int32_t otherToFirst = Send(kOtherTrack, 30);
    ASSERT_NE(toSecond, toFirst);

    IAudioSource* source = Source(kTrack);
    ASSERT_NE(source, nullptr);
    struct Case {
        std::int32_t bus;  // place in the aux bus order, from 1
        HRESULT status;
        std::uint32_t number;
    } const cases[] = {
        {1, S_OK, static_cast<std::uint32_t>(toFirst)},
        {2, S_OK, static_cast<std::uint32_t>(toSecond)},
        {3, E_FAIL, 0},         // a bus the track does not feed
        {4, E_INVALIDARG, 0},   // no fourth aux bus
        {0, E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        std::uint32_t number = 0;
        EXPECT_EQ(source->GetBusParameterNumber(c.bus, &number), c.status);
        EXPECT_EQ(number, c.number);
    }
    EXPECT_EQ(source->GetBusParameterNumber(1, nullptr), E_POINTER);

    // Each track answers for its own bus; asking twice gives the same source.
    std::uint32_t number = 0;
    EXPECT_EQ(Source(kOtherTrack)->GetBusParameterNumber(1, &number), S_OK);
    EXPECT_EQ(number, static_cast<std::uint32_t>(otherToFirst));
    EXPECT_EQ(Source(kTrack), source);

    // A send taken away no longer answers.
    ASSERT_EQ(topology_.Disconnect(kTrack, toFirst), S_OK);
    EXPECT_EQ(source->GetBusParameterNumber(1, &number), E_FAIL);
}

TEST_F(TopologyTrackSourcesTest, OnlyATrackBusIsATrackSource) {
    IAudioSource* source = reinterpret_cast<IAudioSource*>(0x1);
    EXPECT_EQ(topology_.GetTrackAudioSource(30, &source), E_FAIL);  // an aux bus
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(topology_.GetTrackAudioSource(99, &source), E_FAIL);
    EXPECT_EQ(topology_.GetTrackAudioSource(kTrack, nullptr), E_POINTER);
}

}  // namespace

namespace {

class TopologyTrackSourceMaking : public stream_test::StreamFixture {
protected:
    std::vector<std::uint32_t> TrackOrder() {
        std::uint32_t count = 0;
        std::vector<std::uint32_t> order;
        EXPECT_EQ(topology->GetBusCount(&count, IAudioBus::kTrackBus), S_OK);
        EXPECT_EQ(topology->GetBusOrder(IAudioBus::kTrackBus, &order, count), S_OK);
        return order;
    }
};

TEST_F(TopologyTrackSourceMaking, OrdinaryTracksJoinTheOrderAndTheSpecialTrackOnlyStreams) {
    MakeGraph();
    // A track bus already there (as a saved graph brings it) keeps its place.
    IAudioBus* bus = nullptr;
    ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, 9, 0, &bus), S_OK);
    for (const std::int32_t id : {5, 9, 3, 2047}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(topology->HasTrackSource(id));
        ASSERT_EQ(topology->CreateTrackSource(id, 1, 0, FALSE), S_OK);
        EXPECT_TRUE(topology->HasTrackSource(id));
        EXPECT_GE(source->FindTrackStream(id), 0);
    }
    EXPECT_EQ(TrackOrder(), (std::vector<std::uint32_t>{9, 5, 3}));
    EXPECT_EQ(topology->GetBus(2047, &bus), E_INVALIDARG);

    // Asked again, nothing is doubled.
    ASSERT_EQ(topology->CreateTrackSource(5, 1, 0, FALSE), S_OK);
    EXPECT_EQ(source->GetStreamCount(), 4);
    EXPECT_EQ(TrackOrder(), (std::vector<std::uint32_t>{9, 5, 3}));

    // Refused: another kind of source, and an id that names another kind of
    // bus; neither leaves a stream behind.
    EXPECT_EQ(topology->CreateTrackSource(6, 0, 0, FALSE), E_INVALIDARG);
    ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, 20, 0, &bus), S_OK);
    EXPECT_EQ(topology->CreateTrackSource(20, 1, 0, FALSE), E_UNEXPECTED);
    EXPECT_FALSE(topology->HasTrackSource(6));
    EXPECT_FALSE(topology->HasTrackSource(20));

    // Removing takes the stream and the bus; the others close up.
    ASSERT_EQ(topology->RemoveTrackSource(5), S_OK);
    EXPECT_FALSE(topology->HasTrackSource(5));
    EXPECT_EQ(TrackOrder(), (std::vector<std::uint32_t>{9, 3}));
    EXPECT_EQ(topology->RemoveTrackSource(5), S_FALSE);
    ASSERT_EQ(topology->RemoveTrackSource(2047), S_OK);
    EXPECT_EQ(source->FindTrackStream(2047), -1);
    EXPECT_EQ(source->GetStreamCount(), 2);
}

// A track going between two projects' graphs (undo moving it between the
// project and the journal's copy): its bus, with its connections, and its
// stream change sides. A track both sides hold swaps in place, so each keeps
// its display position; one only one side holds leaves that side's order and
// goes last in the other.
TEST_F(TopologyTrackSourceMaking, ExchangingATrackSwapsItsBusAndStreamBetweenGraphs) {
    MakeGraph();
    IAudioDocument* otherDoc = NewDocument(44100, 16);
    ASSERT_NE(otherDoc, nullptr);
    struct Release {
        IAudioDocument* doc;
        std::unique_ptr<CTopologyManager> topology;
        ~Release() {
            topology.reset();
            doc->Delete();
        }
    } other{otherDoc, nullptr};
    ITopologyManager* made = nullptr;
    ASSERT_EQ(CreateTopologyManager(&made, otherDoc, 1), S_OK);
    other.topology.reset(static_cast<CTopologyManager*>(made));
    CTopologyManager* theirs = other.topology.get();

    for (const std::int32_t id : {3, 5, 9})
        ASSERT_EQ(topology->CreateTrackSource(id, 1, 0, FALSE), S_OK);
    for (const std::int32_t id : {5, 4})
        ASSERT_EQ(theirs->CreateTrackSource(id, 1, 0, FALSE), S_OK);
    auto order = [](CTopologyManager* graph) {
        std::uint32_t count = 0;
        std::vector<std::uint32_t> ids;
        EXPECT_EQ(graph->GetBusCount(&count, IAudioBus::kTrackBus), S_OK);
        EXPECT_EQ(graph->GetBusOrder(IAudioBus::kTrackBus, &ids, count), S_OK);
        return ids;
    };
    auto bus = [](CTopologyManager* graph, std::int32_t id) {
        IAudioBus* found = nullptr;
        return graph->GetBus(id, &found) == S_OK ? found : nullptr;
    };
    // A send of our track 5 to an aux bus goes with it (both graphs have
    // the aux bus, with the send's input).
    IAudioBus* aux = nullptr;
    ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, 30, 0, &aux), S_OK);
    ASSERT_EQ(theirs->CreateBus(IAudioBus::kAuxBus, 30, 0, &aux), S_OK);
    std::int32_t send = 0;
    std::int32_t input = 0;
    std::int32_t theirInput = 0;
    ASSERT_EQ(topology->AddNodeOutput(5, &send), S_OK);
    ASSERT_EQ(topology->AddNodeInput(30, &input), S_OK);
    ASSERT_EQ(theirs->AddNodeInput(30, &theirInput), S_OK);
    ASSERT_EQ(theirInput, input);
    ASSERT_EQ(topology->Connect(5, send, 30, input), S_OK);

    IAudioBus* ours5 = bus(topology.get(), 5);
    IAudioBus* theirs5 = bus(theirs, 5);
    ASSERT_TRUE(ours5 && theirs5 && ours5 != theirs5);
    ASSERT_EQ(topology->ExchangeTrackSource(5, theirs), S_OK);
    EXPECT_EQ(bus(topology.get(), 5), theirs5);
    EXPECT_EQ(bus(theirs, 5), ours5);
    EXPECT_EQ(order(topology.get()), (std::vector<std::uint32_t>{3, 5, 9}));
    EXPECT_EQ(order(theirs), (std::vector<std::uint32_t>{5, 4}));
    EXPECT_TRUE(topology->HasTrackSource(5));
    EXPECT_TRUE(theirs->HasTrackSource(5));
    std::int32_t peer = 0;
    std::int32_t peerStream = 0;
    EXPECT_EQ(theirs->GetConnection(5, send, &peer, &peerStream), S_OK);
    EXPECT_EQ(peer, 30);
    EXPECT_NE(topology->GetConnection(5, send, &peer, &peerStream), S_OK);

    // Held by one side only: out of our order, last in theirs, and back.
    IAudioBus* ours9 = bus(topology.get(), 9);
    ASSERT_EQ(topology->ExchangeTrackSource(9, theirs), S_OK);
    EXPECT_FALSE(topology->HasTrackSource(9));
    EXPECT_EQ(bus(topology.get(), 9), nullptr);
    EXPECT_TRUE(theirs->HasTrackSource(9));
    EXPECT_EQ(bus(theirs, 9), ours9);
    EXPECT_EQ(order(topology.get()), (std::vector<std::uint32_t>{3, 5}));
    EXPECT_EQ(order(theirs), (std::vector<std::uint32_t>{5, 4, 9}));
    ASSERT_EQ(theirs->ExchangeTrackSource(9, topology.get()), S_OK);
    EXPECT_EQ(order(topology.get()), (std::vector<std::uint32_t>{3, 5, 9}));
    EXPECT_EQ(order(theirs), (std::vector<std::uint32_t>{5, 4}));
    EXPECT_EQ(source->GetStreamCount(), 3);

    EXPECT_EQ(topology->ExchangeTrackSource(5, nullptr), E_POINTER);
    EXPECT_EQ(topology->ExchangeTrackSource(5, topology.get()), E_INVALIDARG);
}

TEST_F(TopologyTrackSourceMaking, ATracksBusHasTheInputItsStreamPlaysIntoAndTheGraphRebuilds) {
    MakeGraph();
    const auto inputs = [&](std::int32_t id) {
        IAudioBus* bus = nullptr;
        std::uint32_t count = 0;
        EXPECT_EQ(topology->GetBus(id, &bus), S_OK);
        if (bus != nullptr)
            EXPECT_EQ(static_cast<CAudioBus*>(bus)->GetInputCount(&count), S_OK);
        return count;
    };
    // A track bus a saved graph brought with its input keeps that one.
    IAudioBus* bus = nullptr;
    std::int32_t input = 0;
    ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, 9, 0, &bus), S_OK);
    ASSERT_EQ(topology->AddNodeInput(9, &input), S_OK);
    for (const std::int32_t id : {5, 9}) {
        SCOPED_TRACE(id);
        AddTrack(id);
        ASSERT_EQ(topology->CreateTrackSource(id, 1, 0, FALSE), S_OK);
        ASSERT_EQ(topology->CreateTrackSource(id, 1, 0, FALSE), S_OK);
        EXPECT_EQ(inputs(id), 1u);
    }
    // A play starts by rebuilding the graph, which enables each track's
    // input 0.
    EXPECT_EQ(topology->RebuildGraphFor(TRUE), S_OK);
}

// Where a track's main output goes: the bus behind the hardware renderer's
// first pair, or nowhere (-1).
class TopologyTrackRouting : public TopologyTrackSourceMaking {
protected:
    std::int32_t Peer(std::int32_t node, std::int32_t stream) {
        std::int32_t peer = -1;
        std::int32_t peerStream = -1;
        return topology->GetConnection(node, stream, &peer, &peerStream) == S_OK ? peer : -1;
    }
    std::int32_t MainOutputPeer(std::int32_t track) {
        IAudioBus* bus = nullptr;
        if (topology->GetBus(track, &bus) != S_OK)
            return -2;
        std::int32_t output = 0;
        EXPECT_EQ(static_cast<CAudioBus*>(bus)->GetOutputId(0, &output), S_OK);
        return Peer(track, output);
    }
    std::int32_t BusBehindFirstPair() {
        CHwRenderer* hw = topology->GetHardwareRenderer();
        std::int32_t input = 0;
        if (hw == nullptr || hw->GetInputId(1, &input) != S_OK)
            return -2;
        return Peer(static_cast<std::int32_t>(hw->GetRendererId()), input);
    }
    topology_test::TestOutputDevices devices{2};
};

TEST_F(TopologyTrackRouting, ANewTrackPlaysThroughTheFirstPairOnceTheGraphHasItsOutput) {
    MakeGraph();
    // The id counter stands past the test's fixed ids, as a project's does.
    for (std::uint32_t id = 0; id <= 100;)
        ASSERT_EQ(topology->AllocNodeId(&id, TRUE), S_OK);
    // Made before the graph has its hardware output: nowhere to go yet.
    ASSERT_EQ(topology->CreateTrackSource(3, 1, 0, FALSE), S_OK);
    EXPECT_EQ(MainOutputPeer(3), -1);
    // A track bus a saved graph brought, routed to an aux bus of its own.
    IAudioBus* bus = nullptr;
    ASSERT_EQ(topology->CreateBus(IAudioBus::kTrackBus, 9, 0, &bus), S_OK);
    ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, 20, 0, &bus), S_OK);
    std::int32_t output = 0;
    std::int32_t input = 0;
    IAudioBus* saved = nullptr;
    ASSERT_EQ(topology->GetBus(9, &saved), S_OK);
    ASSERT_EQ(static_cast<CAudioBus*>(saved)->GetOutputId(0, &output), S_OK);
    ASSERT_EQ(topology->AddNodeInput(20, &input), S_OK);
    ASSERT_EQ(topology->Connect(9, output, 20, input), S_OK);

    // Connecting the graph routes the loose track, and only it.
    ASSERT_EQ(topology->ConnectGraph(), S_OK);
    const std::int32_t pair = BusBehindFirstPair();
    ASSERT_GE(pair, 0);
    EXPECT_EQ(MainOutputPeer(3), pair);
    EXPECT_EQ(MainOutputPeer(9), 20);
    EXPECT_EQ(MainOutputPeer(20), -1) << "an aux bus is not a track";

    // Made now: routed at once; the saved track's source keeps its route,
    // and the special track has no bus to route.
    ASSERT_EQ(topology->CreateTrackSource(5, 1, 0, FALSE), S_OK);
    ASSERT_EQ(topology->CreateTrackSource(9, 1, 0, FALSE), S_OK);
    ASSERT_EQ(topology->CreateTrackSource(2047, 1, 0, FALSE), S_OK);
    EXPECT_EQ(MainOutputPeer(5), pair);
    EXPECT_EQ(MainOutputPeer(9), 20);
    EXPECT_EQ(MainOutputPeer(2047), -2);

    // The main bus keeps the surround input to itself: new tracks still go
    // to the first pair.
    IAudioBus* main = nullptr;
    ASSERT_EQ(topology->EnsureMainBus(&main), S_OK);
    ASSERT_EQ(topology->CreateTrackSource(6, 1, 0, FALSE), S_OK);
    EXPECT_EQ(MainOutputPeer(6), pair);

    // Each route is one new input of the output bus, and none is left
    // unfed.
    IAudioBus* out = nullptr;
    ASSERT_EQ(topology->GetBus(pair, &out), S_OK);
    std::uint32_t inputs = 0;
    ASSERT_EQ(static_cast<CAudioBus*>(out)->GetInputCount(&inputs), S_OK);
    EXPECT_EQ(inputs, 3u);
}

// A document track made after the graph has its output: its bus takes the
// track's stream at input 0, the route applies the track's gain and phase
// there, and nothing fails on the way. Later gain edits reach the same pin.
TEST_F(TopologyTrackRouting, ANewTracksGainAndPhaseReachItsBusInput) {
    MakeGraph();
    for (std::uint32_t id = 0; id <= 100;)
        ASSERT_EQ(topology->AllocNodeId(&id, TRUE), S_OK);
    ASSERT_EQ(topology->ConnectGraph(), S_OK);
    CAudTrack* track = AddTrack(4);
    track->SetGainDb(-6.0f);
    track->SetPhase(0);
    TakeLastAudioError();

    ASSERT_EQ(topology->CreateTrackSource(4, 1, 0, FALSE), S_OK);
    EXPECT_EQ(TakeLastAudioError(), S_OK);
    IAudioBus* face = nullptr;
    ASSERT_EQ(topology->GetBus(4, &face), S_OK);
    auto* bus = static_cast<CAudioBus*>(face);
    std::uint32_t inputs = 0;
    ASSERT_EQ(bus->GetInputCount(&inputs), S_OK);
    ASSERT_EQ(inputs, 1u);
    CMixerInput* pin = bus->GetMixer()->Input(0);
    ASSERT_NE(pin, nullptr);
    EXPECT_DOUBLE_EQ(pin->inputGain, static_cast<double>(track->GetGain()));
    EXPECT_NEAR(pin->inputGain, 0.501, 0.001);
    EXPECT_EQ(pin->flags & CMixerInput::kPolarityNormal, 0u);

    ASSERT_EQ(topology->SetTrackGain(4, 0.25), S_OK);
    EXPECT_EQ(pin->inputGain, 0.25);
    EXPECT_EQ(TakeLastAudioError(), S_OK);
    // Asked again, the bus keeps its one input.
    ASSERT_EQ(topology->CreateTrackSource(4, 1, 0, FALSE), S_OK);
    ASSERT_EQ(bus->GetInputCount(&inputs), S_OK);
    EXPECT_EQ(inputs, 1u);
}

}  // namespace
