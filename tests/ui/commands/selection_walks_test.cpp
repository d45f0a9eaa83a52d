// The selection's walks over real streams (visitors that delete, insert and
// stop; shared event data; hidden events; the reverse walk's position), its
// track, stream, event and kind tests, selecting whole tracks, and narrowing
// the selection with event filter 0.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_synth_rack.h"
#include "tests/ui/commands/selection_fixture.h"
#include "ui/commands/event_filters.h"
#include "ui/commands/selection.h"

namespace {

using vexil_test::kTick;
using vexil_test::NoteAt;
using vexil_test::Ranges;
using vexil_test::RangesOf;

using Visit = std::pair<CStream*, std::int32_t>;  // stream, absolute tick

// `tick` starts at 0 and is filled through the out parameter. The result is the event's absolute
// tick, which is the form in which the tests compare events, since indices shift as events come
// and go.
std::int32_t WalksTestTickOf(CStream* stream, std::int32_t index) {
    std::int32_t tick = 0;
    stream->GetEventAndTick(index, &tick);
    return tick;
}

// Reads the events back by index, in the stream's stored order. The tests use this to check what a
// walk left behind, whether or not the events are selected.
std::vector<std::int32_t> WalksTestTicks(CStream* stream) {
    std::vector<std::int32_t> ticks;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i)
        ticks.push_back(WalksTestTickOf(stream, i));
    return ticks;
}

// Writes down each visited event by stream and tick, then answers through
// `answer` (go on when it is empty).
class WalksTestEventVisitor final : public IForEachEvent {
public:
    // The tick is noted before `answer` runs, because the answer may delete the event and `index`
    // would then name another one. The current visit is therefore already counted in
    // `visits.size()` inside `answer`, which the stop and skip test relies on.
    int Visit(CSelection*, CStream* stream, std::int32_t index) override {
        visits.emplace_back(stream, WalksTestTickOf(stream, index));
        return answer ? answer(stream, index) : kNext;
    }
    // Drops the streams and keeps the visiting order, for tests where only one stream is walked.
    std::vector<std::int32_t> Ticks() const {
        std::vector<std::int32_t> ticks;
        for (const auto& v : visits)
            ticks.push_back(v.second);
        return ticks;
    }
    // Receives the stream and the event's index at the time of the visit, and returns one of the
    // `IForEachEvent` codes or any other integer a test wants to try.
    std::function<int(CStream*, std::int32_t)> answer;
    // The leading `::` is needed: inside this class plain `Visit` names the method, which hides
    // the pair alias of the same name.
    std::vector<::Visit> visits;
};

// Notes the streams in visiting order and gives the same fixed answer for each. The default 0 lets
// the walk go on.
class WalksTestStreamVisitor final : public IForEachStream {
public:
    int Visit(CSelection*, CStream* stream) override {
        visits.push_back(stream);
        return answer;
    }
    int answer = 0;
    std::vector<CStream*> visits;
};

class WalksTestTrackVisitor final : public IForEachTrack {
public:
    // The id is noted before the stop test, so the track that stops the walk is itself part of
    // `visits`.
    int Visit(CSelection*, CTrack* track) override {
        visits.push_back(track->GetTrackId());
        return track->GetTrackId() == stopAt ? kStop : 0;
    }
    // The default -1 matches none of the track ids these tests use, so a visitor left as it is
    // walks to the end.
    std::int32_t stopAt = -1;
    std::vector<std::int32_t> visits;
};

// Filter 0 rejects controllers; the filter sheet answers as told.
class WalksTestFilters final : public IEventFilters {
public:
    // The object registers itself for as long as it lives. The destructor sets the registration to
    // null instead of restoring an earlier one, so two of these must not overlap in one test.
    WalksTestFilters() { SetEventFilters(this); }
    ~WalksTestFilters() { SetEventFilters(nullptr); }
    // Only index 0 filters anything; under other indices even a controller passes. A result that
    // drops controllers therefore shows that filter 0 was the one asked.
    BOOL EventMatchesFilter(std::int32_t index, const CEvent* event) override {
        return index != 0 || event->GetKind() != CEvent::CONTROL;
    }
    // Counts the call and keeps the document it was given, so a test can tell a cancelled sheet
    // from one that was never run.
    BOOL RunSelectionFilterSheet(IProjectDocument* document) override {
        ++sheets;
        sheetDocument = document;
        return confirm;
    }
    std::unique_ptr<IEventFilterSheet> CreateFilterSheet(IProjectDocument*, std::int32_t) override {
        return nullptr;
    }
    BOOL confirm = TRUE;
    int sheets = 0;
    IProjectDocument* sheetDocument = nullptr;
};

// The class-wide time-range lock, put back however a test ends.
struct WalksTestLock {
    // The destructor always switches the lock off, whatever it was before, so these do not nest.
    // The pointer is not owned: the selection has to outlive this object.
    explicit WalksTestLock(CTrkEvtSelection* s) : selection(s) { selection->SetTimeRangeLocked(true); }
    ~WalksTestLock() { selection->SetTimeRangeLocked(false); }
    CTrkEvtSelection* selection;
};

