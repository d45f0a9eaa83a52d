// Insert time: the gap from each unit (the measure before the time, ticks of the project's
// timebase), refused beyond the tick range; MIDI and audio clips cut at the time, moved behind it
// or left before it; meter, tempo and marker maps, markers with and without events; the dialog's
// starting choices; undo and redo.
#include <gtest/gtest.h>

#include <vector>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "tests/ui/commands/audio_clip_fixture.h"
#include "tests/ui/commands/map_reads.h"
#include "tests/ui/commands/process_commands_fixture.h"
#include "ui/commands/cmd_insert_time.h"

namespace {

using vexil_test::ProcessNote;

// Applies CCmdInsertTime to small projects and compares clips, notes, tempo, meter and markers in
// project ticks before and after. Make builds a command from a time, an amount and a unit, Run
// does it and leaves it with the fixture, and undo and redo then go through the document's
// history. Clips reads a track back in time order, whatever order its streams have after a cut.
// The selection matters throughout: with nothing selected all tracks get the gap, while a selected
// event limits it to that event's track. The audio fixture at the end checks the same cut on an
// audio clip's window.
class InsertTimeCommandTest : public vexil_test::ProcessCommandsFixture {
protected:
    // Returns a bare pointer that the caller hands to Run. Options such as the maps are set on it
    // in between, before the command is done.
    CCmdInsertTime* Make(std::int64_t at, std::int32_t amount, CCmdInsertTimeProps::Units units) {
        auto* command = new CCmdInsertTime(nullptr);
        command->SetAt(Ticks(at));
        command->SetAmount(amount, units);
        return command;
    }
    BOOL Run(CCmdInsertTime* command) { return DoAndKeep(command); }
    struct Clip {
        std::int64_t start, end;
        std::vector<std::int32_t> notes;
        // Compares start, end and notes together, so a whole track can be checked with one
        // EXPECT_EQ.
        bool operator==(const Clip&) const = default;
    };
    std::vector<Clip> Clips(std::int32_t trackId) {
        std::vector<Clip> out;
        CTrack* track = Track(trackId);
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* s = track->GetStreamAt(i);
            // These times carry 16 fraction bits, so the shift leaves whole ticks: 65536 becomes
            // 1.
            Clip c{s->GetAbsStart().GetTicks64() >> 16, s->GetAbsEnd().GetTicks64() >> 16, {}};
            // The note ticks are project ticks, not offsets in the clip: a note at the very start
            // of a clip placed at 5000 reads 5000.
            for (const ProcessNote& n : Read(s))
                c.notes.push_back(n.tick);
            out.push_back(c);
        }
        // Cutting a clip adds a stream, and the tests do not rely on where in the track it ends
        // up.
        std::sort(out.begin(), out.end(), [](const Clip& a, const Clip& b) { return a.start < b.start; });
        return out;
    }
    // The result includes the tempo the project starts with, hence the 0 at the front of the
    // expected lists; the meter list likewise starts with measure 1.
    std::vector<std::int32_t> TempoTicks() { return vexil_test::MapTempoTicks(seq); }
    std::vector<std::int32_t> MeterMeasures() { return vexil_test::MapMeterMeasures(seq); }
};

