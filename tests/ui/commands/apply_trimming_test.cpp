// Apply trimming: audio cut to its window, MIDI events outside the window deleted with the
// remaining ones at their absolute times, windows narrowed to their content, clips outside
// their windows deleted with their envelopes, edges outside the time range kept, loop and
// frozen clips untouched, jump nodes kept by both envelope cuts; each undone and redone.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "interfaces/mp_curve_type.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "tests/support/fake_audio_event.h"
#include "tests/ui/commands/audio_clip_fixture.h"
#include "ui/commands/apply_trimming.h"

namespace {

using vexil_test::FakeAudioEvent;

// Each trimming case builds clips on a small sequence, selects some of them with a time range,
// runs the command, and compares window, origin, events and envelope nodes before and after. A
// command that succeeds passes to the document's history, so undo and redo act on the same command
// object. Expectations are read back through the stream pointers held from the setup, which means
// undo has to restore those very streams. Times are 64-bit counts of 1/65536 tick, and multiplying
// or dividing by this constant converts from or to whole ticks.
constexpr std::int64_t kTrimTick = 65536;

class ApplyTrimmingTest : public vexil_test::AudioClipFixture {
protected:
    // Notes {tick, length} on track 1 with the window [start, start + length) ticks, offset 0.
    CStream* Midi(std::vector<Note> notes, std::int32_t start, std::int32_t length) {
        // The last argument is a length, not an end: start 480 with length 1440 gives a window
        // from tick 480 to tick 1920.
        return NoteStream(Track(1), std::move(notes), start, length);
    }
    // A jump node of the clip's envelope at the tick, holding the value.
    static CEvent JumpAt(ITimeConvert* converter, std::int64_t tick, double value) {
        CShapeEvent shape(converter);
        shape.SetStart(CXTime(converter, tick * kTrimTick));
        shape.SetCurveKind(MP_CURVE_JUMP);
        shape.SetStartValue(value);
        shape.SetEndValue(value);
        return CEvent(shape);
    }
    CStream* Envelope(CStream* clip, std::vector<CEvent> nodes) {
        // The envelope goes on the clip's own track, so a test can count both streams there when
        // the clip is deleted; a clip without a track falls back to track 1.
        CStream* envelope = CStream::CreateStream(clip->GetTrack() ? Track(clip->GetTrack()->GetTrackId()) : Track(1),
                                                  0, CStream::kTrackStream);
        // Start and length are copied before the join, because afterwards the clip would report
        // the changed window.
        const CXTime start(clip->GetStart());
        const CXTime length(clip->GetLength());
        EXPECT_EQ(envelope->SetClip(clip->GetClipPtr()), S_OK);
        // Joining the clip re-times it: the window is put back.
        clip->SetStart(start);
        clip->SetLength(length, 0);
        std::int32_t i = 0;
        // Nodes are inserted at rising indexes in the order given, so callers list them by time.
        for (const CEvent& node : nodes)
            EXPECT_EQ(envelope->InsertEventAt(i++, node), 1);
        return envelope;
    }
    // Absolute ticks and values of an envelope's nodes.
    std::vector<std::pair<std::int64_t, double>> Nodes(CStream* envelope) {
        std::vector<std::pair<std::int64_t, double>> out;
        for (std::int32_t i = 0; i < envelope->GetEventCount(); ++i) {
            CEvent node;
            // The absolute form of the read is needed because trimming may move a stream's origin;
            // relative times could then differ for a node that has not moved.
            envelope->GetEventAbs(&node, i);
            out.emplace_back(node.GetTime(seq->GetTimeServer()).GetTicks64() / kTrimTick,
                             node.GetShape()->GetStartValue());
        }
        return out;
    }
    // Absolute ticks of a stream's events.
    static std::vector<std::int32_t> Ticks(CStream* s) {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < s->GetEventCount(); ++i) {
            std::int64_t abs = 0;
            s->ReadEvent(i, &abs);
            out.push_back(static_cast<std::int32_t>(abs / kTrimTick));
        }
        return out;
    }
    // The window in 1/65536 ticks and the origin in ticks.
    struct MidiPlace {
        // Start and end stay in the fine unit so that a window end one unit past a note is
        // visible; the origin is divided down, which drops any fraction of a tick.
        std::int64_t start, end, origin;
        bool operator==(const MidiPlace&) const = default;
    };
    static MidiPlace PlaceOf(CStream* s) {
        return {s->GetAbsStart().GetTicks64(), s->GetAbsEnd().GetTicks64(), s->GetAbsOffset().GetTicks64() / kTrimTick};
    }
    // Selects the clip as a whole with a time range around it.
    void SelectClipWhole(CStream* s) {
        ASSERT_EQ(selection->SelectStream(s), 1);
        // The range of 0 to 20000 ticks covers both edges of every window used with this helper,
        // the furthest ending at tick 3840, so both edges may be trimmed.
        selection->SetFromThru(CXTime(seq->GetTimeServer(), std::int64_t{0}),
                               CXTime(seq->GetTimeServer(), std::int64_t{20000} * kTrimTick));
    }
    // Returns false when the command declines, deleting it here; after a success the history holds
    // the command and the test must not delete it.
    bool Run() {
        auto* command = new CCmdApplyTrimming;
        if (!command->Do(selection.get())) {
            delete command;
            return false;
        }
        document.history.Push(command);
        return true;
    }
    static FakeAudioEvent* AudioOf(CStream* s) {
        // Gives null when the first event's audio is not the fake kind; the clip must still have
        // an event at index 0.
        return dynamic_cast<FakeAudioEvent*>(s->GetEvent(0)->GetAudioEvent());
    }
    // The source frame the clip plays at its window start: unchanged when it sounds the same.
    double SourceSecondAtWindowStart(CStream* s) {
        std::int32_t e0 = 0, e1 = 0;
        s->GetEventSamples(0, &e0, &e1);
        const std::int64_t windowStart = s->GetAbsStart().GetSamples(nullptr, 0);
        // Distance from audio start to window start, plus the offset into the file. With the
        // window at 1 s, uncut audio gives 1 - 0 + 0 = 1 s, and audio cut to the window gives 1 -
        // 1 + 1 = 1 s, so an equal result means the same source frame is heard.
        return static_cast<double>(windowStart - e0 + AudioOf(s)->fileOffset) / static_cast<double>(Rate());
    }
};

