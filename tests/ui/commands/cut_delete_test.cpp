// Cut and delete on a real project through the change journal: events,
// clips and map entries removed, the gap closed, the clipboard filled (cut)
// or left alone (delete), and every change taken back by undo and made again
// by redo.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "interfaces/script_context.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "tests/ui/commands/map_reads.h"
#include "tests/support/shape_events.h"
#include "tests/ui/commands/audio_clip_fixture.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/cut_delete.h"
#include "ui/shell/clipboard_seq.h"

namespace vexil_test {
namespace {

// Runs cut and delete on a small project and compares clip windows, event ticks and map positions
// after the run, after undo and after redo. A test sets a selection and a From/Thru range, and
// RunWith fixes the two gap options and runs the command. ExpectUndoRedo then takes the same
// command back and forward, so it needs one that has just run. Its readers fetch streams from the
// track again on every call, because a command can remove a stream and undo can bring it back.
class CutDeleteTest : public AudioClipFixture {
protected:
    void TearDown() override {
        ClearClipboardSeq();
        AudioClipFixture::TearDown();
    }
    // Undo gives back `before`, redo `after`, as read by `read`.
    template <class Read, class Value>
    void ExpectUndoRedo(CCommand& command, Read read, const Value& before, const Value& after) {
        // A failed ASSERT leaves only this helper, and the calling test goes on. Redo comes last,
        // so the command is left applied; a test that wants the original project afterwards has to
        // undo once more.
        ASSERT_TRUE(command.Undo());
        EXPECT_EQ(read(), before) << "after undo";
        ASSERT_TRUE(command.Redo());
        EXPECT_EQ(read(), after) << "after redo";
    }
    std::vector<std::int32_t> TempoTicks() { return vexil_test::MapTempoTicks(seq); }
    std::vector<std::int32_t> MeterMeasures() { return vexil_test::MapMeterMeasures(seq); }
    std::vector<std::int64_t> MarkerTicks() { return vexil_test::MapMarkerTicks(seq); }
    // Places an early and a late entry for tempos and markers, so that a range near the start
    // takes the first and shifts the second. The meter change at measure 4 falls on (4 - 1) * 3840
    // = 11520, the same tick as the late tempo. The maps also hold entries of their own at tick 0
    // and measure 1.
    void AddMapEntries() {
        int at = 0;
        CTempoEntry tempo;
        tempo.tempo = 12000;
        for (const std::int32_t tick : {1920, 11520}) {
            tempo.tick = tick;
            ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(seq, tempo, &at));
        }
        CMeterEntry meter;
        meter.beats = 3;
        meter.measure = 4;
        ASSERT_TRUE(seq->GetMeterMap()->InsertEntry(meter));
        for (const std::int32_t tick : {1000, 12000}) {
            CMarker marker;
            seq->GetMarkerMap()->SetMarkerTime(&marker, Ticks(tick));
            ASSERT_TRUE(seq->GetMarkerMap()->AddMarker(marker));
        }
    }
    // Both gap options are set on every run, so a result never depends on the values the command
    // was constructed with. Other options keep theirs unless the test changes them first.
    BOOL RunWith(CCmdCutOrDelete& command, bool hole, bool wholeMeasures) {
        SetPropBool(command.DeleteHole, hole ? TRUE : FALSE);
        SetPropBool(command.HoleWholeMeasures, wholeMeasures ? TRUE : FALSE);
        return command.Do(selection.get());
    }
};

TEST_F(CutDeleteTest, ANonInteractiveDeleteInsideAPlainAudioClipKeepsBothOuterParts) {
    CStream* audio = Audio(Track(2), 1.0, 5.0);
    SelectAllOf(audio);
    selection->SetFromThru(Sec(2.0), Sec(3.0));
    CCmdDelete del(seq);
    del.SetNonInteractive(TRUE);
    ASSERT_TRUE(RunWith(del, false, false));
    const std::vector<std::pair<double, double>> cut{{1.0, 2.0}, {3.0, 5.0}};
    EXPECT_EQ(Windows(Track(2)), cut);
    // The outer parts last 1 s and 2 s. A total of 3 s shows that the removed second is gone from
    // the audio events themselves and not just hidden by the clip windows.
    std::int32_t frames = 0;
    for (std::int32_t i = 0; i < Track(2)->GetStreamCount(); ++i)
        frames += Track(2)->GetStreamAt(i)->GetEvent(0)->GetAudioEvent()->GetLength();
    EXPECT_EQ(frames, Frames(3.0));
    ExpectUndoRedo(del, [&] { return Windows(Track(2)); },
                   std::vector<std::pair<double, double>>{{1.0, 5.0}}, cut);
}

TEST_F(CutDeleteTest, ARangeInsideAnAudioClipSplitsItAndTheHoleClosesOverTheRightPart) {
    CStream* audio = Audio(Track(2), 1.0, 5.0);
    SelectAllOf(audio);
    selection->SetFromThru(Sec(2.0), Sec(3.0));
    CCmdCut cut(seq);
    ASSERT_TRUE(RunWith(cut, true, false));
    // The right part, 3 to 5 s, moves left by the 1 s gap and becomes 2 to 4 s. The two parts now
    // meet at 2 s but stay separate clips.
    const std::vector<std::pair<double, double>> closed{{1.0, 2.0}, {2.0, 4.0}};
    EXPECT_EQ(Windows(Track(2)), closed);
    // The cut range reached the clipboard as a clip of its own.
    CTrack* clip = nullptr;
    ASSERT_NE(GetClipboardSeqRecord().project, nullptr);
    ASSERT_TRUE(SUCCEEDED(GetClipboardSeqRecord().project->GetTrackById(2, &clip)) && clip);
    ASSERT_EQ(clip->GetStreamCount(), 1);
    // The clipboard clip keeps its project time, 2 to 3 s, although the gap was closed in the
    // project.
    EXPECT_EQ(Window(clip->GetStreamAt(0)), std::make_pair(2.0, 3.0));
    EXPECT_TRUE(GetClipboardSeqRecord().hasAudio);
    ExpectUndoRedo(cut, [&] { return Windows(Track(2)); },
                   std::vector<std::pair<double, double>>{{1.0, 5.0}}, closed);
}

TEST_F(CutDeleteTest, ClosingTheHoleMovesLaterMapEntriesAndKeepsTheFirstOnes) {
    AddMapEntries();
    // Measures of 3840 ticks: 1:1:0 .. 3:1:0 goes, measure 4's 3/4 becomes measure 2's.
    selection->SetFromThru(Ticks(0), Ticks(7680));
    // The three maps are compared as one tuple, so undo and redo must bring all of them to the
    // right state together.
    const auto before = std::make_tuple(TempoTicks(), MeterMeasures(), MarkerTicks());
    CCmdCut cut(seq);
    ASSERT_TRUE(RunWith(cut, true, false));
    const auto after = std::make_tuple(TempoTicks(), MeterMeasures(), MarkerTicks());
    // The range removes the tempo at 1920 and the marker at 1000. The later ones move by 7680:
    // 11520 becomes 3840 and 12000 becomes 4320, while measure 4 drops by two to measure 2. The
    // entries at tick 0 and measure 1 stay although the range covers them.
    EXPECT_EQ(TempoTicks(), (std::vector<std::int32_t>{0, 3840}));
    EXPECT_EQ(MeterMeasures(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(MarkerTicks(), (std::vector<std::int64_t>{4320}));
    EXPECT_TRUE(GetClipboardSeqRecord().hasTempos);
    ExpectUndoRedo(cut, [&] { return std::make_tuple(TempoTicks(), MeterMeasures(), MarkerTicks()); },
                   before, after);
}

TEST_F(CutDeleteTest, WholeMeasuresCloseOnlyTheMeasuresInsideTheRange) {
    AddMapEntries();
    // The only note lies after both ranges, so nothing but the closing of the gap can move it:
    // 12000 - 7680 = 4320 in the first case, no change in the second.
    CStream* notes = NoteStream(Track(1), {{12000, 100}}, 0, 15360);
    struct Case {
        std::int32_t from, thru;
        std::vector<std::int64_t> markers;
        std::vector<std::int32_t> notes;
    };
    // 1:2:0 .. 4:1:0 closes measures 2 and 3 (7680 ticks); inside one
    // measure nothing closes. The marker inside the range goes either way.
    const Case cases[] = {{960, 11520, {4320}, {4320}}, {960, 1920, {12000}, {12000}}};
    for (const Case& c : cases) {
        selection->SelectTrackId(1, TRUE);
        selection->SetFromThru(Ticks(c.from), Ticks(c.thru));
        CCmdDelete del(seq);
        // With tempos and meter left out, this test rests on the marker and the note; the test
        // above checks how the tempo and meter maps close up.
        SetPropBool(del.Tempos, FALSE);
        SetPropBool(del.MeterKey, FALSE);
        ASSERT_TRUE(RunWith(del, true, true)) << c.from;
        EXPECT_EQ(MarkerTicks(), c.markers) << c.from;
        EXPECT_EQ(EventTicks(Track(1)->GetStreamAt(0)), c.notes) << c.from;
        // The undo also prepares the next case, which expects both markers and the note back at
        // their first positions.
        ASSERT_TRUE(del.Undo());
        EXPECT_EQ(MarkerTicks(), (std::vector<std::int64_t>{1000, 12000}));
        EXPECT_EQ(EventTicks(Track(1)->GetStreamAt(0)), (std::vector<std::int32_t>{12000}));
    }
    (void)notes;
}

TEST_F(CutDeleteTest, CutNotesReachTheClipboardAndDeleteLeavesItAlone) {
    CStream* notes = NoteStream(Track(1), {{0, 100}, {960, 100}, {1920, 100}, {2880, 100}});
    ASSERT_EQ(selection->SelectEvent(notes, 1), 1);
    ASSERT_EQ(selection->SelectEvent(notes, 2), 1);
    selection->SetFromThru(Ticks(960), Ticks(2000));
    CCmdCut cut(seq);
    ASSERT_TRUE(RunWith(cut, false, false));
    EXPECT_EQ(EventTicks(Track(1)->GetStreamAt(0)), (std::vector<std::int32_t>{0, 2880}));
    CTrack* clip = nullptr;
    CSeq* clipboard = GetClipboardSeqRecord().project;
    ASSERT_NE(clipboard, nullptr);
    ASSERT_TRUE(SUCCEEDED(clipboard->GetTrackById(1, &clip)) && clip);
    ASSERT_EQ(clip->GetStreamCount(), 1);
    EXPECT_EQ(EventTicks(clip->GetStreamAt(0)), (std::vector<std::int32_t>{960, 1920}));
    ExpectUndoRedo(cut, [&] { return EventTicks(Track(1)->GetStreamAt(0)); },
                   std::vector<std::int32_t>{0, 960, 1920, 2880}, std::vector<std::int32_t>{0, 2880});

    // ExpectUndoRedo left the cut applied, so one more undo brings back all four notes before the
    // delete is tried on the first.
    ASSERT_TRUE(cut.Undo());
    selection->SelectNone();
    ASSERT_EQ(selection->SelectEvent(Track(1)->GetStreamAt(0), 0), 1);
    selection->SetFromThru(Ticks(0), Ticks(100));
    CCmdDelete del(seq);
    ASSERT_TRUE(RunWith(del, false, false));
    EXPECT_EQ(EventTicks(Track(1)->GetStreamAt(0)), (std::vector<std::int32_t>{960, 1920, 2880}));
    // Comparing with the pointer taken after the cut shows that the delete neither replaced nor
    // cleared the clipboard project.
    EXPECT_EQ(GetClipboardSeqRecord().project, clipboard);
}

TEST_F(CutDeleteTest, ManySelectedRunsOfNotesLeaveTogether) {
    std::vector<Note> many;
    for (std::int32_t i = 0; i < 50; ++i)
        many.push_back({i * 10, 5});
    CStream* notes = NoteStream(Track(1), many, 0, 500);
    ASSERT_EQ(selection->SelectStream(notes), 1);
    // Starting from a fully selected stream, this takes out indices 9, 19, 29, 39 and 49, which
    // leaves five runs of nine notes. The 45 selected notes are cut, and the five others stay at
    // index * 10, that is 90 to 490.
    for (std::int32_t i = 9; i < 50; i += 10)
        ASSERT_EQ(selection->DeselectEvent(notes, i), 1);
    selection->SetFromThru(Ticks(0), Ticks(500));
    CCmdCut cut(seq);
    ASSERT_TRUE(RunWith(cut, false, false));
    const std::vector<std::int32_t> kept{90, 190, 290, 390, 490};
    EXPECT_EQ(EventTicks(Track(1)->GetStreamAt(0)), kept);
    CTrack* clip = nullptr;
    ASSERT_TRUE(SUCCEEDED(GetClipboardSeqRecord().project->GetTrackById(1, &clip)) && clip);
    EXPECT_EQ(clip->GetStreamAt(0)->GetEventCount(), 45);
    ASSERT_TRUE(cut.Undo());
    EXPECT_EQ(Track(1)->GetStreamAt(0)->GetEventCount(), 50);
}

TEST_F(CutDeleteTest, AnEmptiedClipLeavesWithItsEnvelopes) {
    CStream* notes = NoteStream(Track(1), {{1000, 100}}, 0, 3840);
    CStream* envelope = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
    // The second stream shares the note stream's clip, which is what ties it to the notes when
    // they go.
    ASSERT_EQ(envelope->SetClip(notes->GetClipPtr()), S_OK);
    notes->SetLength(Ticks(3840), 0);
    ASSERT_EQ(selection->SelectEvent(notes, 0), 1);
    selection->SetFromThru(Ticks(1000), Ticks(1100));
    CCmdDelete del(seq);
    del.SetNonInteractive(TRUE);
    ASSERT_TRUE(RunWith(del, false, false));
    // The selection is one note and the range is only 100 ticks of a clip 3840 long, yet both
    // streams go: a clip that loses its last event is removed, and the envelope on the same clip
    // goes with it. Undo has to restore the two together.
    EXPECT_EQ(Track(1)->GetStreamCount(), 0);
    ExpectUndoRedo(del, [&] { return Track(1)->GetStreamCount(); }, 2, 0);
}

TEST_F(CutDeleteTest, OnlyAnEnvelopeSelectionSwapsWithoutTheEditGuard) {
    CStream* envelope = CStream::CreateStream(Track(3), 0, CStream::kTrackStream);
    ASSERT_EQ(envelope->InsertEventAt(0, ShapeEventOf(seq->GetTimeServer(), 0.0, 1.0, 0.2, 0.8)), 1);
    CStream* notes = NoteStream(Track(1), {{0, 100}});
    CCmdCut cut(seq);
    // The command is only asked and never run. The answer is no for an empty selection, yes for
    // the envelope event alone, and no again once a note joins it.
    EXPECT_FALSE(cut.CanSwapUnguarded(selection.get())) << "nothing selected";
    ASSERT_EQ(selection->SelectEvent(envelope, 0), 1);
    EXPECT_TRUE(cut.CanSwapUnguarded(selection.get()));
    ASSERT_EQ(selection->SelectEvent(notes, 0), 1);
    EXPECT_FALSE(cut.CanSwapUnguarded(selection.get()));
}

TEST_F(CutDeleteTest, TheDeleteKeyRemovesEventsOnlyAndGoesOnTheHistory) {
    AddMapEntries();
    CStream* notes = NoteStream(Track(1), {{0, 100}, {1000, 100}, {5000, 100}});
    ASSERT_EQ(selection->SelectEvent(notes, 1), 1);
    selection->SetFromThru(Ticks(0), Ticks(3840));
    const auto maps = std::make_tuple(TempoTicks(), MeterMeasures(), MarkerTicks());
    // The range covers the note at 0, the tempo at 1920 and the marker at 1000, and all of them
    // stay: only the selected note at 1000 goes. The command is created inside this call, so the
    // test has to fetch it from the history to undo it.
    ASSERT_TRUE(DoDeleteSelection(selection.get(), TRUE));
    EXPECT_EQ(EventTicks(Track(1)->GetStreamAt(0)), (std::vector<std::int32_t>{0, 5000}));
    EXPECT_EQ(std::make_tuple(TempoTicks(), MeterMeasures(), MarkerTicks()), maps);
    ASSERT_EQ(document.history.GetCount(), 1);
    auto* del = dynamic_cast<CCmdDelete*>(document.history.GetAt(0));
    ASSERT_NE(del, nullptr);
    ASSERT_TRUE(del->Undo());
    EXPECT_EQ(EventTicks(Track(1)->GetStreamAt(0)), (std::vector<std::int32_t>{0, 1000, 5000}));
}

TEST_F(CutDeleteTest, ScriptValuesSetTheOptions) {
    selection->SetFromThru(Ticks(0), Ticks(960));
    ScriptNumbersContext context;
    const vexil_test::ScriptWords argv = vexil_test::ScriptCall({1, 1, 1, 1, 1, 1, 1});
    {
        CCmdCut cut(seq);
        // The count decides how much is read, not the length of the array. Six covers the leading
        // slot and five values, which reaches DeleteHole but leaves HoleWholeMeasures off.
        cut.RunFromScript(selection.get(), 6, argv.data(), &context);
        EXPECT_TRUE(cut.DeleteHole.Get());
        EXPECT_FALSE(cut.HoleWholeMeasures.Get());
    }
    {
        CCmdCut cut(seq);
        // Eight covers the slot and all seven values, and now HoleWholeMeasures is set as well.
        cut.RunFromScript(selection.get(), 8, argv.data(), &context);
        EXPECT_TRUE(cut.HoleWholeMeasures.Get());
    }
    CCmdCut cut(seq);
    try {
        // Six values are refused although five and seven are both accepted, so a script cannot
        // stop between the two forms.
        cut.RunFromScript(selection.get(), 7, argv.data(), &context);
        ADD_FAILURE() << "six values were taken";
    } catch (const CScriptError& error) {
        EXPECT_EQ(error.code, CScriptContext::kErrArgCount);
    }
}

}  // namespace
}  // namespace vexil_test