TEST_F(InsertTimeCommandTest, TheGapOfEachUnitAndOneBeyondTheTickRangeRefused) {
    CMeterEntry threeFour;
    // Measure 1 stays 4/4 and lasts 4 x 960 = 3840 ticks, so 3/4 starts at tick 3840 with measures
    // of 2880.
    threeFour.measure = 2;
    threeFour.beats = 3;
    ASSERT_TRUE(seq->GetMeterMap()->InsertEntry(threeFour));
    // Measures take the length of the one before the time: at 3840 that is still the 4/4 measure,
    // one tick later it is 3/4 and the gap shrinks to 2880. Ticks are scaled from the project's
    // timebase to 960 per quarter, so 10 at timebase 480 become 20.
    const struct {
        const char* name;
        std::int64_t at;
        std::int32_t amount;
        CCmdInsertTimeProps::Units units;
        std::int32_t timebase;
        std::int64_t length;  // -1: refused
    } cases[] = {
        {"2 measures at 1:01:000", 0, 2, CCmdInsertTimeProps::kMeasures, 960, 7680},
        {"1 measure at the 4/4 to 3/4 barline", 3840, 1, CCmdInsertTimeProps::kMeasures, 960, 3840},
        {"1 measure inside 3/4", 3841, 1, CCmdInsertTimeProps::kMeasures, 960, 2880},
        {"10 ticks at timebase 480", 0, 10, CCmdInsertTimeProps::kTicks, 480, 20},
        {"the largest amount of measures", 0, 2147483647, CCmdInsertTimeProps::kMeasures, 960, -1},
        // 1118482 x 3840 is 3584 more than 2^32: in 32 bits it would wrap to a short gap.
        {"measures whose product passes 32 bits", 0, 1118482, CCmdInsertTimeProps::kMeasures, 960, -1},
        {"the largest amount of ticks at timebase 96", 0, 2147483647, CCmdInsertTimeProps::kTicks, 96, -1},
        {"a gap reaching past the last tick", 3840, 2147483647, CCmdInsertTimeProps::kTicks, 960, -1},
    };
    // The note lies behind every time in the table, the latest being 3841, so it moves by the full
    // gap or, when refused, not at all.
    CStream* stream = Notes({{5000, 10}}, 20000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in each round, because the timebase of the previous case would otherwise carry over.
        ASSERT_EQ(seq->SetTimebase(c.timebase), S_OK);
        selection->SelectNone();
        CCmdInsertTime* command = Make(c.at, c.amount, c.units);
        const BOOL done = Run(command);
        if (c.length < 0) {
            EXPECT_FALSE(done);
            EXPECT_EQ(Read(stream)[0].tick, 5000);
        } else {
            ASSERT_TRUE(done);
            // The command can still be read after it ran, since the fixture keeps it.
            EXPECT_EQ(command->GetLengthTicks(), c.length);
            EXPECT_EQ(Read(stream)[0].tick, 5000 + c.length);
            ASSERT_TRUE(document.history.Undo());
            EXPECT_EQ(Read(stream)[0].tick, 5000);
            // Drops the undone command, so the next case starts with an empty history.
            document.history.Clear();
        }
    }
}

TEST_F(InsertTimeCommandTest, AClipAcrossTheTimeIsCutAndOnlyThePartBehindMoves) {
    // The second note lies exactly on the time of the insert and so belongs to the part that
    // moves.
    Notes({{0, 10}, {1920, 10}}, 3840, 1);
    Notes({{0, 10}}, 1000, 2)->SetOffset(Ticks(5000));
    CStream* before = Notes({{100, 10}}, 1000, 3);
    selection->SelectNone();
    ASSERT_TRUE(Run(Make(1920, 960, CCmdInsertTimeProps::kTicks)));
    // The clip 0 to 3840 is cut at 1920. The later part starts at 1920 + 960 = 2880 and ends at
    // 3840 + 960 = 4800, and its note moves from 1920 to 2880.
    EXPECT_EQ(Clips(1), (std::vector<Clip>{{0, 1920, {0}}, {2880, 4800, {2880}}}));
    EXPECT_EQ(Clips(2), (std::vector<Clip>{{5960, 6960, {5960}}}));
    EXPECT_EQ(Clips(3), (std::vector<Clip>{{0, 1000, {100}}}));
    // A clip that ends before the time stays the same object and is not replaced by a copy.
    EXPECT_EQ(Track(3)->GetStreamAt(0), before);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Clips(1), (std::vector<Clip>{{0, 3840, {0, 1920}}}));
    EXPECT_EQ(Clips(2), (std::vector<Clip>{{5000, 6000, {5000}}}));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Clips(1), (std::vector<Clip>{{0, 1920, {0}}, {2880, 4800, {2880}}}));
}

TEST_F(InsertTimeCommandTest, OnlyTheSelectedTracksGetTheGap) {
    Notes({{3000, 10}}, 4000, 1);
    CStream* other = Notes({{3000, 10}}, 4000, 2);
    selection->SelectNone();
    // Selecting one event is enough to limit the gap to its track.
    ASSERT_EQ(selection->SelectEvent(Track(1)->GetStreamAt(0), 0), 1);
    ASSERT_TRUE(Run(Make(2000, 100, CCmdInsertTimeProps::kTicks)));
    // The time 2000 falls inside the clip, so the note is in the later piece, at 3000 + 100.
    EXPECT_EQ(Clips(1).back().notes, (std::vector<std::int32_t>{3100}));
    EXPECT_EQ(Read(other)[0].tick, 3000);
}

