// A whole project saved and read back with the program's registrations: the
// audio data section and the event records of its WAVE events go through the
// real audio layer, so the loaded clip plays the same stretch of the same
// wave file; a project without audio carries no section.
#include "app/project_sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "audio/data/aud_data_section.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_layer.h"
#include "audio/data/aud_stream_audio_files.h"
#include "audio/media/video/video_player_list.h"
#include "midi/input/midi_echo.h"
#include "midi/sysx/sysx_bank.h"
#include "model/events/audio_event_layer.h"
#include "model/events/event.h"
#include "model/project/remote_control_mgr.h"
#include "midi/host/seq_per_project_host.h"
#include "model/seq/seq_persist.h"
#include "model/streams/stream.h"
#include "model/streams/stream_audio_files.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Image;

// Each test gets a 44100 Hz, 16-bit audio document that is made the active one, with the real
// audio layer and the program's file sections installed as global hooks. TearDown undoes all of
// it, so tests do not see each other's wave files or tables.
class ProjectSectionsTest : public vexil_test::SeqFixture {
protected:
    void SetUp() override {
        // File records and data tables are global, so whatever an earlier test left is dropped
        // before the hooks go in and the document is made.
        CFileRef::FreeAll();
        ResetAudioDataPersistence();
        SetAudioEventLayer(&GetAudEventLayer());
        SetSeqFileSections(&app::ProjectSections());
        std::filesystem::create_directories(home_.path() / "audio");
        audioDoc_ = CAudDocument::Create(&audioAutomation_, 44100, 16, 0, nullptr);
        ASSERT_NE(audioDoc_, nullptr);
        // The folder has to exist on disk first, hence create_directories above.
        ASSERT_TRUE(audioDoc_->SetAudioFolder(Path("audio").c_str()));
        SetActiveAudioDocument(audioDoc_);
    }
    // The order matters: projects first, then the hooks they save and load through, then the file
    // records, and the audio document last, once it is no longer the active one.
    void TearDown() override {
        // Projects go before the file records their clips hold.
        for (CSeq* other : others_)
            CSeq::Destroy(other);
        // The pointer is cleared after the destroy so that nothing running later can reach the
        // dead project.
        if (seq) {
            CSeq::Destroy(seq);
            seq = nullptr;
        }
        SetSeqFileSections(nullptr);
        SetAudioEventLayer(nullptr);
        ResetAudioDataPersistence();
        // The active document is a global pointer, so it is cleared before Delete would leave it
        // dangling.
        SetActiveAudioDocument(nullptr);
        CFileRef::FreeAll();
        audioDoc_->Delete();
    }

    // Gives the UTF-16 form of a path under the test's own folder, which is what the file calls
    // here take.
    std::u16string Path(const std::string& leaf) const {
        return platform::text::fromUtf8((home_.path() / leaf).string());
    }
    // A track stream holding one WAVE event: `length` frames of the file
    // from `offset` on.
    void AddWaveEvent(CSeq* project, std::int32_t trackId, const std::u16string& file,
                      std::int32_t offset, std::int32_t length) {
        // A failed ASSERT only leaves this helper, not the test that called it; the track id must
        // already exist in the project.
        CTrack* track = nullptr;
        ASSERT_EQ(project->GetTrackById(trackId, &track), S_OK);
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
        // The deleter runs CAudEvent::Delete on every way out, including the early returns of the
        // ASSERTs below.
        std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(),
                                                              &CAudEvent::Delete);
        CRegion block;
        ASSERT_EQ(block.BindToFile(audioDoc_, file.c_str()), 1);
        // The stretch is set after the bind, so these values stand whatever BindToFile put in the
        // region.
        block.fileOffset = offset;
        block.length = length;
        clip->GetImp()->SetBlocks({block});
        ASSERT_EQ(stream->InsertEvent(0, CEvent(*clip)), 1);
    }
    // Writes the whole project to memory and gives the bytes. A failed save is reported without
    // stopping the test, since ASSERT cannot be used in a function that returns a value.
    Image Save(CSeq* project) {
        CSeqChunk chunk(project);
        auto stream = persist_test::MemoryStream();
        EXPECT_EQ(chunk.Save(stream.Get(), TRUE), S_OK);
        return persist_test::StreamBytes(stream.Get());
    }
    CSeq* Loaded(const Image& image) {
        CSeq* project = CSeq::CreateDefault();
        // The project is listed before it is loaded, so TearDown destroys it even when the load
        // fails. Callers get a borrowed pointer and must not destroy it.
        others_.push_back(project);
        CSeqChunk chunk(project);
        auto stream = persist_test::MemoryStream(image);
        EXPECT_EQ(chunk.Load(stream.Get()), S_OK);
        return project;
    }
    // Looks for the tag's four bytes at any offset, not just at the start of a section.
    static bool HasTag(const Image& image, std::uint32_t tag) {
        const Image bytes = persist_test::Bytes().u32(tag);
        return std::search(image.begin(), image.end(), bytes.begin(), bytes.end()) != image.end();
    }

    // Declared before the other members here and so destroyed after them: the folder outlasts
    // whatever still uses it.
    vexil_test::ScopedConfigFolder home_;
    file_ref_test::ScopedFakeAudioLayer layer_;
    // The audio document is created over this object, so it must outlive the document; TearDown
    // deletes the document before members are destroyed.
    automation_test::FakeAutomationDoc audioAutomation_;
    CAudDocument* audioDoc_ = nullptr;
    // Projects made besides seq, destroyed by TearDown.
    std::vector<CSeq*> others_;
    track_fuzz::PlainLayouts layouts_;
};

