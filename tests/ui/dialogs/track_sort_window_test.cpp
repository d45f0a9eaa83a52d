// Track > Sort in the program's main window, reached with the mouse: the sort dialog's key and
// order, equal keys keeping their order both ways, a folder sorting with its members behind
// it, the last choice offered again, one undo step undone and redone by key, and a reorder
// that fails telling the user.
#include <QTest>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/events/event.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "foundation/text/string_helpers.h"
#include "tests/ui/dialogs/edit_menu_window.h"
#include "ui/commands/folder_commands.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/dialogs/sort_tracks_dlg.h"
#include "ui/shell/track_folder_commands.h"

namespace {

using doc_window_test::ClickEditDialogButton;
using doc_window_test::FindEditDialog;

// ClickMenu takes these three together, so a change to the menu's layout has to be carried into
// them.
constexpr int kSortMenuIndex = 6;
constexpr int kSortMenuItems = 34;
constexpr int kSortItem = 33;
// The radios of the two groups, in value order.
constexpr int kNameRadio = 1044, kMuteRadio = 1045, kEventCountRadio = 1048;
constexpr int kDescendingRadio = 1437, kAscendingRadio = 1438;

class TrackSortWindowTest : public edit_menu_test::EditMenuWindowTest {
protected:
    // ASSERT macros return only from the function they stand in, so a fatal failure in the base
    // SetUp must be checked for here before any track is added.
    void SetUp() override {
        EditMenuWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // These four join track 101, which the tests use without adding it here, so each test
        // starts from the rows 101 to 105.
        for (std::int32_t id : {102, 103, 104, 105})
            ASSERT_NO_FATAL_FAILURE(AddTrack(id));
        folders_ = doc_->GetSeq()->GetFolderColl();
        ASSERT_NE(folders_, nullptr);
        SetTrackFolderEdits(&edits_);
        // The layout is rebuilt after the tracks are added, since Rows() reads its ids from the
        // folder collection.
        ASSERT_EQ(folders_->RebuildLayout(), S_OK);
        // The options outlive a single dialog, so they are reset here and in TearDown; otherwise
        // one test's choice would be the next one's starting choice.
        GetSortTrackOptions() = SortTrackOptions{};
    }
    void TearDown() override {
        // The registered pointer refers to the member edits_, so it is cleared before the fixture
        // is destroyed.
        SetTrackFolderEdits(nullptr);
        GetSortTrackOptions() = SortTrackOptions{};
        EditMenuWindowTest::TearDown();
    }

    // Gives the ids in row order, folders included: a folder's own id comes just ahead of its
    // members' ids.
    std::vector<std::int32_t> Rows() {
        std::vector<std::int32_t> rows;
        folders_->GetRowItems(&rows);
        return rows;
    }
    std::int32_t History() { return doc_->GetUndoHistory()->GetCount(); }
    void Name(std::initializer_list<std::pair<std::int32_t, const char16_t*>> names) {
        for (const auto& [id, name] : names)
            Track(id)->SetName(CString(name));
    }
    // The track's first clip holds `count` notes.
    void PutNotes(std::int32_t id, int count) {
        // An ASSERT here ends only PutNotes, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
        // to stop the test as well.
        CStream* stream = Track(id)->GetStreamAt(0);
        ASSERT_NE(stream, nullptr);
        stream->DeleteAllEvents();
        // Each note goes in at index i, the end of the list so far; a count of 0 leaves the stream
        // empty.
        for (int i = 0; i < count; ++i) {
            CEvent note(CEvent::NOTE);
            note.SetDuration(60);
            ASSERT_TRUE(stream->InsertEventAt(i, note));
        }
    }
    // Wraps an action as a modal step that returns false while the dialog can't be found, and true
    // once the action has run on it.
    static vexil_test::ModalStep InDialog(std::function<void(HWND)> act) {
        return [act = std::move(act)] {
            const HWND d = FindEditDialog(CSortTracksDlg::kOrder);
            if (!d)
                return false;
            act(d);
            return true;
        };
    }
    // Track > Sort: a click on the key's radio, one on the order's, then OK. `seen` is told of the
    // dialog as it opened.
    void SortBy(int keyRadio, int orderRadio, std::function<void(HWND)> seen = {}) {
        // Each click is a step of its own and looks the dialog up afresh. The radio ids are
        // captured by value, so the steps don't depend on this call's parameters.
        ClickMenu(kSortMenuIndex, kSortMenuItems, kSortItem, {kCmdSortTracks},
                  {InDialog([seen](HWND d) {
                       if (seen)
                           seen(d);
                   }),
                   InDialog([keyRadio](HWND d) { ClickEditDialogButton(d, keyRadio); }),
                   InDialog([orderRadio](HWND d) { ClickEditDialogButton(d, orderRadio); }),
                   InDialog([](HWND d) { ClickEditDialogButton(d, IDOK); })});
    }

