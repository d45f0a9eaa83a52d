// A track's list of audio events: its order, its bounds, cursor placing and
// the segments it hands out window by window; and the track entry's
// duration, clipped range and attachment.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/last_audio_error.h"
#include "tests/Automation/fake_automation_doc.h"
#include "interfaces/topology_edit_guard.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_server.h"

namespace {

struct ListClipDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};
using ListClipPtr = std::unique_ptr<CAudEvent, ListClipDeleter>;
using SegmentList = std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>>;

class AudEventListTest : public ::testing::Test {
protected:
    // An entry of a silent clip of `length` frames at `start`.
    CAudEventInTrack Entry(std::int32_t start, std::int32_t length) {
        clips_.emplace_back(CAudEvent::Create());
        if (length > 0) {
            EXPECT_EQ(clips_.back()->InsertSilence(0, length), 1);
        }
        return CAudEventInTrack(clips_.back().get(), start);
    }
    static SegmentList Segments(const AudSegmentBuffer& buffer) {
        SegmentList out;
        for (std::int32_t i = 0; i < buffer.used; ++i) {
            const AudSegment& s = buffer.slots[std::size_t(i)];
            out.emplace_back(s.index, s.start, s.end);
        }
        return out;
    }

    std::vector<ListClipPtr> clips_;
    CAudEventList list_;
};

TEST_F(AudEventListTest, OneEventPlacesBeforeAndAfterItsEnd) {
    ASSERT_EQ(list_.Insert(Entry(0, 1000)), 0);
    AudEventCursor& cursor = list_.StreamCursor();
    ASSERT_TRUE(list_.FindEventAtTime(500, cursor));
    EXPECT_EQ(cursor.current, 0);
    ASSERT_TRUE(list_.FindEventAtTime(1000, cursor));
    EXPECT_EQ(cursor.current, 1);
    // Out of range reads the empty entry.
    EXPECT_EQ(list_.GetEntry(1).event, nullptr);
    EXPECT_EQ(list_.GetEntry(-1).GetStart(), 0x7FFFFFFF);
}

TEST_F(AudEventListTest, OverlappingEventsGetASegmentEach) {
    ASSERT_EQ(list_.Insert(Entry(500, 300)), 0);  // B
    ASSERT_EQ(list_.Insert(Entry(0, 1000)), 0);   // A goes first
    AudEventCursor& cursor = list_.StreamCursor();
    AudSegmentBuffer& segments = list_.StreamSegments();
    ASSERT_TRUE(list_.FindEventAtTime(600, cursor));
    EXPECT_EQ(cursor.current, 1);
    ASSERT_EQ(cursor.depth, 1);
    EXPECT_EQ(cursor.stack[0], 0);
    ASSERT_TRUE(list_.BuildSegments(600, 700, cursor, segments, true));
    EXPECT_EQ(Segments(segments), (SegmentList{{0, 600, 700}, {1, 600, 700}}));

    ASSERT_TRUE(list_.FindEventAtTime(0, cursor));
    ASSERT_TRUE(list_.BuildSegments(0, 2000, cursor, segments, true));
    EXPECT_EQ(Segments(segments), (SegmentList{{0, 0, 1000}, {1, 500, 800}}));
    EXPECT_EQ(cursor.current, 2);

    // Window by window the cursor hands out each part once.
    ASSERT_TRUE(list_.FindEventAtTime(0, cursor));
    SegmentList all;
    for (std::int32_t from = 0; from < 1200; from += 64) {
        ASSERT_TRUE(list_.BuildSegments(from, from + 64, cursor, segments, true));
        for (const auto& s : Segments(segments))
            all.push_back(s);
    }
    std::int32_t covered[2] = {0, 0};
    for (const auto& [index, start, end] : all) {
        ASSERT_LT(start, end);
        covered[index] += end - start;
    }
    EXPECT_EQ(covered[0], 1000);
    EXPECT_EQ(covered[1], 300);

    // A buffer that was never sized for the list overflows instead of
    // growing on the audio path.
    AudSegmentBuffer unsized;
    ASSERT_TRUE(list_.FindEventAtTime(0, cursor));
    TakeLastAudioError();
    EXPECT_FALSE(list_.BuildSegments(0, 100, cursor, unsized, true));
    EXPECT_EQ(TakeLastAudioError(), E_OUTOFMEMORY);
}

