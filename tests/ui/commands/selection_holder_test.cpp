// The document's selection holder: its refresh tells the document (hint 13 with the argument),
// tracks the project no longer has leave the selection on hint 20 while the others stay, and
// dropping its contents lets go of every stream.
#include <gtest/gtest.h>

#include "model/seq/track.h"
#include "tests/ui/commands/journal_fixture.h"
#include "tests/ui/commands/renaming_command.h"
#include "ui/commands/selection_holder.h"

namespace {

class SelectionHolderTest : public vexil_test::JournalFixture {};

TEST_F(SelectionHolderTest, RefreshTellsTheDocumentAndDeletedTracksLeaveTheSelection) {
    std::unique_ptr<ISelectionHolder> holder(GetSelectionHolders().CreateSelectionHolder(seq, &document));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(GetSelectionHolders().CreateSelectionHolder(nullptr, &document), nullptr);
    auto& selection = static_cast<CTrkEvtSelectionHolder&>(*holder).GetTrkEvtSelection();
    EXPECT_EQ(holder->GetSelection(), &selection);
    EXPECT_EQ(selection.GetSeq(), seq);

    holder->Refresh(7);
    ASSERT_EQ(document.notices.size(), 1u);
    EXPECT_EQ(document.notices[0], (vexil_test::FakeProjectDocument::Notice{13, 7}));

    for (std::int32_t id : {2, 3, 4})
        selection.SelectTrackId(id, TRUE);
    CTrack::DestroyTrack(Track(3));
    holder->OnDocumentHint(6, -1);  // other hints change nothing
    EXPECT_TRUE(selection.IsTrackSelected(3));
    holder->OnDocumentHint(20, -1);
    EXPECT_EQ(selection.GetSelectedTracks(), (std::set<std::int32_t>{2, 4}));

    CStream* stream = StreamWithNotes(Track(2), {0, 480});
    ASSERT_TRUE(selection.SelectStream(stream));
    ASSERT_EQ(selection.GetStreamCount(), 1);
    holder->DropContents();
    EXPECT_EQ(selection.GetStreamCount(), 0);
}

TEST_F(SelectionHolderTest, EditCommandsRunOnTheHoldersSelection) {
    CTrkEvtSelectionHolder holder(seq, &document);
    holder.GetTrkEvtSelection().SelectTrackId(2, TRUE);
    vexil_test::RenamingCommand command;
    EXPECT_TRUE(holder.RunInteractive(&command));
    EXPECT_TRUE(command.IsDone());
    EXPECT_EQ(Track(2)->GetName(), CString(u"changed"));
    EXPECT_FALSE(holder.RunInteractive(nullptr));
}

}  // namespace