TEST_F(ProjectSectionsTest, AWaveEventComesBackWithItsFileAndStretch) {
    // Sample i of the file has the value i, so a sample read through the clip tells which file
    // frame it came from.
    file_ref_test::WriteWave(Path("audio/take.wav"), file_ref_test::PcmFormat(1, 44100, 16), 2000,
                             [](std::int64_t i) { return static_cast<std::int32_t>(i); });
    CreateSeq();
    AddTracks({1});
    // Frames 250 to 1749 of 2000: a clip that starts inside the file and ends before its end, so
    // neither edge can pass by default.
    AddWaveEvent(seq, 1, Path("audio/take.wav"), 250, 1500);
    const Image image = Save(seq);
    ASSERT_TRUE(HasTag(image, kAudioSectionTag));
    // A second save must give the same bytes, which shows that saving does not change the project.
    EXPECT_EQ(Save(seq), image);

    // A fresh list of files, as in a new session.
    ResetAudioDataPersistence();
    CSeq* project = Loaded(image);
    CTrack* track = nullptr;
    ASSERT_EQ(project->GetTrackById(1, &track), S_OK);
    ASSERT_EQ(track->GetStreamCount(), 1);
    CStream* stream = track->GetStreamAt(0);
    ASSERT_EQ(stream->GetEventCount(), 1);
    auto* clip = dynamic_cast<CAudEvent*>(stream->GetEvent(0)->GetAudioEvent());
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetImp()->GetBlockCount(), 1);
    const CRegion& block = clip->GetImp()->GetBlock(0);
    ASSERT_NE(block.GetFile(), nullptr);
    // The expected path is put in canonical form too, as a temporary folder may be reached through
    // a symbolic link.
    EXPECT_EQ(block.GetFile()->GetPath(),
              platform::text::fromUtf8(
                  std::filesystem::weakly_canonical(home_.path() / "audio/take.wav").string()));
    EXPECT_EQ(block.fileOffset, 250);
    EXPECT_EQ(block.length, 1500);
    std::int16_t samples[2] = {};
    // Clip sample 0 is file frame 250, so the ramp must read 250 and then 251.
    ASSERT_EQ(clip->GetImp()->ReadSamples(0, 2, samples, kAudReadRaw), 1);
    EXPECT_EQ(samples[0], 250);
    EXPECT_EQ(samples[1], 251);
}

TEST_F(ProjectSectionsTest, AProjectWithoutAudioHasNoSectionAndLoads) {
    CreateSeq();
    AddTracks({1, 2});
    const Image image = Save(seq);
    // The missing tag shows that the section is left out altogether, not written empty.
    EXPECT_FALSE(HasTag(image, kAudioSectionTag));
    CSeq* project = Loaded(image);
    EXPECT_TRUE(project->HasTrackId(2));
}

