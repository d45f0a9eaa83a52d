// The multi-track event cursor over real tracks and streams: the merged order (ticks, then the
// track collection's order, then stream order) both ways, what it leaves out (hidden kinds, MIDI
// events before zero, events outside their stream's window unless all events are asked for),
// seeks and positions, and many random streams visited forward and backward.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "tests/support/fake_seq_project.h"
#include "ui/views/midi/ev_cursor.h"

namespace {

struct EvcEvent {
    std::uint8_t kind;
    std::int32_t tick;
};

class EventCursorTest : public vexil_test::SeqFixture {
protected:
    EventCursorTest() { CreateSeq(); }

    CTrack* Track(std::int32_t id) {
        CTrack* track = CTrack::CreateTrack(seq, id, 0, 1);
        EXPECT_NE(track, nullptr);
        tracks_[id] = track;
        return track;
    }
    // A stream of the track whose window starts at `start` and lasts `length` ticks.
    CStream* Stream(CTrack* track, std::int32_t start, std::int32_t length, std::vector<EvcEvent> events) {
        CStream* stream = CStream::CreateStream(track, 1, 0);
        EXPECT_NE(stream, nullptr);
        ITimeConvert* ts = seq->GetTimeServer();
        stream->SetStart(CXTime(ts, start));
        stream->SetLength(CXTime(ts, length), 0);
        for (const EvcEvent& e : events) {
            CEvent event(e.kind);
            event.SetTick(e.tick);
            stream->InsertEventAt(stream->GetEventCount(), event);
        }
        return stream;
    }
    // Every position as (stream, index, tick), walking forward with Next from a seek to 0.
    std::vector<std::tuple<CStream*, std::int32_t, std::int32_t>> Forward(CMultiTrackEventCursor& c) {
        std::vector<std::tuple<CStream*, std::int32_t, std::int32_t>> out;
        c.Seek(INT32_MIN);
        CStream* s = nullptr;
        std::int32_t i = 0;
        while (c.GetCurrent(&s, &i)) {
            std::int32_t tick = 0;
            EXPECT_TRUE(c.GetTickAt(c.GetPosition(), &tick));
            out.emplace_back(s, i, tick);
            if (!c.Next())
                break;
        }
        return out;
    }

