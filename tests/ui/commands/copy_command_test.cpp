// Copy into the program's clipboard: what the clipboard project holds after
// a copy (tracks, clones, cut audio, maps rebased to From), the flags paste
// reads, the options from scripts, and that the project never changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "interfaces/script_context.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "tests/support/fake_audio_event.h"
#include "tests/ui/commands/audio_clip_fixture.h"
#include "ui/commands/copy_command.h"
#include "ui/shell/clipboard_seq.h"

namespace vexil_test {
namespace {

// Runs the copy command on a selection in a test project and reads the result back from the
// clipboard record, which holds the project built by the copy together with flags and the From and
// Thru positions. A test typically selects streams, events or tracks, sets the range, runs a copy
// and then looks up clipboard tracks by the id of their source track. Several tests also read the
// source again to show that it did not change. The clipboard is reached through free functions and
// not through the fixture, so teardown clears it before the base fixture is torn down.
class CopyCommandTest : public AudioClipFixture {
protected:
    void TearDown() override {
        ClearClipboardSeq();
        AudioClipFixture::TearDown();
    }
    BOOL Copy(CCmdCopy& copy) { return copy.Do(selection.get()); }
    CSeq* Clip() { return GetClipboardSeqRecord().project; }
    // Null means either that there is no clipboard project or that the copy brought no track with
    // this id, so tests use it both to guard a dereference and to show that a track was left out.
    CTrack* ClipTrack(std::int32_t id) {
        CTrack* t = nullptr;
        return Clip() && SUCCEEDED(Clip()->GetTrackById(id, &t)) ? t : nullptr;
    }
};

TEST_F(CopyCommandTest, PartlySelectedNotesArriveAloneAndTheProjectStaysAsItWas) {
    CStream* notes = NoteStream(Track(2), {{0, 100}, {960, 100}, {1920, 100}, {2880, 100}});
    ASSERT_EQ(selection->SelectEvent(notes, 1), 1);
    ASSERT_EQ(selection->SelectEvent(notes, 2), 1);
    selection->SetFromThru(Ticks(960), Ticks(2000));
    CCmdCopy copy(seq);
    ASSERT_TRUE(Copy(copy));
    EXPECT_FALSE(copy.IsDone());
    ASSERT_NE(ClipTrack(2), nullptr);
    ASSERT_EQ(ClipTrack(2)->GetStreamCount(), 1);
    // Notes keep their project ticks on the clipboard: with From at 960 the first one still reads
    // 960 and not 0. The offset is available separately in the record's fromTicks.
    EXPECT_EQ(EventTicks(ClipTrack(2)->GetStreamAt(0)), (std::vector<std::int32_t>{960, 1920}));
    EXPECT_EQ(ClipTrack(1), nullptr);
    const CClipboardSeqRecord& record = GetClipboardSeqRecord();
    EXPECT_TRUE(record.hasMidi);
    EXPECT_FALSE(record.hasAudio);
    EXPECT_EQ(record.fromTicks, 960);
    EXPECT_EQ(record.thruTicks, 2000);
    // Measures count from 1 and last 3840 ticks here, so tick 960 still lies in measure 1.
    EXPECT_EQ(record.fromMeasure, 1);
    EXPECT_EQ(EventTicks(notes), (std::vector<std::int32_t>{0, 960, 1920, 2880}));
}

TEST_F(CopyCommandTest, AScriptCopyCutsAnAudioEventToTheRange) {
    CStream* audio = Audio(Track(3), 1.0, 4.0);
    SelectAllOf(audio);
    selection->SetFromThru(Sec(2.0), Sec(3.0));
    CCmdCopy copy(seq);
    // With this flag set the audio event itself is shortened: the clip runs from 1 to 4 s, and its
    // 3 s event arrives as a 1 s event that starts at 2 s. The range test below leaves the flag
    // alone and checks the clip window and fades instead.
    copy.SetNonInteractive(TRUE);
    ASSERT_TRUE(Copy(copy));
    ASSERT_NE(ClipTrack(3), nullptr);
    ASSERT_EQ(ClipTrack(3)->GetStreamCount(), 1);
    CStream* clone = ClipTrack(3)->GetStreamAt(0);
    ASSERT_EQ(clone->GetEventCount(), 1);
    EXPECT_EQ(clone->GetEvent(0)->GetAudioEvent()->GetLength(), Frames(1.0));
    CXTime at;
    clone->GetEventAndTime(0, &at);
    at.SetConverter(seq->GetTimeServer());
    EXPECT_NEAR(at.GetSeconds(), 2.0, 1e-3);
    EXPECT_TRUE(GetClipboardSeqRecord().hasAudio);
    EXPECT_EQ(audio->GetEvent(0)->GetAudioEvent()->GetLength(), Frames(3.0));
}

TEST_F(CopyCommandTest, ARangeSelectedAudioClipIsCutToTheRangeWithItsFadesHeld) {
    // The fade-in covers 1.0 to 2.5 s and the fade-out 3.5 to 5.0 s. In the last case the cut at
    // 2.0 leaves 0.5 s of the first and the cut at 4.5 leaves 1.0 s of the second, hence 5 and 10
    // tenths. In the first case the same cut at 2.0 drops the fade-in altogether, because the clip
    // does not reach past Thru.
    struct Case {
        double from, thru;
        std::pair<double, double> window;
        std::int32_t fadeIn, fadeOut;  // in tenths of a second
    };
    // The clip runs 1..5 s with fades of 1.5 s each.
    const Case cases[] = {
        {2.0, 6.0, {2.0, 5.0}, 0, 15},   // starts before From: no fade-in
        {0.0, 4.5, {1.0, 4.5}, 15, 0},   // ends after Thru: no fade-out
        {2.0, 4.5, {2.0, 4.5}, 5, 10},   // covers the range: edges held in place
    };
    for (const Case& c : cases) {
        // Each case needs a track that holds only its own clip. The selection is emptied before
        // the streams it may refer to are destroyed, and taking index 0 until the count reaches 0
        // avoids walking a list that shrinks.
        selection->SelectNone();
        while (Track(4)->GetStreamCount() > 0)
            CStream::DestroyStream(Track(4)->GetStreamAt(0));
        CStream* audio = Audio(Track(4), 1.0, 5.0);
        ASSERT_EQ(audio->GetClipPtr()->SetFades(Frames(1.5), Frames(1.5)), S_OK);
        SelectAllOf(audio);
        selection->SetFromThru(Sec(c.from), Sec(c.thru));
        CCmdCopy copy(seq);
        ASSERT_TRUE(Copy(copy));
        ASSERT_NE(ClipTrack(4), nullptr) << c.from;
        ASSERT_EQ(ClipTrack(4)->GetStreamCount(), 1) << c.from;
        CStream* clone = ClipTrack(4)->GetStreamAt(0);
        EXPECT_EQ(Window(clone), c.window) << c.from;
        std::int32_t in = -1;
        std::int32_t out = -1;
        clone->GetClipPtr()->GetFades(&in, &out);
        EXPECT_EQ(in, Frames(c.fadeIn / 10.0)) << c.from;
        EXPECT_EQ(out, Frames(c.fadeOut / 10.0)) << c.from;
        EXPECT_EQ(Window(audio), std::make_pair(1.0, 5.0));
    }
}

TEST_F(CopyCommandTest, MapEntriesArriveRebasedToFrom) {
    // 960 ticks a beat, 3840 a measure; From at measure 3.
    CMeterEntry threeFour;
    // Measure 3 starts at (3 - 1) * 3840 = 7680, so this entry, the marker and From share one
    // tick, while the tempo entry lies one beat later at 8640.
    threeFour.measure = 3;
    threeFour.beats = 3;
    ASSERT_TRUE(seq->GetMeterMap()->InsertEntry(threeFour));
    CTempoEntry fast;
    fast.tempo = 14000;
    fast.tick = 7680 + 960;
    int at = 0;
    ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(seq, fast, &at));
    CMarker marker;
    seq->GetMarkerMap()->SetMarkerTime(&marker, Ticks(7680));
    marker.name = CString(u"verse");
    ASSERT_TRUE(seq->GetMarkerMap()->AddMarker(marker));

