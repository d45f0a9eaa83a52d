// The navigator over the program's own track view: dragging its rectangle by the mouse scrolls
// the real clips pane (its left-edge time, its top row and its painted clips follow), its handles
// zoom the pane's time and its rows, and the navigator's rectangle follows the pane back.

#include "tests/ui/views/clips/clips_frame_fixture.h"

#include <QTest>

#include <vector>

#include "platform/ui/qt/bridge.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/clips/clip_project_helpers.h"
#include "ui/views/clips/mini_clips_frames.h"
#include "ui/views/clips/mini_clips_view.h"
#include "ui/views/track/tv_track_view.h"

namespace {

using clip_project::kQuarterTicks;

class NavigatorTrackViewTest : public clip_project::ClipsViewFrameTest {
protected:
    void SetUp() override {
        SetScreenColorTable(&colours_);
        ClipsViewFrameTest::SetUp();
        ASSERT_TRUE(RegisterNavigatorViewType());
        GetRarurezeViewFactory()->SetDefaultHost(GUID_NULL);
        OpenTrackViewWithTracks();
        ASSERT_FALSE(HasFatalFailure());
        // Rows taller than a third of the pane: not all of them fit.
        for (int row = 0; row < 3; ++row)
            ASSERT_EQ(frame_->GetStateManager()->SetRowHeight(0, row, 300, kStripUserSized), S_OK);
        // A short clip at the start of the first track and a long one far to the right on the last.
        clip_ = clip_project::NoteClip(doc_->GetSeq(), 101, 60, 20);
        clip_project::NoteClip(doc_->GetSeq(), 103, 300, 40);
        doc_->UpdateAllViews(nullptr, 20, nullptr);
        Pump();
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, ID_VIEW_NAVIGATOR, 0);
        Pump();
        auto* part = dynamic_cast<CRarurezeViewFrame*>(GetRarurezeViewFactory()->GetOpenView(doc_));
        ASSERT_NE(part, nullptr);
        view_ = part->GetMiniClipsView();
        ASSERT_NE(view_, nullptr);
        // The navigator has room for every row; the track view is active again, as the user leaves it.
        ::MoveWindow(part->GetFrameWindow()->m_hWnd, 0, 0, 600, 200, TRUE);
        Pump();
        CMiniClipsView::TrackViewLink link;
        ASSERT_TRUE(view_->FindTrackView(&link));
        ASSERT_EQ(link.pane, static_cast<IClipsNavigation*>(pane_)) << "the real clips pane";
        view_->SetVerticalZoom(2);  // the tallest rows: room for a press inside the rectangle
        view_->ReadTrackViewExtent();
        view_->Invalidate(TRUE);
        Pump();
    }
    void TearDown() override {
        ClipsViewFrameTest::TearDown();
        SetScreenColorTable(nullptr);
    }
    // Every screen colour its own.
    class DistinctColours final : public IScreenColorTable {
    public:
        COLORREF GetColorFromTable(int index) override { return RGB(index % 256, (index * 7) % 256, 90); }
    };
    RECT Frame() { return view_->GetTracker().m_rect; }
    QWidget* Widget() { return platform::ui::qt::widgetOf(view_->GetSafeHwnd()); }
    // A press at `from`, moves along the path inside the tracker's loop, and the release.
    void Drag(QPoint from, std::vector<QPoint> path) {
        std::vector<vexil_test::ModalStep> steps;
        for (const QPoint& p : path)
            steps.push_back([this, p] {
                QTest::mouseEvent(QTest::MouseMove, Widget(), Qt::NoButton, Qt::NoModifier, p);
                return true;
            });
        const QPoint end = path.empty() ? from : path.back();
        steps.push_back([this, end] {
            QTest::mouseRelease(Widget(), Qt::LeftButton, Qt::NoModifier, end);
            return true;
        });
        vexil_test::whenModal(std::move(steps));
        QTest::mousePress(Widget(), Qt::LeftButton, Qt::NoModifier, from);
        Pump();
    }
    static std::int64_t WholeTick(std::int64_t t) { return ((t + 0x8000) >> 16) << 16; }
    COLORREF PanePixel(int x, int y) {
        pane_->UpdateWindow();
        return clip_project::WindowPixel(pane_->GetSafeHwnd(), x, y);
    }

