// The program's audio side of older work files: the audio data a work file
// carries, the clip records its streams name that data by, the wave images
// older files keep inside themselves, the effect lists and the identifier
// pairs of the older mixer, all read into a project's real audio document.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Automation/automation_doc.h"
#include "app/project_sections.h"
#include "audio/data/aud_data_section.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_error.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_layer.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_event_record.h"
#include "audio/data/aud_project_file_audio.h"
#include "audio/data/aud_track.h"
#include "audio/data/seq_aud_bridge.h"
#include "audio/plugins/offline/wave_import_converter.h"
#include "files/project_file.h"
#include "files/work_file.h"
#include "foundation/persist/file_stream.h"
#include "foundation/persist/mem_stream_file.h"
#include "interfaces/wave_import_converter.h"
#include "model/events/audio_event_layer.h"
#include "model/events/event.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/seq.h"
#include "model/seq/seq_persist.h"
#include "model/seq/seq_services.h"
#include "model/seq/topo_config.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/text.h"
#include "tests/app/project_audio_wiring.h"
#include "tests/audio/data/aud_document_factory.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/files/work_file_bytes.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using Clip = std::unique_ptr<CAudEvent, void (*)(CAudEvent*)>;

// While it lives, projects get real audio documents over a graph fake whose
// nodes keep their names.
class GraphDocuments final : public IAudioDocumentFactory {
public:
    explicit GraphDocuments(std::u16string folder) : m_folder(std::move(folder)) {
        SetAudioDocumentFactory(this);
    }
    ~GraphDocuments() { SetAudioDocumentFactory(nullptr); }
    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t,
                                        std::int32_t, std::uint32_t) override {
        auto made = std::make_unique<vexil_test::FakeTopologyGraph>();
        vexil_test::FakeTopologyGraph* kept = made.get();
        if (automation != nullptr)
            automationDoc = automation;
        else if (automationDoc == nullptr)
            automationDoc = &m_automation;
        CAudDocument* document =
            CAudDocument::Create(automationDoc, 44100, 16, 0, std::move(made));
        if (document != nullptr) {
            document->SetAudioFolder(m_folder.c_str());
            graph = kept;
        }
        return document;
    }
    vexil_test::FakeTopologyGraph* graph = nullptr;
    // The automation document of the documents made next (not owned); when
    // null, the one the project offers or a fake.
    IAutomationDoc* automation = nullptr;

private:
    std::u16string m_folder;
    automation_test::FakeAutomationDoc m_automation;
};

