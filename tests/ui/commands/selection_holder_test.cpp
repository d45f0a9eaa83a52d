// The document's selection holder: announcing a change sends hint 13 with the previous and the
// current summary, tracks the project deleted leave the selection before any view hears hint
// 20, and a holder whose selection could not be made survives every operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "model/seq/seq.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "tests/support/fake_audio_event.h"
#include "tests/ui/commands/move_selected_later_command.h"
#include "tests/ui/commands/renaming_command.h"
#include "tests/ui/commands/selection_fixture.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection_holder.h"

namespace {

using vexil_test::kTick;

// A summary as a view reads it from hint 13.
struct SeenSummary {
    std::set<std::int32_t> trackIds;
    std::int64_t fromTicks = 0;
    std::int64_t thruTicks = 0;
    bool operator==(const SeenSummary&) const = default;
};

SeenSummary HolderTestSeen(const CSelectionSummary& summary) {
    SeenSummary seen;
    seen.trackIds.insert(summary.trackIds.begin(), summary.trackIds.end());
    seen.fromTicks = summary.fromTicks;
    seen.thruTicks = summary.thruTicks;
    return seen;
}

class SelectionHolderTest : public vexil_test::SelectionFixture {
protected:
    void SetUp() override {
        SelectionFixture::SetUp();
        holder = static_cast<CTrkEvtSelectionHolder*>(GetSelectionHolders().InitSelectionHolder(&document));
        ASSERT_NE(holder, nullptr);
        document.holder = holder;
        // What the views see of every hint 13, copied when they hear it.
        document.onNotice = [this](std::int32_t hint, std::intptr_t argument) {
            if (hint != ISelectionHolder::kHintSelectionChanged)
                return;
            const auto* summaries = reinterpret_cast<const CSelectionSummary*>(argument);
            seen.push_back({HolderTestSeen(summaries[0]), HolderTestSeen(summaries[1])});
        };
    }
    void TearDown() override {
        document.onNotice = nullptr;
        document.holder = nullptr;
        GetSelectionHolders().FreeSelectionHolder(holder);
        SelectionFixture::TearDown();
    }

    CTrkEvtSelectionHolder* holder = nullptr;
    std::vector<std::pair<SeenSummary, SeenSummary>> seen;  // previous, current
};

TEST_F(SelectionHolderTest, AnnouncementsCarryThePreviousAndTheCurrentSummary) {
    CTrkEvtSelection* s = holder->GetTrkEvtSelection();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(holder->GetSelection(), s);
    EXPECT_EQ(s->GetSeq(), seq);
    EXPECT_EQ(s->GetDocument(), &document);
    EXPECT_EQ(HolderTestSeen(holder->GetSummaries()[1]), SeenSummary{}) << "new summaries are empty";

    // Track 2 selected whole; track 4 only through a selected note at one beat.
    CStream* stream = NoteStream(Track(4), {{960, 240}, {1920, 240}});
    s->SelectTrackId(2, TRUE);
    ASSERT_TRUE(s->SelectEvent(stream, 0));
    // A track whose stream has a set without selected events does not count.
    ASSERT_NE(s->GetOrCreateEventSet(NoteStream(Track(5), {{0, 10}})), nullptr);

    document.notices.clear();
    document.senders.clear();
    int view = 0;
    document.NotifySelectionChanged(&view);
    ASSERT_EQ(document.notices.size(), 1u);
    EXPECT_EQ(document.notices[0],
              (vexil_test::FakeProjectDocument::Notice{13, reinterpret_cast<std::intptr_t>(holder->GetSummaries())}));
    EXPECT_EQ(document.senders[0], &view);
    const SeenSummary current{{2, 4}, 960 * 65536, 1200 * 65536};
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, SeenSummary{}) << "nothing was announced before";
    EXPECT_EQ(seen[0].second, current);

    // Announced again without a change: both summaries are equal.
    document.NotifySelectionChanged(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, current);
    EXPECT_EQ(seen[1].second, current);
    EXPECT_EQ(document.senders[1], nullptr);

    // The next change moves the current summary to the previous place.
    s->SelectNone();
    document.NotifySelectionChanged(nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].first, current);
    EXPECT_TRUE(seen[2].second.trackIds.empty());
}

