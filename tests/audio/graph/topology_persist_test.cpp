// The topology's saved form: the bytes of an empty graph written out by
// hand, a full graph saved, loaded into a fresh project and saved again byte
// for byte, the repairs a load makes to a stored graph that no longer fits
// (a table of damaged graphs), orphaned track buses left out of a save, and
// every cut of a saved graph refused.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include <unistd.h>

#include "audio/graph/mixer.h"
#include "audio/graph/surround_config.h"
#include "audio/graph/topology_manager.h"
#include "foundation/persist/file_stream.h"
#include "foundation/persist/persist_ddx.h"
#include "foundation/persist/persist_stream.h"
#include "foundation/persist/persist_toc.h"
#include "foundation/persist/stream_file.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/audio/graph/topology_test_support.h"
#include "tests/support/fake_graph_engine_values.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/wave_file_renderer.h"

namespace {

using node_test::Bytes;
using node_test::Chunk;
using node_test::PutU32;

using PersistDevices = topology_test::TestOutputDevices;

// The new chain is handed over through the out parameter with no owner kept here. The document and
// kind arguments are ignored, so a bus of any kind that asks for a chain gets the same fake.
HRESULT MakeChain(IAudioDocument*, std::int32_t, CAudioProcessor** chain) {
    *chain = new node_test::FakeBusChain();
    return S_OK;
}

// Empty version chunks are dropped, as in a project file.
struct ProjectChunkRules {
    // The old flag is copied into `before` before the body changes it. Both settings are
    // process-wide, so every test that holds this object runs under the same rules.
    ProjectChunkRules() : before(GetKeepEmptyVersionChunks()) {
        SetKeepEmptyVersionChunks(FALSE);
        SetBusChainMaker(MakeChain);
    }
    // Puts the process-wide flag and the chain maker back. Without this, later tests in the same
    // run would inherit dropped version chunks and fake chains.
    ~ProjectChunkRules() {
        SetKeepEmptyVersionChunks(before);
        SetBusChainMaker(nullptr);
    }
    BOOL before;
};

// A project's document with its topology (first node id 10).
struct Project {
    // The document receives the addresses of `journal` and `automation`. Both are declared above
    // `document`, so they are already constructed when this initializer runs.
    Project() : document(new vexil_test::FakeAudioDocument(&journal, &automation, 44100, 16)) {
        automation.timeServer = &time;
        ITopologyManager* made = nullptr;
        EXPECT_EQ(CreateTopologyManager(&made, document, 10), S_OK);
        topology.reset(static_cast<CTopologyManager*>(made));
    }
    // The topology was created on the document, so it is destroyed first. The document is then
    // ended through its own Delete call.
    ~Project() {
        topology.reset();
        document->Delete();
    }
    // Returns a borrowed pointer. The reference taken by GetPersist is given back at once, and the
    // topology held by the project keeps the object alive, so callers must not release the result
    // or keep it longer than the project.
    IPersistStreamInit* Persist() {
        IPersistStreamInit* face = nullptr;
        EXPECT_EQ(topology->GetPersist(&face), S_OK);
        if (face)
            face->Release();
        return face;
    }
    Bytes Save() { return node_test::SaveToBytes(Persist()); }
    HRESULT Load(const Bytes& bytes) { return node_test::LoadFrom(Persist(), bytes); }

    // Gives nullptr for an id with no bus. The damage cases use that to check that a stored bus
    // was not loaded.
    CAudioBus* Bus(std::int32_t id) {
        IAudioBus* bus = nullptr;
        return SUCCEEDED(topology->GetBus(id, &bus)) ? static_cast<CAudioBus*>(bus) : nullptr;
    }
    // Passing TRUE takes the id, while tests that pass FALSE just look at the next one. With the
    // renderer and two device pairs in place (ids 11 to 14), the first two calls return 15 and 16.
    std::int32_t NewBus(std::int32_t kind) {
        std::uint32_t id = 0;
        topology->AllocNodeId(&id, TRUE);
        IAudioBus* bus = nullptr;
        EXPECT_EQ(topology->CreateBus(kind, static_cast<std::int32_t>(id), 0, &bus), S_OK);
        return static_cast<std::int32_t>(id);
    }
    // Output `output` of one bus to a new input of another.
    void Feed(std::int32_t from, std::uint32_t output, std::int32_t to) {
        // The source bus and its output must exist already; the input on the target is made here.
        // A failed ASSERT leaves this helper alone, not the calling test, so the caller goes on
        // after it.
        std::int32_t out = 0;
        std::int32_t in = 0;
        ASSERT_EQ(Bus(from)->GetOutputId(output, &out), S_OK);
        ASSERT_EQ(topology->AddNodeInput(to, &in), S_OK);
        ASSERT_EQ(topology->Connect(from, out, to, in), S_OK);
    }
    // The node and stream that output `output` of a bus feeds, or (-1, -1).
    std::pair<std::int32_t, std::int32_t> Peer(std::int32_t bus, std::uint32_t output) {
        // The results start at -1 and every failing step returns the same pair, so a test can
        // compare against an expected node id without first checking that the bus or the
        // connection exists.
        std::int32_t out = 0;
        std::int32_t node = -1;
        std::int32_t stream = -1;
        if (!Bus(bus) || FAILED(Bus(bus)->GetOutputId(output, &out)) ||
            FAILED(topology->GetConnection(bus, out, &node, &stream)))
            return {-1, -1};
        return {node, stream};
    }
    // Copies the list, so the result stays as it was when the topology changes afterwards. A
    // missing list would be dereferenced here, so `kind` must be one of the known kinds 0 to 2.
    std::vector<std::uint32_t> List(std::int32_t kind) { return *topology->KindList(kind); }

