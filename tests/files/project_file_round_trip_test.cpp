// A project written to a real file (root object, table of contents,
// buffered file) and opened into a fresh project: the same tracks, streams
// and settings, and a second save gives the same file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/vexil_file.h"
#include "foundation/persist/buffered_stream_file.h"
#include "foundation/persist/file_stream.h"
#include "interfaces/time_server.h"
#include "model/seq/seq_persist.h"
#include "model/streams/clip.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "model/streams/stream.h"
#include "tests/fuzz/track_project.h"

namespace {

namespace fs = std::filesystem;
// SaveFile and OpenFile both hand this to CFileStreamTOC, so writer and reader have to go on using
// one value.
constexpr std::uint16_t kRootClass = 0x1000;  // the project root object
using Image = std::vector<std::uint8_t>;

// Gives each test its own folder and the two halves of a round trip. SaveFile and OpenFile run the
// same CVexilFile root over a CFileStreamTOC in opposite directions, and Bytes reads the result
// raw, so a test can compare whole files as well as the loaded model.
class ProjectFileRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        static std::atomic<int> serial{0};
        // The process id keeps test programs running side by side apart, and the static serial
        // separates tests within one process, since gtest builds a new fixture for each test.
        m_dir = fs::path(base ? base : fs::temp_directory_path().string()) /
                ("project_file_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The file is declared before the stream that points to it, and the stream before the root
    // that is saved through it, so destruction runs root, stream, file. Keep that order.
    HRESULT SaveFile(CSeq* seq, const fs::path& path) {
        CBufferedStreamFile file;
        if (!file.Open(path, CStreamFile::Mode::kCreate))
            return E_FAIL;
        CFileStreamTOC stream(&file, TRUE, kRootClass, nullptr);
        CVexilFile root(seq);
        HRESULT hr = root.Save(&stream, TRUE);
        // Finish runs only after a successful Save, so hr keeps the first failure and success
        // means that both steps worked.
        if (SUCCEEDED(hr))
            hr = stream.Finish();
        ClearLoadedStreamDicts();
        return hr;
    }
    HRESULT OpenFile(CSeq* seq, const fs::path& path) {
        CBufferedStreamFile file;
        if (!file.Open(path, CStreamFile::Mode::kRead))
            return E_FAIL;
        // The stream's constructor cannot return a status, so it reports through this variable,
        // which starts as S_OK and is checked before the root is read.
        HRESULT result = S_OK;
        CFileStreamTOC stream(&file, FALSE, kRootClass, &result);
        if (FAILED(result))
            return result;
        CVexilFile root(seq);
        const HRESULT hr = root.Load(&stream);
        // Reached whether or not Load succeeded; only the two early returns, taken before the root
        // is read, skip it.
        ClearLoadedStreamDicts();
        return hr;
    }
    // A file that cannot be opened gives an empty image, so comparing two images means something
    // only once both saves have been asserted.
    static Image Bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Image(std::istreambuf_iterator<char>(in), {});
    }
    fs::path m_dir;
};

