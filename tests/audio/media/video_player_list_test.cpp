// The video player list: timeline order and lanes, the current clip, blank
// placeholders, trimmed frame counts and duplicating a list for a mixdown.
#include "audio/media/video/video_player_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/data/last_audio_error.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/persist_fixtures.h"

namespace {

// Times here count 100-nanosecond units, so ten million make a second. Tests that pass bare
// numbers such as 12 and 8 use the same units; only the order and the overlaps matter there.
constexpr std::int64_t kSecond = 10'000'000;

// Adds a file clip of the length (whole file playing) at the offset.
CVideoClip* VplAddClip(CVideoPlayerList& list, const char16_t* path, std::int64_t offset,
                       std::int64_t length) {
    // The clip belongs to the list: callers use the pointer while the list holds the clip and do
    // not delete it.
    CVideoClip* clip = nullptr;
    EXPECT_EQ(list.AddFile(path, &clip, false), S_OK);
    // EXPECT_EQ records a failed add but lets the function run on, and ASSERT_EQ cannot be used in
    // a function that returns a value, so the null pointer has to be caught here before the calls
    // below.
    if (clip == nullptr)
        return nullptr;
    clip->SetLength(length, true);
    // A just added clip is the current one, so the current index finds it wherever the list has
    // sorted it. The length is set before this move, so the clip already has its final extent when
    // it takes its place on the timeline.
    EXPECT_EQ(list.SetOffsetAt(list.GetCurrentIndex(), offset), S_OK);
    return clip;
}

// What probing finds in a file with video and sound.
void VplProbe(CVideoClip& clip) {
    // Only the major types are filled in. That is enough for the clip to count as valid, which
    // CopyTo asks of each clip it duplicates; a clip that skips this step is refused there.
    CMediaType stream, video, audio;
    stream.majortype = MEDIATYPE_Stream;
    video.majortype = MEDIATYPE_Video;
    audio.majortype = MEDIATYPE_Audio;
    clip.SetMediaTypes(stream, video, audio);
}

TEST(VideoPlayerListTest, ClipsTakeTheFirstLaneWhereTheyOverlapNothing) {
    CVideoPlayerList list;
    // The clips cover 12 to 20, 0 to 10 and 5 to 15. In timeline order a takes lane 0, b overlaps
    // a and goes to lane 1, and c overlaps b but starts after a has ended, so lane 0 is free for
    // it again.
    CVideoClip* c = VplAddClip(list, u"/v/c.avi", 12, 8);
    CVideoClip* a = VplAddClip(list, u"/v/a.avi", 0, 10);
    CVideoClip* b = VplAddClip(list, u"/v/b.avi", 5, 10);
    ASSERT_NE(c, nullptr);
    // Timeline order, whatever order they came in.
    EXPECT_EQ(list.GetAt(0), a);
    EXPECT_EQ(list.GetAt(1), b);
    EXPECT_EQ(list.GetAt(2), c);
    EXPECT_EQ(a->GetLane(), 0);
    EXPECT_EQ(b->GetLane(), 1);
    EXPECT_EQ(c->GetLane(), 0);
    EXPECT_EQ(list.GetLaneCount(), 2);

    // Covers 8 to 13: it meets a (until 10) and c (from 12) in lane 0 and b in lane 1, so a third
    // lane has to open.
    CVideoClip* d = VplAddClip(list, u"/v/d.avi", 8, 5);
    EXPECT_EQ(d->GetLane(), 2);
    EXPECT_EQ(list.GetLaneCount(), 3);

    // Clips that only touch share a lane.
    CVideoPlayerList touching;
    // The first clip ends at 100, just where the second starts. The end of a clip is exclusive, so
    // this is no overlap.
    CVideoClip* first = VplAddClip(touching, u"/v/1.avi", 0, 100);
    CVideoClip* second = VplAddClip(touching, u"/v/2.avi", 100, 50);
    EXPECT_EQ(first->GetLane(), 0);
    EXPECT_EQ(second->GetLane(), 0);
}

TEST(VideoPlayerListTest, TheAddedClipIsCurrentAndMovesWithItsOffset) {
    CVideoPlayerList list;
    // The two older clips sit at 50 and 90 seconds, so moving the new one to 70 must put it
    // between them. An index kept from before the move could then name another clip, which is why
    // the checks compare pointers.
    CVideoClip* late = VplAddClip(list, u"/v/late.avi", 50 * kSecond, kSecond);
    CVideoClip* later = VplAddClip(list, u"/v/later.avi", 90 * kSecond, kSecond);
    CVideoClip* added = nullptr;
    ASSERT_EQ(list.AddFile(u"/v/new.avi", &added, false), S_OK);
    EXPECT_EQ(list.GetAt(list.GetCurrentIndex()), added);

    // Setting the current clip's offset moves the new clip, not an older one.
    ASSERT_EQ(list.SetOffsetAt(list.GetCurrentIndex(), 70 * kSecond), S_OK);
    EXPECT_EQ(added->GetOffset(), 70 * kSecond);
    EXPECT_EQ(late->GetOffset(), 50 * kSecond);
    EXPECT_EQ(later->GetOffset(), 90 * kSecond);
    EXPECT_EQ(list.GetAt(0), late);
    EXPECT_EQ(list.GetAt(1), added);
    EXPECT_EQ(list.GetAt(2), later);
    EXPECT_EQ(list.GetCount(0), 3);
}

TEST(VideoPlayerListTest, RefusedChangesRecordTheirStatus) {
    CVideoPlayerList list;
    VplAddClip(list, u"/v/a.avi", 10, 10);
    struct Case {
        const char* what;
        std::int32_t index;
        std::int64_t offset;
    };
    // The list holds one clip, so 0 is the sole valid index and 1, equal to the count, is already
    // out of range. An offset below zero is refused even for a valid index.
    const Case cases[] = {
        {"negative offset", 0, -1},
        {"index -1", -1, 5},
        {"index past the end", 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops whatever status an earlier call recorded, so the read after SetOffsetAt can only
        // show what that call left.
        TakeLastAudioError();
        EXPECT_EQ(list.SetOffsetAt(c.index, c.offset), E_INVALIDARG);
        EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG);
        EXPECT_EQ(list.GetAt(0)->GetOffset(), 10);
    }
    EXPECT_EQ(list.SetCurrentIndex(1), E_INVALIDARG);
    EXPECT_EQ(list.RemoveAt(3), E_INVALIDARG);
    // The clip is 10 long: a stop at 11 lies past its end, and in the next call the start comes
    // after the stop. Both ranges are refused rather than cut to fit.
    EXPECT_EQ(list.GetAt(0)->SetTrim(5, 11), E_INVALIDARG);
    EXPECT_EQ(list.GetAt(0)->SetTrim(6, 5), E_INVALIDARG);
    EXPECT_EQ(list.GetCount(1), 1);
}

TEST(VideoPlayerListTest, BlankPlaceholdersFollowAnAviClipOnly) {
    struct Case {
        const char* what;
        const char16_t* first;
        HRESULT blank;
    };
    // A null path asks for a blank clip. The AVI case has its extension in capitals, so the kind
    // must be found without regard to case. An empty list accepts a blank clip too, since no clip
    // of another kind is there.
    const Case cases[] = {
        {"empty list", nullptr, S_OK},
        {"AVI", u"/v/a.AVI", S_OK},
        {"MPEG", u"/v/a.mpg", E_INVALIDARG},
        {"QuickTime", u"/v/a.mov", E_INVALIDARG},
        {"Windows Media", u"/v/a.wmv", E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVideoPlayerList list;
        if (c.first != nullptr) {
            ASSERT_EQ(list.AddFile(c.first, nullptr, false), S_OK);
        }
        // A nonzero argument counts blank clips as well, zero only those with a file. In the AVI
        // case the full count goes from 1 to 2 while the other stays 1; in the MPEG case both stay
        // 1.
        const std::int32_t before = list.GetCount(1);
        EXPECT_EQ(list.AddFile(nullptr, nullptr, false), c.blank);
        EXPECT_EQ(list.GetCount(1), before + (c.blank == S_OK ? 1 : 0));
        // Blank clips are not counted as real ones.
        EXPECT_EQ(list.GetCount(0), c.first != nullptr ? 1 : 0);
    }
}

TEST(VideoPlayerListTest, RemovingTheLastRealClipTakesTheBlankOnesToo) {
    CVideoPlayerList list;
    VplAddClip(list, u"/v/a.avi", 0, 10);
    VplAddClip(list, u"/v/b.avi", 20, 10);
    ASSERT_EQ(list.AddFile(nullptr, nullptr, false), S_OK);
    ASSERT_EQ(list.GetCount(1), 3);
    // The blank clip (offset 0) follows a, which came first at that offset;
    // removing b makes the clip before it current.
    ASSERT_TRUE(list.GetAt(1)->IsBlank());
    ASSERT_EQ(list.RemoveAt(2), S_OK);
    EXPECT_EQ(list.GetCurrentIndex(), 1);
    EXPECT_EQ(list.GetCount(0), 1);
    EXPECT_EQ(list.GetCount(1), 2);
    // This takes out a, the last clip with a file. The full count therefore drops from 2 to 0 in
    // one call, and with nothing left the current index becomes -1.
    ASSERT_EQ(list.RemoveAt(0), S_OK);
    EXPECT_EQ(list.GetCount(1), 0);
    EXPECT_EQ(list.GetCurrentIndex(), -1);
}

TEST(VideoPlayerListTest, ClipMeasures) {
    CVideoClip* clip = nullptr;
    CVideoPlayerList list;
    ASSERT_EQ(list.AddFile(u"/v/take.avi", &clip, false), S_OK);
    // No frame rate known for the file: the usual 30 frames a second.
    EXPECT_DOUBLE_EQ(clip->GetFrameRate(), 30.0);
    EXPECT_EQ(clip->GetKind(), ClipKindAvi);
    clip->SetLength(10 * kSecond, true);
    clip->SetFrameCount(100);
    ASSERT_EQ(clip->SetTrim(2 * kSecond, 7 * kSecond), S_OK);
    // The trim keeps 5 of 10 seconds, so half of the 100 frames set above remain. The count is
    // scaled from the file's own frames, not from the 30 a second assumed without a known rate,
    // which would give 150.
    EXPECT_EQ(clip->GetFrameCount(false), 50);
    EXPECT_EQ(clip->GetFrameCount(true), 100);
    EXPECT_EQ(list.GetTotalLength(false), 5 * kSecond);
    EXPECT_EQ(list.GetTotalLength(true), 10 * kSecond);
    EXPECT_EQ(list.GetTotalFrames(false), 50);

    // A shorter file cuts the trim range back; a reset plays it whole.
    clip->SetLength(4 * kSecond, false);
    // The trim was 2 to 7 seconds. With 4 seconds of file only the stop moves, to 4; with 1 second
    // the start is cut back as well, leaving the empty range 1 to 1 rather than a start behind the
    // stop.
    std::int64_t start = 0, stop = 0;
    clip->GetTrim(&start, &stop);
    EXPECT_EQ(start, 2 * kSecond);
    EXPECT_EQ(stop, 4 * kSecond);
    clip->SetLength(kSecond, false);
    clip->GetTrim(&start, &stop);
    EXPECT_EQ(start, kSecond);
    EXPECT_EQ(stop, kSecond);
    clip->SetLength(3 * kSecond, true);
    clip->GetTrim(&start, &stop);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(stop, 3 * kSecond);

    // A blank clip alone in a list of its own counts its whole length and
    // never overflows the total.
    CVideoPlayerList blanks;
    ASSERT_EQ(blanks.AddFile(nullptr, nullptr, false), S_OK);
    ASSERT_EQ(blanks.AddFile(nullptr, nullptr, false), S_OK);
    // Two blank clips are in the list, yet the expected total is a single kUnmeasured, not the sum
    // of two.
    EXPECT_EQ(blanks.GetTotalLength(true), CVideoClip::kUnmeasured);
}

TEST(VideoPlayerListTest, CopyDuplicatesEveryClipAndTheCurrentOne) {
    CVideoPlayerList list;
    CVideoClip* a = VplAddClip(list, u"/v/a.avi", 0, 10 * kSecond);
    CVideoClip* b = VplAddClip(list, u"/v/b.mpg", 20 * kSecond, 10 * kSecond);
    // Both clips must look probed, or the copy below would fail with E_INVALIDARG.
    VplProbe(*a);
    VplProbe(*b);
    ASSERT_EQ(b->SetTrim(kSecond, 4 * kSecond), S_OK);
    // Adding b made it current. Going back to index 0 makes the check meaningful: a copy that
    // merely left its last added clip current would report 1.
    ASSERT_EQ(list.SetCurrentIndex(0), S_OK);

    CVideoPlayerList copy;
    VplAddClip(copy, u"/v/old.avi", 0, kSecond);  // emptied first
    IVideoPlayerList& destination = copy;
    // Called through the interface on both sides, as code that knows only IVideoPlayerList would
    // do. The next test calls the overload that takes the list class itself.
    ASSERT_EQ(static_cast<IVideoPlayerList&>(list).CopyTo(&destination), S_OK);
    ASSERT_EQ(copy.GetCount(1), 2);
    EXPECT_EQ(copy.GetCount(0), 2);
    EXPECT_EQ(copy.GetCurrentIndex(), 0);
    for (std::int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CVideoClip* source = list.GetAt(i);
        const CVideoClip* dup = copy.GetAt(i);
        ASSERT_NE(dup, nullptr);
        EXPECT_NE(dup, source);
        EXPECT_EQ(dup->GetPath(), source->GetPath());
        EXPECT_EQ(dup->GetOffset(), source->GetOffset());
        // True asks for the whole file, false for the trimmed part. For b these are 10 and 3
        // seconds, so a copy that lost the trim range would show up in the second comparison.
        EXPECT_EQ(dup->GetLength(true), source->GetLength(true));
        EXPECT_EQ(dup->GetLength(false), source->GetLength(false));
        EXPECT_EQ(dup->GetKind(), source->GetKind());
        EXPECT_TRUE(dup->IsValid());
    }
    // The copy is independent of the original.
    list.RemoveAll();
    EXPECT_EQ(copy.GetCount(1), 2);
}

TEST(VideoPlayerListTest, AFailedCopyIsRecordedAndLeavesAConsistentList) {
    CVideoPlayerList list;
    VplProbe(*VplAddClip(list, u"/v/a.avi", 0, 10));
    VplAddClip(list, u"/v/unprobed.avi", 20, 10);  // not valid: nothing probed it
    VplProbe(*VplAddClip(list, u"/v/c.avi", 40, 10));
    // Index 2 is valid in the original but past the end of the copy, which receives two clips.
    // Taking the number over unchanged would leave the copy with a current index that names no
    // clip.
    ASSERT_EQ(list.SetCurrentIndex(2), S_OK);

    CVideoPlayerList copy;
    TakeLastAudioError();
    EXPECT_EQ(list.CopyTo(copy), E_INVALIDARG);
    EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG);
    // The clips that could be copied are there, and the counts and the
    // current clip describe them rather than the original.
    ASSERT_EQ(copy.GetCount(1), 2);
    // The clip after the refused one has arrived as well: a failure on one clip is reported at the
    // end but does not stop the others.
    EXPECT_EQ(copy.GetCount(0), 2);
    EXPECT_NE(copy.GetAt(copy.GetCurrentIndex()), nullptr);

    // A second implementation of the interface, there to show that CopyTo checks what kind of list
    // it is given and refuses one that is not a CVideoPlayerList.
    struct OtherList final : IVideoPlayerList {
        std::int64_t GetTotalLength() override { return 0; }
        std::int32_t GetCount(BOOL) override { return 0; }
        std::int32_t GetCurrentIndex() override { return -1; }
        HRESULT RemoveAll() override { return S_OK; }
    } other;
    EXPECT_EQ(list.CopyTo(&other), E_INVALIDARG);
}


// The project record of one clip.
persist_test::Bytes& VplRecord(persist_test::Bytes& bytes, std::string_view path,
                               std::int64_t offset, std::int64_t start, std::int64_t stop) {
    // The length counts the path's bytes and the closing zero. "/v/a.avi" has 8 bytes, so the
    // field holds 9 and the record takes 2 + 9 + 24 = 35 bytes. A list is a 16-bit count followed
    // by such records.
    return bytes.u16(static_cast<std::uint16_t>(path.size() + 1))
        .text(path)
        .u8(0)
        .u64(static_cast<std::uint64_t>(offset))
        .u64(static_cast<std::uint64_t>(start))
        .u64(static_cast<std::uint64_t>(stop));
}

// Saving and loading the list in a project: video files on disk in a
// folder of the test's own.
class VideoListRecordTest : public ::testing::Test {
protected:
    // Creates the file and gives its path.
    std::u16string File(const std::string& leaf) const {
        // The content is no real video: loading accepts it, so the tests need only a file that
        // exists under the right extension. The temporary stream closes at the end of the
        // statement, so the file is written before its path is returned.
        std::ofstream(home_.path() / leaf) << "video";
        return platform::text::fromUtf8((home_.path() / leaf).string());
    }
    // Records hold the path in this narrow encoding, so lengths must be taken from the converted
    // text and not from the UTF-16 string.
    std::string Ansi(const std::u16string& path) const { return platform::text::toAnsi(path); }

