// The track and event selection's membership: indices outside a stream are
// refused, deleted tracks leave with their event sets, copies hold their own
// sets on the same streams, linked clips select together, the stream walk
// keeps track order and its modes, and neither a gone stream nor a gone
// selection leaves a registration behind.
#include <gtest/gtest.h>

#include <memory>

#include "model/streams/clip.h"
#include "tests/support/fake_audio_event.h"
#include "tests/ui/commands/selection_fixture.h"

namespace {

using vexil_test::Ranges;
using vexil_test::RangesOf;

class SelectionSetsTest : public vexil_test::SelectionFixture {};

TEST_F(SelectionSetsTest, IndicesOutsideTheStreamAreRefusedAndChangeNothing) {
    CStream* stream = NoteStream(Track(2), {{960, 480}, {1440, 480}});
    // The stream has events 0 and 1, so index 2 is the first one past its end. The range is noted
    // beforehand because a refused call must not move it either.
    const auto before = Range(*selection);
    for (std::int32_t index : {-1, 2, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(selection->SelectEvent(stream, index), 0);
        EXPECT_EQ(selection->DeselectEvent(stream, index), 0);
    }
    EXPECT_EQ(selection->SelectEvent(nullptr, 0), 0);
    // Counts the streams as well as asking IsEmpty, since a refused call must not leave behind an
    // event set with nothing selected in it.
    EXPECT_EQ(selection->GetStreamCount(), 0);
    EXPECT_TRUE(selection->IsEmpty());
    EXPECT_EQ(Range(*selection), before);
    // Tries the refusal again with a set already in place. Ranges are half-open, so {1, 2} means
    // event 1 alone, and the refused index 2 must not extend it.
    ASSERT_EQ(selection->SelectEvent(stream, 1), 1);
    EXPECT_EQ(selection->SelectEvent(stream, 2), 0);
    EXPECT_EQ(RangesOf(selection->GetEventSet(stream)), (Ranges{{1, 2}}));
}

TEST_F(SelectionSetsTest, DeletedTracksLeaveWithTheirEventSetsAlsoWhenAdjacent) {
    CStream* kept = NoteStream(Track(4), {{960, 480}});
    NoteStream(Track(2), {{0, 10}});
    NoteStream(Track(3), {{0, 10}});
    ASSERT_TRUE(selection->SelectWholeTracks({2, 3, 4}));
    ASSERT_EQ(selection->GetStreamCount(), 3);
    // Both tracks go before the selection is told. As 2 and 3 are neighbours in the selected set,
    // a walk that skips the entry after an erased one would leave track 3 behind.
    CTrack::DestroyTrack(Track(2));
    CTrack::DestroyTrack(Track(3));
    // Two tracks are dropped but the answer is 1, so it says that something was dropped, not how
    // many.
    EXPECT_EQ(selection->DropDeletedTracks(), 1);
    EXPECT_EQ(selection->GetSelectedTracks(), (std::set<std::int32_t>{4}));
    EXPECT_EQ(selection->GetStreams(), (std::vector<CStream*>{kept}));
}

TEST_F(SelectionSetsTest, ACloneHoldsItsOwnSetsOnTheSameStreams) {
    // The three streams cover a single early event, a whole stream and a single later event; track
    // 5 is then selected by its id without any events.
    std::vector<CStream*> streams = {CountedStream(Track(1), 6), CountedStream(Track(2), 6),
                                     CountedStream(Track(3), 6)};
    ASSERT_TRUE(selection->SelectEvent(streams[0], 1));
    ASSERT_TRUE(selection->SelectStream(streams[1]));
    ASSERT_TRUE(selection->SelectEvent(streams[2], 4));
    selection->SelectTrackId(5, TRUE);
    // The caller owns the clone, so the unique_ptr holds it through the base type and the cast
    // only borrows it for the calls of the derived class.
    std::unique_ptr<CSelection> made(selection->Clone(seq));
    auto* copy = dynamic_cast<CTrkEvtSelection*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetStreams(), selection->GetStreams());
    for (CStream* s : streams)
        EXPECT_EQ(RangesOf(copy->GetEventSet(s)), RangesOf(selection->GetEventSet(s)));
    // All four times that make up the range are compared by raw value, so a clone that merely
    // comes close does not pass.
    CXTime parts[2][4];
    selection->GetTimeRangeParts(&parts[0][0], &parts[0][1], &parts[0][2], &parts[0][3]);
    copy->GetTimeRangeParts(&parts[1][0], &parts[1][1], &parts[1][2], &parts[1][3]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(parts[0][i].GetRawValue(), parts[1][i].GetRawValue()) << i;
    EXPECT_EQ(copy->GetSelectedTracks(), (std::set<std::int32_t>{5}));

    // The copy changes alone; both follow the stream's edits.
    ASSERT_TRUE(copy->DeselectEvent(streams[0], 1));
    // The original still has event 1 after the copy dropped it, so the two do not share one set.
    EXPECT_EQ(RangesOf(selection->GetEventSet(streams[0])), (Ranges{{1, 2}}));
    // Two events in front of the selected event 4 go, so it becomes event 2. Both sets must move
    // from {4, 5} to {2, 3}, which shows that the copy listens to the stream on its own.
    streams[2]->DeleteEvents(0, 2);
    EXPECT_EQ(RangesOf(selection->GetEventSet(streams[2])), (Ranges{{2, 3}}));
    EXPECT_EQ(RangesOf(copy->GetEventSet(streams[2])), (Ranges{{2, 3}}));
    // A destroyed stream leaves both.
    CStream::DestroyStream(streams[1]);
    EXPECT_EQ(copy->GetEventSet(streams[1]), nullptr);
    EXPECT_EQ(selection->GetEventSet(streams[1]), nullptr);
}

// Clones the selection while a stream sends its event notices, when the
// stream refuses every new observer.
struct CloneWhileSending final : IStreamEventsAdviseSink {
    // The clone is made inside the notice, because the stream refuses new observers only while it
    // is sending.
    HRESULT OnEventsInserted(CStream*, std::int32_t, std::int32_t) override {
        made = selection->Clone(seq);
        return S_OK;
    }
    HRESULT OnEventsRemoved(CStream*, std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT OnEventsSwapped(CStream*, std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT OnEventsReset(CStream*, std::int32_t) override { return S_OK; }
    CTrkEvtSelection* selection = nullptr;
    CSeq* seq = nullptr;
    // Starts as a non-null marker that is only compared, never followed. Null afterwards therefore
    // proves that the clone was tried and failed, not that the notice never came.
    CSelection* made = reinterpret_cast<CSelection*>(1);
};

TEST_F(SelectionSetsTest, AFailingCloneLeavesNothingBehind) {
    std::vector<CStream*> streams = {CountedStream(Track(1), 4), CountedStream(Track(2), 4),
                                     CountedStream(Track(3), 4)};
    for (CStream* s : streams)
        ASSERT_TRUE(selection->SelectEvent(s, 1));
    // The refusing stream comes last in the selection's order, so the others
    // were copied and registered before the copy fails.
    CStream* refusing = *std::max_element(streams.begin(), streams.end());
    CloneWhileSending sink;
    sink.selection = selection.get();
    sink.seq = seq;
    ASSERT_TRUE(refusing->AddEventsAdviseSink(&sink));
    // The insertion sends the notice in which the sink tries to clone, so sink.made is settled
    // when this call returns.
    ASSERT_TRUE(refusing->InsertEventAt(0, vexil_test::NoteAt(0)));
    EXPECT_EQ(sink.made, nullptr);
    // The sink is a local object, so its own registration is taken back before the streams send
    // more notices below.
    ASSERT_TRUE(refusing->RemoveEventsAdviseSink(&sink));
    // A registration of the failed copy would be called here
    // (AddressSanitizer).
    for (CStream* s : streams) {
        s->DeleteEvents(0, 1);
        CStream::DestroyStream(s);
    }
    // The original selection must still be registered after the failed copy: its own entries leave
    // as each stream is destroyed.
    EXPECT_EQ(selection->GetStreamCount(), 0);
}

TEST_F(SelectionSetsTest, LinkedClipsAreSeenAndSelectedTogether) {
    CStream* a = NoteStream(Track(2), {{0, 10}, {20, 10}});
    // The shared clone makes a and b two clips on the same data, on different tracks. The stream c
    // created below has data of its own.
    CStream* b = a->Clone(Track(3), CStream::kCloneShared, 1, nullptr);
    ASSERT_NE(b, nullptr);
    CStream* c = NoteStream(Track(4), {{0, 10}});

    // Sets without selected events: nothing to follow.
    ASSERT_NE(selection->GetOrCreateEventSet(a), nullptr);
    selection->SelectLinkedClips();
    EXPECT_FALSE(selection->IsStreamSelected(b));
    EXPECT_FALSE(selection->IsAnyLinkedClipSelected());
    EXPECT_FALSE(selection->IsOneLinkedDataSelected());

    // Selecting a alone is enough for both questions to answer yes; b need not be selected yet.
    ASSERT_TRUE(selection->SelectStream(a));
    EXPECT_TRUE(selection->IsAnyLinkedClipSelected());
    EXPECT_TRUE(selection->IsOneLinkedDataSelected());
    selection->SelectLinkedClips();
    EXPECT_TRUE(selection->IsStreamSelected(b));
    // Following the link selects both events of b, and the answer for one linked data stays true
    // because a and b share it.
    EXPECT_EQ(RangesOf(selection->GetEventSet(b)), (Ranges{{0, 2}}));
    EXPECT_TRUE(selection->IsOneLinkedDataSelected());

    // The unlinked c brings in second data, so the question for one linked data turns false while
    // that for any linked clip stays true.
    ASSERT_TRUE(selection->SelectStream(c));
    EXPECT_FALSE(selection->IsOneLinkedDataSelected());
    EXPECT_TRUE(selection->IsAnyLinkedClipSelected());
}

TEST_F(SelectionSetsTest, TheStreamWalkKeepsTrackOrderAndItsModes) {
    vexil_test::FakeAudioEventLayer audioLayer;
    // The streams are created and selected in an order other than that of their tracks, so a walk
    // in creation or selection order would fail. The frozen stream also holds audio, which shows
    // whether a mode for audio lets it through.
    CStream* midi = NoteStream(Track(4), {{0, 10}});
    CStream* midiFirst = NoteStream(Track(1), {{0, 10}});
    CStream* audio = CStream::CreateStream(Track(2), 0, CStream::kTrackStream);
    ASSERT_TRUE(audio->InsertEventAt(0, CEvent{vexil_test::FakeAudioEvent(100)}));
    CStream* frozen = CStream::CreateStream(Track(3), 0, CStream::kTrackStream);
    ASSERT_TRUE(frozen->InsertEventAt(0, CEvent{vexil_test::FakeAudioEvent(100)}));
    frozen->GetClipPtr()->SetFlags(CClip::kFrozen, CClip::kFrozen);
    for (CStream* s : {midi, midiFirst, audio, frozen})
        ASSERT_TRUE(selection->SelectStream(s));

    // Runs a new iterator to its end for each mode and checks that every set handed out is the one
    // the selection itself finds for that stream.
    auto walk = [&](int mode) {
        std::vector<CStream*> out;
        CSelectedStreamIterator it(seq, selection->GetEventSets(), mode);
        CStream* s = nullptr;
        CEvtSel* set = nullptr;
        while (it.Next(&s, &set)) {
            EXPECT_EQ(set, selection->FindEventSet(s));
            out.push_back(s);
        }
        return out;
    };
    // Modes 0 and 3 give the same streams here, without the frozen one; 5 adds it in its track's
    // place. Mode 1 leaves only the note streams, 2 only the audio stream that is not frozen, and
    // 4 finds nothing among these.
    EXPECT_EQ(walk(0), (std::vector<CStream*>{midiFirst, audio, midi}));
    EXPECT_EQ(walk(5), (std::vector<CStream*>{midiFirst, audio, frozen, midi}));
    EXPECT_EQ(walk(1), (std::vector<CStream*>{midiFirst, midi}));
    EXPECT_EQ(walk(2), (std::vector<CStream*>{audio}));
    EXPECT_EQ(walk(3), (std::vector<CStream*>{midiFirst, audio, midi}));
    EXPECT_TRUE(walk(4).empty());

    // An entry that goes during the walk is skipped.
    CSelectedStreamIterator it(seq, selection->GetEventSets(), 5);
    CStream* s = nullptr;
    // The set's address may be null when the caller wants only the stream.
    ASSERT_TRUE(it.Next(&s, nullptr));
    EXPECT_EQ(s, midiFirst);
    // The audio stream on track 2 would come next. Its entry goes while the iterator is between
    // two steps, so the iterator must move on to track 3 rather than hand out the removed entry.
    ASSERT_TRUE(selection->RemoveStreamEntry(audio));
    ASSERT_TRUE(it.Next(&s, nullptr));
    EXPECT_EQ(s, frozen);
}

TEST_F(SelectionSetsTest, NeitherAGoneStreamNorAGoneSelectionLeavesARegistration) {
    CStream* stream = NoteStream(Track(2), {{0, 10}, {20, 10}});
    CStream* other = NoteStream(Track(3), {{0, 10}});
    ASSERT_TRUE(selection->SelectStream(stream));
    ASSERT_TRUE(selection->SelectStream(other));
    CStream::DestroyStream(stream);
    EXPECT_EQ(selection->GetStreams(), (std::vector<CStream*>{other}));
    EXPECT_FALSE(selection->IsEmpty());

    // A second selection registers with the same stream and is destroyed first, so its destructor
    // has to withdraw that registration while the stream lives on.
    auto gone = std::make_unique<CTrkEvtSelection>(seq, &document);
    ASSERT_TRUE(gone->SelectEvent(other, 0));
    gone.reset();
    // Either registration left behind would be called here (AddressSanitizer).
    other->DeleteEvents(0, 1);
    // The deleted event was the only one in the stream, which leaves nothing selected; destroying
    // the stream afterwards must leave no entry for it either.
    EXPECT_TRUE(selection->IsEmpty());
    CStream::DestroyStream(other);
    EXPECT_EQ(selection->GetStreamCount(), 0);
}

TEST_F(SelectionSetsTest, AClipSelectsItsStreamsAndTheShownEnvelopesOnlyWhenAsked) {
    CStream* stream = NoteStream(Track(2), {{960, 480}, {1440, 480}});
    // With the option off, selecting the clip takes the stream's own events and no envelopes.
    document.selectEnvelopesWithClips = false;
    ASSERT_TRUE(selection->SelectClip(stream));
    EXPECT_EQ(RangesOf(selection->GetEventSet(stream)), (Ranges{{0, 2}}));
    // The range is the clip's window, 0 to 3840, and not the extent of its notes, which run from
    // 960 to 1920.
    EXPECT_EQ(Range(*selection), std::make_pair(std::int64_t{0}, 3840 * vexil_test::kTick));
    // The call also takes out the events selected with the clip, so nothing remains selected after
    // it.
    ASSERT_TRUE(selection->DeselectEnvelopeNodesInClip(stream));
    EXPECT_TRUE(selection->IsEmpty());
}

TEST_F(SelectionSetsTest, TheFocusedViewsTracksReplaceTheSelection) {
    CStream* two = NoteStream(Track(2), {{0, 10}, {20, 10}});
    CStream* three = NoteStream(Track(3), {{0, 10}});
    // Gives the selection both an event set and a track that the view's list will not contain, so
    // the test can see both being replaced.
    ASSERT_TRUE(selection->SelectStream(three));
    selection->SelectTrackId(5, TRUE);
    // No focused view: nothing changes.
    ASSERT_TRUE(selection->SyncTracksFromFocusedView());
    EXPECT_EQ(selection->GetSelectedTracks(), (std::set<std::int32_t>{5}));

    // The list is out of order on purpose and 42 is no track of the project. As the largest id it
    // comes after the others, so 1, 2 and 4 are already taken when the walk reaches it.
    document.focusedViewTracks = std::vector<std::int32_t>{4, 2, 42, 1};
    ASSERT_TRUE(selection->SyncTracksFromFocusedView());
    // Ascending: 1, 2 and 4 are taken; the unknown 42 ends the walk.
    EXPECT_EQ(selection->GetSelectedTracks(), (std::set<std::int32_t>{1, 2, 4}));
    // Taking a track also selects all events of its stream, while track 3, which is not in the
    // list, loses its selected event.
    EXPECT_EQ(RangesOf(selection->GetEventSet(two)), (Ranges{{0, 2}}));
    EXPECT_TRUE(RangesOf(selection->GetEventSet(three)).empty());
}

}  // namespace
