// The saved audio topology of a project and the rebuilding of older files'
// numbered outputs, aux buses and track routing, on an in-memory graph: the
// id caches, bus names, where restored buses are routed, the nested version
// bodies of the saved record and what a damaged or cut record does.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/topo_config.h"
#include "model/seq/track.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;
using vexil_test::FakeTopologyGraph;

constexpr std::uint32_t TopoTag(std::uint16_t version) {
    return std::uint32_t{CTopoConfig::kClassId} << 16 | version;
}

// A rack whose attributes are one u32; loading can be made to fail, and the
// hook after loading answers a chosen code.
class TopoTestRack final : public ISynthRack {
public:
    std::int32_t GetOutputCount() override { return 0; }
    std::int32_t GetSynthOfOutput(std::int32_t) override { return -1; }
    GUID GetClsid(std::int32_t) override { return GUID_NULL; }
    void OnSynthSoloChanged(const GUID&) override {}
    void OnSynthMuteChanged(const GUID&) override {}
    void Destroy() override {}
    // Its synths carry no objects: no object is one of them.
    std::int32_t FindSynthPort(IUnknown*) override { return -1; }
    std::u16string GetDisplayName(std::int32_t) override { return {}; }
    HRESULT ExchangeSynthAttributes(CPersistDDX* ddx) override {
        if (fail)
            return fail;
        return ddx->ExchangeBytes(4, &attributes);
    }
    HRESULT AfterLoad(CPersistDDX*) override { return afterLoad; }

    std::uint32_t attributes = 0x11223344;
    HRESULT fail = S_OK;
    HRESULT afterLoad = S_OK;
};

class TopoTestRackFactory final : public ISynthRackFactory {
public:
    TopoTestRackFactory() { SetSynthRackFactory(this); }
    ~TopoTestRackFactory() { SetSynthRackFactory(nullptr); }
    ISynthRack* CreateSynthRack(CSeq*) override { return &rack; }
    TopoTestRack rack;
};

class TopoConfigTest : public ::testing::Test {
protected:
    TopoConfigTest() {
        factory.defaultAutomationDoc = &automationDoc;
        seq = CSeq::CreateDefault();
        EXPECT_NE(seq, nullptr);
        factory.last->topologyOverride = &graph;
        seq->SetFileVersion(CString(u"11.0.0.0"));
        SetSeqLastError(S_OK);
    }
    ~TopoConfigTest() override {
        ClearLoadContext();
        ClearLegacyAuxContext();
        if (seq)
            CSeq::Destroy(seq);
    }
    CString NameOf(std::int32_t id) {
        FakeTopologyGraph::Node* node = graph.At(id);
        return node ? node->name : CString(u"<none>");
    }
    std::int32_t MainOut(std::int32_t id) { return graph.At(id)->outputs[0].word; }

    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    vexil_test::FakeSeqAudBridgeFactory bridges;
    TopoTestRackFactory racks;
    FakeTopologyGraph graph;
    CSeq* seq = nullptr;
    const std::int32_t out1 = 10, out2 = 11, out3 = 12;
};

TEST_F(TopoConfigTest, IdCachesWrapLargeNumbersAndRefuseNegativeOnes) {
    CTopoConfig topo(8, seq);
    const std::uint32_t next = graph.nextId;
    const std::int32_t id = GetSavedOutputBusId(30);
    EXPECT_EQ(id, static_cast<std::int32_t>(next));
    // Only the slot asked for is resolved (30 wraps to 6 of 8).
    const auto& ids = GetTopoConfigState().ids;
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_EQ(ids.count(6), 1u);
    EXPECT_EQ(ids.at(6), id);
    EXPECT_EQ(GetSavedOutputBusId(6), id);
    EXPECT_EQ(graph.nextId, next + 1);  // resolved once

    EXPECT_EQ(GetSavedOutputBusId(-1), -1);
    EXPECT_EQ(GetSavedOutputBusId(INT_MIN), -1);
    EXPECT_EQ(graph.nextId, next + 1);

    // No aux half yet, then a zero count.
    EXPECT_EQ(GetSavedAuxBusId(0), -1);
    CLegacyAuxConfig none(0, seq);
    EXPECT_EQ(GetSavedAuxBusId(0), -1);
    ClearLoadContext();
    EXPECT_EQ(GetSavedOutputBusId(0), -1);
}