class WorkFileAudioSide : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::WireProjectAudio();
        SetWaveImportConverter(&ProgramWaveImportConverter());
        SetLastAudioErrorNumberSource([] { return GetLastAudioError(nullptr, nullptr); });
        std::filesystem::create_directories(home_.path() / "audio");
        documents_ = std::make_unique<file_ref_test::ScopedAudioDocumentFactory>(Path("audio"));
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        ASSERT_NE(Document(), nullptr);
        file_ref_test::WriteWave(Path("audio/take.wav"), file_ref_test::PcmFormat(1, 44100, 16),
                                 4000, [](std::int64_t i) { return static_cast<std::int32_t>(i); });
    }
    void TearDown() override {
        SetProjectFileAudio(nullptr);
        SetActiveAudioDocument(nullptr);
        for (CSeq* project : graphProjects_)
            CSeq::Destroy(project);
        graphs_.reset();
        if (seq_ != nullptr)
            CSeq::Destroy(seq_);
        SetLastAudioErrorNumberSource(nullptr);
        SetWaveImportConverter(nullptr);
        app_test::UnwireProjectAudio();
        documents_.reset();
    }

    std::u16string Path(const std::string& leaf) const {
        return platform::text::fromUtf8((home_.path() / leaf).string());
    }
    // A project over the graph fake whose nodes keep their names, with the
    // program's audio side answering the project file code.
    CSeq* GraphProject(IAutomationDoc* automation = nullptr) {
        SetProjectFileAudio(&audio_);
        if (!graphs_)
            graphs_ = std::make_unique<GraphDocuments>(Path("audio"));
        graphs_->automation = automation;
        CSeq* project = CSeq::CreateDefault();
        if (project != nullptr)
            graphProjects_.push_back(project);
        return project;
    }
    vexil_test::FakeTopologyGraph* Graph() const { return graphs_ ? graphs_->graph : nullptr; }
    CAudDocument* Document() const {
        return dynamic_cast<CAudDocument*>(seq_->GetAudioDocument());
    }
    // A clip of `length` frames of take.wav from `offset` on.
    Clip TakeClip(std::int32_t offset, std::int32_t length) {
        Clip clip(CAudEvent::Create(), &CAudEvent::Delete);
        CRegion block;
        EXPECT_EQ(block.BindToFile(Document(), Path("audio/take.wav").c_str()), 1);
        block.fileOffset = offset;
        block.length = length;
        clip->GetImp()->SetBlocks({block});
        return clip;
    }
    // The audio data section naming the clips, followed by each clip's
    // record, as the audio layer writes them; *sectionEnd is where the
    // records begin.
    std::vector<std::uint8_t> SavedAudio(const std::vector<const CAudEvent*>& clips,
                                         std::uint64_t* sectionEnd) {
        CMemStreamFile file;
        CFileStream stream(&file);
        EXPECT_EQ(BeginAudioDataSave(&stream), 1);
        for (const CAudEvent* clip : clips)
            EXPECT_EQ(AddAudioEventToSave(clip), 1);
        EXPECT_EQ(EndAudioDataSave(), 1);
        EXPECT_EQ(file.GetPosition(sectionEnd), CStreamFile::Status::kOk);
        for (const CAudEvent* clip : clips)
            EXPECT_EQ(WriteAudioEventRecord(&stream, clip), 1);
        std::vector<std::uint8_t> bytes = file.GetBytes();
        // Reading starts from a fresh table, as in a new session.
        ResetAudioDataPersistence();
        return bytes;
    }
    static std::int32_t BlockOffset(const CEvent& event) {
        const auto* clip = static_cast<const CAudEvent*>(event.GetAudioEvent());
        return clip != nullptr && clip->GetBlockCount() == 1 ? clip->GetBlock(0).fileOffset : -1;
    }
    // A WAVE event starts with an empty clip.
    static std::int32_t Length(const CEvent& event) {
        const IAudioEventPayload* clip = event.GetAudioEvent();
        return clip != nullptr ? clip->GetLength() : 0;
    }

    vexil_test::ScopedConfigFolder home_;
    vexil_test::FakeTimeConvert time_;  // outlives the projects' documents
    file_ref_test::ScopedFakeAudioLayer layer_;
    track_fuzz::PlainLayouts layouts_;
    vexil_test::Journal journal_;
    vexil_test::FakeSeqEngineState engine_{&journal_};
    std::unique_ptr<file_ref_test::ScopedAudioDocumentFactory> documents_;
    CSeq* seq_ = nullptr;
    std::unique_ptr<GraphDocuments> graphs_;
    std::vector<CSeq*> graphProjects_;
    CAudProjectFileAudio& audio_ = GetAudProjectFileAudio();
};

// The work file's audio data fills the table the clip records of its
// streams name: each record becomes a clip over the same part of the same
// file, with the level every record is written with.
TEST_F(WorkFileAudioSide, ClipRecordsNameTheAudioDataReadBefore) {
    Clip first = TakeClip(0, 1000);
    Clip second = TakeClip(1500, 700);
    std::uint64_t sectionEnd = 0;
    CMemStreamFile file(SavedAudio({first.get(), second.get()}, &sectionEnd));
    std::uint64_t end = 0;
    ASSERT_EQ(file.GetLength(&end), CStreamFile::Status::kOk);

    ASSERT_EQ(audio_.ReadWorkFileAudioData(seq_, &file, sectionEnd), 21);
    std::uint64_t at = 0;
    ASSERT_EQ(file.GetPosition(&at), CStreamFile::Status::kOk);
    EXPECT_EQ(at, sectionEnd);

    CEvent a(CEvent::WAVE);
    CEvent b(CEvent::WAVE);
    ASSERT_EQ(audio_.ReadWorkFileAudioEvent(seq_, &file, end, &a), S_OK);
    ASSERT_EQ(audio_.ReadWorkFileAudioEvent(seq_, &file, end, &b), S_OK);
    EXPECT_EQ(BlockOffset(a), 0);
    EXPECT_EQ(Length(a), 1000);
    EXPECT_EQ(BlockOffset(b), 1500);
    EXPECT_EQ(Length(b), 700);
    EXPECT_EQ(a.GetVelocity(), 103);
    ASSERT_EQ(file.GetPosition(&at), CStreamFile::Status::kOk);
    EXPECT_EQ(at, end);
}