// Undo swaps the streams back with their sets and leaves the range to be recomputed: the
// announcement that follows must carry the range of what is selected now, not the edit's.
TEST_F(SelectionHolderTest, AnAnnouncementAfterUndoCarriesTheRecomputedRange) {
    CTrkEvtSelection* s = holder->GetTrkEvtSelection();
    CStream* stream = NoteStream(Track(2), {{0, 100}, {480, 100}, {960, 100}, {1440, 100}});
    ASSERT_TRUE(s->SelectEvent(stream, 2));
    ASSERT_TRUE(s->SelectEvent(stream, 3));
    vexil_test::MoveSelectedLaterCommand command;
    ASSERT_TRUE(command.Do(s));
    seen.clear();
    ASSERT_TRUE(command.Undo());
    document.NotifySelectionChanged(nullptr);

    ASSERT_FALSE(seen.empty());
    for (const auto& [previous, current] : seen) {
        EXPECT_EQ(current.fromTicks, 960 * kTick);
        EXPECT_EQ(current.thruTicks, 1540 * kTick);
    }
}

TEST_F(SelectionHolderTest, DeletedTracksLeaveTheSelectionBeforeAnyViewHearsOfThem) {
    CTrkEvtSelection* s = holder->GetTrkEvtSelection();
    for (std::int32_t id : {2, 3, 4})
        s->SelectTrackId(id, TRUE);
    ASSERT_TRUE(s->SelectEvent(NoteStream(Track(3), {{0, 10}}), 0));
    std::vector<bool> selectedWhenHeard;
    document.onNotice = [&](std::int32_t, std::intptr_t) { selectedWhenHeard.push_back(s->IsTrackSelected(3)); };
    CTrack::DestroyTrack(Track(3));

    document.Notify(nullptr, 6, 3);  // another hint changes nothing
    document.Notify(nullptr, 20, -1);
    EXPECT_EQ(selectedWhenHeard, (std::vector<bool>{true, false}));
    EXPECT_EQ(s->GetSelectedTracks(), (std::set<std::int32_t>{2, 4}));

    document.onNotice = nullptr;
    document.NotifySelectionChanged(nullptr);
    EXPECT_EQ(HolderTestSeen(holder->GetSummaries()[1]).trackIds, (std::set<std::int32_t>{2, 4}));
}

TEST_F(SelectionHolderTest, FreeingTheHolderTellsTheSelectionsObservers) {
    CDuperSwapper* journal = CDuperSwapper::Create(seq, holder->GetSelection());
    ASSERT_NE(journal, nullptr);
    ASSERT_NE(journal->GetSelectionDuplicate(holder->GetSelection()), nullptr);
    CSelection* gone = holder->GetSelection();
    document.holder = nullptr;
    GetSelectionHolders().FreeSelectionHolder(holder);
    holder = nullptr;
    EXPECT_EQ(journal->GetSelectionDuplicate(gone), nullptr) << "the journal dropped its copy";
    CDuperSwapper::Destroy(journal);
    GetSelectionHolders().FreeSelectionHolder(nullptr);
    EXPECT_EQ(GetSelectionHolders().InitSelectionHolder(nullptr), nullptr);
    // A new holder starts empty at the project's Now, with empty summaries.
    holder = static_cast<CTrkEvtSelectionHolder*>(GetSelectionHolders().InitSelectionHolder(&document));
    ASSERT_NE(holder, nullptr);
    CXTime now;
    ASSERT_EQ(seq->GetNow(&now), S_OK);
    EXPECT_EQ(Range(*holder->GetTrkEvtSelection()), std::make_pair(now.GetTicks64(), now.GetTicks64()));
    EXPECT_EQ(HolderTestSeen(holder->GetSummaries()[0]), SeenSummary{});
    EXPECT_EQ(holder->GetTrkEvtSelection()->GetStreamCount(), 0);
}

