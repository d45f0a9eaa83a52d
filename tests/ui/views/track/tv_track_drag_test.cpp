// Dragging strips in the track pane with real mouse input: the 3-pixel threshold, a track
// dropped into a folder's lower part or before its top, a folder refused inside a folder with
// no mark shown, a track dragged from one folder into another as one step of two folder moves
// and a reorder, a drop into a closed folder hiding the row, a drop on a closed folder's top
// landing after its members, Escape cancelling, and every move one undo step undone and redone.

#include <gtest/gtest.h>

#include "model/undo/undo_composite.h"
#include "tests/ui/views/track/tv_track_pane_fixture.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/framework/controls/nw_buttons.h"

namespace track_pane_test {
namespace {

class DragTest : public TrackPaneTest {
protected:
    void SetUp() override {
        TrackPaneTest::SetUp();
        // Taller rows leave room for the strips' empty header bands.
        for (int row = 0; row < 4; ++row)
            ASSERT_EQ(manager.SetRowHeight(0, row, 40, kStripUserSized), S_OK);
        pane->LayoutStrips(FALSE, 0, FALSE, FALSE);
        strip_test::stripPump();
    }
    // The press point on a row's strip: its handle (the header icon).
    QPoint Handle() { return QPoint(38, 9); }
    // Presses on the row's handle, moves by (dx, dy) through the pane and on to pane y, drops.
    void PressHandle(int row) { Press(StripAt(row), Handle()); }
    void MovePane(QPoint at) {
        QTest::mouseMove(Widget(pane), at);
        strip_test::stripPump();
    }
    void DropPane(QPoint at) {
        QTest::mouseRelease(Widget(pane), Qt::LeftButton, {}, at);
        strip_test::stripPump();
    }
    // The pane point of a row's strip at an offset into it.
    QPoint At(int row, int dy) {
        const RECT r = PaneRect(StripAt(row));
        return QPoint(Handle().x(), r.top + dy);
    }
    void DragRow(int row, int targetRow, int dy) {
        const QPoint start = At(row, 9);
        PressHandle(row);
        MovePane(start + QPoint(0, 4));
        MovePane(start + QPoint(0, 8));
        MovePane(At(targetRow, dy));
        DropPane(At(targetRow, dy));
    }
    void ExpectUndoRedo(const std::vector<std::int32_t>& before, const std::vector<std::int32_t>& after) {
        const std::vector<std::int32_t> moved = Rows();
        EXPECT_EQ(moved, after);
        ASSERT_TRUE(history.Undo());
        strip_test::stripPump();
        EXPECT_EQ(Rows(), before);
        EXPECT_EQ(pane->GetStrips().size(), before.size());
        ASSERT_TRUE(history.Redo());
        strip_test::stripPump();
        EXPECT_EQ(Rows(), after);
    }
    std::int32_t FolderOf(std::int32_t track) {
        std::int32_t folder = -1;
        Folders()->FindFolderOfTrack(track, &folder);
        return folder;
    }
};

TEST_F(DragTest, TwoPixelsAreAClickThreePixelsADrag) {
    const QPoint start = At(0, 9);
    PressHandle(0);
    // The strip hands the press to the pane once the pointer moved 4 pixels from its press.
    MovePane(start + QPoint(0, 4));
    EXPECT_EQ(pane->GetDragMode(), CTVBaseView::kDragStrip);
    MovePane(start + QPoint(2, 2));
    EXPECT_EQ(pane->GetDragMode(), CTVBaseView::kDragStrip);
    MovePane(start + QPoint(0, 3));
    EXPECT_EQ(pane->GetDragMode(), CTrackView::kDragMoving);
    EXPECT_EQ(pane->GetDragSourceRow(), 0);
    DropPane(start + QPoint(0, 3));
    EXPECT_EQ(pane->GetDragMode(), CTVBaseView::kDragNone);
    EXPECT_EQ(history.GetCount(), 0);
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST_F(DragTest, TrackDroppedOnAnotherRowTakesItsPlaceAsOneUndoStep) {
    DragRow(3, 1, 20);
    EXPECT_EQ(history.GetCount(), 1);
    ExpectUndoRedo({1, 2, 3, 4}, {1, 4, 2, 3});
}

TEST_F(DragTest, LowerPartOfAFolderTakesTheTrackInTopNinePixelsPlaceItBefore) {
    const std::int32_t folder = MakeFolder({3});
    Rebuild();
    for (int row = 0; row < 5; ++row)
        ASSERT_EQ(manager.SetRowHeight(0, row, 40, kStripUserSized), S_OK);
    pane->LayoutStrips(FALSE, 0, FALSE, FALSE);
    ASSERT_EQ(Rows(), (std::vector<std::int32_t>{1, 2, folder, 3, 4}));
    // Onto the folder's lower part: into the folder.
    DragRow(4, 2, 20);
    EXPECT_EQ(FolderOf(4), folder);
    ExpectUndoRedo({1, 2, folder, 3, 4}, {1, 2, folder, 4, 3});
    EXPECT_EQ(FolderOf(4), folder);
    // Track 1 onto the folder's top 9 pixels: before it, in no folder.
    DragRow(0, 1, 4);
    EXPECT_EQ(FolderOf(1), -1);
    EXPECT_EQ(Rows().front(), 2);
    EXPECT_EQ(Rows()[1], 1);
}

TEST_F(DragTest, AFolderIsRefusedInsideAFolderAndShowsNoMark) {
    const std::int32_t first = MakeFolder({2});
    const std::int32_t second = MakeFolder({4});
    Rebuild();
    for (int row = 0; row < 6; ++row)
        ASSERT_EQ(manager.SetRowHeight(0, row, 40, kStripUserSized), S_OK);
    pane->LayoutStrips(FALSE, 0, FALSE, FALSE);
    const std::vector<std::int32_t> rows = Rows();
    ASSERT_EQ(rows, (std::vector<std::int32_t>{1, first, 2, 3, second, 4}));
    // The second folder dragged over track 2 (inside the first folder) and the first folder's
    // lower part: no mark, and the drop changes nothing.
    // The folder strip's handle: its header band right of the name, before its buttons.
    auto* folderStrip = dynamic_cast<CTVFolderTrackStrip*>(StripAt(4));
    ASSERT_NE(folderStrip, nullptr);
    const int bandX = folderStrip->GetArchiveButton()->GetRect().left - 2;
    const QPoint start(bandX, PaneRect(StripAt(4)).top + 9);
    Press(StripAt(4), QPoint(bandX, 9));
    MovePane(start + QPoint(0, -5));
    MovePane(At(2, 20));
    EXPECT_EQ(pane->GetDropRow(), -1);
    MovePane(At(1, 20));
    EXPECT_EQ(pane->GetDropRow(), -1);
    // Its top zone and a row outside folders are marked.
    MovePane(At(1, 3));
    EXPECT_EQ(pane->GetDropRow(), 1);
    EXPECT_EQ(pane->GetDropZone(), 2);
    EXPECT_TRUE(StripAt(1)->IsHighlighted());
    MovePane(At(0, 20));
    EXPECT_EQ(pane->GetDropRow(), 0);
    EXPECT_FALSE(StripAt(1)->IsHighlighted());
    MovePane(At(2, 20));
    DropPane(At(2, 20));
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(history.GetCount(), 0);
    EXPECT_FALSE(StripAt(0)->IsHighlighted());
}

TEST_F(DragTest, ATrackDraggedFromOneFolderIntoAnotherIsTwoFolderMovesAndAReorderInOneStep) {
    const std::int32_t first = MakeFolder({2});
    const std::int32_t second = MakeFolder({4});
    Rebuild();
    for (int row = 0; row < 6; ++row)
        ASSERT_EQ(manager.SetRowHeight(0, row, 40, kStripUserSized), S_OK);
    pane->LayoutStrips(FALSE, 0, FALSE, FALSE);
    const std::vector<std::int32_t> rows = Rows();
    ASSERT_EQ(rows, (std::vector<std::int32_t>{1, first, 2, 3, second, 4}));
    // Track 2 by its handle (a member's strip is indented) onto the second folder's lower part.
    const QPoint handle = Handle() + QPoint(CTVTrackStrip::kFolderIndent, 0);
    const QPoint start(handle.x(), PaneRect(StripAt(2)).top + handle.y());
    Press(StripAt(2), handle);
    MovePane(start + QPoint(0, 4));
    MovePane(start + QPoint(0, 8));
    MovePane(At(4, 20));
    DropPane(At(4, 20));
    EXPECT_EQ(FolderOf(2), second);
    ASSERT_EQ(history.GetCount(), 1);
    auto* step = dynamic_cast<CUndoComposite*>(history.GetAt(0));
    ASSERT_NE(step, nullptr);
    ASSERT_GE(step->GetChildCount(), 3);
    EXPECT_NE(dynamic_cast<CCmdMoveToFromFolder*>(step->GetChild(0)), nullptr) << "out of the first folder";
    EXPECT_NE(dynamic_cast<CCmdMoveToFromFolder*>(step->GetChild(1)), nullptr) << "into the second";
    for (std::int32_t i = 2; i < step->GetChildCount(); ++i)
        EXPECT_NE(dynamic_cast<CCmdTrackOrder*>(step->GetChild(i)), nullptr) << "a reorder at " << i;
    const std::vector<std::int32_t> moved = Rows();
    ASSERT_TRUE(history.Undo());
    strip_test::stripPump();
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(FolderOf(2), first);
    EXPECT_EQ(FolderOf(4), second);
    ASSERT_TRUE(history.Redo());
    strip_test::stripPump();
    EXPECT_EQ(Rows(), moved);
    EXPECT_EQ(FolderOf(2), second);
}

TEST_F(DragTest, ClosedFolderHidesTheDroppedRowAndItsTopLandsAfterItsMembers) {
    const std::int32_t folder = MakeFolder({2, 3});
    Rebuild();
    pane->SetFolderState(folder, FALSE);
    for (int row = 0; row < 5; ++row)
        ASSERT_EQ(manager.SetRowHeight(0, row, 40, kStripUserSized), S_OK);
    pane->LayoutStrips(FALSE, 0, FALSE, FALSE);
    ASSERT_EQ(Rows(), (std::vector<std::int32_t>{1, folder, 2, 3, 4}));
    // Track 1 down onto the closed folder's top: after the folder's hidden members.
    DragRow(0, 1, 4);
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{folder, 2, 3, 1, 4}));
    EXPECT_EQ(FolderOf(1), -1);
    // Track 4 into the closed folder's lower part: its row is hidden at once.
    Rebuild();
    const int folderRow = 0;
    DragRow(4, folderRow, 20);
    EXPECT_EQ(FolderOf(4), folder);
    const std::vector<std::int32_t> rows = Rows();
    const int row4 = static_cast<int>(std::find(rows.begin(), rows.end(), 4) - rows.begin());
    EXPECT_EQ(HideFlags(row4) & CStripSizeInfo::kInCollapsedFolder, CStripSizeInfo::kInCollapsedFolder);
    EXPECT_FALSE(StripAt(row4)->IsWindowVisible());
}

TEST_F(DragTest, EscapeCancelsTheDragAndOtherKeysAreIgnored) {
    const QPoint start = At(0, 9);
    PressHandle(0);
    MovePane(start + QPoint(0, 4));
    MovePane(At(2, 20));
    ASSERT_EQ(pane->GetDropRow(), 2);
    const std::int32_t current = doc->GetCurrentTrack();
    QTest::keyClick(Widget(pane), Qt::Key_PageDown);
    strip_test::stripPump();
    EXPECT_EQ(pane->GetDragMode(), CTrackView::kDragMoving);
    EXPECT_EQ(doc->GetCurrentTrack(), current);
    QTest::keyClick(Widget(pane), Qt::Key_Escape);
    strip_test::stripPump();
    EXPECT_EQ(pane->GetDragMode(), CTVBaseView::kDragNone);
    EXPECT_EQ(pane->GetDropRow(), -1);
    EXPECT_FALSE(StripAt(2)->IsHighlighted());
    DropPane(At(2, 20));
    EXPECT_EQ(Rows(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(history.GetCount(), 0);
}

}  // namespace
}  // namespace track_pane_test