TEST_F(AudEventListTest, TouchingWindowsWidenOneSegment) {
    list_.Insert(Entry(0, 1000));
    AudEventCursor& cursor = list_.StreamCursor();
    AudSegmentBuffer& segments = list_.StreamSegments();
    ASSERT_TRUE(list_.FindEventAtTime(0, cursor));
    ASSERT_TRUE(list_.BuildSegments(0, 100, cursor, segments, true));
    EXPECT_EQ(Segments(segments), (SegmentList{{0, 0, 100}}));
    ASSERT_TRUE(list_.BuildSegments(100, 200, cursor, segments, false));
    EXPECT_EQ(Segments(segments), (SegmentList{{0, 0, 200}}));
}

TEST_F(AudEventListTest, LookaheadLeavesTheCursorAtItsMiddle) {
    list_.Insert(Entry(0, 1000));
    list_.Insert(Entry(500, 300));
    list_.Insert(Entry(900, 400));
    AudEventCursor& cursor = list_.LookaheadCursor();
    ASSERT_TRUE(list_.FindEventAtTime(0, cursor));
    ASSERT_TRUE(list_.BuildSegmentsLookahead(0, 1000, 200));
    EXPECT_EQ(Segments(list_.LookaheadSegments()),
              (SegmentList{{0, 0, 1000}, {1, 500, 800}, {2, 900, 1000}}));

    // The same cursor as after [0, 800) alone.
    AudEventCursor& reference = list_.StreamCursor();
    ASSERT_TRUE(list_.FindEventAtTime(0, reference));
    ASSERT_TRUE(list_.BuildSegments(0, 800, reference, list_.StreamSegments(), true));
    EXPECT_EQ(cursor.current, reference.current);
    ASSERT_EQ(cursor.depth, reference.depth);
    for (std::int32_t k = 0; k < cursor.depth; ++k)
        EXPECT_EQ(cursor.stack[std::size_t(k)], reference.stack[std::size_t(k)]);

    EXPECT_FALSE(list_.BuildSegmentsLookahead(0, 100, 200));
    EXPECT_FALSE(list_.BuildSegmentsLookahead(0, 100, -1));
}

TEST_F(AudEventListTest, OrderAndBounds) {
    // Ties on the start: raw start, then the longer first.
    list_.Insert(Entry(100, 50));
    list_.Insert(Entry(100, 200));
    list_.Insert(Entry(0, 10));
    ASSERT_EQ(list_.GetCount(), 3);
    EXPECT_EQ(list_.GetEntry(0).GetStart(), 0);
    EXPECT_EQ(list_.GetEntry(1).event->GetLength(), 200);
    EXPECT_EQ(list_.GetEntry(2).event->GetLength(), 50);
    EXPECT_EQ(list_.LowerBound(100), 1);
    EXPECT_EQ(list_.UpperBound(100), 3);
    EXPECT_EQ(list_.LowerBound(-5), 0);
    EXPECT_EQ(list_.LowerBound(101), 3);
    EXPECT_EQ(list_.GetEndTime(), 300);

    // A sort brings hand-placed entries into order and finds the end.
    list_.EntryAt(0).start = 400;
    list_.Sort();
    EXPECT_EQ(list_.GetEntry(2).GetStart(), 400);
    EXPECT_EQ(list_.GetEndTime(), 410);
    CAudEventInTrack removed;
    ASSERT_TRUE(list_.Remove(2, &removed));
    EXPECT_EQ(removed.GetStart(), 400);
    EXPECT_EQ(list_.GetEndTime(), 300);
    EXPECT_FALSE(list_.Remove(5));
    CAudEventList empty;
    EXPECT_EQ(empty.LowerBound(0), 0);
    empty.Sort();
    EXPECT_EQ(empty.GetEndTime(), 0);
}

