// A stream's event set follows the stream's own edits: insertions open gaps,
// removals close them and merge the ranges that meet, an exchange moves a
// selected index, a reset without keep empties the set. Selecting by time
// takes the events whose extent overlaps the window and reaches into the
// stream's content; notes count as points there, audio over its length.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/support/fake_audio_event.h"
#include "tests/ui/commands/selection_fixture.h"
#include "ui/commands/evt_sel.h"

namespace {

using vexil_test::Ranges;
using vexil_test::RangesOf;

class EvtSelTest : public vexil_test::SelectionFixture {};

TEST_F(EvtSelTest, RangesFollowTheStreamsInsertionsRemovalsExchangesAndResets) {
    struct Row {
        const char* what;
        Ranges before;
        std::function<void(CStream*)> edit;
        Ranges after;
    };
    const std::vector<Row> rows = {
        {"three inserted at 3", {{2, 5}, {8, 10}},
         [](CStream* s) {
             for (int k = 0; k < 3; ++k)
                 ASSERT_TRUE(s->InsertEventAt(3, vexil_test::NoteAt(25)));
         },
         {{2, 3}, {6, 8}, {11, 13}}},
        {"three removed at 2", {{2, 5}, {8, 10}}, [](CStream* s) { s->DeleteEvents(2, 3); },
         {{5, 7}}},
        {"a removed span joins its neighbours", {{0, 4}, {8, 10}},
         [](CStream* s) { s->DeleteEvents(3, 5); }, {{0, 5}}},
        {"selected 4 exchanged with unselected 9", {{4, 5}}, [](CStream* s) { s->GetData()->SwapEvents(4, 9); },
         {{9, 10}}},
        {"unselected 9 exchanged with selected 4", {{4, 5}}, [](CStream* s) { s->GetData()->SwapEvents(9, 4); },
         {{9, 10}}},
        {"two selected exchanged", {{4, 5}, {9, 10}}, [](CStream* s) { s->GetData()->SwapEvents(4, 9); },
         {{4, 5}, {9, 10}}},
        {"reset without keep", {{2, 5}}, [](CStream* s) { s->BroadcastEventsReset(0); }, {}},
        {"reset with keep", {{2, 5}}, [](CStream* s) { s->BroadcastEventsReset(1); }, {{2, 5}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CStream* stream = CountedStream(Track(2), 12);
        CStream* other = CountedStream(Track(3), 12);
        {
            CEvtSel set(stream);
            ASSERT_TRUE(set.IsRegistered());
            ASSERT_TRUE(vexil_test::SetRanges(set.Ranges(), row.before));
            // Edits of another stream are not this set's business.
            other->DeleteEvents(0, 6);
            row.edit(stream);
            EXPECT_EQ(RangesOf(&set.Ranges()), row.after);
        }
        CStream::DestroyStream(other);
        CStream::DestroyStream(stream);
    }
}

TEST_F(EvtSelTest, AGoneSetLeavesNoRegistration) {
    CStream* stream = CountedStream(Track(2), 4);
    {
        CEvtSel set(stream);
        ASSERT_TRUE(set.SelectAll());
    }
    // A registration left behind would be called here (AddressSanitizer).
    stream->DeleteEvents(0, 1);
    stream->GetData()->SwapEvents(0, 1);
    stream->BroadcastEventsReset(0);
}

TEST_F(EvtSelTest, SelectingByTimeTakesEventsOverlappingTheWindowInsideTheContent) {
    vexil_test::FakeAudioEventLayer audioLayer;
    // Audio at 0 long enough to reach far past tick 960; notes at 480 (960
    // long, starting before the window), 960 (at From) and 1920 (at Thru).
    CStream* stream = NoteStream(Track(2), {{480, 960}, {960, 10}, {1920, 10}});
    CEvent audio{vexil_test::FakeAudioEvent(10000000)};
    audio.SetTickValue(0);
    ASSERT_TRUE(stream->InsertEventAt(0, audio));
    CEvtSel set(stream);
    set.AddEventsInRange(Ticks(960), Ticks(1920));
    EXPECT_EQ(RangesOf(&set.Ranges()), (Ranges{{0, 1}, {2, 3}}));

    // A window holding the whole content takes every event; SelectInRange
    // starts from an empty set.
    set.AddEventsInRange(Ticks(0), Ticks(3840));
    EXPECT_EQ(RangesOf(&set.Ranges()), (Ranges{{0, 4}}));
    EXPECT_TRUE(set.IsWholeStreamSelected());
    set.SelectInRange(Ticks(1900), Ticks(2000));
    EXPECT_EQ(RangesOf(&set.Ranges()), (Ranges{{0, 1}, {3, 4}}));
    // Outside the content nothing is taken.
    set.SelectInRange(Ticks(4000), Ticks(5000));
    EXPECT_TRUE(RangesOf(&set.Ranges()).empty());
}

TEST_F(EvtSelTest, KindQueriesLookAtTheSelectedEventsAndTheStreamsClass) {
    vexil_test::FakeAudioEventLayer audioLayer;
    CStream* midi = NoteStream(Track(2), {{0, 10}});
    ASSERT_TRUE(midi->InsertEventAt(1, CEvent(CEvent::SHAPE)));
    CStream* audio = CStream::CreateStream(Track(3), 0, CStream::kTrackStream);
    ASSERT_TRUE(audio->InsertEventAt(0, CEvent{vexil_test::FakeAudioEvent(100)}));
    ASSERT_TRUE(audio->InsertEventAt(1, vexil_test::NoteAt(500)));
    CEvtSel onMidi(midi);
    CEvtSel onAudio(audio);
    EXPECT_FALSE(onMidi.HasSelectedMidiEvents());
    ASSERT_TRUE(onMidi.Ranges().AddRange(1, 2));  // the shape only
    EXPECT_FALSE(onMidi.HasSelectedMidiEvents());
    ASSERT_TRUE(onMidi.Ranges().AddRange(0, 1));
    EXPECT_TRUE(onMidi.HasSelectedMidiEvents());
    EXPECT_FALSE(onMidi.HasSelectedAudioEvents());
    EXPECT_FALSE(onMidi.IsAutomationStream());

    ASSERT_TRUE(onAudio.Ranges().AddRange(1, 2));  // the note of an audio stream
    EXPECT_FALSE(onAudio.HasSelectedAudioEvents());
    EXPECT_FALSE(onAudio.HasSelectedMidiEvents());
    ASSERT_TRUE(onAudio.Ranges().AddRange(0, 1));
    EXPECT_TRUE(onAudio.HasSelectedAudioEvents());
    EXPECT_EQ(onAudio.HasSelectedUnloopedAudioEvents(), audio->GetLoopValue() == 0);
    EXPECT_FALSE(onAudio.HasSelectedReservedEnvelopeNodes());
    EXPECT_FALSE(onAudio.HasSelectedParameterEnvelopeNodes());
}

TEST_F(EvtSelTest, EmptySetsAndStreamsAnswerAsNothingSelected) {
    CStream* empty = NoteStream(Track(2), {});
    CEvtSel none(empty);
    EXPECT_FALSE(none.IsWholeStreamSelected());
    const CXTime first = none.FirstSelectedTime();
    EXPECT_EQ(first.GetTicks64(), 0);
    EXPECT_EQ(first.GetConverter(), nullptr);

    CStream* stream = NoteStream(Track(3), {{100, 50}, {200, 50}});
    CEvtSel set(stream);
    ASSERT_TRUE(set.Ranges().AddRange(0, 2));
    EXPECT_TRUE(set.IsWholeStreamSelected());
    EXPECT_EQ(set.FirstSelectedTime().GetTicks64(), 100 * vexil_test::kTick);
    EXPECT_EQ(set.LastSelectedEnd().GetTicks64(), 250 * vexil_test::kTick);
    EXPECT_FALSE(set.IsEventSelected(empty, 0, nullptr, nullptr));
}

}  // namespace
