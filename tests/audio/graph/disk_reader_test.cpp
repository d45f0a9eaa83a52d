// The disk reader's read-ahead passes over real WAVE files: windows split at
// the loop end with re-sought cursors, reverse scrub, bridging of page gaps,
// the extra page of a split frame, relocations during a pass, archived
// tracks, the slot count and failing reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/engine/load_meters.h"
#include "platform/system/text.h"
#include "tests/audio/graph/stream_test_support.h"

namespace {

using stream_test::WaveValue;

// Runs read-ahead passes directly on the test thread and then compares the reader's public
// positions, its collected page ranges and the log of its last pass with values worked out by
// hand. The read and flush functions are static members of CDiskReader, so one set by a test would
// outlive it; TearDown drops both before the base fixture goes. Page sizes are asked of the
// system, so expectations are written in pages rather than fixed byte counts. Tests that need a
// fresh graph for each case call TearDown, SetUp and MakeGraph themselves.
class DiskReaderTest : public stream_test::StreamFixture {
protected:
    void TearDown() override {
        CDiskReader::SetReadFunction(nullptr);
        CDiskReader::SetFlushFunction(nullptr);
        StreamFixture::TearDown();
    }
    CDiskReader& Reader() { return source->GetDiskReader(); }
    // Only the clip's first block is looked at. The cast gives null for a file that is not a RIFF
    // WAVE file, and callers use the result unchecked, so pass only clips made from Wave().
    static CRiffWaveFile* FileOf(CAudEvent* event) {
        return dynamic_cast<CRiffWaveFile*>(event->GetImp()->GetBlock(0).file->GetFile());
    }
    static std::vector<CRangeSet::Range> Ranges(const CDiskReader::FileReads& reads) {
        std::vector<CRangeSet::Range> out;
        for (int i = 0; i < reads.pages.GetCount(); ++i)
            out.push_back(reads.pages[i]);
        return out;
    }
    // Matches by object identity, not by path. A null result means that the pass collected nothing
    // for that file.
    static const CDiskReader::FileReads* Find(const std::vector<CDiskReader::FileReads*>& list,
                                              CRiffWaveFile* file) {
        for (const CDiskReader::FileReads* reads : list)
            if (reads->file == file)
                return reads;
        return nullptr;
    }
    // The pages [first, end) that frames [f, f + c) of a file occupy.
    static CRangeSet::Range PagesOf(CRiffWaveFile* file, std::int64_t f, std::int64_t c) {
        const std::int64_t P = ::sysconf(_SC_PAGESIZE);
        const std::int64_t D = file->GetDataOffset();
        const std::int64_t B = file->GetFormat()->nBlockAlign;
        // The start is rounded down and the end up, so partly used pages count. With 4096-byte
        // pages, samples at byte 4096 and 2-byte frames, frames 10000 to 15000 are bytes 24096 to
        // 34096, which gives pages [5, 9).
        return {static_cast<std::int32_t>((D + f * B) / P),
                static_cast<std::int32_t>((D + (f + c) * B + P - 1) / P)};
    }
};

bool DiskReaderSameRange(const CRangeSet::Range& a, const CRangeSet::Range& b) {
    return a.start == b.start && a.end == b.end;
}

TEST_F(DiskReaderTest, WindowAcrossTheLoopEndIsCollectedInTwoReSoughtSlices) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    const WAVEFORMATEX mono = file_ref_test::PcmFormat(1, 44100, 16);
    CAudEvent* first = AddClip(track, 0, Wave("a.wav", mono, 20000, WaveValue));
    CAudEvent* second = AddClip(track, 20000, Wave("b.wav", mono, 20000, WaveValue));
    engine.loopStart = 10000;
    engine.loopEnd = 30000;
    // The read-ahead cursor stands far past the loop's start.
    CAudEventList* list = track->GetEventList();
    list->FindEventAtTime(35000, list->LookaheadCursor());
    std::int32_t end = 0;
    // The window of 10000 frames from 25000 would end at 35000, beyond the loop end at 30000. It
    // is split into 25000 to 30000 and, after the wrap, 10000 to 15000, so the reported end is
    // 15000.
    const auto& files = Reader().CollectReads(25000, 10000, 1000, &end);
    EXPECT_EQ(end, 15000);
    EXPECT_EQ(Reader().loopWrapped.load(), 1u);
    const CDiskReader::FileReads* a = Find(files, FileOf(first));
    const CDiskReader::FileReads* b = Find(files, FileOf(second));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Ranges(*b).size(), 1u);
    // The second clip starts at 20000, so song frames 25000 to 30000 are its own frames 5000 to
    // 10000.
    EXPECT_TRUE(DiskReaderSameRange(Ranges(*b)[0], PagesOf(FileOf(second), 5000, 5000)));
    // Found only because the cursor was sought back to the loop start.
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Ranges(*a).size(), 1u);
    EXPECT_TRUE(DiskReaderSameRange(Ranges(*a)[0], PagesOf(FileOf(first), 10000, 5000)));
}

