// Drag and drop onto windowless controls: real Qt drag events sent to a host window whose drop
// target routes them to the registered controls.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "platform/ui/ole_drop.h"
#include "platform/ui/qt/bridge.h"
#include "tests/ui/framework/nw_test_host.h"
#include "ui/framework/controls/nw_drop_target.h"

using nw_test::NwTestControl;
using nw_test::NwTestHost;
using nw_test::nwPumpAll;

namespace {

// Sends hand-built Qt drag events to a host's widget and checks how the drop target passes them on
// to the controls. nwSendDrag delivers one event and returns the widget's answer, while the
// target's hover control and the records kept by each NwDropControl show where the event went. The
// drag tests first add the controls to the host, then register the controls and the host with the
// target, and only then send events. The data's MIME name is derived from the same format number
// the control asks for, which is what lets the two meet.
class NwDrop : public vexil_test::UiAppTest {};

// Accepts data of one format over its rectangle and records what happens to it.
class NwDropControl : public NwTestControl {
public:
    NwDropControl(CNWControlSite* site, RECT r, CLIPFORMAT format) : NwTestControl(site, r), format(format) {}
    // Looks only at the format and ignores the point; OnDragOver and OnDrop do the reverse and
    // test only the point.
    BOOL OnDragEnter(const POINT*, COleDataObject* data) override { return data->IsDataAvailable(format); }
    BOOL OnDragOver(const POINT* p, COleDataObject*) override { return HitTest(p); }
    BOOL OnDrop(const POINT* p, COleDataObject* data, DROPEFFECT effect) override {
        // A miss returns before anything is recorded, so a control that took no drop keeps an
        // empty `dropped`.
        if (!HitTest(p)) return FALSE;
        dropped = data->GetData(format);
        droppedEffect = effect;
        return TRUE;
    }
    void ShowDropHighlight(BOOL on) override { highlights.push_back(on != FALSE); }