TEST_F(ApplyTrimmingTest, AnAudioWindowOneSecondIntoItsAudioLosesThatSecondAndSoundsTheSame) {
    CStream* s = Audio(Track(1), 0.0, 3.0);
    s->SetStart(Sec(1.0));
    s->SetLength(Sec(2.0), 0);
    SelectAllOf(s);
    selection->SetFromThru(Sec(0.0), Sec(4.0));
    ASSERT_DOUBLE_EQ(SourceSecondAtWindowStart(s), 1.0);

    ASSERT_TRUE(Run());
    ASSERT_NE(AudioOf(s), nullptr);
    // Only the hidden first second goes: 3 s of audio less 1 s leaves 2 s, and the file offset
    // grows by the second that was cut.
    EXPECT_EQ(AudioOf(s)->length, Frames(2.0));
    EXPECT_EQ(AudioOf(s)->fileOffset, Frames(1.0));
    std::int32_t e0 = 0, e1 = 0;
    s->GetEventSamples(0, &e0, &e1);
    EXPECT_EQ(e0, Frames(1.0)) << "the audio starts at the window start";
    EXPECT_EQ(Window(s), std::make_pair(1.0, 3.0));
    EXPECT_DOUBLE_EQ(SourceSecondAtWindowStart(s), 1.0) << "the same audio plays at the same time";

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(AudioOf(s)->length, Frames(3.0));
    EXPECT_EQ(AudioOf(s)->fileOffset, 0);
    EXPECT_EQ(Window(s), std::make_pair(1.0, 3.0));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(AudioOf(s)->length, Frames(2.0));
    EXPECT_DOUBLE_EQ(SourceSecondAtWindowStart(s), 1.0);
}