TEST_F(DiskReaderTest, ReverseScrubMovesTheReadPositionBack) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    AddClip(track, 0, Wave("s.wav", file_ref_test::PcmFormat(1, 44100, 16), 1000, WaveValue));
    engine.scrubbing = 1;
    struct Case {
        double rate;
        bool nextWindowFalls;
    };
    // The read position falls in both cases, at rate 0.0 too. Only the end of the next window
    // tells a negative rate from the other case.
    for (const Case c : {Case{-1.0, true}, Case{0.0, false}}) {
        SCOPED_TRACE(c.rate);
        engine.scrubRate = c.rate;
        Reader().readPosition = 500000;
        Reader().nextWindowEnd = 100000;
        ASSERT_EQ(Reader().ReadAhead(true), S_OK);
        const std::int32_t chunk = Reader().GetChunkFrames();
        // The halving drops a remainder, so for an odd chunk the rest, chunk - window, is one
        // frame longer than the window. The expectations below therefore use both values.
        const std::int32_t window = chunk / 2;
        EXPECT_EQ(Reader().readPosition.load(), 500000 - window);
        EXPECT_EQ(Reader().previousReadPosition.load(), 500000);
        // With a chunk of 8192 frames the window is 4096: the read position goes from 500000 to
        // 495904, and the next window's end goes to 95904 at rate -1.0 or to 104096 at rate 0.0.
        EXPECT_EQ(Reader().nextWindowEnd.load(),
                  c.nextWindowFalls ? 100000 + window - chunk : 100000 + chunk - window);
    }
}

TEST_F(DiskReaderTest, NearbyPageRangesAreReadAsOne) {
    MakeGraph();
    const std::int32_t S = Reader().GetReadStepPages();
    const std::int64_t P = ::sysconf(_SC_PAGESIZE);
    const std::int32_t framesPerPage = static_cast<std::int32_t>(P / 2);
    // Each clip needs 100 frames, or 200 bytes, so it touches a single page. With S = 8, pages [0,
    // 1) and [8, 9) leave a gap of 7 and are joined; moved one page further, to [9, 10), the gap
    // is 8 and they stay apart.
    for (std::int32_t apart : {S, S + 1}) {
        SCOPED_TRACE(apart);
        CAudTrack* track = AddTrack(1);
        const std::u16string path = Wave("gap.wav", file_ref_test::PcmFormat(1, 44100, 16),
                                         (S + 4) * framesPerPage, WaveValue);
        CAudEvent* clip = AddClip(track, 0, path, nullptr, 0, 100);
        // Both clips play the same file, so their ranges land in one page set. The file is S + 4
        // pages long, which keeps the second clip inside the samples even when it starts S + 1
        // pages in.
        AddClip(track, 100, path, nullptr, apart * framesPerPage, 100);
        ASSERT_EQ(FileOf(clip)->GetDataOffset() % P, 0);  // samples start on a page
        // One block stands for the start of the song: in the relocation test below, a move to
        // 12000 with a shift of 40 puts the read position at 12000 - 40 plus one block.
        Reader().readPosition = static_cast<std::int32_t>(engine.blockSize);
        ASSERT_EQ(Reader().ReadAhead(false), S_OK);
        const auto& reads = Reader().LastPassReads();
        const std::int64_t firstPage = FileOf(clip)->GetDataOffset();
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads[0].offset, firstPage);
        if (apart == S) {
            // Bridged: one range of S + 1 pages, read as S pages and 1 page.
            ASSERT_EQ(reads.size(), 2u);
            EXPECT_EQ(reads[0].recorded, S * P);
            EXPECT_EQ(reads[1].offset, firstPage + S * P);
            EXPECT_EQ(reads[1].recorded, P);
        } else {
            // Both cases produce two reads, so the count alone proves nothing. The length of the
            // first read and the offset of the second show whether the gap was bridged.
            ASSERT_EQ(reads.size(), 2u);
            EXPECT_EQ(reads[0].recorded, P);
            EXPECT_EQ(reads[1].offset, firstPage + (S + 1) * P);
        }
        // Drops the graph and builds a new one, so the next case starts with no tracks. The track
        // and clip pointers above must not be used after this. The last round also ends set up,
        // which leaves a fixture for the framework's own TearDown.
        TearDown();
        SetUp();
        MakeGraph();
    }
}