// Adds short helpers to the shared fixture, which supplies the `selection`, `seq` and `document`
// that the tests work on. Ticks passed to the helpers are whole ticks; raw time values are `kTick`
// times larger.
class SelectionWalksTest : public vexil_test::SelectionFixture {
protected:
    // `EventAt` takes raw time, hence the factor: tick 10 becomes `10 * kTick`.
    CEvent ControllerAt(std::int32_t tick) { return vexil_test::EventAt(CEvent::CONTROL, tick * kTick); }
    // Notes at 0, 10, 20, ... in a window of 3840 ticks.
    CStream* Notes(CTrack* track, std::int32_t count) { return CountedStream(track, count); }
    // Each call must return exactly 1. A failed ASSERT leaves only this helper, not the test that
    // called it, so the test goes on with the failure recorded and the remaining indices
    // unselected.
    void SelectIndices(CStream* stream, std::initializer_list<std::int32_t> indices) {
        for (const std::int32_t i : indices)
            ASSERT_EQ(selection->SelectEvent(stream, i), 1) << i;
    }
    // The project's end in raw units, for comparing with From and Thru values that may lie a
    // single unit apart.
    std::int64_t EndUTicks() {
        CXTime end;
        seq->GetEndTime(0, &end);
        return end.GetTicks64();
    }
};

// Runs once in each direction on a new stream with ticks 0 to 70. Deleting shifts later events
// down: once 10 is gone from index 1, the event at 20 sits at index 1, so a forward walk that
// simply stepped on would miss it. `kRemoved` tells the walk about this, and the ticks seen must
// still be 10, 20, 40, 60.
TEST_F(SelectionWalksTest, AVisitorDeletingEverythingSeesEachSelectedEventOnceAndOneResort) {
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "forward");
        selection->SelectNone();
        CStream* stream = Notes(Track(2), 8);
        SelectIndices(stream, {1, 2, 4, 6});
        WalksTestEventVisitor visitor;
        int sortedBetweenVisits = 0;
        visitor.answer = [&](CStream* s, std::int32_t index) {
            // The content cache was brought up to date at the end of the
            // previous visit; a sort since then marks it stale.
            sortedBetweenVisits += static_cast<int>(s->GetContentEndStale());
            // The order matters here: the stale flag is read first, then the event is deleted,
            // then the cache is refreshed. Without the refresh, the flag seen at the next visit
            // could come from this deletion and not from a sort made by the walk.
            s->DeleteEvents(index, 1);
            s->GetContentEnd(nullptr, 0, false);
            return IForEachEvent::kRemoved;
        };
        stream->GetContentEnd(nullptr, 0, false);  // the cache starts fresh
        const BOOL done = reverse ? selection->ForEachSelectedEventReverse(&visitor, FALSE, FALSE, 0)
                                  : selection->ForEachSelectedEvent(&visitor, FALSE, FALSE, 0);
        EXPECT_TRUE(done);
        const std::vector<std::int32_t> seen = {10, 20, 40, 60};
        EXPECT_EQ(visitor.Ticks(),
                  reverse ? std::vector<std::int32_t>(seen.rbegin(), seen.rend()) : seen);
        EXPECT_EQ(WalksTestTicks(stream), (std::vector<std::int32_t>{0, 30, 50, 70}));
        EXPECT_EQ(sortedBetweenVisits, 0);
        // The last visit left the cache fresh, so a stale flag here can only have been set after
        // that visit. Together with the zero count above, this places the sort after the walk
        // through the stream.
        EXPECT_EQ(stream->GetContentEndStale(), 1u) << "re-sorted after the stream";
        EXPECT_TRUE(selection->IsEmpty());
        // The next pass puts its own stream on track 2; the old one goes so that both directions
        // begin with the same state.
        CStream::DestroyStream(stream);
    }
}

// Two linked streams share one set of events. `a` selects indices 0 and 1, `b` selects 1 and 2, so
// the event at tick 10 is selected in both and shows how a walk treats the overlap.
TEST_F(SelectionWalksTest, SharedDataIsWalkedOnceThroughItsFirstOwnerOrPerStream) {
    CStream* a = Notes(Track(2), 4);
    CStream* b = a->Clone(Track(3), CStream::kCloneShared, 1, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->GetData(), b->GetData());
    SelectIndices(a, {0, 1});
    SelectIndices(b, {1, 2});
    // The order of the data's owners is read and not assumed. Either stream may come first, and
    // the expected visit at tick 10 is built from whichever does.
    CStream* firstOwner = a->GetDataOwners()->GetAt(0)->GetOwnerStream();
    ASSERT_TRUE(firstOwner == a || firstOwner == b);

    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "forward");
        auto walk = [&](BOOL eachStream) {
            WalksTestEventVisitor visitor;
            EXPECT_TRUE(reverse ? selection->ForEachSelectedEventReverse(&visitor, eachStream, FALSE, 0)
                                : selection->ForEachSelectedEvent(&visitor, eachStream, FALSE, 0));
            return visitor.visits;
        };
        // `once` has three visits, with tick 10 credited to the first owner; `each` has four,
        // because tick 10 is met in both streams.
        std::vector<Visit> once = {{a, 0}, {firstOwner, 10}, {b, 20}};
        std::vector<Visit> each = {{a, 0}, {a, 10}, {b, 10}, {b, 20}};
        if (reverse) {
            once = {{b, 20}, {firstOwner, 10}, {a, 0}};
            // In the per-stream reverse walk only the events inside a stream run backwards: `a`
            // still comes before `b`. In the single walk the shared events as a whole run from 20
            // down to 0.
            each = {{a, 10}, {a, 0}, {b, 20}, {b, 10}};
        }
        EXPECT_EQ(walk(FALSE), once);
        EXPECT_EQ(walk(TRUE), each);
    }
}