TEST_F(ApplyTrimmingTest, NotesBeforeTheWindowGoAndTheRestKeepTheirTimes) {
    // The window is 480 to 1920. The notes at 0 and 240 end at 100 and 340, before it opens, while
    // the last note ends at 1500 + 100 = 1600, before it closes.
    CStream* s = Midi({{0, 100}, {240, 100}, {960, 100}, {1500, 100}}, 480, 1440);
    SelectClipWhole(s);
    const MidiPlace before = PlaceOf(s);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Ticks(s), (std::vector<std::int32_t>{960, 1500}));
    // The start stays at 480 although the first remaining note is at 960; only the end moves in,
    // from 1920 to just past 1600.
    EXPECT_EQ(PlaceOf(s), (MidiPlace{480 * kTrimTick, 1600 * kTrimTick + 1, 480}))
        << "origin on the window start, end one unit after the latest note end";
    // The clip's start is relative to its origin, and both now lie on tick 480, so it reads 0.
    EXPECT_EQ(s->GetStart().GetTicks64(), 0);

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Ticks(s), (std::vector<std::int32_t>{0, 240, 960, 1500}));
    EXPECT_EQ(PlaceOf(s), before);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Ticks(s), (std::vector<std::int32_t>{960, 1500}));
}

TEST_F(ApplyTrimmingTest, AWindowWiderThanItsNotesShrinksOntoThem) {
    CStream* s = Midi({{480, 100}, {960, 100}}, 0, 3840);
    SelectClipWhole(s);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Ticks(s), (std::vector<std::int32_t>{480, 960}));
    // Here the start moves too, from 0 to the first note at 480, and the end falls to 960 + 100 =
    // 1060 plus one unit.
    EXPECT_EQ(PlaceOf(s), (MidiPlace{480 * kTrimTick, 1060 * kTrimTick + 1, 480}));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(PlaceOf(s), (MidiPlace{0, 3840 * kTrimTick, 0}));
}

TEST_F(ApplyTrimmingTest, AWindowOutsideItsContentDeletesTheClipWithItsEnvelopes) {
    // The only note ends at tick 100 and the window opens at 960, so no content lies inside it.
    CStream* s = Midi({{0, 100}}, 960, 960);
    CStream* envelope = Envelope(s, {JumpAt(seq->GetTimeServer(), 0, 0.25)});
    CStream* other = Midi({{0, 100}}, 0, 960);  // not selected: stays
    // Counted after all three streams exist, so the expected drop of two is the clip and its
    // envelope, with the unselected clip remaining.
    const std::int32_t streams = Track(1)->GetStreamCount();
    SelectClipWhole(s);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Track(1)->GetStreamCount(), streams - 2);
    ASSERT_TRUE(document.history.Undo());
    ASSERT_EQ(Track(1)->GetStreamCount(), streams);
    EXPECT_EQ(Ticks(s), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(Nodes(envelope), (std::vector<std::pair<std::int64_t, double>>{{0, 0.25}}));
    // The restored envelope must also be tied to the restored clip again, not merely be back on
    // the track.
    EXPECT_EQ(envelope->GetClipPtr(), s->GetClipPtr());
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Track(1)->GetStreamCount(), streams - 2);
    EXPECT_EQ(Ticks(other), (std::vector<std::int32_t>{0}));
}

TEST_F(ApplyTrimmingTest, ATimeRangeOverOnlyTheEndKeepsTheHiddenStart) {
    CStream* s = Midi({{0, 100}, {960, 100}, {1500, 100}}, 480, 1440);
    // Only the last note is selected, and the range 1400 to 2000 contains the window end at 1920
    // but not its start at 480.
    ASSERT_EQ(selection->SelectEvent(s, 2), 1);
    selection->SetFromThru(CXTime(seq->GetTimeServer(), std::int64_t{1400} * kTrimTick),
                           CXTime(seq->GetTimeServer(), std::int64_t{2000} * kTrimTick));
    ASSERT_TRUE(Run());
    EXPECT_EQ(Ticks(s), (std::vector<std::int32_t>{0, 960, 1500})) << "the hidden note before the window stays";
    // With the start untouched the origin stays at 0 as well; just the end is pulled in to 1600
    // plus one unit.
    EXPECT_EQ(PlaceOf(s), (MidiPlace{480 * kTrimTick, 1600 * kTrimTick + 1, 0}));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(PlaceOf(s), (MidiPlace{480 * kTrimTick, 1920 * kTrimTick, 0}));
}