    CLIPFORMAT format;
    std::vector<std::uint8_t> dropped;
    DROPEFFECT droppedEffect = DROPEFFECT_NONE;
    // One entry per ShowDropHighlight call, repeats included, so comparing the whole list also
    // catches a highlight switched on or off twice.
    std::vector<bool> highlights;
};

struct NwDragResult {
    bool accepted;
    Qt::DropAction action;
};

// sendEvent returns only after the widget has handled the event, so the accepted flag and action
// can be read straight from the local event. Copy and move are both offered, leaving the choice to
// the receiver. Any type other than DragEnter and DragMove is sent as a drop.
NwDragResult nwSendDrag(QWidget* w, QEvent::Type type, QPoint at, const QMimeData* data, Qt::KeyboardModifiers mods) {
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    if (type == QEvent::DragEnter) {
        QDragEnterEvent e(at, offered, data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(w, &e);
        return {e.isAccepted(), e.dropAction()};
    }
    if (type == QEvent::DragMove) {
        QDragMoveEvent e(at, offered, data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(w, &e);
        return {e.isAccepted(), e.dropAction()};
    }
    QDropEvent e(QPointF(at), offered, data, Qt::LeftButton, mods);
    QCoreApplication::sendEvent(w, &e);
    return {e.isAccepted(), e.dropAction()};
}

TEST_F(NwDrop, FormatsAreRegisteredByName) {
    const UINT a = RegisterClipboardFormatW(u"Vexil Track Data");
    // Registered formats start at 0xC000, clear of predefined ones such as CF_TEXT.
    EXPECT_GE(a, 0xC000u);
    // Names are matched without regard to case, so this spelling must give the same number.
    EXPECT_EQ(RegisterClipboardFormatW(u"vexil track data"), a);
    EXPECT_NE(RegisterClipboardFormatW(u"Vexil Clip Data"), a);
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
    EXPECT_TRUE(platform::ui::mimeTypeOfFormat(0x1234).empty());
    EXPECT_NE(platform::ui::mimeTypeOfFormat(a), platform::ui::mimeTypeOfFormat(a + 1));
}

TEST_F(NwDrop, DropsWithAndWithoutCtrl) {
    const auto format = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"Vexil Drop Test"));
    const auto other = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"Vexil Other Test"));
    struct Case {
        Qt::KeyboardModifiers mods;
        Qt::DropAction action;
        DROPEFFECT effect;
    };
    // Only the modifier differs between the passes: no key must give a move, Ctrl a copy. Host,
    // controls and target are rebuilt each time, so the records start empty.
    for (const Case& c : {Case{Qt::NoModifier, Qt::MoveAction, DROPEFFECT_MOVE},
                          Case{Qt::ControlModifier, Qt::CopyAction, DROPEFFECT_COPY}}) {
        SCOPED_TRACE(c.effect);
        NwTestHost host;
        // The rectangles leave a gap from x = 50 to 60, which the move to x = 55 below relies on.
        auto* left = new NwDropControl(&host, RECT{0, 0, 50, 50}, format);
        auto* right = new NwDropControl(&host, RECT{60, 0, 110, 50}, format);
        host.AddControl(left, TRUE, FALSE);
        host.AddControl(right, TRUE, FALSE);
        // Declared after the host and therefore destroyed before it.
        CNWDropTarget target;
        ASSERT_TRUE(target.Register(left));
        ASSERT_TRUE(target.Register(right));
        EXPECT_FALSE(target.Register(left));
        ASSERT_TRUE(target.Register(&host));
        nwPumpAll();
        QWidget* w = platform::ui::qt::widgetOf(host.GetSafeHwnd());
        QMimeData data;
        data.setData(QString::fromStdString(platform::ui::mimeTypeOfFormat(format)), QByteArray("\x01\x02\x03", 3));

        NwDragResult r = nwSendDrag(w, QEvent::DragEnter, QPoint(10, 10), &data, c.mods);
        EXPECT_TRUE(r.accepted);
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(target.GetHoverControl(), left);
        r = nwSendDrag(w, QEvent::DragMove, QPoint(70, 10), &data, c.mods);
        EXPECT_TRUE(r.accepted);
        EXPECT_EQ(target.GetHoverControl(), right);
        EXPECT_EQ(left->highlights, (std::vector<bool>{true, false}));
        // Between the controls nobody answers: no effect and no hover control.
        r = nwSendDrag(w, QEvent::DragMove, QPoint(55, 10), &data, c.mods);
        EXPECT_FALSE(r.accepted);
        EXPECT_EQ(target.GetHoverControl(), nullptr);
        // Returns to the right control after the gap, so the drop lands on a control that is
        // hovered again.
        nwSendDrag(w, QEvent::DragMove, QPoint(80, 20), &data, c.mods);
        r = nwSendDrag(w, QEvent::Drop, QPoint(80, 20), &data, c.mods);
        EXPECT_TRUE(r.accepted);
        EXPECT_EQ(right->dropped, (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_EQ(right->droppedEffect, c.effect);
        EXPECT_TRUE(left->dropped.empty());
        // On at x = 70, off in the gap at 55, on again at 80, and off once the drop is done.
        EXPECT_EQ(right->highlights, (std::vector<bool>{true, false, true, false}));
        EXPECT_EQ(target.GetHoverControl(), nullptr);

        // Data in a format no control takes is refused from the start.
        QMimeData foreign;
        foreign.setData(QString::fromStdString(platform::ui::mimeTypeOfFormat(other)), QByteArray("x"));
        r = nwSendDrag(w, QEvent::DragEnter, QPoint(10, 10), &foreign, c.mods);
        EXPECT_FALSE(r.accepted);
        EXPECT_EQ(target.GetHoverControl(), nullptr);
        // A drop sent despite the refused enter must be refused too and must not reach the
        // control.
        r = nwSendDrag(w, QEvent::Drop, QPoint(10, 10), &foreign, c.mods);
        EXPECT_FALSE(r.accepted);
        EXPECT_TRUE(left->dropped.empty());
    }
}

TEST_F(NwDrop, LeaveAndUnregister) {
    const auto format = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"Vexil Drop Test"));
    NwTestHost host;
    auto* c = new NwDropControl(&host, RECT{0, 0, 50, 50}, format);
    host.AddControl(c, TRUE, FALSE);
    CNWDropTarget target;
    target.Register(c);
    ASSERT_TRUE(target.Register(&host));
    CNWDropTarget second;
    EXPECT_FALSE(second.Register(&host));  // one target per window
    QWidget* w = platform::ui::qt::widgetOf(host.GetSafeHwnd());
    EXPECT_TRUE(w->acceptDrops());
    QMimeData data;
    data.setData(QString::fromStdString(platform::ui::mimeTypeOfFormat(format)), QByteArray("z"));
    nwSendDrag(w, QEvent::DragEnter, QPoint(10, 10), &data, Qt::NoModifier);
    // Sent directly because a leave event carries neither position nor data, and nwSendDrag would
    // turn it into a drop.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(w, &leave);
    EXPECT_EQ(c->highlights, (std::vector<bool>{true, false}));
    EXPECT_EQ(target.GetHoverControl(), nullptr);
    // Makes the control hovered again, so that Unregister is tried on the hover control and has to
    // clear it.
    nwSendDrag(w, QEvent::DragEnter, QPoint(10, 10), &data, Qt::NoModifier);
    EXPECT_TRUE(target.Unregister(c));
    EXPECT_EQ(target.GetHoverControl(), nullptr);
    EXPECT_FALSE(target.Unregister(c));
    target.Revoke();
    EXPECT_FALSE(w->acceptDrops());
}

}  // namespace
