// The navigator over the program's track view with its real time ruler: dragging the navigator's
// rectangle scrolls the ruler and the clips pane together, and its right handle zooms them so
// that the pane's right edge is the time under the handle.

#include "tests/ui/views/time/x_time_ruler_fixture.h"

#include <cmath>

#include "tests/support/ui_modal_driver.h"
#include "ui/views/clips/mini_clips_frames.h"
#include "ui/views/clips/mini_clips_view.h"

namespace ruler_test {
namespace {

class RulerNavigatorTest : public RulerFrameTest {
protected:
    void SetUp() override {
        RulerFrameTest::SetUp();
        ASSERT_TRUE(RegisterNavigatorViewType());
        GetRarurezeViewFactory()->SetDefaultHost(GUID_NULL);
        NewProject(3);
        ASSERT_FALSE(HasFatalFailure());
        NoteClip(ids[0], 200, 40);
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, ID_VIEW_NAVIGATOR, 0);
        Pump();
        auto* base = dynamic_cast<CBaseDocument*>(doc);
        auto* part = dynamic_cast<CRarurezeViewFrame*>(GetRarurezeViewFactory()->GetOpenView(base));
        ASSERT_NE(part, nullptr);
        nav = part->GetMiniClipsView();
        ASSERT_NE(nav, nullptr);
        ::MoveWindow(part->GetFrameWindow()->m_hWnd, 0, 0, 600, 200, TRUE);
        nav->SetVerticalZoom(2);
        Pump();
        CMiniClipsView::TrackViewLink link;
        ASSERT_TRUE(nav->FindTrackView(&link));
        ASSERT_EQ(link.pane, static_cast<IClipsNavigation*>(clips));
        nav->ReadTrackViewExtent();
        nav->Invalidate(TRUE);
        Pump();
    }
    QWidget* NavWidget() { return platform::ui::qt::widgetOf(nav->GetSafeHwnd()); }
    void NavDrag(QPoint from, std::vector<QPoint> path) {
        std::vector<vexil_test::ModalStep> steps;
        for (const QPoint& p : path)
            steps.push_back([this, p] {
                QTest::mouseEvent(QTest::MouseMove, NavWidget(), Qt::NoButton, Qt::NoModifier, p);
                return true;
            });
        const QPoint end = path.back();
        steps.push_back([this, end] {
            QTest::mouseRelease(NavWidget(), Qt::LeftButton, Qt::NoModifier, end);
            return true;
        });
        vexil_test::whenModal(std::move(steps));
        QTest::mousePress(NavWidget(), Qt::LeftButton, Qt::NoModifier, from);
        Pump();
    }
    static std::int64_t WholeTick(std::int64_t t) { return ((t + 0x8000) >> 16) << 16; }

    CMiniClipsView* nav = nullptr;
};

TEST_F(RulerNavigatorTest, TheRectangleScrollsAndZoomsTheRulerAndTheClipsPaneTogether) {
    ASSERT_EQ(ruler->GetOriginTime(), 0);
    const RECT before = nav->GetTracker().m_rect;
    const QPoint middle((before.left + before.right) / 2, (before.top + before.bottom) / 2);
    NavDrag(middle, {middle + QPoint(10, 0), middle + QPoint(40, 0)});
    const std::int64_t left = WholeTick(nav->GetOrigin() + nav->XToTime(before.left + 40));
    ASSERT_GT(left, 0);
    // The ruler takes the whole tick to its own time grid: within a tick of it.
    EXPECT_NEAR(static_cast<double>(ruler->GetOriginTime()), static_cast<double>(left), 65536.0)
        << "the ruler scrolled to the rectangle's left edge";
    EXPECT_EQ(clips->GetFirstVisibleTime(), ruler->GetOriginTime()) << "and the clips pane with it";

    // The right handle dragged further right: the ruler zooms out so that the pane shows from
    // the same left edge to the time under the handle.
    const float zoom = ruler->GetZoom();
    const RECT r = nav->GetTracker().m_rect;
    const QPoint handle(r.right - 2, (r.top + r.bottom) / 2);
    NavDrag(handle, {handle + QPoint(20, 0), handle + QPoint(60, 0)});
    EXPECT_LT(ruler->GetZoom(), zoom) << "a wider range: fewer pixels a quarter";
    EXPECT_EQ(clips->GetFirstVisibleTime(), ruler->GetOriginTime());
    std::int64_t l = 0, rt = 0;
    int first = 0, last = 0;
    ASSERT_TRUE(clips->GetVisibleRange(&l, &rt, &first, &last));
    RECT client{};
    nav->GetClientRect(&client);
    const std::int64_t wanted = nav->GetOrigin() + nav->XToTime(std::min<int>(handle.x() + 60, client.right));
    // Within a few of the navigator's pixels (the handle grips the edge 2 pixels inside).
    EXPECT_NEAR(static_cast<double>(rt), static_cast<double>(wanted), static_cast<double>(nav->XToTime(4)))
        << "the pane shows the range the rectangle now covers";
}

}  // namespace
}  // namespace ruler_test