    for (const BOOL tempos : {TRUE, FALSE}) {
        // The range is one measure of the new meter: 3 beats of 960 ticks make 2880.
        selection->SetFromThru(Ticks(7680), Ticks(7680 + 2880));
        CCmdCopy copy(seq);
        SetPropBool(copy.Tempos, tempos);
        ASSERT_TRUE(Copy(copy));
        ASSERT_NE(Clip(), nullptr);
        const CClipboardSeqRecord& record = GetClipboardSeqRecord();
        EXPECT_EQ(record.hasTempos, tempos);
        // The tempo entries of the range arrive whatever the option says.
        CTempoMap* tempo = Clip()->GetTempoMap();
        // The tempo entry is found at its project tick, 8640. The meter entry and the marker do
        // move: measure 3 becomes measure 1 and tick 7680 becomes 0.
        const int i = tempo->FindEntryByTick(7680 + 960);
        ASSERT_GE(i, 0);
        EXPECT_EQ(tempo->GetEntry(i)->tick, 7680 + 960);
        EXPECT_EQ(tempo->GetEntry(i)->tempo, 14000);
        EXPECT_TRUE(record.hasMeterKey);
        CMeterMap* meter = Clip()->GetMeterMap();
        const int m = meter->FindEntryByMeasure(1);
        ASSERT_GE(m, 0);
        EXPECT_EQ(meter->GetEntry(m)->beats, 3);
        ASSERT_EQ(Clip()->GetMarkerMap()->GetCount(), 1);
        EXPECT_EQ(Clip()->GetMarkerMap()->GetMarkerTicks(*Clip()->GetMarkerMap()->GetMarker(0)), 0);
    }
}

TEST_F(CopyCommandTest, TwoClipsOfATrackShareOneClipboardTrackAndAnEmptySelectedTrackArrives) {
    CStream* first = NoteStream(Track(1), {{0, 100}}, 0, 960);
    CStream* second = NoteStream(Track(1), {{2000, 100}}, 1920, 960);
    SelectAllOf(first);
    SelectAllOf(second);
    // Track 5 has no clip to bring it along, so it can arrive only through the selection of the
    // track itself.
    selection->SelectTrackId(5, TRUE);
    Track(5)->GetStrip().SetInputEcho(1);
    selection->SetFromThru(Ticks(0), Ticks(3840));
    CCmdCopy copy(seq);
    ASSERT_TRUE(Copy(copy));
    ASSERT_NE(ClipTrack(1), nullptr);
    EXPECT_EQ(ClipTrack(1)->GetStreamCount(), 2);
    ASSERT_NE(ClipTrack(5), nullptr);
    EXPECT_EQ(ClipTrack(5)->GetStreamCount(), 0);
    // Input echo is not carried over: the source keeps its 1 while the clipboard track reads 0.
    EXPECT_EQ(ClipTrack(5)->GetStrip().GetInputEcho(), 0);
    EXPECT_EQ(Track(5)->GetStrip().GetInputEcho(), 1);
    std::vector<std::int32_t> ids = Clip()->GetAllTrackIds();
    // Sorted because the order in which the ids come back is not part of the check; what counts is
    // that 1 appears once although two of its clips were copied.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 5}));
}

TEST_F(CopyCommandTest, ADragCopyWithATrackFilterTakesOnlyItsTracksAndCollectsWholeClones) {
    CStream* kept = NoteStream(Track(1), {{0, 100}}, 0, 960);
    CStream* filtered = NoteStream(Track(2), {{0, 100}}, 0, 960);
    SelectAllOf(kept);
    SelectAllOf(filtered);
    // The range matches both clips exactly, so the clone of the kept one is a whole clone and gets
    // collected.
    selection->SetFromThru(Ticks(0), Ticks(960));
    CSet<std::int32_t> only;
    only.Add(1);
    CCmdCopy copy(seq);
    ASSERT_TRUE(copy.CopyForDrag(selection.get(), &only, TRUE));
    ASSERT_NE(ClipTrack(1), nullptr);
    EXPECT_EQ(ClipTrack(1)->GetStreamCount(), 1);
    // The selected track arrives, but none of its streams.
    ASSERT_NE(ClipTrack(2), nullptr);
    EXPECT_EQ(ClipTrack(2)->GetStreamCount(), 0);
    ASSERT_EQ(CollectedCloneStreams().GetCount(), 1);
    EXPECT_EQ(CollectedCloneStreams().GetAt(0), ClipTrack(1)->GetStreamAt(0));
    EXPECT_EQ(CollectedCloneClips().GetCount(), 1);
    // The collected stream belongs to the clipboard project, so the lists are emptied before
    // teardown clears that project.
    CollectedCloneStreams().RemoveAll();
    CollectedCloneClips().RemoveAll();
}

TEST_F(CopyCommandTest, ACopyThatTakesNothingLeavesTheClipboardEmpty) {
    // A clipboard project is made first, so the null below shows that the copy removed it, and not
    // merely that there never was one. Taking nothing still returns TRUE.
    ASSERT_TRUE(CreateClipboardSeq(FALSE));
    selection->SetFromThru(Ticks(100), Ticks(200));
    CCmdCopy copy(seq);
    EXPECT_TRUE(Copy(copy));
    EXPECT_EQ(Clip(), nullptr);
}

TEST_F(CopyCommandTest, ScriptValuesSetTheOptions) {
    NoteStream(Track(1), {{0, 100}}, 0, 960);
    selection->SetFromThru(Ticks(0), Ticks(960));
    ScriptNumbersContext context;
    // Puts a slot in front of the values, so the count handed to RunFromScript is one more than
    // the number of options.
    auto values = [](std::vector<std::int32_t> v) {
        vexil_test::ScriptWords out{vexil_test::ScriptLong(0)};
        for (const std::int32_t n : v)
            out.push_back(vexil_test::ScriptLong(n));
        return out;
    };
    struct Case {
        std::vector<std::int32_t> args;
        BOOL share;
    };
    // Four values are enough. A fifth alone leaves ShareClipData off, and only the sixth turns it
    // on; with the leading slot the counts are 5, 6 and 7.
    const Case cases[] = {{{1, 0, 1, 0}, FALSE}, {{1, 0, 1, 0, 7}, FALSE}, {{1, 0, 1, 0, 7, 1}, TRUE}};
    for (const Case& c : cases) {
        CCmdCopy copy(seq);
        const vexil_test::ScriptWords argv = values(c.args);
        copy.RunFromScript(selection.get(), static_cast<std::int32_t>(argv.size()), argv.data(),
                           &context);
        EXPECT_TRUE(copy.EventsAndClips.Get());
        EXPECT_FALSE(copy.Tempos.Get());
        EXPECT_TRUE(copy.MeterKey.Get());
        EXPECT_FALSE(copy.Markers.Get());
        EXPECT_EQ(copy.ShareClipData.Get(), c.share) << c.args.size();
    }
    CCmdCopy copy(seq);
    const vexil_test::ScriptWords three = values({1, 0, 1});
    try {
        // The count of 4 is the leading slot plus three values, one too few. The failure line is
        // reached only if the call returns normally, and an exception of another type would not be
        // caught here and would fail the test too.
        copy.RunFromScript(selection.get(), 4, three.data(), &context);
        ADD_FAILURE() << "three values were taken";
    } catch (const CScriptError& error) {
        EXPECT_EQ(error.code, CScriptContext::kErrArgCount);
    }
}

}  // namespace
}  // namespace vexil_test
