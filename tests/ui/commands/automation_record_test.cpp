// An automation recording pass as an undo step, over the real automation
// library and the real change journal.

#include <gtest/gtest.h>

#include <memory>

#include "model/seq/active_seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/automation_record.h"
#include "model/undo/undo_services.h"
#include "tests/model/track_automation_fixture.h"
#include "tests/support/fake_project_document.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/selection.h"

namespace vexil_test {
namespace {

// The tests pass this id to Console together with track 3, so it selects the parameter whose group
// they arm and record.
constexpr GUID kVolume = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");

// Each test gets a fresh sequence holding one track, a document whose undo history starts empty,
// and the real journal factory installed globally. Create is then called on that document, and the
// outcome is read from the track's stream count and the history's record count.
class AutomationRecordTest : public TrackAutomationFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        seq = NewSeq(true);
        ASSERT_NE(seq, nullptr);
        track = CTrack::CreateTrack(seq, 3, 0, 1);
        ASSERT_NE(track, nullptr);
        // The number 3 is the track's id here, in CreateTrack above and in the Console calls of
        // the tests, so the three have to change together.
        factory.last->topology.tracks.push_back(3);
        document.seq = seq;
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
        SetChangeJournalFactory(&ChangeJournalFactory());
        SetActiveSeq(seq);
    }
    void TearDown() override {
        // The global active sequence goes first. The history is then emptied while the selection
        // and the journal factory are still in place, so records left by a test are destroyed
        // before the things they were made with.
        SetActiveSeq(nullptr);
        document.history.Clear();
        selection.reset();
        SetChangeJournalFactory(nullptr);
    }

    CSeq* seq = nullptr;
    CTrack* track = nullptr;
    FakeProjectDocument document;
    // Owned here; the document only holds the raw pointer set in SetUp.
    std::unique_ptr<CTrkEvtSelection> selection;
};

// An unarmed group is no error: Create still succeeds and hands out a record, but with state 0 and
// without adding a stream. CommitOrDiscard then answers S_FALSE even though no discard was asked
// for, and the history stays at 0. State and name are therefore read before that call.
TEST_F(AutomationRecordTest, WithNoRecordEnabledGroupNothingIsPreparedOrKept) {
    ASSERT_TRUE(Console(DocOf(seq).Get(), 3, kVolume, 0));
    CUndoAutomationRecord* record = nullptr;
    ASSERT_EQ(CUndoAutomationRecord::Create(&record, &document, 0), S_OK);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetState(), 0);
    EXPECT_EQ(track->GetStreamCount(), 0);
    EXPECT_EQ(std::u16string(record->GetName().GetString()), u"Record Automation");
    EXPECT_EQ(CUndoAutomationRecord::CommitOrDiscard(record, FALSE), S_FALSE);
    EXPECT_EQ(document.history.GetCount(), 0);
    EXPECT_EQ(CUndoAutomationRecord::Create(nullptr, &document, 0), E_POINTER);
}

// The last argument of Create picks the step's name: 1 gives "Automation Snapshot", 0 gives
// "Record Automation". With an armed group the state is 1 and the stream exists as soon as Create
// returns, so committing without points has to take it away again.
TEST_F(AutomationRecordTest, ANewEnvelopeThatGotNoPointsGoesButTheRecordIsPushed) {
    auto console = Console(DocOf(seq).Get(), 3, kVolume, 0);
    ASSERT_TRUE(console);
    ASSERT_EQ(console->Group()->EnableRecord(1), S_OK);
    CUndoAutomationRecord* record = nullptr;
    ASSERT_EQ(CUndoAutomationRecord::Create(&record, &document, 1), S_OK);
    EXPECT_EQ(record->GetState(), 1);
    EXPECT_EQ(std::u16string(record->GetName().GetString()), u"Automation Snapshot");
    // The pass writes into a new envelope stream of the track.
    ASSERT_EQ(track->GetStreamCount(), 1);
    EXPECT_FALSE(record->HasActiveStream(3));
    EXPECT_EQ(CUndoAutomationRecord::CommitOrDiscard(record, FALSE), S_OK);
    EXPECT_EQ(track->GetStreamCount(), 0);
    ASSERT_EQ(document.history.GetCount(), 1);
    // The record can still be read after the commit because S_OK means the history has taken it.
    EXPECT_TRUE(record->IsDone());
    EXPECT_TRUE(document.history.Undo());
    EXPECT_TRUE(record->IsUndone());
    EXPECT_TRUE(document.history.Redo());
    console->Group()->EnableRecord(0);
}

TEST_F(AutomationRecordTest, AnEnvelopeThatGotPointsStaysAndIsUndoneAndRedone) {
    auto console = Console(DocOf(seq).Get(), 3, kVolume, 0);
    ASSERT_TRUE(console);
    ASSERT_EQ(console->Group()->EnableRecord(1), S_OK);
    CUndoAutomationRecord* record = nullptr;
    ASSERT_EQ(CUndoAutomationRecord::Create(&record, &document, 0), S_OK);
    ASSERT_EQ(track->GetStreamCount(), 1);
    // This pointer is used only up to the undo, which takes the stream off the track. After the
    // redo the stream is fetched again by index.
    CStream* envelope = track->GetStreamAt(0);
    ASSERT_EQ(envelope->GetEventCount(), 0);
    // The pass: the library starts recording, the console moves the fader
    // while punched in, and the recording ends.
    platform::com::ComPtr<IParamConnectionGroup> group = console->Group();
    ASSERT_EQ(group->InitRecord(), S_OK);
    ASSERT_EQ(group->PunchIn(console.Get(), 0, PUNCH_NOW), S_OK);
    ASSERT_EQ(group->Notify(console.Get(), 0.25, 0), S_OK);
    ASSERT_EQ(group->PunchOut(console.Get(), 0, PUNCH_NOW), S_OK);
    ASSERT_EQ(group->EndRecord(), S_OK);
    const std::int32_t written = envelope->GetEventCount();
    // At least one point is needed for the rest of the test, since a commit drops a new envelope
    // that stayed empty.
    ASSERT_GT(written, 0);
    EXPECT_EQ(CUndoAutomationRecord::CommitOrDiscard(record, FALSE), S_OK);
    ASSERT_EQ(track->GetStreamCount(), 1);
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(track->GetStreamCount(), 0);
    ASSERT_TRUE(document.history.Redo());
    ASSERT_EQ(track->GetStreamCount(), 1);
    // The number of points for one fader move is the library's choice, so redo is compared with
    // the count taken after the pass and not with a fixed number.
    EXPECT_EQ(track->GetStreamAt(0)->GetEventCount(), written);
    console->Group()->EnableRecord(0);
}

// TRUE as the second argument discards the pass although a group was armed and Create had prepared
// for it. The result is S_FALSE, as for a pass with nothing to keep, and the record pointer is not
// used afterwards.
TEST_F(AutomationRecordTest, ADiscardedPassIsDeletedAndNotPushed) {
    auto console = Console(DocOf(seq).Get(), 3, kVolume, 0);
    ASSERT_TRUE(console);
    ASSERT_EQ(console->Group()->EnableRecord(1), S_OK);
    CUndoAutomationRecord* record = nullptr;
    ASSERT_EQ(CUndoAutomationRecord::Create(&record, &document, 0), S_OK);
    EXPECT_EQ(CUndoAutomationRecord::CommitOrDiscard(record, TRUE), S_FALSE);
    EXPECT_EQ(document.history.GetCount(), 0);
    console->Group()->EnableRecord(0);
}

}  // namespace
}  // namespace vexil_test