TEST_F(ProjectSectionsTest, StreamAudioFilesRenderAndReplaceThroughTheAudioLayer) {
    file_ref_test::WriteWave(Path("audio/take.wav"), file_ref_test::PcmFormat(1, 44100, 16), 100,
                             [](std::int64_t i) { return static_cast<std::int32_t>(i * 3); });
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
    CRegion block;
    ASSERT_EQ(block.BindToFile(audioDoc_, Path("audio/take.wav").c_str()), 1);
    // Clip frame n is file frame n + 10, whose value is (n + 10) * 3.
    block.fileOffset = 10;
    block.length = 50;
    clip->GetImp()->SetBlocks({block});

    IStreamAudioFiles& files = GetAudStreamAudioFiles();
    EXPECT_EQ(files.GetSourceCount(*clip), 1);
    EXPECT_EQ(files.GetChannelCount(*clip), 1);
    // The plain wave file carries no time reference, and -1 reports that.
    EXPECT_EQ(files.GetBextTimeReference(*clip), -1);
    std::u16string path;
    ASSERT_EQ(files.CreateWaveFileForEvent(audioDoc_, 3, -1, &path), S_OK);
    ASSERT_FALSE(path.empty());
    IBroadcastInfo* info = files.NewBroadcastInfo();
    ASSERT_NE(info, nullptr);
    // The value needs more than 32 bits; cut to 32 it would come back as 0x23456789 and fail the
    // check below.
    info->SetTimeReference(0x123456789ull);
    // The mono clip is rendered to two channels, which the channel count after the replacement
    // confirms.
    ASSERT_EQ(files.RenderEventToWaveFile(*clip, 44100, path.c_str(), 2, nullptr, info), 1);
    // The info is needed until the render has returned and is released through its own Delete.
    info->Delete();
    // From here the clip plays the rendered file, which holds just its 50 frames, now in stereo.
    ASSERT_EQ(files.ReplaceWithFile(*clip, path.c_str()), S_OK);
    EXPECT_EQ(clip->GetLength(), 50);
    EXPECT_EQ(files.GetChannelCount(*clip), 2);
    EXPECT_EQ(files.GetBextTimeReference(*clip), 0x123456789);
    std::int16_t frame[2] = {};
    // The start counts frames and the length counts single values, so this reads left and right of
    // frame 1. That was file frame 11 of the mono source, and 11 * 3 = 33 on both sides.
    ASSERT_EQ(clip->GetImp()->ReadSamples(1, 2, frame, kAudReadRaw), 1);
    EXPECT_EQ(frame[0], 33);
    EXPECT_EQ(frame[1], 33);

    // Joining appends the other clip's audio only when the formats agree.
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> mono(CAudEvent::Create(), &CAudEvent::Delete);
    // The block still refers to the mono source, while the clip is stereo by now, so the insert is
    // refused with 0.
    mono->GetImp()->SetBlocks({block});
    EXPECT_EQ(files.InsertAudio(*clip, *mono, clip->GetLength()), 0);
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> copy(CAudEvent::Clone(clip.get()),
                                                          &CAudEvent::Delete);
    EXPECT_EQ(files.InsertAudio(*clip, *copy, clip->GetLength()), 1);
    // 50 frames plus the copy's 50. Both parts play the same rendered file, so the source count
    // stays at one.
    EXPECT_EQ(clip->GetLength(), 100);
    EXPECT_EQ(files.GetSourceCount(*clip), 1);
    EXPECT_EQ(files.ReplaceWithFile(*clip, Path("audio/none.wav").c_str()), E_FAIL);
}