TEST_F(TopoConfigTest, OutputBusesOfAWorkFileAreNamedByLetters) {
    CTopoConfig topo(27, seq);
    ASSERT_EQ(topo.CreateOutputBuses(), S_OK);
    const std::vector<std::pair<std::int32_t, std::u16string>> names = {
        {0, u"A"}, {1, u"B"}, {25, u"Z"}, {26, u"AA"}};
    for (const auto& [n, name] : names)
        EXPECT_EQ(NameOf(GetSavedOutputBusId(n)).str(), name) << n;
    // Hardware output 0 goes to the mixer behind hardware input 1, with the
    // work files' connection word.
    const std::int32_t first = GetSavedOutputBusId(0);
    EXPECT_EQ(graph.PeerOf(first, 0), out2);
    EXPECT_EQ(graph.At(first)->outputs[0].channels, 2u);
    EXPECT_EQ(graph.At(first)->kind, 0);
    EXPECT_EQ(graph.Calls("CreateBus").front(),
              "CreateBus 0 " + std::to_string(first) + " 0");
    EXPECT_EQ(graph.lists[0].size(), 27u);
}

TEST_F(TopoConfigTest, TenthAuxBusIsNamedWithTheCharacterAfterNine) {
    CTopoConfig topo(1, seq);
    ASSERT_EQ(topo.CreateOutputBuses(), S_OK);
    CLegacyAuxConfig aux(10, seq);
    ASSERT_EQ(aux.CreateAuxBuses(), S_OK);
    EXPECT_EQ(NameOf(GetSavedAuxBusId(0)).str(), u"Aux 1");
    EXPECT_EQ(NameOf(GetSavedAuxBusId(8)).str(), u"Aux 9");
    EXPECT_EQ(NameOf(GetSavedAuxBusId(9)).str(), u"Aux :");
    for (std::int32_t a = 0; a < 10; ++a)
        EXPECT_EQ(graph.PeerOf(GetSavedAuxBusId(a), 0), GetSavedOutputBusId(0)) << a;
    // The bin of a restored bus is handed the project's audio document.
    EXPECT_EQ(graph.At(GetSavedAuxBusId(0))->bin.document, seq->GetAudioDocument());
}

TEST_F(TopoConfigTest, HardwareOutputNumberPicksTheMixerOrFallsBackToInputZero) {
    // Three hardware inputs: h + 1 must be below 3.
    const struct {
        std::uint32_t hardware;
        std::int32_t mixer;
    } cases[] = {{0, 11}, {1, 12}, {2, 10}, {7, 10}, {0xFFFFFFFFu, 10}};
    CTopoConfig topo(static_cast<std::int32_t>(std::size(cases)), seq);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto n = static_cast<std::int32_t>(i);
        ASSERT_EQ(RestoreOutputBus(seq, n, CString(u"X"), 1, cases[i].hardware), S_OK) << i;
        EXPECT_EQ(graph.PeerOf(GetSavedOutputBusId(n), 0), cases[i].mixer) << i;
        EXPECT_EQ(graph.At(GetSavedOutputBusId(n))->outputs[0].channels, 1u) << i;
    }
}