// The range the selection toolbar shows and sets: From..Thru even with nothing selected, and
// setting it keeps the selected events.
TEST_F(SelectionHolderTest, TheTimeRangeIsReadAndSetWhateverIsSelected) {
    CTrkEvtSelection* s = holder->GetTrkEvtSelection();
    CStream* stream = NoteStream(Track(2), {{0, 100}, {960, 100}});
    CXTime from, thru;
    ASSERT_TRUE(holder->GetTimeRange(&from, &thru));
    EXPECT_EQ(from.GetTicks64(), thru.GetTicks64()) << "an empty selection starts at the now time";

    ASSERT_TRUE(s->SelectEvent(stream, 1));
    ASSERT_TRUE(holder->SetTimeRange(CXTime(seq->GetTimeServer(), std::int32_t{480}),
                                     CXTime(seq->GetTimeServer(), std::int32_t{3840})));
    ASSERT_TRUE(holder->GetTimeRange(&from, &thru));
    EXPECT_EQ(from.GetTicks64(), 480 * kTick);
    EXPECT_EQ(thru.GetTicks64(), 3840 * kTick);
    EXPECT_TRUE(s->IsEventSelectedIgnoringRange(stream, 1)) << "setting the range selects and drops nothing";
}

TEST_F(SelectionHolderTest, AHolderWithoutASelectionAnswersEveryOperation) {
    CTrkEvtSelectionHolder empty(&document, nullptr);
    document.holder = &empty;
    EXPECT_EQ(document.GetSelection(), selection.get()) << "the fixture's own selection";
    EXPECT_EQ(empty.GetSelection(), nullptr);
    CTrack::DestroyTrack(Track(3));
    document.Notify(nullptr, 20, -1);
    empty.DropContents();
    empty.SetTimeServer(seq->GetTimeServer());
    vexil_test::RenamingCommand command;
    EXPECT_FALSE(empty.RunInteractive(&command));
    EXPECT_FALSE(command.IsDone());
    std::int64_t from = -1;
    std::int64_t thru = -1;
    EXPECT_FALSE(empty.GetSelectedRange(&from, &thru));
    EXPECT_EQ(from, -1);
    EXPECT_FALSE(empty.ContainsClip(nullptr));
    EXPECT_FALSE(empty.HasSelectedAudioEvents());
    CXTime time(seq->GetTimeServer(), std::int32_t{960});
    EXPECT_FALSE(empty.GetTimeRange(&time, &time));
    EXPECT_FALSE(empty.SetTimeRange(time, time));
    document.NotifySelectionChanged(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, SeenSummary{}) << "an empty summary with zero times";
    document.holder = holder;
}

TEST_F(SelectionHolderTest, EditCommandsRunOnTheHoldersSelection) {
    holder->GetTrkEvtSelection()->SelectTrackId(2, TRUE);
    vexil_test::RenamingCommand command;
    EXPECT_TRUE(holder->RunInteractive(&command));
    EXPECT_TRUE(command.IsDone());
    EXPECT_EQ(Track(2)->GetName(), CString(u"changed"));
    EXPECT_FALSE(holder->RunInteractive(nullptr));

    // Dropping the contents lets go of every stream.
    CStream* stream = NoteStream(Track(2), {{0, 10}, {480, 10}});
    ASSERT_TRUE(holder->GetTrkEvtSelection()->SelectStream(stream));
    holder->DropContents();
    EXPECT_EQ(holder->GetTrkEvtSelection()->GetStreamCount(), 0);
}

// The audio question the loop construction command asks: selected notes are not audio, a
// selected audio event is, and an audio event that is only there is not.
TEST_F(SelectionHolderTest, TheAudioQueryAsksForASelectedAudioEvent) {
    vexil_test::FakeAudioEventLayer audioLayer;
    CTrkEvtSelection* s = holder->GetTrkEvtSelection();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->SelectEvent(NoteStream(Track(4), {{960, 240}}), 0));
    EXPECT_FALSE(holder->HasSelectedAudioEvents()) << "a selected note";

    AddTracks({8});
    Track(8)->SetOutputPort(-1);  // an audio track
    ASSERT_TRUE(Track(8)->IsAudioTrack());
    CStream* audio = CStream::CreateStream(Track(8), 0, CStream::kTrackStream);
    ASSERT_TRUE(audio->InsertEventAt(0, CEvent{vexil_test::FakeAudioEvent(100)}));
    ASSERT_NE(s->GetOrCreateEventSet(audio), nullptr);
    EXPECT_FALSE(holder->HasSelectedAudioEvents()) << "the audio event is not selected";
    ASSERT_TRUE(s->SelectEvent(audio, 0));
    EXPECT_TRUE(holder->HasSelectedAudioEvents());
    s->SelectNone();
    EXPECT_FALSE(holder->HasSelectedAudioEvents());
}

}  // namespace