// The window starts at 960 and is 960 ticks long, so of the notes at 0, 1000 and 3000 only the
// middle one is visible.
TEST_F(SelectionWalksTest, IncludeHiddenVisitsEventsOutsideAWhollySelectedStreamsWindow) {
    CStream* stream = NoteStream(Track(2), {{0, 10}, {1000, 10}, {3000, 10}}, 960, 960);
    // Selecting through the event set takes all three indices, hidden ones included, which gives
    // the cases below something hidden to visit.
    ASSERT_TRUE(selection->GetOrCreateEventSet(stream)->SelectAll());
    struct Case {
        bool whole;
        BOOL includeHidden;
        bool reverse;
        std::vector<std::int32_t> ticks;
    };
    const Case cases[] = {
        {true, TRUE, false, {0, 1000, 3000}},
        {true, TRUE, true, {3000, 1000, 0}},
        {true, FALSE, false, {1000}},
        {true, FALSE, true, {1000}},
        // A stream selected in part keeps the window test.
        {false, TRUE, false, {1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.whole << c.includeHidden << c.reverse);
        // Ranges are half-open: {0, 3} covers all three events, while {0, 2} covers indices 0 and
        // 1. In the partial case index 0 is selected but hidden, so only tick 1000 is visited even
        // with `includeHidden` set.
        CRangeSet& ranges = selection->FindEventSet(stream)->Ranges();
        ASSERT_TRUE(vexil_test::SetRanges(ranges, c.whole ? Ranges{{0, 3}} : Ranges{{0, 2}}));
        WalksTestEventVisitor visitor;
        EXPECT_TRUE(c.reverse ? selection->ForEachSelectedEventReverse(&visitor, FALSE, c.includeHidden, 0)
                              : selection->ForEachSelectedEvent(&visitor, FALSE, c.includeHidden, 0));
        EXPECT_EQ(visitor.Ticks(), c.ticks);
    }
}

// Walks down from 90 while events are added and removed above, at and below the current position.
// The event at 50 is left unselected, so it must be passed over without a visit and still be there
// at the end.
TEST_F(SelectionWalksTest, TheReverseWalkKeepsItsPlaceWhileItsVisitorInsertsAndRemoves) {
    CStream* stream = Notes(Track(2), 10);  // 0, 10, ..., 90
    ASSERT_TRUE(selection->SelectStream(stream));
    ASSERT_TRUE(selection->DeselectEvent(stream, 5));  // 50
    WalksTestEventVisitor visitor;
    visitor.answer = [&](CStream* s, std::int32_t i) {
        const std::int32_t tick = WalksTestTickOf(s, i);
        if (tick == 90) {
            // The new event takes index 10, which a walk going down from index 9 has already
            // passed.
            EXPECT_TRUE(s->InsertEventAt(i + 1, NoteAt(95)));  // above: never visited
            return IForEachEvent::kChanged;
        }
        if (tick == 70) {
            // All existing events move up by one, so 60 is now at index 7 instead of 6. Without
            // the correction the walk would take index 6, the unselected 50, as its next place and
            // never reach 60.
            EXPECT_TRUE(s->InsertEventAt(0, NoteAt(0)));  // below: the position moves up
            return IForEachEvent::kChanged;
        }
        if (tick == 30) {
            // Removes the visited event and the one below it, which has not been visited yet. Tick
            // 20 is thus missing from the visits, and the walk must go on at 10, two places lower
            // than 30 was.
            s->DeleteEvents(i - 1, 2);  // 20 and 30 go together
            return IForEachEvent::kRemoved;
        }
        if (tick % 20 == 0) {
            s->DeleteEvents(i, 1);
            return IForEachEvent::kRemoved;
        }
        return IForEachEvent::kNext;
    };
    EXPECT_TRUE(selection->ForEachSelectedEventReverse(&visitor, FALSE, FALSE, 0));
    // The final 0 is the original first event, then at index 1. It is deleted as a multiple of 20,
    // while the inserted note at 0 stays and is not visited because it is not selected.
    EXPECT_EQ(visitor.Ticks(), (std::vector<std::int32_t>{90, 80, 70, 60, 40, 30, 10, 0}));
    EXPECT_EQ(WalksTestTicks(stream), (std::vector<std::int32_t>{0, 10, 50, 70, 90, 95}));
    // The remaining ticks are 0, 10, 50, 70, 90, 95. Selected are 10 at index 1 and 70 and 90 at
    // indices 3 and 4; neither inserted note nor 50 has slipped into the ranges.
    EXPECT_EQ(RangesOf(selection->GetEventSet(stream)), (Ranges{{1, 2}, {3, 5}}));
}

// With four events in each of two streams, the number of visits tells the answers apart: 2 when
// the walk stops, 2 + 4 = 6 when only the rest of the first stream is skipped, and 8 when the walk
// runs through.
TEST_F(SelectionWalksTest, EventWalkAnswersStopSkipAndUnknownValues) {
    CStream* first = Notes(Track(1), 4);
    CStream* second = Notes(Track(2), 4);
    ASSERT_TRUE(selection->SelectStream(first));
    ASSERT_TRUE(selection->SelectStream(second));
    struct Case {
        const char* name;
        int answer;  // given at the second event of the first stream; 0 elsewhere
        BOOL result;
        std::size_t visits;
    };
    const Case cases[] = {
        {"stop", IForEachEvent::kStop, FALSE, 2},
        {"skip the stream", IForEachEvent::kSkipStream, TRUE, 2 + 4},
        // Taken as kNext: examined again, the same index would come back for ever.
        {"unknown 7", 7, TRUE, 8},
        {"unknown -1", -1, TRUE, 8},
    };
    for (const bool reverse : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (reverse ? " reverse" : ""));
            WalksTestEventVisitor visitor;
            visitor.answer = [&](CStream* s, std::int32_t) {
                // Ends a walk that keeps coming back to the same index, so such an error shows as
                // a wrong result and visit count and not as a test that hangs.
                if (visitor.visits.size() > 100)
                    return static_cast<int>(IForEachEvent::kStop);
                // The current visit is already recorded when this runs, so size 2 means the second
                // event of the first stream. This relies on `first` being walked before `second`
                // in both directions.
                return s == first && visitor.visits.size() == 2 ? c.answer : 0;
            };
            const BOOL result = reverse ? selection->ForEachSelectedEventReverse(&visitor, TRUE, FALSE, 0)
                                        : selection->ForEachSelectedEvent(&visitor, TRUE, FALSE, 0);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(visitor.visits.size(), c.visits);
        }
    }
}