TEST_F(DiskReaderTest, ReadEndingInsideAFrameTakesOneMorePage) {
    const std::int64_t P = ::sysconf(_SC_PAGESIZE);
    struct Case {
        std::uint16_t channels;
        std::uint16_t bits;
        bool extra;
    };
    // Stereo 24-bit frames take 6 bytes, which do not divide a page: 1000 frames fill 6000 bytes,
    // so two pages of 4096 are read, and 8192 leaves 2 bytes of a further frame. Mono 16-bit
    // frames take 2 bytes and always end with the page.
    for (const Case c : {Case{2, 24, true}, Case{1, 16, false}}) {
        SCOPED_TRACE(c.bits);
        MakeGraph(c.bits);
        CAudTrack* track = AddTrack(1);
        AddClip(track, 0,
                Wave("split.wav", file_ref_test::PcmFormat(c.channels, 44100, c.bits), 1000,
                     WaveValue));
        Reader().readPosition = static_cast<std::int32_t>(engine.blockSize);
        ASSERT_EQ(Reader().ReadAhead(false), S_OK);
        const auto& reads = Reader().LastPassReads();
        ASSERT_EQ(reads.size(), 1u);
        // The recorded length leaves out the extra page, while the byte count includes it, so the
        // difference between the two is the page taken for the split frame.
        EXPECT_EQ(reads[0].bytes, reads[0].recorded + (c.extra ? P : 0));
        TearDown();
        SetUp();
    }
}

// A handle opened to bypass the system cache takes only transfers of whole,
// page-aligned pages into page-aligned memory.
ssize_t DiskReaderUncachedRead(int handle, void* buffer, std::size_t bytes, off_t offset) {
    const auto P = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // An ordinary handle accepts any size, offset and address, so the rule is checked here by
    // hand. A transfer that breaks any of the three fails with EINVAL, and the pass fails with it.
    if (bytes % P != 0 || static_cast<std::uint64_t>(offset) % P != 0 ||
        reinterpret_cast<std::uintptr_t>(buffer) % P != 0) {
        errno = EINVAL;
        return -1;
    }
    return ::pread(handle, buffer, bytes, offset);
}

