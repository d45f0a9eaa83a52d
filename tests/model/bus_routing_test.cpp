// Bus enumeration and output routing, checked on the final graph and the
// call log of an in-memory topology: which buses are offered as targets,
// main-output routing and its default target, bus creation and deletion
// without dangling routes, sends and their numbering, and the switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/seq/bus_routing.h"
#include "model/seq/seq_services.h"
#include "tests/support/fake_aud_engine.h"
#include "tests/support/fake_topology_graph.h"

namespace {

using vexil_test::FakeTopologyGraph;

// The graph: hardware inputs fed by Out 1..3 (ids 10..12), aux buses A and B
// (unflagged), a flagged aux bus F and a track T.
class BusRoutingTest : public ::testing::Test {
protected:
    BusRoutingTest() {
        a = graph.AddBus(0, 0, u"A")->id;
        b = graph.AddBus(0, 0, u"B")->id;
        f = graph.AddBus(0, 2, u"F")->id;
        t = graph.AddBus(1, 0, u"T")->id;
        SetSeqLastError(S_OK);
    }
    std::int32_t MainOut(std::int32_t id) { return graph.At(id)->outputs[0].word; }
    std::size_t Inputs(std::int32_t id) { return graph.At(id)->inputs.size(); }
    std::vector<std::int32_t> Listed(CBusEnum& e) {
        std::uint32_t n = 0;
        EXPECT_EQ(e.GetCount(&n), S_OK);
        std::vector<std::int32_t> ids;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::int32_t id = 0;
            EXPECT_EQ(e.GetItem(i, nullptr, &id, nullptr), S_OK);
            ids.push_back(id);
        }
        return ids;
    }
    // No connection refers to a node the graph no longer has.
    void ExpectNoDanglingLinks() {
        for (const auto& [from, to] : graph.links) {
            EXPECT_NE(graph.At(from.first), nullptr) << from.first;
            EXPECT_NE(graph.At(to.first), nullptr) << to.first;
        }
    }

    FakeTopologyGraph graph;
    const std::int32_t out1 = 10, out2 = 11, out3 = 12;
    std::int32_t a = 0, b = 0, f = 0, t = 0;
};