    CFolderTrackColl* folders_ = nullptr;
    CTrackFolderEdits edits_;
};

TEST_F(TrackSortWindowTest, EqualNamesKeepTheirOrderAscendingAndDescending) {
    Name({{101, u"B"}, {102, u"A"}, {103, u"B"}, {104, u"A"}, {105, u"C"}});
    SortBy(kNameRadio, kAscendingRadio);
    // The A tracks 102 and 104 come first, then the B tracks 101 and 103, then C.
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{102, 104, 101, 103, 105}));
    EXPECT_EQ(History(), 1);
    SortBy(kNameRadio, kDescendingRadio);
    // Descending reverses the name groups but not the ties: a plain reversal of the rows above
    // would give 105, 103, 101, 104, 102.
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{105, 101, 103, 102, 104}));
    std::vector<std::int32_t> tracks;
    doc_->GetSeq()->GetTrackIds(&tracks, FALSE);
    EXPECT_EQ(tracks, Rows()) << "the tracks follow the rows";
    UndoByKey();
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{102, 104, 101, 103, 105}));
    UndoByKey();
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{101, 102, 103, 104, 105}));
    // Two undos went back past both sorts, so one redo brings back the ascending result only.
    RedoByKey();
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{102, 104, 101, 103, 105}));
}

TEST_F(TrackSortWindowTest, EventCountDescendingPutsAFolderAndItsMembersFirstInTheirOrder) {
    std::int32_t folderId = -1;
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(folders_->CreateFolder(&folderId, &folder), S_OK);
    ASSERT_EQ(folder->AddTrack(104), S_OK);
    ASSERT_EQ(folder->AddTrack(105), S_OK);
    ASSERT_EQ(folders_->Changed(1), S_OK);
    const std::vector<std::int32_t> before = Rows();
    ASSERT_EQ(before, (std::vector<std::int32_t>{101, 102, 103, folderId, 104, 105}));
    // The folder's members hold 2 + 3 notes, more than any other track.
    ASSERT_NO_FATAL_FAILURE(PutNotes(101, 1));
    ASSERT_NO_FATAL_FAILURE(PutNotes(102, 4));
    ASSERT_NO_FATAL_FAILURE(PutNotes(103, 0));
    ASSERT_NO_FATAL_FAILURE(PutNotes(104, 2));
    ASSERT_NO_FATAL_FAILURE(PutNotes(105, 3));
    SortBy(kEventCountRadio, kDescendingRadio);
    // The folder counts as 2 + 3 = 5, ahead of 102 with 4, 101 with 1 and 103 with 0. Inside it
    // 104 stays before 105 although it has fewer notes.
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{folderId, 104, 105, 102, 101, 103}));
    UndoByKey();
    EXPECT_EQ(Rows(), before);
}

TEST_F(TrackSortWindowTest, MuteAscendingAndTheLastChoiceIsOfferedAgain) {
    for (std::int32_t id : {101, 103})
        Track(id)->SetMute(TRUE);
    SortBy(kMuteRadio, kAscendingRadio);
    // Unmuted tracks sort before muted ones when ascending, and each group keeps its earlier
    // order.
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{102, 104, 105, 101, 103}));
    bool muteChecked = false, ascendingChecked = false;
    ClickMenu(kSortMenuIndex, kSortMenuItems, kSortItem, {kCmdSortTracks}, {InDialog([&](HWND d) {
                  muteChecked = IsDlgButtonChecked(d, kMuteRadio) == BST_CHECKED;
                  ascendingChecked = IsDlgButtonChecked(d, kAscendingRadio) == BST_CHECKED;
                  ClickEditDialogButton(d, IDCANCEL);
              })});
    EXPECT_TRUE(muteChecked);
    EXPECT_TRUE(ascendingChecked);
    // The one step is from the first sort.
    EXPECT_EQ(History(), 1) << "Cancel sorts nothing";
}

TEST_F(TrackSortWindowTest, AReorderThatFailsTellsTheUserAndLeavesTheRows) {
    // The names run against the row order, so a sort that did go through would show as 105 down to
    // 101.
    Name({{101, u"E"}, {102, u"D"}, {103, u"C"}, {104, u"B"}, {105, u"A"}});
    // Without the folder edits the order step cannot be applied.
    SetTrackFolderEdits(nullptr);
    SortBy(kNameRadio, kAscendingRadio);
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{101, 102, 103, 104, 105}));
    EXPECT_EQ(History(), 0);
    // The count is asserted first because front() on an empty container is undefined.
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts.front(), std::u16string(LoadResString(17146)));
}

}  // namespace
