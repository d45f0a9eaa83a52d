// The track pane's commands through its command messages and keys: deleting without a
// selection moves the current track on and is one undo step, a user-hidden selected track is
// spared, hiding the selected tracks with the current one picks a new current track below,
// else above, Page Down makes the new top row's track current with the focus on the same kind of
// control, and Insert with 2047 tracks does nothing.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/tv_track_pane_fixture.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_track_strip.h"

namespace track_pane_test {
namespace {

class CommandsTest : public TrackPaneTest {
protected:
    void Command(UINT id) {
        pane->SendMessage(WM_COMMAND, id, 0);
        strip_test::stripPump();
    }
};

TEST_F(CommandsTest, DeleteWithoutSelectionTakesTheCurrentTrackAndTheNextBecomesCurrent) {
    doc->SetCurrentTrack(2, TRUE);
    Command(CTrackView::kCmdDeleteTracks);
    EXPECT_EQ(doc->GetTrackById(2), nullptr);
    EXPECT_EQ(doc->GetCurrentTrack(), 3);
    EXPECT_EQ(history.GetCount(), 1);
    ASSERT_TRUE(history.Undo());
    strip_test::stripPump();
    EXPECT_NE(doc->GetTrackById(2), nullptr);
    EXPECT_EQ(doc->GetCurrentTrack(), 2);
    ASSERT_TRUE(history.Redo());
    strip_test::stripPump();
    EXPECT_EQ(doc->GetTrackById(2), nullptr);
    EXPECT_EQ(doc->GetCurrentTrack(), 3);
}

TEST_F(CommandsTest, DeletingTheLastTrackMakesTheOneAboveCurrent) {
    doc->SetCurrentTrack(4, TRUE);
    Command(CTrackView::kCmdDeleteTracks);
    EXPECT_EQ(doc->GetTrackById(4), nullptr);
    EXPECT_EQ(doc->GetCurrentTrack(), 3);
    // A second deletion right after the first.
    Command(CTrackView::kCmdDeleteTracks);
    EXPECT_EQ(doc->GetTrackById(3), nullptr);
    EXPECT_EQ(doc->GetCurrentTrack(), 2);
    EXPECT_EQ(history.GetCount(), 2);
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(CommandsTest, ASelectedTrackTheUserHidSurvivesTheDelete) {
    doc->SetCurrentTrack(1, TRUE);
    selection->SelectTrack(3, TRUE, 0, static_cast<std::uint32_t>(-1));
    selection->SelectTrack(4, TRUE, 0, static_cast<std::uint32_t>(-1));
    SetHideFlags(3, CStripSizeInfo::kHiddenByUser);
    Command(CTrackView::kCmdDeleteTracks);
    EXPECT_EQ(doc->GetTrackById(1), nullptr);
    EXPECT_EQ(doc->GetTrackById(3), nullptr);
    EXPECT_NE(doc->GetTrackById(4), nullptr);
    EXPECT_EQ(doc->GetCurrentTrack(), 2);
    EXPECT_EQ(history.GetCount(), 1);
}

TEST_F(CommandsTest, FolderDeleteAsksCancelNoOrYesEachOneUndoStep) {
    auto answer = [](QMessageBox::StandardButton button) -> vexil_test::ModalStep {
        return [button] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box)
                return false;
            box->button(button)->click();
            return true;
        };
    };
    const std::int32_t folder = MakeFolder({3, 4});
    Rebuild();
    doc->SetCurrentTrack(1, TRUE);
    vexil_test::whenModal({answer(QMessageBox::Cancel)});
    EXPECT_EQ(pane->DeleteFolderPrompt(folder), 1);
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{1, 2, folder, 3, 4}));
    EXPECT_EQ(history.GetCount(), 0);
    // No: only the folder goes, its tracks stay and leave it.
    vexil_test::whenModal({answer(QMessageBox::No)});
    EXPECT_EQ(pane->DeleteFolderPrompt(folder), 0);
    strip_test::stripPump();
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(history.GetCount(), 1);
    ASSERT_TRUE(history.Undo());
    strip_test::stripPump();
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{1, 2, folder, 3, 4}));
    // Yes: the folder and its tracks in one step, undone together.
    vexil_test::whenModal({answer(QMessageBox::Yes)});
    EXPECT_EQ(pane->DeleteFolderPrompt(folder), 0);
    strip_test::stripPump();
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(doc->GetTrackById(3), nullptr);
    EXPECT_EQ(doc->GetTrackById(4), nullptr);
    ASSERT_TRUE(history.Undo());
    strip_test::stripPump();
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{1, 2, folder, 3, 4}));
    ASSERT_TRUE(history.Redo());
    strip_test::stripPump();
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(CommandsTest, HidingTakesTheSelectedAndTheCurrentTrackAndPicksANewCurrentOne) {
    struct Case {
        const char* name;
        std::int32_t current;
        std::vector<std::int32_t> selected;
        std::vector<std::uint16_t> flags;  // rows 0..3 afterwards
        std::int32_t newCurrent;
    };
    const Case cases[] = {
        {"below", 2, {1}, {1, 1, 0, 0}, 3},
        {"above when nothing is below", 4, {3}, {0, 0, 1, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int row = 0; row < 4; ++row)
            SetHideFlags(row, 0);
        selection->SelectNone();
        doc->SetCurrentTrack(c.current, TRUE);
        for (std::int32_t id : c.selected)
            selection->SelectTrack(id, TRUE, 0, static_cast<std::uint32_t>(-1));
        Command(CTrackView::kCmdHideStrip);
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(HideFlags(row), c.flags[static_cast<std::size_t>(row)]) << row;
        EXPECT_TRUE(SelectedTracks().empty());
        EXPECT_EQ(doc->GetCurrentTrack(), c.newCurrent);
    }
}

TEST_F(CommandsTest, AFolderWhoseOtherMembersAreAllSelectedIsHiddenToo) {
    const std::int32_t folder = MakeFolder({3, 4});
    Rebuild();
    doc->SetCurrentTrack(4, TRUE);
    selection->SelectTrack(3, TRUE, 0, static_cast<std::uint32_t>(-1));
    Command(CTrackView::kCmdHideStrip);
    EXPECT_EQ(HideFlags(2), CStripSizeInfo::kHiddenByUser);
    EXPECT_EQ(Rows()[2], folder);
    EXPECT_EQ(doc->GetCurrentTrack(), 2);
}

TEST_F(CommandsTest, PageDownMakesTheNewTopRowsTrackCurrentWithTheFocusOnTheSameControl) {
    RECT client;
    pane->GetClientRect(&client);
    for (int row = 0; row < 4; ++row)
        ASSERT_EQ(manager.SetRowHeight(0, row, client.bottom / 2, kStripUserSized), S_OK);
    pane->LayoutStrips(FALSE, 0, FALSE, FALSE);
    pane->UpdateScrollRange();
    // The user clicks the solo button of the current track (a MIDI track on the second row) and
    // pages down from there: the new current track's strip, a MIDI track's too, has the focus on
    // its solo button.
    doc->SetCurrentTrack(2, TRUE);
    auto* first = dynamic_cast<CTVTrackStrip*>(pane->GetCurrentTrackStrip());
    ASSERT_NE(first, nullptr);
    CNWControl* solo = first->GetSoloButton();
    ASSERT_TRUE(solo && solo->IsVisible());
    ClickControl(first, solo);
    ASSERT_EQ(first->GetFocusControl(), solo);
    pane->SetFocus();
    QTest::keyClick(Widget(pane), Qt::Key_PageDown);
    strip_test::stripPump();
    EXPECT_EQ(pane->GetTopRow(), 2);
    EXPECT_EQ(doc->GetCurrentTrack(), 3);
    auto* now = dynamic_cast<CTVTrackStrip*>(pane->GetCurrentTrackStrip());
    ASSERT_NE(now, nullptr);
    ASSERT_NE(now, first);
    EXPECT_EQ(now->GetFocusControl(), now->GetSoloButton());
    QTest::keyClick(Widget(pane), Qt::Key_Home);
    strip_test::stripPump();
    EXPECT_EQ(pane->GetTopRow(), 0);
}

TEST_F(CommandsTest, InsertWith2047TracksDoesNothing) {
    for (std::int32_t id = 5; id <= 2047 - 1 + 1 && doc->GetTrackCount(FALSE) < 2047; ++id) {
        ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), id + 3000, 0, 1), nullptr);
        factory.last->topology.tracks.push_back(id + 3000);
    }
    ASSERT_EQ(doc->GetTrackCount(FALSE), 2047);
    doc->SetCurrentTrack(1, FALSE);
    EXPECT_EQ(pane->InsertTrackOfCurrentKind(), S_FALSE);
    EXPECT_EQ(doc->GetTrackCount(FALSE), 2047);
    EXPECT_EQ(history.GetCount(), 0);
}

}  // namespace
}  // namespace track_pane_test