// Drum maps live in the project's MIDI host: saved with the project, they
// come back as routers of the loaded project's host with their rows.
TEST_F(ProjectSectionsTest, DrumMapsComeBackInTheLoadedProjectsHost) {
    // The factory has to be in place before a project is created for that project to get a host,
    // so the scope comes ahead of CreateSeq.
    struct HostFactoryScope {
        HostFactoryScope() { SetSeqPerProjectHostFactory(&SeqPerProjectHostFactory()); }
        ~HostFactoryScope() { SetSeqPerProjectHostFactory(nullptr); }
    } hosts;
    CreateSeq();
    ASSERT_EQ(seq->AddDrumMap(), S_OK);
    ASSERT_EQ(seq->AddDrumMap(), S_OK);
    IDrumMap* second = nullptr;
    // QueryInterface hands out a counted reference, which is why each map obtained this way is
    // released after use.
    ASSERT_EQ(seq->GetOutRouter(1)->QueryInterface(IDrumMap::iid,
                                                   reinterpret_cast<void**>(&second)),
              S_OK);
    // Only the second map gets a row, note 38 to note 40 on channel 9, so maps that came back
    // swapped or merged would be noticed.
    ASSERT_EQ(second->AddRow(38, 0, 9, 40, u"Snare"), S_OK);
    second->Release();
    const Image image = Save(seq);

    CSeq* project = Loaded(image);
    ASSERT_EQ(project->GetOutRouterCount(), 2);
    IDrumMap* loaded = nullptr;
    ASSERT_EQ(project->GetOutRouter(1)->QueryInterface(IDrumMap::iid,
                                                       reinterpret_cast<void**>(&loaded)),
              S_OK);
    DrumMapKey key;
    key.note = 38;
    DrumMapEntry row;
    EXPECT_EQ(loaded->FindEntry(key, nullptr, &row), S_OK);
    EXPECT_EQ(row.channel, 9u);
    EXPECT_EQ(row.note, 40u);
    EXPECT_EQ(std::u16string(row.name), u"Snare");
    loaded->Release();
    DrumMapKey none;
    none.note = 38;
    IDrumMap* first = nullptr;
    ASSERT_EQ(project->GetOutRouter(0)->QueryInterface(IDrumMap::iid,
                                                       reinterpret_cast<void**>(&first)),
              S_OK);
    // The first map was saved without rows, so the same key finds nothing there and gives S_FALSE.
    EXPECT_EQ(first->FindEntry(none, nullptr, nullptr), S_FALSE);
    first->Release();
}