    // Declaration order matters: `time`, `automation` and `journal` must stay above `document`,
    // which is built from pointers to them, and above `topology`, so that they are destroyed after
    // it.
    vexil_test::FakeTimeConvert time;
    automation_test::FakeAutomationDoc automation;
    vexil_test::Journal journal;
    vexil_test::FakeAudioDocument* document;
    std::unique_ptr<CTopologyManager> topology;
};

// The stored topology taken apart, to damage one piece and put it together.
struct StoredGraph {
    // The counter for the next free node id as stored. In the empty graph it is 13, one past the
    // deleted bus 12.
    std::uint32_t nextId = 0;
    std::uint32_t rendererId = 0;
    Bytes renderer;
    // Four words per entry: node, stream, peer node, peer stream. Each connection is stored twice,
    // once from either end, so aux bus 15 feeding 13 gives one entry that starts with 15 and one
    // that starts with 13.
    std::vector<std::array<std::int32_t, 4>> connections;
    // Bus id and the bus's whole chunk, header included. The chunk is carried through untouched,
    // so a damaged graph still holds valid bus records.
    std::vector<std::pair<std::int32_t, Bytes>> buses;
    std::vector<std::int32_t> solo;
    // Bus order by kind: index 0 for aux buses, 1 for track buses, 2 for output buses.
    std::array<std::vector<std::uint32_t>, 3> lists;
    Bytes surround;
    std::uint32_t panLaw = 0;
    // Overrides of the stored counts, for oversized ones.
    std::int64_t connectionCount = -1;
    // A value of -1 means that the real size of the vector is written. Any value from 0 up
    // replaces the count while the entries stay as they are, so count and content can be made to
    // disagree.
    std::int64_t busCount = -1;
    std::int64_t soloCount = -1;
};

// A little-endian cursor over part of a byte vector. Reads go through `at`, so running past the
// vector throws instead of reading stray memory; the end position serves AtEnd alone and does not
// stop a read.
class Reader {
public:
    Reader(const Bytes& b, std::size_t at, std::size_t end) : m_b(b), m_at(at), m_end(end) {}
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(m_b.at(m_at++)) << (8 * i);
        return v;
    }
    // A whole chunk with its header.
    Bytes Chunk() {
        // The first eight bytes are the length of the whole chunk, its own 12-byte header
        // included. They are read without moving the cursor, so the copy starts at the header and
        // adding the length lands on the next chunk.
        std::uint64_t length = 0;
        for (int i = 0; i < 8; ++i)
            length |= static_cast<std::uint64_t>(m_b.at(m_at + static_cast<std::size_t>(i))) << (8 * i);
        Bytes c(m_b.begin() + static_cast<std::ptrdiff_t>(m_at),
                m_b.begin() + static_cast<std::ptrdiff_t>(m_at + length));
        m_at += length;
        return c;
    }
    bool AtEnd() const { return m_at >= m_end; }

private:
    // Held by reference, so the bytes must outlive the reader. Parse keeps each chunk in a named
    // local for this reason.
    const Bytes& m_b;
    std::size_t m_at;
    std::size_t m_end;
};

// Splits a save into its version chunks and files each one under the matching fields. Build writes
// the same layout back, so a change to one must be made in the other. It accepts versions 0, 2, 3,
// 5 and 6 and reports a test failure for others.
StoredGraph Parse(const Bytes& saved) {
    StoredGraph g;
    // Skips the outer header of 12 bytes, eight of length and four of tag, to reach the first
    // version chunk.
    Reader outer(saved, 12, saved.size());
    while (!outer.AtEnd()) {
        const Bytes c = outer.Chunk();
        Reader body(c, 12, c.size());
        // The tag sits at bytes 8 to 11, with the class in the upper half and the version in the
        // lower half. 0x20020003 is therefore class 0x2002, version 3.
        const std::uint32_t tag = Reader(c, 8, 12).U32();
        EXPECT_EQ(tag >> 16, 0x2002u);
        switch (tag & 0xFFFF) {
        case 0: {
            // The four leading words are the connection count, next id, bus count and renderer id.
            // Both counts come before the data they describe, so they are held until the renderer
            // chunk has been read.
            const std::uint32_t connections = body.U32();
            g.nextId = body.U32();
            const std::uint32_t buses = body.U32();
            g.rendererId = body.U32();
            g.renderer = body.Chunk();
            for (std::uint32_t i = 0; i < connections; ++i) {
                std::array<std::int32_t, 4> e{};
                for (auto& w : e)
                    w = static_cast<std::int32_t>(body.U32());
                g.connections.push_back(e);
            }
            for (std::uint32_t i = 0; i < buses; ++i) {
                const std::int32_t id = static_cast<std::int32_t>(body.U32());
                g.buses.emplace_back(id, body.Chunk());
            }
            break;
        }
        case 2:
            // The count is read once, when the loop starts, and then one id per pass. A count of 0
            // leaves the list empty.
            for (std::uint32_t n = body.U32(); n > 0; --n)
                g.solo.push_back(static_cast<std::int32_t>(body.U32()));
            break;
        case 3:
            for (auto& list : g.lists)
                for (std::uint32_t n = body.U32(); n > 0; --n)
                    list.push_back(body.U32());
            break;
        case 5:
            // The surround settings are a complete chunk inside the version chunk and are kept
            // unparsed.
            g.surround = body.Chunk();
            break;
        case 6:
            g.panLaw = body.U32();
            break;
        default:
            ADD_FAILURE() << "unexpected version " << (tag & 0xFFFF);
        }
    }
    return g;
}

