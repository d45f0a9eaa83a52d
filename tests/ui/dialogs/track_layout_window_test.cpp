// The project's row layout in the program's main window: folders inserted and deleted as one
// undo step each (keeping id, name, description and members), every step undone and redone by
// key.
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "model/events/event.h"
#include "model/seq/folder_tracks.h"
#include "model/streams/stream.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"
#include "tests/ui/dialogs/edit_menu_window.h"
#include "ui/commands/folder_commands.h"
#include "interfaces/topology_manager.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/new_audio_tracks.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/shell/track_folder_commands.h"

namespace {

// Starts every test with the rows 101, 102 and 103 and an empty history, then compares the row
// list, folder membership and history count around each edit. Edits run through the program's own
// functions and are undone by key, while MakeFolder changes the collection directly, so a test can
// begin with a folder that no history entry knows about.
class TrackLayoutWindowTest : public edit_menu_test::EditMenuWindowTest {
protected:
    void SetUp() override {
        EditMenuWindowTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be asked for
        // here before doc_ is used.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(AddTrack(102));
        ASSERT_NO_FATAL_FAILURE(AddTrack(103));
        folders_ = doc_->GetSeq()->GetFolderColl();
        ASSERT_NE(folders_, nullptr);
        SetTrackFolderEdits(&edits_);
        // The tracks were added straight to the project, so the row layout is built again before a
        // test reads it.
        ASSERT_EQ(folders_->RebuildLayout(), S_OK);
    }
    void TearDown() override {
        // The registered pointer leads to a member of this fixture, so it is withdrawn before the
        // fixture goes away.
        SetTrackFolderEdits(nullptr);
        EditMenuWindowTest::TearDown();
    }
    // Ids from top to bottom, tracks and folders in one list; a folder with members stands just
    // before its first one, as in {101, id, 102, 103}.
    std::vector<std::int32_t> Rows() {
        std::vector<std::int32_t> rows;
        folders_->GetRowItems(&rows);
        return rows;
    }
    std::int32_t History() { return doc_->GetUndoHistory()->GetCount(); }
    // A folder holding the given tracks, made directly (not an edit).
    std::int32_t MakeFolder(std::initializer_list<std::int32_t> members) {
        std::int32_t id = -1;
        CFolderTrack* folder = nullptr;
        // ASSERT macros return without a value, so a helper that returns an id has to check with
        // EXPECT.
        EXPECT_EQ(folders_->CreateFolder(&id, &folder), S_OK);
        for (std::int32_t member : members)
            EXPECT_EQ(folder->AddTrack(member), S_OK);
        // The members were added without an edit, so the collection is told of the change before
        // the rows are read.
        folders_->Changed(1);
        return id;
    }
    // Null when no folder has the id. Tests look the folder up again after each undo or redo,
    // since those steps take it out and put it back.
    CFolderTrack* Folder(std::int32_t id) {
        CFolderTrack* folder = nullptr;
        return SUCCEEDED(folders_->GetFolder(id, &folder)) ? folder : nullptr;
    }
    // Gives -1 for a track outside any folder; S_OK alone counts as found, so another success code
    // would give -1 too.
    std::int32_t FolderOf(std::int32_t trackId) {
        std::int32_t folder = -1;
        return folders_->FindFolderOfTrack(trackId, &folder) == S_OK ? folder : -1;
    }

    CFolderTrackColl* folders_ = nullptr;
    CTrackFolderEdits edits_;
};

TEST_F(TrackLayoutWindowTest, InsertFolderAtTheRowCountAppendsAndBeyondItFails) {
    ASSERT_EQ(Rows(), (std::vector<std::int32_t>{101, 102, 103}));
    // With three rows the places run from 0 to 3, and 3 means after the last row. Place 4 is
    // refused and must leave neither a row nor a history entry.
    EXPECT_FALSE(DoInsertFolder(doc_, 4));
    EXPECT_EQ(History(), 0);
    EXPECT_EQ(Rows().size(), 3u);
    ASSERT_TRUE(DoInsertFolder(doc_, 3));
    ASSERT_EQ(History(), 1);
    const std::vector<std::int32_t> rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    const std::int32_t id = rows.back();
    ASSERT_NE(Folder(id), nullptr);
    // Name and description are set after the insert was recorded, so they can come back on redo
    // only if undo keeps the folder as it was when taken out.
    Folder(id)->SetName(CString(u"Drums"));
    Folder(id)->SetDescription(CString(u"kit"));
    UndoByKey();
    EXPECT_EQ(Folder(id), nullptr);
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{101, 102, 103}));
    RedoByKey();
    ASSERT_NE(Folder(id), nullptr);
    // Comparing with the saved list checks both that the id is the same and that it stands in the
    // same place.
    EXPECT_EQ(Rows(), rows);
    CString name, description;
    Folder(id)->GetName(&name);
    Folder(id)->GetDescription(&description);
    EXPECT_EQ(name, CString(u"Drums"));
    EXPECT_EQ(description, CString(u"kit"));
}