// Readers stop at the chunk's end even where the file goes on: a section or
// a record cut by its chunk is a failure, never read from the next chunk.
TEST_F(WorkFileAudioSide, CutSectionsAndRecordsFailAtTheChunkEnd) {
    Clip clip = TakeClip(0, 1000);
    std::uint64_t sectionEnd = 0;
    const std::vector<std::uint8_t> bytes = SavedAudio({clip.get()}, &sectionEnd);
    {
        CMemStreamFile file(bytes);
        EXPECT_NE(audio_.ReadWorkFileAudioData(seq_, &file, sectionEnd / 2), 21);
        // Without an audio document nothing is read.
        EXPECT_EQ(audio_.ReadWorkFileAudioData(nullptr, &file, sectionEnd), 1);
    }
    ResetAudioDataPersistence();
    CMemStreamFile file(bytes);
    ASSERT_EQ(audio_.ReadWorkFileAudioData(seq_, &file, sectionEnd), 21);
    CEvent wave(CEvent::WAVE);
    EXPECT_TRUE(FAILED(audio_.ReadWorkFileAudioEvent(seq_, &file, bytes.size() - 1, &wave)));
    EXPECT_EQ(Length(wave), 0);

    // A record whose data was never read names nothing.
    ResetAudioDataPersistence();
    std::uint64_t at = 0;
    ASSERT_EQ(file.Seek(static_cast<std::int64_t>(sectionEnd), SEEK_SET, &at),
              CStreamFile::Status::kOk);
    EXPECT_TRUE(FAILED(audio_.ReadWorkFileAudioEvent(seq_, &file, bytes.size(), &wave)));
}