// Where two saved forms part (their common length when one is a prefix),
// or -1 when they are equal, so that a failure names the offset.
std::int64_t FirstDifference(const Bytes& a, const Bytes& b) {
    // The four-iterator form stops at the end of the shorter range, so forms of different length
    // can be compared. For {1, 2} against {1, 2, 3} the result is offset 2.
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (at.first == a.end() && at.second == b.end())
        return -1;
    return at.first - a.begin();
}

void Append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Writes the fields in the order Parse reads them for version 0. The counts may be overridden, but
// the loops below still write just the entries that are there.
Bytes GraphBody(const StoredGraph& g) {
    Bytes v0;
    PutU32(v0, static_cast<std::uint32_t>(g.connectionCount >= 0 ? g.connectionCount
                                                                 : static_cast<std::int64_t>(g.connections.size())));
    PutU32(v0, g.nextId);
    PutU32(v0, static_cast<std::uint32_t>(g.busCount >= 0 ? g.busCount
                                                          : static_cast<std::int64_t>(g.buses.size())));
    PutU32(v0, g.rendererId);
    Append(v0, g.renderer);
    for (const auto& e : g.connections)
        for (std::int32_t w : e)
            PutU32(v0, static_cast<std::uint32_t>(w));
    for (const auto& [id, chunk] : g.buses) {
        PutU32(v0, static_cast<std::uint32_t>(id));
        Append(v0, chunk);
    }
    return v0;
}

// Three lists in kind order, each a count followed by its ids. When the kind-0 list is empty, the
// kind-1 count sits at byte 4, which the test of oversized counts relies on.
Bytes OrderBody(const StoredGraph& g) {
    Bytes v3;
    for (const auto& list : g.lists) {
        PutU32(v3, static_cast<std::uint32_t>(list.size()));
        for (std::uint32_t id : list)
            PutU32(v3, id);
    }
    return v3;
}

// Versions 0 (or 1, a graph followed by the order), 2, 3, 5, 6.
Bytes Build(const StoredGraph& g, bool asVersion1 = false) {
    Bytes body;
    // Version 1 carries graph and order in a single chunk, so the separate version-3 chunk is left
    // out further down.
    if (asVersion1) {
        Bytes v1 = GraphBody(g);
        Append(v1, OrderBody(g));
        Append(body, Chunk(0x2002, 1, v1));
    } else {
        Append(body, Chunk(0x2002, 0, GraphBody(g)));
    }
    Bytes v2;
    PutU32(v2, static_cast<std::uint32_t>(g.soloCount >= 0 ? g.soloCount
                                                           : static_cast<std::int64_t>(g.solo.size())));
    for (std::int32_t id : g.solo)
        PutU32(v2, static_cast<std::uint32_t>(id));
    Append(body, Chunk(0x2002, 2, v2));
    if (!asVersion1)
        Append(body, Chunk(0x2002, 3, OrderBody(g)));
    Append(body, Chunk(0x2002, 5, g.surround));
    Bytes v6;
    PutU32(v6, g.panLaw);
    Append(body, Chunk(0x2002, 6, v6));
    // The outer chunk carries version 6, the highest one inside it, whichever form the graph
    // itself takes.
    return Chunk(0x2002, 6, body);
}

// GoogleTest makes a new fixture for each test, so the engine values and chunk rules are set up
// afresh and put back after every one.
class TopologyPersistTest : public ::testing::Test {
protected:
    vexil_test::FakeGraphEngineValues values;
    ProjectChunkRules rules;
};

TEST_F(TopologyPersistTest, AnEmptyTopologySavesItsVersionChunksAsWrittenOut) {
    PersistDevices devices(0);
    Project project;
    // The renderer (id 11) with only its placeholder input; its output bus
    // (12) is taken away again, so the graph has no bus and no connection.
    ASSERT_EQ(project.topology->EnsureHardwareRenderer(), S_OK);
    ASSERT_EQ(project.topology->DeleteBus(12), S_OK);

    Bytes v0;
    // No connections, next id 13, no buses, renderer 11. The id of the deleted bus is not reused,
    // so the counter stays at 13.
    for (std::uint32_t w : {0u, 13u, 0u, 11u})
        PutU32(v0, w);
    Append(v0, node_test::NodeChunk("", 44100, 1024, 1, {node_test::RecordChunk(0, 2, 1, 0, 0)}, {}));
    Bytes v2;
    PutU32(v2, 0);
    Bytes v3;
    for (int kind = 0; kind < 3; ++kind)
        PutU32(v3, 0);
    // Nothing in this test sets a surround format, so the version-5 chunk must equal what a
    // default-constructed config writes.
    CSurroundConfig defaults;
    Bytes v6;
    PutU32(v6, 0);
    Bytes body = Chunk(0x2002, 0, v0);
    Append(body, Chunk(0x2002, 2, v2));
    Append(body, Chunk(0x2002, 3, v3));
    Append(body, Chunk(0x2002, 5, node_test::SaveToBytes(&defaults)));
    Append(body, Chunk(0x2002, 6, v6));
    const Bytes expected = Chunk(0x2002, 6, body);
    // Header of the whole chunk and of the version-0 chunk, spelled out.
    const Bytes head = {static_cast<std::uint8_t>(expected.size()),
                        static_cast<std::uint8_t>(expected.size() >> 8), 0, 0, 0, 0, 0, 0, 0x06, 0x00, 0x02, 0x20};
    // The header spelled out above has just two length bytes and zeros for the other six, which is
    // right only below 65536 bytes.
    ASSERT_LT(expected.size(), 65536u);
    // Checks the Chunk helper against hand-written bytes before its output is used to judge the
    // save.
    ASSERT_TRUE(std::equal(head.begin(), head.end(), expected.begin()));
    EXPECT_EQ(FirstDifference(project.Save(), expected), -1);
}