TEST_F(TrackLayoutWindowTest, DeleteFolderKeepsTheMembersAndUndoPutsItBackBeforeTheFirst) {
    const std::int32_t id = MakeFolder({102, 103});
    Folder(id)->SetName(CString(u"Strings"));
    ASSERT_EQ(Rows(), (std::vector<std::int32_t>{101, id, 102, 103}));
    ASSERT_TRUE(DoDeleteFolder(doc_, id));
    EXPECT_EQ(Folder(id), nullptr);
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{101, 102, 103}));
    EXPECT_EQ(FolderOf(102), -1);
    // The folder is already gone, so a second delete is refused, and the count stays at the one
    // entry of the first.
    EXPECT_FALSE(DoDeleteFolder(doc_, id));
    EXPECT_EQ(History(), 1);
    UndoByKey();
    ASSERT_NE(Folder(id), nullptr);
    // The folder returns to row 1, ahead of its first member 102, and takes both members in again.
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{101, id, 102, 103}));
    EXPECT_EQ(FolderOf(103), id);
    CString name;
    Folder(id)->GetName(&name);
    EXPECT_EQ(name, CString(u"Strings"));
    RedoByKey();
    EXPECT_EQ(Folder(id), nullptr);
}

// Undo normally finds the folder's row by its first member; here that member no longer exists, so
// another place is needed.
TEST_F(TrackLayoutWindowTest, ADeletedFolderWhoseMembersAreGoneComesBackAtTheEnd) {
    const std::int32_t id = MakeFolder({102});
    ASSERT_EQ(Rows(), (std::vector<std::int32_t>{101, id, 102, 103}));
    ASSERT_TRUE(DoDeleteFolder(doc_, id));
    // Its only member leaves the project outside the undo history.
    CTrack* member = Track(102);
    ASSERT_NE(member, nullptr);
    CTrack::DestroyTrack(member);
    // The track and its bus are removed separately; the next check makes sure that the sequence no
    // longer knows the id.
    ASSERT_EQ(doc_->GetSeq()->GetTopology()->DeleteBus(102), S_OK);
    ASSERT_FALSE(doc_->GetSeq()->HasTrackId(102));
    folders_->Changed(1);
    UndoByKey();
    ASSERT_NE(Folder(id), nullptr);
    // With 102 gone there is nothing to stand before, so the folder lands after 103 and not at its
    // old row 1.
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{101, 103, id}));
    // S_FALSE is itself a success code, so the exact value is compared; SUCCEEDED could not tell
    // an empty folder from a filled one.
    EXPECT_EQ(Folder(id)->HasMembers(), S_FALSE);
    RedoByKey();
    EXPECT_EQ(Folder(id), nullptr);
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{101, 103}));
}