TEST_F(TopoConfigTest, RestoringABusThatAlreadyFeedsItsMixerChangesNothing) {
    CTopoConfig topo(2, seq);
    ASSERT_EQ(RestoreOutputBus(seq, 0, CString(u"Main"), 2, 0), S_OK);
    const std::int32_t bus = GetSavedOutputBusId(0);
    const std::size_t inputs = graph.At(out2)->inputs.size();
    graph.log.clear();
    ASSERT_EQ(RestoreOutputBus(seq, 0, CString(u"Other"), 2, 0), S_OK);
    EXPECT_TRUE(graph.log.empty());
    EXPECT_EQ(NameOf(bus).str(), u"Main");
    EXPECT_EQ(graph.At(bus)->renames, 1);
    EXPECT_EQ(graph.At(out2)->inputs.size(), inputs);

    // Feeding another mixer, it is moved and renamed.
    ASSERT_EQ(RestoreOutputBus(seq, 0, CString(u"Moved"), 2, 1), S_OK);
    EXPECT_EQ(graph.PeerOf(bus, 0), out3);
    EXPECT_EQ(graph.At(out2)->inputs.size(), inputs - 1);
    EXPECT_EQ(NameOf(bus).str(), u"Moved");

    // An existing bus that feeds nothing is the topology's not-connected
    // failure, left in the last-error word.
    ASSERT_EQ(graph.Disconnect(bus, MainOut(bus)), S_OK);
    EXPECT_EQ(RestoreOutputBus(seq, 0, CString(u"X"), 2, 0), vexil_test::kGraphNotConnected);
    EXPECT_EQ(GetSeqLastError(), vexil_test::kGraphNotConnected);
}

TEST_F(TopoConfigTest, ABusListEntryMovesItsAuxBusToTheSavedOutput) {
    CTopoConfig topo(2, seq);
    ASSERT_EQ(topo.CreateOutputBuses(), S_OK);
    CLegacyAuxConfig aux(2, seq);
    ASSERT_EQ(aux.CreateAuxBuses(), S_OK);
    const std::int32_t second = GetSavedAuxBusId(1);
    ASSERT_EQ(graph.PeerOf(second, 0), GetSavedOutputBusId(0));

    // Without a name the bus keeps the one it was made with.
    ASSERT_EQ(RestoreTopoConnections2(seq, 1, nullptr, 1), S_OK);
    EXPECT_EQ(graph.PeerOf(second, 0), GetSavedOutputBusId(1));
    EXPECT_EQ(NameOf(second).str(), u"Aux 2");
    // The first bus is left where it was.
    EXPECT_EQ(graph.PeerOf(GetSavedAuxBusId(0), 0), GetSavedOutputBusId(0));

    ASSERT_EQ(RestoreTopoConnections2(seq, 1, u"Verb", 0), S_OK);
    EXPECT_EQ(graph.PeerOf(second, 0), GetSavedOutputBusId(0));
    EXPECT_EQ(NameOf(second).str(), u"Verb");
}

TEST_F(TopoConfigTest, RestoreWithoutALoadContextIsRefused) {
    ClearLoadContext();
    EXPECT_EQ(RestoreOutputBus(seq, 0, CString(u"A"), 2, 0), E_UNEXPECTED);
    EXPECT_EQ(RestoreAuxBus(seq, 0, CString(u"Aux 1"), 0), E_UNEXPECTED);
    EXPECT_TRUE(graph.Calls("CreateBus").empty());
    EXPECT_EQ(graph.At(-1), nullptr);
    EXPECT_EQ(RestoreOutputBus(nullptr, 0, CString(u"A"), 2, 0), E_FAIL);

    // An aux bus whose output bus is missing fails.
    CLegacyAuxConfig aux(1, seq);
    EXPECT_EQ(RestoreAuxBus(seq, 0, CString(u"Aux 1"), 0), E_INVALIDARG);
}

TEST_F(TopoConfigTest, TrackRoutingOfOlderFilesUsesTheLegacyNumbers) {
    CTopoConfig topo(2, seq);
    ASSERT_EQ(topo.CreateOutputBuses(), S_OK);
    CLegacyAuxConfig aux(2, seq);
    ASSERT_EQ(aux.CreateAuxBuses(), S_OK);
    const std::int32_t outputB = GetSavedOutputBusId(1);

    // Stored value -(n + 1) names output n; any other value (a port or an
    // extreme) falls back to the mixer behind hardware input 0.
    const struct {
        std::int32_t id;
        std::int32_t stored;
        std::int32_t target;
    } cases[] = {{500, -2, outputB}, {501, 0, out1}, {502, 7, out1},
                 {503, INT_MIN, outputB}, {504, INT_MAX, out1}};
    for (const auto& c : cases) {
        CTrack* track = CTrack::CreateTrack(seq, c.id, 0, 1);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(graph.CreateBus(1, c.id, 0, nullptr), S_OK);
        ASSERT_EQ(RestoreTrackAudioRouting(&track->GetStrip(), c.stored), S_OK) << c.stored;
        EXPECT_EQ(graph.PeerOf(c.id, 0), c.target) << c.stored;
        // One send to each legacy aux bus, in order.
        ASSERT_EQ(graph.At(c.id)->outputs.size(), 3u);
        EXPECT_EQ(graph.PeerOf(c.id, 1), GetSavedAuxBusId(0));
        EXPECT_EQ(graph.PeerOf(c.id, 2), GetSavedAuxBusId(1));
    }

    // A track without a node in the graph cannot be routed.
    CTrack* lost = CTrack::CreateTrack(seq, 600, 0, 1);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(RestoreTrackAudioRouting(&lost->GetStrip(), -1), E_FAIL);
}

