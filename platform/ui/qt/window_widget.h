// The Qt widget behind each window: it shows the window's back buffer and turns Qt's input
// events into queued messages. Internal to platform/ui (its sources and its tests' bridge).
#pragma once

#include <QWidget>

#include "platform/ui/win_types.h"

class QMouseEvent;
class QWheelEvent;
class QKeyEvent;

namespace platform::ui::detail {

class WindowWidget : public QWidget {
public:
    WindowWidget(HWND hwnd, QWidget* parent, bool topLevel, bool frameless);
    HWND hwnd() const { return hwnd_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    HWND hwnd_;
};

// Input translation (input.cpp).
enum class MouseKind { Press, Release, DoubleClick, Move };
void mouseInput(HWND hwnd, QMouseEvent* e, MouseKind kind);
void wheelInput(HWND hwnd, QWheelEvent* e);
void keyInput(HWND hwnd, QKeyEvent* e, bool down);
void leaveInput(HWND hwnd);
// Drag events over a window registered as a drop target (ole_drop.cpp).
void dragInput(HWND hwnd, QEvent* e);
// Depth of Qt event handlers of ours in progress: a window destroyed meanwhile hands its
// widget to Qt for deferred deletion instead of deleting it under the running handler.
extern int qtHandlerDepth;

}  // namespace platform::ui::detail
