// Projects over the program's audio documents and graphs: every way a track
// comes into a project (a MIDI file, a work file, a new track, a saved
// project opened again) leaves it at a display position, so that tracks are
// found by position and reordered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/data/last_audio_error.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/mixer.h"
#include "audio/plugins/chain/effects_bin.h"
#include "files/midi_file_reader.h"
#include "files/project_file.h"
#include "files/work_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/system/cstring.h"
#include "tests/app/project_audio_wiring.h"
#include "tests/files/library_project.h"
#include "tests/fuzz/topology_fixture.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/persist_fixtures.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/smf_builder.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection.h"

namespace {

using platform::com::ComPtr;

class TrackDisplayOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        app_test::WireProjectAudio();
        SetOutputDeviceSet(&devices);
    }
    void TearDown() override {
        for (CSeq* project : projects)
            CSeq::Destroy(project);
        SetOutputDeviceSet(nullptr);
        app_test::UnwireProjectAudio();
    }

    CSeq* NewProject(bool forOpening) {
        const ComPtr<IAutomationDoc> doc =
            files_test::NewLibraryAutomationDoc(library, &time, forOpening);
        if (!doc)
            return nullptr;
        documents.next = doc.Get();
        CSeq* project = CSeq::CreateDefault();
        documents.next = nullptr;
        if (project != nullptr)
            projects.push_back(project);
        return project;
    }

    // The names of the ordinary tracks, position by position; a position
    // that answers no track shows as "<hr>".
    static std::vector<std::u16string> NamesByPosition(CSeq* project) {
        std::vector<std::u16string> names;
        for (std::int32_t position = 0; position < project->GetTrackCount(FALSE); ++position) {
            CTrack* track = nullptr;
            const HRESULT hr = project->GetTrack(position, &track);
            names.push_back(hr == S_OK && track ? track->GetName(TRUE).str()
                                                : u"<" + std::u16string(1, u'0' + (hr & 7)) + u">");
        }
        return names;
    }
    // A new track with a fresh id of the project's graph, named.
    static CTrack* NewTrack(CSeq* project, const char16_t* name, std::int32_t port = 0) {
        std::int32_t id = -1;
        if (FAILED(project->GetTopology()->GetNextTrackId(&id, TRUE)))
            return nullptr;
        CTrack* track = CTrack::CreateTrack(project, id, port, 1);
        if (track)
            track->SetName(CString(name));
        return track;
    }

    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    topology_fuzz::Devices devices;
    vexil_test::Journal journal;
    vexil_test::FakeSeqEngineState engine{&journal};
    track_fuzz::PlainLayouts layouts;
    app_test::ProgramDocuments documents;
    std::vector<CSeq*> projects;
};

// Every reordering below runs over the same check: the order read by position
// is what was asked, and reordering by ids goes through the graph's list.
void ExpectReorderable(CSeq* project) {
    std::vector<std::int32_t> ids;
    for (std::int32_t position = 0; position < project->GetTrackCount(FALSE); ++position)
        ids.push_back(project->GetTrackIdAt(position));
    ASSERT_EQ(std::count(ids.begin(), ids.end(), -1), 0);
    std::reverse(ids.begin(), ids.end());
    ASSERT_EQ(project->ReorderTracks(ids), S_OK);
    for (std::size_t position = 0; position < ids.size(); ++position) {
        CTrack* track = nullptr;
        ASSERT_EQ(project->GetTrack(static_cast<std::int32_t>(position), &track), S_OK);
        EXPECT_EQ(track->GetTrackId(), ids[position]);
        EXPECT_EQ(project->GetTrackIndex(ids[position]), static_cast<std::int32_t>(position));
    }
}