    DistinctColours colours_;
    CStream* clip_ = nullptr;
    CMiniClipsView* view_ = nullptr;
};

TEST_F(NavigatorTrackViewTest, DraggingTheRectangleScrollsTheRealClipsPaneAndItsPicture) {
    std::int64_t left = 0, right = 0;
    int first = 0, last = 0;
    ASSERT_TRUE(pane_->GetVisibleRange(&left, &right, &first, &last));
    ASSERT_EQ(left, 0);
    ASSERT_EQ(first, 0);
    // The first track's clip lies at 60 quarters: 600 pixels in, past the pane's right edge.
    RECT clip{};
    ASSERT_TRUE(pane_->GetClipRect(0, clip_, &clip));
    ASSERT_EQ(clip.left, 600);
    const int y = (clip.top + clip.bottom) / 2;
    const COLORREF ground = GetColorFromTable(CClipsView::kColorBackground);
    ASSERT_EQ(PanePixel(150, y), ground);

    // The rectangle dragged right by 40 pixels and down by one row.
    const RECT before = Frame();
    const QPoint from((before.left + before.right) / 2, (before.top + before.bottom) / 2);
    const int rowStep = view_->ClientYFromRow(1) - view_->ClientYFromRow(0);
    ASSERT_GT(rowStep, 0);
    Drag(from, {from + QPoint(10, 0), from + QPoint(40, rowStep)});

    const std::int64_t expected = WholeTick(view_->GetOrigin() + view_->XToTime(before.left + 40));
    ASSERT_GT(expected, 0);
    EXPECT_EQ(pane_->GetFirstVisibleTime(), expected) << "the pane's left edge follows the rectangle";
    ASSERT_TRUE(pane_->GetVisibleRange(&left, &right, &first, &last));
    EXPECT_EQ(left, expected);
    EXPECT_EQ(first, 1) << "the top row follows the rectangle's top";
    EXPECT_EQ(pane_->GetFirstVisibleRow(), 1);
    EXPECT_EQ(frame_->GetTrackView()->GetTopRow(), 1) << "the strip pane scrolled with it";
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    ASSERT_TRUE(::GetScrollInfo(pane_->GetSafeHwnd(), SB_HORZ, &info));
    EXPECT_EQ(info.nPos, static_cast<int>(expected >> 16)) << "the pane's bar holds the left edge";

    // The navigator's mirror came back through hint 38.
    std::int64_t l = 0, r = 0;
    int f = 0, b = 0;
    view_->GetMirror(&l, &r, &f, &b);
    EXPECT_EQ(l, expected);
    EXPECT_EQ(f, 1);

    // Painted: row 0 is scrolled away, so the clip is looked for in the pane's row 0 again after
    // scrolling back up by the rectangle.
    const RECT moved = Frame();
    const QPoint up((moved.left + moved.right) / 2, (moved.top + moved.bottom) / 2);
    Drag(up, {up + QPoint(0, -rowStep / 2), up + QPoint(0, -rowStep)});
    ASSERT_EQ(pane_->GetFirstVisibleRow(), 0);
    ASSERT_TRUE(pane_->GetClipRect(0, clip_, &clip));
    const int shifted = static_cast<int>((60 * kQuarterTicks - pane_->GetFirstVisibleTime()) * 10 / kQuarterTicks);
    EXPECT_EQ(clip.left, shifted) << "the clip moved left by the new left time";
    ASSERT_GT(clip.left, 2);
    ASSERT_LT(clip.left + 5, 450);
    EXPECT_NE(PanePixel(clip.left + 5, y), ground) << "the clip is painted at its new place";
    EXPECT_EQ(PanePixel(clip.left - 2, y), ground) << "and the ground before it";
}