// A wave image inside the work file becomes a wave file of the project's
// audio folder, imported into the event's clip; an empty image adds
// nothing, and an image that is no wave leaves no file behind.
TEST_F(WorkFileAudioSide, WaveImagesInsideTheFileBecomeProjectFiles) {
    const auto readAll = [](const std::u16string& path) {
        std::ifstream in(platform::text::toUtf8(path), std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<char> image = readAll(Path("audio/take.wav"));
    ASSERT_FALSE(image.empty());
    const std::string prefix = "older chunks before the wave";
    const std::u16string work = Path("song.wrk");
    {
        std::ofstream out(platform::text::toUtf8(work), std::ios::binary);
        out << prefix;
        out.write(image.data(), static_cast<std::streamsize>(image.size()));
        out << "a chunk after it";
    }
    const auto filesInAudioFolder = [&] {
        return std::distance(std::filesystem::directory_iterator(home_.path() / "audio"),
                             std::filesystem::directory_iterator());
    };
    const auto before = filesInAudioFolder();

    CEvent wave(CEvent::WAVE);
    ASSERT_EQ(audio_.ImportWorkFileWave(seq_, work, prefix.size(),
                                        static_cast<std::uint32_t>(image.size()), &wave),
              S_OK);
    EXPECT_EQ(Length(wave), 4000);
    EXPECT_EQ(filesInAudioFolder(), before + 1);
    const auto* clip = static_cast<const CAudEvent*>(wave.GetAudioEvent());
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(clip->GetBlockSourceFile(0), nullptr);
    EXPECT_NE(std::u16string(clip->GetBlockSourceFile(0)), Path("audio/take.wav"));

    CEvent none(CEvent::WAVE);
    EXPECT_EQ(audio_.ImportWorkFileWave(seq_, work, prefix.size(), 0, &none), S_FALSE);
    EXPECT_EQ(Length(none), 0);
    EXPECT_TRUE(FAILED(audio_.ImportWorkFileWave(seq_, work, 0,
                                                 static_cast<std::uint32_t>(prefix.size()), &none)));
    EXPECT_EQ(Length(none), 0);
    EXPECT_EQ(filesInAudioFolder(), before + 1);
}

// The effect lists are read by the project's bridge within their chunk: the
// first kind holds the bus list and the track list, the second the output
// list, each ended by its terminator; a list its chunk cuts is missing (11)
// even when the terminator follows in the file.
TEST_F(WorkFileAudioSide, EffectListsAreReadWithinTheirChunk) {
    const std::vector<std::uint8_t> bytes = Bytes().u32(0x7FFFFFFF).u32(0x7FFFFFFF).data();
    struct Case {
        std::int32_t kind;
        std::uint64_t end;
        std::int32_t result;
        std::uint64_t position;
    };
    const Case cases[] = {{1, 8, 21, 8}, {1, 4, 11, 4}, {2, 8, 21, 4}, {2, 0, 11, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", end " << c.end);
        CMemStreamFile file(bytes);
        EXPECT_EQ(audio_.ReadWorkFileEffectData(seq_, &file, c.end, c.kind, TRUE), c.result);
        std::uint64_t at = 0;
        ASSERT_EQ(file.GetPosition(&at), CStreamFile::Status::kOk);
        EXPECT_EQ(at, c.position);
    }
}

// The older mixer's identifier pairs (two signed halves) go to the audio
// document, where the conversion looks them up by channel and controller.
TEST_F(WorkFileAudioSide, IdentifierPairsLiveInTheAudioDocument) {
    audio_.RegisterWorkFileAudioIdPair(seq_, 3, 40, 0x2A);
    audio_.RegisterWorkFileAudioIdPair(seq_, -1, 92, 77);
    audio_.RegisterWorkFileAudioIdPair(seq_, 3, 40, 0x2B);  // a later pair replaces
    EXPECT_EQ(audio_.LookupWorkFileAudioId(seq_, 3, 40), 0x2B);
    EXPECT_EQ(audio_.LookupWorkFileAudioId(seq_, -1, 92), 77);
    EXPECT_EQ(audio_.LookupWorkFileAudioId(seq_, 40, 3), -1);
    EXPECT_EQ(audio_.LookupWorkFileAudioId(nullptr, 3, 40), -1);
}

// The bus names of an older work file reach the buses of the project's
// graph through the program's audio side; a bus the graph does not know is
// a warning and keeps the names given before it.
TEST_F(WorkFileAudioSide, BusNamesReachTheBusesOfTheProjectsGraph) {
    CSeq* seq = GraphProject();
    ASSERT_NE(seq, nullptr);
    ASSERT_NE(Graph(), nullptr);
    // The numbering names this test's project only while the test runs.
    const LoadContextScope keepLoadContext;
    GetLegacyAuxConfigState() = {3, seq, {}};
    const std::int32_t reverb = GetSavedAuxBusId(0);
    const std::int32_t delay = GetSavedAuxBusId(1);
    ASSERT_EQ(Graph()->CreateBus(0, reverb, 0, nullptr), S_OK);
    ASSERT_EQ(Graph()->CreateBus(0, delay, 0, nullptr), S_OK);

    Bytes names = Bytes().u16(0).u32(0).u32(3);
    wrk_test::Short(names, "Reverb");
    wrk_test::Short(names, "Delay");
    wrk_test::Short(names, "Lost");
    Bytes file = wrk_test::Head(9);
    wrk_test::Chunk(file, 109, names.data());
    EXPECT_EQ(wrk_test::Read(seq, file), 11);

    std::u16string name;
    EXPECT_EQ(Graph()->GetBusName(reverb, &name), S_OK);
    EXPECT_EQ(name, u"Reverb");
    EXPECT_EQ(Graph()->GetBusName(delay, &name), S_OK);
    EXPECT_EQ(name, u"Delay");
    EXPECT_TRUE(FAILED(audio_.NameWorkFileBus(seq_, reverb, u"Gone")));
}

// A track's source outputs, which an older work file switches on and off,
// are the outputs of the track's node in the project's graph.
TEST_F(WorkFileAudioSide, SourceOutputsAreTheOutputsOfTheTracksNode) {
    CSeq* seq = GraphProject();
    ASSERT_NE(seq, nullptr);
    vexil_test::FakeTopologyGraph::Node* node = Graph()->AddBus(ITopologyManager::kListTracks);
    node->NewOutput();
    node->NewOutput();
    CTrack* track = CTrack::CreateTrack(seq, node->id, -1, 1);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(audio_.GetWorkFileSourceOutputCount(seq, track), 3);
    // The fake's added outputs start off; it answers S_OK for one that is on.
    ASSERT_EQ(node->IsOutputDisabled(1), S_FALSE);
    EXPECT_EQ(audio_.SwitchWorkFileSourceOutput(seq, track, 1, TRUE), S_OK);
    EXPECT_EQ(node->IsOutputDisabled(1), S_OK);
    EXPECT_EQ(node->IsOutputDisabled(2), S_FALSE);
    EXPECT_EQ(audio_.SwitchWorkFileSourceOutput(seq, track, 1, FALSE), S_OK);
    EXPECT_EQ(node->IsOutputDisabled(1), S_FALSE);
    EXPECT_EQ(audio_.SwitchWorkFileSourceOutput(seq, track, -1, TRUE), E_INVALIDARG);
    EXPECT_EQ(audio_.GetWorkFileSourceOutputCount(seq, nullptr), 0);
    EXPECT_EQ(audio_.SwitchWorkFileSourceOutput(seq, nullptr, 1, TRUE), E_FAIL);
}

// The engine image of an older work file is the automation document's saved
// state (its modes, punch range, gangs and connection groups): it loads into
// the project's automation document, and a damaged image fails the load.
TEST_F(WorkFileAudioSide, TheEngineImageLoadsIntoTheAutomationDocument) {
    platform::com::ComPtr<CAutomationDoc> saved = platform::com::MakeComObject<CAutomationDoc>();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->SetTimeServer(&time_), S_OK);
    ASSERT_EQ(saved->SetPunchIn(12345), S_OK);
    ASSERT_EQ(saved->SetPunchOut(67890), S_OK);
    auto image = persist_test::MemoryStream();
    ASSERT_EQ(static_cast<IPersistStream*>(saved.Get())->Save(image.Get(), FALSE), S_OK);
    const persist_test::Image bytes = persist_test::StreamBytes(image.Get());
    ASSERT_GT(bytes.size(), 12u);
    const auto chunk = [](const persist_test::Image& body) {
        Bytes file = wrk_test::Head(9);
        wrk_test::Chunk(file, 96,
                        Bytes().u32(static_cast<std::uint32_t>(body.size())).append(body).data());
        return file;
    };

    platform::com::ComPtr<CAutomationDoc> opened = platform::com::MakeComObject<CAutomationDoc>();
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->SetTimeServer(&time_), S_OK);
    CSeq* seq = GraphProject(opened.Get());
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(wrk_test::Read(seq, chunk(bytes)), 21);
    std::int64_t punch = 0;
    EXPECT_EQ(opened->GetPunchIn(&punch), S_OK);
    EXPECT_EQ(punch, 12345);
    EXPECT_EQ(opened->GetPunchOut(&punch), S_OK);
    EXPECT_EQ(punch, 67890);

    // An image whose class is not the automation document's is refused.
    persist_test::Image damaged = bytes;
    damaged[10] ^= 0x7F;
    platform::com::ComPtr<CAutomationDoc> fresh = platform::com::MakeComObject<CAutomationDoc>();
    ASSERT_TRUE(fresh);
    CSeq* other = GraphProject(fresh.Get());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(wrk_test::Read(other, chunk(damaged)), 4);
}