// An entry for a stream without events is visited, while an entry for a stream that has events but
// none selected is passed over.
TEST_F(SelectionWalksTest, TheStreamWalkVisitsEmptyStreamsAndSharedDataOnce) {
    CStream* empty = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
    CStream* unselected = Notes(Track(2), 3);
    CStream* selected = Notes(Track(3), 3);
    ASSERT_NE(selection->GetOrCreateEventSet(empty), nullptr);
    ASSERT_NE(selection->GetOrCreateEventSet(unselected), nullptr);
    SelectIndices(selected, {1});
    WalksTestStreamVisitor visitor;
    EXPECT_TRUE(selection->ForEachSelectedStream(&visitor, TRUE, 0));
    EXPECT_EQ(visitor.visits, (std::vector<CStream*>{empty, selected}));

    visitor.visits.clear();
    visitor.answer = IForEachStream::kStop;
    EXPECT_FALSE(selection->ForEachSelectedStream(&visitor, TRUE, 0));
    // The stopping stream itself has been visited; the walk returns FALSE without going on to
    // `selected`.
    EXPECT_EQ(visitor.visits, (std::vector<CStream*>{empty}));

    // Shared data: once, unless the visitor says the data is not dealt with.
    selection->SelectNone();
    // Each of the two linked streams selects a different event, so both have a reason to be
    // visited and only the shared data keeps the second one out.
    CStream* linked = selected->Clone(Track(4), CStream::kCloneShared, 1, nullptr);
    ASSERT_NE(linked, nullptr);
    SelectIndices(selected, {0});
    SelectIndices(linked, {2});
    // With answer 0 the shared data counts as done after the first stream. Either `kDataNotDone`
    // or the `eachStream` flag brings in the linked one too.
    for (const auto& [answer, eachStream, expected] :
         {std::tuple{0, FALSE, std::vector<CStream*>{selected}},
          std::tuple{IForEachStream::kDataNotDone, FALSE, std::vector<CStream*>{selected, linked}},
          std::tuple{0, TRUE, std::vector<CStream*>{selected, linked}}}) {
        WalksTestStreamVisitor shared;
        shared.answer = answer;
        EXPECT_TRUE(selection->ForEachSelectedStream(&shared, eachStream, 0));
        EXPECT_EQ(shared.visits, expected) << answer << eachStream;
    }
}

// Track 7 is selected only through an event, 2 and 5 by id, and 9 by an id with no track behind
// it. The walk merges the first two kinds into one descending order and leaves 9 out.
TEST_F(SelectionWalksTest, TheTrackWalkGoesFromTheHighestIdAndStops) {
    AddTracks({7});
    SelectIndices(Notes(Track(7), 2), {0});
    selection->SelectTrackId(2, TRUE);
    selection->SelectTrackId(5, TRUE);
    selection->SelectTrackId(9, TRUE);  // not in the project
    WalksTestTrackVisitor visitor;
    EXPECT_TRUE(selection->ForEachSelectedTrack(&visitor));
    EXPECT_EQ(visitor.visits, (std::vector<std::int32_t>{7, 5, 2}));
    // After the walk the id set holds 2 and 5: the id 9 is gone, and track 7, though visited, has
    // not been added.
    EXPECT_EQ(selection->GetSelectedTracks(), (std::set<std::int32_t>{2, 5}));

    WalksTestTrackVisitor stopping;
    stopping.stopAt = 5;
    EXPECT_FALSE(selection->ForEachSelectedTrack(&stopping));
    EXPECT_EQ(stopping.visits, (std::vector<std::int32_t>{7, 5}));
}

