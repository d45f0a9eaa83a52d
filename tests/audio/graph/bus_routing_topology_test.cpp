// The sequencer's bus routing helpers driven against the real topology
// manager rather than an in-memory graph: output assignment, sends, the
// target enumeration and bus deletion leave a connection map that both ends
// agree on.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "audio/graph/audio_bus.h"
#include "audio/graph/topology_manager.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq_services.h"
#include "tests/audio/graph/topology_test_support.h"

namespace {

// Track 1, aux buses 100 (A) and 101 (B), output bus 200.
class BusRoutingTopologyTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [kind, id] : std::vector<std::pair<std::int32_t, std::int32_t>>{
                 {1, 1}, {0, 100}, {0, 101}, {2, 200}}) {
            IAudioBus* bus = nullptr;
            ASSERT_EQ(topology.CreateBus(kind, id, 0, &bus), S_OK) << id;
        }
        SetSeqLastError(S_OK);
    }
    IAudioProcessor* Node(std::int32_t id) {
        IAudioProcessor* node = nullptr;
        std::int32_t kind = 0;
        EXPECT_EQ(topology.GetNode(id, &node, &kind), S_OK) << id;
        return node;
    }
    IAudioBus* Bus(std::int32_t id) {
        IAudioBus* bus = nullptr;
        EXPECT_EQ(topology.GetBus(id, &bus), S_OK) << id;
        return bus;
    }
    std::uint32_t Inputs(std::int32_t id) {
        std::uint32_t n = 0;
        EXPECT_EQ(Node(id)->GetInputCount(&n), S_OK);
        return n;
    }
    std::uint32_t Outputs(std::int32_t id) {
        std::uint32_t n = 0;
        EXPECT_EQ(Node(id)->GetOutputCount(&n), S_OK);
        return n;
    }
    std::int32_t OutputId(std::int32_t id, std::uint32_t index) {
        std::int32_t stream = 0;
        EXPECT_EQ(Node(id)->GetOutputId(index, &stream), S_OK);
        return stream;
    }
    // The node an output feeds (-1 when unconnected), checked from the
    // other end as well.
    std::int32_t Peer(std::int32_t id, std::int32_t stream) {
        std::int32_t otherNode = -1, otherStream = -1;
        if (topology.GetConnection(id, stream, &otherNode, &otherStream) != S_OK)
            return -1;
        std::int32_t backNode = -1, backStream = -1;
        EXPECT_EQ(topology.GetConnection(otherNode, otherStream, &backNode, &backStream), S_OK);
        EXPECT_EQ(backNode, id);
        EXPECT_EQ(backStream, stream);
        return otherNode;
    }

    CTopologyManager topology;
};

TEST_F(BusRoutingTopologyTest, AssigningAnOutputMovesItsInputAndARepeatChangesNothing) {
    const std::int32_t main = OutputId(1, 0);
    std::int32_t first = -1, again = -1;
    ASSERT_EQ(AssignTrackOutputBus(&topology, 1, main, 100, &first), S_OK);
    EXPECT_EQ(Peer(1, main), 100);
    EXPECT_EQ(Inputs(100), 1u);

    EXPECT_EQ(AssignTrackOutputBus(&topology, 1, main, 100, &again), S_FALSE);
    EXPECT_EQ(again, first);
    EXPECT_EQ(Inputs(100), 1u);

    ASSERT_EQ(AssignTrackOutputBus(&topology, 1, main, 101, nullptr), S_OK);
    EXPECT_EQ(Peer(1, main), 101);
    EXPECT_EQ(Inputs(100), 0u);
    EXPECT_EQ(Inputs(101), 1u);

    // A bus that does not exist: refused, the route kept.
    EXPECT_NE(AssignTrackOutputBus(&topology, 1, main, 999, nullptr), S_OK);
    EXPECT_EQ(Peer(1, main), 101);
}