// The saved record: an outer chunk of version 3 holding nested bodies 0..3.
Image TopoChunk(const std::vector<Image>& bodies) {
    Bytes nested;
    for (std::size_t v = 0; v < bodies.size(); ++v) {
        nested.u64(12 + bodies[v].size()).u32(TopoTag(static_cast<std::uint16_t>(v)));
        nested.append(bodies[v]);
    }
    Bytes out;
    out.u64(12 + nested.data().size()).u32(TopoTag(3)).append(nested);
    return out;
}

Image TopoOutputRecord(std::uint32_t hardware, std::uint32_t word, std::string_view name) {
    Bytes b;
    b.u32(hardware).u32(word).u32(static_cast<std::uint32_t>(name.size() + 1)).text(name).u8(0);
    return b;
}

HRESULT LoadTopo(CSeq* seq, std::int32_t outputs, const Image& image) {
    CTopoConfig topo(outputs, seq);
    auto stream = persist_test::MemoryStream(image);
    return topo.Load(stream.Get());
}

TEST_F(TopoConfigTest, SavedRecordHasAnEmptyOutputBodyAndTheRackAttributes) {
    CTopoConfig topo(3, seq);
    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(topo.Save(stream.Get(), TRUE), S_OK);
    // The topology keeps no saved form of its own; the rack has no chunk.
    const Image expected = TopoChunk({{}, Bytes().u32(0x11223344), {}, {}});
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), expected);

    // A failing attribute save fails the record and is left in the last
    // error.
    racks.rack.fail = E_ACCESSDENIED;
    auto failing = persist_test::MemoryStream();
    CTopoConfig again(3, seq);
    EXPECT_EQ(again.Save(failing.Get(), TRUE), E_ACCESSDENIED);
    EXPECT_EQ(GetSeqLastError(), E_ACCESSDENIED);
}

TEST_F(TopoConfigTest, OutputRecordsRebuildBusesOnlyForFilesBeforeVersion12) {
    const Image image = TopoChunk({Bytes().append(TopoOutputRecord(0, 2, "Left")).append(
                                   TopoOutputRecord(1, 1, "Right")),
                               Bytes().u32(7), {}, {}});
    seq->SetFileVersion(CString(u"12.0.0.0"));
    ASSERT_EQ(LoadTopo(seq, 2, image), S_OK);
    EXPECT_TRUE(graph.Calls("CreateBus").empty());
    EXPECT_EQ(racks.rack.attributes, 7u);

    seq->SetFileVersion(CString(u"9.0.0.0"));
    ASSERT_EQ(LoadTopo(seq, 2, image), S_OK);
    EXPECT_EQ(NameOf(GetSavedOutputBusId(0)).str(), u"Left");
    EXPECT_EQ(NameOf(GetSavedOutputBusId(1)).str(), u"Right");
    EXPECT_EQ(graph.PeerOf(GetSavedOutputBusId(1), 0), out3);
    EXPECT_EQ(graph.At(GetSavedOutputBusId(1))->outputs[0].channels, 1u);

    // More records than the body holds: a read failure, nothing beyond.
    EXPECT_LT(LoadTopo(seq, 3, image), 0);
}