TEST_F(TrackDisplayOrder, AMidiFileGivesItsTracksPositionsInChunkOrder) {
    CSeq* project = NewProject(false);
    ASSERT_NE(project, nullptr);
    // The first chunk's name is the project's title: it stays unnamed.
    auto named = [](const char* name) {
        smf_test::Track chunk;
        if (*name)
            chunk.Text(0, 0x03, name);
        chunk.Msg(0, 0x90, {60, 100}).Msg(240, 0x80, {60, 0}).End();
        return chunk;
    };
    CMemStreamFile file(
        smf_test::File(1, 480, {named(""), named("Bass"), named("Drums"), named("Keys")}));
    CSeq::FileResult result = 0;
    ReadMidiFile(&file, project, &result);
    ASSERT_EQ(result, CSeq::kFileResultSuccess);

    EXPECT_EQ(NamesByPosition(project),
              (std::vector<std::u16string>{u"", u"Bass", u"Drums", u"Keys"}));
    std::uint32_t listed = 0;
    ASSERT_EQ(project->GetTopology()->GetBusCount(&listed, ITopologyManager::kListTracks), S_OK);
    EXPECT_EQ(listed, 4u);
    ExpectReorderable(project);
}

TEST_F(TrackDisplayOrder, AWorkFileGivesItsTracksPositionsInRecordOrder) {
    CSeq* project = NewProject(false);
    ASSERT_NE(project, nullptr);
    // Three track records of revision 9 (chunk 36): number, name, then the
    // settings the reader needs.
    persist_test::Bytes b;
    b.text("QUORVANE").u8(0x1A).u16(0x300);
    b.u8(88).u32(4).u32(9);
    const std::vector<std::pair<std::uint16_t, std::string>> records = {
        {3, "Lead"}, {1, "Pad"}, {2, "Choir"}};
    for (const auto& [number, name] : records) {
        persist_test::Bytes body;
        body.u16(number).u8(static_cast<std::uint8_t>(name.size())).text(name);
        body.u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u8(0).u8(0).u32(0).u8(0).u8(0);
        body.u8(0).u8(0).u8(0).u8(0).u8(0);
        b.u8(36).u32(static_cast<std::uint32_t>(body.data().size()));
        b.append(body.data());
    }
    b.u8(0xFF);
    ResetWrkLoadState();
    CreateWrkRepeatTable();
    CMemStreamFile file(b.data());
    CSeq::FileResult result = 21;
    ReadWrkFile(&file, project, &result);
    ReleaseWrkRepeatTable();
    ASSERT_EQ(result, 21);

    EXPECT_EQ(NamesByPosition(project),
              (std::vector<std::u16string>{u"Lead", u"Pad", u"Choir"}));
    ExpectReorderable(project);
}

// A destroyed track leaves the order; the tracks after it move up, and a
// new track goes to the end.
TEST_F(TrackDisplayOrder, DestroyingATrackClosesItsPositionAndANewTrackGoesLast) {
    RegisterBusEffectsChains();
    CSeq* project = NewProject(false);
    ASSERT_NE(project, nullptr);
    ASSERT_NE(NewTrack(project, u"One"), nullptr);
    CTrack* two = NewTrack(project, u"Two");
    ASSERT_NE(NewTrack(project, u"Three"), nullptr);
    ASSERT_NE(two, nullptr);
    CTrack::DestroyTrack(two);
    EXPECT_EQ(NamesByPosition(project), (std::vector<std::u16string>{u"One", u"Three"}));
    ASSERT_NE(NewTrack(project, u"Four"), nullptr);
    EXPECT_EQ(NamesByPosition(project),
              (std::vector<std::u16string>{u"One", u"Three", u"Four"}));
    std::uint32_t listed = 0;
    ASSERT_EQ(project->GetTopology()->GetBusCount(&listed, ITopologyManager::kListTracks), S_OK);
    EXPECT_EQ(listed, 3u);
}

