/*
 * Connects a Qt widget to its window through the stored handle: paint events copy the window's
 * back buffer to the screen, and input events go to the translation functions under a
 * HandlerScope. Moves, resizes and close requests from the window manager are queued, so they take
 * effect after Qt's handler has returned. The window record is looked up from the handle when it
 * is needed, because the window may be gone while its widget still exists.
 */
#include "platform/ui/qt/window_widget.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "platform/ui/detail/state.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {
namespace {
// A count, so that a handler nested in another keeps the depth above zero until the outermost one
// returns.
struct HandlerScope {
    HandlerScope() { ++qtHandlerDepth; }
    ~HandlerScope() { --qtHandlerDepth; }
};
}  // namespace

WindowWidget::WindowWidget(HWND hwnd, QWidget* parent, bool topLevel, bool frameless)
    : QWidget(parent, topLevel ? (Qt::Window | (frameless ? Qt::FramelessWindowHint : Qt::Widget)) : Qt::Widget),
      hwnd_(hwnd) {
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void WindowWidget::paintEvent(QPaintEvent* e) {
    WindowRec* w = lookup(hwnd_);
    if (!w || w->bufferWidth <= 0 || w->bufferHeight <= 0) return;
    QPainter painter(this);
    // A buffer nothing has drawn into yet is white: shown as such without making it, as every
    // window the toolkit shows is painted once whether or not the program ever draws into it.
    if (w->pixels.empty()) {
        painter.fillRect(e->rect(), Qt::white);
        return;
    }
    // The image wraps the buffer without copying it, four bytes a pixel, so 100 pixels make a row
    // of 400 bytes. Just the exposed rectangle is drawn.
    QImage image(reinterpret_cast<const uchar*>(bufferPixels(*w)), w->bufferWidth, w->bufferHeight,
                 w->bufferWidth * 4, QImage::Format_RGB32);
    painter.drawImage(e->rect(), image, e->rect());
}

void WindowWidget::mousePressEvent(QMouseEvent* e) {
    HandlerScope scope;
    mouseInput(hwnd_, e, MouseKind::Press);
    // An event left unaccepted would go on to the parent widget, and the parent window would get
    // the same click again.
    e->accept();
}
void WindowWidget::mouseReleaseEvent(QMouseEvent* e) {
    HandlerScope scope;
    mouseInput(hwnd_, e, MouseKind::Release);
    e->accept();
}
void WindowWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    HandlerScope scope;
    mouseInput(hwnd_, e, MouseKind::DoubleClick);
    e->accept();
}
void WindowWidget::mouseMoveEvent(QMouseEvent* e) {
    HandlerScope scope;
    mouseInput(hwnd_, e, MouseKind::Move);
    e->accept();
}
void WindowWidget::wheelEvent(QWheelEvent* e) {
    HandlerScope scope;
    wheelInput(hwnd_, e);
    e->accept();
}
void WindowWidget::keyPressEvent(QKeyEvent* e) {
    HandlerScope scope;
    keyInput(hwnd_, e, true);
    e->accept();
}
void WindowWidget::keyReleaseEvent(QKeyEvent* e) {
    HandlerScope scope;
    keyInput(hwnd_, e, false);
    e->accept();
}
void WindowWidget::leaveEvent(QEvent*) {
    HandlerScope scope;
    leaveInput(hwnd_);
}

void WindowWidget::dragEnterEvent(QDragEnterEvent* e) {
    HandlerScope scope;
    // Not accepted here: dragInput gets the event itself and can answer it.
    dragInput(hwnd_, e);
}
void WindowWidget::dragMoveEvent(QDragMoveEvent* e) {
    HandlerScope scope;
    dragInput(hwnd_, e);
}
void WindowWidget::dragLeaveEvent(QDragLeaveEvent* e) {
    HandlerScope scope;
    dragInput(hwnd_, e);
}
void WindowWidget::dropEvent(QDropEvent* e) {
    HandlerScope scope;
    dragInput(hwnd_, e);
}

void WindowWidget::closeEvent(QCloseEvent* e) {
    // The window decides in its WM_CLOSE handler; the request goes through the queue.
    e->ignore();
    PostMessageW(hwnd_, WM_SYSCOMMAND, 0xF060, 0);
}

namespace {
// A top-level window moved or resized by the window manager: bring our record up to date
// through the queue, so the window's procedure does not run inside Qt's event handler.
void syncFromWidget(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    if (!w || w->parent || !w->widget || !w->widget->isVisible()) return;
    const QRect g = w->widget->geometry();
    // When the record already agrees with the widget there is nothing to bring up to date, and no
    // call is queued.
    if (g.x() == w->rect.left && g.y() == w->rect.top && g.width() == w->rect.right - w->rect.left &&
        g.height() == w->rect.bottom - w->rect.top) {
        return;
    }
    queue().postCall([hwnd] {
        // The window may have been destroyed or moved again since the call was queued, so both
        // record and geometry are read afresh.
        WindowRec* again = lookup(hwnd);
        if (!again || !again->widget) return;
        const QRect now = again->widget->geometry();
        SetWindowPos(hwnd, nullptr, now.x(), now.y(), now.width(), now.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    });
}
}  // namespace

void WindowWidget::moveEvent(QMoveEvent*) { syncFromWidget(hwnd_); }
void WindowWidget::resizeEvent(QResizeEvent*) { syncFromWidget(hwnd_); }

}  // namespace platform::ui::detail

QWidget* platform::ui::qt::widgetOf(HWND hwnd) {
    detail::WindowRec* w = detail::lookup(hwnd);
    return w ? w->widget : nullptr;
}

HWND platform::ui::qt::windowOf(const QWidget* widget) {
    for (const QWidget* cur = widget; cur; cur = cur->parentWidget()) {
        // A control's view is not a WindowWidget, so the walk passes it and ends at the window
        // widget that holds it.
        if (auto* ww = dynamic_cast<const detail::WindowWidget*>(cur)) return ww->hwnd();
    }
    return nullptr;
}
