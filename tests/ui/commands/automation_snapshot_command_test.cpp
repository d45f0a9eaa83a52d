// The transport's automation snapshot over the real automation library and the real change
// journal: the armed group's value at the now time becomes an envelope of its track as one undo
// step, which undo takes away and redo brings back.

#include <gtest/gtest.h>

#include <memory>

#include "model/seq/active_seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_services.h"
#include "tests/model/track_automation_fixture.h"
#include "tests/support/fake_project_document.h"
#include "tests/ui/shell/transport_test_support.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/selection.h"
#include "ui/shell/automation_pass.h"
#include "ui/shell/transport_commands.h"
#include "ui/shell/transport_setup_commands.h"

namespace vexil_test {
namespace {

// Besides the sequence, track and document, this fixture wires a fake shell to the command
// objects. The shell has to know both the sequence and the document before a command runs, because
// the commands are given nothing but the shell and each other.
class SnapshotCommandTest : public TrackAutomationFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        seq = NewSeq(true);
        ASSERT_NE(seq, nullptr);
        track = CTrack::CreateTrack(seq, 3, 0, 1);
        ASSERT_NE(track, nullptr);
        factory.last->topology.tracks.push_back(3);
        document.seq = seq;
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
        SetChangeJournalFactory(&ChangeJournalFactory());
        SetActiveSeq(seq);
        shell.active = seq;
        shell.document = &document;
    }
    void TearDown() override {
        SetActiveSeq(nullptr);
        // Records are destroyed while the selection and the journal factory still exist, so this
        // stays ahead of the two lines below.
        document.history.Clear();
        selection.reset();
        SetChangeJournalFactory(nullptr);
    }

    CSeq* seq = nullptr;
    CTrack* track = nullptr;
    FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
    // Declaration order matters from here on: transport is built from shell, and commands from
    // both, so each must be constructed after the ones it refers to.
    FakeTransportShell shell;
    CTransportCommands transport{shell};
    CTransportSetupCommands commands{shell, transport};
};

TEST_F(SnapshotCommandTest, TheSnapshotIsOneUndoStepThatUndoAndRedoSwap) {
    auto console = Console(DocOf(seq).Get(), 3, kVolume, 0);
    ASSERT_TRUE(console);
    platform::com::ComPtr<IParamConnectionGroup> group = console->Group();
    // The value is set before the group is armed and outside any pass, so no point is written yet;
    // the snapshot has to pick up 0.75 as the current value.
    ASSERT_EQ(group->Notify(console.Get(), 0.75, 0), S_OK);
    ASSERT_EQ(group->EnableRecord(1), S_OK);
    // Arming takes two switches: the group's own record flag above and the shell's flag here.
    shell.automationArmed = TRUE;

    // The whole pass happens inside this call. The test makes no punch or transport calls of its
    // own, and on return the history already holds the finished step.
    commands.Run(ID_AUTOMATION_SNAPSHOT, nullptr);
    EXPECT_FALSE(shell::IsAutomationRecordPassOpen()) << "the snapshot's pass ends with it";
    ASSERT_EQ(document.history.GetCount(), 1);
    ASSERT_EQ(track->GetStreamCount(), 1) << "the snapshot wrote an envelope";
    const std::int32_t written = track->GetStreamAt(0)->GetEventCount();
    EXPECT_GT(written, 0);

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(track->GetStreamCount(), 0);
    ASSERT_TRUE(document.history.Redo());
    ASSERT_EQ(track->GetStreamCount(), 1);
    // Redo has to bring back the points as well as the stream, hence the comparison with the count
    // taken before the undo.
    EXPECT_EQ(track->GetStreamAt(0)->GetEventCount(), written);
    group->EnableRecord(0);
}

}  // namespace
}  // namespace vexil_test