TEST_F(BusRoutingTopologyTest, SendsAreNumberedByTargetMovedAndRemoved) {
    std::int32_t toB = 0, toOut = 0, toA = 0, input = 0;
    ASSERT_EQ(AddSend(&topology, 1, Bus(101), 0, 0, &toB, &input), S_OK);
    EXPECT_EQ(Peer(1, toB), 101);
    ASSERT_EQ(AddSend(&topology, 1, Bus(200), 0, 0, &toOut, nullptr), S_OK);
    ASSERT_EQ(AddSend(&topology, 1, Bus(100), 0, 0, &toA, nullptr), S_OK);
    EXPECT_EQ(Outputs(1), 4u);

    // Aux buses in list order, then the output bus.
    const std::vector<std::int32_t> expected = {toA, toB, toOut};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::int32_t output = 0;
        CString name;
        ASSERT_EQ(GetSendTarget(&topology, 1, static_cast<std::int32_t>(i), &output, &name), S_OK);
        EXPECT_EQ(output, expected[i]) << i;
        std::u16string busName;
        ASSERT_EQ(topology.GetBusName(Peer(1, output), &busName), S_OK);
        EXPECT_EQ(name.str(), busName) << i;
    }

    ASSERT_EQ(MoveSend(&topology, 1, toB, 100), S_OK);
    EXPECT_EQ(Peer(1, toB), 100);
    EXPECT_EQ(Inputs(101), 0u);
    EXPECT_EQ(Inputs(100), 2u);

    ASSERT_EQ(RemoveSend(&topology, 1, toA), S_OK);
    EXPECT_EQ(Outputs(1), 3u);
    EXPECT_EQ(Inputs(100), 1u);
}

TEST_F(BusRoutingTopologyTest, EnumerationLeavesOutFeedersAndDeletionLeavesNoDanglingRoute) {
    // 1 -> 100 -> 101
    ASSERT_EQ(AssignTrackOutputBus(&topology, 1, OutputId(1, 0), 100, nullptr), S_OK);
    ASSERT_EQ(AssignTrackOutputBus(&topology, 100, OutputId(100, 0), 101, nullptr), S_OK);

    CBusEnum e(&topology);
    ASSERT_EQ(e.Enumerate(101, CBusEnum::kUnflagged | CBusEnum::kFlagged, -1), S_OK);
    EXPECT_TRUE(e.IsNotListed(100));
    EXPECT_TRUE(e.IsNotListed(101));
    EXPECT_FALSE(e.IsNotListed(200));

    // Bus 100, fed by nothing once the track goes to the output bus: its
    // deletion cuts its route into 101 at both ends.
    ASSERT_EQ(AssignTrackOutputBus(&topology, 1, OutputId(1, 0), 200, nullptr), S_OK);
    ASSERT_EQ(Inputs(100), 0u);
    ASSERT_EQ(DeleteBusNode(&topology, 100), S_OK);
    IAudioBus* gone = nullptr;
    EXPECT_NE(topology.GetBus(100, &gone), S_OK);
    EXPECT_EQ(Inputs(101), 0u);
    EXPECT_EQ(Peer(1, OutputId(1, 0)), 200);
}

TEST_F(BusRoutingTopologyTest, RefusedConnectionLeavesNoStrayStreamAndKeepsTheOldRoute) {
    // 1 -> 100 -> 101 -> 200: routing 101 back into 100, by its output, a
    // new send or a moved send, would close a cycle.
    ASSERT_EQ(AssignTrackOutputBus(&topology, 1, OutputId(1, 0), 100, nullptr), S_OK);
    ASSERT_EQ(AssignTrackOutputBus(&topology, 100, OutputId(100, 0), 101, nullptr), S_OK);
    ASSERT_EQ(AssignTrackOutputBus(&topology, 101, OutputId(101, 0), 200, nullptr), S_OK);
    std::int32_t send = 0;
    ASSERT_EQ(AddSend(&topology, 101, Bus(200), 0, 0, &send, nullptr), S_OK);
    ASSERT_EQ(Inputs(100), 1u);
    ASSERT_EQ(Inputs(200), 2u);
    const std::uint32_t outputs = Outputs(101);

    EXPECT_TRUE(FAILED(AssignTrackOutputBus(&topology, 101, OutputId(101, 0), 100, nullptr)));
    EXPECT_TRUE(FAILED(AddSend(&topology, 101, Bus(100), 0, 0, nullptr, nullptr)));
    EXPECT_TRUE(FAILED(MoveSend(&topology, 101, send, 100)));

    EXPECT_EQ(Inputs(100), 1u);
    EXPECT_EQ(Outputs(101), outputs);
    EXPECT_EQ(Peer(101, OutputId(101, 0)), 200);
    EXPECT_EQ(Peer(101, send), 200);
    EXPECT_EQ(Inputs(200), 2u);
}

TEST_F(BusRoutingTopologyTest, SwitchingASendReadsBackAtBothEnds) {
    std::int32_t send = 0, input = 0;
    ASSERT_EQ(AddSend(&topology, 1, Bus(100), 0, 0, &send, &input), S_OK);
    // Only a node's first output starts enabled: a new send is off.
    EXPECT_EQ(IsOutputDisabled(&topology, 1, send), S_FALSE);
    EXPECT_EQ(IsOutputDisabled(&topology, 1, OutputId(1, 0)), S_OK);

    ASSERT_EQ(SetOutputEnabled(&topology, 1, send, TRUE), S_OK);
    EXPECT_EQ(IsOutputDisabled(&topology, 1, send), S_OK);
    EXPECT_EQ(Node(100)->IsInputDisabled(0), S_OK);

    ASSERT_EQ(SetOutputEnabled(&topology, 1, send, FALSE), S_OK);
    EXPECT_EQ(IsOutputDisabled(&topology, 1, send), S_FALSE);
    EXPECT_EQ(Node(100)->IsInputDisabled(0), S_FALSE);
}