TEST_F(ApplyTrimmingTest, LoopedAndFrozenClipsAreLeftAlone) {
    CStream* loop = Midi({{0, 100}, {960, 100}}, 480, 1440);
    // The loop settings object must exist before the next line can switch looping on through it.
    ASSERT_NE(loop->EnsureLoopRemix(), nullptr);
    loop->GetLoopRemix()->SetLoopClip(TRUE);
    ASSERT_NE(loop->GetLoopValue(), 0);
    CStream* frozen = Audio(Track(2), 0.0, 3.0);
    // The window of 1 s to 2 s hides audio on both sides, so an ordinary clip in this place would
    // be cut.
    frozen->SetStart(Sec(1.0));
    frozen->SetLength(Sec(1.0), 0);
    frozen->GetClipPtr()->SetFlags(CClip::kFrozen, CClip::kFrozen);
    ASSERT_EQ(selection->SelectStream(loop), 1);
    SelectAllOf(frozen);
    selection->SetFromThru(Sec(0.0), Sec(10.0));
    const std::vector<std::int32_t> loopTicks = Ticks(loop);
    // The command still reports success when both selected clips are of kinds it skips.
    ASSERT_TRUE(Run());
    EXPECT_EQ(Ticks(loop), loopTicks);
    EXPECT_EQ(AudioOf(frozen)->length, Frames(3.0));
    EXPECT_EQ(Window(frozen), std::make_pair(1.0, 2.0));
}

TEST_F(ApplyTrimmingTest, EnvelopeCutsKeepJumpNodesAndTheirTimes) {
    ITimeConvert* converter = seq->GetTimeServer();
    CStream* s = Midi({{0, 100}, {900, 100}, {1500, 100}}, 480, 1440);
    // After the trim the window runs from 480 to just past 1600, so these nodes fall before the
    // start, inside, and after the new end.
    CStream* envelope = Envelope(s, {JumpAt(converter, 0, 0.3), JumpAt(converter, 1500, 0.8),
                                     JumpAt(converter, 1900, 0.1)});
    SelectClipWhole(s);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Ticks(s), (std::vector<std::int32_t>{900, 1500}));
    // The jump before the start is restated at the start; the one before the end stays;
    // the one after the new end goes.
    EXPECT_EQ(Nodes(envelope), (std::vector<std::pair<std::int64_t, double>>{{480, 0.3}, {1500, 0.8}}));
    ASSERT_TRUE(document.history.Undo());
    // Undo has to bring back the first node's old time as well as the removed last node.
    EXPECT_EQ(Nodes(envelope),
              (std::vector<std::pair<std::int64_t, double>>{{0, 0.3}, {1500, 0.8}, {1900, 0.1}}));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Nodes(envelope), (std::vector<std::pair<std::int64_t, double>>{{480, 0.3}, {1500, 0.8}}));
}

TEST_F(ApplyTrimmingTest, AJumpIsCutOnlyWhenAsked) {
    ITimeConvert* converter = seq->GetTimeServer();
    CEvent jump = [converter] {
        CShapeEvent shape(converter);
        shape.SetStart(CXTime(converter, std::int64_t{100} * kTrimTick));
        shape.SetCurveKind(MP_CURVE_JUMP);
        shape.SetStartValue(0.6);
        shape.SetEndValue(0.6);
        return CEvent(shape);
    }();
    const CXTime at(converter, std::int64_t{200} * kTrimTick);
    // Each split works on its own copy of the jump, because splitting changes the event it is
    // called on.
    CEvent plain(jump), plainFront;
    plain.SplitAt(plainFront, at);
    // Kind 0 means no front piece was made; the event itself still starts at 100, not at the split
    // time.
    EXPECT_EQ(plainFront.GetKind(), 0) << "other callers keep a jump whole";
    EXPECT_EQ(plain.GetShape()->GetStart().GetTicks64(), 100 * kTrimTick);
    CEvent cut(jump), front;
    // With the third argument true the jump is divided at 200: the front piece keeps the start at
    // 100, and the rest starts at 200 with the same value, 0.6.
    cut.SplitAt(front, at, true);
    ASSERT_EQ(front.GetKind(), CEvent::SHAPE);
    EXPECT_EQ(front.GetShape()->GetStart().GetTicks64(), 100 * kTrimTick);
    ASSERT_EQ(cut.GetKind(), CEvent::SHAPE);
    EXPECT_EQ(cut.GetShape()->GetStart().GetTicks64(), 200 * kTrimTick);
    EXPECT_DOUBLE_EQ(cut.GetShape()->GetStartValue(), 0.6);
}

}  // namespace