TEST_F(TopoConfigTest, UnreadableRackAttributesWarnAndTheRestStillLoads) {
    racks.rack.fail = E_FAIL;
    const Image image = TopoChunk({{}, Bytes().u32(1).u32(2).u32(3), {}, {}});
    ASSERT_EQ(LoadTopo(seq, 0, image), S_OK);
    EXPECT_EQ(seq->GetFileResults().count(CTopoConfig::kRackFailedResult), 1u);

    // The hook's warnings (9..20 in the low word) reach the project.
    racks.rack.fail = S_OK;
    racks.rack.afterLoad = 14;
    ASSERT_EQ(LoadTopo(seq, 0, TopoChunk({{}, Bytes().u32(5), {}, {}})), S_OK);
    EXPECT_EQ(seq->GetFileResults().count(14), 1u);
    racks.rack.afterLoad = 0x00050022;  // low word 34: not a warning
    ASSERT_EQ(LoadTopo(seq, 0, TopoChunk({{}, Bytes().u32(5), {}, {}})), S_OK);
    EXPECT_EQ(seq->GetFileResults().count(34), 0u);
}

TEST_F(TopoConfigTest, WithoutAProjectEveryBodyFails) {
    const Image image = TopoChunk({{}, Bytes().u32(5), {}, {}});
    EXPECT_EQ(LoadTopo(nullptr, 0, image), E_FAIL);
    CTopoConfig topo(0, nullptr);
    auto stream = persist_test::MemoryStream();
    EXPECT_EQ(topo.Save(stream.Get(), TRUE), E_FAIL);

    CLegacyAuxConfig aux(1, nullptr);
    auto auxStream = persist_test::MemoryStream();
    EXPECT_EQ(aux.Save(auxStream.Get(), TRUE), E_FAIL);
}

TEST_F(TopoConfigTest, LegacyAuxRecordSavesEmptyNamesAndNeedsTheAudioBridge) {
    CTopoConfig topo(1, seq);
    ASSERT_EQ(topo.CreateOutputBuses(), S_OK);
    CLegacyAuxConfig aux(2, seq);
    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(aux.Save(stream.Get(), TRUE), S_OK);
    const Image expected = Bytes().u64(22).u32(std::uint32_t{CLegacyAuxConfig::kClassId} << 16)
                               .u32(1).u8(0).u32(1).u8(0);
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), expected);

    const Image named = Bytes().u64(24).u32(std::uint32_t{CLegacyAuxConfig::kClassId} << 16)
                            .u32(3).text("Fx").u8(0).u32(1).u8(0);
    auto in = persist_test::MemoryStream(named);
    CLegacyAuxConfig load(2, seq);
    ASSERT_EQ(load.Load(in.Get()), S_OK);
    EXPECT_EQ(NameOf(GetSavedAuxBusId(0)).str(), u"Fx");
    EXPECT_EQ(NameOf(GetSavedAuxBusId(1)).str(), u"");

    SetSeqAudBridgeFactory(nullptr);
    CSeq* bare = CSeq::CreateDefault();
    SetSeqAudBridgeFactory(&bridges);
    ASSERT_NE(bare, nullptr);
    CLegacyAuxConfig noBridge(1, bare);
    auto s2 = persist_test::MemoryStream();
    EXPECT_EQ(noBridge.Save(s2.Get(), TRUE), E_OUTOFMEMORY);
    ClearLegacyAuxContext();
    CSeq::Destroy(bare);
}

TEST_F(TopoConfigTest, RecordCutAtEveryByteFailsCleanly) {
    const Image image = TopoChunk({Bytes().append(TopoOutputRecord(0, 2, "Left")).append(
                                   TopoOutputRecord(1, 1, "Right")),
                               Bytes().u32(7), {}, {}});
    seq->SetFileVersion(CString(u"12.0.0.0"));
    ASSERT_EQ(LoadTopo(seq, 2, image), S_OK);
    for (std::size_t cut = 0; cut < image.size(); ++cut) {
        const Image part(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_LT(LoadTopo(seq, 2, part), 0) << cut;
    }
    // A huge record count in the load metrics is bounded by the bytes.
    EXPECT_LT(LoadTopo(seq, INT_MAX, image), 0);
}

}  // namespace
