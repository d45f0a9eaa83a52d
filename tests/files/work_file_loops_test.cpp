// Work-file loop-clip settings of the streams by track position, and the
// trim, range and start values of clips named by their GUID.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "files/project_file.h"
#include "interfaces/project_file_audio.h"
#include "model/project/proj_metrics.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/files/work_file_bytes.h"
#include "tests/fuzz/track_project.h"

namespace {

using LpBytes = wrk_test::Bytes;
using LpBody = wrk_test::Body;

// Counts the refreshes the reader asks of the audio side.
class LpAudioSide final : public IProjectFileAudio {
public:
    // The object registers itself as the audio side on construction and takes itself off on
    // destruction, so a test must create it before the read whose refreshes it counts, and no
    // pointer to it stays behind.
    LpAudioSide() { SetProjectFileAudio(this); }
    ~LpAudioSide() { SetProjectFileAudio(nullptr); }
    void ReleaseAllWaveFileObjects() override {}
    HRESULT RefreshAfterLoopSettings(CSeq*) override {
        ++refreshes;
        return S_OK;
    }
    int refreshes = 0;
};

// Reads the chunks with `tracks` track records counted ahead.
CSeq::FileResult LpRead(CSeq* seq, LpBytes bytes, std::int32_t tracks) {
    // The bytes are a copy of the caller's, so the closing 0xFF never ends up in a buffer the test
    // goes on using.
    bytes.u8(0xFF);
    ResetWrkLoadState();
    // The metrics are shared state that the reader finds already filled. They are cleared, given
    // the track count, and cleared again after the read, so that one read's count can't leak into
    // the next.
    CurrentProjectMetrics().Reset();
    CurrentProjectMetrics().trackCount = tracks;
    CMemStreamFile file(bytes.data());
    // 21 is the result the tests expect of a good read. It is set ahead, so a failure shows only
    // as a changed value, such as 4 for a short read.
    CSeq::FileResult result = 21;
    ReadWrkFile(&file, seq, &result);
    CurrentProjectMetrics().Reset();
    return result;
}

// A fixed-record stream of one note on track `number`.
LpBody LpOneNote(std::uint16_t number, std::uint32_t tick) {
    // The body takes 12 bytes: track, event count, then one 8-byte record whose first three bytes
    // hold the tick, low byte first. Tick 480 (0x1E0) is written as E0 01 00, followed by note-on,
    // key 60, velocity 100 and a length of 120.
    LpBytes b;
    b.u16(number).u16(1);
    b.u8(tick & 0xFF).u8((tick >> 8) & 0xFF).u8((tick >> 16) & 0xFF).u8(0x90).u8(60).u8(100).u16(120);
    return b.data();
}

struct LpMarker {
    std::uint32_t deleted, replaces, kind;
    std::uint64_t position, replacedPosition;
};

// One present stream's settings.
LpBytes& LpSettings(LpBytes& b, std::uint32_t enabled, std::uint32_t sixth,
                    const std::vector<LpMarker>& markers) {
    // The first word says that the stream has settings; a stream without any is a single 0. The
    // field checked as `eighth` is written before the 64-bit `seventh`, so the order here is the
    // file's and not that of the names. Without markers the settings take 80 bytes.
    b.u32(1).u32(enabled).u32(1);
    b.u32(3).u32(4).u32(5).u32(sixth).u32(8).u64(0x0000000700000007ull);
    b.u32(100).u32(2000).u32(9).u32(10);
    // Two transients, each a position and the raw bits of a float, which must come back as exactly
    // 0.75 and 1.5.
    b.u32(2).u32(1000).u32(std::bit_cast<std::uint32_t>(0.75f)).u32(5000).u32(std::bit_cast<std::uint32_t>(1.5f));
    b.u32(static_cast<std::uint32_t>(markers.size()));
    // A marker takes 32 bytes. The 0xDEAD word stands between `replaces` and `kind`, so a reader
    // that lost its place by one word would show it in a checked field.
    for (const LpMarker& m : markers)
        b.u32(m.deleted).u32(m.replaces).u32(0xDEAD).u32(m.kind).u64(m.position).u64(m.replacedPosition);
    return b;
}

struct WorkFileLoops : ::testing::Test {
    WorkFileLoops() { project.factory.last->topology.nextNodeId = 100; }
    // Returns null both for a position without a track and for a track without streams.
    CStream* Stream(std::int32_t position) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(position, &track)) || !track || track->GetStreamCount() == 0)
            return nullptr;
        return track->GetStreamAt(0);
    }
    // Three tracks of one stream each.
    LpBytes ThreeTracks() {
        // The closing byte is left to LpRead, so a test can still append the settings chunk after
        // the streams it applies to.
        LpBytes b = wrk_test::Head(10);
        wrk_test::Chunk(b, 2, LpOneNote(1, 0));
        wrk_test::Chunk(b, 2, LpOneNote(2, 480));
        wrk_test::Chunk(b, 2, LpOneNote(3, 960));
        return b;
    }
    track_fuzz::Project project;
    // Must stay declared after `project`, whose pointer it copies when the fixture is built.
    CSeq* seq = project.seq;
};