TEST_F(AudEventListTest, ProjectClipCutsTheEntry) {
    CClip* clip = nullptr;
    ASSERT_EQ(CClip::Create(&clip), S_OK);
    CAudEventInTrack entry = Entry(100, 500);
    EXPECT_EQ(entry.GetAttachmentId(), GUID_NULL);
    IClip* out = reinterpret_cast<IClip*>(0x1);
    EXPECT_EQ(entry.GetAttachment(&out), S_FALSE);
    EXPECT_EQ(out, nullptr);
    IClipParamCollection* targets = nullptr;
    EXPECT_EQ(entry.QueryAttachment(&targets), E_UNEXPECTED);
    EXPECT_EQ(entry.SetAttachment(clip), S_OK);
    clip->Release();  // the entry holds it now
    GUID id{};
    clip->GetGuid(&id);
    EXPECT_EQ(entry.GetAttachmentId(), id);

    struct Case {
        std::int32_t a, b, start, end;
    };
    const Case cases[] = {
        {0, 1000, 100, 600}, {200, 400, 200, 400}, {600, 900, 600, 600},
        {0, 100, 100, 100},  {50, 300, 100, 300},
    };
    for (const Case& c : cases) {
        clip->SetRange(c.a, c.b);
        std::int32_t s = 0;
        std::int32_t e = 0;
        ASSERT_EQ(entry.GetClippedRange(&s, &e), 1);
        EXPECT_EQ(s, c.start) << c.a << ".." << c.b;
        EXPECT_EQ(e, c.end) << c.a << ".." << c.b;
    }
    std::int32_t unused = 0;
    EXPECT_EQ(entry.GetClippedRange(nullptr, &unused), 0);

    // In a list the clipped range decides the order and the end.
    clip->SetRange(300, 350);
    list_.Insert(Entry(200, 500));
    ASSERT_EQ(list_.Insert(entry), 1);  // cut to start at 300, after 200
    EXPECT_EQ(list_.GetEndTime(), 700);
    list_.RecalcEndTime();
    EXPECT_EQ(list_.GetEndTime(), 700);
    ASSERT_EQ(entry.GetAttachment(&out), S_OK);
    EXPECT_EQ(out, static_cast<IClip*>(clip));
    out->Release();
}

TEST(AudEventInTrack, GrooveClipsFollowTheTempo) {
    automation_test::FakeAutomationDoc automation;
    CAudDocument* doc = CAudDocument::Create(&automation, 44100, 16, 0, nullptr);
    ASSERT_NE(doc, nullptr);
    vexil_test::FakeTimeServer time;
    doc->SetTimeServer(&time);
    ListClipPtr clip(CAudEvent::Create());
    ASSERT_EQ(clip->InsertSilence(0, 88200), 1);
    CAudEventInTrack entry(clip.get(), 44100);
    // Without an active document, and for plain clips, the length.
    EXPECT_EQ(entry.GetDuration(true), 88200);
    SetActiveAudioDocument(doc);
    EXPECT_EQ(entry.GetDuration(true), 88200);
    // Four beats recorded over two seconds; at the tempo map's 100 beats a
    // minute they last 2.4 seconds.
    clip->SetGrooveClip(true);
    clip->SetGrooveTimeScale(4.0 * 62914560.0 / 88200.0);
    time.conversions = 0;
    EXPECT_EQ(entry.GetDuration(true), 105840);
    EXPECT_GT(time.conversions, 0);
    EXPECT_EQ(entry.GetDuration(false), 88200);
    // Eight beats last 4.8 seconds.
    clip->SetGrooveTimeScale(8.0 * 62914560.0 / 88200.0);
    EXPECT_EQ(entry.GetDuration(true), 211680);
    EXPECT_EQ(entry.GetEnd(), 44100 + 211680);
    // A cached duration is the answer without asking the time server.
    entry.cachedDuration = 12345;
    time.conversions = 0;
    EXPECT_EQ(entry.GetDuration(true), 12345);
    EXPECT_EQ(time.conversions, 0);
    SetActiveAudioDocument(nullptr);
    doc->SetTimeServer(nullptr);
    doc->Delete();
}

// A clear that removes entries brackets the change in the active document's topology edit (the
// graph is rebuilt after it); clearing an empty list changes nothing and leaves the graph alone.
// The take recorder clears its empty take lists while a start prepares the engine: a rebuild
// marked then left the start with a graph it would not render, and no device opened.
TEST(AudEventListEdits, OnlyAClearThatRemovesEntriesEditsTheActiveGraph) {
    automation_test::FakeAutomationDoc automation;
    auto made = std::make_unique<vexil_test::FakeTopologyManager>();
    vexil_test::FakeTopologyManager* graph = made.get();
    CAudDocument* doc = CAudDocument::Create(&automation, 44100, 16, 0, std::move(made));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetTopology(), graph);
    SetActiveAudioDocument(doc);
    CAudEventList list;
    list.Clear();
    EXPECT_TRUE(graph->editReasons.empty()) << "an empty list cleared took an edit";
    EXPECT_EQ(list.GetEndTime(), 0);

    ListClipPtr clip(CAudEvent::Create());
    ASSERT_EQ(clip->InsertSilence(0, 100), 1);
    ASSERT_GE(list.Insert(CAudEventInTrack(clip.get(), 50)), 0);
    graph->editReasons.clear();
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetEndTime(), 0);
    EXPECT_EQ(graph->editReasons, std::vector<std::uint32_t>{TOPO_EDIT_DEFAULT});
    EXPECT_EQ(graph->editDepth, 0);
    SetActiveAudioDocument(nullptr);
    doc->Delete();
}

}  // namespace
