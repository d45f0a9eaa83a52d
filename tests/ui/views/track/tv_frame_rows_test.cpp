// The track view frame's row operations over a real row model of ten tracks and five buses:
// hit-testing past the last row and over hidden rows, the content scale's clamps, the zoom-drag
// step, fitting whole panes and a range of rows, the bus pane's first and later heights, and
// the wrapping of the strip tabs.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/seq/folder_tracks.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/fake_seq_services.h"
#include "ui/commands/selection.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/tv_frame_rows.h"
#include "ui/views/track/tv_state_manager.h"

namespace {

// Ten tracks with ids 1 to 10 sit in rows 0 to 9, so without folders the id is the row plus one.
// The tests change the manager's strips through the row functions and read the results back from
// the same manager. Kind 0 means track rows and kind 1 bus rows throughout.
class FrameRowsTest : public vexil_test::SeqFixture {
protected:
    // The order matters: the document needs its sequence and selection, the folder layout must be
    // built and the buses listed before the strips are synced, and heights can be set only on rows
    // that exist. Each track row ends up 20 high, 200 in all, which the expected numbers below
    // rest on.
    void SetUp() override {
        CreateSeq();
        AddTracks({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        document.seq = seq;
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
        ASSERT_NE(seq->GetFolderColl(), nullptr);
        ASSERT_EQ(seq->GetFolderColl()->RebuildLayout(), S_OK);
        for (auto& bus : buses)
            doc->topology.auxBuses.push_back(&bus);
        manager.SetDocument(&document);
        ASSERT_EQ(manager.SyncStrips(0), S_OK);
        ASSERT_EQ(manager.SyncStrips(1), S_OK);
        for (int row = 0; row < 10; ++row)
            ASSERT_EQ(manager.SetRowHeight(0, row, 20, kStripUserSized), S_OK);
    }
    // Runs before the members are destroyed, so the undo history and the selection go while the
    // sequence and the document are still alive.
    void TearDown() override {
        document.history.Clear();
        selection.reset();
    }
    // Takes a row index, not a track id. A failed lookup fails the test but still returns the
    // height of a default strip info.
    int Height(std::int32_t kind, int row) {
        CStripSizeInfo info;
        EXPECT_EQ(manager.GetRowState(kind, row, &info), S_OK);
        return info.height;
    }

    // Members are destroyed in reverse order, so the manager goes before the document it was
    // given.
    vexil_test::FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
    CTVStateManager manager;
    vexil_test::FakeTopologyManager::FakeBus buses[5]{
        vexil_test::FakeTopologyManager::FakeBus(800), vexil_test::FakeTopologyManager::FakeBus(801),
        vexil_test::FakeTopologyManager::FakeBus(802), vexil_test::FakeTopologyManager::FakeBus(803),
        vexil_test::FakeTopologyManager::FakeBus(804)};
};

TEST_F(FrameRowsTest, RowFromYCountsPastTheLastRowInStepsOf18) {
    // The rows end at 200; below that each 18 pixels count as one more row. So 217 is still row
    // 10, 218 is row 11 and 236 is row 12.
    const std::pair<int, int> cases[] = {{0, 0}, {19, 0}, {20, 1}, {199, 9}, {200, 10}, {217, 10},
                                         {218, 11}, {235, 11}, {236, 12}, {250, 12}};
    for (const auto& [y, row] : cases)
        EXPECT_EQ(TVRowFromY(&manager, y), row) << "y " << y;
    // Far below, the count stops at 2048.
    EXPECT_EQ(TVRowFromY(&manager, 1000000), kTVMaxHitRows);
    // Without a manager the answer is row 0, not a count of 18-pixel steps.
    EXPECT_EQ(TVRowFromY(nullptr, 50), 0);
}

TEST_F(FrameRowsTest, HiddenRowAddsNoHeightButKeepsItsIndex) {
    ASSERT_EQ(manager.SetStripState(0, 2, FALSE), S_OK);  // row 1 hidden
    EXPECT_EQ(TVRowFromY(&manager, 10), 0);
    EXPECT_EQ(TVRowFromY(&manager, 25), 2);  // row 2 now spans 20..39
    // Nine visible rows of 20 end at 180, so 179 is the last row and 180 is already past it, still
    // numbered 10 because the hidden row is counted.
    EXPECT_EQ(TVRowFromY(&manager, 179), 9);
    EXPECT_EQ(TVRowFromY(&manager, 180), 10);
}

TEST_F(FrameRowsTest, RowScaleIsClampedToOneAnd128) {
    const std::pair<double, double> cases[] = {{0.5, 1.0}, {1.0, 1.0}, {3.5, 3.5}, {128.0, 128.0}, {300.0, 128.0}};
    for (const auto& [given, stored] : cases) {
        ASSERT_EQ(TVSetRowScale(&manager, 3, given), S_OK);
        EXPECT_DOUBLE_EQ(TVGetRowScale(&manager, 3), stored) << given;
    }
    // Reading a missing row, or reading without a manager, gives the neutral scale 1.0, while
    // writing to a missing row fails.
    EXPECT_DOUBLE_EQ(TVGetRowScale(&manager, 99), 1.0);
    EXPECT_DOUBLE_EQ(TVGetRowScale(nullptr, 0), 1.0);
    EXPECT_TRUE(FAILED(TVSetRowScale(&manager, 99, 2.0)));

    // Scaling all rows multiplies each stored scale and then clamps it: 100 x 2 stops at 128, 2
    // becomes 4, and the untouched row 2 goes from 1 to 2.
    ASSERT_EQ(TVSetRowScale(&manager, 0, 100.0), S_OK);
    ASSERT_EQ(TVSetRowScale(&manager, 1, 2.0), S_OK);
    ASSERT_EQ(TVScaleAllRows(&manager, 2.0), S_OK);
    EXPECT_DOUBLE_EQ(TVGetRowScale(&manager, 0), 128.0);
    EXPECT_DOUBLE_EQ(TVGetRowScale(&manager, 1), 4.0);
    EXPECT_DOUBLE_EQ(TVGetRowScale(&manager, 2), 2.0);
}

TEST_F(FrameRowsTest, ZoomDragStepsBy042PerPixelWithinTheClamps) {
    // Dragging up enlarges: 10 pixels add about 4.23 to the starting scale. The same distance down
    // would fall below 1, and from 127 it would pass 128, so both are clamped.
    EXPECT_FLOAT_EQ(TVRowZoomDragScale(1.0, 100, 90), 5.2333335f);
    EXPECT_FLOAT_EQ(TVRowZoomDragScale(1.0, 100, 110), 1.0f);
    EXPECT_FLOAT_EQ(TVRowZoomDragScale(127.0, 100, 90), 128.0f);
    // A downward move of 2040 pixels is larger than the whole scale range, so it ends at 1 from
    // whatever scale it starts.
    EXPECT_FLOAT_EQ(TVRowZoomDragScale(1.0, -2000, 40), 1.0f);  // the double-click's reset

    // The row's stored scale is the starting point, here the default 1.0, and the result is
    // written back to the row.
    EXPECT_TRUE(TVApplyRowZoomDrag(&manager, 4, 100, 90));
    EXPECT_FLOAT_EQ(static_cast<float>(TVGetRowScale(&manager, 4)), 5.2333335f);
    // No change, nothing stored.
    EXPECT_FALSE(TVApplyRowZoomDrag(&manager, 4, 90, 90));
    EXPECT_FALSE(TVApplyRowZoomDrag(&manager, -1, 100, 0));
}

TEST_F(FrameRowsTest, FittingRowsSharesTheClientHeight) {
    // Seven visible tracks into 500 pixels: 71 each.
    for (std::int32_t id : {8, 9, 10})
        ASSERT_EQ(manager.SetStripState(0, id, FALSE), S_OK);
    // 500 / 7 is 71.4, rounded down, so the seven rows take 497 pixels and 3 stay unused.
    ASSERT_TRUE(TVFitRows(&manager, 0, 500));
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(Height(0, row), 71) << row;
    EXPECT_EQ(Height(0, 7), 20);  // hidden rows keep theirs
    CStripSizeInfo info;
    ASSERT_EQ(manager.GetRowState(0, 0, &info), S_OK);
    EXPECT_EQ(info.sizeState, kStripUserSized);

    // No visible track row: nothing fits.
    for (std::int32_t id = 1; id <= 7; ++id)
        ASSERT_EQ(manager.SetStripState(0, id, FALSE), S_OK);
    EXPECT_FALSE(TVFitRows(&manager, 0, 500));
    // The failed fit leaves the heights from the earlier one in place.
    EXPECT_EQ(Height(0, 0), 71);
}

TEST_F(FrameRowsTest, FittingARangeStretchesItAsOneUndoStep) {
    ASSERT_EQ(manager.SetRowHeight(0, 2, 40, kStripUserSized), S_OK);  // rows 1..3: 20, 40, 20
    // Read after the height change above, so that only the range fit can account for the added
    // step.
    const std::size_t undo = manager.GetUndoCount();
    ASSERT_TRUE(TVFitRowRange(&manager, 1, 3, 250));
    // Rows keep their proportions, as each is multiplied by 250 / 80. Rounding is per row, so the
    // three add up to 251, one more than asked.
    EXPECT_EQ(Height(0, 1), 63);   // 20 x 250 / 80 = 62.5, half up
    EXPECT_EQ(Height(0, 2), 125);
    EXPECT_EQ(Height(0, 3), 63);
    EXPECT_EQ(Height(0, 4), 20);
    EXPECT_EQ(manager.GetUndoCount(), undo + 1);
    // Rows beyond the last visible one add up to nothing: cancelled, no undo step.
    EXPECT_FALSE(TVFitRowRange(&manager, 20, 25, 250));
    EXPECT_EQ(manager.GetUndoCount(), undo + 1);
    // A cancelled fit must also close the change it began, or later edits would find one still
    // pending.
    EXPECT_FALSE(manager.IsChangePending());
}

TEST_F(FrameRowsTest, BusPaneOpensFromItsRowsThenFromItsRememberedHeight) {
    for (int row = 0; row < 5; ++row)
        ASSERT_EQ(manager.SetRowHeight(1, row, 60, kStripUserSized), S_OK);
    const int measured = TVVisibleRowsHeight(&manager, 1);
    EXPECT_EQ(measured, 300);

    // With a remembered height of 0 the pane opens from the measured rows, but gets only 200 of
    // the 300 here. The track row gives up that height plus one pixel: 600 - 200 - 1 = 399.
    TVPaneRowHeights rows{600, 0};
    int remembered = 0;
    EXPECT_TRUE(TVToggleBusPane(&rows, &remembered, measured));
    EXPECT_EQ(rows.bus, 200);
    EXPECT_EQ(rows.track, 399);

    rows.bus = 150;  // the user sized it
    EXPECT_FALSE(TVToggleBusPane(&rows, &remembered, measured));
    // Closing returns only the bus height to the tracks, 399 + 150 = 549, and remembers one pixel
    // more than the pane had. Reopening uses that 151 and again takes one extra pixel: 549 - 151 -
    // 1 = 397.
    EXPECT_EQ(rows.bus, 0);
    EXPECT_EQ(rows.track, 549);
    EXPECT_EQ(remembered, 151);
    EXPECT_TRUE(TVToggleBusPane(&rows, &remembered, measured));
    EXPECT_EQ(rows.bus, 151);
    EXPECT_EQ(rows.track, 397);

    // One small bus row: at least 19; a track row never goes below 0.
    TVPaneRowHeights small{10, 0};
    int none = 0;
    EXPECT_TRUE(TVToggleBusPane(&small, &none, 10));
    EXPECT_EQ(small.bus, 19);
    EXPECT_EQ(small.track, 0);
}

TEST_F(FrameRowsTest, HidingUnselectedTracksKeepsTheFoldersOfSelectedOnes) {
    CFolderTrackColl* coll = seq->GetFolderColl();
    std::int32_t kept = 50, dropped = 51;
    CFolderTrack* folder = nullptr;
    // Folder 50 holds tracks 3 and 4, folder 51 holds track 5. The layout is rebuilt before the
    // strips are synced so that the folders get strips of their own.
    ASSERT_EQ(coll->CreateFolder(&kept, &folder), S_OK);
    ASSERT_EQ(folder->AddTrack(3), S_OK);
    ASSERT_EQ(folder->AddTrack(4), S_OK);
    ASSERT_EQ(coll->CreateFolder(&dropped, &folder), S_OK);
    ASSERT_EQ(folder->AddTrack(5), S_OK);
    ASSERT_EQ(coll->RebuildLayout(), S_OK);
    ASSERT_EQ(manager.SyncStrips(0), S_OK);
    selection->SelectTrackId(2, TRUE);
    selection->SelectTrackId(4, TRUE);

    ASSERT_EQ(TVHideUnselectedTracks(&manager), S_OK);
    // Looks strips up by id, because the folders take rows of their own and the row no longer
    // follows from the track id.
    auto hidden = [&](std::int32_t id) {
        CStripSizeInfo info;
        EXPECT_EQ(manager.FindStripState(0, id, &info), S_OK) << id;
        return (info.hideFlags & CStripSizeInfo::kHiddenByUser) != 0;
    };
    // Folder 50 stays because track 4 in it is selected, yet its other track 3 is hidden. Folder
    // 51 has no selected track and goes along with track 5. That leaves 2, 50 and 4 visible.
    const std::pair<std::int32_t, bool> expected[] = {{1, true},  {2, false}, {kept, false}, {3, true},
                                                      {4, false}, {dropped, true}, {5, true}, {10, true}};
    for (const auto& [id, h] : expected)
        EXPECT_EQ(hidden(id), h) << id;
    EXPECT_EQ(manager.GetVisibleRowCount(0), 3);
    EXPECT_EQ(TVHideUnselectedTracks(nullptr), E_UNEXPECTED);
}

// The second argument is the number of tabs, so with 4 the indexes run from 0 to 3 and wrap at
// both ends.
TEST(FrameTabsTest, PreviousAndNextWrap) {
    EXPECT_EQ(TVPreviousTab(0, 4), 3);
    EXPECT_EQ(TVPreviousTab(2, 4), 1);
    EXPECT_EQ(TVNextTab(3, 4), 0);
    EXPECT_EQ(TVNextTab(1, 4), 2);
}

}  // namespace