// The named checks cover chosen fields; the final byte comparison also catches others, because a
// value written but not restored changes the second file unless a fresh project happens to hold
// the same one.
TEST_F(ProjectFileRoundTrip, AProjectOpensUnchangedAndSavesToTheSameFile) {
    track_fuzz::Project original;
    ASSERT_NE(original.seq, nullptr);
    CSeq* seq = original.seq;
    for (const std::int32_t id : {1, 2, CTrack::kSpecialId})
        ASSERT_NE(CTrack::CreateTrack(seq, id, 0, 1), nullptr);
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(2, &track), S_OK);
    track->SetName(CString(u"Bass"));
    // The stream index is mixed into each event and its tick, so the two streams differ: their
    // last notes lie at 5880 and 5881, and streams loaded in swapped order would fail the tick
    // check.
    for (int s = 0; s < 2; ++s) {
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
        for (int i = 0; i < 50; ++i) {
            CEvent note(CEvent::NOTE | s);
            note.SetTick(i * 120 + s);
            ASSERT_EQ(stream->InsertEvent(stream->GetEventCount(), note), 1);
        }
    }
    seq->SetText(0, CString(u"Round trip"));
    seq->SetText(4, CString(u"(c) nobody"));
    seq->SetLoopEnabled(1);
    // The tick count sits above 16 low bits, so 3840 becomes 251658240. Widening before the shift
    // matters for larger values: from tick 32768 on, the result no longer fits a signed 32-bit
    // integer.
    seq->SetLoopEnd(std::int64_t{3840} << 16);
    seq->SetNowTicks(std::int64_t{240} << 16);

    const fs::path first = m_dir / "first.vxl";
    ASSERT_EQ(SaveFile(seq, first), S_OK);

    track_fuzz::Project opened;
    ASSERT_NE(opened.seq, nullptr);
    ASSERT_EQ(OpenFile(opened.seq, first), S_OK);
    CSeq* back = opened.seq;
    EXPECT_EQ(back->GetText(0), CString(u"Round trip"));
    EXPECT_EQ(back->GetText(4), CString(u"(c) nobody"));
    EXPECT_TRUE(back->IsLoopEnabled());
    EXPECT_EQ(back->GetLoopEnd(), std::int64_t{3840} << 16);
    EXPECT_EQ(back->GetNowTicks(), std::int64_t{240} << 16);
    for (const std::int32_t id : {1, 2, CTrack::kSpecialId})
        EXPECT_TRUE(back->HasTrackId(id)) << id;
    CTrack* bass = nullptr;
    ASSERT_EQ(back->GetTrackById(2, &bass), S_OK);
    EXPECT_EQ(bass->GetName(TRUE), CString(u"Bass"));
    ASSERT_EQ(bass->GetStreamCount(), 2);
    for (int s = 0; s < 2; ++s) {
        CStream* stream = bass->GetStreamAt(s);
        ASSERT_EQ(stream->GetEventCount(), 50);
        // Starting from 0 makes a look-up that writes nothing fail, as the expected ticks are 5880
        // and 5881.
        std::int32_t tick = 0;
        stream->GetEventAndTick(49, &tick);
        EXPECT_EQ(tick, 49 * 120 + s);
    }

    const fs::path second = m_dir / "second.vxl";
    // Saves the opened project, not the original, so the comparison covers the load as well as
    // both saves.
    ASSERT_EQ(SaveFile(back, second), S_OK);
    EXPECT_EQ(Bytes(second), Bytes(first));
}

