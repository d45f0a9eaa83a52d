// A project with audio tracks saved to a file and opened into a fresh
// project, with the program's bridge between each project and its audio
// document: after the open path's fix-up, the reopened project's audio
// tracks hold the same clips at the same sample times.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "app/project_sections.h"
#include "audio/data/aud_data_section.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_layer.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_transport.h"
#include "audio/data/seq_aud_bridge.h"
#include "files/project_file.h"
#include "model/events/audio_event_layer.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_persist.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/text.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_services.h"

namespace {

// Every project gets an audio-layer document over a graph fake, with the
// test's audio folder.
class ReopenDocumentFactory final : public IAudioDocumentFactory {
public:
    explicit ReopenDocumentFactory(std::u16string folder) : m_folder(std::move(folder)) {
        SetAudioDocumentFactory(this);
    }
    ~ReopenDocumentFactory() { SetAudioDocumentFactory(nullptr); }
    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t,
                                        std::int32_t, std::uint32_t) override {
        auto graph = std::make_unique<vexil_test::FakeTopologyManager>();
        vexil_test::FakeTopologyManager* topology = graph.get();
        CAudDocument* document = CAudDocument::Create(
            automationDoc ? automationDoc : &m_automation, 44100, 16, 0, std::move(graph));
        if (document != nullptr) {
            document->SetAudioFolder(m_folder.c_str());
            topologies.push_back(topology);
        }
        return document;
    }
    std::vector<vexil_test::FakeTopologyManager*> topologies;

private:
    std::u16string m_folder;
    automation_test::FakeAutomationDoc m_automation;
};

class SeqAudBridgeReopen : public ::testing::Test {
protected:
    void SetUp() override {
        CFileRef::FreeAll();
        ResetAudioDataPersistence();
        SetAudioEventLayer(&GetAudEventLayer());
        SetSeqFileSections(&app::ProjectSections());
        SetSeqAudBridgeFactory(&GetAudSeqBridgeFactory());
        std::filesystem::create_directories(home_.path() / "audio");
        documents_ = std::make_unique<ReopenDocumentFactory>(Path("audio"));
    }
    void TearDown() override {
        SetActiveAudioDocument(nullptr);
        for (CSeq* project : projects_)
            CSeq::Destroy(project);
        SetSeqAudBridgeFactory(nullptr);
        SetSeqFileSections(nullptr);
        SetAudioEventLayer(nullptr);
        ResetAudioDataPersistence();
        CFileRef::FreeAll();
        documents_.reset();
    }

    std::u16string Path(const std::string& leaf) const {
        return platform::text::fromUtf8((home_.path() / leaf).string());
    }
    CSeq* NewProject() {
        CSeq* project = CSeq::CreateDefault();
        EXPECT_NE(project, nullptr);
        if (project != nullptr)
            projects_.push_back(project);
        return project;
    }
    // An audio track (port -1) placed in its document's graph order.
    CTrack* AudioTrack(CSeq* project, std::int32_t id) {
        documents_->topologies.back()->tracks.push_back(id);
        return CTrack::CreateTrack(project, id, -1, 1);
    }
    // A stream of the track with one WAVE event at `tick`: `length` frames
    // of the file from `offset` on.
    void AddClip(CTrack* track, std::int32_t tick, std::int32_t offset, std::int32_t length) {
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
        std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(),
                                                              &CAudEvent::Delete);
        CRegion block;
        ASSERT_EQ(block.BindToFile(Document(track->GetSeq()), Path("audio/take.wav").c_str()), 1);
        block.fileOffset = offset;
        block.length = length;
        clip->GetImp()->SetBlocks({block});
        CEvent wave(*clip);
        wave.SetTick(tick);
        ASSERT_EQ(stream->InsertEvent(0, wave), 1);
    }
    static CAudDocument* Document(CSeq* project) {
        return dynamic_cast<CAudDocument*>(project->GetAudioDocument());
    }
    // (start sample, file offset, length) of every entry of the track id's
    // audio track.
    using Entry = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
    static std::vector<Entry> Entries(CSeq* project, std::int32_t id) {
        std::vector<Entry> entries;
        auto* bridge = dynamic_cast<CSeqAudBridge*>(project->GetAudioBridge());
        CAudTrack* aud = bridge ? bridge->FindAudTrack(id) : nullptr;
        for (std::int32_t i = 0; aud != nullptr && i < aud->GetEventCount(); ++i) {
            std::int32_t start = 0;
            CAudEvent* event = nullptr;
            aud->GetEventAt(i, &start, &event);
            const bool oneBlock = event != nullptr && event->GetBlockCount() == 1;
            entries.emplace_back(start, oneBlock ? event->GetBlock(0).fileOffset : -1,
                                 oneBlock ? event->GetBlock(0).length : -1);
        }
        return entries;
    }

    vexil_test::ScopedConfigFolder home_;
    file_ref_test::ScopedFakeAudioLayer layer_;
    track_fuzz::PlainLayouts layouts_;
    vexil_test::Journal journal_;
    vexil_test::FakeSeqEngineState engine_{&journal_};
    std::unique_ptr<ReopenDocumentFactory> documents_;
    std::vector<CSeq*> projects_;
};

TEST_F(SeqAudBridgeReopen, AudioEventsComeBackOnTheirAudioTracks) {
    file_ref_test::WriteWave(Path("audio/take.wav"), file_ref_test::PcmFormat(1, 44100, 16), 4000,
                             [](std::int64_t i) { return static_cast<std::int32_t>(i); });
    CSeq* original = NewProject();
    ASSERT_NE(original, nullptr);
    ASSERT_NE(original->GetAudioBridge(), nullptr);
    CTrack* drums = AudioTrack(original, 1);
    CTrack* voice = AudioTrack(original, 4);
    ASSERT_NE(drums, nullptr);
    ASSERT_NE(voice, nullptr);
    // A quarter note at the default 100 beats per minute is 26460 samples.
    AddClip(drums, 960, 0, 1000);
    AddClip(drums, 2880, 1000, 500);
    AddClip(voice, 1920, 250, 3000);
    const std::vector<Entry> drumEntries{{26460, 0, 1000}, {79380, 1000, 500}};
    const std::vector<Entry> voiceEntries{{52920, 250, 3000}};
    ASSERT_EQ(Entries(original, 1), drumEntries);
    ASSERT_EQ(Entries(original, 4), voiceEntries);

    const std::filesystem::path file = home_.path() / "song.vxl";
    ASSERT_EQ(SaveToPath(original, file), CSeq::kFileResultSuccess);

    // A fresh list of files, as in a new session.
    ResetAudioDataPersistence();
    CSeq* reopened = NewProject();
    ASSERT_NE(reopened, nullptr);
    ASSERT_EQ(LoadFromPath(reopened, file), CSeq::kFileResultSuccess);
    ASSERT_TRUE(reopened->HasTrackId(1));
    ASSERT_TRUE(reopened->HasTrackId(4));
    EXPECT_EQ(Entries(reopened, 1), drumEntries);
    EXPECT_EQ(Entries(reopened, 4), voiceEntries);
    // Each track's audio track is the reopened project's own.
    auto* bridge = dynamic_cast<CSeqAudBridge*>(reopened->GetAudioBridge());
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->GetDocument(), Document(reopened));
    EXPECT_NE(Document(reopened), Document(original));
}

}  // namespace