    CMultiTrackEventCursor::TrackMap tracks_;
};

TEST_F(EventCursorTest, EqualTicksFollowTheCollectionOrderForwardAndBackward) {
    CStream* a = Stream(Track(5), 0, 3840, {{CEvent::NOTE, 0}, {CEvent::NOTE, 480}});
    CTrack* second = Track(9);
    CStream* b1 = Stream(second, 0, 3840, {{CEvent::CONTROL, 480}, {CEvent::NOTE, 960}});
    CStream* b2 = Stream(second, 0, 3840, {{CEvent::PATCH, 480}});
    CMultiTrackEventCursor cursor(&tracks_);
    cursor.Rebuild();
    ASSERT_EQ(cursor.GetCount(), 5);
    const std::vector<std::tuple<CStream*, std::int32_t, std::int32_t>> expected = {
        {a, 0, 0}, {a, 1, 480}, {b1, 0, 480}, {b2, 0, 480}, {b1, 1, 960}};
    EXPECT_EQ(Forward(cursor), expected);
    // Backward from the end: exactly the reverse.
    ASSERT_TRUE(cursor.GetAt(4, nullptr, nullptr));
    for (int p = 3; p >= 0; --p) {
        ASSERT_TRUE(cursor.Prev());
        CStream* s = nullptr;
        std::int32_t i = 0;
        ASSERT_TRUE(cursor.GetCurrent(&s, &i));
        EXPECT_EQ(std::make_tuple(s, i), std::make_tuple(std::get<0>(expected[p]), std::get<1>(expected[p])))
            << "position " << p;
    }
    EXPECT_FALSE(cursor.Prev());
    // Seeks land on the first event at or after the tick; PositionOf finds each event.
    EXPECT_EQ(cursor.Seek(480), 1);
    EXPECT_EQ(cursor.Seek(481), 4);
    EXPECT_EQ(cursor.Seek(961), 5);
    EXPECT_FALSE(cursor.GetCurrent(nullptr, nullptr));
    EXPECT_FALSE(cursor.GetAt(5, nullptr, nullptr));
    EXPECT_EQ(cursor.PositionOf(b2, 0), 3);
    EXPECT_EQ(cursor.PositionOf(b1, 1), 4);
}

TEST_F(EventCursorTest, LeavesOutHiddenKindsMidiBeforeZeroAndEventsOutsideTheWindow) {
    CTrack* track = Track(3);
    CStream* s = Stream(track, -480, 1440,
                        {{CEvent::WAVE, -240}, {CEvent::NOTE, -240}, {CEvent::NOTE, 0}, {CEvent::CONTROL, 480},
                         {CEvent::NOTE, 2000}});
    CMultiTrackEventCursor cursor(&tracks_);
    cursor.Rebuild();
    // The wave before zero is shown, the note before zero and the note past the window are not.
    ASSERT_EQ(cursor.GetCount(), 3);
    CEvent first;
    ASSERT_TRUE(cursor.CopyEventAt(&first, 0));
    EXPECT_EQ(first.GetKind(), CEvent::WAVE);
    std::int32_t firstTick = 0;
    ASSERT_TRUE(cursor.GetTickAt(0, &firstTick));
    EXPECT_EQ(firstTick, -240);

    cursor.SetAllEvents(true);
    cursor.Rebuild();
    EXPECT_EQ(cursor.GetCount(), 4) << "all events: the note past the window too";
    EXPECT_EQ(cursor.PositionOf(s, 4), 3);

    // Hiding takes effect at the next rebuild.
    cursor.ShowKind(CEvent::NOTE, false);
    EXPECT_FALSE(cursor.IsKindShown(CEvent::NOTE));
    EXPECT_EQ(cursor.GetCount(), 4);
    cursor.Rebuild();
    EXPECT_EQ(cursor.GetCount(), 2);
    EXPECT_EQ(cursor.PositionOf(s, 2), 2) << "a hidden event has no position";
    cursor.ToggleKind(CEvent::NOTE);
    cursor.Rebuild();
    EXPECT_EQ(cursor.GetCount(), 4);
}

TEST_F(EventCursorTest, AnEmptyCollectionHasNoRows) {
    CMultiTrackEventCursor cursor(&tracks_);
    cursor.Rebuild();
    EXPECT_EQ(cursor.GetCount(), 0);
    EXPECT_EQ(cursor.Seek(0), 0);
    EXPECT_FALSE(cursor.GetAt(0, nullptr, nullptr));
    CEvent e;
    EXPECT_FALSE(cursor.CopyEventAt(&e, 0));
}

TEST_F(EventCursorTest, RandomStreamsVisitedForwardThenBackwardInReverseAndReachedByJumps) {
    std::mt19937 rng(2046);
    std::uniform_int_distribution<int> tick(0, 4000);
    for (std::int32_t id = 1; id <= 4; ++id) {
        CTrack* track = Track(id);
        for (int s = 0; s < 3; ++s) {
            std::vector<int> ticks(60);
            for (int& t : ticks)
                t = tick(rng) / 40 * 40;  // many ties
            std::sort(ticks.begin(), ticks.end());
            std::vector<EvcEvent> events;
            for (int t : ticks)
                events.push_back({CEvent::NOTE, t});
            Stream(track, 0, 8000, events);
        }
    }
    CMultiTrackEventCursor cursor(&tracks_);
    cursor.Rebuild();
    ASSERT_EQ(cursor.GetCount(), 4 * 3 * 60);
    const auto forward = Forward(cursor);
    ASSERT_EQ(forward.size(), 720u);
    for (std::size_t p = 1; p < forward.size(); ++p)
        ASSERT_LE(std::get<2>(forward[p - 1]), std::get<2>(forward[p])) << p;
    // Backward from the last position gives exactly the reverse.
    ASSERT_TRUE(cursor.GetAt(719, nullptr, nullptr));
    for (int p = 718; p >= 0; --p) {
        ASSERT_TRUE(cursor.Prev());
        CStream* s = nullptr;
        std::int32_t i = 0;
        ASSERT_TRUE(cursor.GetCurrent(&s, &i));
        ASSERT_EQ(std::make_tuple(s, i), std::make_tuple(std::get<0>(forward[p]), std::get<1>(forward[p]))) << p;
    }
    // Far jumps either way land on the same events as the walk.
    for (int p : {700, 3, 360, 359, 0, 719, 100}) {
        CStream* s = nullptr;
        std::int32_t i = 0;
        ASSERT_TRUE(cursor.GetAt(p, &s, &i));
        EXPECT_EQ(std::make_tuple(s, i), std::make_tuple(std::get<0>(forward[p]), std::get<1>(forward[p]))) << p;
        EXPECT_EQ(cursor.PositionOf(s, i), p);
    }
}

}  // namespace