// Time maps edited away from their defaults, an audio track beside a MIDI
// one, and two streams of one clip: all come back, and the clip is still one
// object shared by both streams with its saved identity.
TEST_F(ProjectFileRoundTrip, TimeMapsAudioTracksAndSharedClipsComeBack) {
    track_fuzz::Project original;
    CSeq* seq = original.seq;
    CTempoEntry tempo;
    tempo.tempo = 13250;
    tempo.tick = 1920;
    ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(nullptr, tempo, nullptr));
    CMeterEntry meter;
    meter.measure = 3;
    meter.beats = 7;
    meter.denominatorCode = 3;
    meter.key = -2;
    ASSERT_TRUE(seq->GetMeterMap()->InsertEntry(meter));
    CMarkerMap* markers = seq->GetMarkerMap();
    // The later marker is added first, so finding Intro (960) at index 0 after loading depends on
    // the sort below and on the file keeping that order.
    for (const auto& [ticks, name] : {std::pair{3840, u"Verse"}, std::pair{960, u"Intro"}}) {
        CMarker marker;
        marker.name = CString(name);
        markers->SetMarkerTime(&marker, CXTime(seq->GetTimeServer(), std::int32_t{ticks}));
        ASSERT_TRUE(markers->AddMarker(marker));
    }
    markers->Sort();

    ASSERT_NE(CTrack::CreateTrack(seq, 1, 0, 1), nullptr);
    // The third argument decides the kind here: 0 gave track 1 as a MIDI track, -1 gives an audio
    // track.
    CTrack* audio = CTrack::CreateTrack(seq, 2, -1, 1);
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(audio->IsAudioTrack());
    CStream* first = CStream::CreateStream(audio, 0, CStream::kTrackStream);
    CStream* second = CStream::CreateStream(audio, 0, CStream::kTrackStream);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CClip* clip = nullptr;
    ASSERT_EQ(CClip::Create(&clip), S_OK);
    ASSERT_EQ(first->SetClip(clip), S_OK);
    ASSERT_EQ(second->SetClip(clip), S_OK);
    // Gives up the creator's reference only after both streams have taken the clip, so they alone
    // keep it alive from here on.
    clip->Release();
    GUID savedGuid{};
    first->GetClipGuid(&savedGuid);
    // Without this check, an identity left at zero on both sides would pass the later comparison.
    ASSERT_NE(savedGuid, GUID_NULL);
    for (CStream* stream : {first, second}) {
        CEvent cc(CEvent::CONTROL);
        cc.SetTick(480);
        ASSERT_EQ(stream->InsertEvent(0, cc), 1);
    }

    const fs::path saved = m_dir / "maps.vxl";
    ASSERT_EQ(SaveFile(seq, saved), S_OK);
    track_fuzz::Project opened;
    ASSERT_EQ(OpenFile(opened.seq, saved), S_OK);
    CSeq* back = opened.seq;

    const CTempoMap* tempos = back->GetTempoMap();
    // Equal counts are required first, so that each index in the loop is valid in both maps.
    ASSERT_EQ(tempos->GetEntryCount(), seq->GetTempoMap()->GetEntryCount());
    for (int i = 0; i < tempos->GetEntryCount(); ++i) {
        EXPECT_EQ(tempos->GetEntry(i)->tempo, seq->GetTempoMap()->GetEntry(i)->tempo) << i;
        EXPECT_EQ(tempos->GetEntry(i)->tick, seq->GetTempoMap()->GetEntry(i)->tick) << i;
    }
    const CMeterMap* meters = back->GetMeterMap();
    ASSERT_EQ(meters->GetEntryCount(), seq->GetMeterMap()->GetEntryCount());
    // Taken as the last entry, so the check does not depend on how many entries a fresh map holds
    // before measure 3.
    const CMeterEntry* third = meters->GetEntry(meters->GetEntryCount() - 1);
    EXPECT_EQ(third->measure, 3);
    EXPECT_EQ(third->beats, 7);
    EXPECT_EQ(third->denominatorCode, 3);
    EXPECT_EQ(third->key, -2);
    ASSERT_EQ(back->GetMarkerMap()->GetCount(), 2);
    EXPECT_EQ(back->GetMarkerMap()->GetMarker(0)->name, CString(u"Intro"));
    EXPECT_EQ(back->GetMarkerMap()->Differs(*markers), 0);

    CTrack* audioBack = nullptr;
    ASSERT_EQ(back->GetTrackById(2, &audioBack), S_OK);
    EXPECT_TRUE(audioBack->IsAudioTrack());
    CTrack* midiBack = nullptr;
    ASSERT_EQ(back->GetTrackById(1, &midiBack), S_OK);
    EXPECT_FALSE(midiBack->IsAudioTrack());
    ASSERT_EQ(audioBack->GetStreamCount(), 2);
    CClip* shared = audioBack->GetStreamAt(0)->GetClipPtr();
    ASSERT_NE(shared, nullptr);
    // Compares addresses, because two separate copies of the clip could still carry equal
    // identities.
    EXPECT_EQ(audioBack->GetStreamAt(1)->GetClipPtr(), shared);
    GUID loadedGuid{};
    audioBack->GetStreamAt(1)->GetClipGuid(&loadedGuid);
    EXPECT_EQ(loadedGuid, savedGuid);
    for (int s = 0; s < 2; ++s)
        EXPECT_EQ(audioBack->GetStreamAt(s)->GetEventCount(), 1) << s;

    const fs::path again = m_dir / "maps-again.vxl";
    ASSERT_EQ(SaveFile(back, again), S_OK);
    EXPECT_EQ(Bytes(again), Bytes(saved));
}

// Cuts inside the root's chunk; a file cut only in the table of contents
// after it still holds the whole project and reads in sequence.
TEST_F(ProjectFileRoundTrip, EveryCutOfTheProjectChunkFailsToOpen) {
    track_fuzz::Project original;
    ASSERT_NE(CTrack::CreateTrack(original.seq, 1, 0, 1), nullptr);
    const fs::path whole = m_dir / "whole.vxl";
    ASSERT_EQ(SaveFile(original.seq, whole), S_OK);
    const Image bytes = Bytes(whole);
    ASSERT_GE(bytes.size(), 8u);
    std::uint64_t chunkBytes = 0;
    // Builds the root's length from its first eight bytes, lowest byte first: 2C 01 followed by
    // zeros gives 0x2C + (0x01 << 8) = 300.
    for (int i = 0; i < 8; ++i)
        chunkBytes |= std::uint64_t{bytes[static_cast<std::size_t>(i)]} << (8 * i);
    // Also keeps every cut length below the size of the image, so the write in the loop never
    // reads past its end.
    ASSERT_LT(chunkBytes, bytes.size());
    const fs::path cut = m_dir / "cut.vxl";
    // Starts with an empty file; the cuts at 0 and 7 end inside the length field itself. A step of
    // 7 also moves through every offset modulo 8.
    for (std::size_t n = 0; n < chunkBytes; n += 7) {
        {
            // The inner block closes the stream, which flushes it before OpenFile reads the path.
            std::ofstream out(cut, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(n));
        }
        // A new project for each cut keeps whatever a failed load left behind out of the next
        // attempt.
        track_fuzz::Project fresh;
        EXPECT_TRUE(FAILED(OpenFile(fresh.seq, cut))) << "cut at " << n;
    }
}

}  // namespace