// (start sample, file, file offset, length) of every clip of the track
// id's audio track.
using Entry = std::tuple<std::int32_t, std::u16string, std::int32_t, std::int32_t>;
std::vector<Entry> Entries(CSeq* project, std::int32_t id) {
    std::vector<Entry> entries;
    for (const auto& [start, event] : app_test::AudioTrackClips(project, id)) {
        const WCHAR* source =
            event != nullptr && event->GetBlockCount() == 1 ? event->GetBlockSourceFile(0) : nullptr;
        if (source == nullptr)
            entries.emplace_back(start, u"", -1, -1);
        else
            entries.emplace_back(start, std::u16string(source), event->GetBlock(0).fileOffset,
                                 event->GetBlock(0).length);
    }
    return entries;
}

// Once loop settings are read, the audio tracks take their clips afresh
// from the project's streams.
TEST_F(WorkFileAudioSide, LoopSettingsRebuildTheAudioTracksFromTheStreams) {
    documents_->topologies.back()->tracks.push_back(1);
    CTrack* track = CTrack::CreateTrack(seq_, 1, -1, 1);
    ASSERT_NE(track, nullptr);
    CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    Clip clip = TakeClip(0, 1000);
    CEvent wave(*clip);
    wave.SetTick(960);
    ASSERT_EQ(stream->InsertEvent(0, wave), 1);
    ASSERT_EQ(Entries(seq_, 1).size(), 1u);
    auto* bridge = dynamic_cast<CSeqAudBridge*>(seq_->GetAudioBridge());
    ASSERT_NE(bridge, nullptr);
    bridge->FindAudTrack(1)->GetEventList()->Clear();
    ASSERT_TRUE(Entries(seq_, 1).empty());

    EXPECT_EQ(audio_.RefreshAfterLoopSettings(seq_), S_OK);
    const std::vector<Entry> rebuilt = Entries(seq_, 1);
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(std::get<0>(rebuilt[0]), 26460);
    EXPECT_EQ(std::get<3>(rebuilt[0]), 1000);
    EXPECT_TRUE(FAILED(audio_.RefreshAfterLoopSettings(nullptr)));
}