    vexil_test::ScopedConfigFolder home_;
};

TEST_F(VideoListRecordTest, SaveWritesTheClipsWithFilesInTimelineOrder) {
    CVideoPlayerList list;
    CVideoClip* late = VplAddClip(list, u"/v/caf\u00e9.avi", 20 * kSecond, 10 * kSecond);
    ASSERT_EQ(late->SetTrim(kSecond, 4 * kSecond), S_OK);
    VplAddClip(list, u"/v/a.avi", 0, 5 * kSecond);
    ASSERT_EQ(list.AddFile(nullptr, nullptr, false), S_OK);
    ASSERT_EQ(list.GetCount(TRUE), 3);

    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(list.Save(stream.Get()), S_OK);
    persist_test::Bytes expected;
    // Two and not three: the blank clip has no file to name and is left out of the project.
    expected.u16(2);
    VplRecord(expected, "/v/a.avi", 0, 0, 5 * kSecond);
    // The path's text is Windows-1252: one byte for the accented letter.
    VplRecord(expected, "/v/caf\xE9.avi", 20 * kSecond, kSecond, 4 * kSecond);
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), expected.data());

    CVideoPlayerList empty;
    auto none = persist_test::MemoryStream();
    ASSERT_EQ(empty.Save(none.Get()), S_OK);
    // An empty list still writes its count, two zero bytes, so that a load finds something to
    // read.
    EXPECT_EQ(persist_test::StreamBytes(none.Get()), (persist_test::Image{0, 0}));
}

