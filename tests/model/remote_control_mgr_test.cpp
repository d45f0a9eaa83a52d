// A project's remote-control connections: connections whose target is gone
// are dropped on save and on load, send parameters need their send, older
// files are checked against the counts they declared, and damaged lists stop
// with the right file result while keeping what was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "interfaces/automation.h"
#include "model/project/remote_control_mgr.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/topo_config.h"
#include "tests/model/track_automation_fixture.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;
using platform::com::ComPtr;
using vexil_test::FakeTrackMidiConnection;

// A parameter type that needs only its node to exist, so tests that are not about sends use it.
constexpr GUID kRcVolume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
// For these types the parameter index picks a send of the track, so a valid node alone does not
// make the target valid.
constexpr GUID kRcSendTypes[] = {
    platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A"),
    platform::com::guidOf("E7C35994-2A89-11D4-8552-009027DC745A"),
    platform::com::guidOf("E1B532A8-5AB9-47D5-8CD8-539F6888F3D6"),
    platform::com::guidOf("E86E49D7-898C-462F-9880-66DBD395A0AD"),
};

// Joins a project to a fake topology graph holding nodes 0, 500 and 501. Target checks are
// answered from that graph, so a test makes a target valid or invalid by choosing a number or by
// changing the graph.
class RemoteControlTest : public vexil_test::TrackAutomationFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        seq = NewSeq(true);
        ASSERT_NE(seq, nullptr);
        audioDoc = factory.last;
        // The document borrows the address of a fixture member, so TearDown has to clear it again
        // before the graph is destroyed.
        audioDoc->topologyOverride = &graph;
        doc = DocOf(seq);
        for (const std::int32_t id : {0, 500, 501})
            ASSERT_EQ(graph.CreateBus(1, id, 0, nullptr), S_OK);
    }
    // Runs even when an ASSERT in SetUp has failed, so audioDoc can still be null here.
    void TearDown() override {
        // The project outlives this fixture's graph.
        if (audioDoc)
            audioDoc->topologyOverride = nullptr;
        // Clears the load contexts so that what one test set up for loading does not decide target
        // checks in the next.
        ClearLoadContext();
        ClearLegacyAuxContext();
    }
    // A MIDI input connection aimed at a container and parameter; the test
    // keeps one reference until it ends.
    ITrackMidiConnection* Make(const GUID& container, std::int32_t number, const GUID& type,
                               std::uint32_t parameter) {
        // Both pointers are views of one new connection: p is used to set it up, and m is what the
        // manager's functions take.
        IParamConnection* p = nullptr;
        ITrackMidiConnection* m = nullptr;
        EXPECT_EQ(connectionFactory.CreateMidiInConnection(doc.Get(), &p, &m), S_OK);
        made.emplace_back();
        // Attach takes over the reference from the factory without adding one. The returned m is
        // borrowed and stays valid as long as made holds the connection.
        made.back().Attach(p);
        // The setters take pointers to non-const GUIDs, so the const arguments and constants are
        // copied into locals first.
        GUID c = container, t = type, none = GUID_NULL, midi = CONNTYPE_MIDI,
             mixer = CATEGORY_MIXER;
        // The attributes are set between Lock(TRUE) and Lock(FALSE), so the connection is filled
        // in as one change.
        EXPECT_EQ(p->Lock(TRUE), S_OK);
        EXPECT_EQ(p->SetConnectionType(&midi), S_OK);
        EXPECT_EQ(p->SetCategoryAttributes(&mixer, &none), S_OK);
        EXPECT_EQ(p->SetContainerAttributes(&c, number, &none), S_OK);
        EXPECT_EQ(p->SetParameterAttributes(&t, parameter), S_OK);
        p->Lock(FALSE);
        return m;
    }
    Image Saved(CRemoteControlMgr& mgr) {
        auto stream = persist_test::MemoryStream();
        {
            CFile file(stream.Get());
            std::int32_t error = -1;
            EXPECT_EQ(mgr.Save(&file, seq, &error), S_OK);
        }
        return persist_test::StreamBytes(stream.Get());
    }
    // Callers set error to -1 beforehand, so a result code written by the load, including 0, can
    // be told from one that was left alone.
    HRESULT Load(CRemoteControlMgr& mgr, const Image& bytes, std::int32_t* error) {
        auto stream = persist_test::MemoryStream(bytes);
        CFile file(stream.Get());
        return mgr.Load(&file, seq, error, nullptr);
    }
    static std::uint32_t CountOf(const Image& bytes) {
        // Reads the leading count low byte first. An image too short for it gives 0xFFFFFFFF,
        // which cannot match an expected small count. Each byte is widened to unsigned before
        // shifting, so the top byte does not run into a sign bit.
        return bytes.size() < 4 ? 0xFFFFFFFF
                                : std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                      std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    }
    // A stored connection in the test factory's form.
    static Bytes& Stored(Bytes& b, const GUID& type, std::uint32_t number) {
        // One record is a 16-byte GUID and two 32-bit values, 24 bytes in all. The builder is
        // returned so that calls can be chained.
        return b.guid(type).u32(number).u32(0);
    }

    vexil_test::FakeTopologyGraph graph;
    vexil_test::FakeAudioDocument* audioDoc = nullptr;
    CSeq* seq = nullptr;
    ComPtr<IAutomationDoc> doc;
    // Declared last, so these references are released first, before the project interface and the
    // graph.
    std::vector<ComPtr<IParamConnection>> made;
};

