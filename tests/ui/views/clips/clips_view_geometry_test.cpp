// The clips pane's geometry against the strip state and the ruler: row rectangles and the
// vertical hit test, clip rectangles (clamped at -2000 on the left and 8 pixels past the right
// edge, layer bands), the first left edge, and the clip hit tests (inset, overlap order, the
// current clip, narrow clips, folder bars).

#include "tests/ui/views/clips/clips_view_fixture.h"

#include <vector>

namespace clips_view_test {
namespace {

TEST_F(ClipsViewTest, RowsFollowTheStripStateAndHiddenRowsTakeNoHeight) {
    ASSERT_EQ(view->GetRowCount(), 5);
    const std::int32_t ids[] = {1, 2, kFolderId, 3, 4};
    const int tops[] = {0, 60, 100, 140, 158};
    for (int row = 0; row < 5; ++row) {
        BOOL folder = FALSE;
        EXPECT_EQ(view->GetRowTrackId(row, &folder), ids[row]) << row;
        EXPECT_EQ(folder != FALSE, ids[row] == kFolderId) << row;
        EXPECT_EQ(RowTop(row), tops[row]) << row;
    }
    int row = -1;
    EXPECT_EQ(view->HitTestRow(150, &row, nullptr, nullptr), 0);
    EXPECT_EQ(row, 3);
    int lane = -1;
    EXPECT_EQ(view->HitTestRow(205, &row, &lane, nullptr), 1) << "below the last row";

    ASSERT_EQ(manager.SetStripState(0, 2, FALSE), S_OK);
    EXPECT_EQ(view->GetRowHeight(1), 0);
    EXPECT_EQ(RowTop(2), 60) << "the rows below move up";
}

TEST_F(ClipsViewTest, ClipRectanglesAreClampedAndTakeTheirLayerBand) {
    Track(1)->SetLayersOn(1);
    Track(1)->SetLayerCount(3);
    CStream* banded = Clip(1, 2, 4, 1);
    RECT r{};
    ASSERT_TRUE(view->GetClipRect(0, banded, &r));
    EXPECT_EQ(r.top, 21);
    EXPECT_EQ(r.bottom, 39);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.right, 61);
    int row = -1, lane = -1;
    view->HitTestRow(30, &row, &lane, nullptr);
    EXPECT_EQ(lane, 1);

