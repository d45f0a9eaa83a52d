// A stream's audio written into wave files: the broadcast description, and
// the clip re-read from a new file only after the file was written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/audio_document.h"
#include "model/seq/seq_services.h"
#include "model/streams/stream.h"
#include "model/streams/stream_audio_files.h"
#include "model/time/tempo_map.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_project.h"

namespace {

using vexil_test::FakeAudioEvent;
using vexil_test::FakeSeqAudBridgeFactory;
using vexil_test::SeqFixture;

class RecordedBroadcast final : public IBroadcastInfo {
public:
    explicit RecordedBroadcast(std::vector<RecordedBroadcast*>* deleted) : deleted(deleted) {}
    void SetDescription(const WCHAR* text) override { description = text; }
    void SetTimeReference(std::uint64_t samples) override { reference = samples; }
    void SetOriginator(const WCHAR* text) override { originator = text; }
    void Delete() override { deleted->push_back(this); }
    std::u16string description, originator;
    std::uint64_t reference = 0;
    std::vector<RecordedBroadcast*>* deleted;
};

class FakeFiles final : public IStreamAudioFiles {
public:
    FakeFiles() { SetStreamAudioFiles(this); }
    ~FakeFiles() {
        SetStreamAudioFiles(nullptr);
        for (auto& b : records)
            delete b;
    }
    std::int32_t GetSourceCount(const IAudioEventPayload&) override { return sources; }
    std::int64_t GetBextTimeReference(const IAudioEventPayload&) override { return bextReference; }
    std::int32_t GetChannelCount(const IAudioEventPayload&) override { return 2; }
    HRESULT CreateWaveFileForEvent(IAudioDocument*, std::int32_t kind, std::int32_t trackId,
                                   std::u16string* path) override {
        *path = u"/audio/new-" + std::u16string(1, char16_t(u'0' + kind)) + u".wav";
        names.push_back({kind, trackId});
        return S_OK;
    }
    std::int32_t RenderEventToWaveFile(const IAudioEventPayload& audio, std::int32_t rate,
                                       const WCHAR* path, std::int32_t channels,
                                       const std::vector<std::int32_t>*,
                                       IBroadcastInfo* broadcast) override {
        writes.push_back({&audio, path, rate, channels, broadcast != nullptr});
        return writeResult;
    }
    HRESULT ReplaceWithFile(IAudioEventPayload& audio, const WCHAR* path) override {
        replaced.push_back({&audio, path});
        return S_OK;
    }
    std::int32_t InsertAudio(IAudioEventPayload&, const IAudioEventPayload&, std::int32_t) override {
        return 1;
    }
    IBroadcastInfo* NewBroadcastInfo() override {
        records.push_back(new RecordedBroadcast(&deleted));
        return records.back();
    }