TEST_F(RemoteControlTest, SavingDropsAConnectionWhoseTrackIsGone) {
    CRemoteControlMgr mgr;
    ASSERT_EQ(mgr.AddConnection(Make(CONTAINER_TRACK, 500, kRcVolume, 0)), S_OK);
    // There is no node 502. It sits between two valid connections, so the save must skip it and
    // carry on with the third.
    ASSERT_EQ(mgr.AddConnection(Make(CONTAINER_TRACK, 502, kRcVolume, 0)), S_OK);
    ASSERT_EQ(mgr.AddConnection(Make(CONTAINER_TRACK, 501, kRcVolume, 1)), S_OK);
    const Image bytes = Saved(mgr);
    // The stored count must be the number of connections written, 2, and not the list's 3;
    // otherwise a load would look for a third record that is not there.
    EXPECT_EQ(CountOf(bytes), 2u);
    ASSERT_EQ(bytes.size(), 4 + 2 * FakeTrackMidiConnection::kStoredSize);
    EXPECT_EQ(mgr.GetCount(), 3);  // saving drops nothing from the list

    // Read back: each is switched on, bound to a group and registered.
    CRemoteControlMgr back;
    std::int32_t error = -1;
    ASSERT_EQ(Load(back, bytes, &error), S_OK);
    ASSERT_EQ(back.GetCount(), 2);
    for (std::int32_t i = 0; i < 2; ++i) {
        // The cast holds because connections made during a load come from the test's own factory.
        auto* c = static_cast<FakeTrackMidiConnection*>(back.GetAt(i));
        EXPECT_FALSE(c->suspended);
        EXPECT_EQ(c->registered, 1);
        ComPtr<IParamConnectionGroup> group;
        EXPECT_EQ(c->GetConnectionGroup(group.GetAddressOf()), S_OK);
    }
}

TEST_F(RemoteControlTest, LoadingDropsConnectionsWithoutATarget) {
    // The factory's connections read themselves as track 0's; without a
    // node 0 both are dropped and destroyed.
    Bytes b;
    b.u32(2);
    Stored(b, kRcVolume, 0);
    Stored(b, kRcVolume, 1);
    // SetUp created node 0, so it has to be removed here for the stored connections to lose their
    // target.
    ASSERT_EQ(graph.DeleteBus(0), S_OK);
    CRemoteControlMgr mgr;
    std::int32_t error = -1;
    // Dropping connections is not a failure: the load still succeeds and leaves an empty list.
    ASSERT_EQ(Load(mgr, b, &error), S_OK);
    EXPECT_EQ(mgr.GetCount(), 0);
    // The factory's log shows both connections destroyed, so a dropped connection is not kept
    // alive by a leftover reference.
    EXPECT_EQ(std::count(connectionFactory.log->begin(), connectionFactory.log->end(),
                         "destroyed in"),
              2);
}

