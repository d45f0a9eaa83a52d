// From..Thru follows the selected events: it widens as events and whole
// streams are selected, stays when an inner event leaves, is recomputed from
// the remaining events when an edge leaves (only ever shrinking), is set
// to the whole project for whole tracks, and stays put under the lock.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "model/events/event.h"
#include "model/streams/stream.h"

#include "tests/support/fake_audio_event.h"
#include "tests/ui/commands/selection_fixture.h"

namespace {

using vexil_test::kTick;

class SelectionTimeRangeTest : public vexil_test::SelectionFixture {
protected:
    // A stream on track 2 with notes at 960, 1440 and 1920, 480 ticks each,
    // in the window 0..3840.
    CStream* ThreeNotes() { return NoteStream(Track(2), {{960, 480}, {1440, 480}, {1920, 480}}); }
    // Takes whole ticks. The rows use it to set a range that differs from the events' own extent,
    // so that a recomputation, or its absence, shows in the result.
    void SetRange(CTrkEvtSelection& s, std::int64_t from, std::int64_t thru) {
        const CXTime f = Ticks(from);
        const CXTime t = Ticks(thru);
        s.SetTimeRange(&f, &t, 0);
    }
};

TEST_F(SelectionTimeRangeTest, FromAndThruFollowTheSelectedEvents) {
    vexil_test::FakeAudioEventLayer audioLayer;
    // One scenario: act builds its own streams and works on a fresh selection, and from and thru
    // are the range expected when it is done. A failed ASSERT inside act leaves only the lambda,
    // so the loop still compares the range and cleans up.
    struct Row {
        const char* what;
        std::function<void(CTrkEvtSelection&)> act;
        std::int64_t from;  // ticks
        std::int64_t thru;
    };
    const std::vector<Row> rows = {
        {"first event into an empty selection",
         [&](CTrkEvtSelection& s) { ASSERT_TRUE(s.SelectEvent(ThreeNotes(), 1)); }, 1440, 1920},
        {"a later event moves Thru only",
         [&](CTrkEvtSelection& s) {
             // Event 0 gives 960 to 1440. Event 2 starts at 1920 and lasts 480, so Thru rises to
             // 2400 and From stays. Event 1 between them is not selected.
             CStream* st = ThreeNotes();
             ASSERT_TRUE(s.SelectEvent(st, 0));
             ASSERT_TRUE(s.SelectEvent(st, 2));
         },
         960, 2400},
        {"an inner deselect keeps the range",
         [&](CTrkEvtSelection& s) {
             CStream* st = ThreeNotes();
             // The note at 3000 stays unselected, so the stream is not wholly selected; otherwise
             // the deselect would recompute, as a later row shows. The range set by hand must
             // survive, where a recomputation would give 960 to 2400.
             ASSERT_TRUE(st->InsertEventAt(3, vexil_test::NoteAt(3000)));
             for (int i : {0, 1, 2})
                 ASSERT_TRUE(s.SelectEvent(st, i));
             SetRange(s, 0, 3840);
             ASSERT_TRUE(s.DeselectEvent(st, 1));
         },
         0, 3840},
        {"an inner audio deselect recomputes",
         [&](CTrkEvtSelection& s) {
             // With the audio event put in at index 1, the events lie at 0, 960, 2000 and 3000,
             // the last unselected. Taking the audio event out recomputes although it is an inner
             // one, so Thru drops from 3840 to 2000 + 10.
             CStream* st = NoteStream(Track(2), {{0, 10}, {2000, 10}, {3000, 10}});
             CEvent audio{vexil_test::FakeAudioEvent(100)};
             audio.SetTickValue(960 * kTick);
             ASSERT_TRUE(st->InsertEventAt(1, audio));
             for (int i : {0, 1, 2})
                 ASSERT_TRUE(s.SelectEvent(st, i));
             SetRange(s, 0, 3840);
             ASSERT_TRUE(s.DeselectEvent(st, 1));
         },
         0, 2010},
        {"deselecting from a wholly selected stream recomputes",
         [&](CTrkEvtSelection& s) {
             // Selecting all three notes widens the range to the window, 0 to 3840. That range no
             // longer holds once one note leaves, so even the middle one causes a recomputation
             // down to the remaining notes, 960 to 2400.
             CStream* st = ThreeNotes();
             for (int i : {0, 1, 2})
                 ASSERT_TRUE(s.SelectEvent(st, i));
             ASSERT_TRUE(s.DeselectEvent(st, 1));
         },
         960, 2400},
        {"an edge deselect recomputes",
         [&](CTrkEvtSelection& s) {
             // Event 1 is the last selected one, so its end was an edge. Only event 0 remains, and
             // the range set by hand shrinks to 960 to 1440.
             CStream* st = ThreeNotes();
             ASSERT_TRUE(s.SelectEvent(st, 0));
             ASSERT_TRUE(s.SelectEvent(st, 1));
             SetRange(s, 0, 3840);
             ASSERT_TRUE(s.DeselectEvent(st, 1));
         },
         960, 1440},
        {"a stream becoming wholly selected widens to the stream",
         [&](CTrkEvtSelection& s) {
             // The window runs from 1920 for 960 ticks. The second note ends at 2010, so an
             // expected Thru of 2880 can only come from the window.
             CStream* st = NoteStream(Track(3), {{1920, 10}, {2000, 10}}, 1920, 960);
             ASSERT_TRUE(s.SelectEvent(st, 1));
             ASSERT_TRUE(s.SelectEvent(st, 0));
         },
         1920, 2880},
        {"recompute shrinks to the selected notes",
         [&](CTrkEvtSelection& s) {
             // The unselected note at 3000 keeps the stream from counting as whole, which would
             // bring in its window. FALSE from RecomputeTimeRange goes with events still being
             // selected.
             CStream* st = NoteStream(Track(2), {{960, 480}, {1440, 480}, {3000, 10}});
             ASSERT_TRUE(s.SelectEvent(st, 0));
             ASSERT_TRUE(s.SelectEvent(st, 1));
             SetRange(s, 0, 3840);
             EXPECT_FALSE(s.RecomputeTimeRange());
         },
         960, 1920},
        {"recompute never widens",
         [&](CTrkEvtSelection& s) {
             CStream* st = NoteStream(Track(2), {{960, 480}, {1440, 480}, {3000, 10}});
             ASSERT_TRUE(s.SelectEvent(st, 0));
             ASSERT_TRUE(s.SelectEvent(st, 1));
             // The range set by hand lies inside the selected notes' 960 to 1920. Recomputing may
             // only move the edges inwards, so it stays as it is.
             SetRange(s, 1000, 1100);
             EXPECT_FALSE(s.RecomputeTimeRange());
         },
         1000, 1100},
        {"the last event deselected leaves the range",
         [&](CTrkEvtSelection& s) {
             // No event is left to compute from, so the range of the deselected note remains.
             // RecomputeTimeRange answers TRUE in this case.
             CStream* st = ThreeNotes();
             ASSERT_TRUE(s.SelectEvent(st, 1));
             ASSERT_TRUE(s.DeselectEvent(st, 1));
             EXPECT_TRUE(s.RecomputeTimeRange());
         },
         1440, 1920},
        {"the lock stops the recomputation",
         [&](CTrkEvtSelection& s) {
             // Without the lock, deselecting event 0 would move From to 1920. Unlocking does not
             // catch up on the skipped recomputation, so 960 to 2400 still holds afterwards.
             CStream* st = ThreeNotes();
             ASSERT_TRUE(s.SelectEvent(st, 0));
             ASSERT_TRUE(s.SelectEvent(st, 2));
             EXPECT_TRUE(s.SetTimeRangeLocked(true));
             EXPECT_TRUE(s.IsTimeRangeLocked());
             EXPECT_FALSE(s.RecomputeTimeRange());
             ASSERT_TRUE(s.DeselectEvent(st, 0));
             s.SetTimeRangeLocked(false);
         },
         960, 2400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CTrkEvtSelection s(seq, &document);
        row.act(s);
        EXPECT_EQ(Range(s), std::make_pair(row.from * kTick, row.thru * kTick));
        // No row may end with the lock still set, which is why the locking row releases it itself.
        EXPECT_FALSE(s.IsTimeRangeLocked());
        s.SelectNone();
        // The rows put streams on tracks 2 and 3 only. Both are emptied, so the next row's streams
        // start on bare tracks.
        for (std::int32_t id : {2, 3})
            while (Track(id)->GetStreamCount() > 0)
                CStream::DestroyStream(Track(id)->GetStreamAt(0));
    }
}

TEST_F(SelectionTimeRangeTest, AStreamInSecondsHoldsItsEdgesInSeconds) {
    vexil_test::FakeAudioEventLayer audioLayer;
    CStream* stream = CStream::CreateStream(Track(2), 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    // The start is turned into seconds before it is given to the stream, and that form, not the
    // event's tick value, decides how the range is held.
    CXTime start = Ticks(0);
    start.MakeSeconds();
    stream->SetStart(start);
    CEvent audio{vexil_test::FakeAudioEvent(1000)};
    audio.SetTickValue(960 * kTick);
    ASSERT_TRUE(stream->InsertEventAt(0, audio));
    // The second event stays unselected, so From comes from the audio event at 960 and not from
    // the start of a wholly selected stream.
    ASSERT_TRUE(stream->InsertEventAt(1, vexil_test::NoteAt(3000)));
    ASSERT_TRUE(selection->SelectEvent(stream, 0));
    EXPECT_FALSE(selection->GetFrom().IsTickForm());
    EXPECT_FALSE(selection->GetThru().IsTickForm());
    EXPECT_NEAR(selection->GetFrom().GetSeconds(), Ticks(960).GetSeconds(), 1e-6);

    CStream* midi = NoteStream(Track(3), {{480, 10}});
    // Once the selection is emptied, an event of a stream in ticks brings From back to tick form;
    // the seconds form does not stick.
    selection->SelectNone();
    ASSERT_TRUE(selection->SelectEvent(midi, 0));
    EXPECT_TRUE(selection->GetFrom().IsTickForm());
}

TEST_F(SelectionTimeRangeTest, WholeTracksSpanTheProjectAndRecomputingDropsTracksWithoutEvents) {
    // An empty project ends at 0: Thru is 0 ticks.
    ASSERT_TRUE(selection->SelectWholeTracks({1}));
    EXPECT_EQ(Range(*selection), std::make_pair(std::int64_t{0}, std::int64_t{0}));

    CStream* notes = NoteStream(Track(2), {{960, 480}, {1440, 480}, {3000, 10}});
    NoteStream(Track(3), {{0, 10}});
    CXTime end;
    ASSERT_EQ(seq->GetEndTime(0, &end), S_OK);
    ASSERT_GT(end.GetTicks64(), 0);
    ASSERT_TRUE(selection->SelectWholeTracks({3}));
    // Thru is exclusive, so it is one unit past the project's end. The empty project above is the
    // exception and stays at 0.
    EXPECT_EQ(Range(*selection), std::make_pair(std::int64_t{0}, end.GetTicks64() + 1));
    // Selecting whole tracks adds to the tracks already selected, so track 1 is still there.
    EXPECT_EQ(selection->GetSelectedTracks(), (std::set<std::int32_t>{1, 3}));

    // Track 3 loses its events: recomputing keeps the events of track 2 and
    // drops track 3, while track 1 (no streams) stays.
    ASSERT_TRUE(selection->DeselectStreamEvents(Track(3)->GetStreamAt(0)));
    ASSERT_TRUE(selection->SelectEvent(notes, 0));
    ASSERT_TRUE(selection->SelectEvent(notes, 1));
    // Sets a range wider than the two selected notes. The recomputation then has something to
    // shrink, from 0 to 3840 down to 960 to 1920.
    SetRange(*selection, 0, 3840);
    EXPECT_FALSE(selection->RecomputeTimeRange());
    EXPECT_EQ(Range(*selection), std::make_pair(960 * kTick, 1920 * kTick));
    // Track 2 is missing although its notes are selected: selecting single events does not select
    // their track.
    EXPECT_EQ(selection->GetSelectedTracks(), (std::set<std::int32_t>{1}));
}

}  // namespace

namespace {

class SelectionWidenTest : public vexil_test::SelectionFixture {};

TEST_F(SelectionWidenTest, AnEventSetWidensTheRangeToItsEventsClampedToTheStream) {
    // Notes at 100 (starting before the window at 500), 960 and 1400 (ending
    // after the window's end at 1500).
    CStream* stream = NoteStream(Track(2), {{100, 480}, {960, 480}, {1400, 480}}, 500, 1000);
    // The set belongs to another selection and is filled directly through its ranges, so only the
    // calls under test move the range of the selection being checked.
    CTrkEvtSelection other(seq, &document);
    CEvtSel* set = other.GetOrCreateEventSet(stream);
    ASSERT_NE(set, nullptr);
    EXPECT_FALSE(selection->WidenRangeToEventSet(set));  // nothing selected in it
    EXPECT_FALSE(selection->WidenRangeToEventSet(nullptr));
    // Selects notes 0 and 1. Note 0 starts at 100 but is clamped to 500, and note 1 ends at 960 +
    // 480 = 1440.
    ASSERT_TRUE(set->Ranges().AddRange(0, 2));

    // An empty selection takes exactly the set's events; the first note
    // contributes the window's start, not its own.
    CTrkEvtSelection fresh(seq, &document);
    EXPECT_TRUE(fresh.WidenRangeToEventSet(set));
    EXPECT_EQ(Range(fresh), std::make_pair(500 * kTick, 1440 * kTick));

    // A selection with events of its own widens and answers whether it moved.
    ASSERT_TRUE(selection->SelectEvent(stream, 1));
    EXPECT_EQ(Range(*selection), std::make_pair(960 * kTick, 1440 * kTick));
    EXPECT_TRUE(selection->WidenRangeToEventSet(set));
    EXPECT_EQ(Range(*selection), std::make_pair(500 * kTick, 1440 * kTick));
    // The second call with the same set finds the range already wide enough, so it answers FALSE.
    EXPECT_FALSE(selection->WidenRangeToEventSet(set));
    // Adds the note at 1400, which would end at 1880. The window's end cuts it off, so Thru
    // becomes 1500.
    ASSERT_TRUE(set->Ranges().AddRange(2, 3));
    EXPECT_TRUE(selection->WidenRangeToEventSet(set));
    EXPECT_EQ(Range(*selection), std::make_pair(500 * kTick, 1500 * kTick));
}

}  // namespace

namespace {

class SelectionWidenKindsTest : public vexil_test::SelectionFixture {};

// Each kind of event widens the range by its own extent, measured from the
// stream's offset: a controller by one UTick, a note by its length, and a
// note timed in seconds through the tempo map, in any mix.
TEST_F(SelectionWidenKindsTest, EachKindWidensByItsExtentFromTheStreamsOffset) {
    CStream* stream = CStream::CreateStream(Track(2), 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    CEvent control(CEvent::CONTROL);
    control.SetTick(100);
    CEvent inSeconds = vexil_test::NoteAt(150);
    // A 32-bit argument counts whole ticks, where a 64-bit one counts 1/65536 ticks. The note
    // therefore lasts 30 ticks.
    inSeconds.SetDurationFromTime(CXTime(nullptr, std::int32_t{30}));
    // Tick 150 is converted to seconds, so this note has its start in seconds while its length was
    // given in ticks.
    CXTime seconds = Ticks(150);
    seconds.MakeSeconds();
    inSeconds.SetTime(seconds);
    CEvent note = vexil_test::NoteAt(200);
    note.SetDurationFromTime(CXTime(nullptr, std::int32_t{50}));
    // Index 3, never selected, keeps the stream from being selected whole.
    const CEvent events[] = {control, inSeconds, note, vexil_test::NoteAt(3000)};
    for (std::int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(stream->InsertEventAt(i, events[i]));
    stream->SetStart(Ticks(0));
    stream->SetLength(Ticks(3840), 0);
    // The offset is added to each event's own time: the controller at 100 comes to lie at 1100.
    ASSERT_EQ(stream->SetOffset(Ticks(1000)), S_OK);
    // The stream must still be in ticks here, since a stream that starts in seconds would hold the
    // range in seconds too.
    ASSERT_TRUE(stream->GetStart().IsTickForm());

    struct Row {
        const char* what;
        std::vector<std::int32_t> selected;
        std::int64_t from;  // UTicks
        std::int64_t thru;
    };
    // The controller and the note timed in seconds show how From and Thru can come from different
    // kinds: From is 1000 + 100, Thru is 1000 + 150 + 30 = 1180. With all three, the plain note's
    // end at 1000 + 200 + 50 = 1250 wins.
    const Row rows[] = {
        {"a controller", {0}, 1100 * kTick, 1100 * kTick + 1},
        {"a controller and a note", {0, 2}, 1100 * kTick, 1250 * kTick},
        {"a note timed in seconds", {1}, 1150 * kTick, 1180 * kTick},
        {"a controller and a note timed in seconds", {0, 1}, 1100 * kTick, 1180 * kTick},
        {"all three", {0, 1, 2}, 1100 * kTick, 1250 * kTick},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row fills a new set, so events chosen in an earlier row do not carry over.
        CTrkEvtSelection other(seq, &document);
        CEvtSel* set = other.GetOrCreateEventSet(stream);
        ASSERT_NE(set, nullptr);
        for (std::int32_t i : row.selected)
            ASSERT_TRUE(set->Ranges().AddRange(i, i + 1));
        // An empty selection takes exactly the set's extent, so no earlier range can hide an edge
        // that is too narrow.
        CTrkEvtSelection fresh(seq, &document);
        EXPECT_TRUE(fresh.WidenRangeToEventSet(set));
        // A time through seconds may round by a UTick.
        EXPECT_NEAR(static_cast<double>(fresh.GetFrom().GetTicks64()), static_cast<double>(row.from),
                    1.0);
        EXPECT_NEAR(static_cast<double>(fresh.GetThru().GetTicks64()), static_cast<double>(row.thru),
                    1.0);
    }
}

}  // namespace