TEST_F(WorkFileLoops, SettingsGoToTheStreamsByTrackPosition) {
    LpAudioSide audio;
    LpBytes settings;
    // The first stream loops; its markers come out of order.
    LpSettings(settings, 1, 0, {{1, 2, 0, 0x30000, 0x10000}, {0, 0, 1, 0x20000, 0xFFFFFFFFFFFFFFFFull}});
    LpSettings(settings, 0, 0, {});  // present but not looping
    settings.u32(0);                 // the third stream has no settings
    LpBytes b = ThreeTracks();
    wrk_test::Chunk(b, 98, settings.data());
    ASSERT_EQ(LpRead(seq, b, 3), 21);

    CStream* first = Stream(0);
    ASSERT_NE(first, nullptr);
    CStreamLoopRemix* loop = first->GetLoopRemix();
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->IsEnabled());
    EXPECT_TRUE(loop->IsLoopClip());
    const CStreamLoopRemix::WorkFileFields& f = loop->WorkFile();
    EXPECT_EQ(f.third, 3u);
    EXPECT_EQ(f.fourth, 4u);
    EXPECT_EQ(f.fifth, 5u);
    EXPECT_EQ(f.eighth, 8u);
    EXPECT_EQ(f.seventh, 0x0000000700000007ull);
    EXPECT_EQ(f.rangeStart, 100u);
    EXPECT_EQ(f.rangeEnd, 2000u);
    EXPECT_EQ(f.ninth, 9u);
    EXPECT_EQ(f.tenth, 10u);
    // A looping stream whose count was left 0 gets the events of one loop.
    EXPECT_EQ(f.sixth, static_cast<std::uint32_t>(loop->GetEventCountAt(1)));
    // Without this the comparison above would also hold if both counts were 0.
    EXPECT_NE(f.sixth, 0u);
    const std::vector<CStreamLoopRemix::Transient> transients = {{1000, 0.75f}, {5000, 1.5f}};
    EXPECT_EQ(loop->Transients(), transients);
    const auto& markers = loop->GetMarkerManager().GetMarkers();
    ASSERT_EQ(markers.size(), 2u);
    // The marker at 0x20000 was written second but is expected first: the manager holds markers by
    // position, not in file order.
    EXPECT_EQ(markers[0].position, 0x20000);
    EXPECT_EQ(markers[0].kind, 1u);
    // The stored 0xFFFFFFFFFFFFFFFF reads back as a signed -1.
    EXPECT_EQ(markers[0].replacedPosition, -1);
    EXPECT_EQ(markers[1].position, 0x30000);
    EXPECT_EQ(markers[1].kind, 0u);
    EXPECT_EQ(markers[1].deleted, 1u);
    EXPECT_EQ(markers[1].replaces, 2u);
    EXPECT_EQ(markers[1].replacedPosition, 0x10000);

    CStream* second = Stream(1);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->GetLoopRemix(), nullptr);
    EXPECT_FALSE(second->GetLoopRemix()->IsEnabled());
    // The count is filled in only for a looping stream; here the stored 0 stays.
    EXPECT_EQ(second->GetLoopRemix()->WorkFile().sixth, 0u);
    ASSERT_NE(Stream(2), nullptr);
    EXPECT_EQ(Stream(2)->GetLoopRemix(), nullptr);
    // Two streams received settings, yet the audio side is asked once for the whole read.
    EXPECT_EQ(audio.refreshes, 1);
}

TEST_F(WorkFileLoops, NoSettingsAskNoRefresh) {
    LpAudioSide audio;
    LpBytes b = ThreeTracks();
    // One absent flag for each of the three streams, so the chunk is complete and reads well.
    wrk_test::Chunk(b, 98, LpBytes().u32(0).u32(0).u32(0).data());
    ASSERT_EQ(LpRead(seq, b, 3), 21);
    for (std::int32_t position = 0; position < 3; ++position)
        EXPECT_EQ(Stream(position)->GetLoopRemix(), nullptr);
    EXPECT_EQ(audio.refreshes, 0);
}

TEST_F(WorkFileLoops, CutSettingsAndHugeCountsAreShortReads) {
    LpBytes whole;
    // One marker brings the body to 80 + 32 = 112 bytes, so the cuts below run from 0 to 111 bytes
    // and leave the whole body out.
    LpSettings(whole, 1, 6, {{0, 0, 0, 0x10000, 0}});
    const LpBody body = whole.data();
    // Every cut of the first stream's settings; a transient or marker count
    // far beyond the chunk fails at its first missing entry.
    std::vector<LpBody> damaged;
    for (std::size_t cut = 0; cut < body.size(); ++cut)
        damaged.push_back(body), damaged.back().resize(cut);
    LpBytes transients;
    // The same fields as LpSettings up to the transient count, 56 bytes. The first body then
    // claims 0xFFFFFFFF transients, the second no transients and 0xFFFFFFFF markers.
    transients.u32(1).u32(1).u32(1).u32(3).u32(4).u32(5).u32(6).u32(8).u64(7).u32(1).u32(2).u32(9).u32(10);
    damaged.push_back(LpBytes(transients).u32(0xFFFFFFFF).data());
    damaged.push_back(LpBytes(transients).u32(0).u32(0xFFFFFFFF).data());
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        track_fuzz::Project fresh;
        fresh.factory.last->topology.nextNodeId = 100;
        LpBytes b = wrk_test::Head(10);
        wrk_test::Chunk(b, 2, LpOneNote(1, 0));
        wrk_test::Chunk(b, 98, damaged[i]);
        // 32 more bytes follow the damaged chunk. A reader that ran past the chunk's end would
        // find data here and might not report the short read.
        wrk_test::Chunk(b, 106, LpBody(0x20, 0));
        EXPECT_EQ(LpRead(fresh.seq, b, 1), 4);
    }
}

