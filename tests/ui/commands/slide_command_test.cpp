// The slide command: the step of each unit (measures never before measure 1, ticks of the
// project's timebase, seconds), the limit at time 0, clips selected whole moving by their
// offset only, markers with and without the time-locked ones, the script forms, undo and redo.
#include <gtest/gtest.h>

#include <vector>

#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "model/time/tempo_map.h"
#include "tests/ui/commands/map_reads.h"
#include "tests/ui/commands/process_commands_fixture.h"
#include "ui/commands/cmd_slide.h"
#include "ui/commands/duper_swapper.h"

namespace {

using vexil_test::ProcessNote;

// Run performs a command and hands it to the document's history, through which the tests undo and
// redo; NoteTicks and MarkerTicks then read the result back as absolute ticks, a clip's offset
// included.
class SlideCommandTest : public vexil_test::ProcessCommandsFixture {
protected:
    void SetUp() override {
        ProcessCommandsFixture::SetUp();
        // 125 beats per minute: 2000 ticks a second.
        CTempoEntry tempo;
        // Tempo is in hundredths of a beat per minute. At 960 ticks a beat, 125 * 960 / 60 gives
        // 2000 ticks a second, so the cases in seconds come out in whole ticks.
        tempo.tempo = 12500;
        seq->GetTempoMap()->Reset(seq, tempo);
    }
    static CCmdSlideProps Options(std::int32_t amount, CCmdSlideProps::Units units, BOOL events = TRUE,
                                  BOOL markers = FALSE) {
        CCmdSlideProps o;
        // The amount gets the full 32-bit range, so the property itself never limits a negative
        // slide and any limit seen in a test comes from the command.
        o.amount = CPropInt(amount, INT32_MIN, INT32_MAX);
        o.units = CPropEnum<CCmdSlideProps::Units>(units, CCmdSlideProps::kMeasures, CCmdSlideProps::kFrames);
        o.events = CPropBool(events);
        o.markers = CPropBool(markers);
        return o;
    }
    CCmdSlide* Run(const CCmdSlideProps& options, BOOL moveLocked = FALSE) {
        auto* command = new CCmdSlide(seq);
        command->SetOptions(options);
        // Gives the answer about time-locked markers in advance; TRUE is the Yes.
        command->SetMoveLockedMarkers(moveLocked);
        EXPECT_TRUE(command->Do(selection.get()));
        // Pushed after Do, since the history only undoes and redoes what has already run. Tests
        // read the returned pointer before they clear the history.
        document.history.Push(command);
        return command;
    }
    std::vector<std::int32_t> NoteTicks(CStream* stream) {
        std::vector<std::int32_t> out;
        for (const ProcessNote& n : Read(stream))
            out.push_back(n.tick);
        return out;
    }
    void AddMarker(std::int64_t tick, std::int32_t kind) {
        CMarker marker;
        seq->GetMarkerMap()->SetMarkerTime(&marker, Ticks(tick));
        marker.kind = kind;
        // A locked marker also stores its place as frames, rounded to the nearest and counted from
        // the project's SMPTE offset. At 30 frames a second, tick 1600 is 0.8 s, which is exactly
        // frame 24.
        if (kind == CMarker::kSmpteLocked)
            marker.time = seq->GetTempoMap()->TicksToFrames(static_cast<std::int32_t>(tick), CTempoMap::kRoundNearest) -
                          seq->GetTempoMap()->GetSmpteOffset();
        ASSERT_TRUE(seq->GetMarkerMap()->AddMarker(marker));
    }
    std::vector<std::int64_t> MarkerTicks() { return vexil_test::MapMarkerTicks(seq); }
};

TEST_F(SlideCommandTest, TheStepOfEachUnitNeverTakesFromBeforeZero) {
    // A measure is 4 * 960 = 3840 ticks. From tick 3940, in measure 2, three measures back would
    // pass measure 1, so the step stops at -3840 and the note lands on 100. In ticks or seconds
    // the limit is time 0: -100 from tick 40 becomes -40.
    const struct {
        const char* name;
        std::int32_t amount;
        CCmdSlideProps::Units units;
        std::int32_t from, timebase;
        std::int64_t step;
    } cases[] = {
        {"-3 measures from measure 2 lands on measure 1", -3, CCmdSlideProps::kMeasures, 3840 + 100, 960, -3840},
        {"-3 measures from measure 5 goes back 3", -3, CCmdSlideProps::kMeasures, 4 * 3840 + 100, 960, -3 * 3840},
        {"+2 measures", 2, CCmdSlideProps::kMeasures, 100, 960, 7680},
        {"-100 ticks from 40 slides by -40", -100, CCmdSlideProps::kTicks, 40, 960, -40},
        {"10 ticks at timebase 480", 10, CCmdSlideProps::kTicks, 40, 480, 20},
        {"1 second", 1, CCmdSlideProps::kSeconds, 40, 960, 2000},
        {"-1 second from 1000 ticks", -1, CCmdSlideProps::kSeconds, 1000, 960, -1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, as the 480 of one case would carry over to the next. Stored positions
        // stay at 960 a beat, so 10 ticks at timebase 480 move the notes by 20.
        ASSERT_EQ(seq->SetTimebase(c.timebase), S_OK);
        // The second note, 500 ticks later, shows that a limited step applies to the whole
        // selection: with -40 the notes at 40 and 540 land on 0 and 500, their distance kept.
        CStream* stream = Notes({{c.from, 10}, {c.from + 500, 10}}, 40000);
        SelectAll({stream}, c.from, c.from + 1000);
        CCmdSlide* command = Run(Options(c.amount, c.units));
        // GetTicks64 counts in 1/65536 of a tick, so the division gives whole ticks.
        EXPECT_EQ(command->GetStep().GetTicks64(nullptr) / 65536, c.step);
        const std::vector<std::int32_t> moved{static_cast<std::int32_t>(c.from + c.step),
                                              static_cast<std::int32_t>(c.from + 500 + c.step)};
        EXPECT_EQ(NoteTicks(stream), moved);
        ASSERT_TRUE(document.history.Undo());
        EXPECT_EQ(NoteTicks(stream), (std::vector<std::int32_t>{c.from, c.from + 500}));
        ASSERT_TRUE(document.history.Redo());
        EXPECT_EQ(NoteTicks(stream), moved);
        // The history and the selection both refer to the stream, so they let go of it before it
        // is destroyed.
        document.history.Clear();
        selection->SelectNone();
        CStream::DestroyStream(stream);
    }
}

// The slide without telling its journal the shift: the swap then visits every moved event.
class SlideVisitingMovedEvents : public CCmdSlide {
public:
    using CCmdSlide::CCmdSlide;
    // The empty shift has to be noted after the base slide has run, so that it replaces the one
    // noted there; noted earlier, it would be overwritten.
    BOOL DoIt(CSelection* working) override {
        const BOOL done = CCmdSlide::DoIt(working);
        if (GetJournal())
            GetJournal()->NoteSelectedEventShift({}, 0);
        return done;
    }
};

// Each case runs twice on equal clips, once with the plain slide and once with the visiting one,
// and records the selection's range after do, undo and redo. The visit serves as the reference, so
// no expected ticks are written down.
TEST_F(SlideCommandTest, TheRangeOfMovedEventsMatchesAVisitOfThem) {
    // In the case past the clip's end the note at 3000 lands on 3900 in a clip 3200 long. In the
    // last case the notes land on 21000, 21500 and 22000, all beyond the range's end at 20000.
    const struct {
        const char* name;
        std::int32_t amount;
        std::int32_t length;  // of the clip
        std::int32_t offset;
        std::int64_t from, thru;  // set before the slide; -1 keeps the events' own
    } cases[] = {
        {"later", 500, 40000, 0, -1, -1},
        {"earlier", -500, 40000, 0, -1, -1},
        {"past the clip's end", 900, 3200, 0, -1, -1},
        {"before the clip's start", -2500, 40000, 0, -1, -1},
        {"in a clip placed later", 300, 40000, 3840, -1, -1},
        {"inside a wider range", 100, 40000, 0, 0, 20000},
        {"out of a wider range", 19000, 40000, 0, 0, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> edges[2];
        for (int visiting = 0; visiting < 2; ++visiting) {
            // The longest note is not the latest, so the end comes from another event than the start.
            CStream* stream = Notes({{1000, 10}, {2000, 700}, {2500, 10}, {3000, 10}}, c.length);
            stream->SetOffset(Ticks(c.offset));
            ASSERT_EQ(selection->SelectStream(stream), 1);
            // With one event left out the clip is not selected whole; otherwise the slide would
            // change only its offset and move no single event.
            ASSERT_EQ(selection->DeselectEvent(stream, 0), 1);
            if (c.from >= 0)
                selection->SetFromThru(Ticks(c.from), Ticks(c.thru));
            CCmdSlide* command = visiting ? new SlideVisitingMovedEvents(seq) : new CCmdSlide(seq);
            command->SetOptions(Options(c.amount, CCmdSlideProps::kTicks));
            EXPECT_TRUE(command->Do(selection.get()));
            document.history.Push(command);
            // Adds the start and end of the range in whole ticks; three calls give six numbers per
            // run, in the order do, undo, redo.
            auto note = [&] {
                edges[visiting].push_back(selection->GetFrom().GetTicks64() / 65536);
                edges[visiting].push_back(selection->GetThru().GetTicks64() / 65536);
            };
            note();
            ASSERT_TRUE(document.history.Undo());
            note();
            ASSERT_TRUE(document.history.Redo());
            note();
            document.history.Clear();
            selection->SelectNone();
            CStream::DestroyStream(stream);
        }
        EXPECT_EQ(edges[0], edges[1]);
    }
}

TEST_F(SlideCommandTest, AClipSelectedWholeMovesByItsOffsetOnly) {
    // The ticks given here are moved along by the offset set next, so the notes sit at 3840 and
    // 4800 before the slide and at 7680 and 8640 after one measure.
    CStream* clip = Notes({{0, 10}, {960, 10}}, 1920);
    clip->SetOffset(Ticks(3840));
    CStream* partly = Notes({{4000, 10}, {9000, 10}}, 20000, 2);
    SelectAll({clip}, 3840, 5760);
    // Only the first event of the second clip is selected, so it moves alone from 4000 to 7840 and
    // the one at 9000 stays.
    ASSERT_EQ(selection->SelectEvent(partly, 0), 1);
    Run(Options(1, CCmdSlideProps::kMeasures));
    EXPECT_EQ(clip->GetAbsOffset().GetTicks64() / 65536, 7680);
    EXPECT_EQ(NoteTicks(clip), (std::vector<std::int32_t>{7680, 8640}));
    EXPECT_EQ(NoteTicks(partly), (std::vector<std::int32_t>{7840, 9000}));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(clip->GetAbsOffset().GetTicks64() / 65536, 3840);
    EXPECT_EQ(NoteTicks(partly), (std::vector<std::int32_t>{4000, 9000}));
}

TEST_F(SlideCommandTest, MarkersMoveOnlyWhenAskedAndLockedOnesOnlyWhenAgreed) {
    CStream* stream = Notes({{1000, 10}}, 20000);
    AddMarker(1200, CMarker::kMusical);
    AddMarker(1600, CMarker::kSmpteLocked);
    AddMarker(9000, CMarker::kMusical);
    // The range 1000 to 2000 takes in the markers at 1200 and 1600 but not the one at 9000, which
    // must never move.
    SelectAll({stream}, 1000, 2000);
    // Markers off: the map is untouched.
    Run(Options(480, CCmdSlideProps::kTicks));
    EXPECT_EQ(MarkerTicks(), (std::vector<std::int64_t>{1200, 1600, 9000}));
    // Cleared without an undo, so the note stays at 1480. The next slide has events off and must
    // find it there; a second move would give 1960.
    document.history.Clear();
    // Markers on: the musical marker of the range moves, the locked one stays.
    SelectAll({stream}, 1000, 2000);
    Run(Options(480, CCmdSlideProps::kTicks, FALSE, TRUE));
    EXPECT_EQ(NoteTicks(stream), (std::vector<std::int32_t>{1480}));
    // Markers are read in order of time, so the locked one at 1600 now comes before the musical
    // one, moved from 1200 to 1680.
    EXPECT_EQ(MarkerTicks(), (std::vector<std::int64_t>{1600, 1680, 9000}));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(MarkerTicks(), (std::vector<std::int64_t>{1200, 1600, 9000}));
    document.history.Clear();
    // After Yes the locked one moves too.
    SelectAll({stream}, 1000, 2000);
    Run(Options(480, CCmdSlideProps::kTicks, FALSE, TRUE), TRUE);
    // The locked marker aims at 1600 + 480 = 2080 and keeps 31 frames. At 30 a second that is
    // 1.0333 s or 2066.67 ticks, read back as 2066.
    const std::vector<std::int64_t> moved = MarkerTicks();
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[0], 1680);
    // A locked marker keeps whole frames: 2080 ticks lie 31.2 frames in, kept as 31.
    EXPECT_EQ(moved[1], 2066);
    EXPECT_EQ(moved[2], 9000);
}

TEST_F(SlideCommandTest, ScriptFormsWithTwoAndFourValues) {
    CStream* stream = Notes({{1000, 10}}, 20000);
    AddMarker(1200, CMarker::kMusical);
    vexil_test::NumberScript script;
    SelectAll({stream}, 1000, 2000);
    {
        CCmdSlide command(seq);
        // Two values give amount and unit only; events then slide and markers stay, as the unmoved
        // marker at 1200 shows.
        auto call = vexil_test::ScriptCall({100, CCmdSlideProps::kTicks});
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &script);
        // The script call's own outcome is not looked at, so IsDone tells whether the command ran.
        EXPECT_TRUE(command.IsDone());
        EXPECT_EQ(NoteTicks(stream), (std::vector<std::int32_t>{1100}));
        EXPECT_EQ(MarkerTicks(), (std::vector<std::int64_t>{1200}));
    }
    {
        CCmdSlide command(seq);
        // The third and fourth values switch events off and markers on. The note keeps the 1100
        // from the first block, whose slide was not undone, while the marker goes from 1200 to
        // 1400.
        auto call = vexil_test::ScriptCall({200, CCmdSlideProps::kTicks, 0, 1});
        command.RunFromScript(selection.get(), static_cast<std::int32_t>(call.size()), call.data(), &script);
        EXPECT_TRUE(command.IsDone());
        EXPECT_EQ(NoteTicks(stream), (std::vector<std::int32_t>{1100}));
        EXPECT_EQ(MarkerTicks(), (std::vector<std::int64_t>{1400}));
    }
}

}  // namespace