// The last two arguments of `SelectTrack` are the layer bounds; 0 to 0xFFFFFFFF lets all layers
// through. Steps build on one another, so their order matters: the first real selection sets the
// range that the later ones start from.
TEST_F(SelectionWalksTest, SelectTrackOnAnEmptyRangeTakesTheWholeProjectAndHonoursLayers) {
    CStream* a = NoteStream(Track(2), {{0, 1}, {960, 480}, {3839, 1}});
    CStream* b = Notes(Track(2), 3);
    CStream* elsewhere = Notes(Track(3), 3);
    const auto before = Range(*selection);
    ASSERT_EQ(before.first, before.second);
    // An unknown track id must leave both the entries and the empty range untouched.
    selection->SelectTrack(42, TRUE, 0, 0xFFFFFFFF);  // no such track
    EXPECT_EQ(selection->GetStreamCount(), 0);
    EXPECT_EQ(Range(*selection), before);

    selection->SelectTrack(2, TRUE, 0, 0xFFFFFFFF);
    ASSERT_EQ(EndUTicks(), 3840 * kTick);
    // Thru ends up one raw unit past the project's end at 3840, and From at 0.
    EXPECT_EQ(Range(*selection), (std::pair<std::int64_t, std::int64_t>{0, 3840 * kTick + 1}));
    EXPECT_EQ(RangesOf(selection->GetEventSet(a)), (Ranges{{0, 3}}));
    EXPECT_EQ(RangesOf(selection->GetEventSet(b)), (Ranges{{0, 3}}));
    EXPECT_EQ(selection->GetEventSet(elsewhere), nullptr);
    EXPECT_TRUE(selection->IsTrackSelected(2));

    // A range that is not empty stays; only the events inside it are taken.
    selection->SetFromThru(Ticks(10), Ticks(960));
    selection->SelectTrack(2, TRUE, 0, 0xFFFFFFFF);
    EXPECT_EQ(Range(*selection), (std::pair<std::int64_t, std::int64_t>{10 * kTick, 960 * kTick}));
    EXPECT_TRUE(RangesOf(selection->GetEventSet(a)).empty());
    EXPECT_EQ(RangesOf(selection->GetEventSet(b)), (Ranges{{1, 3}}));

    // Deselecting empties the sets but keeps the entries.
    selection->SelectTrack(2, FALSE, 0, 0xFFFFFFFF);
    EXPECT_FALSE(selection->IsTrackSelected(2));
    ASSERT_NE(selection->GetEventSet(a), nullptr);
    EXPECT_TRUE(RangesOf(selection->GetEventSet(a)).empty());
    EXPECT_TRUE(RangesOf(selection->GetEventSet(b)).empty());

    // Every stream lies on layer 0: outside the bounds the entries go, with
    // select or without.
    for (const BOOL select : {TRUE, FALSE}) {
        // The previous pass removed the entry, so it is made again to give `SelectTrack` something
        // to take away.
        ASSERT_NE(selection->GetOrCreateEventSet(a), nullptr);
        selection->SelectTrack(2, select, 1, 3);
        EXPECT_EQ(selection->GetEventSet(a), nullptr);
        EXPECT_EQ(selection->GetEventSet(b), nullptr);
        // The track id follows `select` even though no stream of the track lies within the layer
        // bounds.
        EXPECT_EQ(selection->IsTrackSelected(2), select != FALSE);
    }
}

// The second argument of `IsTrackInSelection` asks for selected events: track 2, chosen by id
// alone, passes with FALSE and fails with TRUE. A stream that merely has an entry, as on track 4,
// does not bring its track in.
TEST_F(SelectionWalksTest, TrackMembershipThroughIdsAndEvents) {
    CStream* stream = Notes(Track(3), 3);
    selection->SelectTrackId(2, TRUE);
    CStream* empty = CStream::CreateStream(Track(4), 0, CStream::kTrackStream);
    ASSERT_NE(selection->GetOrCreateEventSet(empty), nullptr);
    EXPECT_TRUE(selection->IsTrackInSelection(2, FALSE));
    EXPECT_FALSE(selection->IsTrackInSelection(2, TRUE));
    EXPECT_FALSE(selection->IsTrackInSelection(3, FALSE));
    EXPECT_FALSE(selection->IsTrackInSelection(4, FALSE));
    SelectIndices(stream, {1});
    EXPECT_TRUE(selection->IsTrackInSelection(3, TRUE));
    EXPECT_TRUE(selection->IsAnyTrackSelected());

    // A track that left the project leaves the ids when asked about.
    CTrack::DestroyTrack(Track(2));
    EXPECT_TRUE(selection->IsTrackSelected(2));
    EXPECT_FALSE(selection->CheckTrackSelected(2, FALSE));
    EXPECT_FALSE(selection->IsTrackSelected(2));
    EXPECT_TRUE(selection->CheckTrackSelected(3, TRUE));

    selection->SelectNone();
    selection->SelectTrackId(99, TRUE);  // not in the project
    EXPECT_FALSE(selection->IsAnyTrackSelected());
}

// Three situations are kept apart: port 1 has an open device, port 3 is listed but not open, and
// port 5 is not listed at all. Only the listed but closed port makes the query true, and only once
// its track is selected by id.
TEST_F(SelectionWalksTest, ATrackWhosePortDeviceIsNotOpenCountsOnlyWhenSelected) {
    vexil_test::FakeMidiOutPorts ports;
    ports.availability = {{1, 1}, {3, 0}};  // port 3's device is not open
    Track(2)->SetOutputPort(3);
    Track(3)->SetOutputPort(1);
    Track(4)->SetOutputPort(5);  // no device at all
    selection->SelectTrackId(3, TRUE);
    selection->SelectTrackId(4, TRUE);
    EXPECT_FALSE(selection->HasSelectedTracksWithUnavailablePort());
    SelectIndices(Notes(Track(2), 2), {0});  // selected through events only
    EXPECT_FALSE(selection->HasSelectedTracksWithUnavailablePort());
    selection->SelectTrackId(2, TRUE);
    EXPECT_TRUE(selection->HasSelectedTracksWithUnavailablePort());
}