// A full read step whose last frame runs past its pages is cut to the slot's
// room, which does not end on a page: over an uncached handle the pass still
// succeeds, and the slot holds the file's bytes up to the end of that frame.
TEST_F(DiskReaderTest, AStepCutToTheSlotsRoomIsReadInWholePages) {
    const std::int64_t P = ::sysconf(_SC_PAGESIZE);
    MakeGraph(24);
    const std::int32_t S = Reader().GetReadStepPages();
    CAudTrack* track = AddTrack(1);
    const std::u16string path = Wave("cut.wav", file_ref_test::PcmFormat(2, 44100, 24),
                                     static_cast<std::int32_t>((S + 3) * P / 6), WaveValue);
    // The clip starts one page into the samples, where a step of S pages
    // ends inside a frame.
    const auto skipped = static_cast<std::int32_t>(P / 6 + 1);
    CAudEvent* clip = AddClip(track, 0, path, nullptr, skipped);
    CRiffWaveFile* file = FileOf(clip);
    const std::int64_t D = file->GetDataOffset();
    const std::int64_t first = (D + skipped * 6) / P * P;
    // Guards the premise of the test. With samples starting on a page, the step ends S + 1 pages
    // into them; if that were a multiple of 6 bytes, no frame would be split and the checks below
    // would prove nothing.
    ASSERT_NE((first - D + S * P) % 6, 0) << "the step's last frame runs past its pages";
    CDiskReader::SetReadFunction(&DiskReaderUncachedRead);
    Reader().readPosition = static_cast<std::int32_t>(engine.blockSize);
    ASSERT_EQ(Reader().ReadAhead(false), S_OK);
    const auto& reads = Reader().LastPassReads();
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0].offset, first);
    EXPECT_EQ(reads[0].recorded, S * P);
    // This is the length the pass logged, not the size of a transfer: the read function above
    // refuses anything but whole pages, yet the pass succeeded.
    EXPECT_EQ(reads[0].bytes, static_cast<std::int64_t>(GetDiskSlotCapacity())) << "cut to the room";

    void* data = nullptr;
    std::int64_t at = 0;
    std::int32_t length = 0;
    ASSERT_TRUE(FindDiskCacheSlot(file->GetDiskCacheKey(), 6, reads[0].offset, &data, &at, &length));
    EXPECT_EQ(at, reads[0].offset);
    // The slot's valid data is the step's S pages plus one frame of 6 bytes.
    ASSERT_EQ(length, S * P + 6);
    // The expected bytes come through a separate stream from the same offset, so they do not
    // depend on the reader's own path.
    std::ifstream in(platform::text::toUtf8(path), std::ios::binary);
    std::vector<char> expected(static_cast<std::size_t>(length));
    in.seekg(at);
    ASSERT_TRUE(in.read(expected.data(), length));
    EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0);
}

// A relocation that arrives while a pass reads: moves nothing until the pass
// ends, then applies once with both shifts.
CDiskReader* g_relocReader = nullptr;
std::int32_t g_relocSeenDuringPass = 0;
// The read function is a plain function pointer and cannot capture anything, so the test talks to
// it through these globals. The test must set the reader and clear the count before the pass.
int g_relocCalls = 0;

ssize_t DiskReaderRelocatingRead(int handle, void* buffer, std::size_t bytes, off_t offset) {
    // Only the first read of the pass asks for the moves. Otherwise the total shift would depend
    // on how many reads the pass needs.
    if (g_relocCalls++ == 0) {
        const std::int32_t before = g_relocReader->readPosition.load();
        g_relocReader->RequestRelocate(100, NO_RELOCATE);
        g_relocReader->RequestRelocate(50, NO_RELOCATE);
        // Zero means that neither request touched the read position while the pass was running.
        g_relocSeenDuringPass = g_relocReader->readPosition.load() - before;
    }
    return ::pread(handle, buffer, bytes, offset);
}

TEST_F(DiskReaderTest, RelocationDuringAPassIsAppliedOnceAtItsEnd) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    AddClip(track, 0, Wave("r.wav", file_ref_test::PcmFormat(1, 44100, 16), 5000, WaveValue));
    g_relocReader = &Reader();
    g_relocCalls = 0;
    CDiskReader::SetReadFunction(&DiskReaderRelocatingRead);
    Reader().readPosition = 2000;
    Reader().windowEnd = 7000;
    engine.diskSignals = 0;
    ASSERT_EQ(Reader().ReadAhead(false), S_OK);
    EXPECT_EQ(engine.diskSignals.load(), 1);  // once, when the pass applied the moves
    EXPECT_EQ(g_relocSeenDuringPass, 0);
    // The two requests add up: 100 + 50 = 150 frames. The read position falls by that sum, while
    // the window's end rises by it, from 7000 to 7150.
    EXPECT_EQ(Reader().readPosition.load(), Reader().olderReadPosition.load() - 150);
    EXPECT_EQ(Reader().windowEnd.load(), 7150);
    EXPECT_EQ(Reader().relocationShift.load(), 0);
    EXPECT_EQ(Reader().relocationRequested.load(), 1u);  // the next pass relocates
    // A second pass consumes the request flag but must not apply the shift again, so the window's
    // end stays at 7150.
    ASSERT_EQ(Reader().ReadAhead(false), S_OK);
    EXPECT_EQ(Reader().windowEnd.load(), 7150);
    EXPECT_EQ(Reader().relocationRequested.load(), 0u);
}

