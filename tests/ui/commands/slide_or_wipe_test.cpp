// The event splitter and the slide-or-wipe step that makes room for pasted
// material: clips trimmed, split and moved on a real project through the
// change journal, and every change taken back by undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/shape_events.h"
#include "tests/ui/commands/audio_clip_fixture.h"
#include "ui/commands/slide_or_wipe.h"
#include "ui/commands/split_event.h"

namespace vexil_test {
namespace {

// Commands in these tests live on the test's stack and are undone and redone directly, not through
// a history.
class SlideWipeFixture : public AudioClipFixture {
protected:
    // Measures the event's audio in sample frames, which is separate from the clip's window in
    // seconds; the tests check both, since a cut has to change them together.
    std::int32_t AudioFrames(CStream* s, std::int32_t i) {
        return s->GetEvent(i)->GetAudioEvent()->GetLength();
    }
    std::vector<std::int32_t> NoteLengths(CStream* s) {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
            out.push_back(s->GetEvent(i)->GetDuration(seq->GetTimeServer(), false).GetTick());
        return out;
    }
    // Runs the command on the listed tracks; it must succeed.
    void Run(CCmdSlideOrWipe& command, std::initializer_list<std::int32_t> ids) {
        // Only the tracks added here are given to the command, and they must be in its list before
        // Do.
        for (const std::int32_t id : ids)
            command.Tracks().Add(id);
        ASSERT_TRUE(command.Do(selection.get()));
    }
};

// --- the event splitter ---

using EventSplitTest = SlideWipeFixture;

TEST_F(EventSplitTest, LeavesAloneWhatItCannotCut) {
    CStream* notes = NoteStream(Track(1), {{0, 480}, {960, 480}});
    CStream* audio = Audio(Track(2), 1.0, 3.0);
    struct Case {
        CStream* stream;
        std::int32_t index;
        CXTime at;
        const char* what;
    };
    // The note stream has events 0 and 1, so -1 and 2 miss on either side. Tick 100 is well inside
    // the first note, which shows that notes are refused wherever the cut falls. The audio runs
    // from 1 to 3 s, and a cut on either edge would leave an empty part.
    const Case cases[] = {
        {notes, -1, Ticks(100), "index below the stream"},
        {notes, 2, Ticks(100), "index past the stream"},
        {notes, 0, Ticks(100), "a note"},
        {audio, 0, Sec(1.0), "an audio event cut at its start"},
        {audio, 0, Sec(0.5), "an audio event cut before it"},
        {audio, 0, Sec(3.0), "an audio event cut at its end"},
    };
    for (const Case& c : cases) {
        const std::int32_t count = c.stream->GetEventCount();
        // Starts null in each case, so a stream made by mistake would be seen.
        CStream* made = nullptr;
        EXPECT_EQ(SplitEventAt(c.stream, c.index, c.at, &made), 0) << c.what;
        EXPECT_EQ(made, nullptr) << c.what;
        EXPECT_EQ(c.stream->GetEventCount(), count) << c.what;
    }
    // A return of 0 does not prove that nothing happened, as a trim without a new stream gives 0
    // too; lengths and window are therefore compared after all the cases.
    EXPECT_EQ(NoteLengths(notes), (std::vector<std::int32_t>{480, 480}));
    EXPECT_EQ(AudioFrames(audio, 0), Frames(2.0));
    EXPECT_EQ(Window(audio), std::make_pair(1.0, 3.0));
}

TEST_F(EventSplitTest, APlainAudioClipIsTrimmedWithoutANewStream) {
    CStream* audio = Audio(Track(2), 1.0, 4.0);
    // With no place to put a new stream, the part after the cut is dropped: 1 to 4 s becomes 1 to
    // 2 s, and the count of new pieces is 0.
    EXPECT_EQ(SplitEventAt(audio, 0, Sec(2.0), nullptr), 0);
    ASSERT_EQ(audio->GetEventCount(), 1);
    EXPECT_EQ(AudioFrames(audio, 0), Frames(1.0));
    EXPECT_EQ(Window(audio), std::make_pair(1.0, 2.0));
    EXPECT_EQ(Track(2)->GetStreamCount(), 1);
}

TEST_F(EventSplitTest, APlainAudioClipGivesItsRestToANewStream) {
    CStream* audio = Audio(Track(2), 1.0, 4.0);
    CStream* rest = nullptr;
    // Given somewhere to put it, the rest becomes a stream of its own on the same track. The cut
    // at 2.5 s halves the clip's 3 s, so both parts are 1.5 s long.
    EXPECT_EQ(SplitEventAt(audio, 0, Sec(2.5), &rest), 1);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->GetTrack(), audio->GetTrack());
    ASSERT_EQ(audio->GetEventCount(), 1);
    ASSERT_EQ(rest->GetEventCount(), 1);
    EXPECT_EQ(AudioFrames(audio, 0), Frames(1.5));
    EXPECT_EQ(AudioFrames(rest, 0), Frames(1.5));
    EXPECT_EQ(Window(audio), std::make_pair(1.0, 2.5));
    EXPECT_EQ(Window(rest), std::make_pair(2.5, 4.0));
    // The rest plays on from where the first part stops in the source.
    const auto* first = static_cast<FakeAudioEvent*>(audio->GetEvent(0)->GetAudioEvent());
    const auto* second = static_cast<FakeAudioEvent*>(rest->GetEvent(0)->GetAudioEvent());
    EXPECT_EQ(second->fileOffset, first->fileOffset + Frames(1.5));
}

// Both halves of a shape stay in the stream, so the split returns 1 even without a place for a new
// stream. The line from 0 to 1 over 4 s has reached 0.25 at 1 s, and both halves must meet there
// for the curve to stay unbroken.
TEST_F(EventSplitTest, AShapeBecomesTwoShapesOfOneStream) {
    CStream* envelope = CStream::CreateStream(Track(3), 0, CStream::kTrackStream);
    ASSERT_NE(envelope, nullptr);
    ASSERT_EQ(envelope->InsertEventAt(0, ShapeEventOf(seq->GetTimeServer(), 0.0, 4.0, 0.0, 1.0)),
              1);
    envelope->SetLength(Sec(4.0), 0);
    EXPECT_EQ(SplitEventAt(envelope, 0, Sec(1.0), nullptr), 1);
    ASSERT_EQ(envelope->GetEventCount(), 2);
    const CShapeEvent* front = envelope->GetEvent(0)->GetShape();
    const CShapeEvent* back = envelope->GetEvent(1)->GetShape();
    ASSERT_TRUE(front && back);
    EXPECT_NEAR(front->GetEndTime().GetSeconds(), 1.0, 1e-6);
    EXPECT_NEAR(back->GetStart().GetSeconds(), 1.0, 1e-6);
    EXPECT_NEAR(front->GetEndValue(), 0.25, 1e-9);
    EXPECT_NEAR(back->GetStartValue(), 0.25, 1e-9);
    EXPECT_NEAR(back->GetEndTime().GetSeconds(), 4.0, 1e-6);
}

// --- wipe ---

using SlideOrWipeTest = SlideWipeFixture;

TEST_F(SlideOrWipeTest, WipeRemovesAWholeClipWithItsEnvelopesAndLeavesItsNeighbours) {
    CStream* before = NoteStream(Track(1), {{0, 240}}, 0, 960);        // ends at From
    CStream* inside = NoteStream(Track(1), {{1000, 100}}, 1000, 800);  // 1000..1800
    CStream* envelope = CStream::CreateStream(Track(1), 0, CStream::kTrackStream);
    ASSERT_EQ(envelope->SetClip(inside->GetClipPtr()), S_OK);
    // Joining the clip moved the clip's window; it goes back, envelope and all.
    inside->SetStart(Ticks(1000));
    inside->SetLength(Ticks(800), 0);
    CStream* after = NoteStream(Track(1), {{3000, 100}}, 3000, 800);   // after Thru
    ASSERT_EQ(Track(1)->GetStreamCount(), 4);

    // A null amount makes the command a wipe; the slide tests pass a time instead. The first clip
    // ends exactly at the start of the range, 960, and so is not touched.
    CCmdSlideOrWipe wipe(seq, Ticks(960), Ticks(2880), nullptr, TRUE);
    Run(wipe, {1});
    std::vector<CStream*> left;
    for (std::int32_t i = 0; i < Track(1)->GetStreamCount(); ++i)
        left.push_back(Track(1)->GetStreamAt(i));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(EventTicks(left[0]), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(EventTicks(left[1]), (std::vector<std::int32_t>{3000}));
    // The clip ending at the range's start must also keep its length, which its event at tick 0
    // would not reveal.
    EXPECT_EQ(left[0]->GetLength().GetTick(), 960);

    ASSERT_TRUE(wipe.Undo());
    ASSERT_EQ(Track(1)->GetStreamCount(), 4);
    std::vector<CStream*> back;
    for (std::int32_t i = 0; i < Track(1)->GetStreamCount(); ++i)
        back.push_back(Track(1)->GetStreamAt(i));
    // Looks for the very same stream objects, since undo has to bring back the removed streams and
    // not copies of them.
    EXPECT_NE(std::find(back.begin(), back.end(), inside), back.end());
    EXPECT_NE(std::find(back.begin(), back.end(), envelope), back.end());
    EXPECT_EQ(EventTicks(inside), (std::vector<std::int32_t>{1000}));
    (void)before, (void)after;
    ASSERT_TRUE(wipe.Redo());
    EXPECT_EQ(Track(1)->GetStreamCount(), 2);
}

TEST_F(SlideOrWipeTest, WipeInsideAnAudioClipLeavesTwoClipsWithTheirOuterFades) {
    CStream* audio = Audio(Track(2), 1.0, 5.0);
    // Fades of 1.5 s fit the 4 s clip but not the 1 s pieces that the wipe leaves, so each outer
    // fade is cut to 1 s and each new inner edge gets none.
    ASSERT_EQ(audio->GetClipPtr()->SetFades(Frames(1.5), Frames(1.5)), S_OK);

    CCmdSlideOrWipe wipe(seq, Sec(2.0), Sec(4.0), nullptr, TRUE);
    Run(wipe, {2});
    ASSERT_EQ(Track(2)->GetStreamCount(), 2);
    EXPECT_EQ(Windows(Track(2)),
              (std::vector<std::pair<double, double>>{{1.0, 2.0}, {4.0, 5.0}}));
    for (std::int32_t i = 0; i < 2; ++i) {
        CStream* s = Track(2)->GetStreamAt(i);
        // -1 is no valid fade length, so it shows whether GetFades wrote a value.
        std::int32_t in = -1;
        std::int32_t out = -1;
        ASSERT_EQ(s->GetClipPtr()->GetFades(&in, &out), S_OK);
        // Tells the pieces apart by where they start, 1 s or 4 s, so the test does not depend on
        // the order of the streams in the track.
        if (Window(s).first < 1.5) {
            EXPECT_EQ(in, Frames(1.0));  // clamped to the new length
            EXPECT_EQ(out, 0);
        } else {
            EXPECT_EQ(in, 0);
            EXPECT_EQ(out, Frames(1.0));
        }
    }

    ASSERT_TRUE(wipe.Undo());
    ASSERT_EQ(Track(2)->GetStreamCount(), 1);
    EXPECT_EQ(Track(2)->GetStreamAt(0), audio);
    EXPECT_EQ(Window(audio), std::make_pair(1.0, 5.0));
    std::int32_t in = -1;
    std::int32_t out = -1;
    audio->GetClipPtr()->GetFades(&in, &out);
    // Undo has to return the full 1.5 s; the 1 s left on the pieces by the wipe must not stick to
    // the clip.
    EXPECT_EQ(in, Frames(1.5));
    EXPECT_EQ(out, Frames(1.5));
}

TEST_F(SlideOrWipeTest, WipeOfADestructiveMidiClipShortensNotesReachingIn) {
    // MIDI clips are not split while MIDI cropping is off: the events are
    // edited in place and the clip keeps its size.
    CStream* notes =
        NoteStream(Track(1), {{0, 100}, {400, 800}, {1000, 100}, {2000, 2000}, {3000, 100}});
    // The note at 400 would end at 1200 and is cut at 960, which leaves 560. Notes that start
    // inside the range go entirely, even the one at 2000 that sounds until 4000: nothing of it is
    // kept after 2880.
    CCmdSlideOrWipe wipe(seq, Ticks(960), Ticks(2880), nullptr, TRUE);
    Run(wipe, {1});
    ASSERT_EQ(Track(1)->GetStreamCount(), 1);
    CStream* edited = Track(1)->GetStreamAt(0);
    EXPECT_EQ(EventTicks(edited), (std::vector<std::int32_t>{0, 400, 3000}));
    EXPECT_EQ(NoteLengths(edited), (std::vector<std::int32_t>{100, 560, 100}));
    EXPECT_EQ(edited->GetLength().GetTick(), 3840);

    ASSERT_TRUE(wipe.Undo());
    EXPECT_EQ(EventTicks(Track(1)->GetStreamAt(0)),
              (std::vector<std::int32_t>{0, 400, 1000, 2000, 3000}));
    EXPECT_EQ(NoteLengths(Track(1)->GetStreamAt(0)),
              (std::vector<std::int32_t>{100, 800, 100, 2000, 100}));
    (void)notes;
}

// --- slide ---

TEST_F(SlideOrWipeTest, SlideSplitsTheStraddlingClipAndMovesWhatFollows) {
    Audio(Track(2), 1.0, 3.0);
    Audio(Track(2), 4.0, 5.0);
    // The command is given the address of this time, so it is declared first and outlives the
    // command.
    const CXTime by = Sec(1.0);
    // The range starts inside the first clip, which is split at 2 s; its second half moves to 3 to
    // 4 s, and the clip at 4 s moves to 5 s. The end at 100 s lies beyond all the material.
    CCmdSlideOrWipe slide(seq, Sec(2.0), Sec(100.0), &by, TRUE);
    Run(slide, {2});
    EXPECT_EQ(Windows(Track(2)),
              (std::vector<std::pair<double, double>>{{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}}));
    ASSERT_TRUE(slide.Undo());
    EXPECT_EQ(Windows(Track(2)), (std::vector<std::pair<double, double>>{{1.0, 3.0}, {4.0, 5.0}}));
}

TEST_F(SlideOrWipeTest, SlideWithoutSplittingMovesTheEventsAndGrowsTheClip) {
    NoteStream(Track(1), {{0, 100}, {1000, 100}, {2000, 100}}, 0, 3840);
    NoteStream(Track(1), {{4000, 100}}, 3840, 960);
    const CXTime by = Ticks(480);
    // With splitting off, the clip that straddles tick 960 stays one stream: its events at 1000
    // and 2000 move by 480 inside it, and the one at 0 stays.
    CCmdSlideOrWipe slide(seq, Ticks(960), Ticks(100000), &by, FALSE);
    Run(slide, {1});
    ASSERT_EQ(Track(1)->GetStreamCount(), 2);
    CStream* first = Track(1)->GetStreamAt(0);
    CStream* second = Track(1)->GetStreamAt(1);
    EXPECT_EQ(EventTicks(first), (std::vector<std::int32_t>{0, 1480, 2480}));
    // The clip grows by the amount of the slide to 4320, so its content still fits. The second
    // clip started at 3840, right at the old end, and its note moves by the same 480.
    EXPECT_EQ(first->GetLength().GetTick(), 3840 + 480);
    EXPECT_EQ(EventTicks(second), (std::vector<std::int32_t>{4480}));

    ASSERT_TRUE(slide.Undo());
    // Undo must move the events back within the streams, as no stream was added or removed here.
    EXPECT_EQ(EventTicks(Track(1)->GetStreamAt(0)), (std::vector<std::int32_t>{0, 1000, 2000}));
    EXPECT_EQ(EventTicks(Track(1)->GetStreamAt(1)), (std::vector<std::int32_t>{4000}));
}

}  // namespace
}  // namespace vexil_test
