// Processor nodes the topology keeps for others (a rack synth's capsule):
// they get node ids no bus uses, are found and connected like other nodes,
// and leave the graph with their connections.
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/graph/topology_manager.h"
#include "interfaces/audio_bus.h"
#include "tests/support/fake_topology_graph.h"

namespace {

constexpr HRESULT kPnNotConnected = static_cast<HRESULT>(0x80040209);

struct PnProcessor {
    std::int32_t nextWord = 500;
    vexil_test::FakeGraphNode node{-1, 0, 0, &nextWord};
};

}  // namespace

TEST(TopologyProcessorNodes, AddedNodesGetFreeIdsAndAreFoundAsProcessors) {
    CTopologyManager topology;
    // Buses that already took the counter's first ids, as a loaded project's do.
    IAudioBus* bus = nullptr;
    ASSERT_EQ(topology.CreateBus(1, 0, 0, &bus), S_OK);
    ASSERT_EQ(topology.CreateBus(2, 1, 0, &bus), S_OK);

    PnProcessor first;
    PnProcessor second;
    std::int32_t firstId = -7;
    std::int32_t secondId = -7;
    ASSERT_EQ(topology.AddProcessorNode(&first.node, &firstId), S_OK);
    ASSERT_EQ(topology.AddProcessorNode(&second.node, &secondId), S_OK);
    EXPECT_EQ(firstId, 2);
    EXPECT_EQ(secondId, 3);

    IAudioProcessor* found = nullptr;
    std::int32_t kind = 0;
    ASSERT_EQ(topology.GetNode(firstId, &found, &kind), S_OK);
    EXPECT_EQ(found, static_cast<IAudioProcessor*>(&first.node));
    EXPECT_EQ(kind, CTopologyManager::kNodeProcessor);
    // The buses keep their ids.
    ASSERT_EQ(topology.GetNode(1, nullptr, &kind), S_OK);
    EXPECT_EQ(kind, CTopologyManager::kNodeBus);

    // Refusals leave the graph as it was.
    std::int32_t id = 9;
    EXPECT_EQ(topology.AddProcessorNode(&first.node, &id), E_INVALIDARG);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(topology.AddProcessorNode(nullptr, &id), E_POINTER);
    EXPECT_EQ(topology.AddProcessorNode(&first.node, nullptr), E_POINTER);
    EXPECT_EQ(topology.RemoveProcessorNode(1), E_INVALIDARG);  // a bus is not removed here
    ASSERT_EQ(topology.GetNode(1, nullptr, nullptr), S_OK);

    ASSERT_EQ(topology.RemoveProcessorNode(firstId), S_OK);
    EXPECT_EQ(topology.GetNode(firstId, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(topology.RemoveProcessorNode(firstId), E_INVALIDARG);
    ASSERT_EQ(topology.GetNode(secondId, &found, nullptr), S_OK);
    EXPECT_EQ(found, static_cast<IAudioProcessor*>(&second.node));
    // A removed node may join again, under a new id.
    ASSERT_EQ(topology.AddProcessorNode(&first.node, &id), S_OK);
    EXPECT_EQ(id, 4);
}

TEST(TopologyProcessorNodes, ARemovedNodeTakesItsConnectionsAlong) {
    CTopologyManager topology;
    IAudioBus* bus = nullptr;
    ASSERT_EQ(topology.CreateBus(1, 40, 0, &bus), S_OK);
    std::int32_t input = 0;
    ASSERT_EQ(topology.AddNodeInput(40, &input), S_OK);

    PnProcessor synth;
    const std::int32_t left = synth.node.NewOutput();
    const std::int32_t right = synth.node.NewOutput();
    std::int32_t id = -1;
    ASSERT_EQ(topology.AddProcessorNode(&synth.node, &id), S_OK);
    ASSERT_EQ(topology.Connect(id, left, 40, input), S_OK);
    // The bus input has its source: the node's other output cannot take it.
    EXPECT_TRUE(FAILED(topology.Connect(id, right, 40, input)));

    std::int32_t otherNode = -1;
    std::int32_t otherStream = -1;
    ASSERT_EQ(topology.GetConnection(40, input, &otherNode, &otherStream), S_OK);
    EXPECT_EQ(otherNode, id);
    EXPECT_EQ(otherStream, left);

    ASSERT_EQ(topology.RemoveProcessorNode(id), S_OK);
    EXPECT_EQ(topology.GetConnection(40, input, &otherNode, &otherStream), kPnNotConnected);
    EXPECT_EQ(topology.GetConnection(id, left, &otherNode, &otherStream), kPnNotConnected);
    // The bus input it fed is free for another node.
    PnProcessor next;
    const std::int32_t out = next.node.NewOutput();
    ASSERT_EQ(topology.AddProcessorNode(&next.node, &id), S_OK);
    EXPECT_EQ(topology.Connect(id, out, 40, input), S_OK);
}