TEST_F(DiskReaderTest, RelocationOutsideAPassMovesTheReaderAtOnce) {
    MakeGraph();
    Reader().windowEnd = 3000;
    Reader().nextWindowEnd = 9000;
    Reader().RequestRelocate(40, 12000);
    EXPECT_EQ(Reader().readPosition.load(), 12000 - 40 + static_cast<std::int32_t>(engine.blockSize));
    // With a new position the windows are rebased instead of shifted: 3000 is taken from both
    // ends, so the current one becomes 0 and the next goes from 9000 to 6000, keeping their
    // distance.
    EXPECT_EQ(Reader().windowEnd.load(), 0);
    EXPECT_EQ(Reader().nextWindowEnd.load(), 6000);
    EXPECT_EQ(Reader().relocationHasPosition.load(), 1u);
}

TEST_F(DiskReaderTest, ArchivedTracksNeedNoReadsAndNoSlots) {
    MakeGraph();
    EXPECT_EQ(Reader().ComputeSlotCount(), 0);  // no loop, no events
    CAudTrack* track = AddTrack(1);
    AddClip(track, 0, Wave("z.wav", file_ref_test::PcmFormat(2, 44100, 16), 5000, WaveValue));
    EXPECT_EQ(Reader().ComputeSlotCount(), 2);  // one stereo file
    // The clip stays on the track, so the drop from 2 slots to 0 and the empty pass below come
    // from the archived flag alone.
    track->SetArchived(true);
    EXPECT_EQ(Reader().ComputeSlotCount(), 0);
    Reader().readPosition = static_cast<std::int32_t>(engine.blockSize);
    ASSERT_EQ(Reader().ReadAhead(false), S_OK);
    EXPECT_TRUE(Reader().LastPassReads().empty());
}

ssize_t DiskReaderFailingRead(int, void*, std::size_t, off_t) {
    return -1;
}

TEST_F(DiskReaderTest, FailingReadStopsThePassAndKeepsItBusy) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    AddClip(track, 0, Wave("f.wav", file_ref_test::PcmFormat(1, 44100, 16), 5000, WaveValue));
    CDiskReader::SetReadFunction(&DiskReaderFailingRead);
    Reader().readPosition = 777;
    // Takes away any error kept from earlier work, so the value checked after the pass is the one
    // this pass recorded.
    TakeLastAudioError();
    EXPECT_EQ(Reader().ReadAhead(false), static_cast<HRESULT>(0x8CA00105));
    EXPECT_EQ(CurrentLoadTimer(), nullptr);  // the disk-load scope closed on the way out
    EXPECT_EQ(TakeLastAudioError(), static_cast<HRESULT>(0x8CA00105));
    // A failed pass leaves no trace of progress: it stays marked busy, is not counted and does not
    // move the read position from 777.
    EXPECT_EQ(Reader().busy.load(), 1u);
    EXPECT_EQ(Reader().passCount.load(), 0);
    EXPECT_EQ(Reader().readPosition.load(), 777);
}

std::atomic<bool> g_diskReaderTimed{false};
std::atomic<int> g_diskReaderTimedCalls{0};

ssize_t DiskReaderTimedRead(int handle, void* buffer, std::size_t bytes, off_t offset) {
    ++g_diskReaderTimedCalls;
    // The timer is sampled during the read itself, because the scope is already closed when
    // ReadAhead returns.
    g_diskReaderTimed = CurrentLoadTimer() == &DiskLoadTimer();
    return ::pread(handle, buffer, bytes, offset);
}

