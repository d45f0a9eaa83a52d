// The navigator's model: its scale fitted to the project, the origin kept so that the rectangle
// stays in sight, rows with hidden ones taking no height, and the document hints it follows.

#include "tests/ui/views/clips/mini_clips_fixture.h"

namespace mini_clips_test {
namespace {

class MiniClipsModelTest : public MiniClipsTest {};

TEST_F(MiniClipsModelTest, AnEmptyProjectFitsAtTwentyPixelsAQuarterNote) {
    pane.left = pane.right = 0;
    Refresh();
    EXPECT_FLOAT_EQ(view->GetScale(), 20.0f) << "end 0 and an empty mirror: start = end";
    // The 48.16 conversions follow the scale: 20 pixels a quarter note.
    EXPECT_EQ(view->TimeToX(kQuarter), 20);
    EXPECT_EQ(view->XToTime(20), kQuarter);
    EXPECT_EQ(view->PixelsToTicks(20), 960);
}

TEST_F(MiniClipsModelTest, TheScaleFitsALongProjectWithinTheLevelsBounds) {
    Clip(1, 0, 400);  // 400 quarter notes
    pane.right = 8 * kQuarter;
    Refresh();
    // Level 5 lets the project fit the width: at most 300 pixels for 400 quarters.
    EXPECT_LT(view->GetScale(), 1.0f);
    EXPECT_GE(view->GetScale(), 0.1f);
    EXPECT_EQ(view->GetOrigin(), 0);

    // Level 0 never goes below 20: the project runs past the edge and the view follows the
    // rectangle there.
    view->SetHorizontalZoom(0);
    EXPECT_FLOAT_EQ(view->GetScale(), 20.0f);
    EXPECT_EQ(view->GetHorizontalZoom(), 0);
    pane.ScrollToTime(300 * kQuarter);
    EXPECT_GT(view->GetOrigin(), 0);
    EXPECT_LE(X(pane.right), 300) << "the rectangle's right edge is in sight";
    // Back to the start: the origin goes back, never below 0.
    pane.ScrollToTime(0);
    EXPECT_EQ(view->GetOrigin(), 0);

    // The level already in force only stores the level.
    const std::int64_t origin = view->GetOrigin();
    view->SetHorizontalZoom(0);
    EXPECT_EQ(view->GetOrigin(), origin);
    EXPECT_FLOAT_EQ(view->GetScaleMin(), 20.0f);
}

TEST_F(MiniClipsModelTest, RowsStackShownBandsAndGoOnPastTheLastRowUpTo2048) {
    // Seven rows: tracks 1-4, the folder, tracks 5 and 6; 7 pixels each at level 2.
    ASSERT_EQ(view->GetRowCount(), 7);
    EXPECT_EQ(view->GetRowHeight(), 7);
    EXPECT_EQ(view->YFromRow(3), 21);
    EXPECT_EQ(view->RowFromY(22), 3);
    EXPECT_EQ(view->YFromRow(9), 63) << "virtual rows past the last continue at the same height";
    EXPECT_EQ(view->RowFromY(7 * 9 + 1), 9);
    EXPECT_EQ(view->RowFromY(1000000), CMiniClipsView::kMaxRow);

    // Track 2 hidden by the user: its row takes no height.
    ASSERT_EQ(manager.SetStripState(0, 2, FALSE), S_OK);
    EXPECT_FALSE(view->IsRowShown(1));
    EXPECT_EQ(view->YFromRow(2), 7);
    EXPECT_EQ(view->RowFromY(8), 2);
    EXPECT_EQ(view->GetRowRect(3).top, 14);
    EXPECT_EQ(view->GetShownRowCount(), 6);

    // Levels: 2, 4 or 7 pixels.
    for (const auto& [level, height] : {std::pair{0, 2}, {1, 4}, {2, 7}, {9, 2}}) {
        view->SetVerticalZoom(level);
        EXPECT_EQ(view->GetRowHeight(), height) << level;
        EXPECT_EQ(view->GetVerticalZoom(), level == 9 ? 0 : level);
    }
}

TEST_F(MiniClipsModelTest, TracksAndRowsMapBothWays) {
    EXPECT_EQ(view->RowFromTrackId(3), 2);
    EXPECT_EQ(view->TrackIdFromRow(2), 3);
    EXPECT_EQ(view->TrackIdFromRow(4), kFolderId);
    EXPECT_EQ(view->TrackIdFromRow(7), -1);
    EXPECT_EQ(view->RowFromTrackId(99), -1);
}

TEST_F(MiniClipsModelTest, TheMirrorFollowsThePaneExceptItsFrozenEdges) {
    pane.ScrollToTime(2 * kQuarter);
    std::int64_t l = 0, r = 0;
    int f = 0, b = 0;
    view->GetMirror(&l, &r, &f, &b);
    EXPECT_EQ(l, 2 * kQuarter);
    EXPECT_EQ(r, 10 * kQuarter);
    view->SetFrozenEdges(1 | 4);  // left and first row stay
    pane.ZoomToTimeRange(4 * kQuarter, 6 * kQuarter);
    pane.ScrollToRow(3);
    view->GetMirror(&l, &r, &f, &b);
    EXPECT_EQ(l, 2 * kQuarter);
    EXPECT_EQ(r, 6 * kQuarter);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(b, 5);
    // Without a clips pane the mirror is not read.
    Link(true, false);
    EXPECT_FALSE(view->ReadTrackViewExtent());
}

TEST_F(MiniClipsModelTest, TrackHintsRepaintWhatTheyName) {
    Paint();
    RECT update{};
    auto pending = [&] { return ::GetUpdateRect(view->GetSafeHwnd(), &update, FALSE); };
    ASSERT_FALSE(pending());
    view->OnUpdate(nullptr, CMiniClipsView::kHintTrack, reinterpret_cast<CObject*>(std::intptr_t{2047}));
    EXPECT_FALSE(pending()) << "the pseudo track is never drawn";
    view->OnUpdate(nullptr, CMiniClipsView::kHintTrack, reinterpret_cast<CObject*>(std::intptr_t{77}));
    EXPECT_FALSE(pending()) << "a track the project does not have";
    view->OnUpdate(nullptr, CMiniClipsView::kHintTrack, reinterpret_cast<CObject*>(std::intptr_t{3}));
    ASSERT_TRUE(pending());
    EXPECT_EQ(update.top, 14);
    EXPECT_EQ(update.bottom, 21) << "only track 3's row";
    Paint();
    view->OnUpdate(nullptr, CMiniClipsView::kHintTrack, reinterpret_cast<CObject*>(std::intptr_t{-1}));
    ASSERT_TRUE(pending());
    EXPECT_EQ(update.bottom, 120) << "-1 repaints everything";
    Paint();
    for (const LPARAM quiet : {1, 4, 9, 17, 30, 31, 40}) {
        view->OnUpdate(nullptr, quiet, nullptr);
        EXPECT_FALSE(pending()) << quiet;
    }
    view->OnUpdate(nullptr, 2, nullptr);
    EXPECT_TRUE(pending()) << "a hint it has no rule for repaints everything";
}

TEST_F(MiniClipsModelTest, TheVerticalScrollRangeCountsShownRowsAndThePanesPage) {
    pane.pageRows = 20;
    view->SetVerticalScroll(0);
    // 120 / 7 = 17 rows fit; range = 20 - 17 + 1 + 7.
    const auto& sb = view->GetScrollState();
    EXPECT_EQ(sb.page, 11);
    EXPECT_EQ(sb.max, 21);
    EXPECT_TRUE(sb.shown) << "7 x (20 + 7) pixels exceed the height";
    pane.pageRows = 0;
    view->SetVerticalScroll(0);
    EXPECT_FALSE(view->GetScrollState().shown);
}

}  // namespace
}  // namespace mini_clips_test
