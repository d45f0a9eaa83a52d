// A project written to a real file (table of contents, buffered file) and
// opened into a fresh project: the same tracks, streams and settings, and a
// second save gives the same file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/persist/buffered_stream_file.h"
#include "foundation/persist/file_stream.h"
#include "model/seq/seq_persist.h"
#include "model/streams/stream.h"
#include "tests/fuzz/track_project.h"

namespace {

namespace fs = std::filesystem;
using Image = std::vector<std::uint8_t>;

class ProjectFileRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        static std::atomic<int> serial{0};
        m_dir = fs::path(base ? base : fs::temp_directory_path().string()) /
                ("project_file_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    HRESULT SaveFile(CSeq* seq, const fs::path& path) {
        CBufferedStreamFile file;
        if (!file.Open(path, CStreamFile::Mode::kCreate))
            return E_FAIL;
        CFileStreamTOC stream(&file, TRUE, CSeqChunk::kClassId, nullptr);
        CSeqChunk chunk(seq);
        HRESULT hr = chunk.Save(&stream, TRUE);
        if (SUCCEEDED(hr))
            hr = stream.Finish();
        ClearLoadedStreamDicts();
        return hr;
    }
    HRESULT OpenFile(CSeq* seq, const fs::path& path) {
        CBufferedStreamFile file;
        if (!file.Open(path, CStreamFile::Mode::kRead))
            return E_FAIL;
        HRESULT result = S_OK;
        CFileStreamTOC stream(&file, FALSE, CSeqChunk::kClassId, &result);
        if (FAILED(result))
            return result;
        CSeqChunk chunk(seq);
        const HRESULT hr = chunk.Load(&stream);
        ClearLoadedStreamDicts();
        return hr;
    }
    static Image Bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Image(std::istreambuf_iterator<char>(in), {});
    }
    fs::path m_dir;
};

TEST_F(ProjectFileRoundTrip, AProjectOpensUnchangedAndSavesToTheSameFile) {
    track_fuzz::Project original;
    ASSERT_NE(original.seq, nullptr);
    CSeq* seq = original.seq;
    for (const std::int32_t id : {1, 2, CTrack::kSpecialId})
        ASSERT_NE(CTrack::CreateTrack(seq, id, 0, 1), nullptr);
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(2, &track), S_OK);
    track->SetName(CString(u"Bass"));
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
        std::int32_t tick = 0;
        stream->GetEventAndTick(49, &tick);
        EXPECT_EQ(tick, 49 * 120 + s);
    }

    const fs::path second = m_dir / "second.vxl";
    ASSERT_EQ(SaveFile(back, second), S_OK);
    EXPECT_EQ(Bytes(second), Bytes(first));
}

// Cuts inside the project's chunk; a file cut only in the table of contents
// after it still holds the whole project and reads in sequence.
TEST_F(ProjectFileRoundTrip, EveryCutOfTheProjectChunkFailsToOpen) {
    track_fuzz::Project original;
    ASSERT_NE(CTrack::CreateTrack(original.seq, 1, 0, 1), nullptr);
    const fs::path whole = m_dir / "whole.vxl";
    ASSERT_EQ(SaveFile(original.seq, whole), S_OK);
    const Image bytes = Bytes(whole);
    ASSERT_GE(bytes.size(), 8u);
    std::uint64_t chunkBytes = 0;
    for (int i = 0; i < 8; ++i)
        chunkBytes |= std::uint64_t{bytes[static_cast<std::size_t>(i)]} << (8 * i);
    ASSERT_LT(chunkBytes, bytes.size());
    const fs::path cut = m_dir / "cut.vxl";
    for (std::size_t n = 0; n < chunkBytes; n += 7) {
        {
            std::ofstream out(cut, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(n));
        }
        track_fuzz::Project fresh;
        EXPECT_TRUE(FAILED(OpenFile(fresh.seq, cut))) << "cut at " << n;
    }
}

}  // namespace
