// The change journal: what a swap exchanges, moves and announces, and in
// which order; created and removed tracks find their places again.
#include <gtest/gtest.h>

#include "model/time/marker_map.h"
#include "model/time/tempo_map.h"
#include "tests/ui/commands/journal_fixture.h"

namespace {

using vexil_test::FakeProjectDocument;
using Notices = std::vector<FakeProjectDocument::Notice>;

// Each test drives a journal over the five-track project of the base fixture. The pattern is to
// make the journal, duplicate or create things through it, edit the duplicates, then call Swap:
// the first call applies the edit, the second undoes it, the third redoes it.
class DuperSwapperTest : public vexil_test::JournalFixture {
protected:
    // The journal goes before the base fixture is torn down, because it was made over that
    // fixture's project and selection.
    void TearDown() override {
        if (journalMade)
            CDuperSwapper::Destroy(journalMade);
        JournalFixture::TearDown();
    }
    // Stores the journal so that TearDown destroys it. The check is an EXPECT because gtest's
    // ASSERT macros return without a value and so cannot be used in a function that returns one.
    CDuperSwapper* Make() {
        journalMade = CDuperSwapper::Create(seq, selection.get());
        EXPECT_NE(journalMade, nullptr);
        return journalMade;
    }
    CDuperSwapper* journalMade = nullptr;
};

TEST_F(DuperSwapperTest, MadeOverAPrivateProjectAndCountedLiveByTheDocument) {
    // Without a project there is no journal to make, and the call reports that with null.
    EXPECT_EQ(CDuperSwapper::Create(nullptr, selection.get()), nullptr);
    CDuperSwapper* j = Make();
    ASSERT_NE(j->GetPrivateSeq(), nullptr);
    EXPECT_NE(j->GetPrivateSeq(), seq);
    EXPECT_EQ(j->GetProjectSeq(), seq);
    // The private project starts out on the project's own time server; it gets a separate one only
    // once DupeTimeServer is called.
    EXPECT_EQ(j->GetPrivateSeq()->GetTimeServer(), seq->GetTimeServer());
    // The fake topology has no id counter: the offset alone reaches the
    // private project's audio document.
    EXPECT_EQ(factory.lastFlags, 1000000u);
    EXPECT_EQ(document.history.GetLiveJournalCount(), 1);
    ASSERT_NE(j->GetSelectionDuplicate(selection.get()), nullptr);
    CDuperSwapper::Destroy(j);
    // Cleared because the journal is already gone; TearDown would otherwise destroy it a second
    // time.
    journalMade = nullptr;
    EXPECT_EQ(document.history.GetLiveJournalCount(), 0);
}

TEST_F(DuperSwapperTest, WithTheChangedFlagClearASwapTouchesNoTrackAndKeepsTheSelection) {
    CStream* stream = StreamWithNotes(Track(2), {10, 20});
    CDuperSwapper* j = Make();
    ASSERT_FALSE(j->IsChanged());
    // The name is set straight on the project's track, not through the journal, so the changed
    // flag stays clear and the swap has nothing to exchange.
    Track(1)->SetName(u"one");
    // An event selected after the copy.
    ASSERT_TRUE(selection->SelectEvent(stream, 1));

    j->Swap(TRUE, TRUE);
    EXPECT_EQ(Track(1)->GetName(TRUE), CString(u"one"));
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(stream->GetEventCount(), 2);
    // Even a swap that exchanges nothing announces the selection, and that is the only notice.
    EXPECT_EQ(document.notices, (Notices{{FakeProjectDocument::kSelectionChanged, 0}}));
    EXPECT_TRUE(selection->IsEventInSelection(stream, 1));
    // Event 1 is the note at tick 20, so the kept selection still starts there.
    EXPECT_EQ(selection->GetFrom().GetTick(), 20);
}

TEST_F(DuperSwapperTest, WithoutKeepingTheSelectionsExchangeTheirTimeRanges) {
    CDuperSwapper* j = Make();
    auto* copy = static_cast<CTrkEvtSelection*>(j->GetSelectionDuplicate(selection.get()));
    ITimeConvert* time = seq->GetTimeServer();
    // Set after the journal copied the selection, so the two sides differ: 100..200 in the project
    // against 0..0 in the copy.
    selection->SetFromThru(CXTime(time, std::int32_t{100}), CXTime(time, std::int32_t{200}));
    // FALSE as the first argument lets the selections trade ranges; with TRUE the project's
    // selection would keep its own.
    j->Swap(FALSE, TRUE);
    EXPECT_EQ(selection->GetFrom().GetTick(), 0);
    EXPECT_EQ(selection->GetThru().GetTick(), 0);
    EXPECT_EQ(copy->GetFrom().GetTick(), 100);
    EXPECT_EQ(copy->GetThru().GetTick(), 200);
}

TEST_F(DuperSwapperTest, ARangeSetBetweenSwapsTravelsWithTheSwapsThatFollow) {
    CStream* stream = StreamWithNotes(Track(2), {10, 20});
    ASSERT_TRUE(selection->SelectEvent(stream, 0));
    CDuperSwapper* j = Make();
    ASSERT_TRUE(j->DupeStream(stream, nullptr));
    auto* copy = static_cast<CTrkEvtSelection*>(j->GetSelectionDuplicate(selection.get()));
    ITimeConvert* time = seq->GetTimeServer();
    // This range replaces the one that came from selecting the note at tick 10, and the journal's
    // copy does not know of it yet.
    selection->SetFromThru(CXTime(time, std::int32_t{100}), CXTime(time, std::int32_t{200}));
    // Do, undo, redo and undo again: each swap meets the state of the one
    // two before it.
    for (int i = 0; i < 4; ++i)
        j->Swap(FALSE, TRUE);
    // Four swaps are an even number, so the range set before them is back: it sits in the copy
    // after the first and third and in the project after the second and fourth.
    EXPECT_EQ(selection->GetFrom().GetTick(), 100);
    EXPECT_EQ(selection->GetThru().GetTick(), 200);
    // A range the user sets in between is no longer the one remembered.
    selection->SetFromThru(CXTime(time, std::int32_t{300}), CXTime(time, std::int32_t{400}));
    // An odd swap parks the new range 300..400 in the copy, and the next one brings it back.
    j->Swap(FALSE, TRUE);
    EXPECT_EQ(copy->GetFrom().GetTick(), 300);
    EXPECT_EQ(copy->GetThru().GetTick(), 400);
    j->Swap(FALSE, TRUE);
    EXPECT_EQ(selection->GetFrom().GetTick(), 300);
    EXPECT_EQ(selection->GetThru().GetTick(), 400);
    // The stream's contents have been exchanged six times by now, yet the selection still finds
    // event 0 under the project's own stream pointer.
    EXPECT_TRUE(selection->IsEventInSelection(stream, 0));
}

TEST_F(DuperSwapperTest, AnExchangedTrackChangesSettingsBothWays) {
    Track(3)->SetName(u"before");
    CDuperSwapper* j = Make();
    CTrack* duplicate = nullptr;
    ASSERT_TRUE(j->DupeTrack(3, &duplicate));
    CTrack* again = nullptr;
    // Asking again for the same track hands back the first duplicate, so edits made through either
    // pointer land in one place.
    ASSERT_TRUE(j->DupeTrack(3, &again));
    EXPECT_EQ(again, duplicate);
    // The project has tracks 1 to 5 only, so id 42 cannot be duplicated.
    EXPECT_FALSE(j->DupeTrack(42, nullptr));
    duplicate->SetName(u"after");

    j->Swap(TRUE, TRUE);
    EXPECT_EQ(Track(3)->GetName(TRUE), CString(u"after"));
    j->Swap(FALSE, TRUE);
    EXPECT_EQ(Track(3)->GetName(TRUE), CString(u"before"));
    j->Swap(FALSE, TRUE);
    EXPECT_EQ(Track(3)->GetName(TRUE), CString(u"after"));
}

// Clips that share event data have to be exchanged together. If only one were, its sibling would
// keep the old events and the sharing would be broken.
TEST_F(DuperSwapperTest, AStreamSharedByTwoClipsIsDuplicatedWithItsSiblingAndBothExchanged) {
    CStream* a = StreamWithNotes(Track(2), {10});
    // A shared clone is a stream with a clip of its own that points at the same event data as the
    // original.
    CStream* b = a->Clone(Track(2), CStream::kCloneShared, 1, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->GetClipPtr(), a->GetClipPtr());
    ASSERT_EQ(b->GetData(), a->GetData());
    CStream* lone = StreamWithNotes(Track(2), {30});

    CDuperSwapper* j = Make();
    CStream* duplicate = nullptr;
    ASSERT_TRUE(j->DupeStream(a, &duplicate));
    ASSERT_NE(j->GetStreamDuplicate(b), nullptr);
    EXPECT_EQ(j->GetStreamDuplicate(a), duplicate);
    EXPECT_EQ(j->GetStreamDuplicate(lone), nullptr);
    // Only a was asked for; b came along because it shares the data, and lone did not.
    EXPECT_EQ(j->GetStreamEntryCount(), 2);
    // The edit on the duplicate leaves the project's streams alone.
    ASSERT_TRUE(duplicate->InsertEventAt(1, vexil_test::NoteAt(50)));
    EXPECT_EQ(a->GetEventCount(), 1);
    // The duplicates share data with each other just as the originals do, so the note inserted
    // through a's duplicate also shows in b's.
    EXPECT_EQ(j->GetStreamDuplicate(b)->GetEventCount(), 2);

    j->Swap(TRUE, TRUE);
    EXPECT_EQ(a->GetEventCount(), 2);
    EXPECT_EQ(b->GetEventCount(), 2);
    // The sharing survives the exchange: both streams moved on to the same new data.
    EXPECT_EQ(a->GetData(), b->GetData());
    EXPECT_EQ(lone->GetEventCount(), 1);
    j->Swap(FALSE, TRUE);
    EXPECT_EQ(a->GetEventCount(), 1);
    EXPECT_EQ(b->GetEventCount(), 1);
}

TEST_F(DuperSwapperTest, ACreatedTrackTakesItsRecordedPlaceAtEveryRedo) {
    CDuperSwapper* j = Make();
    CTrack* created = CTrack::CreateTrack(j->GetPrivateSeq(), 9, 0, 1);
    ASSERT_NE(created, nullptr);
    // The place is a zero-based index in the track order, so 2 puts the new track behind tracks 1
    // and 2.
    j->AddNewTrack(created, 2);

    j->Swap(TRUE, TRUE);
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 9, 3, 4, 5}));
    // The track object itself moves into the project; no copy is made.
    EXPECT_EQ(Track(9), created);
    EXPECT_EQ(IdAt(2), 9);
    j->Swap(FALSE, TRUE);
    EXPECT_FALSE(seq->HasTrackId(9));
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    // Undo hands the track back to the private project, where it waits for the next redo.
    EXPECT_TRUE(j->GetPrivateSeq()->HasTrackId(9));
    j->Swap(FALSE, TRUE);
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 9, 3, 4, 5}));
}