TEST_F(InsertTimeCommandTest, MapsMoveBehindTheTime) {
    CTempoEntry tempo;
    tempo.tempo = 12000;
    int index = 0;
    // One tick before the time, exactly on it, and well behind it.
    for (std::int32_t tick : {1919, 1920, 5000}) {
        tempo.tick = tick;
        ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(seq, tempo, &index));
    }
    CMeterEntry meter;
    meter.measure = 3;
    meter.beats = 3;
    ASSERT_TRUE(seq->GetMeterMap()->InsertEntry(meter));
    for (std::int64_t tick : {1000, 2000}) {
        CMarker marker;
        seq->GetMarkerMap()->SetMarkerTime(&marker, Ticks(tick));
        ASSERT_TRUE(seq->GetMarkerMap()->AddMarker(marker));
    }
    // The clip reaches to 20000, which puts the project's end behind all the map entries, so none
    // is left out for lying past it.
    Notes({{100, 10}}, 20000);
    selection->SelectNone();
    CCmdInsertTime* command = Make(1920, 10, CCmdInsertTimeProps::kTicks);
    command->tempo = CPropBool(TRUE);
    command->meter = CPropBool(TRUE);
    command->markers = CPropBool(TRUE);
    ASSERT_TRUE(Run(command));
    // The tempo a tick before stays; the one at the time moves.
    EXPECT_EQ(TempoTicks(), (std::vector<std::int32_t>{0, 1919, 1930, 5010}));
    // A 10-tick gap still moves the meter changes by a whole measure.
    EXPECT_EQ(MeterMeasures(), (std::vector<std::int32_t>{1, 4}));
    std::vector<std::int64_t> markers;
    for (int i = 0; i < seq->GetMarkerMap()->GetCount(); ++i)
        markers.push_back(seq->GetMarkerMap()->GetMarkerTicks(*seq->GetMarkerMap()->GetMarker(i)) >> 16);
    EXPECT_EQ(markers, (std::vector<std::int64_t>{1000, 2010}));
    // One undo has to bring back the notes and all the maps together, as the gap was a single
    // command.
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(TempoTicks(), (std::vector<std::int32_t>{0, 1919, 1920, 5000}));
    EXPECT_EQ(MeterMeasures(), (std::vector<std::int32_t>{1, 3}));
}