// Three tracks put in an order that is neither their creation order nor its
// reverse, saved and opened into a fresh project: the graph is read before
// the tracks, and each track read must keep the place the saved order gives
// it. Once with the program's bus effects chains and once with the graph's
// own buses alone (no chain maker installed), whose track buses carry no
// effects chain.
TEST_F(TrackDisplayOrder, ASavedOrderComesBackWhenTheProjectIsOpened) {
    for (const bool chains : {true, false}) {
        SCOPED_TRACE(chains ? "with effects chains" : "without effects chains");
        struct ChainMaker {
            explicit ChainMaker(bool on) { RegisterBusEffectsChains(on); }
            ~ChainMaker() { RegisterBusEffectsChains(false); }
        } maker(chains);
        CSeq* project = NewProject(false);
        ASSERT_NE(project, nullptr);
        CTrack* one = NewTrack(project, u"One");
        CTrack* two = NewTrack(project, u"Two");
        CTrack* three = NewTrack(project, u"Three");
        ASSERT_TRUE(one && two && three);
        ASSERT_EQ(project->ReorderTracks(
                      {two->GetTrackId(), three->GetTrackId(), one->GetTrackId()}),
                  S_OK);
        const std::vector<std::u16string> order{u"Two", u"Three", u"One"};
        ASSERT_EQ(NamesByPosition(project), order);

        CMemStreamFile saved;
        ASSERT_EQ(SaveToFile(project, &saved), CSeq::kFileResultSuccess);
        CSeq* reopened = NewProject(true);
        ASSERT_NE(reopened, nullptr);
        CMemStreamFile file(saved.GetBytes());
        ASSERT_EQ(LoadFromFile(reopened, &file, nullptr, FALSE, FALSE),
                  CSeq::kFileResultSuccess);
        EXPECT_EQ(NamesByPosition(reopened), order);
        std::uint32_t listed = 0;
        ASSERT_EQ(reopened->GetTopology()->GetBusCount(&listed, ITopologyManager::kListTracks),
                  S_OK);
        EXPECT_EQ(listed, 3u);
        // The reopened project saves again.
        CMemStreamFile again;
        EXPECT_EQ(SaveToFile(reopened, &again), CSeq::kFileResultSuccess);
    }
}

// The mixer input a track's stream plays into: input 0 of its bus in the
// project's graph; null when the graph has no such bus or input.
CMixerInput* TrackInput(CSeq* project, std::int32_t id) {
    IAudioBus* bus = nullptr;
    if (project->GetTopology()->GetBus(id, &bus) != S_OK || bus == nullptr ||
        bus->GetKind() != IAudioBus::kTrackBus)
        return nullptr;
    CMixer* mixer = static_cast<CAudioBus*>(bus)->GetMixer();
    return mixer != nullptr ? mixer->Input(0) : nullptr;
}

// A new track's strip gain reaches its bus from the start and on every
// change, and making the track leaves no audio error behind.
TEST_F(TrackDisplayOrder, ANewTracksGainReachesItsBus) {
    RegisterBusEffectsChains();
    CSeq* project = NewProject(false);
    ASSERT_NE(project, nullptr);
    TakeLastAudioError();
    CTrack* track = NewTrack(project, u"One");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(TakeLastAudioError(), S_OK);
    CMixerInput* pin = TrackInput(project, track->GetTrackId());
    ASSERT_NE(pin, nullptr);
    EXPECT_DOUBLE_EQ(pin->inputGain, 1.0);  // the strip's 0 dB
    // 0.25 on the strip is -9 dB.
    track->GetStrip().SetGain(0.25);
    EXPECT_NEAR(pin->inputGain, std::pow(10.0, -9.0 / 20.0), 1e-6);
    EXPECT_EQ(TakeLastAudioError(), S_OK);
}

