// Reading a file into a project that is connected to the engine, on the real
// automation library and the audio layer's bridge: every track the reader
// makes gets its MIDI connections bound, a MIDI file's once its reading ends
// (earlier where the reading asks for them); the graph is rebuilt once when the
// reading ends instead of once per track, also when the reading fails
// half-way, and later edits rebuild it again at once; the graph's route
// steps are held for the reading and let go once at its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_track.h"
#include "audio/data/seq_aud_bridge.h"
#include "files/project_file.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "tests/platform/com/temp_folder.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/fake_track_connection_factory.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/smf_builder.h"

namespace {

using platform::com::ComPtr;

// Each project's audio document is the audio layer's, over a graph fake and
// an automation document of its own from the real library.
class OwnAutomationDocuments final : public IAudioDocumentFactory {
public:
    explicit OwnAutomationDocuments(vexil_test::PelmoxaDocuments* library) : library_(library) {
        SetAudioDocumentFactory(this);
    }
    ~OwnAutomationDocuments() { SetAudioDocumentFactory(nullptr); }
    IAudioDocument* CreateAudioDocument(IAutomationDoc*, std::int32_t, std::int32_t,
                                        std::uint32_t) override {
        ComPtr<IAutomationDoc> automation = library_->NewDocument(&time_);
        if (!automation)
            return nullptr;
        auto graph = std::make_unique<vexil_test::FakeTopologyManager>();
        graph->nextNodeId = 1;  // tracks read from a file take their ids from the graph
        topology = graph.get();
        return CAudDocument::Create(automation.Get(), 44100, 16, 0, std::move(graph));
    }
    vexil_test::FakeTopologyManager* topology = nullptr;  // of the last document made

private:
    vexil_test::PelmoxaDocuments* library_;
    vexil_test::FakeTimeConvert time_;
};

// Projects get the audio layer's bridge.
struct AudioBridges {
    AudioBridges() { SetSeqAudBridgeFactory(&GetAudSeqBridgeFactory()); }
    ~AudioBridges() { SetSeqAudBridgeFactory(nullptr); }
};

class ConnectedProjectLoad : public ::testing::Test {
protected:
    static constexpr std::int32_t kTracks = 12;

    void SetUp() override { ASSERT_TRUE(library_.Registered()); }
    void TearDown() override {
        for (CSeq* seq : projects_)
            CSeq::Destroy(seq);
    }