TEST_F(VideoListRecordTest, ALoadedListIsTheSavedOne) {
    const std::u16string first = File("first.avi");
    const std::u16string second = File("second.avi");
    CVideoPlayerList list;
    CVideoClip* a = VplAddClip(list, first.c_str(), 3 * kSecond, 10 * kSecond);
    ASSERT_EQ(a->SetTrim(2 * kSecond, 6 * kSecond), S_OK);
    VplAddClip(list, second.c_str(), 5 * kSecond, 8 * kSecond);
    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(list.Save(stream.Get()), S_OK);
    const persist_test::Image image = persist_test::StreamBytes(stream.Get());

    CVideoPlayerList loaded;
    VplAddClip(loaded, u"/v/stale.avi", 0, kSecond);
    auto in = persist_test::MemoryStream(image);
    ASSERT_EQ(loaded.Load(in.Get(), false), S_OK);
    ASSERT_EQ(loaded.GetCount(TRUE), 2);
    // The second clip was current when the list was saved, but the record has no field for that; a
    // loaded list starts at index 0 here.
    EXPECT_EQ(loaded.GetCurrentIndex(), 0);
    struct Expected {
        std::u16string path;
        std::int64_t offset, start, stop;
        std::int32_t lane;
    };
    // The first clip plays 4 seconds from 3, thus until 7, and the second starts at 5, so they
    // overlap and need two lanes. Lanes are not in the record either: the load has to work them
    // out again.
    const Expected clips[] = {{first, 3 * kSecond, 2 * kSecond, 6 * kSecond, 0},
                              {second, 5 * kSecond, 0, 8 * kSecond, 1}};
    for (std::int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CVideoClip* clip = loaded.GetAt(i);
        // Starting from -1, which is no valid trim value, keeps an output that was not filled in
        // from passing as a start of 0.
        std::int64_t start = -1, stop = -1;
        clip->GetTrim(&start, &stop);
        EXPECT_EQ(clip->GetPath(), clips[i].path);
        EXPECT_EQ(clip->GetOffset(), clips[i].offset);
        EXPECT_EQ(start, clips[i].start);
        EXPECT_EQ(stop, clips[i].stop);
        EXPECT_EQ(clip->GetLane(), clips[i].lane);
    }
    auto again = persist_test::MemoryStream();
    ASSERT_EQ(loaded.Save(again.Get()), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(again.Get()), image);
}