TEST_F(DiskReaderTest, PassesCountAsDiskLoadAndRelocationsWakeTheDiskThread) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    AddClip(track, 0, Wave("t.wav", file_ref_test::PcmFormat(1, 44100, 16), 5000, WaveValue));
    Reader().readPosition = 777;
    CDiskReader::SetReadFunction(&DiskReaderTimedRead);
    g_diskReaderTimed = false;
    ASSERT_EQ(Reader().ReadAhead(false), S_OK);
    // Without a read the flag would stay false and the next check would wrongly point at the
    // timer, so the number of calls is checked first.
    ASSERT_GT(g_diskReaderTimedCalls.load(), 0);
    EXPECT_TRUE(g_diskReaderTimed.load());  // the reads ran inside the disk scope
    EXPECT_EQ(CurrentLoadTimer(), nullptr);  // and it closed with the pass

    engine.diskSignals = 0;
    // With no pass marked as running, the request takes the direct path, which has to signal the
    // engine as well. The test of a relocation during a pass covers the signal sent at the pass's
    // end.
    Reader().busy = 0;
    Reader().RequestRelocate(10, NO_RELOCATE);
    EXPECT_EQ(engine.diskSignals.load(), 1);
}

HRESULT DiskReaderFailingFlush() {
    return static_cast<HRESULT>(0x8CA00106);
}

TEST_F(DiskReaderTest, FailedWriteBackIsReportedAndFlaggedButThePassGoesOn) {
    MakeGraph();
    CAudTrack* track = AddTrack(1);
    AddClip(track, 0, Wave("w.wav", file_ref_test::PcmFormat(1, 44100, 16), 5000, WaveValue));
    // A recording file with one half waiting to be written.
    GetAudConfig().diskRecBufSize = 2;
    const WAVEFORMATEX format = file_ref_test::PcmFormat(1, 8000, 16);
    const std::vector<std::int16_t> frames(3000, 5);
    CRiffWaveFile take;
    ASSERT_EQ(take.Open(Path("take.wav").c_str(), kWaveCreate | kWaveUnbuffered, 2, 0), S_OK);
    ASSERT_EQ(take.SetFormat(&format), S_OK);
    take.SetWriteBehind(true);
    ASSERT_EQ(take.WriteDeferred(frames.data(), 3000), 3000);
    // The 3000 mono 16-bit frames, 6000 bytes, must leave one half waiting, so that the pass has
    // something to write back.
    ASSERT_EQ(GetPendingHalves(), 1);

    CDiskReader::SetFlushFunction(&DiskReaderFailingFlush);
    // Both indicators have to be clear beforehand, or the checks after the pass could succeed on
    // an old error.
    ASSERT_EQ(doc->IsRecordingFailed(), 0);
    doc->GetErrorUI()->Clear();
    EXPECT_EQ(Reader().ReadAhead(true), S_OK);
    EXPECT_NE(doc->IsRecordingFailed(), 0);
    EXPECT_TRUE(doc->GetErrorUI()->HasError());
    EXPECT_EQ(Reader().busy.load(), 0u);
    EXPECT_EQ(Reader().passCount.load(), 1);

    {
        // The failing function wrote nothing, so the half is still pending. It is written here
        // under the flush lock, and the inner scope releases the lock before the file is closed.
        platform::RecursiveLockGuard flush(WaveFlushLock());
        EXPECT_EQ(FlushPending(), S_OK);
    }
    EXPECT_EQ(take.Close(), S_OK);
    // The configuration is shared by the whole process, so the buffer size is set again for the
    // tests that follow.
    GetAudConfig().diskRecBufSize = 128;
}

// Uses no fixture, so nothing creates a document. The pass reports E_FAIL, while the slot count
// has no error to return and gives 0.
TEST(DiskReaderNoDocumentTest, PassFailsAndNeedsNoSlots) {
    CDiskReader reader;
    EXPECT_EQ(reader.ReadAhead(true), E_FAIL);
    EXPECT_EQ(reader.ComputeSlotCount(), 0);
}

}  // namespace