TEST_F(TopologyPersistTest, SavingWithoutAHardwareRendererMakesItSoTheFileLoads) {
    PersistDevices devices(1);
    Project project;
    ASSERT_EQ(project.topology->GetHardwareRenderer(), nullptr);
    // Saving changes the project: it creates the hardware renderer when there is none, as the
    // check below shows. The stored graph thus has a renderer to load.
    const Bytes saved = project.Save();
    ASSERT_NE(project.topology->GetHardwareRenderer(), nullptr);
    Project fresh;
    EXPECT_EQ(fresh.Load(saved), S_OK);
    EXPECT_EQ(FirstDifference(fresh.Save(), saved), -1);
}

// Renderer 11 with inputs for two device pairs; output buses 12 (main
// output, placeholder), 13 and 14; aux buses 15 and 16 feeding 13 and 14;
// a pre-fader send with send-pan from 15 to 16; 16 soloed; the aux order
// reversed; a surround main bus; format 21 and pan law 3.
struct FullGraph {
    // Expects a fresh project and two output devices, because buses 13 and 14 are named by number.
    // Later steps depend on earlier ones, since ids are given out in order of creation.
    explicit FullGraph(Project& p) {
        CTopologyManager& t = *p.topology;
        EXPECT_EQ(t.EnsureHardwareRenderer(), S_OK);
        aux1 = p.NewBus(0);
        aux2 = p.NewBus(0);
        p.Feed(aux1, 0, 13);
        p.Feed(aux2, 0, 14);
        std::int32_t send = 0;
        // Adds output 1 before Feed asks for its stream id. Output 0 already exists and carries
        // the route to bus 13.
        EXPECT_EQ(t.AddNodeOutput(aux1, &send), S_OK);
        p.Feed(aux1, 1, aux2);
        EXPECT_EQ(t.SetBusOutputPreFader(aux1, 1, TRUE), S_OK);
        EXPECT_EQ(t.SetBusOutputMode(aux1, 1, 1), S_OK);
        EXPECT_EQ(t.SetBusSolo(aux2, TRUE), S_OK);
        // Within kind 0 the bus at position 0 moves to position 1, turning 15, 16 into 16, 15. An
        // order that differs from creation order shows whether the list itself is stored.
        EXPECT_EQ(t.MoveBus(0, 0, 1), S_OK);
        IAudioBus* main = nullptr;
        EXPECT_EQ(t.EnsureMainBus(&main), S_OK);
        mainId = main ? main->GetId() : -1;
        CSurroundConfig config;
        EXPECT_EQ(config.SetFormat(21), S_OK);
        EXPECT_EQ(t.SetSurroundConfig(&config), S_OK);
        // The pan law lives in the document, not in the topology, but it is written with the graph
        // as version 6.
        p.document->panLawMode = 3;
    }
    std::int32_t aux1 = 0;
    std::int32_t aux2 = 0;
    std::int32_t mainId = 0;
};

TEST_F(TopologyPersistTest, AFullGraphLoadsIntoAFreshProjectAndSavesTheSameBytes) {
    values.stereoOutputs = 4;
    PersistDevices devices(2);
    Project first;
    FullGraph graph(first);
    const Bytes saved = first.Save();
    const StoredGraph stored = Parse(saved);
    // Output buses 12, 13 and 14, aux buses 15 and 16, and the main bus.
    EXPECT_EQ(stored.buses.size(), 6u);
    EXPECT_EQ(stored.solo, std::vector<std::int32_t>{graph.aux2});

    Project second;
    ASSERT_EQ(second.Load(saved), S_OK);
    CTopologyManager& t = *second.topology;
    EXPECT_EQ(second.List(0), (std::vector<std::uint32_t>{16u, 15u}));
    EXPECT_EQ(t.IsBusSoloed(graph.aux2), S_OK);
    EXPECT_EQ(t.IsBusOutputPreFader(graph.aux1, 1), S_OK);
    EXPECT_EQ(t.IsBusOutputModeSet(graph.aux1, 1), S_OK);
    EXPECT_EQ(second.Peer(graph.aux1, 0).first, 13);
    EXPECT_EQ(second.Peer(graph.aux1, 1).first, graph.aux2);
    IAudioBus* main = nullptr;
    ASSERT_EQ(t.GetMainBus(&main), S_OK);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->GetId(), graph.mainId);
    std::int32_t surroundInput = 0;
    ASSERT_EQ(t.GetHardwareRenderer()->GetSurroundInputId(&surroundInput), S_OK);
    // The whole pair is compared, because the renderer has several inputs and the node id alone
    // would not show that the main bus reached the surround one.
    EXPECT_EQ(second.Peer(graph.mainId, 0),
              std::make_pair(static_cast<std::int32_t>(t.GetHardwareRenderer()->GetRendererId()), surroundInput));
    std::int32_t format = 0;
    ASSERT_EQ(t.GetSurroundConfigPtr()->GetFormatId(&format), S_OK);
    EXPECT_EQ(format, 21);
    // The load writes the pan law into the second project's own document.
    EXPECT_EQ(second.document->panLawMode, 3u);
    // Each bus with a chain finished it once, after reading its own record.
    std::uint32_t buses = 0;
    ASSERT_EQ(t.GetBusCount(&buses, ITopologyManager::kListAll), S_OK);
    int chains = 0;
    for (std::uint32_t i = 0; i < buses; ++i) {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(t.GetBusByIndex(i, ITopologyManager::kListAll, &bus), S_OK);
        auto* owner = dynamic_cast<CAudioBus*>(bus);
        ASSERT_NE(owner, nullptr);
        auto* chain = dynamic_cast<node_test::FakeBusChain*>(owner->GetChainQueries());
        // Output buses have no chain, while a bus of another kind must have one. The count after
        // the loop confirms that exactly the two aux buses had chains.
        EXPECT_EQ(chain != nullptr, bus->GetKind() != IAudioBus::kOutputBus);
        if (chain != nullptr) {
            EXPECT_EQ(chain->completedLoads, 1) << "bus " << bus->GetId();
            ++chains;
        }
    }
    EXPECT_EQ(chains, 2);
    EXPECT_EQ(FirstDifference(second.Save(), saved), -1);
}

