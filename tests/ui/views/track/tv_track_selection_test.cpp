// Selecting tracks in the track pane with real mouse input on the strips' selection areas:
// plain clicks (the only selected track deselected, one of several kept alone), folder clicks,
// Ctrl toggles, Shift ranges from a selected anchor, sweeps selecting and retreating (also
// across the anchor in one move), holding the pointer below the pane scrolling a row each
// 100 ms of the platform clock, and double clicks selecting all rows, then none.

#include <gtest/gtest.h>

#include "platform/system/clock.h"
#include "tests/ui/views/track/tv_track_pane_fixture.h"

namespace track_pane_test {
namespace {

class SelectionTest : public TrackPaneTest {
protected:
    std::vector<CString> Script() { return pane->GetRecordedScript(); }
    // A press on a row's selection area, moves to other rows' selection areas (pane
    // coordinates go through the strip under the press, which the pane's capture takes over)
    // and no release yet.
    void PressRow(int row, Qt::KeyboardModifiers mods = {}) { Press(StripAt(row), SelectionPoint(), mods); }
    void MoveToPaneY(int y) {
        QTest::mouseMove(Widget(pane), QPoint(10, y));
        strip_test::stripPump();
    }
    void ReleaseAtPaneY(int y) {
        QTest::mouseRelease(Widget(pane), Qt::LeftButton, {}, QPoint(10, y));
        strip_test::stripPump();
    }
    void Select(std::vector<std::int32_t> ids) {
        for (std::int32_t id : ids)
            selection->SelectTrack(id, TRUE, 0, static_cast<std::uint32_t>(-1));
    }
};

TEST_F(SelectionTest, PlainClicksSelectOneTrackAndDeselectTheOnlySelectedOne) {
    ClickRow(1);
    EXPECT_EQ(SelectedTracks(), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(Script(), (std::vector<CString>{u"(TrackSelect 1 1)"}));
    // Clicking the only selected track deselects it: a 0 and no 1 after it.
    ClickRow(1);
    EXPECT_TRUE(SelectedTracks().empty());
    EXPECT_EQ(Script(), (std::vector<CString>{u"(TrackSelect 1 1)", u"(TrackSelect 0 1)"}));
    // One of several selected: it alone stays selected, 0 first, then 1.
    Select({1, 2, 4});
    ClickRow(3);
    EXPECT_EQ(SelectedTracks(), (std::vector<std::int32_t>{4}));
    EXPECT_EQ(Script().back(), CString(u"(TrackSelect 1 3)"));
    EXPECT_EQ(Script()[Script().size() - 2], CString(u"(TrackSelect 0 3)"));
}

TEST_F(SelectionTest, FolderClicksSelectAllMembersOrClearTheSelection) {
    MakeFolder({3, 4});
    Rebuild();
    ASSERT_NE(dynamic_cast<CTVFolderTrackStrip*>(StripAt(2)), nullptr);
    Select({1});
    ClickRow(2);
    EXPECT_EQ(SelectedTracks(), (std::vector<std::int32_t>{3, 4}));
    // One member selected counts as the folder selected: a click clears everything.
    selection->SelectTrack(4, FALSE, 0, static_cast<std::uint32_t>(-1));
    Select({1});
    ClickRow(2);
    EXPECT_TRUE(SelectedTracks().empty());
}

TEST_F(SelectionTest, CtrlClicksToggleWithoutTouchingOthers) {
    Select({1});
    ClickRow(2, Qt::ControlModifier);
    EXPECT_EQ(SelectedTracks(), (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(Script().back(), CString(u"(TrackSelect 1 3)"));  // the id, not the row
    ClickRow(2, Qt::ControlModifier);
    EXPECT_EQ(SelectedTracks(), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(Script().back(), CString(u"(TrackSelect 0 3)"));
}

TEST_F(SelectionTest, ShiftClickSelectsTheVisibleRangeFromASelectedAnchor) {
    ClickRow(0);
    SetHideFlags(2, CStripSizeInfo::kHiddenByUser);
    pane->LayoutStrips(FALSE, 0, FALSE, FALSE);
    Select({4});
    // Row 3 now sits at pane y 36..54 (row 2 hidden).
    ClickRow(3, Qt::ShiftModifier);
    EXPECT_EQ(SelectedTracks(), (std::vector<std::int32_t>{1, 2, 4}));
    EXPECT_EQ(Script().back(), CString(u"(TrackSelect 1 3)"));
}

TEST_F(SelectionTest, SweepsSelectGoingAwayAndDeselectComingBack) {
    PressRow(0);
    MoveToPaneY(18 * 2 + 9);
    EXPECT_EQ(SelectedTracks(), (std::vector<std::int32_t>{1, 2, 3}));
    // Back up to row 1: row 2 is deselected, the row under the pointer stays.
    MoveToPaneY(18 + 9);
    EXPECT_EQ(SelectedTracks(), (std::vector<std::int32_t>{1, 2}));
    ReleaseAtPaneY(18 + 9);
    // Moves after the release select nothing.
    MoveToPaneY(18 * 3 + 9);
    EXPECT_EQ(SelectedTracks(), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(SelectionTest, ASweepCrossingTheAnchorInOneMoveIsARetreat) {
    PressRow(2);
    MoveToPaneY(18 * 3 + 9);
    EXPECT_EQ(SelectedTracks(), (std::vector<std::int32_t>{3, 4}));
    // From row 3 to row 0 in one move: rows 3 down to 1 are deselected, nothing beyond the
    // anchor is selected.
    MoveToPaneY(9);
    EXPECT_TRUE(SelectedTracks().empty());
    ReleaseAtPaneY(9);
}

TEST_F(SelectionTest, HoldingBelowThePaneScrollsARowEachHundredMilliseconds) {
    platform::ManualClock clock(1000);
    RECT client;
    pane->GetClientRect(&client);
    for (int row = 0; row < 4; ++row)
        ASSERT_EQ(manager.SetRowHeight(0, row, client.bottom / 2, kStripUserSized), S_OK);
    pane->LayoutStrips(FALSE, 0, FALSE, FALSE);
    pane->UpdateScrollRange();
    PressRow(0);
    MoveToPaneY(client.bottom + 20);
    EXPECT_EQ(pane->GetTopRow(), 1);
    clock.advance(50);
    strip_test::stripPump();
    EXPECT_EQ(pane->GetTopRow(), 1);
    clock.advance(50);
    strip_test::stripPump();
    EXPECT_EQ(pane->GetTopRow(), 2);
    EXPECT_EQ(SelectedTracks(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    ReleaseAtPaneY(client.bottom + 20);
    clock.advance(200);
    strip_test::stripPump();
    EXPECT_EQ(pane->GetTopRow(), 2);
}

TEST_F(SelectionTest, DoubleClicksSelectEveryRowTheUserShowsThenNone) {
    const std::int32_t folder = MakeFolder({4});
    Rebuild();
    pane->SetFolderState(folder, FALSE);
    SetHideFlags(1, CStripSizeInfo::kHiddenByUser);
    pane->LayoutStrips(FALSE, 0, FALSE, FALSE);
    strip_test::stripPump();
    QTest::mouseDClick(Widget(StripAt(0)), Qt::LeftButton, {}, SelectionPoint());
    strip_test::stripPump();
    // Row 4 (track 4) lies in the closed folder and counts; the user-hidden track 2 does not.
    EXPECT_EQ(SelectedTracks(), (std::vector<std::int32_t>{1, 3, 4}));
    EXPECT_EQ(Script().back(), CString(u"(TrackSelect 1 -1)"));
    QTest::mouseDClick(Widget(StripAt(0)), Qt::LeftButton, {}, SelectionPoint());
    strip_test::stripPump();
    EXPECT_TRUE(SelectedTracks().empty());
}

// The header bands as the pane paints them after real clicks on the number fields: the current
// track's tiles on the strip made current and the plain tiles on the other; while a track is
// selected its number field has tiles of its own and the rest of its band the tiles it had.
TEST_F(SelectionTest, HeaderTilesShowTheCurrentTrackAndTheSelectedTracksNumberField) {
    auto tile = [](UINT id) { return PicturePixel(id, 0, 9); };
    const COLORREF plain = tile(CTVStripBase::kTilePicture), current = tile(CTVStripBase::kCurrentTilePicture),
                   number = tile(CTVTrackStrip::kSelectedNumberTilePicture);
    ASSERT_NE(plain, current);
    ASSERT_NE(number, plain);
    ASSERT_NE(number, current);
    // In a strip's band: left in the number field (clear of the number and the separator), and
    // the first column right of it (left of the icon).
    auto field = [&](int row) {
        auto* strip = dynamic_cast<CTVTrackStrip*>(StripAt(row));
        EXPECT_NE(strip, nullptr);
        const RECT r = PaneRect(strip);
        return PanePixel(r.left + strip->GetNumberField().left + 2, r.top + 9);
    };
    auto rightOfField = [&](int row) {
        auto* strip = dynamic_cast<CTVTrackStrip*>(StripAt(row));
        EXPECT_NE(strip, nullptr);
        const RECT r = PaneRect(strip);
        return PanePixel(r.left + strip->GetNumberField().right, r.top + 9);
    };

    ClickRow(1);
    ASSERT_EQ(SelectedTracks(), (std::vector<std::int32_t>{2}));
    ASSERT_EQ(doc->GetCurrentTrack(), 2);
    EXPECT_EQ(field(1), number);
    EXPECT_EQ(rightOfField(1), current);
    EXPECT_EQ(field(0), plain);
    EXPECT_EQ(rightOfField(0), plain);

    // Deselected, it stays current: its whole band in the current tiles.
    ClickRow(1);
    ASSERT_TRUE(SelectedTracks().empty());
    ASSERT_EQ(doc->GetCurrentTrack(), 2);
    EXPECT_EQ(field(1), current);
    EXPECT_EQ(rightOfField(1), current);

    // A Ctrl+click selects the first track and makes it current; the second goes plain.
    ClickRow(0, Qt::ControlModifier);
    ASSERT_EQ(SelectedTracks(), (std::vector<std::int32_t>{1}));
    ASSERT_EQ(doc->GetCurrentTrack(), 1);
    EXPECT_EQ(field(0), number);
    EXPECT_EQ(rightOfField(0), current);
    EXPECT_EQ(field(1), plain);
    EXPECT_EQ(rightOfField(1), plain);
}

}  // namespace
}  // namespace track_pane_test