TEST_F(VideoListRecordTest, AMissingFileBecomesABlankClipOfItsTrimmedLength) {
    const std::u16string present = File("present.avi");
    persist_test::Bytes bytes;
    bytes.u16(2);
    VplRecord(bytes, Ansi(present), kSecond, 0, 2 * kSecond);
    VplRecord(bytes, Ansi(platform::text::fromUtf8((home_.path() / "gone.avi").string())),
              7 * kSecond, 2 * kSecond, 5 * kSecond);
    CVideoPlayerList list;
    auto stream = persist_test::MemoryStream(bytes);
    // The result 1 is a success code, so a plain SUCCEEDED test does not tell this load from a
    // complete one. A caller that wants to report missing files must compare with S_OK.
    ASSERT_EQ(list.Load(stream.Get(), false), 1);
    ASSERT_EQ(list.GetCount(TRUE), 2);
    EXPECT_EQ(list.GetCount(FALSE), 1);
    const CVideoClip* blank = list.GetAt(0);
    ASSERT_TRUE(blank->IsBlank());
    // The recorded offset of 7 seconds is not kept. The blank clip goes to 0 and so sorts ahead of
    // the present clip at 1 second, which is why that one is at index 1.
    EXPECT_EQ(blank->GetOffset(), 0);
    EXPECT_EQ(blank->GetLength(false), 3 * kSecond);
    EXPECT_EQ(blank->GetLength(true), 3 * kSecond);
    // The clip with a file is the current one.
    EXPECT_EQ(list.GetCurrentIndex(), 1);
    EXPECT_EQ(list.GetAt(1)->GetPath(), present);

    // With every file gone nothing is left, but the load still says so.
    persist_test::Bytes gone;
    gone.u16(1);
    VplRecord(gone, "/no/such/clip.avi", 0, 0, kSecond);
    auto goneStream = persist_test::MemoryStream(gone);
    // The single record turns into a blank clip with no real clip beside it, and blank clips do
    // not stay on their own after a load. The two clips of the earlier load are gone too.
    EXPECT_EQ(list.Load(goneStream.Get(), true), 1);
    EXPECT_EQ(list.GetCount(TRUE), 0);
    EXPECT_EQ(list.GetCurrentIndex(), -1);
}