// A project file with a table of contents: the graph's chunk is read in
// sequence (it is found through the chunk that holds it, never entered in
// the table itself) and saves the same bytes again.
TEST_F(TopologyPersistTest, TheGraphTravelsInAFileWithATableOfContents) {
    values.stereoOutputs = 4;
    PersistDevices devices(2);
    Project first;
    FullGraph graph(first);
    const Bytes saved = first.Save();
    constexpr std::uint16_t kTopologyClass = 0x2002;
    // The process id in the name keeps test processes running side by side from writing to the
    // same file.
    const std::string path =
        ::testing::TempDir() + "topology_toc_" + std::to_string(::getpid()) + ".vx";
    {
        CStreamFile out;
        ASSERT_TRUE(out.Open(path, CStreamFile::Mode::kCreate));
        CFileStreamTOC stream(&out, TRUE, kTopologyClass, nullptr);
        ASSERT_EQ(first.Persist()->Save(&stream, TRUE), S_OK);
        // Finish must come before the stream and the file leave this block, since the second half
        // opens the same path and expects a complete table.
        ASSERT_EQ(stream.Finish(), S_OK);
    }
    CStreamFile in;
    ASSERT_TRUE(in.Open(path, CStreamFile::Mode::kRead));
    // Starts as a failure code, so S_OK below proves that the constructor reported success.
    HRESULT result = E_UNEXPECTED;
    CFileStreamTOC stream(&in, FALSE, kTopologyClass, &result);
    ASSERT_EQ(result, S_OK) << "the table was found after the graph";
    IPersistTOC* toc = nullptr;
    ASSERT_EQ(stream.QueryInterface(platform::com::uuidof<IPersistTOC>(),
                                    reinterpret_cast<void**>(&toc)),
              S_OK);
    std::uint64_t position = 0;
    EXPECT_EQ(toc->FindEntry(kTopologyClass, 0, &position), E_FAIL);
    // QueryInterface handed out a reference, which is given back before the stream is used for the
    // load.
    toc->Release();

    Project second;
    ASSERT_EQ(second.Persist()->Load(&stream), S_OK);
    EXPECT_EQ(FirstDifference(second.Save(), saved), -1);
    EXPECT_EQ(second.topology->IsBusSoloed(graph.aux2), S_OK);
    in.Close();
    std::remove(path.c_str());
}

TEST_F(TopologyPersistTest, AGraphSavedAsVersion1LoadsItsOrderToo) {
    PersistDevices devices(2);
    Project first;
    FullGraph graph(first);
    Project second;
    // In this form no version-3 chunk exists, so the reversed order 16, 15 can come from nowhere
    // but the version-1 chunk.
    ASSERT_EQ(second.Load(Build(Parse(first.Save()), true)), S_OK);
    EXPECT_EQ(second.List(0), (std::vector<std::uint32_t>{16u, 15u}));
}

// A stored graph that no longer fits: what the load keeps and repairs.
struct DamageCase {
    // Becomes part of the generated test name, so it may hold letters, digits and underscores only
    // and must be unique in the table.
    const char* name;
    std::int32_t devices;  // output devices when loading
    // Runs on the parsed graph before it is built into bytes again. A plain function pointer is
    // enough because the lambdas capture nothing.
    void (*damage)(StoredGraph&);
    void (*check)(Project&);
};

// Matches the node at either end, so both stored directions of its connections go and no half is
// left behind.
void DropConnectionsOf(StoredGraph& g, std::int32_t node) {
    std::erase_if(g.connections, [node](const auto& e) { return e[0] == node || e[2] == node; });
}

// Returns a pointer into the vector, which stops being valid once entries are added or erased. It
// is nullptr when there is no such entry, and the callers name pairs known to exist in the base
// graph.
std::array<std::int32_t, 4>* EntryOf(StoredGraph& g, std::int32_t node, std::int32_t peer) {
    for (auto& e : g.connections)
        if (e[0] == node && e[2] == peer)
            return &e;
    return nullptr;
}

