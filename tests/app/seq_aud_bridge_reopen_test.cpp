// A project with audio tracks saved to a file and opened into a fresh
// project, with the program's bridge between each project and its audio
// document: after the open path's fix-up, the reopened project's audio
// tracks hold the same clips at the same sample times.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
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
#include "audio/data/aud_project_file_audio.h"
#include "audio/data/aud_track.h"
#include "audio/data/aud_transport.h"
#include "audio/data/seq_aud_bridge.h"
#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "interfaces/wave_import_converter.h"
#include "audio/plugins/offline/wave_import_converter.h"
#include "model/events/audio_event_layer.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_persist.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/text.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/app/project_audio_wiring.h"
#include "tests/audio/data/aud_document_factory.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_services.h"

namespace {

class SeqAudBridgeReopen : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::WireProjectAudio();
        std::filesystem::create_directories(home_.path() / "audio");
        documents_ = std::make_unique<file_ref_test::ScopedAudioDocumentFactory>(Path("audio"));
    }
    void TearDown() override {
        SetActiveAudioDocument(nullptr);
        for (CSeq* project : projects_)
            CSeq::Destroy(project);
        app_test::UnwireProjectAudio();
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
        for (const auto& [start, event] : app_test::AudioTrackClips(project, id)) {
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
    std::unique_ptr<file_ref_test::ScopedAudioDocumentFactory> documents_;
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

// A project carried after a wave file's form: the program's audio side binds
// the wave to the opened project's document, then the project is read.
class WaveCarriedProject : public SeqAudBridgeReopen {
protected:
    void SetUp() override {
        SeqAudBridgeReopen::SetUp();
        SetProjectFileAudio(&GetAudProjectFileAudio());
        SetWaveImportConverter(&ProgramWaveImportConverter());
    }
    void TearDown() override {
        SetWaveImportConverter(nullptr);
        SetProjectFileAudio(nullptr);
        SeqAudBridgeReopen::TearDown();
    }
    // The bytes of a saved project with tracks 1 and 4.
    std::vector<std::uint8_t> SavedProject() {
        CSeq* source = NewProject();
        EXPECT_NE(source, nullptr);
        if (source == nullptr)
            return {};
        EXPECT_NE(AudioTrack(source, 1), nullptr);
        EXPECT_NE(AudioTrack(source, 4), nullptr);
        CMemStreamFile saved;
        EXPECT_EQ(SaveToFile(source, &saved), CSeq::kFileResultSuccess);
        return saved.GetBytes();
    }
    // Appends a chunk after whatever the file holds (padded to even).
    static void AppendChunk(const std::filesystem::path& file, const char* id,
                            const std::vector<std::uint8_t>& body) {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        const auto size = static_cast<std::uint32_t>(body.size());
        const char sizeBytes[4] = {static_cast<char>(size), static_cast<char>(size >> 8),
                                   static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
        out.write(id, 4).write(sizeBytes, 4);
        out.write(reinterpret_cast<const char*>(body.data()),
                  static_cast<std::streamsize>(body.size()));
        if (size & 1)
            out.put(0);
    }
    // A RIFF WAVE form whose only chunk is "fmt " with `format`.
    static void WriteForm(const std::filesystem::path& file, const std::vector<std::uint8_t>& format) {
        std::filesystem::remove(file);
        std::vector<std::uint8_t> form{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
        const auto size = static_cast<std::uint32_t>(format.size());
        for (int shift = 0; shift < 32; shift += 8)
            form.push_back(static_cast<std::uint8_t>(size >> shift));
        form.insert(form.end(), format.begin(), format.end());
        if (size & 1)
            form.push_back(0);
        AppendChunk(file, "RIFF", form);
    }
};

TEST_F(WaveCarriedProject, OpensWithTheWaveCopiedIntoTheAudioFolder) {
    const std::vector<std::uint8_t> project = SavedProject();
    ASSERT_FALSE(project.empty());
    const std::filesystem::path carrier = home_.path() / "carrier.wav";
    file_ref_test::WriteWave(platform::text::fromUtf8(carrier.string()),
                             file_ref_test::PcmFormat(1, 44100, 16), 500,
                             [](std::int64_t i) { return static_cast<std::int32_t>(i * 3); });
    AppendChunk(carrier, "qzp1", project);
    ASSERT_TRUE(IsWaveWithProjectChunk(carrier));

    CSeq* opened = NewProject();
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(LoadFromPath(opened, carrier), CSeq::kFileResultSuccess);
    EXPECT_TRUE(opened->HasTrackId(1));
    EXPECT_TRUE(opened->HasTrackId(4));
    // The project's clips that name the carried audio now find a copy of
    // it made for the project, not the carrier itself.
    std::u16string copy;
    ASSERT_EQ(ResolveFileListName(u"**Take", u"", &copy), S_OK);
    EXPECT_NE(copy, platform::text::fromUtf8(carrier.string()));
    EXPECT_TRUE(std::filesystem::exists(platform::text::toUtf8(copy)));

    // Kept inside the carrier, the same names read the carrier's own wave.
    ASSERT_EQ(GetAudProjectFileAudio().BindWaveAudio(
                  opened, platform::text::fromUtf8(carrier.string()), TRUE),
              S_OK);
    std::u16string kept;
    ASSERT_EQ(ResolveFileListName(u"**Stereo Data", u"", &kept), S_OK);
    EXPECT_EQ(kept, u"*2," + platform::text::fromUtf8(carrier.string()));
}

TEST_F(WaveCarriedProject, AnUnreadableWaveRefusesTheProject) {
    const std::vector<std::uint8_t> project = SavedProject();
    ASSERT_FALSE(project.empty());
    // 16-byte format bodies: tag, channels, rate, bytes per second, block
    // align, bits per sample.
    auto format = [](std::uint16_t tag, std::uint16_t channels, std::uint16_t bits) {
        std::vector<std::uint8_t> f{static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8),
                                    static_cast<std::uint8_t>(channels), 0,
                                    0x44, 0xAC, 0, 0,  // 44100
                                    0x88, 0x58, 0x01, 0,
                                    static_cast<std::uint8_t>(channels * bits / 8), 0,
                                    static_cast<std::uint8_t>(bits), 0};
        return f;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> fmt;
    };
    const std::vector<Case> cases{
        {"format chunk cut short", {1, 0, 1, 0}},
        {"compressed samples", format(0x0055, 1, 16)},
        {"no channels", format(1, 0, 16)},
        {"twelve-bit samples", format(1, 1, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path damaged = home_.path() / "damaged.wav";
        WriteForm(damaged, c.fmt);
        AppendChunk(damaged, "qzp1", project);
        ASSERT_TRUE(IsWaveWithProjectChunk(damaged));
        CSeq* opened = NewProject();
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(LoadFromPath(opened, damaged), 4);
        EXPECT_FALSE(opened->HasTrackId(1));
    }
    // A carrier that is gone by the time its audio is bound.
    CSeq* orphan = NewProject();
    ASSERT_NE(orphan, nullptr);
    EXPECT_TRUE(FAILED(GetAudProjectFileAudio().BindWaveAudio(orphan, Path("gone.wav"), TRUE)));
    // A project without an audio document has nothing to bind to.
    EXPECT_EQ(GetAudProjectFileAudio().BindWaveAudio(nullptr, Path("gone.wav"), TRUE), E_INVALIDARG);
}

}  // namespace