TEST_F(NavigatorTrackViewTest, TheRightHandleZoomsTheRulerAndTheBottomHandleResizesTheRows) {
    ITimeRuler* ruler = frame_->GetTimeRuler();
    ASSERT_NE(ruler, nullptr);
    const float zoomBefore = ruler->GetZoom();
    std::int64_t left = 0, right = 0;
    int first = 0, last = 0;
    ASSERT_TRUE(pane_->GetVisibleRange(&left, &right, &first, &last));
    ASSERT_GE(last, 1);
    ASSERT_LT(last, 2) << "the three rows of 300 pixels do not all fit";

    // The right handle dragged 30 pixels right: the pane's time zooms to the wider range.
    RECT r = Frame();
    const QPoint handle(r.right - 2, (r.top + r.bottom) / 2);
    Drag(handle, {handle + QPoint(30, 0)});
    const std::int64_t wanted = view_->GetOrigin() + view_->XToTime(handle.x() + 30);
    RECT client{};
    pane_->GetClientRect(&client);
    const double expectedZoom = client.right / (static_cast<double>(wanted - left) / kQuarterTicks);
    EXPECT_NE(ruler->GetZoom(), zoomBefore);
    EXPECT_NEAR(ruler->GetZoom(), expectedZoom, expectedZoom * 0.05) << "the range fills the pane";
    EXPECT_EQ(pane_->GetFirstVisibleTime(), 0) << "the left edge stays";
    auto* fader = dynamic_cast<CZoomFader*>(frame_->GetControl(ID_TV_TIME_FADER));
    ASSERT_NE(fader, nullptr);
    EXPECT_FLOAT_EQ(fader->GetPos(), ruler->GetZoom()) << "the time fader follows";
    // A range narrower than the ruler's largest zoom allows changes nothing, not even the left edge.
    const float zoomed = ruler->GetZoom();
    pane_->ZoomToTimeRange(4 * kQuarterTicks, 4 * kQuarterTicks + 1);
    EXPECT_EQ(ruler->GetZoom(), zoomed);
    EXPECT_EQ(pane_->GetFirstVisibleTime(), 0);

    // The bottom handle dragged down by a row: the rows shrink until the third shows too.
    ASSERT_EQ(pane_->GetRowHeight(0), 300);
    const int rowStep = view_->ClientYFromRow(1) - view_->ClientYFromRow(0);
    r = Frame();
    QPoint bottom((r.left + r.right) / 2, r.bottom - 1);
    Drag(bottom, {bottom + QPoint(0, rowStep / 2), bottom + QPoint(0, rowStep)});
    ASSERT_TRUE(pane_->GetVisibleRange(&left, &right, &first, &last));
    EXPECT_EQ(first, 0);
    EXPECT_GE(last, 2);
    const int shrunk = pane_->GetRowHeight(0);
    EXPECT_LT(shrunk, 300);
    EXPECT_EQ(pane_->GetRowHeight(2), shrunk) << "all rows change alike";
    EXPECT_EQ(frame_->GetTrackView()->GetRowHeight(0), shrunk) << "the strips with them";

    // And up by a row again: the rows grow until the third is gone.
    r = Frame();
    bottom = QPoint((r.left + r.right) / 2, r.bottom - 1);
    // The rectangle's bottom edge is the first pixel below its last row: above the third row's top.
    Drag(bottom, {bottom + QPoint(0, -rowStep / 2), bottom + QPoint(0, -rowStep - 2)});
    ASSERT_TRUE(pane_->GetVisibleRange(&left, &right, &first, &last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1);
    EXPECT_GT(pane_->GetRowHeight(0), shrunk);
}

}  // namespace