// The same helpers on a graph whose hardware output has been made (two
// stereo pairs behind the placeholder input): the default output and the
// main bus are real renderer inputs.
class BusRoutingHardwareTest : public BusRoutingTopologyTest {
protected:
    void SetUp() override {
        BusRoutingTopologyTest::SetUp();
        // The id counter stands past the fixture's fixed ids, as a loaded
        // project's stands past its highest.
        for (std::uint32_t id = 0; id <= 200;)
            ASSERT_EQ(topology.AllocNodeId(&id, TRUE), S_OK);
        ASSERT_EQ(topology.ConnectGraph(), S_OK);
        hw = topology.GetHardwareRenderer();
        ASSERT_NE(hw, nullptr);
        ASSERT_EQ(hw->InputCount(), 3u);
    }
    // The output bus behind renderer input i.
    std::int32_t BusBehind(std::uint32_t i) {
        std::int32_t input = 0;
        EXPECT_EQ(hw->GetInputId(i, &input), S_OK);
        return Peer(static_cast<std::int32_t>(hw->GetRendererId()), input);
    }
    std::int32_t MainBusId() {
        IAudioBus* main = nullptr;
        return topology.GetMainBus(&main) == S_OK ? main->GetId() : -1;
    }

    topology_test::TestOutputDevices devices{2};
    CHwRenderer* hw = nullptr;
};

TEST_F(BusRoutingHardwareTest, ConnectingTwiceKeepsOneOutputBusPerRendererInput) {
    std::uint32_t outputs = 0;
    ASSERT_EQ(topology.GetBusCount(&outputs, IAudioBus::kOutputBus), S_OK);
    EXPECT_EQ(outputs, 4u);  // three behind the renderer, 200 of the fixture
    std::set<std::int32_t> behind;
    for (std::uint32_t i = 0; i < hw->InputCount(); ++i) {
        const std::int32_t bus = BusBehind(i);
        ASSERT_GE(bus, 0) << i;
        EXPECT_EQ(Bus(bus)->GetKind(), static_cast<std::uint32_t>(IAudioBus::kOutputBus));
        behind.insert(bus);
    }
    EXPECT_EQ(behind.size(), 3u);

    EXPECT_EQ(topology.ConnectGraph(), S_FALSE);
    EXPECT_EQ(topology.GetHardwareRenderer(), hw);
    ASSERT_EQ(topology.GetBusCount(&outputs, IAudioBus::kOutputBus), S_OK);
    EXPECT_EQ(outputs, 4u);
    EXPECT_EQ(BusBehind(1), *std::next(behind.begin(), 1));
}

TEST_F(BusRoutingHardwareTest, TheDefaultOutputIsTheFirstPairAndTheMainBusDoesNotMoveIt) {
    std::int32_t target = -1;
    ASSERT_EQ(FindDefaultOutputTarget(&topology, &target), S_OK);
    EXPECT_EQ(target, BusBehind(1));

    const std::int32_t main = OutputId(1, 0);
    // Connecting the graph gave the loose track bus 1 its default route;
    // cut it to route it again.
    ASSERT_EQ(Peer(1, main), BusBehind(1));
    EXPECT_EQ(RouteToDefaultOutput(&topology, 1, FALSE), S_FALSE);
    std::int32_t peer = 0, peerInput = 0;
    ASSERT_EQ(topology.GetConnection(1, main, &peer, &peerInput), S_OK);
    ASSERT_EQ(topology.Disconnect(1, main), S_OK);
    ASSERT_EQ(topology.RemoveNodeInput(peer, peerInput), S_OK);
    ASSERT_EQ(Peer(1, main), -1);
    ASSERT_EQ(RouteToDefaultOutput(&topology, 1, FALSE), S_OK);
    EXPECT_EQ(Peer(1, main), BusBehind(1));
    // Only when unconnected: a route elsewhere stays.
    ASSERT_EQ(AssignTrackOutputBus(&topology, 1, main, 100, nullptr), S_OK);
    ASSERT_EQ(RouteToDefaultOutput(&topology, 1, TRUE), S_OK);
    EXPECT_EQ(Peer(1, main), 100);
    // An output bus has no default to go to.
    EXPECT_EQ(RouteToDefaultOutput(&topology, BusBehind(2), FALSE), E_INVALIDARG);

    // The main bus feeds the renderer's surround input, not a pair.
    IAudioBus* shared = nullptr;
    ASSERT_EQ(topology.EnsureMainBus(&shared), S_OK);
    EXPECT_EQ(BusBehind(hw->InputCount() - 1), shared->GetId());
    ASSERT_EQ(FindDefaultOutputTarget(&topology, &target), S_OK);
    EXPECT_EQ(target, BusBehind(1));
}