TEST_F(VideoListRecordTest, ABlankClipAfterAnMpegClipEmptiesTheList) {
    const std::u16string mpeg = File("film.mpg");
    persist_test::Bytes bytes;
    bytes.u16(2);
    VplRecord(bytes, Ansi(mpeg), 0, 0, kSecond);
    VplRecord(bytes, "/no/such/clip.avi", 0, 0, kSecond);
    CVideoPlayerList list;
    auto stream = persist_test::MemoryStream(bytes);
    // The missing second file calls for a blank clip, which may not follow an MPEG clip, as with
    // AddFile. The film itself could be loaded but is dropped too, so a failed load does not leave
    // half a project behind.
    EXPECT_EQ(list.Load(stream.Get(), false), E_INVALIDARG);
    EXPECT_EQ(list.GetCount(TRUE), 0);
}

TEST_F(VideoListRecordTest, ADamagedRecordEmptiesTheList) {
    const std::u16string present = File("present.avi");
    persist_test::Bytes whole;
    whole.u16(2);
    VplRecord(whole, Ansi(present), 0, 0, kSecond);
    VplRecord(whole, Ansi(present), kSecond, 0, kSecond);
    const persist_test::Image full = whole.data();
    // The offset at which the second record begins: the count, the path's length field, the path
    // with its closing zero, and three 8-byte times. Cutting there leaves a whole first record
    // under a count that promises two.
    const std::size_t firstRecord = 2 + 2 + Ansi(present).size() + 1 + 24;

    struct Damaged {
        const char* name;
        persist_test::Image bytes;
    };
    // Each image ends inside or just before a different field. Six bytes hold the count, the path
    // length and two bytes of the path; dropping the last three leaves five of the eight bytes of
    // the final stop time.
    std::vector<Damaged> cases = {
        {"no count", {}},
        {"half a count", {1}},
        {"no path length", {1, 0}},
        {"short path", persist_test::Image(full.begin(), full.begin() + 6)},
        {"second record cut in its trim", persist_test::Image(full.begin(), full.end() - 3)},
        {"second record missing", persist_test::Image(full.begin(), full.begin() + firstRecord)},
    };
    persist_test::Bytes tooLong;
    // The record is complete in every other way, with 520 characters and a zero making 521, so
    // only the limit on the length can refuse it.
    tooLong.u16(1).u16(521).text(std::string(520, 'a')).u8(0).u64(0).u64(0).u64(1);
    cases.push_back({"path over 520 bytes", tooLong.data()});

    for (const Damaged& d : cases) {
        SCOPED_TRACE(d.name);
        CVideoPlayerList list;
        // A clip from before the load shows that a damaged record empties the list instead of
        // leaving the old content in place.
        VplAddClip(list, u"/v/before.avi", 0, kSecond);
        auto stream = persist_test::MemoryStream(d.bytes);
        EXPECT_EQ(list.Load(stream.Get(), false), E_FAIL);
        EXPECT_EQ(list.GetCount(TRUE), 0);
        EXPECT_EQ(list.GetCurrentIndex(), -1);
    }
    // The longest path the record allows is read.
    persist_test::Bytes longest;
    longest.u16(1).u16(520).text(std::string(519, 'a')).u8(0).u64(0).u64(0).u64(1);
    CVideoPlayerList list;
    auto stream = persist_test::MemoryStream(longest);
    // 519 characters and the zero make exactly 520. The result is 1 and not E_FAIL: the record was
    // read in full, and only the file it names is missing.
    EXPECT_EQ(list.Load(stream.Get(), false), 1);
}

}  // namespace