// Base graph (two devices): renderer 11, output buses 12 (placeholder),
// 13 and 14; aux bus 15 feeds 13, aux bus 16 feeds 14.
const DamageCase kDamage[] = {
    {"ListIdsOfMissingOtherKindOrRepeatedBusesAreDroppedAndLeftOutBusesAppended", 2,
     [](StoredGraph& g) { g.lists[0] = {999, 16, 16, 12}; },
     [](Project& p) { EXPECT_EQ(p.List(0), (std::vector<std::uint32_t>{16u, 15u})); }},
    {"ConnectionsOfANodeThatIsGoneAreRemovedBothWays", 2,
     [](StoredGraph& g) {
         // The input's stream id is copied out first, because the next line erases the entry it
         // comes from. Node 777 then takes over that input of bus 13, in both directions.
         const std::int32_t in = (*EntryOf(g, 15, 13))[3];
         DropConnectionsOf(g, 15);
         g.connections.push_back({777, 1, 13, in});
         g.connections.push_back({13, in, 777, 1});
     },
     [](Project& p) {
         for (const auto& [key, peer] : p.topology->Connections())
             EXPECT_TRUE(key.first != 777 && peer.first != 777);
         // Bus 15 lost its route and goes to the main output's bus.
         EXPECT_EQ(p.Peer(15, 0).first, 12);
     }},
    {"AnOutputBusNotFeedingTheStoredRendererIsNotLoaded", 2,
     [](StoredGraph& g) { DropConnectionsOf(g, 14); },
     [](Project& p) {
         EXPECT_EQ(p.Bus(14), nullptr);
         // The renderer's input gets a new output bus; bus 16 goes to the mix bus.
         EXPECT_EQ(p.Peer(16, 0).first, 12);
         // Buses 12 and 13 plus the new one made for the renderer input that bus 14 had fed.
         EXPECT_EQ(p.List(2).size(), 3u);
     }},
    {"ARepeatedBusIdEntersTheFirstAndDropsTheIdsConnections", 2,
     [](StoredGraph& g) {
         // Loops over a copy, since appending to the vector being walked could move its storage
         // and break the iteration.
         for (const auto& bus : std::vector(g.buses))
             if (bus.first == 15)
                 g.buses.push_back(bus);
     },
     [](Project& p) {
         ASSERT_NE(p.Bus(15), nullptr);
         EXPECT_EQ(p.List(0), (std::vector<std::uint32_t>{15u, 16u}));
         // Bus 15 itself survives from its first record, but its route to 13 is gone, so it falls
         // back to the main output's bus.
         EXPECT_EQ(p.Peer(15, 0).first, 12);
     }},
    {"RendererInputsPastTheDevicesGoAndTheirOutputBusWithThem", 1,
     [](StoredGraph&) {},
     [](Project& p) {
         // The placeholder and one device pair. The stored renderer had three inputs for two
         // pairs, so the last one goes, along with bus 14 that fed it.
         EXPECT_EQ(p.topology->GetHardwareRenderer()->InputCount(), 2u);
         EXPECT_EQ(p.Bus(14), nullptr);
         EXPECT_EQ(p.Peer(16, 0).first, 12);
     }},
    {"AnEntryWhosePeerDoesNotPointBackIsDropped", 2,
     [](StoredGraph& g) {
         // Only the entry seen from bus 13 is changed. The one from bus 15 still names 13, so the
         // two halves no longer agree.
         auto* back = EntryOf(g, 13, 15);
         (*back)[2] = 16;
         (*back)[3] = 12345;
     },
     [](Project& p) {
         EXPECT_EQ(p.Peer(15, 0).first, 12);
         // Every entry left must have a partner that names it in return; `at` throws if the
         // partner is missing altogether.
         for (const auto& [key, peer] : p.topology->Connections())
             EXPECT_EQ(p.topology->Connections().at(peer), key);
     }},
    {"ANextNodeIdBelowIdsInUseIsRaisedPastThem", 2,
     [](StoredGraph& g) { g.nextId = 5; },
     [](Project& p) {
         // FALSE looks at the next id without taking it. The highest id in use is 16, so the
         // stored 5 must have been raised to at least 17.
         std::uint32_t id = 0;
         ASSERT_EQ(p.topology->AllocNodeId(&id, FALSE), S_OK);
         EXPECT_GT(id, 16u);
     }},
    {"ASoloIdOfABusThatDidNotLoadIsDropped", 2,
     [](StoredGraph& g) { g.solo = {999}; },
     [](Project& p) { EXPECT_EQ(p.topology->IsAnyBusSoloed(), S_FALSE); }},
};

class TopologyDamagedLoad : public TopologyPersistTest,
                            public ::testing::WithParamInterface<DamageCase> {};