    struct Write {
        const IAudioEventPayload* audio;
        std::u16string path;
        std::int32_t rate, channels;
        bool withBroadcast;
    };
    struct Replace {
        const IAudioEventPayload* audio;
        std::u16string path;
    };
    std::int32_t sources = 1;
    std::int64_t bextReference = -1;
    std::int32_t writeResult = 1;
    std::vector<std::pair<std::int32_t, std::int32_t>> names;
    std::vector<Write> writes;
    std::vector<Replace> replaced;
    std::vector<RecordedBroadcast*> records, deleted;
};

class SongDocuments final : public ISeqDocuments {
public:
    SongDocuments() { SetSeqDocuments(this); }
    ~SongDocuments() { SetSeqDocuments(nullptr); }
    void NotifyDocOfSeq(CSeq*, std::int32_t) override {}
    std::u16string GetDocumentPath(CSeq*) override { return path; }
    std::u16string path = u"/home/u/projects/Song.vxl";
};

class StreamAudioFilesTest : public SeqFixture {
protected:
    ~StreamAudioFilesTest() override {
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
            seq = nullptr;
        }
    }
    // An audio stream named "Take 2" on the third track (unnamed).
    CStream* TakeOnThirdTrack() {
        CreateSeq();
        AddTracks({5, 6, 7});
        CTrack* third = nullptr;
        EXPECT_EQ(seq->GetTrack(2, &third), S_OK);
        CStream* stream = CStream::CreateStream(third, 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        stream->SetName(CString(u"Take 2"));
        EXPECT_EQ(stream->InsertEvent(0, CEvent(FakeAudioEvent(1000))), 1);
        return stream;
    }
    IAudioEventPayload* AudioOf(CStream* stream) { return stream->GetEvent(0)->GetAudioEvent(); }

    FakeSeqAudBridgeFactory bridges;
    FakeFiles files;
    SongDocuments documents;
};

TEST_F(StreamAudioFilesTest, TheDescriptionNamesStreamTrackAndProject) {
    CStream* take = TakeOnThirdTrack();
    seq->SetOriginatorText(CString(u"Vexil"));
    RecordedBroadcast record(&files.deleted);
    take->FillBroadcastInfo(&record);
    EXPECT_EQ(record.description, u"Take 2 - Audio in track Track 3 in project 'Song'");
    EXPECT_EQ(record.originator, u"Vexil");

    // Named track, unnamed stream, no document: the project's kept path.
    CTrack* third = nullptr;
    ASSERT_EQ(seq->GetTrack(2, &third), S_OK);
    third->SetName(CString(u"Vox"));
    take->SetName(CString());
    documents.path.clear();
    seq->SetFilePath(CString(u"untitled"));
    take->FillBroadcastInfo(&record);
    EXPECT_EQ(record.description, u"Audio in track Track 3 (Vox) in project 'untitled'");
    take->FillBroadcastInfo(nullptr);  // nothing to fill
}

// 50 frames at 25 frames per second move the stamp by two seconds of
// samples, and only while the global option asks for it.
TEST_F(StreamAudioFilesTest, TheTimeReferenceMovesByTheSmpteOffsetOnlyWhenAsked) {
    CStream* take = TakeOnThirdTrack();
    CTempoMap* tempo = seq->GetTempoMap();
    tempo->SetSmpteFormat(CTempoMap::kSmpte25);
    tempo->SetSmpteOffset(50);
    RecordedBroadcast plain(&files.deleted);
    take->FillBroadcastInfo(&plain);
    SetAddOffsetToBwfTimestamps(1);
    RecordedBroadcast moved(&files.deleted);
    take->FillBroadcastInfo(&moved);
    SetAddOffsetToBwfTimestamps(0);
    const std::uint64_t rate = static_cast<std::uint64_t>(seq->GetAudioDocument()->GetSampleRate());
    ASSERT_GT(rate, 0u);
    EXPECT_EQ(moved.reference, plain.reference + 2 * rate);
}

TEST_F(StreamAudioFilesTest, RenderingReReadsTheClipOnlyAfterTheFileWasWritten) {
    CStream* take = TakeOnThirdTrack();
    files.writeResult = 0;
    EXPECT_EQ(take->RenderAudioToNewFile(), 0);
    ASSERT_EQ(files.writes.size(), 1u);
    EXPECT_TRUE(files.replaced.empty());

    files.writeResult = 1;
    EXPECT_EQ(take->RenderAudioToNewFile(), 1);
    ASSERT_EQ(files.replaced.size(), 1u);
    EXPECT_EQ(files.replaced[0].audio, AudioOf(take));
    EXPECT_EQ(files.replaced[0].path, u"/audio/new-3.wav");
    EXPECT_EQ(files.names.back(), (std::pair<std::int32_t, std::int32_t>{3, 7}));
    EXPECT_EQ(files.writes.back().channels, 2);
    EXPECT_FALSE(files.writes.back().withBroadcast);
}

TEST_F(StreamAudioFilesTest, MakingAudioLocalWritesOnlyWhatLiesOutsideUnlessForced) {
    CStream* take = TakeOnThirdTrack();
    EXPECT_EQ(take->MakeAudioLocal(0), 0);
    EXPECT_TRUE(files.writes.empty());

    EXPECT_EQ(take->MakeAudioLocal(1), 1);
    ASSERT_EQ(files.writes.size(), 1u);
    EXPECT_EQ(files.names.back().first, 1);
    // The source has no time reference of its own: the new file gets one.
    EXPECT_TRUE(files.writes.back().withBroadcast);
    ASSERT_EQ(files.records.size(), 1u);
    EXPECT_EQ(files.deleted, files.records);
    EXPECT_EQ(files.replaced.size(), 1u);

    // A marked source is left alone; a failed write leaves the clip.
    bridges.made[0]->markedSource = true;
    EXPECT_EQ(take->MakeAudioLocal(1), 0);
    bridges.made[0]->markedSource = false;
    bridges.made[0]->outsideProjectFolder = true;
    files.writeResult = 0;
    EXPECT_EQ(take->MakeAudioLocal(0), 0);
    EXPECT_EQ(files.replaced.size(), 1u);
}

TEST_F(StreamAudioFilesTest, ExportWritesACopyOfThePlainStreamsAudio) {
    CStream* take = TakeOnThirdTrack();
    EXPECT_EQ(take->ExportToWaveFile(nullptr, 0), 0);
    EXPECT_EQ(take->ExportToWaveFile(u"/out/take.wav", 1), 1);
    ASSERT_EQ(files.writes.size(), 1u);
    EXPECT_NE(files.writes[0].audio, AudioOf(take));  // a copy, deleted after
    EXPECT_EQ(files.writes[0].path, u"/out/take.wav");
    EXPECT_TRUE(files.writes[0].withBroadcast);
    EXPECT_EQ(FakeAudioEvent::Live().size(), 1u);
    files.writeResult = 0;
    EXPECT_EQ(take->ExportToWaveFile(u"/out/take.wav", 0), 0);
}

TEST_F(StreamAudioFilesTest, MultipleSourcesAreAskedOfTheFirstClip) {
    CStream* take = TakeOnThirdTrack();
    EXPECT_FALSE(take->HasMultipleAudioSources());
    files.sources = 2;
    EXPECT_TRUE(take->HasMultipleAudioSources());
}

}  // namespace