TEST_F(TrackLayoutWindowTest, ANewTrackTakesItsPlacesColourSlotAndBecomesCurrentUntilUndone) {
    // The program's topology gives new track ids and makes their buses; the track is made in a
    // change journal.
    audioDocs_.graphs.back()->givesTrackIds = true;
    audioDocs_.graphs.back()->consumedIdsJoinTracks = true;
    SetChangeJournalFactory(&ChangeJournalFactory());
    // Tracks 104 to 123 bring the project to 23, enough for the colour slots to wrap round.
    for (std::int32_t id = 104; id <= 123; ++id)
        ASSERT_NO_FATAL_FAILURE(AddTrack(id));
    ASSERT_EQ(doc_->GetTrackCount(FALSE), 23);
    ASSERT_EQ(folders_->RebuildLayout(), S_OK);
    doc_->SetCurrentTrack(101, FALSE);
    struct Case {
        std::int32_t position, colour;
    };
    // Place 23 appends after the last of 23 tracks and wraps to colour slot 3; place 7 lies inside
    // the order and takes slot 7.
    for (const Case c : {Case{23, 3}, Case{7, 7}}) {
        SCOPED_TRACE(c.position);
        const std::vector<std::int32_t> before = Rows();
        ASSERT_EQ(InsertMidiTrackAt(doc_, c.position, FALSE, -1), S_OK);
        std::vector<std::int32_t> order;
        doc_->GetSeq()->GetTrackIds(&order, FALSE);
        ASSERT_EQ(order.size(), 24u);
        const std::int32_t id = order[static_cast<std::size_t>(c.position)];
        // An id missing from the old rows proves that the new track itself stands at the place,
        // not a neighbour that was shifted there.
        EXPECT_EQ(std::count(before.begin(), before.end(), id), 0) << "a new track stands there";
        EXPECT_EQ(Track(id)->GetColors().colorIndex, c.colour);
        EXPECT_EQ(Track(id)->GetColors().color1, -1);
        EXPECT_EQ(doc_->GetCurrentTrack(), id);
        UndoByKey();
        EXPECT_FALSE(doc_->GetSeq()->HasTrackId(id));
        // Undo brings the project back to 23 tracks, which is why both cases can expect 24 after
        // their insert.
        EXPECT_EQ(Rows(), before);
        EXPECT_EQ(doc_->GetCurrentTrack(), 101) << "the old current track comes back";
    }
    SetChangeJournalFactory(nullptr);
}

TEST_F(TrackLayoutWindowTest, ANewAudioTrackInAFolderBecomesCurrentAndOneUndoStepTakesItOut) {
    // The folder is made before the graph hands out track ids, so that its id is no track's.
    const std::int32_t folder = MakeFolder({101});
    audioDocs_.graphs.back()->givesTrackIds = true;
    audioDocs_.graphs.back()->consumedIdsJoinTracks = true;
    SetChangeJournalFactory(&ChangeJournalFactory());
    doc_->SetCurrentTrack(102, FALSE);
    const std::vector<std::int32_t> rows = Rows();
    std::int32_t id = -1;
    ASSERT_EQ(doc_->GetSeq()->GetTopology()->GetNextTrackId(&id, TRUE), S_OK);
    auto* composite = new CUndoComposite(kInsertAudioTrackName);
    const CString name(u"Vocals");
    // The composite belongs to the test until it is pushed, so a refusal has to delete it here.
    if (!commands::AddNewAudioTrack(doc_, composite, id, 0, &name, nullptr, nullptr, nullptr, nullptr, FALSE, -1)) {
        delete composite;
        FAIL() << "the track was refused";
    }
    // After a successful push the history owns the composite, and the test no longer deletes it.
    ASSERT_TRUE(doc_->GetUndoHistory()->Push(composite));
    std::vector<std::int32_t> order;
    doc_->GetSeq()->GetTrackIds(&order, FALSE);
    ASSERT_FALSE(order.empty());
    // Place 0 belonged to 101, which is in the folder, so the new track goes in front of it and
    // joins the same folder.
    EXPECT_EQ(order.front(), id);
    EXPECT_EQ(FolderOf(id), folder) << "the place's track is in a folder";
    EXPECT_EQ(doc_->GetCurrentTrack(), id);
    EXPECT_EQ(Track(id)->GetName(TRUE), name);

    UndoByKey();
    EXPECT_FALSE(doc_->GetSeq()->HasTrackId(id));
    EXPECT_EQ(doc_->GetCurrentTrack(), 102) << "the old current track comes back";
    EXPECT_EQ(FolderOf(101), folder);
    // One redo has to restore three things together: the track at the front, its folder membership
    // and the current track.
    RedoByKey();
    ASSERT_TRUE(doc_->GetSeq()->HasTrackId(id));
    doc_->GetSeq()->GetTrackIds(&order, FALSE);
    EXPECT_EQ(order.front(), id);
    EXPECT_EQ(FolderOf(id), folder);
    EXPECT_EQ(doc_->GetCurrentTrack(), id);
    UndoByKey();
    folders_->Changed(1);
    EXPECT_EQ(Rows(), rows);
    SetChangeJournalFactory(nullptr);
}

}  // namespace