TEST_F(BusRoutingHardwareTest, NewAuxBusesGoToTheDefaultOutputOrTheMainBus) {
    std::int32_t plain = -1, surround = -1;
    IAudioBus* made = nullptr;
    ASSERT_EQ(CreateBusNode(&topology, IAudioBus::kAuxBus, 0, &plain, &made), S_OK);
    EXPECT_EQ(made->GetId(), plain);
    EXPECT_EQ(Peer(plain, OutputId(plain, 0)), BusBehind(1));
    EXPECT_EQ(MainBusId(), -1);

    ASSERT_EQ(CreateBusNode(&topology, IAudioBus::kAuxBus, CTopologyManager::kCreateSurround,
                            &surround, nullptr),
              S_OK);
    ASSERT_NE(MainBusId(), -1) << "made on demand";
    EXPECT_EQ(Peer(surround, OutputId(surround, 0)), MainBusId());
    EXPECT_EQ(BusBehind(hw->InputCount() - 1), MainBusId());
    // An output bus is made unrouted.
    std::int32_t out = -1;
    ASSERT_EQ(CreateBusNode(&topology, IAudioBus::kOutputBus, 0, &out, nullptr), S_OK);
    EXPECT_EQ(Peer(out, OutputId(out, 0)), -1);
}

TEST_F(BusRoutingHardwareTest, DeletingABusSendsItsFeedersToTheDefaultAndDropsSendsIntoIt) {
    // 1 -> 100 -> default; 101 -> default with a send into 100.
    ASSERT_EQ(RouteToDefaultOutput(&topology, 100, FALSE), S_OK);
    ASSERT_EQ(RouteToDefaultOutput(&topology, 101, FALSE), S_OK);
    ASSERT_EQ(AssignTrackOutputBus(&topology, 1, OutputId(1, 0), 100, nullptr), S_OK);
    std::int32_t send = 0;
    ASSERT_EQ(AddSend(&topology, 101, Bus(100), 0, 0, &send, nullptr), S_OK);
    const std::int32_t pair = BusBehind(1);
    ASSERT_EQ(Inputs(pair), 2u);
    ASSERT_EQ(Outputs(101), 2u);

    ASSERT_EQ(DeleteBusNode(&topology, 100), S_OK);
    IAudioBus* gone = nullptr;
    EXPECT_NE(topology.GetBus(100, &gone), S_OK);
    EXPECT_EQ(Peer(1, OutputId(1, 0)), pair);
    EXPECT_EQ(Outputs(101), 1u) << "the send into the deleted bus went with it";
    EXPECT_EQ(Peer(101, OutputId(101, 0)), pair);
    EXPECT_EQ(Inputs(pair), 2u);  // the track came, the deleted bus's route went
}

TEST_F(BusRoutingHardwareTest, DeletingTheLastSurroundAuxTakesTheMainBusAlong) {
    std::int32_t first = -1, second = -1;
    ASSERT_EQ(CreateBusNode(&topology, IAudioBus::kAuxBus, CTopologyManager::kCreateSurround,
                            &first, nullptr),
              S_OK);
    ASSERT_EQ(CreateBusNode(&topology, IAudioBus::kAuxBus, CTopologyManager::kCreateSurround,
                            &second, nullptr),
              S_OK);
    ASSERT_EQ(AssignTrackOutputBus(&topology, 1, OutputId(1, 0), first, nullptr), S_OK);
    const std::int32_t main = MainBusId();
    ASSERT_NE(main, -1);

    // Another surround aux remains: the track moves to the main bus.
    ASSERT_EQ(DeleteBusNode(&topology, first), S_OK);
    EXPECT_EQ(MainBusId(), main);
    EXPECT_EQ(Peer(1, OutputId(1, 0)), main);

    // The last one: the main bus goes and what it gathered reaches the
    // default output.
    ASSERT_EQ(DeleteBusNode(&topology, second), S_OK);
    EXPECT_EQ(MainBusId(), -1);
    IAudioBus* gone = nullptr;
    EXPECT_NE(topology.GetBus(main, &gone), S_OK);
    EXPECT_EQ(Peer(1, OutputId(1, 0)), BusBehind(1));
}

}  // namespace