    // A new project connected to the engine, and its graph.
    CSeq* ConnectedProject(vexil_test::FakeTopologyManager** graph) {
        CSeq* seq = CSeq::CreateDefault();
        EXPECT_NE(seq, nullptr);
        if (!seq)
            return nullptr;
        projects_.push_back(seq);
        *graph = documents_.topology;
        EXPECT_TRUE(SUCCEEDED(seq->ConnectHost()));
        return seq;
    }
    // A format 1 file of kTracks tracks, one note each, the track at
    // `volumeTrack` starting with a volume of 64; `cut` bytes are left off
    // its end.
    std::filesystem::path MidiFile(std::size_t cut = 0, std::int32_t volumeTrack = -1) {
        smf_test::Bytes bytes = smf_test::Header(1, kTracks, 480);
        for (std::int32_t t = 0; t < kTracks; ++t) {
            smf_test::Track track;
            const auto key = static_cast<std::uint8_t>(48 + t);
            if (t == volumeTrack)
                track.Msg(0, 0xB0, {7, 64});
            track.Msg(0, 0x90, {key, 100}).Msg(240, 0x80, {key, 0});
            const smf_test::Bytes chunk = track.End().Chunk();
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
        bytes.resize(bytes.size() - cut);
        const std::filesystem::path path = folder_.path() / "tracks.mid";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Per output connection of the track: its container number, parameter
    // number, and how many connections its group holds; empty without a
    // bound set.
    using Binding = std::tuple<INT, std::uint32_t, std::uint32_t>;
    static std::vector<Binding> Bindings(CTrack* track) {
        std::vector<Binding> out;
        CTrackMidiConnections* set = track->GetMidiConnections();
        if (!set || !set->IsBound())
            return out;
        for (ITrackMidiConnection* c : set->GetOutputs()) {
            IParamConnection* p = c->GetParamConnection();
            GUID kind{}, id{}, type{};
            INT container = -1;
            std::uint32_t number = 0, members = 0;
            EXPECT_EQ(p->GetContainerAttributes(&kind, &container, &id), S_OK);
            EXPECT_EQ(p->GetParameterAttributes(&type, &number), S_OK);
            ComPtr<IParamConnectionGroup> group;
            if (p->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
                group->GetConnectionCount(&members);
            out.emplace_back(container, number, members);
        }
        return out;
    }
    static std::vector<std::int32_t> MidiTrackIds(CSeq* seq) {
        std::vector<std::int32_t> ids;
        for (std::int32_t id : seq->GetAllTrackIds()) {
            CTrack* track = nullptr;
            if (seq->GetTrackById(id, &track) == S_OK && track && !track->IsAudioTrack())
                ids.push_back(id);
        }
        return ids;
    }

    vexil_test::PelmoxaDocuments library_;
    vexil_test::FakeTrackConnectionFactory connections_;
    OwnAutomationDocuments documents_{&library_};
    AudioBridges bridges_;
    vexil_test::Journal journal_;
    vexil_test::FakeSeqEngineState engine_{&journal_};
    vexil_test::TempFolder folder_;
    std::vector<CSeq*> projects_;
};

TEST_F(ConnectedProjectLoad, TracksReadFromAFileAreBoundAndTheGraphIsRebuiltOnce) {
    vexil_test::FakeTopologyManager* graph = nullptr;
    CSeq* opened = ConnectedProject(&graph);
    ASSERT_NE(opened, nullptr);
    const int before = graph->rebuilds;
    const int released = graph->routeStepsReleased;
    ASSERT_EQ(LoadFromPath(opened, MidiFile()), CSeq::kFileResultSuccess);
    EXPECT_EQ(graph->rebuilds - before, 1);
    // The route steps were held for the reading and are paid once at its end.
    EXPECT_EQ(graph->routeStepHolds, 0);
    EXPECT_EQ(graph->routeStepsReleased - released, 1);
    const std::vector<std::int32_t> ids = MidiTrackIds(opened);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kTracks));
    // Volume, pan, chorus and reverb of every track in the track's own
    // container, each alone in its group.
    for (std::int32_t id : ids) {
        SCOPED_TRACE(id);
        CTrack* track = nullptr;
        ASSERT_EQ(opened->GetTrackById(id, &track), S_OK);
        const std::vector<Binding> bindings = Bindings(track);
        ASSERT_EQ(bindings.size(), 4u);
        const std::uint32_t controllers[] = {7, 10, 93, 91};
        for (std::size_t i = 0; i < bindings.size(); ++i) {
            EXPECT_EQ(std::get<0>(bindings[i]), id);
            EXPECT_EQ(std::get<1>(bindings[i]), controllers[i]);
            EXPECT_EQ(std::get<2>(bindings[i]), 1u);
        }
    }

    // Outside a load a new track rebuilds the graph at once, in the opened
    // project as in one that never read a file.
    vexil_test::FakeTopologyManager* madeGraph = nullptr;
    CSeq* made = ConnectedProject(&madeGraph);
    ASSERT_NE(made, nullptr);
    for (auto [seq, g] : {std::pair{opened, graph}, std::pair{made, madeGraph}}) {
        const int rebuilds = g->rebuilds;
        g->tracks.push_back(100);
        CTrack* track = CTrack::CreateTrack(seq, 100, 0, 1);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(g->rebuilds, rebuilds + 1);
        EXPECT_EQ(Bindings(track).size(), 4u);
    }
}

TEST_F(ConnectedProjectLoad, AReadingThatFailsHalfWayStillRebuildsTheGraphOnceForTheTracksItMade) {
    vexil_test::FakeTopologyManager* graph = nullptr;
    CSeq* opened = ConnectedProject(&graph);
    ASSERT_NE(opened, nullptr);
    const int before = graph->rebuilds;
    const int released = graph->routeStepsReleased;
    // The last track's chunk is cut: the tracks before it were made.
    EXPECT_NE(LoadFromPath(opened, MidiFile(3)), CSeq::kFileResultSuccess);
    EXPECT_EQ(graph->routeStepHolds, 0);
    EXPECT_EQ(graph->routeStepsReleased - released, 1);
    auto* document = dynamic_cast<CAudDocument*>(opened->GetAudioDocument());
    ASSERT_NE(document, nullptr);
    ASSERT_GT(document->GetTrackCount(), 1);
    EXPECT_EQ(graph->rebuilds - before, 1);
    // The graph is not left held: a solo rebuilds it at once.
    CAudTrack* aud = document->GetTracks().back();
    aud->SetSolo(true);
    EXPECT_GT(graph->rebuilds - before, 1);
}

TEST_F(ConnectedProjectLoad, AMidiFilesTracksJoinTheirGroupsOnceTheReadingEndsUnlessTheReadingAsksEarlier) {
    struct Case {
        const char* what;
        std::int32_t volumeTrack;
    };
    for (const Case& c : {Case{"notes only", -1}, Case{"a volume on the third track", 2}}) {
        SCOPED_TRACE(c.what);
        vexil_test::FakeTopologyManager* graph = nullptr;
        CSeq* opened = ConnectedProject(&graph);
        ASSERT_NE(opened, nullptr);
        ASSERT_EQ(LoadFromPath(opened, MidiFile(0, c.volumeTrack)), CSeq::kFileResultSuccess);
        const std::vector<std::int32_t> ids = MidiTrackIds(opened);
        ASSERT_EQ(ids.size(), static_cast<std::size_t>(kTracks));
        for (std::int32_t t = 0; t < kTracks; ++t) {
            SCOPED_TRACE(t);
            const std::int32_t id = ids[static_cast<std::size_t>(t)];
            CTrack* track = nullptr;
            ASSERT_EQ(opened->GetTrackById(id, &track), S_OK);
            CTrackMidiConnections* set = track->GetMidiConnections();
            ASSERT_NE(set, nullptr);
            EXPECT_FALSE(set->IsWaitingToBind());
            // The reading asks the volume's track for its group: that set is
            // bound then, with every set made before it, under the tracks'
            // places, and their groups move to the ids when the reading ends.
            // The others join their groups once, under their ids.
            const int joins = t <= c.volumeTrack ? 2 : 1;
            std::vector<ITrackMidiConnection*> connections = set->GetOutputs();
            connections.push_back(set->GetOnOffConnection());
            ASSERT_EQ(connections.size(), 5u);
            for (ITrackMidiConnection* connection : connections) {
                EXPECT_EQ(static_cast<vexil_test::FakeTrackMidiConnection*>(connection)->advised, joins);
                ComPtr<IParamConnectionGroup> group;
                ASSERT_EQ(connection->GetParamConnection()->GetConnectionGroup(group.GetAddressOf()), S_OK);
                GUID kind{}, guid{};
                INT container = -1;
                EXPECT_EQ(connection->GetParamConnection()->GetContainerAttributes(&kind, &container, &guid), S_OK);
                EXPECT_EQ(container, id);
            }
            // The volume the reading took is the group's, switched on.
            ComPtr<IParamConnectionGroup> volume;
            track->GetMidiControllerGroup(volume.GetAddressOf(), 7);
            ASSERT_TRUE(volume);
            double value = 0.0;
            EXPECT_EQ(volume->GetCurrentValue(&value), S_OK);
            if (t == c.volumeTrack) {
                EXPECT_EQ(volume->IsGroupEnabled(), S_OK);
                EXPECT_DOUBLE_EQ(value, 64.0 / 127.0);
            } else {
                EXPECT_DOUBLE_EQ(value, CTrackMidiConnections::kUnityVolume);
            }
        }
    }
}

}  // namespace