TEST_P(TopologyDamagedLoad, LoadsWhatFitsAndRepairsTheRest) {
    StoredGraph g;
    {
        PersistDevices devices(2);
        Project base;
        ASSERT_EQ(base.topology->EnsureHardwareRenderer(), S_OK);
        const std::int32_t aux1 = base.NewBus(0);
        const std::int32_t aux2 = base.NewBus(0);
        // The damage table names buses 15 and 16 by number. A change in how ids are given out
        // stops the test here instead of making the cases damage the wrong nodes.
        ASSERT_EQ(aux1, 15);
        ASSERT_EQ(aux2, 16);
        base.Feed(aux1, 0, 13);
        base.Feed(aux2, 0, 14);
        g = Parse(base.Save());
    }
    GetParam().damage(g);
    // The base graph was saved with two devices in a scope that has ended, so from here the case's
    // own device count applies.
    PersistDevices devices(GetParam().devices);
    Project loaded;
    // Damage of this kind must not fail the load: S_OK is required before the repairs are looked
    // at.
    ASSERT_EQ(loaded.Load(Build(g)), S_OK);
    GetParam().check(loaded);
    // Whatever was repaired saves and loads again as it is.
    const Bytes again = loaded.Save();
    // A repaired graph has to be stable. If a second load repaired something further, its save
    // would differ from the first one.
    Project reloaded;
    ASSERT_EQ(reloaded.Load(again), S_OK);
    EXPECT_EQ(FirstDifference(reloaded.Save(), again), -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TopologyDamagedLoad, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// A stored graph can name its hardware renderer with any word, the last
// one included, and leave the counter on it: ids are compared as signed, so
// nothing below it raises the counter. A file renderer made then would get
// the id the hardware renderer holds; it is refused and deleted instead of
// being handed out unregistered.
TEST_F(TopologyPersistTest, AFileRendererIsNotMadeUnderTheIdOfARendererThere) {
    PersistDevices devices(2);
    StoredGraph g;
    {
        Project base;
        ASSERT_EQ(base.topology->EnsureHardwareRenderer(), S_OK);
        g = Parse(base.Save());
    }
    const auto old = static_cast<std::int32_t>(g.rendererId);
    // Words 0 and 2 of an entry are node ids, and 1 and 3 are stream ids that must stay. The
    // entries have to follow the renderer to its new id, -1 as a signed word, or its output buses
    // would no longer feed the stored renderer and would not be loaded.
    for (auto& e : g.connections) {
        for (const std::size_t node : {std::size_t{0}, std::size_t{2}})
            if (e[node] == old)
                e[node] = -1;
    }
    g.rendererId = 0xFFFFFFFFu;
    g.nextId = 0xFFFFFFFFu;
    Project loaded;
    ASSERT_EQ(loaded.Load(Build(g)), S_OK);
    ASSERT_EQ(loaded.topology->GetHardwareRenderer()->GetRendererId(), 0xFFFFFFFFu);
    std::uint32_t next = 0;
    ASSERT_EQ(loaded.topology->AllocNodeId(&next, FALSE), S_OK);
    // Confirms the starting point: the next id to be given out is the one the renderer already
    // holds.
    ASSERT_EQ(next, 0xFFFFFFFFu);

    vexil_test::WaveFileRenderer::Install maker;
    IAudioRenderer* made = nullptr;
    EXPECT_EQ(loaded.topology->CreateRenderer(2, &made), E_UNEXPECTED);
    EXPECT_EQ(made, nullptr);
    std::uint32_t count = 0;
    ASSERT_EQ(loaded.topology->GetRendererCount(&count), S_OK);
    // Just the hardware renderer is registered; the refused one left no entry behind.
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(loaded.topology->IsRealTime()) << "no file renderer was counted";
    IAudioRenderer* found = nullptr;
    // The id -1 is 0xFFFFFFFF as a signed value, and it must still lead to the hardware renderer.
    ASSERT_EQ(loaded.topology->GetRenderer(-1, &found), S_OK);
    EXPECT_EQ(found, static_cast<IAudioRenderer*>(loaded.topology->GetHardwareRenderer()));
}

TEST_F(TopologyPersistTest, OversizedStoredCountsAreRefusedBeforeAnythingIsRead) {
    PersistDevices devices(2);
    StoredGraph base;
    {
        Project p;
        ASSERT_EQ(p.topology->EnsureHardwareRenderer(), S_OK);
        base = Parse(p.Save());
    }
    // A connection takes 16 bytes and a solo id 4, so 0x10000000 connections and 0x40000000 solo
    // ids both come to exactly 2^32 bytes, which is 0 when held in 32 bits.
    void (*const oversize[])(StoredGraph&) = {
        [](StoredGraph& g) { g.connectionCount = 0x10000000; },
        [](StoredGraph& g) { g.busCount = 0x7FFFFFFF; },
        [](StoredGraph& g) { g.soloCount = 0x40000000; },
        [](StoredGraph& g) { g.lists[1].assign(3, 0); },  // then the count below
    };
    for (std::size_t i = 0; i < std::size(oversize); ++i) {
        StoredGraph g = base;
        oversize[i](g);
        Bytes bytes = Build(g);
        if (i == 3) {
            // The kind-1 list's count sits after the kind-0 count in version 3.
            const Bytes order = OrderBody(g);
            // Finds the order chunk's body by its content. The base graph has no aux bus, so that
            // body starts with a kind-0 count of 0, followed by the kind-1 count of 3.
            const auto at = std::search(bytes.begin(), bytes.end(), order.begin(), order.end());
            ASSERT_NE(at, bytes.end());
            // Overwrites the kind-1 count, low byte first, turning 3 into 0x0FFFFFFF while three
            // ids remain behind it.
            at[4] = 0xFF, at[5] = 0xFF, at[6] = 0xFF, at[7] = 0x0F;
        }
        Project p;
        EXPECT_TRUE(FAILED(p.Load(bytes))) << i;
    }
}

TEST_F(TopologyPersistTest, EveryCutOfASavedGraphIsRefused) {
    values.stereoOutputs = 4;
    PersistDevices devices(2);
    Bytes saved;
    {
        Project first;
        FullGraph graph(first);
        saved = first.Save();
    }
    // With no bytes the loop below would not run and the test would pass without checking
    // anything.
    ASSERT_FALSE(saved.empty());
    // Runs from no bytes at all to one byte short of the full graph, so cuts inside headers and
    // those exactly between two chunks are both covered. Each cut gets a fresh project, so no
    // earlier load can affect it.
    for (std::size_t cut = 0; cut < saved.size(); ++cut) {
        Project p;
        const Bytes part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(p.Load(part))) << "cut at " << cut;
    }
}

TEST_F(TopologyPersistTest, ATrackBusWithoutItsTrackIsNotSaved) {
    PersistDevices devices(1);
    Project project;
    ASSERT_EQ(project.topology->EnsureHardwareRenderer(), S_OK);
    // Kind 1 is a track bus, and no track is created for it in the document. Soloing it next shows
    // that the solo list leaves it out as well.
    const std::int32_t orphan = project.NewBus(1);
    ASSERT_EQ(project.topology->SetBusSolo(orphan, TRUE), S_OK);
    const StoredGraph stored = Parse(project.Save());
    for (const auto& bus : stored.buses)
        EXPECT_NE(bus.first, orphan);
    EXPECT_TRUE(stored.solo.empty());
    EXPECT_TRUE(stored.lists[1].empty());
    // The save also removes the orphan from the live topology, not just from the bytes.
    EXPECT_EQ(project.Bus(orphan), nullptr);
}

TEST_F(TopologyPersistTest, WithoutADocumentThePanLawIsWrittenAs0AndNotRead) {
    CTopologyManager topology;
    platform::com::ComPtr<IStream> out;
    ASSERT_EQ(platform::com::CreateMemoryStream(out.ReleaseAndGetAddressOf()), S_OK);
    {
        // TRUE makes the exchange a write. The block ends it before the stream's bytes are looked
        // at.
        CPersistDDX ddx(out.Get(), TRUE, FALSE);
        ASSERT_EQ(topology.Persist(6, &ddx), S_OK);
    }
    Bytes written;
    platform::com::GetMemoryStreamBytes(out.Get(), &written);
    EXPECT_EQ(written, (Bytes{0, 0, 0, 0}));

    platform::com::ComPtr<IStream> in;
    // The stored pan law is 3, but this topology has no document to put it in. The call must still
    // succeed.
    ASSERT_EQ(platform::com::CreateMemoryStream(Bytes{3, 0, 0, 0}, in.ReleaseAndGetAddressOf()), S_OK);
    CPersistDDX ddx(in.Get(), FALSE, FALSE);
    EXPECT_EQ(topology.Persist(6, &ddx), S_OK);
    // Version 6 is the newest, so 7 is refused. Version 4 is accepted, although Parse treats it as
    // unexpected in a save.
    EXPECT_EQ(topology.Persist(7, &ddx), E_INVALIDARG);
    EXPECT_EQ(topology.Persist(4, &ddx), S_OK);
}

}  // namespace