// The change journal over a real project: a track made in the journal's own
// copy of the project enters the project at the place it was recorded at
// (redo), leaves it (undo) and comes back (redo), each time with the same bus,
// routed as before, and the order read by position agreeing with the graph's
// list.
TEST_F(TrackDisplayOrder, UndoAndRedoOfANewTrackKeepItsPositionAndItsBus) {
    RegisterBusEffectsChains();
    CSeq* project = NewProject(false);
    ASSERT_NE(project, nullptr);
    // The project plays: its graph has its hardware output.
    ASSERT_EQ(project->GetTopology()->ConnectGraph(), S_OK);
    for (const char16_t* name : {u"One", u"Two", u"Three"})
        ASSERT_NE(NewTrack(project, name), nullptr);
    vexil_test::FakeProjectDocument document;
    document.seq = project;
    CTrkEvtSelection selection(project, &document);
    document.selection = &selection;
    struct Journal {
        CDuperSwapper* made;
        ~Journal() { CDuperSwapper::Destroy(made); }
    } journal{CDuperSwapper::Create(project, &selection)};
    ASSERT_NE(journal.made, nullptr);
    CDuperSwapper* j = journal.made;

    std::int32_t id = -1;
    ASSERT_EQ(project->GetTopology()->GetNextTrackId(&id, TRUE), S_OK);
    CTrack* created = CTrack::CreateTrack(j->GetPrivateSeq(), id, 0, 1);
    ASSERT_NE(created, nullptr);
    created->SetName(CString(u"New"));
    created->GetStrip().SetGain(0.25);
    j->AddNewTrack(created, 1);

    ITopologyManager* graph = project->GetTopology();
    ITopologyManager* copy = j->GetPrivateSeq()->GetTopology();
    ASSERT_NE(graph, copy);
    IAudioBus* bus = nullptr;
    ASSERT_EQ(copy->GetBus(id, &bus), S_OK);
    ASSERT_NE(bus, nullptr);
    // Where the bus's main output goes (-1: nowhere).
    auto mainPeer = [](ITopologyManager* topology, std::int32_t id) {
        IAudioBus* found = nullptr;
        std::int32_t output = 0;
        std::int32_t peer = -1;
        std::int32_t peerStream = -1;
        if (topology->GetBus(id, &found) != S_OK ||
            FAILED(static_cast<CAudioBus*>(found)->GetOutputId(0, &output)) ||
            topology->GetConnection(id, output, &peer, &peerStream) != S_OK)
            return -1;
        return peer;
    };
    // The project's tracks play through the bus behind its first output;
    // the new track plays there once it is in the project.
    const std::int32_t route = mainPeer(project->GetTopology(), project->GetTrackIdAt(0));
    ASSERT_GE(route, 0);
    auto listed = [](ITopologyManager* topology) {
        std::uint32_t count = 0;
        EXPECT_EQ(topology->GetBusCount(&count, ITopologyManager::kListTracks), S_OK);
        return count;
    };
    const std::vector<std::u16string> withNew{u"One", u"New", u"Two", u"Three"};
    const std::vector<std::u16string> without{u"One", u"Two", u"Three"};

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        j->Swap(TRUE, TRUE);  // redo: the track enters the project
        ASSERT_TRUE(project->HasTrackId(id));
        EXPECT_EQ(NamesByPosition(project), withNew);
        EXPECT_EQ(project->GetTrackIndex(id), 1);
        EXPECT_EQ(listed(graph), 4u);
        IAudioBus* there = nullptr;
        ASSERT_EQ(graph->GetBus(id, &there), S_OK);
        EXPECT_EQ(there, bus) << "the track's bus moved with it";
        EXPECT_EQ(mainPeer(graph, id), route);
        EXPECT_EQ(copy->GetBus(id, &there), E_INVALIDARG);
        CMixerInput* pin = TrackInput(project, id);
        ASSERT_NE(pin, nullptr);
        EXPECT_NEAR(pin->inputGain, std::pow(10.0, -9.0 / 20.0), 1e-6);
        ExpectReorderable(project);
        ASSERT_EQ(project->ReorderTracks({project->GetTrackIdAt(3), project->GetTrackIdAt(2),
                                          project->GetTrackIdAt(1), project->GetTrackIdAt(0)}),
                  S_OK);
        EXPECT_EQ(NamesByPosition(project), withNew);

        j->Swap(TRUE, TRUE);  // undo: back to the journal's copy
        EXPECT_FALSE(project->HasTrackId(id));
        EXPECT_EQ(NamesByPosition(project), without);
        EXPECT_EQ(listed(graph), 3u);
        EXPECT_EQ(graph->GetBus(id, &there), E_INVALIDARG);
        ASSERT_EQ(copy->GetBus(id, &there), S_OK);
        EXPECT_EQ(there, bus);
        
    }
}

}  // namespace
