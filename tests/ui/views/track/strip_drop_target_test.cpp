// The strip's drop target hands drags to its target control: refused without one or when the
// control turns the data down, copied with Ctrl and moved without, the drop and the leaving
// passed on.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>

#include <vector>

#include "platform/ui/ole_drop.h"
#include "platform/ui/win_consts.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "ui/views/track/tv_control.h"
#include "ui/views/track/tv_drop_target.h"

namespace strip_test {
namespace {

class DropTakingControl final : public CTVControl {
public:
    using CTVControl::CTVControl;
    BOOL OnDragEnter(const POINT*, COleDataObject*) override { return takesEnter; }
    BOOL OnDragOver(const POINT* at, COleDataObject*) override {
        overPoints.push_back(*at);
        return takesOver;
    }
    BOOL OnDrop(const POINT*, COleDataObject*, DROPEFFECT effect) override {
        drops.push_back(effect);
        return TRUE;
    }
    void OnDragLeave() override { ++leaves; }
    BOOL takesEnter = TRUE;
    BOOL takesOver = TRUE;
    std::vector<POINT> overPoints;
    std::vector<DROPEFFECT> drops;
    int leaves = 0;
};

using StripDropTargetTest = StripViewTest;

TEST_F(StripDropTargetTest, DragsReachTheTargetControlWithCopyOrMove) {
    CTVStripBase* strip = view->Strip(0);
    ASSERT_NE(strip, nullptr);
    CTVDropTarget target;
    COleDataObject data;
    const POINT at{12, 7};
    // No control: every drag is refused and a drop fails.
    EXPECT_EQ(target.OnDragEnter(strip, &data, MK_CONTROL, at), DROPEFFECT_NONE);
    EXPECT_FALSE(target.OnDrop(strip, &data, DROPEFFECT_COPY, at));
    target.OnDragLeave(strip);

    DropTakingControl control(strip, strip);
    target.SetTargetControl(&control);
    struct Case {
        const char* what;
        BOOL takesEnter;
        BOOL takesOver;
        DWORD keys;
        DROPEFFECT effect;
    };
    const Case cases[] = {
        {"taken, Ctrl held", TRUE, TRUE, MK_CONTROL | MK_LBUTTON, DROPEFFECT_COPY},
        {"taken", TRUE, TRUE, MK_LBUTTON, DROPEFFECT_MOVE},
        {"turned down on entering", FALSE, TRUE, MK_CONTROL, DROPEFFECT_NONE},
        {"turned down over the point", TRUE, FALSE, 0, DROPEFFECT_NONE},
    };
    for (const Case& c : cases) {
        control.takesEnter = c.takesEnter;
        control.takesOver = c.takesOver;
        EXPECT_EQ(target.OnDragEnter(strip, &data, c.keys, at), c.effect) << c.what;
        EXPECT_EQ(target.OnDragOver(strip, &data, c.keys, at), c.effect) << c.what;
    }
    // The point reaches the control as given; a drag refused on entering is not asked again.
    ASSERT_FALSE(control.overPoints.empty());
    EXPECT_EQ(control.overPoints.front().x, 12);
    EXPECT_EQ(control.overPoints.front().y, 7);
    EXPECT_EQ(control.overPoints.size(), 6u);

    EXPECT_TRUE(target.OnDrop(strip, &data, DROPEFFECT_COPY, at));
    EXPECT_EQ(control.drops, (std::vector<DROPEFFECT>{DROPEFFECT_COPY}));
    target.OnDragLeave(strip);
    EXPECT_EQ(control.leaves, 1);
}

// Every strip window has its drop target registered: a drag over the window reaches the control
// the strip gave it, copying with Ctrl held and moving otherwise; the registration goes with
// the window.
TEST_F(StripDropTargetTest, AStripWindowHandsDragsToItsTargetControl) {
    TestStrip* strip = view->Strip(0);
    ASSERT_NE(strip->GetDropTarget(), nullptr);
    EXPECT_EQ(platform::ui::dropTargetOf(strip->GetSafeHwnd()), strip->GetDropTarget());
    DropTakingControl control(strip, strip);
    strip->GetDropTarget()->SetTargetControl(&control);
    QWidget* widget = Widget(strip);
    const QPoint at(12, 7);
    for (const Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers()}) {
        QMimeData data;
        data.setText(QStringLiteral("effect"));
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(widget, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(widget, &move);
        QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(widget, &drop);
        stripPump();
    }
    EXPECT_EQ(control.drops, (std::vector<DROPEFFECT>{DROPEFFECT_COPY, DROPEFFECT_MOVE}));
    ASSERT_FALSE(control.overPoints.empty());
    EXPECT_EQ(control.overPoints.front().x, 12);
    EXPECT_EQ(control.overPoints.front().y, 7);
    strip->GetDropTarget()->SetTargetControl(nullptr);

    TestStrip other(2, view, doc.get());
    ASSERT_TRUE(other.Create(nullptr, u"strip", WS_CHILD, RECT{0, 0, 200, 40}, view, 400));
    const HWND hwnd = other.GetSafeHwnd();
    EXPECT_EQ(platform::ui::dropTargetOf(hwnd), other.GetDropTarget());
    other.DestroyWindow();
    EXPECT_EQ(platform::ui::dropTargetOf(hwnd), nullptr);
}

}  // namespace
}  // namespace strip_test