namespace {

// Whether the mixer input that a bus output feeds pans with the source's own pan.
bool FedInputPansWithSource(Project& p, std::int32_t bus, std::uint32_t output) {
    const auto [peer, stream] = p.Peer(bus, output);
    CAudioBus* target = p.Bus(peer);
    // The peer is known by stream id, while the mixer's inputs are reached by position, so the id
    // is translated first. If a step fails the answer is false, which is why the tests also check
    // for true on a linked send.
    std::uint32_t position = 0;
    if (!target || FAILED(target->GetInputIndex(stream, &position)) || !target->GetMixer())
        return false;
    const CMixerInput* pin = target->GetMixer()->Input(position);
    return pin && (pin->flags & CMixerInput::kAlternatePan) != 0;
}

TEST_F(TopologyPersistTest, ASendsPanLinkSetByItsPositionComesBackWithTheProject) {
    PersistDevices devices(2);
    Project first;
    const std::int32_t aux1 = first.NewBus(0);
    const std::int32_t aux2 = first.NewBus(0);
    CTopologyManager& t = *first.topology;
    // Output 0 is the bus's own route, so the two sends become outputs 1 and 2. Each gets its own
    // input on the second aux bus, which lets one be linked without touching the other.
    for (std::uint32_t output : {1u, 2u}) {
        std::int32_t stream = 0;
        ASSERT_EQ(t.AddNodeOutput(aux1, &stream), S_OK);
        first.Feed(aux1, output, aux2);
    }
    // New sends pan on their own (the engine setting is clear).
    EXPECT_EQ(t.IsSendPanUnlinked(aux1, 1), 1);
    ASSERT_EQ(t.SetSendPanLink(aux1, 1, TRUE), S_OK);
    // The answer is 1 for unlinked, 0 for linked, or an error code, so the tests compare exact
    // values instead of treating it as a success code.
    EXPECT_EQ(t.IsSendPanUnlinked(aux1, 1), 0);
    EXPECT_EQ(t.IsSendPanUnlinked(aux1, 2), 1);
    EXPECT_TRUE(FedInputPansWithSource(first, aux1, 1));
    EXPECT_FALSE(FedInputPansWithSource(first, aux1, 2));
    // The link by stream id is the same flag.
    std::int32_t stream1 = 0;
    ASSERT_EQ(first.Bus(aux1)->GetOutputId(1, &stream1), S_OK);
    EXPECT_EQ(t.GetSendLink(aux1, stream1), S_OK);
    // Unknown nodes and positions change nothing.
    EXPECT_EQ(t.IsSendPanUnlinked(aux1, 3), E_INVALIDARG);
    EXPECT_EQ(t.SetSendPanLink(aux1, 3, TRUE), E_INVALIDARG);
    EXPECT_EQ(t.IsSendPanUnlinked(aux2 + 50, 1), E_INVALIDARG);
    EXPECT_EQ(t.SetSendPanLink(aux2 + 50, 1, TRUE), E_INVALIDARG);

    const Bytes saved = first.Save();
    Project second;
    ASSERT_EQ(second.Load(saved), S_OK);
    // Node ids survive the save, so the same bus id can be used in the second project. Output 2 is
    // checked too, to show that the flag is stored per send.
    EXPECT_EQ(second.topology->IsSendPanUnlinked(aux1, 1), 0);
    EXPECT_EQ(second.topology->IsSendPanUnlinked(aux1, 2), 1);
    EXPECT_TRUE(FedInputPansWithSource(second, aux1, 1));
    EXPECT_FALSE(FedInputPansWithSource(second, aux1, 2));

    // Cleared again, the send pans on its own after the next load too.
    ASSERT_EQ(second.topology->SetSendPanLink(aux1, 1, FALSE), S_OK);
    EXPECT_FALSE(FedInputPansWithSource(second, aux1, 1));
    Project third;
    // The second project's state came from a load, so this save shows that a flag cleared after
    // loading is written as cleared.
    ASSERT_EQ(third.Load(second.Save()), S_OK);
    EXPECT_EQ(third.topology->IsSendPanUnlinked(aux1, 1), 1);
}

}  // namespace