// The window runs from 960 to 1920 and both notes start well inside all the ranges tried. A Thru
// of 1919 or a From of 961 still fails, so it is the stream's window that must fit, not just its
// events. Passing FALSE as the second argument leaves the range out of the question.
TEST_F(SelectionWalksTest, AStreamIsWhollySelectedOnlyInsideFromThruAndNeverUnderTheLock) {
    CStream* stream = NoteStream(Track(2), {{1000, 10}, {1500, 10}}, 960, 960);
    ASSERT_TRUE(selection->SelectStream(stream));
    struct Case {
        std::int32_t from;
        std::int32_t thru;
        BOOL expected;
    };
    for (const Case& c : {Case{960, 1920, TRUE}, Case{960, 1919, FALSE}, Case{961, 1920, FALSE},
                          Case{0, 5000, TRUE}}) {
        selection->SetFromThru(Ticks(c.from), Ticks(c.thru));
        EXPECT_EQ(selection->IsStreamWhollySelected(stream, TRUE), c.expected) << c.from << ".." << c.thru;
        EXPECT_TRUE(selection->IsStreamWhollySelected(stream, FALSE));
    }
    selection->SetFromThru(Ticks(960), Ticks(1920));
    {
        WalksTestLock lock(selection.get());
        EXPECT_FALSE(selection->IsStreamWhollySelected(stream, TRUE));
        EXPECT_FALSE(selection->IsStreamWhollySelected(stream, FALSE));
    }
    ASSERT_TRUE(selection->DeselectEvent(stream, 1));
    EXPECT_FALSE(selection->IsStreamWhollySelected(stream, FALSE));
    EXPECT_FALSE(selection->IsStreamWhollySelected(Notes(Track(3), 2), FALSE));
}

// Both bounds count here, unlike in `SelectTrack`, where an event starting at Thru is left out.
// Index 2 lies inside the range but is not selected, to show that both conditions are needed.
TEST_F(SelectionWalksTest, AnEventTouchingFromOrThruIsInRangeWithItsExtentCut) {
    CStream* stream = NoteStream(Track(2), {{959, 1}, {960, 1}, {1000, 1}, {1920, 1}, {1921, 1}});
    SelectIndices(stream, {0, 1, 3, 4});
    // From lies where the note at 960 ends (a point one 1/65536 tick long).
    const CXTime from(seq->GetTimeServer(), 960 * kTick + 1);
    selection->SetFromThru(from, Ticks(1920));
    CXTime start(seq->GetTimeServer(), std::int64_t{0});
    CXTime end(seq->GetTimeServer(), std::int64_t{0});
    EXPECT_FALSE(selection->IsEventSelectedInRange(stream, 0, &start, &end));
    ASSERT_TRUE(selection->IsEventSelectedInRange(stream, 1, &start, &end));
    // The note starts at `960 * kTick`, one unit before From, so its start is cut to From. Its end
    // already lies there, and the extent shrinks to a single point.
    EXPECT_EQ(start.GetTicks64(), 960 * kTick + 1);
    EXPECT_EQ(end.GetTicks64(), 960 * kTick + 1);
    ASSERT_TRUE(selection->IsEventSelectedInRange(stream, 3, &start, &end));
    EXPECT_EQ(start.GetTicks64(), 1920 * kTick);
    // This note starts exactly at Thru, so its end is cut back to its own start.
    EXPECT_EQ(end.GetTicks64(), 1920 * kTick);
    EXPECT_FALSE(selection->IsEventSelectedInRange(stream, 4, nullptr, nullptr));
    EXPECT_FALSE(selection->IsEventSelectedInRange(stream, 2, nullptr, nullptr));  // not selected
    EXPECT_TRUE(selection->IsEventSelectedIgnoringRange(stream, 4));
    EXPECT_FALSE(selection->IsEventSelectedIgnoringRange(stream, 2));
    // The range plays no part in this one: index 4 at tick 1921 lies after Thru and is still the
    // answer. A stream with nothing selected gives -1.
    EXPECT_EQ(selection->GetLastSelectedIndex(stream), 4);
    EXPECT_EQ(selection->GetLastSelectedIndex(Notes(Track(3), 2)), -1);
}