TEST_F(RemoteControlTest, SendParametersNeedAConnectedSend) {
    for (const GUID& type : kRcSendTypes) {
        // Track 500 exists but has no outputs yet, so the node is found and the missing send alone
        // makes the target invalid.
        ITrackMidiConnection* c = Make(CONTAINER_TRACK, 500, type, 1);
        EXPECT_FALSE(CRemoteControlMgr::IsTargetValid(seq, c));
    }
    // Give track 500 a send (output 1) into an aux bus.
    const std::int32_t aux = graph.AddBus(0)->id;
    std::int32_t output = 0, input = 0;
    ASSERT_EQ(graph.AddNodeOutput(500, &output), S_OK);
    ASSERT_EQ(graph.AddNodeInput(aux, &input), S_OK);
    // The output counts as a send once it leads into the aux bus. Index 1 then becomes valid for
    // the four types, while index 2 still names no send.
    ASSERT_EQ(graph.Connect(500, output, aux, input), S_OK);
    for (const GUID& type : kRcSendTypes) {
        EXPECT_TRUE(CRemoteControlMgr::IsTargetValid(seq, Make(CONTAINER_TRACK, 500, type, 1)));
        EXPECT_FALSE(CRemoteControlMgr::IsTargetValid(seq, Make(CONTAINER_TRACK, 500, type, 2)));
    }
    // Other parameters only need the node.
    EXPECT_TRUE(CRemoteControlMgr::IsTargetValid(seq, Make(CONTAINER_TRACK, 500, kRcVolume, 9)));
}

TEST_F(RemoteControlTest, OlderFilesBeingLoadedUseTheLegacyCounts) {
    // The tracks have ids 500 and 501, but older files number them by position. With two tracks, 1
    // is the last valid number and 2 is out of range.
    ASSERT_NE(CTrack::CreateTrack(seq, 500, 0, 1), nullptr);
    ASSERT_NE(CTrack::CreateTrack(seq, 501, 0, 1), nullptr);
    // Declares two outputs, and the next line one aux, so the valid numbers are 0 to 1 and 0. Both
    // objects and the loading scope must outlive the loop, because the checks depend on them.
    CTopoConfig outputs(2, seq);
    CLegacyAuxConfig auxes(1, seq);
    CSeqLoadingScope loading(seq);
    // The bus row fails for 11.0 although node 0 is in the graph, which shows that the graph is
    // not asked for such files. The -1 row covers the lower bound.
    const struct {
        const char* version;
        GUID container;
        std::int32_t number;
        bool valid;
    } cases[] = {
        {"11.0", CONTAINER_TRACK, 1, true},          {"11.0", CONTAINER_TRACK, 2, false},
        {"11.0", CONTAINER_LEGACY_OUTPUT, 1, true},  {"11.0", CONTAINER_LEGACY_OUTPUT, 2, false},
        {"11.0", CONTAINER_LEGACY_AUX, 0, true},     {"11.0", CONTAINER_LEGACY_AUX, 1, false},
        {"11.0", CONTAINER_BUS, 0, false},           {"9.5", CONTAINER_TRACK, -1, false},
        // From version 12 the topology decides, also while loading.
        {"12.0", CONTAINER_TRACK, 2, false},         {"12.0", CONTAINER_TRACK, 500, true},
    };
    for (const auto& c : cases) {
        std::u16string version;
        // Widens one char at a time, which is enough for the ASCII digits and dots used here.
        for (const char* p = c.version; *p; ++p)
            version += static_cast<char16_t>(*p);
        // The check takes the version from the project, so it must be set before each call.
        seq->SetFileVersion(CString(version.c_str()));
        EXPECT_EQ(CRemoteControlMgr::IsTargetValid(seq, Make(c.container, c.number, kRcVolume, 0)),
                  c.valid ? TRUE : FALSE)
            << c.version << " " << c.number;
    }
}

TEST_F(RemoteControlTest, DamagedListsStopWithTheirFileResult) {
    CRemoteControlMgr mgr;
    std::int32_t error = -1;
    // Two bytes cannot hold the four-byte count, so the load fails before it reaches any
    // connection.
    EXPECT_EQ(Load(mgr, Bytes().u8(1).u8(0), &error), E_FAIL);
    EXPECT_EQ(error, CRemoteControlMgr::kReadError);

    // A short read inside the second connection keeps the first.
    Bytes cut;
    cut.u32(2);
    Stored(cut, kRcVolume, 0);
    // Only the first 4 of the second record's 16 GUID bytes are there, so the read breaks off
    // inside the GUID.
    cut.u32(7);
    error = -1;
    EXPECT_LT(Load(mgr, cut, &error), 0);
    EXPECT_EQ(error, CRemoteControlMgr::kReadError);
    EXPECT_EQ(mgr.GetCount(), 1);

    // A connection that cannot be made: error 0, nothing more read.
    connectionFactory.refuseMidiWith = E_OUTOFMEMORY;
    Bytes one;
    one.u32(1);
    Stored(one, kRcVolume, 0);
    error = -1;
    EXPECT_EQ(Load(mgr, one, &error), E_OUTOFMEMORY);
    EXPECT_EQ(error, CRemoteControlMgr::kCreateError);
    // This is the connection kept from the cut list above: a load that fails does not empty the
    // list it was given.
    EXPECT_EQ(mgr.GetCount(), 1);
}