// A removal is recorded as a duplicated track whose duplicate is then dropped: the swap finds no
// counterpart for the original and moves it out. The first track is the edge case, as no track
// precedes it to mark its place.
TEST_F(DuperSwapperTest, UndoingTheRemovalOfTheFirstTrackPutsItBackFirst) {
    CTrack* first = Track(1);
    CDuperSwapper* j = Make();
    CTrack* duplicate = nullptr;
    ASSERT_TRUE(j->DupeTrack(1, &duplicate));
    // The journal lets go of the duplicate before it is destroyed, so that it holds no pointer to
    // a dead track.
    j->DropTrackDuplicate(duplicate);
    CTrack::DestroyTrack(duplicate);

    j->Swap(TRUE, TRUE);
    EXPECT_FALSE(seq->HasTrackId(1));
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{2, 3, 4, 5}));
    EXPECT_NE(std::find(document.notices.begin(), document.notices.end(),
                        FakeProjectDocument::Notice{IProjectDocument::kHintTrackLeaves, 1}),
              document.notices.end());
    j->Swap(FALSE, TRUE);
    EXPECT_EQ(Track(1), first);
    EXPECT_EQ(Order(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(DuperSwapperTest, NoticesComeInTheirFixedOrder) {
    CStream* stream = StreamWithNotes(Track(2), {10});
    CDuperSwapper* j = Make();
    ASSERT_TRUE(j->DupeTrack(3, nullptr));
    ASSERT_TRUE(j->DupeStream(stream, nullptr));
    CTrack* created = CTrack::CreateTrack(j->GetPrivateSeq(), 9, 0, 1);
    j->AddNewTrack(created, 1);
    ASSERT_TRUE(j->DupeTimeServer());
    ASSERT_TRUE(j->DupeMarkers());
    CMarker marker;
    ASSERT_TRUE(j->GetPrivateSeq()->GetMarkerMap()->AddMarker(marker));

    j->Swap(TRUE, TRUE);
    using H = IProjectDocument;
    // The order follows the kind of change and then the track id, not the order of the calls:
    // track 3 was duplicated first but is named after 2. Track 2 counts as exchanged although only
    // a stream on it was duplicated. A notice that concerns no single track carries -1.
    EXPECT_EQ(document.notices, (Notices{{H::kHintTrackListChanged, -1},
                                         {H::kHintTrackExchanged, 2},
                                         {H::kHintTrackExchanged, 3},
                                         {H::kHintTrackTouched, 2},
                                         {H::kHintTrackTouched, 9},
                                         {H::kHintTempoMap, -1},
                                         {H::kHintMeterMap, -1},
                                         {H::kHintMarkers, -1},
                                         {FakeProjectDocument::kSelectionChanged, 0}}));
    // The marker was added to the private map only, so the swap leaves one marker in the project
    // and none in the private copy.
    EXPECT_EQ(seq->GetMarkerMap()->GetCount(), 1);
    EXPECT_EQ(j->GetPrivateSeq()->GetMarkerMap()->GetCount(), 0);
}

TEST_F(DuperSwapperTest, ADuplicatedTempoMapIsEditedApartAndSwappedBackAndForth) {
    CDuperSwapper* j = Make();
    auto* copy = static_cast<CTrkEvtSelection*>(j->GetSelectionDuplicate(selection.get()));
    ASSERT_TRUE(j->DupeTimeServer());
    ASSERT_TRUE(j->DupeTimeServer());  // once per journal
    CSeq* own = j->GetPrivateSeq();
    ASSERT_NE(own->GetTimeServer(), seq->GetTimeServer());
    // The selection's duplicate moves over to the private time server too, so its times convert by
    // the map that is being edited.
    EXPECT_EQ(copy->GetFrom().GetConverter(), static_cast<ITimeConvert*>(own->GetTimeServer()));
    CTempoEntry faster;
    faster.tempo = 15000;
    faster.tick = 1920;
    ASSERT_TRUE(own->GetTempoMap()->InsertEntry(own, faster, nullptr));
    // The edit went into the private map; the project's still has its single entry.
    ASSERT_EQ(seq->GetTempoMap()->GetEntryCount(), 1);

    j->Swap(TRUE, TRUE);
    ASSERT_EQ(seq->GetTempoMap()->GetEntryCount(), 2);
    EXPECT_EQ(seq->GetTempoMap()->GetEntry(1)->tempo, 15000);
    // The maps trade places, so the private project now holds the old one-entry map that undo
    // brings back.
    EXPECT_EQ(own->GetTempoMap()->GetEntryCount(), 1);
    j->Swap(FALSE, TRUE);
    EXPECT_EQ(seq->GetTempoMap()->GetEntryCount(), 1);
    EXPECT_EQ(seq->GetTempoMap()->GetEntry(0)->tempo, 10000);
}

TEST_F(DuperSwapperTest, WithTheNotifyFlagClearNothingIsAnnounced) {
    CStream* stream = StreamWithNotes(Track(2), {10});
    CDuperSwapper* j = Make();
    ASSERT_TRUE(j->DupeStream(stream, nullptr));
    CTrack* created = CTrack::CreateTrack(j->GetPrivateSeq(), 9, 0, 1);
    j->AddNewTrack(created, 0);
    ASSERT_TRUE(j->DupeTimeServer());
    ASSERT_TRUE(j->DupeMarkers());
    j->SetNotifyDocument(FALSE);

    j->Swap(TRUE, TRUE);
    j->Swap(FALSE, TRUE);
    EXPECT_TRUE(document.notices.empty());
    EXPECT_TRUE(document.bracketNotices.empty());
    // Two swaps have left the edit undone, so the next one applies it again, this time announced.
    j->SetNotifyDocument(TRUE);
    j->Swap(FALSE, TRUE);
    EXPECT_FALSE(document.notices.empty());
    // The same swap with notices on also opens and closes the edit bracket.
    EXPECT_EQ(document.bracketNotices, (std::vector<std::int32_t>{30, 31}));
}

TEST_F(DuperSwapperTest, ACreatedStreamMovesBetweenTheProjects) {
    CDuperSwapper* j = Make();
    CTrack* duplicate = nullptr;
    ASSERT_TRUE(j->DupeTrack(4, &duplicate));
    CStream* created = CStream::CreateStream(duplicate, 0, CStream::kTrackStream);
    ASSERT_NE(created, nullptr);
    j->AddNewStream(created);
    // The stream sits on the track's duplicate, so the project's track stays empty until the swap.
    ASSERT_EQ(Track(4)->GetStreamCount(), 0);

    j->Swap(TRUE, TRUE);
    ASSERT_EQ(Track(4)->GetStreamCount(), 1);
    EXPECT_EQ(Track(4)->GetStreamAt(0), created);
    j->Swap(FALSE, TRUE);
    EXPECT_EQ(Track(4)->GetStreamCount(), 0);
    // The notice carries the stream's address as its value, which tells a listener which stream is
    // leaving.
    EXPECT_NE(std::find(document.notices.begin(), document.notices.end(),
                        FakeProjectDocument::Notice{IProjectDocument::kHintStreamLeaves,
                                                    reinterpret_cast<std::intptr_t>(created)}),
              document.notices.end());
    // The first call removes the journal's entry for the stream; the second finds none and says
    // so.
    EXPECT_TRUE(j->RemoveStreamEntry(created));
    EXPECT_FALSE(j->RemoveStreamEntry(created));
}

// Counts how often it is told of a destroyed selection, and checks from inside the callback that
// the list of sinks can no longer be changed.
struct CountingSink final : ISelectionAdviseSink {
    void OnSelectionDestroyed(CSelection* selection) override {
        ++told;
        // Too late to register or leave.
        EXPECT_FALSE(selection->Advise(this));
        EXPECT_FALSE(selection->Unadvise(this));
    }
    int told = 0;
};

// The selection lives in an inner scope so that its destructor runs before the counts are checked,
// while both sinks outlive it. Registering twice is refused and does not lead to a second call; a
// sink that has left is not told.
TEST(SelectionAdviseSinks, AreASetToldOnceWhenTheSelectionGoes) {
    CountingSink sink;
    CountingSink gone;
    {
        CTrkEvtSelection selection(nullptr, nullptr);
        EXPECT_TRUE(selection.Advise(&sink));
        EXPECT_FALSE(selection.Advise(&sink));
        EXPECT_TRUE(selection.Advise(&gone));
        EXPECT_TRUE(selection.Unadvise(&gone));
        EXPECT_FALSE(selection.Unadvise(&gone));
    }
    EXPECT_EQ(sink.told, 1);
    EXPECT_EQ(gone.told, 0);
}

TEST_F(DuperSwapperTest, ADestroyedSelectionDropsItsDuplicate) {
    auto other = std::make_unique<CTrkEvtSelection>(seq, &document);
    CDuperSwapper* j = CDuperSwapper::Create(seq, other.get());
    ASSERT_NE(j, nullptr);
    ASSERT_NE(j->GetSelectionDuplicate(other.get()), nullptr);
    // The address is kept only as a key for the lookup after the selection is gone; the test does
    // not read through it.
    CSelection* gone = other.get();
    other.reset();
    EXPECT_EQ(j->GetSelectionDuplicate(gone), nullptr);
    // A swap must still work when the selection the journal was made with no longer exists.
    j->Swap(TRUE, TRUE);
    CDuperSwapper::Destroy(j);
}

}  // namespace