// A table of selections against a table of queries. Each case lists the queries that must be true,
// and the others must be false, so a new query has to be considered for all cases.
TEST_F(SelectionWalksTest, KindAndLoopTests) {
    vexil_test::FakeAudioEventLayer audioLayer;
    AddTracks({8});
    Track(8)->SetOutputPort(-1);  // an audio track
    CTrack* audioTrack = Track(8);
    ASSERT_TRUE(audioTrack->IsAudioTrack());
    // Makes a new stream on the audio track at each call, holding one audio event, so a loop set
    // by one case does not carry over into the next.
    auto audioStream = [&] {
        CStream* s = CStream::CreateStream(audioTrack, 0, CStream::kTrackStream);
        EXPECT_TRUE(s->InsertEventAt(0, CEvent{vexil_test::FakeAudioEvent(100)}));
        return s;
    };
    // Audio loops by the second loop value (a clip loop), MIDI loops by
    // looping on.
    auto loop = [](CStream* s, BOOL noAudio) {
        CStreamLoopRemix* remix = s->EnsureLoopRemix();
        EXPECT_NE(remix, nullptr);
        if (noAudio)
            remix->SetEnabled(TRUE);
        else
            remix->SetValue(1);
        remix->SetNoAudio(noAudio);
        return s;
    };
    auto select = [&](CStream* s) { EXPECT_TRUE(selection->SelectStream(s)); };

    // The names are the keys that `answersTrue` uses, so both places have to be changed together.
    const std::vector<std::pair<const char*, std::function<bool()>>> queries = {
        {"audioTracks", [&] { return selection->HasSelectedAudioTracks(); }},
        {"midiTracks", [&] { return selection->HasSelectedMidiTracks(); }},
        {"events", [&] { return selection->HasSelectedEvents() && selection->HasAnySelectedEvents(); }},
        {"audioEvents", [&] { return selection->HasSelectedAudioEvents(); }},
        {"audioClipEvents", [&] { return selection->HasSelectedAudioClipEvents(); }},
        {"midiEvents", [&] { return selection->HasSelectedMidiEvents(); }},
        {"audioLoops", [&] { return selection->HasSelectedAudioLoops(); }},
        {"onlyAudioLoops", [&] { return selection->HasOnlyAudioLoops(); }},
        {"midiLoops", [&] { return selection->HasSelectedMidiLoops(); }},
        {"onlyMidiLoops", [&] { return selection->HasOnlyMidiLoops(); }},
        {"severalStreams", [&] { return selection->HasSelectionInSeveralStreams(); }},
        {"severalInOneTrack", [&] { return selection->HasSeveralSelectedStreamsInOneTrack(); }},
    };
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::set<std::string> answersTrue;
    };
    // Looping an audio stream takes it out of the clip events and into the audio loops, and adding
    // plain notes makes both "only" queries false. Entries with nothing selected still give true
    // for `HasOnlyAudioLoops`, but false for `HasOnlyMidiLoops`; with no entries at all both are
    // false.
    const Case cases[] = {
        {"nothing", [] {}, {}},
        {"a MIDI track by id", [&] { selection->SelectTrackId(2, TRUE); }, {"midiTracks"}},
        {"an audio track by id", [&] { selection->SelectTrackId(8, TRUE); }, {"audioTracks"}},
        {"notes", [&] { select(Notes(Track(2), 2)); }, {"midiTracks", "events", "midiEvents"}},
        {"audio", [&] { select(audioStream()); },
         {"audioTracks", "events", "audioEvents", "audioClipEvents"}},
        {"an audio loop", [&] { select(loop(audioStream(), FALSE)); },
         {"audioTracks", "events", "audioEvents", "audioLoops", "onlyAudioLoops"}},
        {"a MIDI loop", [&] { select(loop(Notes(Track(2), 2), TRUE)); },
         {"midiTracks", "events", "midiEvents", "midiLoops", "onlyMidiLoops"}},
        {"an audio loop and notes",
         [&] {
             select(loop(audioStream(), FALSE));
             select(Notes(Track(3), 2));
         },
         {"audioTracks", "midiTracks", "events", "audioEvents", "midiEvents", "audioLoops",
          "severalStreams"}},
        {"entries without selected events",
         [&] { selection->GetOrCreateEventSet(Notes(Track(2), 2)); }, {"onlyAudioLoops"}},
        {"two streams of one track",
         [&] {
             select(Notes(Track(2), 2));
             select(Notes(Track(2), 2));
         },
         {"midiTracks", "events", "midiEvents", "severalStreams", "severalInOneTrack"}},
    };
    for (const Case& c : cases) {
        // Streams of earlier cases stay on their tracks, so clearing the selection is what
        // separates one case from the next.
        selection->SelectNone();
        c.setup();
        for (const auto& [name, query] : queries)
            EXPECT_EQ(query(), c.answersTrue.count(name) == 1) << c.name << ": " << name;
    }
}

// Notes and controllers alternate, so indices 1 and 3 are the ones filter 0 rejects. The three
// calls go from no filters to a cancelled sheet to a confirmed one, and only the last may change
// anything.
TEST_F(SelectionWalksTest, FilterZeroNarrowsTheSelectionOnlyThroughItsSheet) {
    CStream* stream = CStream::CreateStream(Track(2), 0, CStream::kTrackStream);
    std::int32_t i = 0;
    for (const CEvent& e : {NoteAt(0), ControllerAt(10), NoteAt(20), ControllerAt(30)})
        ASSERT_TRUE(stream->InsertEventAt(i++, e));
    ASSERT_TRUE(selection->SelectStream(stream));
    // Kept to show that narrowing takes events out but leaves From and Thru where they were, even
    // though the last selected event is among those removed.
    const auto range = Range(*selection);

    // Without registered filters there is no sheet: nothing changes.
    selection->SelectByFilter();
    EXPECT_EQ(RangesOf(selection->GetEventSet(stream)), (Ranges{{0, 4}}));
    EXPECT_TRUE(document.notices.empty());

    WalksTestFilters filters;
    // A cancelled sheet has been shown, so it counts as one run, yet the ranges stay whole and no
    // notice is sent.
    filters.confirm = FALSE;
    selection->SelectByFilter();
    EXPECT_EQ(filters.sheets, 1);
    EXPECT_EQ(filters.sheetDocument, &document);
    EXPECT_EQ(RangesOf(selection->GetEventSet(stream)), (Ranges{{0, 4}}));
    EXPECT_TRUE(document.notices.empty());

    filters.confirm = TRUE;
    selection->SelectByFilter();
    EXPECT_EQ(RangesOf(selection->GetEventSet(stream)), (Ranges{{0, 1}, {2, 3}}));
    EXPECT_EQ(Range(*selection), range);
    EXPECT_EQ(document.notices,
              (std::vector<vexil_test::FakeProjectDocument::Notice>{
                  {vexil_test::FakeProjectDocument::kSelectionChanged, 0}}));
}