TEST_F(BusRoutingTest, EnumerationLeavesOutTheSourceItsFeedersAndWhatItFeeds) {
    // T -> A -> B -> Out 1: for B, A and T feed it; B feeds Out 1.
    graph.Feed(t, 0, a);
    graph.Feed(a, 0, b);
    graph.Feed(b, 0, out1);

    CBusEnum e(&graph);
    ASSERT_EQ(e.Enumerate(b, 0xF, -1), S_OK);
    EXPECT_EQ(Listed(e), (std::vector<std::int32_t>{out2, out3, f}));
    EXPECT_TRUE(e.IsNotListed(a));
    EXPECT_TRUE(e.IsNotListed(b));

    // The current target is offered when it is the one kept.
    ASSERT_EQ(e.Enumerate(b, 0xF, out1), S_OK);
    EXPECT_EQ(Listed(e), (std::vector<std::int32_t>{out1, out2, out3, f}));

    // Without flag 8 the aux buses come first; flag 1 or 2 alone filter by
    // the type flag.
    ASSERT_EQ(e.Enumerate(b, 0x7, out1), S_OK);
    EXPECT_EQ(Listed(e), (std::vector<std::int32_t>{f, out1, out2, out3}));
    ASSERT_EQ(e.Enumerate(b, 0x2, -1), S_OK);
    EXPECT_EQ(Listed(e), (std::vector<std::int32_t>{f}));
    ASSERT_EQ(e.Enumerate(t, 0x1, -1), S_OK);
    EXPECT_EQ(Listed(e), (std::vector<std::int32_t>{a, b, out1, out2, out3}));

    CString name;
    std::int32_t id = 0;
    std::uint32_t kind = 9;
    ASSERT_EQ(e.Enumerate(b, 0xF, -1), S_OK);
    ASSERT_EQ(e.GetItem(2, &name, &id, &kind), S_OK);
    EXPECT_EQ(name.str(), u"F");
    EXPECT_EQ(id, f);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(e.GetItem(3, &name, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(e.GetItem(0, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(e.GetCount(nullptr), E_POINTER);
    EXPECT_EQ(e.Enumerate(999, 0xF, -1), E_INVALIDARG);
    EXPECT_EQ(GetSeqLastError(), E_INVALIDARG);
}

TEST_F(BusRoutingTest, CombinedNumberingDependsOnWhichKindComesFirst) {
    CBusEnum e(&graph);
    ASSERT_EQ(e.Enumerate(t, 0xF, -1), S_OK);
    const std::vector<std::int32_t> outputFirst = Listed(e);
    ASSERT_EQ(outputFirst, (std::vector<std::int32_t>{out1, out2, out3, a, b, f}));

    std::int32_t id = 0;
    std::uint32_t kind = 9;
    ASSERT_EQ(GetBusAtIndex(&graph, 0, &id, &kind, TRUE), S_OK);
    EXPECT_EQ(id, a);
    EXPECT_EQ(kind, 0u);
    ASSERT_EQ(GetBusAtIndex(&graph, 0, &id, &kind, FALSE), S_OK);
    EXPECT_EQ(id, out1);
    EXPECT_EQ(kind, 2u);
    ASSERT_EQ(GetBusAtIndex(&graph, 3, &id, nullptr, TRUE), S_OK);
    EXPECT_EQ(id, out1);
    EXPECT_EQ(GetBusAtIndex(&graph, 6, &id, nullptr, TRUE), E_INVALIDARG);
    EXPECT_EQ(GetBusAtIndex(nullptr, 0, &id, nullptr, TRUE), E_POINTER);

    for (const BOOL zeroFirst : {TRUE, FALSE})
        for (std::uint32_t i = 0; i < 6; ++i) {
            ASSERT_EQ(GetBusAtIndex(&graph, i, &id, nullptr, zeroFirst), S_OK);
            std::uint32_t back = 99;
            ASSERT_EQ(GetBusIndex(&graph, id, &back, zeroFirst), S_OK);
            EXPECT_EQ(back, i) << zeroFirst;
        }
    std::uint32_t index = 0;
    EXPECT_EQ(GetBusIndex(&graph, t, &index, TRUE), E_INVALIDARG);
    EXPECT_EQ(GetBusIndex(&graph, a, nullptr, TRUE), E_POINTER);
}

TEST_F(BusRoutingTest, RoutingToTheBusAlreadyFedChangesNothing) {
    std::int32_t first = -1, again = -1;
    ASSERT_EQ(AssignTrackOutputBus(&graph, t, MainOut(t), a, &first), S_OK);
    ASSERT_EQ(Inputs(a), 1u);
    EXPECT_EQ(AssignTrackOutputBus(&graph, t, MainOut(t), a, &again), S_FALSE);
    EXPECT_EQ(again, first);
    EXPECT_EQ(Inputs(a), 1u);
    EXPECT_EQ(graph.PeerOf(t, 0), a);
    EXPECT_EQ(graph.Calls("BeginEdit"), (std::vector<std::string>{"BeginEdit 31", "BeginEdit 31"}));
    EXPECT_EQ(graph.openEdits, 0);

    // Routed elsewhere, the old bus loses the input it gave.
    ASSERT_EQ(AssignTrackOutputBus(&graph, t, MainOut(t), b, nullptr), S_OK);
    EXPECT_EQ(graph.PeerOf(t, 0), b);
    EXPECT_EQ(Inputs(a), 0u);

    // A failing topology call is returned and left in the last-error word.
    graph.failures["Connect"] = E_OUTOFMEMORY;
    EXPECT_EQ(AssignTrackOutputBus(&graph, t, MainOut(t), a, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(GetSeqLastError(), E_OUTOFMEMORY);
    EXPECT_EQ(Inputs(a), 0u);  // the refused connection's input is taken back
    EXPECT_EQ(graph.openEdits, 0);
}

TEST_F(BusRoutingTest, DefaultTargetSkipsInputZeroAndTheInputOfTheMainBus) {
    std::int32_t target = 0;
    ASSERT_EQ(FindDefaultOutputTarget(&graph, &target), S_OK);
    EXPECT_EQ(target, out2);

    // The main bus takes the second hardware input: the third is next.
    IAudioBus* main = nullptr;
    ASSERT_EQ(graph.EnsureMainBus(&main), S_OK);
    const std::int32_t secondInput = graph.hardware->inputs[1].word;
    graph.links.erase({out2, MainOut(out2)});
    graph.links[{main->GetId(), MainOut(main->GetId())}] = {FakeTopologyGraph::kHardwareId,
                                                             secondInput};
    ASSERT_EQ(FindDefaultOutputTarget(&graph, &target), S_OK);
    EXPECT_EQ(target, out3);

    ASSERT_EQ(RouteToDefaultOutput(&graph, t, FALSE), S_OK);
    EXPECT_EQ(graph.PeerOf(t, 0), out3);
    // Already connected: left alone when only unconnected outputs are routed.
    graph.log.clear();
    EXPECT_EQ(RouteToDefaultOutput(&graph, t, TRUE), S_OK);
    EXPECT_TRUE(graph.log.empty());
    EXPECT_EQ(RouteToDefaultOutput(&graph, out1, FALSE), E_INVALIDARG);
    EXPECT_EQ(FindDefaultOutputTarget(&graph, nullptr), E_POINTER);

    // Copying a route; S_FALSE from an unconnected main output.
    ASSERT_EQ(CopyOutputRouting(&graph, t, a), S_OK);
    EXPECT_EQ(graph.PeerOf(a, 0), out3);
    EXPECT_EQ(CopyOutputRouting(&graph, b, a), S_FALSE);
    EXPECT_EQ(graph.PeerOf(a, 0), out3);
}

TEST_F(BusRoutingTest, NewAuxBusesAreRoutedToTheDefaultTargetOrTheMainBus) {
    std::int32_t plain = -1, flagged = -1;
    IAudioBus* bus = nullptr;
    ASSERT_EQ(CreateBusNode(&graph, 0, 1, &plain, &bus), S_OK);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->GetId(), plain);
    EXPECT_EQ(graph.PeerOf(plain, 0), out2);

    ASSERT_EQ(CreateBusNode(&graph, 0, 3, &flagged, nullptr), S_OK);
    ASSERT_GE(graph.mainBus, 0);
    EXPECT_EQ(graph.PeerOf(flagged, 0), graph.mainBus);
    EXPECT_EQ(Inputs(out2), 1u);  // the flagged bus gave its input back

    // An output bus gets no route.
    std::int32_t output = -1;
    ASSERT_EQ(CreateBusNode(&graph, 2, 0, &output, nullptr), S_OK);
    EXPECT_EQ(graph.PeerOf(output, 0), -1);
    EXPECT_EQ(CreateBusNode(&graph, 0, 0, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(BusRoutingTest, DeletingTheLastFlaggedBusRemovesTheMainBusAfterReroutingItsFeeders) {
    std::int32_t flagged = -1;
    ASSERT_EQ(CreateBusNode(&graph, 0, 3, &flagged, nullptr), S_OK);
    const std::int32_t main = graph.mainBus;
    // The track feeds the flagged bus and sends to A; B feeds the main bus
    // directly; the old flagged bus F (not routed) counts as flagged too.
    ASSERT_EQ(graph.DeleteBus(f), S_OK);
    ASSERT_EQ(AssignTrackOutputBus(&graph, t, MainOut(t), flagged, nullptr), S_OK);
    ASSERT_EQ(AddSend(&graph, t, graph.At(flagged), 0, 0, nullptr, nullptr), S_OK);
    ASSERT_EQ(AssignTrackOutputBus(&graph, b, MainOut(b), main, nullptr), S_OK);
    graph.log.clear();

    ASSERT_EQ(DeleteBusNode(&graph, flagged), S_OK);
    EXPECT_EQ(graph.At(flagged), nullptr);
    EXPECT_EQ(graph.At(main), nullptr);
    EXPECT_EQ(graph.mainBus, -1);
    // Both the track (first moved to the main bus) and B end on the default
    // target; the track's send into the deleted bus is gone.
    EXPECT_EQ(graph.PeerOf(t, 0), out2);
    EXPECT_EQ(graph.PeerOf(b, 0), out2);
    EXPECT_EQ(graph.At(t)->outputs.size(), 1u);
    ExpectNoDanglingLinks();
    EXPECT_EQ(graph.log.front(), "PrepareRemoveNode " + std::to_string(flagged) + " 0");
    const auto deletes = graph.Calls("DeleteBus");
    EXPECT_EQ(deletes, (std::vector<std::string>{"DeleteBus " + std::to_string(main),
                                                 "DeleteBus " + std::to_string(flagged)}));
}

TEST_F(BusRoutingTest, DeletingOneOfTwoFlaggedBusesKeepsTheMainBus) {
    std::int32_t first = -1, second = -1;
    ASSERT_EQ(CreateBusNode(&graph, 0, 3, &first, nullptr), S_OK);
    ASSERT_EQ(CreateBusNode(&graph, 0, 3, &second, nullptr), S_OK);
    ASSERT_EQ(AssignTrackOutputBus(&graph, t, MainOut(t), first, nullptr), S_OK);
    ASSERT_EQ(DeleteBusNode(&graph, first), S_OK);
    EXPECT_EQ(graph.PeerOf(t, 0), graph.mainBus);
    EXPECT_NE(graph.At(graph.mainBus), nullptr);

    // An unflagged bus's feeders go to the default target.
    ASSERT_EQ(AssignTrackOutputBus(&graph, t, MainOut(t), a, nullptr), S_OK);
    ASSERT_EQ(DeleteBusNode(&graph, a), S_OK);
    EXPECT_EQ(graph.PeerOf(t, 0), out2);
    ExpectNoDanglingLinks();
    EXPECT_EQ(DeleteBusNode(&graph, a), E_INVALIDARG);
}

TEST_F(BusRoutingTest, SendsAreAddedNumberedByTargetMovedAndRemoved) {
    std::int32_t toB = 0, toOut = 0, toA = 0, input = 0;
    ASSERT_EQ(AddSend(&graph, t, graph.At(b), 0, 0, &toB, &input), S_OK);
    EXPECT_EQ(input, graph.At(b)->inputs[0].word);
    ASSERT_EQ(AddSend(&graph, t, graph.At(out1), 0, 0, &toOut, nullptr), S_OK);
    ASSERT_EQ(AddSend(&graph, t, graph.At(a), 0, 0, &toA, nullptr), S_OK);
    EXPECT_EQ(graph.At(t)->outputs[1].sendWord, 0u);
    EXPECT_EQ(graph.Calls("BeginEdit").front(), "BeginEdit 23");
    EXPECT_EQ(graph.Calls("UpdateNode").size(), 6u);

    // Numbered by target: A, B (aux buses in list order), then Out 1.
    const std::vector<std::pair<std::int32_t, std::u16string>> expected = {
        {toA, u"A"}, {toB, u"B"}, {toOut, u"Out 1"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::int32_t output = 0;
        CString name;
        ASSERT_EQ(GetSendTarget(&graph, t, static_cast<std::int32_t>(i), &output, &name), S_OK);
        EXPECT_EQ(output, expected[i].first) << i;
        EXPECT_EQ(name.str(), expected[i].second) << i;
    }
    // A send into a track is no send to a bus: fewer sends than outputs.
    std::int32_t toTrack = 0;
    const std::int32_t other = graph.AddBus(1)->id;
    ASSERT_EQ(AddSend(&graph, t, graph.At(other), 0, 0, &toTrack, nullptr), S_OK);
    std::int32_t output = 0;
    EXPECT_EQ(GetSendTarget(&graph, t, 3, &output, nullptr), S_FALSE);
    EXPECT_EQ(GetSendTarget(&graph, t, 4, &output, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetSendTarget(&graph, t, 0, nullptr, nullptr), E_INVALIDARG);

    ASSERT_EQ(MoveSend(&graph, t, toB, f), S_OK);
    EXPECT_EQ(Inputs(b), 0u);
    EXPECT_EQ(Inputs(f), 1u);
    ASSERT_EQ(RemoveSend(&graph, t, toA), S_OK);
    EXPECT_EQ(Inputs(a), 0u);
    EXPECT_EQ(graph.At(t)->outputs.size(), 4u);

    // A null target makes an unflagged aux bus first.
    std::int32_t made = 0;
    ASSERT_EQ(AddSend(&graph, t, nullptr, 0, 0, &made, nullptr), S_OK);
    EXPECT_EQ(graph.Calls("CreateBus").back(), "CreateBus 0 " + std::to_string(graph.nextId - 1) + " 1");
    EXPECT_EQ(graph.openEdits, 0);
}

TEST_F(BusRoutingTest, SendlessNodeHasNoSendTarget) {
    for (const std::int32_t index : {-1, 0, 1}) {
        std::int32_t output = 0;
        EXPECT_EQ(GetSendTarget(&graph, t, index, &output, nullptr), E_INVALIDARG) << index;
    }
}

TEST_F(BusRoutingTest, ConnectionsSwitchAtBothEnds) {
    std::int32_t send = 0;
    ASSERT_EQ(AddSend(&graph, t, graph.At(a), 0, 0, &send, nullptr), S_OK);
    EXPECT_EQ(IsOutputDisabled(&graph, t, send), S_FALSE);  // a new send starts off
    EXPECT_EQ(IsOutputDisabled(&graph, t, MainOut(t)), S_OK);
    ASSERT_EQ(SetOutputEnabled(&graph, t, send, TRUE), S_OK);
    EXPECT_EQ(IsOutputDisabled(&graph, t, send), S_OK);
    ASSERT_EQ(SetOutputEnabled(&graph, t, send, FALSE), S_OK);
    EXPECT_FALSE(graph.At(t)->outputs[1].enabled);
    EXPECT_FALSE(graph.At(a)->inputs[0].enabled);
    EXPECT_EQ(IsOutputDisabled(&graph, t, send), S_FALSE);
    ASSERT_EQ(SetOutputEnabled(&graph, t, send, TRUE), S_OK);
    EXPECT_TRUE(graph.At(a)->inputs[0].enabled);
    EXPECT_EQ(IsOutputDisabled(&graph, t, send), S_OK);
    EXPECT_EQ(SetOutputEnabled(&graph, t, MainOut(t), FALSE), vexil_test::kGraphNotConnected);
}

TEST_F(BusRoutingTest, MainOutputTargetTypeFlag) {
    ASSERT_EQ(AssignTrackOutputBus(&graph, t, MainOut(t), a, nullptr), S_OK);
    EXPECT_EQ(IsMainOutputToUnflaggedBus(&graph, t), S_OK);
    ASSERT_EQ(AssignTrackOutputBus(&graph, t, MainOut(t), f, nullptr), S_OK);
    EXPECT_EQ(IsMainOutputToUnflaggedBus(&graph, t), S_FALSE);
    // Unrouted: the lookup's failure, never a yes.
    EXPECT_EQ(IsMainOutputToUnflaggedBus(&graph, b), vexil_test::kGraphNotConnected);
}

TEST_F(BusRoutingTest, ScrubModeReachesEveryBusPart) {
    EXPECT_EQ(SetOutputsScrubMode(&graph, 2), E_INVALIDARG);
    EXPECT_EQ(SetOutputsScrubMode(&graph, -1), E_INVALIDARG);
    EXPECT_TRUE(graph.log.empty());
    ASSERT_EQ(SetOutputsScrubMode(&graph, 1), S_OK);
    const auto calls = graph.Calls("SetNodeScrubMode");
    auto parts = [&](std::int32_t id) {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind("SetNodeScrubMode " + std::to_string(id) + " ", 0) == 0)
                out.push_back(c.substr(c.size() - 3));
        return out;
    };
    EXPECT_EQ(parts(a), (std::vector<std::string>{"0 1", "2 1"}));
    EXPECT_EQ(parts(t), (std::vector<std::string>{"0 1", "2 1"}));
    EXPECT_EQ(parts(out1), (std::vector<std::string>{"0 1", "1 1", "2 1"}));
    EXPECT_EQ(calls.size(), 3u * 2 + 3u * 3 + 1u * 2);
}

class CaptureConfig final : public vexil_test::FakeAudConfigBase {
public:
    CaptureConfig() : FakeAudConfigBase(nullptr) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override {
        ++releases;
        return 1;
    }
    HRESULT GetDataFolder(WCHAR* buffer, std::int32_t capacity) override {
        if (fail)
            return E_ACCESSDENIED;
        const std::u16string folder = u"/audio/data";
        if (capacity <= static_cast<std::int32_t>(folder.size()))
            return E_INVALIDARG;
        std::copy(folder.begin(), folder.end(), buffer);
        buffer[folder.size()] = 0;
        return S_OK;
    }
    static CaptureConfig* current;
    bool fail = false;
    int releases = 0;
};
CaptureConfig* CaptureConfig::current = nullptr;

TEST_F(BusRoutingTest, StreamCaptureStartsWithTheDataFolder) {
    SetStreamCaptureConfigSource(nullptr);
    EXPECT_EQ(SetNodeStreamCapture(&graph, t, 3, TRUE, 0, 0), E_UNEXPECTED);

    CaptureConfig config;
    CaptureConfig::current = &config;
    SetStreamCaptureConfigSource([]() -> IAudConfig* { return CaptureConfig::current; });
    ASSERT_EQ(SetNodeStreamCapture(&graph, t, 3, TRUE, 5, 6), S_OK);
    EXPECT_TRUE(graph.captures[t].started);
    EXPECT_EQ(graph.captures[t].folder, u"/audio/data");
    EXPECT_EQ(graph.captures[t].args, std::make_pair(5, 6));
    EXPECT_EQ(config.releases, 1);
    ASSERT_EQ(SetNodeStreamCapture(&graph, t, 3, FALSE, 0, 0), S_OK);
    EXPECT_FALSE(graph.captures[t].started);
    config.fail = true;
    EXPECT_EQ(SetNodeStreamCapture(&graph, t, 3, TRUE, 0, 0), E_ACCESSDENIED);
    EXPECT_EQ(SetNodeStreamCapture(&graph, 999, 3, TRUE, 0, 0), E_INVALIDARG);
    SetStreamCaptureConfigSource(nullptr);
}

}  // namespace