constexpr GUID kLpClip = platform::com::guidOf("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

LpBytes& LpClipProperties(LpBytes& b, const GUID& clip, std::uint32_t base) {
    // An entry takes 48 bytes: the GUID, five values and three zero words. Values 1, 2 and 5 are
    // the clip's trim, 3 and 4 its range, so base 100 gives trim 101, 102, 105 and range 103 to
    // 104.
    b.guid(clip).u32(base + 1).u32(base + 2).u32(base + 3).u32(base + 4).u32(base + 5);
    return b.u32(0).u32(0).u32(0);
}

struct WorkFileClipProperties : WorkFileLoops {
    // A stream whose clip the project knows under kLpClip.
    CClip* KnownClip() {
        LpBytes b = wrk_test::Head(10);
        wrk_test::Chunk(b, 2, LpOneNote(1, 0));
        // A null return reports the failure to the caller, because gtest's ASSERT macros can't be
        // used in a function that returns a value.
        if (LpRead(seq, b, 1) != 21 || !Stream(0) || !Stream(0)->GetClipPtr())
            return nullptr;
        CClip* clip = Stream(0)->GetClipPtr();
        // Entering the clip under a fixed GUID lets a later chunk 99 name it. The caller must read
        // that chunk into the same project.
        seq->GetClipDict()->SetAt(kLpClip, clip);
        return clip;
    }
};

TEST_F(WorkFileClipProperties, TrimRangeAndStartReachTheClip) {
    CClip* clip = KnownClip();
    ASSERT_NE(clip, nullptr);
    LpBytes props;
    LpClipProperties(props, kLpClip, 0);
    LpClipProperties(props, kLpClip, 100);  // a later entry for the clip wins
    LpBytes b = wrk_test::Head(10);
    wrk_test::Chunk(b, 99, props.data());
    ASSERT_EQ(LpRead(seq, b, 1), 21);
    EXPECT_EQ(clip->GetWorkFileTrim(), (CClip::WorkFileTrim{101, 102, 105}));
    std::int32_t start = 0, end = 0;
    ASSERT_EQ(clip->GetRange(&start, &end), S_OK);
    EXPECT_EQ(start, 103);
    EXPECT_EQ(end, 104);
}

TEST_F(WorkFileClipProperties, UnknownClipsAndCutEntriesAreShortReads) {
    LpBytes whole;
    LpClipProperties(whole, kLpClip, 0);
    const LpBody body = whole.data();
    std::vector<LpBody> damaged;
    // Entries follow each other without a count, so an empty chunk would simply hold none; the
    // cuts start at 1 byte.
    for (std::size_t cut = 1; cut < body.size(); ++cut)
        damaged.push_back(body), damaged.back().resize(cut);
    LpBytes unknown;
    LpClipProperties(unknown, platform::com::guidOf("00000000-0000-0000-0000-000000000001"), 0);
    damaged.push_back(unknown.data());
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        track_fuzz::Project fresh;
        fresh.factory.last->topology.nextNodeId = 100;
        CClip* clip = nullptr;
        {
            LpBytes b = wrk_test::Head(10);
            wrk_test::Chunk(b, 2, LpOneNote(1, 0));
            ASSERT_EQ(LpRead(fresh.seq, b, 1), 21);
            CTrack* track = nullptr;
            ASSERT_EQ(fresh.seq->GetTrack(0, &track), S_OK);
            clip = track->GetStreamAt(0)->GetClipPtr();
            ASSERT_NE(clip, nullptr);
            fresh.seq->GetClipDict()->SetAt(kLpClip, clip);
        }
        LpBytes b = wrk_test::Head(10);
        wrk_test::Chunk(b, 99, damaged[i]);
        wrk_test::Chunk(b, 106, LpBody(0x20, 0));
        EXPECT_EQ(LpRead(fresh.seq, b, 1), 4);
        // Nothing of a cut entry reaches the clip. At 40 bytes the GUID and all five values (16 +
        // 20 = 36 bytes) are there and only the trailing zeros are short, yet the trim is still
        // the default.
        EXPECT_EQ(clip->GetWorkFileTrim(), CClip::WorkFileTrim{});
    }
}

}  // namespace