// An older file whose audio track keeps its wave inside the file opens with
// that audio as a new project file, on the track's audio track at the
// event's time; saved in the program's own form it reopens with the same
// clip over the same file.
TEST_F(WorkFileAudioSide, AnOlderFileWithEmbeddedAudioOpensSavesAndReopensEqual) {
    CSeq* seq = GraphProject();
    ASSERT_NE(seq, nullptr);
    Graph()->consumedIdsJoinTracks = true;
    std::ifstream in(platform::text::toUtf8(Path("audio/take.wav")), std::ios::binary);
    const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(image.empty());

    Bytes track = Bytes().u16(1);
    wrk_test::Short(track, "Voice");
    wrk_test::Short(track, "Take");
    track.u8(0).u8(0).u8(0).u8(0xFE).u8(0);  // an audio port
    Bytes kinds = Bytes().u16(1);
    wrk_test::Short(kinds, "Wave").u8(0x50);
    Bytes events = Bytes().u16(1).u32(1);
    events.u32(960 | (0x50u << 24)).u32(static_cast<std::uint32_t>(image.size())).append(image);
    Bytes file = wrk_test::Head(9);
    wrk_test::Chunk(file, 1, track.data());
    wrk_test::Chunk(file, 22, kinds.data());
    wrk_test::Chunk(file, 18, events.data());
    file.u8(0xFF);
    const std::u16string work = Path("song.wrk");
    {
        std::ofstream out(platform::text::toUtf8(work), std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data().data()),
                  static_cast<std::streamsize>(file.data().size()));
    }
    ASSERT_EQ(LoadFromPath(seq, std::filesystem::path(platform::text::toUtf8(work))), 21);

    CTrack* voice = nullptr;
    ASSERT_TRUE(SUCCEEDED(seq->GetTrack(0, &voice)));
    const std::int32_t id = voice->GetTrackId();
    const std::vector<Entry> read = Entries(seq, id);
    ASSERT_EQ(read.size(), 1u);
    // A quarter note at the default 100 beats per minute is 26460 samples.
    EXPECT_EQ(std::get<0>(read[0]), 26460);
    EXPECT_EQ(std::get<2>(read[0]), 0);
    EXPECT_EQ(std::get<3>(read[0]), 4000);
    const std::filesystem::path extracted(platform::text::toUtf8(std::get<1>(read[0])));
    EXPECT_EQ(extracted.parent_path(), home_.path() / "audio");
    EXPECT_NE(extracted.filename(), "take.wav");

    // The fake hands the open's aux buses their ids from the track counter
    // and lists them with the tracks; the program's graph keeps buses out of
    // the track order.
    auto& order = Graph()->lists[ITopologyManager::kListTracks];
    order.erase(std::remove_if(order.begin(), order.end(),
                               [&](std::int32_t listed) { return !seq->HasTrackId(listed); }),
                order.end());
    const std::filesystem::path saved = home_.path() / "song.vxl";
    ASSERT_EQ(SaveToPath(seq, saved), CSeq::kFileResultSuccess);
    ResetAudioDataPersistence();
    CSeq* reopened = GraphProject();
    ASSERT_NE(reopened, nullptr);
    ASSERT_EQ(LoadFromPath(reopened, saved), CSeq::kFileResultSuccess);
    EXPECT_EQ(Entries(reopened, id), read);
}

}  // namespace