// The range runs from 100 to 900. Of the notes, 0 lies before From and 900 lies on the excluded
// Thru, which leaves 200 and 400 at indices 2 and 4; the controllers at 100 and 300 are inside but
// fail the filter.
TEST_F(SelectionWalksTest, ApplyFilterInTimeRangeKeepsThePassingEventsOfSelectedTracks) {
    WalksTestFilters filters;
    CStream* stream = CStream::CreateStream(Track(2), 0, CStream::kTrackStream);
    std::int32_t i = 0;
    for (const CEvent& e : {NoteAt(0), ControllerAt(100), NoteAt(200), ControllerAt(300),
                            NoteAt(400), NoteAt(900)})
        ASSERT_TRUE(stream->InsertEventAt(i++, e));
    stream->SetLength(Ticks(3840), 0);
    CStream* otherTrack = Notes(Track(3), 3);
    ASSERT_NE(selection->GetOrCreateEventSet(otherTrack), nullptr);
    // Track 2 is selected through this one controller. It is itself rejected by the filter, yet
    // the passing notes of its track are still taken.
    SelectIndices(stream, {1});
    selection->SetFromThru(Ticks(100), Ticks(900));
    selection->ApplyFilterInTimeRange();
    // The controller leaves; the notes inside 100..900 (Thru excluded) join.
    EXPECT_EQ(RangesOf(selection->GetEventSet(stream)), (Ranges{{2, 3}, {4, 5}}));
    EXPECT_TRUE(RangesOf(selection->GetEventSet(otherTrack)).empty());
    EXPECT_EQ(Range(*selection), (std::pair<std::int64_t, std::int64_t>{100 * kTick, 900 * kTick}));
}

// The controller at index 1 is selected before the lock goes on. Under the lock it fails even the
// test that ignores the range, and walks in both directions pass over it, so they see only ticks 0
// and 20.
TEST_F(SelectionWalksTest, UnderTheLockTheTestsAndWalksTakeOnlyEventsPassingFilterZero) {
    WalksTestFilters filters;
    CStream* stream = CStream::CreateStream(Track(2), 0, CStream::kTrackStream);
    std::int32_t i = 0;
    for (const CEvent& e : {NoteAt(0), ControllerAt(10), NoteAt(20)})
        ASSERT_TRUE(stream->InsertEventAt(i++, e));
    stream->SetLength(Ticks(3840), 0);
    ASSERT_TRUE(selection->SelectStream(stream));
    // Declared after the filters, so the lock is released before they are unregistered.
    WalksTestLock lock(selection.get());
    EXPECT_FALSE(selection->IsEventSelectedInRange(stream, 1, nullptr, nullptr));
    EXPECT_FALSE(selection->IsEventSelectedIgnoringRange(stream, 1));
    EXPECT_TRUE(selection->IsEventSelectedInRange(stream, 2, nullptr, nullptr));
    for (const bool reverse : {false, true}) {
        WalksTestEventVisitor visitor;
        EXPECT_TRUE(reverse ? selection->ForEachSelectedEventReverse(&visitor, FALSE, FALSE, 0)
                            : selection->ForEachSelectedEvent(&visitor, FALSE, FALSE, 0));
        EXPECT_EQ(visitor.Ticks(), reverse ? (std::vector<std::int32_t>{20, 0})
                                           : (std::vector<std::int32_t>{0, 20}));
    }
}

}  // namespace

namespace {

// Serves only to identify the one synth in the fake rack.
constexpr GUID kWalksTestSynth = platform::com::guidOf("3C1E4F52-8A0B-4D6E-9F21-7B5C2D9E0A14");

// The project is made with a rack holding one synth of two outputs.
class SelectionSynthInputTest : public SelectionWalksTest {
protected:
    // GoogleTest constructs the fixture before it calls `SetUp`, so the rack already has its synth
    // when `SetUp` runs.
    SelectionSynthInputTest() { racks.synths = {{kWalksTestSynth, 2}}; }
    vexil_test::FakeSynthRacks racks;
};

// Both tracks are audio tracks, but only track 6 takes its input from the synth. Selecting track 7
// first shows that an audio track alone is not enough.
TEST_F(SelectionSynthInputTest, ASelectedAudioTrackFedByASynthIsFound) {
    vexil_test::FakeAudioEventLayer audioLayer;
    AddTracks({6, 7});
    for (const std::int32_t id : {6, 7})
        Track(id)->SetOutputPort(-1);
    Track(6)->SetInputSource(-2);  // the synth's first output
    ASSERT_TRUE(Track(6)->IsSynthInput());
    ASSERT_FALSE(Track(7)->IsSynthInput());

    selection->SelectTrackId(7, TRUE);
    EXPECT_FALSE(selection->HasSynthInputTrack());
    selection->SelectTrackId(6, TRUE);
    EXPECT_TRUE(selection->HasSynthInputTrack());

    // Selected through an event of one of its streams.
    selection->SelectNone();
    CStream* audio = CStream::CreateStream(Track(6), 0, CStream::kTrackStream);
    ASSERT_TRUE(audio->InsertEventAt(0, CEvent{vexil_test::FakeAudioEvent(100)}));
    // An entry with no selected event does not select the track, so the answer must stay false
    // until the event itself is selected below.
    ASSERT_NE(selection->GetOrCreateEventSet(audio), nullptr);
    EXPECT_FALSE(selection->HasSynthInputTrack());
    ASSERT_TRUE(selection->SelectEvent(audio, 0));
    EXPECT_TRUE(selection->HasSynthInputTrack());
}

}  // namespace