// The banks and the echo record travel with the whole project.
TEST_F(ProjectSectionsTest, SysxBanksComeBackWithTheProject) {
    CreateSeq();
    CSysxBank* bank = CSysxBank::CreateInSeq(seq, 21);
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->ParseHexText(u"F0 7E 7F 09 01 F7", nullptr), CSysxBank::kHexParsed);
    bank->SetName(u"GM On");
    bank->SetAutoSend(true);
    const Image image = Save(seq);
    // The echo record's tag is its class id in the upper 16 bits.
    EXPECT_TRUE(HasTag(image, std::uint32_t{CMidiEcho::kClassId} << 16));
    EXPECT_EQ(Save(seq), image);

    CSeq* loaded = Loaded(image);
    ASSERT_EQ(loaded->GetSysxBankCount(), 1);
    auto* copy = dynamic_cast<CSysxBank*>(loaded->FindSysxBank(21));
    ASSERT_NE(copy, nullptr);
    // The size is asserted first because the next check reads six bytes straight from the bank's
    // data.
    ASSERT_EQ(copy->GetSize(), 6u);
    EXPECT_EQ(Image(copy->GetData(), copy->GetData() + 6),
              (Image{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_EQ(copy->GetName(), u"GM On");
    EXPECT_TRUE(copy->IsAutoSend());
}

// The remote-control assignments are the project host's to write and read:
// a host writes its manager's list (here empty), a project without a host
// writes nothing, and a list the manager cannot read back is reported as a
// file result rather than as a failure of the section.
TEST_F(ProjectSectionsTest, RemoteControlSectionGoesThroughTheProjectsHost) {
    using Sections = ISeqFileSections;
    const auto exchange = [](CSeq* project, IStream* stream, BOOL writing, std::uint64_t length,
                             std::int32_t* result) {
        return app::ProjectSections().ExchangeSection(project, Sections::kRemoteControl, stream,
                                                      writing, length, result);
    };
    // Created while no host factory is set, so this project has no host.
    CreateSeq();
    ASSERT_EQ(PerProjectHostOf(seq), nullptr);
    {
        auto stream = persist_test::MemoryStream();
        std::int32_t result = CSeq::kFileResultSuccess;
        EXPECT_EQ(exchange(seq, stream.Get(), TRUE, 0, &result), S_OK);
        EXPECT_TRUE(persist_test::StreamBytes(stream.Get()).empty());
    }

    struct HostFactoryScope {
        HostFactoryScope() { SetSeqPerProjectHostFactory(&SeqPerProjectHostFactory()); }
        ~HostFactoryScope() { SetSeqPerProjectHostFactory(nullptr); }
    } hosts;
    CSeq* hosted = CSeq::CreateDefault();
    // Made after the factory was set, so it does have a host; listing it leaves its destruction to
    // TearDown.
    others_.push_back(hosted);
    CSeqPerProjectHost* host = PerProjectHostOf(hosted);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->GetRemoteControlMgr(), nullptr);
    auto saved = persist_test::MemoryStream();
    std::int32_t result = CSeq::kFileResultSuccess;
    ASSERT_EQ(exchange(hosted, saved.Get(), TRUE, 0, &result), S_OK);
    const Image empty = persist_test::StreamBytes(saved.Get());
    // An empty list is just its 32-bit count of zero.
    EXPECT_EQ(empty, (Image{0, 0, 0, 0}));
    {
        auto stream = persist_test::MemoryStream(empty);
        EXPECT_EQ(exchange(hosted, stream.Get(), FALSE, empty.size(), &result), S_OK);
        EXPECT_EQ(result, CSeq::kFileResultSuccess);
        EXPECT_EQ(host->GetRemoteControlMgr()->GetCount(), 0);
    }
    struct Damaged {
        const char* name;
        Image bytes;
    };
    // The first image is shorter than the four-byte count; the second counts one connection and
    // then ends.
    for (const Damaged& d : {Damaged{"no count", {0, 0}}, Damaged{"a missing connection", {1, 0, 0, 0}}}) {
        SCOPED_TRACE(d.name);
        auto stream = persist_test::MemoryStream(d.bytes);
        // Reset for each case, so the failure of the one before cannot satisfy the check.
        result = CSeq::kFileResultSuccess;
        EXPECT_EQ(exchange(hosted, stream.Get(), FALSE, d.bytes.size(), &result), S_OK);
        EXPECT_NE(result, CSeq::kFileResultSuccess);
        EXPECT_EQ(host->GetRemoteControlMgr()->GetCount(), 0);
    }
}

// The audio document's video clips are saved with the project and read back
// into it; a section written before the clips were saved holds nothing and
// reads as no clips.
TEST_F(ProjectSectionsTest, VideoClipsComeBackWithTheProject) {
    constexpr std::int64_t kSecond = 10'000'000;
    // Declared ahead of the scope below, so the document lets go of the list before the list is
    // destroyed.
    CVideoPlayerList videos;
    struct VideoScope {
        CAudDocument* doc;
        ~VideoScope() { doc->SetVideo(nullptr, nullptr); }
    } scope{audioDoc_};
    audioDoc_->SetVideo(&videos, nullptr);
    // The file is no real video, so the clip's length is set by hand below.
    std::ofstream(home_.path() / "scene.avi") << "video";
    const std::u16string file = Path("scene.avi");
    CVideoClip* clip = nullptr;
    ASSERT_EQ(videos.AddFile(file.c_str(), &clip, false), S_OK);
    ASSERT_EQ(clip->SetLength(30 * kSecond, true), S_OK);
    // Trim 1 to 12 s within a length of 30 s, and an offset of 4 s: the values all differ, so a
    // mix-up of fields would show.
    ASSERT_EQ(clip->SetTrim(kSecond, 12 * kSecond), S_OK);
    ASSERT_EQ(videos.SetOffsetAt(0, 4 * kSecond), S_OK);

    CreateSeq();
    const Image image = Save(seq);
    // With the list emptied, a clip found after loading can only come from the saved image.
    videos.RemoveAll();
    Loaded(image);
    ASSERT_EQ(videos.GetCount(TRUE), 1);
    const CVideoClip* loaded = videos.GetAt(0);
    std::int64_t start = 0, stop = 0;
    loaded->GetTrim(&start, &stop);
    EXPECT_EQ(loaded->GetPath(), file);
    EXPECT_EQ(loaded->GetOffset(), 4 * kSecond);
    EXPECT_EQ(start, kSecond);
    EXPECT_EQ(stop, 12 * kSecond);

    auto older = persist_test::MemoryStream();
    EXPECT_EQ(app::ProjectSections().ExchangeSection(seq, ISeqFileSections::kVideo, older.Get(),
                                                     FALSE, 0, nullptr),
              S_OK);
    // The list held one clip before this read, so the empty section replaces what is there instead
    // of adding to it.
    EXPECT_EQ(videos.GetCount(TRUE), 0);
}

}  // namespace
