// The navigator driven by real mouse input: dragging the rectangle scrolls the clips pane, its
// handles zoom it, Shift locks a move, clicks move the now time or the rectangle, and the wheel
// and scroll messages scroll the navigator's rows.

#include <QApplication>
#include <QMenu>

#include "foundation/settings/reg_key.h"
#include "tests/ui/views/clips/mini_clips_fixture.h"
#include "platform/ui/controls.h"
#include "ui/framework/app/base_app.h"

namespace mini_clips_test {
namespace {

class MiniClipsInputTest : public MiniClipsTest {
protected:
    void SetUp() override {
        MiniClipsTest::SetUp();
        Clip(1, 0, 4);
        Clip(4, 60, 20);  // 80 quarter notes
        pane.left = 8 * kQuarter;
        pane.right = 16 * kQuarter;
        pane.first = 1;
        pane.last = 3;
        Refresh();
    }
    QPoint Middle() {
        const RECT r = Frame();
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // A click whose modifier keys are held for the press and, when releaseMods keeps them, for
    // the release too.
    void Click(QPoint at, Qt::KeyboardModifiers pressMods, Qt::KeyboardModifiers releaseMods) {
        Keys(pressMods, true);
        QTest::mousePress(Widget(), Qt::LeftButton, pressMods, at);
        vexil_test::pumpUi();
        Keys(pressMods & ~releaseMods, false);
        QTest::mouseRelease(Widget(), Qt::LeftButton, releaseMods, at);
        vexil_test::pumpUi();
        Keys(releaseMods, false);
    }
};

TEST_F(MiniClipsInputTest, DraggingTheRectangleScrollsTheClipsPane) {
    const RECT before = Frame();
    const QPoint from = Middle();
    Drag(from, {from + QPoint(10, 0), from + QPoint(30, 7)});
    EXPECT_NE(std::find(pane.calls.begin(), pane.calls.end(), "time"), pane.calls.end());
    EXPECT_NE(std::find(pane.calls.begin(), pane.calls.end(), "row"), pane.calls.end());
    // The pane's left edge is the time under the rectangle's new left edge, its top row the row
    // under its new top.
    EXPECT_EQ(pane.left, view->GetOrigin() + view->XToTime(before.left + 30));
    EXPECT_EQ(pane.first, 2);
    EXPECT_GT(pane.hint38, 0) << "the pane's scrolls come back as hint 38";
    std::int64_t l = 0, r = 0;
    int f = 0, b = 0;
    view->GetMirror(&l, &r, &f, &b);
    EXPECT_EQ(l, pane.left) << "the mirror follows the pane";
    EXPECT_EQ(view->GetFrozenEdges(), 0);
    // Redrawn from the pane's extent: the rectangle lies one pixel inside the pane's left time.
    EXPECT_EQ(Frame().left, before.left + 30 + 1);
}

TEST_F(MiniClipsInputTest, TheRightHandleZoomsAndFreezesTheOtherEdges) {
    const RECT before = Frame();
    const QPoint handle(before.right - 2, (before.top + before.bottom) / 2);
    Drag(handle, {handle + QPoint(20, 0)});
    ASSERT_FALSE(pane.calls.empty());
    EXPECT_EQ(pane.calls.back(), "zoom");
    EXPECT_EQ(pane.left, 8 * kQuarter) << "the left edge stays";
    EXPECT_GT(pane.right, 16 * kQuarter);
    EXPECT_EQ(pane.first, 1);
}

TEST_F(MiniClipsInputTest, AdjustRectKeepsTheMinimumAndTheWidthLimit) {
    auto& tracker = view->GetTracker();
    RECT tiny{50, 50, 52, 51};
    tracker.AdjustRect(CRectTracker::hitBottomRight, &tiny);
    EXPECT_EQ(tiny.right - tiny.left, 10);
    EXPECT_EQ(tiny.bottom - tiny.top, 10);
    const int maxW = 300 - 2 * GetDisplayFonts().avgCharWidth;
    RECT wide{10, 0, 10 + maxW + 40, 20};
    tracker.AdjustRect(CRectTracker::hitRight, &wide);
    EXPECT_EQ(wide.right, 10 + maxW) << "the right handle stops at the width less two characters";
    RECT wideLeft{-40, 0, maxW, 20};
    tracker.AdjustRect(CRectTracker::hitLeft, &wideLeft);
    EXPECT_EQ(wideLeft.left, 0);
    RECT moved{-40, 0, maxW, 20};
    tracker.AdjustRect(CRectTracker::hitMiddle, &moved);
    EXPECT_EQ(moved.left, -40) << "a move is not limited";
}

TEST_F(MiniClipsInputTest, AResizeWhoseLeftIsNotBeforeItsRightChangesNothing) {
    // A drag cannot get there (the tracker keeps its 10 x 10 minimum): the left handle's step is
    // handed to the tracker with the left edge past the pane's right time of 16 quarters.
    auto& tracker = view->GetTracker();
    const RECT old = Frame();
    const int x = view->TimeToX(16 * kQuarter - view->GetOrigin()) + 5;
    tracker.m_rect = RECT{x, old.top, x + 12, old.bottom};
    tracker.m_nHandle = CRectTracker::hitLeft;
    tracker.m_bLive = TRUE;
    tracker.OnChangedRect(old);
    tracker.m_bLive = FALSE;
    EXPECT_TRUE(pane.calls.empty()) << "nothing asked of the pane";
    EXPECT_EQ(pane.left, 8 * kQuarter);
    EXPECT_EQ(pane.right, 16 * kQuarter);
    // The same step with the left edge before the right time zooms.
    const int y = view->TimeToX(12 * kQuarter - view->GetOrigin());
    tracker.m_rect = RECT{y, old.top, y + 12, old.bottom};
    tracker.m_bLive = TRUE;
    tracker.OnChangedRect(old);
    tracker.m_bLive = FALSE;
    ASSERT_EQ(pane.calls.size(), 1u);
    EXPECT_EQ(pane.calls[0], "zoom");
    EXPECT_EQ(pane.right, 16 * kQuarter);
}

TEST_F(MiniClipsInputTest, AHandleDragNeverMakesTheRectangleSmallerThanTenByTen) {
    const RECT before = Frame();
    const QPoint corner(before.right - 2, before.bottom - 2);
    Drag(corner, {QPoint(before.left - 30, before.top - 30)});
    // The drag ended with a rectangle of 10 x 10 from the top-left: the pane's extent is that.
    EXPECT_EQ(pane.right, view->GetOrigin() + view->XToTime(before.left + 10 + 1));
}

TEST_F(MiniClipsInputTest, MovingPastTheLeftEdgeScrollsInStepsNeverBeforeZero) {
    view->SetHorizontalZoom(0);  // 20 pixels a quarter: 80 quarters run past the edge
    pane.ScrollToTime(40 * kQuarter);
    Paint();
    const std::int64_t origin = view->GetOrigin();
    ASSERT_GT(origin, 0);
    pane.origins.clear();
    // Held 10 pixels past the left edge: the origin steps back while the drag lasts.
    const QPoint from = Middle();
    Drag(from, {QPoint(from.x() - Frame().left - 10, from.y()), QPoint(from.x() - Frame().left - 10, from.y() + 1)});
    EXPECT_LT(view->GetOrigin(), origin);
    const std::int64_t step = view->PixelsToTicks(16) << 16;
    std::int64_t previous = origin;
    for (const std::int64_t o : pane.origins) {
        EXPECT_LE(previous - o, step) << "at most 16 pixels a step";
        previous = o;
    }
    EXPECT_GE(view->GetOrigin(), 0);
    // Far to the left, long enough: the origin ends at time 0 and the pane at 0.
    for (int i = 0; i < 60 && view->GetOrigin() > 0; ++i)
        Drag(Middle(), {QPoint(-300, Middle().y()), QPoint(-310, Middle().y())});
    EXPECT_EQ(view->GetOrigin(), 0);
    EXPECT_EQ(pane.left, 0);
}

TEST_F(MiniClipsInputTest, ShiftsFirstVerticalStepLocksTheMoveToRows) {
    const std::int64_t left = pane.left;
    const QPoint from = Middle();
    Drag(from, {from + QPoint(0, 7), from + QPoint(40, 14)}, Qt::ShiftModifier);
    EXPECT_EQ(pane.left, left) << "no time movement once locked to rows";
    EXPECT_EQ(pane.first, 3);
    // Without Shift the same path moves in time as well.
    const QPoint again = Middle();
    Drag(again, {again + QPoint(0, 7), again + QPoint(40, 14)});
    EXPECT_NE(pane.left, left);
}

TEST_F(MiniClipsInputTest, WithoutAClipsPaneADragChangesNothing) {
    Link(true, false);
    const RECT before = Frame();
    const QPoint from = Middle();
    Drag(from, {from + QPoint(30, 7)});
    EXPECT_TRUE(pane.calls.empty());
    EXPECT_EQ(Frame().left, before.left) << "redrawn at the mirrored extent";
}

TEST_F(MiniClipsInputTest, ControlClickMovesTheNowTimeOnlyWhileControlIsHeld) {
    const QPoint at(250, 40);
    Click(at, Qt::ControlModifier, Qt::NoModifier);
    EXPECT_EQ(ruler.nowSets, 0) << "Control released before the button";
    Click(at, Qt::ControlModifier, Qt::ControlModifier);
    EXPECT_EQ(ruler.nowSets, 1);
    EXPECT_EQ(ruler.nowSet, view->GetOrigin() + view->XToTime(250));
    EXPECT_TRUE(pane.calls.empty()) << "a Control-click does not move the rectangle";
}

TEST_F(MiniClipsInputTest, APlainClickMovesTheRectangleThereWhileTheOptionIsOn) {
    ASSERT_TRUE(CMiniClipsView::GetLeftClickMovesRect());
    Click(QPoint(250, 8), Qt::NoModifier, Qt::NoModifier);
    EXPECT_EQ(pane.left, view->GetOrigin() + view->XToTime(250));
    EXPECT_EQ(pane.first, 1);
    // Below the last row: the last row.
    Click(QPoint(250, 110), Qt::NoModifier, Qt::NoModifier);
    EXPECT_EQ(pane.first, 6);

    // The option off (command 33998): a plain click does nothing, and the registry keeps it.
    view->SendMessage(WM_COMMAND, CMiniClipsView::kCmdLeftClickMovesRect, 0);
    EXPECT_FALSE(CMiniClipsView::GetLeftClickMovesRect());
    {
        CAppRegKey key(u"MiniClipsView", 0, kRegRootCurrentUser, FALSE);
        EXPECT_EQ(key.GetDWord(u"LeftClickMovesRect", 7), 0u);
    }
    pane.calls.clear();
    Click(QPoint(200, 8), Qt::NoModifier, Qt::NoModifier);
    EXPECT_TRUE(pane.calls.empty());
    view->SendMessage(WM_COMMAND, CMiniClipsView::kCmdLeftClickMovesRect, 0);
    EXPECT_TRUE(CMiniClipsView::GetLeftClickMovesRect());
}

TEST_F(MiniClipsInputTest, AltDrawsANewRectangleAndZoomsThePaneToIt) {
    Drag(QPoint(200, 2), {QPoint(240, 20), QPoint(260, 30)}, Qt::AltModifier);
    ASSERT_GE(pane.calls.size(), 2u);
    EXPECT_EQ(pane.calls[0], "zoom");
    EXPECT_EQ(pane.calls[1], "rows");
    EXPECT_EQ(pane.left, view->GetOrigin() + view->XToTime(200));
    EXPECT_EQ(pane.first, 0);
    EXPECT_EQ(pane.last, 4);
}

TEST_F(MiniClipsInputTest, TheWheelAndScrollMessagesScrollTheRows) {
    const HWND hwnd = view->GetSafeHwnd();
    RECT before{};
    ::GetClientRect(hwnd, &before);
    pane.pageRows = 20;
    view->SetVerticalScroll(0);
    ASSERT_TRUE(view->GetScrollState().shown);
    // The values are the window's own bar's, which takes its room from the client area.
    RECT client{};
    ::GetClientRect(hwnd, &client);
    EXPECT_LT(client.right, before.right) << "the bar is shown beside the rows";
    ::SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 0), 0);
    EXPECT_EQ(view->GetTopRow(), 1) << "a delta of 0 scrolls down";
    EXPECT_EQ(::GetScrollPos(hwnd, SB_VERT), 1) << "the bar's thumb follows";
    ::SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(view->GetTopRow(), 0);
    EXPECT_FALSE(view->OnScroll(VerticalScrollCode(SB_LINEUP), 0, TRUE)) << "already at the top";
    ::SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    EXPECT_EQ(view->GetTopRow(), 7 + 1 + 20 - 17);
    EXPECT_FALSE(view->OnScroll(VerticalScrollCode(SB_THUMBTRACK), 11, TRUE)) << "thumb at the current place";
    EXPECT_TRUE(view->OnScroll(VerticalScrollCode(SB_PAGEUP), 0, FALSE));
    EXPECT_EQ(view->GetTopRow(), 11) << "asked without scrolling";
    // A drag of the bar's own thumb scrolls the rows.
    SCROLLINFO track{sizeof(SCROLLINFO), SIF_PAGE | SIF_RANGE, 0, 0, 0, 0, 0};
    ASSERT_TRUE(::GetScrollInfo(hwnd, SB_VERT, &track));
    EXPECT_EQ(track.nMax, 2 * 11 - 1);
    EXPECT_EQ(track.nPage, 11u);
    ::SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 4), 0);
    EXPECT_EQ(view->GetTopRow(), 4);
    EXPECT_EQ(::GetScrollPos(hwnd, SB_VERT), 4);
    // With the bar hidden nothing scrolls, and the client area has its room back.
    pane.pageRows = 0;
    view->SetVerticalScroll(0);
    EXPECT_FALSE(view->OnScroll(VerticalScrollCode(SB_LINEDOWN), 0, TRUE));
    ::GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, before.right);
}