TEST_F(RemoteControlTest, ListIsCutAtEveryByteWithoutHarm) {
    Bytes b;
    b.u32(2);
    Stored(b, kRcVolume, 0);
    Stored(b, kRcVolume, 3);
    const Image full = b;
    // Stops one byte short of the full image, so each pass has something missing. The empty image
    // is included.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        // A fresh manager for each cut, since connections kept from an earlier pass would add to
        // the count.
        CRemoteControlMgr mgr;
        std::int32_t error = -1;
        const Image part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_LT(Load(mgr, part, &error), 0) << cut;
        EXPECT_EQ(error, CRemoteControlMgr::kReadError) << cut;
        // Cuts inside the count or the first record keep nothing. Once the first record is
        // complete, it stays while the second one is cut.
        EXPECT_EQ(mgr.GetCount(), cut < 4 + FakeTrackMidiConnection::kStoredSize ? 0 : 1) << cut;
    }
    // A count far beyond the bytes ends at the first missing connection.
    Bytes huge;
    // The largest 32-bit count, with a single record behind it. The load has to stop when the
    // bytes run out and still keep that record.
    huge.u32(0xFFFFFFFF);
    Stored(huge, kRcVolume, 0);
    CRemoteControlMgr mgr;
    std::int32_t error = -1;
    EXPECT_LT(Load(mgr, huge, &error), 0);
    EXPECT_EQ(mgr.GetCount(), 1);
}

TEST_F(RemoteControlTest, RemovingUnadvisesAndAbsentConnectionsFail) {
    CRemoteControlMgr mgr;
    ITrackMidiConnection* kept = Make(CONTAINER_TRACK, 500, kRcVolume, 0);
    ITrackMidiConnection* other = Make(CONTAINER_TRACK, 501, kRcVolume, 0);
    // Binds the connection to a group first, so that there is a membership for the removal to
    // undo.
    ASSERT_EQ(kept->GetParamConnection()->BindToConnectionGroup(), S_OK);
    ASSERT_EQ(mgr.AddConnection(kept), S_OK);

    // This connection exists but was not added, so the failure comes from the lookup in the list.
    // The next two calls try the index one past the end and a negative one.
    EXPECT_EQ(mgr.RemoveConnection(other), E_FAIL);
    EXPECT_EQ(mgr.RemoveAt(1), E_FAIL);
    EXPECT_EQ(mgr.RemoveAt(-1), E_FAIL);
    EXPECT_EQ(mgr.GetCount(), 1);

    // The test holds its own reference to the group, so it can still be asked after its only
    // connection has left.
    ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(kept->GetParamConnection()->GetConnectionGroup(group.GetAddressOf()), S_OK);
    std::uint32_t members = 0;
    ASSERT_EQ(group->GetConnectionCount(&members), S_OK);
    // Checks the starting point: without a member before the removal, the empty group afterwards
    // would prove nothing.
    ASSERT_EQ(members, 1u);
    ASSERT_EQ(mgr.RemoveConnection(kept), S_OK);
    EXPECT_EQ(mgr.GetCount(), 0);
    // The group lost its only member (an emptied group may refuse to count).
    const HRESULT counted = group->GetConnectionCount(&members);
    // If the count call fails, members may still hold the 1 from before, so the failure is
    // accepted by itself.
    EXPECT_TRUE(FAILED(counted) || members == 0u) << counted << " " << members;
    // A second removal fails because the connection is no longer listed. The pointer is still
    // usable, since made keeps its reference.
    EXPECT_EQ(mgr.RemoveConnection(kept), E_FAIL);
}

}  // namespace