// Markers without events move over the selection's own time range, whatever side of the time
// they lie on, and the events stay; with events the walk runs from the time to the project's end,
// so a marker past the end stays.
TEST_F(InsertTimeCommandTest, MarkersMoveOverTheSelectionsRangeWithoutEventsAndUpToTheEndWithThem) {
    for (std::int64_t tick : {1000, 2000, 5000, 25000}) {
        CMarker marker;
        seq->GetMarkerMap()->SetMarkerTime(&marker, Ticks(tick));
        ASSERT_TRUE(seq->GetMarkerMap()->AddMarker(marker));
    }
    Notes({{100, 10}, {3000, 10}}, 20000);
    const auto markers = [this] {
        std::vector<std::int64_t> out;
        for (int i = 0; i < seq->GetMarkerMap()->GetCount(); ++i)
            out.push_back(seq->GetMarkerMap()->GetMarkerTicks(*seq->GetMarkerMap()->GetMarker(i)) >> 16);
        return out;
    };
    // Without events the range 0 to 3000 counts, so 1000 moves although it lies before 1920, and
    // 5000 stays. With events the range is 1920 to 20000, so 1000 stays, 2000 and 5000 move, and
    // 25000 is past the end.
    const struct {
        const char* name;
        BOOL events;
        std::vector<std::int64_t> markers;
        std::vector<std::int32_t> notes;
    } cases[] = {
        {"markers only, over 0..3000", FALSE, {1010, 2010, 5000, 25000}, {100, 3000}},
        {"markers with events", TRUE, {1000, 2010, 5010, 25000}, {100, 3010}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selection->SelectNone();
        // Set after SelectNone, so the range belongs to this round's selection.
        selection->SetFromThru(Ticks(0), Ticks(3000));
        CCmdInsertTime* command = Make(1920, 10, CCmdInsertTimeProps::kTicks);
        command->events = CPropBool(c.events);
        command->markers = CPropBool(TRUE);
        ASSERT_TRUE(Run(command));
        EXPECT_EQ(markers(), c.markers);
        // The notes of all clips are joined, since with events the clip is in two pieces and
        // without them it is still one.
        std::vector<std::int32_t> notes;
        for (const Clip& clip : Clips(1))
            notes.insert(notes.end(), clip.notes.begin(), clip.notes.end());
        EXPECT_EQ(notes, c.notes) << "with events the clip is cut at the time";
        ASSERT_TRUE(document.history.Undo());
        EXPECT_EQ(markers(), (std::vector<std::int64_t>{1000, 2000, 5000, 25000}));
        document.history.Clear();
    }
}

TEST_F(InsertTimeCommandTest, TheDialogStartsWithTheMapsOnlyForAllOrNoTracks) {
    CStream* one = Notes({{0, 10}}, 1000, 1);
    // Tempo, meter and markers belong to the whole project, so with just some of the tracks
    // selected they start switched off. Events start switched on in all three cases.
    const struct {
        const char* name;
        bool someTracks, allTracks;
        BOOL expected;
    } cases[] = {
        {"nothing selected", false, false, TRUE},
        {"some tracks", true, false, FALSE},
        {"every track", true, true, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selection->SelectNone();
        if (c.someTracks)
            ASSERT_EQ(selection->SelectEvent(one, 0), 1);
        if (c.allTracks)
            selection->SelectAllTracks();
        // Lives on the stack because it is only asked for its defaults and does not go into the
        // history.
        CCmdInsertTime command(nullptr);
        command.SetDialogDefaults(selection.get());
        EXPECT_TRUE(command.events.Get());
        EXPECT_EQ(command.markers.Get(), c.expected);
        EXPECT_EQ(command.meter.Get(), c.expected);
        EXPECT_EQ(command.tempo.Get(), c.expected);
        EXPECT_EQ(command.amount.Get(), 1);
        EXPECT_EQ(command.units.Get(), CCmdInsertTimeProps::kMeasures);
    }
}

// An audio clip across the time is cut there like a MIDI clip under Crop MIDI: both pieces keep
// the clip's audio and only their windows change, the later one shifted by the gap.
class InsertTimeAudioTest : public vexil_test::AudioClipFixture {};

TEST_F(InsertTimeAudioTest, AnAudioClipAcrossTheTimeIsCutAndBothPiecesKeepTheAudio) {
    CStream* clip = Audio(Track(1), 0.0, 4.0);
    // Gives one row per clip: the start and end of its window, its event count, and the tick of
    // its first event.
    const auto windows = [this] {
        std::vector<std::vector<std::int64_t>> out;
        CTrack* track = Track(1);
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* s = track->GetStreamAt(i);
            CXTime lo;
            CXTime hi;
            s->GetContentRange(&lo, &hi, 1);
            // The content range need not be held in ticks; the project's time server lets both
            // ends be read as ticks.
            lo.SetConverter(seq->GetTimeServer());
            hi.SetConverter(seq->GetTimeServer());
            std::int32_t tick = -1;
            s->GetEventAndTick(0, &tick);
            // 32768 is half a tick in 16 fraction bits, so this rounds to the nearest tick.
            // Converted audio times can fall just short of a whole one: 1919.9 gives 1920 here,
            // where the plain shift would give 1919.
            out.push_back({(lo.GetTicks64() + 32768) >> 16, (hi.GetTicks64() + 32768) >> 16, s->GetEventCount(), tick});
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto before = windows();
    ASSERT_EQ(before.size(), 1u);
    // The clip's end in ticks is measured rather than written down, as it comes from converting
    // the audio's length.
    const std::int64_t end = before[0][1];
    ASSERT_GT(end, 1920) << "the clip crosses the time";
    selection->SelectNone();
    auto* command = new CCmdInsertTime(nullptr);
    command->SetAt(Ticks(1920));
    command->SetAmount(960, CCmdInsertTimeProps::kTicks);
    ASSERT_TRUE(command->Do(selection.get()));
    // The command is done first and then handed to the history, which undoes and redoes it from
    // here on.
    document.history.Push(command);
    // Both pieces keep their one audio event and differ in their windows. In the later piece the
    // event sits at 0 + 960 while the window opens at 1920 + 960 = 2880, so the first 1920 ticks
    // of the audio stay hidden there.
    const std::vector<std::vector<std::int64_t>> cut{{0, 1920, 1, 0}, {2880, end + 960, 1, 960}};
    EXPECT_EQ(windows(), cut);
    // Either piece may be the original clip; what counts is that it was kept and not replaced by
    // two new ones.
    EXPECT_TRUE(Track(1)->GetStreamAt(0) == clip || Track(1)->GetStreamAt(1) == clip) << "the clip is one of the pieces";
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(windows(), before);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(windows(), cut);
}

}  // namespace
