// Split clips, create clips and unlink clips on a real project through the change journal: the
// pieces each command leaves, read back as windows and event times, and every change taken back
// by undo and brought back by redo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "tests/ui/commands/audio_clip_fixture.h"
#include "ui/commands/cmd_create_clips.h"
#include "ui/commands/cmd_split_clips.h"
#include "ui/commands/cmd_unlink_clips.h"

namespace vexil_test {
namespace {

// One clip as read back: window start and end in ticks, event ticks.
struct ClipShape {
    std::int64_t start;
    std::int64_t end;
    std::vector<std::int32_t> events;
    bool operator==(const ClipShape&) const = default;
    // The order exists so that lists of clips can be sorted and compared as a whole. It looks at
    // the same members as the equality above.
    bool operator<(const ClipShape& o) const { return std::tie(start, end, events) < std::tie(o.start, o.end, o.events); }
};

// GoogleTest finds this overload through the namespace of the type and uses it to print clips when
// a comparison fails. The brackets show that the end is not part of the window.
void PrintTo(const ClipShape& c, std::ostream* os) {
    *os << "[" << c.start << "," << c.end << ") {";
    for (auto t : c.events)
        *os << t << " ";
    *os << "}";
}

// The usual path of a test is to build clips, select them, set the shared options, run a command
// with the selection and read the track back through Shapes or Windows. The command never receives
// the options as an argument, so they must be set before Do.
class ClipShapingTest : public AudioClipFixture {
protected:
    void TearDown() override {
        // The options belong to the command class and outlive each command object. Without this, a
        // type or split time set in one test would carry over into the next.
        CCmdSplitClips::DestroyOptions();
        AudioClipFixture::TearDown();
    }
    std::int32_t Measure() {
        std::int32_t tick = 0;
        // Measures count from 1, so the start of measure 2 is the length of measure 1 in ticks.
        // Multiples of it are measure starts as long as the meter does not change.
        seq->GetMeterMap()->MbtToTicks(&tick, 2, 1, 0);
        return tick;
    }
    // The clips of a track (MIDI and audio streams), sorted.
    std::vector<ClipShape> Shapes(std::int32_t trackId) {
        std::vector<ClipShape> out;
        CTrack* track = Track(trackId);
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* s = track->GetStreamAt(i);
            CXTime lo;
            CXTime hi;
            s->GetContentRange(&lo, &hi, 1);
            // Both ends are tied to the project's time server so that the windows of MIDI and
            // audio clips are read on one tick scale.
            lo.SetConverter(seq->GetTimeServer());
            hi.SetConverter(seq->GetTimeServer());
            // The 64-bit values hold fractions of a tick, with kTick as one whole tick. Adding
            // half of it before dividing rounds to the nearest tick, so an end just short of 1500
            // still reads 1500.
            out.push_back({(lo.GetTicks64() + kTick / 2) / kTick, (hi.GetTicks64() + kTick / 2) / kTick, EventTicks(s)});
        }
        // Sorting makes the result independent of the order in which a command left the streams on
        // the track.
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::pair<std::int32_t, std::int32_t> Fades(CStream* stream) {
        // Starting from -1 keeps a call that writes nothing from passing for a clip without fades.
        std::int32_t in = -1, out = -1;
        EXPECT_EQ(stream->GetClipPtr()->GetFades(&in, &out), S_OK);
        return {in, out};
    }
    // Options fetched the way every entry point does, for a run through Do.
    CSplitClipsOptions& Options(ESplitType type, BOOL nonDestructive) {
        // This hands out the object that the command reads later, so changes made through the
        // returned reference take effect in the next Do. Settings not written here keep what the
        // object already holds.
        CSplitClipsOptions* options = CCmdSplitClips::FetchOptions(nullptr);
        EXPECT_NE(options, nullptr);
        options->type = CPropEnum<ESplitType>(type, ESplitType::kAtTime, ESplitType::kAtSilence);
        options->nonDestructive = CPropBool(nonDestructive);
        return *options;
    }
    // Runs a command, then undoes and redoes it, checking the track's clips each time.
    template <class Command>
    void RunUndoRedo(Command& command, std::int32_t trackId, const std::vector<ClipShape>& expected) {
        // The clips are read first so that Undo can be compared with the real earlier state. On
        // success the command is left in its redone state, so a caller that wants the original
        // clips back must undo once more. A failed ASSERT leaves only this helper, not the calling
        // test.
        const std::vector<ClipShape> before = Shapes(trackId);
        ASSERT_TRUE(command.Do(selection.get()));
        EXPECT_EQ(Shapes(trackId), expected);
        ASSERT_TRUE(command.Undo());
        EXPECT_EQ(Shapes(trackId), before);
        ASSERT_TRUE(command.Redo());
        EXPECT_EQ(Shapes(trackId), expected);
    }
};

// ---- split clips

TEST_F(ClipShapingTest, SplitAtOneTimeTable) {
    struct Case {
        const char* what;
        BOOL nonDestructive;
        std::int32_t at;
        std::vector<ClipShape> expected;
    };
    // The notes are 480 long and start at 0, 960, 1920 and 2880. A destructive cut at 1500 ends
    // the earlier piece at 960 + 480 = 1440 and starts the later one at 1920. At 3000 no event
    // starts after the cut, so the clip stays whole although the last note sounds until 3360. The
    // cases that split nothing must still succeed in Do, Undo and Redo.
    const Case cases[] = {
        {"destructive: the later piece starts at its first event, the earlier ends after its content",
         FALSE,
         1500,
         {{0, 1440, {0, 960}}, {1920, 3840, {1920, 2880}}}},
        {"non-destructive: both keep every event, the windows meet", TRUE, 1500,
         {{0, 1500, {0, 960, 1920, 2880}}, {1500, 3840, {0, 960, 1920, 2880}}}},
        {"at the clip's start: whole", FALSE, 0, {{0, 3840, {0, 960, 1920, 2880}}}},
        {"at the clip's end: whole", TRUE, 3840, {{0, 3840, {0, 960, 1920, 2880}}}},
        {"destructive after the last event: whole", FALSE, 3000, {{0, 3840, {0, 960, 1920, 2880}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CStream* clip = NoteStream(Track(1), {{0, 480}, {960, 480}, {1920, 480}, {2880, 480}});
        SelectAllOf(clip);
        CSplitClipsOptions& options = Options(ESplitType::kAtTime, c.nonDestructive);
        options.SetSplitTime(Ticks(c.at));
        CCmdSplitClips split;
        RunUndoRedo(split, 1, c.expected);
        // The helper leaves the split redone, so it is undone before the original clip is
        // destroyed. The selection is emptied first so that it does not go on naming a deleted
        // stream.
        ASSERT_TRUE(split.Undo());
        selection->SelectNone();
        CStream::DestroyStream(clip);
    }
}

TEST_F(ClipShapingTest, DestructiveSplitBeforeTheFirstEventChangesNothing) {
    CStream* clip = NoteStream(Track(1), {{1000, 100}, {2000, 100}});
    SelectAllOf(clip);
    Options(ESplitType::kAtTime, FALSE).SetSplitTime(Ticks(500));
    CCmdSplitClips split;
    ASSERT_TRUE(split.Do(selection.get()));
    // The first event lies at 1000, so a cut at 500 would leave an earlier piece without events.
    // The command still succeeds, and the window keeps its start at 0 instead of moving up to the
    // first note.
    EXPECT_EQ(Shapes(1), (std::vector<ClipShape>{{0, 3840, {1000, 2000}}}));
}

TEST_F(ClipShapingTest, AClipThatExcludesItsEnvelopesHandsNoneToTheLaterPiece) {
    // The streams of each class on track 1: (MIDI, automation).
    const auto classes = [this] {
        std::pair<int, int> out{0, 0};
        for (std::int32_t i = 0; i < Track(1)->GetStreamCount(); ++i) {
            CStream* s = Track(1)->GetStreamAt(i);
            out.first += s->IsStreamClass(CStream::kClassMidi) ? 1 : 0;
            out.second += s->IsStreamClass(CStream::kClassAutomation) ? 1 : 0;
        }
        return out;
    };
    // The last pair counts MIDI and automation streams after the split. With 2 and 2 each piece
    // has an envelope; with 2 and 1 the later piece got none.
    struct Case {
        BOOL excluded;
        ESplitType type;
        std::pair<int, int> after;
    };
    // The silence split keeps the envelopes of both pieces whatever the flag.
    for (const Case& c : {Case{FALSE, ESplitType::kAtTime, {2, 2}}, Case{TRUE, ESplitType::kAtTime, {2, 1}},
                          Case{TRUE, ESplitType::kAtSilence, {2, 2}}}) {
        SCOPED_TRACE(testing::Message() << "excluded " << c.excluded << ", rule " << static_cast<int>(c.type));
        const std::int32_t m = Measure();
        // The notes at 0 and 2m leave measure 2 empty, so the same clip can be cut by the silence
        // rule as well as at the fixed time.
        CStream* notes = NoteStream(Track(1), {{0, 10}, {2 * m, 10}}, 0, 3 * m);
        CStream* envelope = LinearShapeStream(Track(1), 0, 3 * m, 3 * m);
        // The envelope is tied to the notes through their shared clip object. Only the notes are
        // selected below, so a second envelope can come only from the split following this link.
        ASSERT_EQ(envelope->SetClip(notes->GetClipPtr()), S_OK);
        EXPECT_FALSE(notes->GetClipPtr()->IsEnvelopeExcluded()) << "off for a new clip";
        ASSERT_EQ(notes->GetClipPtr()->SetEnvelopeExcluded(c.excluded), S_OK);
        SelectAllOf(notes);
        Options(c.type, TRUE).SetSplitTime(Ticks(1500));
        CCmdSplitClips split;
        ASSERT_TRUE(split.Do(selection.get()));
        EXPECT_EQ(classes(), c.after);
        ASSERT_TRUE(split.Undo());
        EXPECT_EQ(classes(), (std::pair<int, int>{1, 1}));
        ASSERT_TRUE(split.Redo());
        EXPECT_EQ(classes(), c.after);
        ASSERT_TRUE(split.Undo());
        selection->SelectNone();
        CStream::DestroyStream(envelope);
        CStream::DestroyStream(notes);
        // The next case starts from freshly made options, so no setting written for this rule
        // reaches the following one.
        CCmdSplitClips::DestroyOptions();
    }
}

TEST_F(ClipShapingTest, AudioIsSplitWithoutLosingAudioAndItsFadesAreCut) {
    CStream* audio = Audio(Track(2), 1.0, 3.0);
    // The fade in of 1.5 s reaches past the cut, which lies 1 s into the clip. The earlier piece
    // can hold only 1.0 s of it and loses the fade out, while the later piece starts without a
    // fade in and keeps the 0.25 s at its end.
    ASSERT_EQ(audio->GetClipPtr()->SetFades(Frames(1.5), Frames(0.25)), S_OK);
    SelectAllOf(audio);
    Options(ESplitType::kAtTime, FALSE).SetSplitTime(Sec(2.0));
    CCmdSplitClips split;
    ASSERT_TRUE(split.Do(selection.get()));
    ASSERT_EQ(Track(2)->GetStreamCount(), 2);
    std::vector<std::pair<double, double>> windows = Windows(Track(2));
    // The destructive flag is off limits for audio: the windows meet at 2.0 and each piece still
    // holds the one audio event.
    EXPECT_EQ(windows, (std::vector<std::pair<double, double>>{{1.0, 2.0}, {2.0, 3.0}}));
    for (std::int32_t i = 0; i < 2; ++i) {
        CStream* piece = Track(2)->GetStreamAt(i);
        EXPECT_EQ(piece->GetEventCount(), 1);
        const auto [in, out] = Fades(piece);
        // The piece is recognised by its start, because the order of the two streams on the track
        // is not assumed.
        if (Window(piece).first == 1.0)
            EXPECT_EQ(std::make_pair(in, out), std::make_pair(Frames(1.0), 0));
        else
            EXPECT_EQ(std::make_pair(in, out), std::make_pair(0, Frames(0.25)));
    }
    ASSERT_TRUE(split.Undo());
    EXPECT_EQ(Windows(Track(2)), (std::vector<std::pair<double, double>>{{1.0, 3.0}}));
    // Undo must bring back the full 1.5 s, which could not be worked out from the shortened fade
    // of the piece.
    EXPECT_EQ(Fades(Track(2)->GetStreamAt(0)), std::make_pair(Frames(1.5), Frames(0.25)));
}

TEST_F(ClipShapingTest, EveryMeasureFromAStartMeasureLatestFirst) {
    const std::int32_t m = Measure();
    CStream* clip = NoteStream(Track(1), {{0, 10}, {m, 10}, {2 * m, 10}, {3 * m, 10}}, 0, 4 * m);
    SelectAllOf(clip);
    CSplitClipsOptions& options = Options(ESplitType::kEveryMeasures, TRUE);
    options.everyMeasures = CPropInt(1, 1, 2147483647);
    // For this rule the split time serves as the first cut, and further cuts follow at the chosen
    // spacing. From m with a spacing of one measure they fall at m, 2m and 3m, which gives four
    // windows.
    options.SetSplitTime(Ticks(m));  // measure 2
    CCmdSplitClips split;
    const std::vector<std::int32_t> all{0, m, 2 * m, 3 * m};
    RunUndoRedo(split, 1, {{0, m, all}, {m, 2 * m, all}, {2 * m, 3 * m, all}, {3 * m, 4 * m, all}});
}

TEST_F(ClipShapingTest, StartMeasureAfterTheSelectionSplitsOnlyThere) {
    const std::int32_t m = Measure();
    CStream* clip = NoteStream(Track(1), {{0, 10}, {m, 10}}, 0, 8 * m);
    SelectAllOf(clip);
    // The selected range ends shortly after measure 2 begins, well before the start measure at 5m.
    // One cut is still made at 5m, but none at 7m, although with a spacing of two measures that
    // would lie inside the clip.
    selection->SetFromThru(Ticks(0), Ticks(m + 10));
    CSplitClipsOptions& options = Options(ESplitType::kEveryMeasures, TRUE);
    options.everyMeasures = CPropInt(2, 1, 2147483647);
    options.SetSplitTime(Ticks(5 * m));
    CCmdSplitClips split;
    ASSERT_TRUE(split.Do(selection.get()));
    EXPECT_EQ(Shapes(1), (std::vector<ClipShape>{{0, 5 * m, {0, m}}, {5 * m, 8 * m, {0, m}}}));
}

TEST_F(ClipShapingTest, AtMarkersAndWithoutAny) {
    CStream* clip = NoteStream(Track(1), {{0, 10}, {1000, 10}, {2000, 10}});
    SelectAllOf(clip);
    Options(ESplitType::kAtMarkers, TRUE);
    {
        // A project without markers is no error: the command succeeds and the clip stays in one
        // piece.
        CCmdSplitClips split;
        ASSERT_TRUE(split.Do(selection.get()));
        EXPECT_EQ(Shapes(1).size(), 1u);
    }
    for (const std::int32_t at : {900, 1900}) {
        CMarker marker;
        seq->GetMarkerMap()->SetMarkerTime(&marker, Ticks(at));
        ASSERT_TRUE(seq->GetMarkerMap()->AddMarker(marker));
    }
    CCmdSplitClips split;
    const std::vector<std::int32_t> all{0, 1000, 2000};
    // Both markers fall between notes. Because the split is non-destructive, the windows meet
    // exactly at 900 and 1900 and each piece keeps all three events.
    RunUndoRedo(split, 1, {{0, 900, all}, {900, 1900, all}, {1900, 3840, all}});
}

TEST_F(ClipShapingTest, SilenceOfOneMeasure) {
    const std::int32_t m = Measure();
    // Notes end in measure 1; an event in measure 3 starts a new clip, one in measure 4 right
    // after it does not.
    CStream* clip = NoteStream(Track(1), {{0, 100}, {2 * m, 10}, {3 * m, 10}}, 0, 4 * m);
    SelectAllOf(clip);
    Options(ESplitType::kAtSilence, FALSE).silenceMeasures = CPropInt(1, 1, 2147483647);
    CCmdSplitClips split;
    // Measure 2 is the only empty one. The earlier piece ends with its note at 100 and the later
    // one begins with its first event at 2m. From 2m + 10 to 3m less than a whole measure is
    // silent, so the last two notes stay together.
    RunUndoRedo(split, 1, {{0, 100, {0}}, {2 * m, 4 * m, {2 * m, 3 * m}}});
}

TEST_F(ClipShapingTest, SilenceSplitOfATrimmedClipKeepsEventTimes) {
    const std::int32_t m = Measure();
    // The clip's window starts after its first event: a trimmed start.
    CStream* clip = NoteStream(Track(1), {{0, 10}, {m / 2, 10}, {4 * m, 10}}, m / 4, 5 * m);
    SelectAllOf(clip);
    // The silence length is left at its default. The note at m / 2 ends within measure 1 and
    // measures 2 to 4 are empty, so exactly one cut is expected, before the note at 4m.
    Options(ESplitType::kAtSilence, FALSE);
    CCmdSplitClips split;
    ASSERT_TRUE(split.Do(selection.get()));
    const std::vector<ClipShape> shapes = Shapes(1);
    ASSERT_EQ(shapes.size(), 2u);
    // The event must still read 4m in project time. The new piece has a different window start
    // from the trimmed clip, and a mistake in carrying that over would shift the note.
    EXPECT_EQ(shapes[1], (ClipShape{4 * m, 5 * m + m / 4, {4 * m}}));
}

TEST_F(ClipShapingTest, SplitAtWithASecondTimeLeavesTheDialogsOptions) {
    // These settings differ on purpose from what the call below needs, so that any overwriting
    // would show.
    CSplitClipsOptions& kept = Options(ESplitType::kAtSilence, FALSE);
    kept.silenceMeasures = CPropInt(3, 1, 2147483647);
    CStream* first = NoteStream(Track(1), {{0, 10}, {2000, 10}}, 0, 3000);
    CStream* other = NoteStream(Track(1), {{3000, 10}, {5000, 10}}, 3000, 3000);
    Audio(Track(1), 0.0, 60.0);
    (void)other;
    // The end of the audio clip in ticks depends on the tempo, so it is read back from the track.
    // It is the latest end there, since the two MIDI clips stop at 3000 and 6000.
    std::int64_t audioEnd = 0;
    for (const ClipShape& c : Shapes(1))
        audioEnd = std::max(audioEnd, c.end);
    SelectAllOf(first);
    CCmdSplitClips split;
    const CXTime second = Ticks(4000);
    // The first time applies to the selected clip and the second to the other clips on the track.
    // The MIDI clip with notes at 3000 and 5000 is therefore cut at 4000 without being selected.
    ASSERT_TRUE(split.SplitAt(selection.get(), Ticks(1000), &second));
    // Without "crop MIDI" the tool splits MIDI destructively: the selected clip at 1000, the
    // other MIDI clip and the audio clip (always non-destructively) at 4000.
    EXPECT_EQ(Shapes(1), (std::vector<ClipShape>{{0, 10, {0}},
                                                 {0, 4000, {0}},
                                                 {2000, 3000, {2000}},
                                                 {3000, 3010, {3000}},
                                                 {4000, audioEnd, {0}},
                                                 {5000, 6000, {5000}}}));
    // SplitAt must neither replace the stored options nor write its own type or second-time
    // setting into them, since later runs through Do read the same object.
    EXPECT_EQ(CCmdSplitClips::GetOptions(), &kept);
    EXPECT_EQ(kept.type.Get(), ESplitType::kAtSilence);
    EXPECT_EQ(kept.silenceMeasures.Get(), 3);
    EXPECT_FALSE(kept.splitTrackAtSecondTime.Get());
    ASSERT_TRUE(split.Undo());
    EXPECT_EQ(Shapes(1).size(), 3u);
}

// ---- create clips

TEST_F(ClipShapingTest, CreateClipsOnTwoTracks) {
    CStream* a = NoteStream(Track(1), {{0, 10}, {500, 10}, {1000, 3000}});
    CStream* b = NoteStream(Track(2), {{200, 10}, {600, 10}});
    ASSERT_EQ(selection->SelectEvent(a, 1), 1);
    ASSERT_EQ(selection->SelectEvent(a, 2), 1);
    ASSERT_EQ(selection->SelectEvent(b, 0), 1);
    ASSERT_EQ(selection->SelectEvent(b, 1), 1);
    // The note at 1000 lasts until 4000, past the end of this range, and the first note on track 2
    // starts at 200, before it. Both still move whole into the new clips because they are
    // selected.
    selection->SetFromThru(Ticks(400), Ticks(1200));
    CCmdCreateClips create(seq);
    const std::vector<ClipShape> before1 = Shapes(1);
    const std::vector<ClipShape> before2 = Shapes(2);
    ASSERT_TRUE(create.Do(selection.get()));
    // Track 1 keeps its first note; the other two (the long one not split) form a new clip.
    CTrack* t1 = Track(1);
    ASSERT_EQ(t1->GetStreamCount(), 2);
    // The two event lists are sorted because the position of the new stream on the track is not
    // assumed.
    std::vector<std::vector<std::int32_t>> events1;
    for (std::int32_t i = 0; i < 2; ++i)
        events1.push_back(EventTicks(t1->GetStreamAt(i)));
    std::sort(events1.begin(), events1.end());
    EXPECT_EQ(events1, (std::vector<std::vector<std::int32_t>>{{0}, {500, 1000}}));
    // Track 2's stream was emptied and deleted: only the new clip is left.
    ASSERT_EQ(Track(2)->GetStreamCount(), 1);
    EXPECT_EQ(EventTicks(Track(2)->GetStreamAt(0)), (std::vector<std::int32_t>{200, 600}));
    // The selection holds exactly the new clips, all their events selected.
    EXPECT_TRUE(selection->IsStreamWhollySelected(Track(2)->GetStreamAt(0), FALSE));
    for (std::int32_t i = 0; i < 2; ++i) {
        CStream* s = t1->GetStreamAt(i);
        // The stream with two events is the new clip and must have selected events. The old one
        // keeps only the unselected note at 0 and must have none.
        EXPECT_EQ(selection->HasSelectedEvents(s) != FALSE, s->GetEventCount() == 2) << i;
    }
    ASSERT_TRUE(create.Undo());
    EXPECT_EQ(Shapes(1), before1);
    EXPECT_EQ(Shapes(2), before2);
    ASSERT_TRUE(create.Redo());
    // Redo has to delete the emptied stream of track 2 again. Otherwise two streams would be left
    // here.
    EXPECT_EQ(Track(2)->GetStreamCount(), 1);
    EXPECT_EQ(Track(1)->GetStreamCount(), 2);
}

TEST_F(ClipShapingTest, CreateClipsSplitsAnAudioClipCrossingFrom) {
    CStream* audio = Audio(Track(3), 1.0, 5.0);
    SelectAllOf(audio);
    // The range lies inside the clip, so the audio is cut at both 2.0 and 4.0. Unlike the long
    // note in the test above, an audio clip does not move as a whole.
    selection->SetFromThru(Sec(2.0), Sec(4.0));
    CCmdCreateClips create(seq);
    ASSERT_TRUE(create.Do(selection.get()));
    // The part before From stays, From..Thru is the new clip, the part after Thru stays too.
    EXPECT_EQ(Windows(Track(3)), (std::vector<std::pair<double, double>>{{1.0, 2.0}, {2.0, 4.0}, {4.0, 5.0}}));
    for (std::int32_t i = 0; i < Track(3)->GetStreamCount(); ++i)
        EXPECT_EQ(Track(3)->GetStreamAt(i)->GetEventCount(), 1);
    ASSERT_TRUE(create.Undo());
    EXPECT_EQ(Windows(Track(3)), (std::vector<std::pair<double, double>>{{1.0, 5.0}}));
    ASSERT_TRUE(create.Redo());
    EXPECT_EQ(Windows(Track(3)).size(), 3u);
}

TEST_F(ClipShapingTest, CreateClipsMovesTheShapePartInsideTheRange) {
    // An envelope clip with one linear shape 0..1920 (values 0 to 1) and From..Thru 960..1440.
    CStream* envelope = LinearShapeStream(Track(4), 0, 1920, 3840);
    SelectAllOf(envelope);
    selection->SetFromThru(Ticks(960), Ticks(1440));
    // Each stream's shapes as (start, duration) in ticks with their values, for the one new clip
    // and the old one told apart by their count of shapes.
    using Span = std::tuple<std::int64_t, std::int64_t, double, double>;
    const auto spans = [](CStream* s) {
        std::vector<Span> out;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            CEvent e;
            // Absolute times are needed here, because the old and the new clip are compared on the
            // project's scale and need not share an offset.
            s->GetEventAbs(&e, i);
            const CShapeEvent* sh = e.GetShape();
            EXPECT_NE(sh, nullptr);
            // EXPECT_NE does not stop the run, so the pointer is tested again before it is used.
            if (sh)
                out.emplace_back(sh->GetStart().GetTicks64() >> 16, sh->GetDuration().GetTicks64() >> 16,
                                 std::round(sh->GetStartValue() * 1000) / 1000,
                                 std::round(sh->GetEndValue() * 1000) / 1000);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    CCmdCreateClips create(seq);
    ASSERT_TRUE(create.Do(selection.get()));
    ASSERT_EQ(Track(4)->GetStreamCount(), 2);
    std::vector<std::vector<Span>> clips{spans(Track(4)->GetStreamAt(0)), spans(Track(4)->GetStreamAt(1))};
    // The new clip holds one shape and the old one two, so ordering by count puts the new clip
    // first.
    std::sort(clips.begin(), clips.end(), [](const auto& x, const auto& y) { return x.size() < y.size(); });
    // The line rises from 0 to 1 over 1920 ticks, so it stands at 960 / 1920 = 0.5 where the range
    // begins and at 1440 / 1920 = 0.75 where it ends. The moved part must carry these values for
    // the curve to stay the same.
    EXPECT_EQ(clips[0], (std::vector<Span>{{960, 480, 0.5, 0.75}})) << "the new clip";
    EXPECT_EQ(clips[1], (std::vector<Span>{{0, 960, 0.0, 0.5}, {1440, 480, 0.75, 1.0}})) << "the old clip";
    ASSERT_TRUE(create.Undo());
    ASSERT_EQ(Track(4)->GetStreamCount(), 1);
    // Undo must give back the one original shape, not three pieces that only look like it.
    EXPECT_EQ(spans(Track(4)->GetStreamAt(0)), (std::vector<Span>{{0, 1920, 0.0, 1.0}}));
    ASSERT_TRUE(create.Redo());
    EXPECT_EQ(Track(4)->GetStreamCount(), 2);
}

// ---- unlink clips

class UnlinkClipsTest : public ClipShapingTest {
protected:
    // Three clips on track 1 sharing one event data; the first two selected.
    void ThreeLinked() {
        a = NoteStream(Track(1), {{0, 10}, {100, 10}});
        b = a->Clone(Track(1), CStream::kCloneShared, 1, nullptr);
        // This clip is never selected. It serves as the reference that the selected clips must
        // part from and, after Undo, share their data with again.
        c = a->Clone(Track(1), CStream::kCloneShared, 1, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(b->GetData(), a->GetData());
        SelectAllOf(a);
        SelectAllOf(b);
    }
    CStream* a = nullptr;
    CStream* b = nullptr;
    CStream* c = nullptr;
};

TEST_F(UnlinkClipsTest, BothMethodsUndoneAndRedone) {
    struct Case {
        std::int32_t method;
        bool selectedStayLinked;
    };
    // Method 0 gives the selected clips one new set of data between them, so they stay linked to
    // each other. Method 1 gives each its own.
    for (const Case& k : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(k.method);
        ThreeLinked();
        CCmdUnlinkClips unlink(k.method);
        ASSERT_TRUE(unlink.Do(selection.get()));
        // Journal swaps exchange contents: the project's streams keep their addresses.
        ASSERT_EQ(Track(1)->GetStreamCount(), 3);
        EXPECT_NE(a->GetData(), c->GetData());
        EXPECT_NE(b->GetData(), c->GetData());
        EXPECT_EQ(a->GetData() == b->GetData(), k.selectedStayLinked);
        // Unlinking must copy the events along with the data, so the clip still shows both notes.
        EXPECT_EQ(EventTicks(a), (std::vector<std::int32_t>{0, 100}));
        ASSERT_TRUE(unlink.Undo());
        EXPECT_EQ(a->GetData(), c->GetData());
        EXPECT_EQ(b->GetData(), c->GetData());
        ASSERT_TRUE(unlink.Redo());
        EXPECT_NE(a->GetData(), c->GetData());
        EXPECT_EQ(a->GetData() == b->GetData(), k.selectedStayLinked);
        // The clips are linked again and then removed, so the next case finds track 1 empty and
        // its count of three holds.
        ASSERT_TRUE(unlink.Undo());
        selection->SelectNone();
        for (CStream* x : {a, b, c})
            CStream::DestroyStream(x);
    }
}

}  // namespace
}  // namespace vexil_test