    // Far to the left and far to the right of the pane.
    CStream* longClip = Clip(2, 0, 100000, -1);
    view->m_tOrigin = 5000 * kQuarter;
    ASSERT_TRUE(view->GetClipRect(1, longClip, &r));
    EXPECT_EQ(r.left, -2000);
    EXPECT_EQ(r.right, view->m_rcClient.right + 8);
    // Ending within 8 pixels past the edge: drawn to its end.
    view->m_tOrigin = 0;
    const double edge = view->m_rcClient.right / 10.0;
    CStream* justPast = Clip(2, edge - 2, 2.5, -1);
    ASSERT_TRUE(view->GetClipRect(1, justPast, &r));
    EXPECT_EQ(r.right, view->m_rcClient.right + 5 + 1);
}

TEST_F(ClipsViewTest, TheFirstLeftEdgeCentresTheNowTimeButNeverGoesBeforeZero) {
    const std::int64_t half = view->m_rcClient.right / 2 * kQuarter / 10;
    seq->SetNowTicks(100 * kQuarter);
    view->OnInitialUpdate();
    EXPECT_EQ(view->m_tOrigin, 100 * kQuarter - half);
    seq->SetNowTicks(2 * kQuarter);
    view->OnInitialUpdate();
    EXPECT_EQ(view->m_tOrigin, 0);
}

TEST_F(ClipsViewTest, AnInsetCountsOnlyInRowsTallerThan18Pixels) {
    CStream* tall = Clip(2, 2, 4);  // row 1, 40 pixels
    CStream* small = Clip(3, 2, 4);  // row 3, 18 pixels
    ASSERT_TRUE(tall && small);
    int row = -1;
    CStream* hit = nullptr;
    // 2 pixels inside the left edge (x 20).
    EXPECT_EQ(view->HitTestClip(22, 80, &row, &hit, 4, -1, 0), 0);
    EXPECT_EQ(hit, tall) << "the clip is found, the point lies in its inset";
    EXPECT_EQ(view->HitTestClip(22, 148, &row, &hit, 4, -1, 0), 1);
    EXPECT_EQ(hit, small);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(view->HitTestClip(26, 80, &row, &hit, 4, -1, 0), 1);
    // Class filter: only audio finds nothing on a MIDI clip.
    EXPECT_EQ(view->HitTestClip(26, 80, &row, &hit, 4, 1, CClipsView::kFilterOnly), 0);
    EXPECT_EQ(hit, nullptr);
}

TEST_F(ClipsViewTest, TheLaterStartingClipWinsUnlessTheOtherIsCurrent) {
    CStream* early = Clip(2, 1, 6);
    CStream* late = Clip(2, 3, 6);
    CStream* found = nullptr;
    EXPECT_EQ(view->FindClipAtTime(4 * kQuarter, 2, &found, 0, -1, 0, TRUE), 1);
    EXPECT_EQ(found, late);
    view->SetCurrentClip(early);
    EXPECT_EQ(view->FindClipAtTime(4 * kQuarter, 2, &found, 0, -1, 0, TRUE), 1);
    EXPECT_EQ(found, early);
    // An empty stream and a frozen clip are never found.
    view->SetCurrentClip(nullptr);
    late->GetClipPtr()->SetFlags(CClip::kFrozen, CClip::kFrozen);
    EXPECT_EQ(view->FindClipAtTime(4 * kQuarter, 2, &found, 0, -1, 0, TRUE), 1);
    EXPECT_EQ(found, early);
    early->DeleteAllEvents();
    EXPECT_EQ(view->FindClipAtTime(4 * kQuarter, 2, &found, 0, -1, 0, TRUE), 0);
}

TEST_F(ClipsViewTest, ANarrowClipCanBeFoundWithinOneAndAHalfHandleWidthsOfItsCentre) {
    CStream* narrow = Clip(2, 10, 0.2);  // 2 pixels wide at x 100
    CStream* found = nullptr;
    // Handle width 4: the span widens to 12 pixels, 5 of them on the left.
    EXPECT_EQ(view->FindClipNearX(96, 2, &found, 0, -1, 0, TRUE, 4), 1);
    EXPECT_EQ(found, narrow);
    EXPECT_EQ(view->FindClipNearX(106, 2, &found, 0, -1, 0, TRUE, 4), 1);
    EXPECT_EQ(view->FindClipNearX(93, 2, &found, 0, -1, 0, TRUE, 4), 0);
    EXPECT_EQ(view->FindClipNearX(96, 2, &found, 0, -1, 0, TRUE, 0), 0) << "without a handle width";
}

TEST_F(ClipsViewTest, AFolderBarGivesItsFirstClipLeftOfItsMiddleAndItsLastRightOfIt) {
    // Collapsed: the member rows are hidden under the folder's row.
    ASSERT_EQ(manager.SetStripExpanded(0, 3, FALSE), S_OK);
    ASSERT_EQ(manager.SetStripExpanded(0, 4, FALSE), S_OK);
    CStream* first = Clip(3, 2, 4);   // x 20..61
    CStream* last = Clip(4, 5, 6);    // x 50..111: overlaps, one bar
    CStream* apart = Clip(4, 20, 2);  // x 200..221: a bar of its own
    ASSERT_TRUE(first && last && apart);
    view->RebuildFolderRows(FALSE);
    Paint();
    ASSERT_EQ(view->GetFolderRows().count(kFolderId), 1u);
    EXPECT_EQ(view->GetFolderRows().at(kFolderId).tracks, (std::vector<std::int32_t>{3, 4}));
    ASSERT_EQ(view->GetFolderBarCount(kFolderId), 2);
    EXPECT_EQ(view->GetFolderBarCount(1), -1) << "a track id";
    RECT bar{};
    ASSERT_EQ(view->GetFolderBarAt(40, kFolderId, &bar), 1);
    EXPECT_EQ(bar.left, 20);
    EXPECT_EQ(bar.right, 111);
    int row = -1;
    CStream* hit = nullptr;
    const int y = RowTop(2) + 5;
    EXPECT_EQ(view->HitTestClip(40, y, &row, &hit, 0, -1, 0), 1);
    EXPECT_EQ(hit, first);
    EXPECT_EQ(view->HitTestClip(100, y, &row, &hit, 0, -1, 0), 1);
    EXPECT_EQ(hit, last);
    std::vector<CStream*> streams;
    EXPECT_EQ(view->HitTestFolderBar(205, kFolderId, nullptr, nullptr, &streams, nullptr, nullptr), 1);
    EXPECT_EQ(streams, std::vector<CStream*>{apart});
    EXPECT_EQ(view->HitTestClip(150, y, &row, &hit, 0, -1, 0), 0) << "between the bars";
}

TEST_F(ClipsViewTest, RowRefreshRepairsLayersOfTracksShowingThemWithTheSelection) {
    Track(2)->SetLayersOn(1);
    CStream* a = Clip(2, 0, 10, 0);
    CStream* b = Clip(2, 5, 10, 0);
    CStream* c = Clip(2, 12, 8, 0);
    Track(1)->SetLayersOn(0);
    CStream* hiddenA = Clip(1, 0, 10, 0);
    CStream* hiddenB = Clip(1, 5, 10, 0);
    selection->SelectStream(a);
    view->RefreshRowLayers(-1);
    EXPECT_EQ(a->GetClipPtr()->GetLayer(), 0);
    EXPECT_EQ(c->GetClipPtr()->GetLayer(), 0);
    EXPECT_EQ(b->GetClipPtr()->GetLayer(), 1);
    EXPECT_EQ(Track(2)->GetLayerCount(), 2u);
    EXPECT_EQ(hiddenA->GetClipPtr()->GetLayer(), 0) << "a track not showing layers keeps them";
    EXPECT_EQ(hiddenB->GetClipPtr()->GetLayer(), 0);
    view->RefreshRowLayers(view->GetRowCount());  // beyond the rows: nothing
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST(ClipsViewClassTest, TheFrameCanMakeThePaneByItsClassName) {
    EXPECT_TRUE(RegisterClipsViewClass());
    const CRuntimeClass* cls = CRuntimeClass::FromName("CClipsView");
    ASSERT_NE(cls, nullptr);
    CWnd* made = cls->CreateObject();
    EXPECT_NE(dynamic_cast<IClipsPane*>(made), nullptr);
    EXPECT_NE(dynamic_cast<CClipsView*>(made), nullptr);
    delete made;
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST_F(ClipsViewTest, EnvelopeValuesLieInTheRowInsetByFourPixels) {
    // Row 1: y 60..100; its envelope lines run from 64 (value 1) to 96 (value 0).
    EXPECT_DOUBLE_EQ(view->YToValue(1, 64, -1), 1.0);
    EXPECT_DOUBLE_EQ(view->YToValue(1, 96, -1), 0.0);
    EXPECT_DOUBLE_EQ(view->YToValue(1, 61, -1), 1.0) << "clamped to the inset row";
    EXPECT_EQ(view->ValueToY(1, 0.5, -1), 80);
    EXPECT_EQ(view->ValueToY(1, 1.0, -1), 64);
    // In a layer band: track 2 with two layers, band 1 is y 80..100, its lines 84..96.
    Track(2)->SetLayersOn(1);
    Track(2)->SetLayerCount(2);
    EXPECT_EQ(view->ValueToY(1, 1.0, 1), 84);
    EXPECT_EQ(view->ValueToY(1, 0.0, 1), 96);
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST_F(ClipsViewTest, RowsScrolledAboveThePaneMoveTheClientTops) {
    manager.SetTopRow(0, 1);
    EXPECT_EQ(view->GetFirstVisibleRow(), 1);
    EXPECT_EQ(RowTop(1), 0);
    EXPECT_EQ(RowTop(0), -60);
    int row = -1;
    EXPECT_EQ(view->HitTestRow(5, &row, nullptr, nullptr), 0);
    EXPECT_EQ(row, 1);
    CStream* s = Clip(2, 2, 4);
    int hitRow = -1;
    CStream* hit = nullptr;
    EXPECT_EQ(view->HitTestClip(30, 10, &hitRow, &hit, 0, -1, 0), 1);
    EXPECT_EQ(hit, s);
}

}  // namespace
}  // namespace clips_view_test

namespace clips_view_test {
namespace {

TEST_F(ClipsViewTest, InvalidatingAClipRepaintsItAndNotItsNeighbours) {
    CStream* a = Clip(1, 2, 4);   // x 20..61
    CStream* b = Clip(1, 10, 4);  // x 100..141
    Paint();
    const COLORREF oldB = Pixel(120, 30);
    a->SetDataAttribute2(static_cast<std::int32_t>(RGB(1, 2, 3)));
    b->SetDataAttribute2(static_cast<std::int32_t>(RGB(4, 5, 6)));
    view->InvalidateClip(a);
    view->UpdateWindow();
    EXPECT_EQ(Pixel(40, 30), RGB(1, 2, 3));
    EXPECT_EQ(Pixel(120, 30), oldB) << "the other clip waits for its own repaint";
    view->InvalidateClip(nullptr);  // nothing
}

}  // namespace
}  // namespace clips_view_test