TEST_F(MiniClipsInputTest, TheRectanglesEdgesAndCornersShowTheirOwnCursors) {
    const RECT r = Frame();
    const int midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
    const struct {
        QPoint at;
        UINT cursor;
    } cases[] = {
        {QPoint(r.right - 2, midY), CMiniClipsView::kCursorEdgeWE},
        {QPoint(r.left + 1, midY), CMiniClipsView::kCursorEdgeWE},
        {QPoint(midX, r.bottom - 2), CMiniClipsView::kCursorEdgeNS},
        {QPoint(r.left + 1, r.top + 1), CMiniClipsView::kCursorNWSE},
        {QPoint(r.right - 2, r.bottom - 2), CMiniClipsView::kCursorNWSE},
        {QPoint(r.right - 2, r.top + 1), CMiniClipsView::kCursorNESW},
    };
    std::vector<HCURSOR> seen;
    for (const auto& c : cases) {
        const HCURSOR picture = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(c.cursor));
        ASSERT_NE(picture, nullptr) << "cursor " << c.cursor << " has a picture";
        QTest::mouseMove(Widget(), c.at);
        vexil_test::pumpUi();
        EXPECT_EQ(::GetCursor(), picture) << c.cursor << " at " << c.at.x() << "," << c.at.y();
        if (std::find(seen.begin(), seen.end(), picture) == seen.end())
            seen.push_back(picture);
    }
    EXPECT_EQ(seen.size(), 4u) << "four pictures of their own";
    QTest::mouseMove(Widget(), QPoint(midX, midY));
    vexil_test::pumpUi();
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_SIZEALL))) << "inside: the move cursor";
}

TEST_F(MiniClipsInputTest, NoContextMenuOpensWhileTheMouseIsCaptured) {
    ::SetCapture(view->GetSafeHwnd());
    QTest::mouseClick(Widget(), Qt::RightButton, {}, QPoint(40, 40));
    vexil_test::pumpUi();
    EXPECT_EQ(vexil_test::visibleTopLevel<QMenu>(), nullptr);
    ::ReleaseCapture();
}

}  // namespace
}  // namespace mini_clips_test
