// Test helper: answers modal loops (dialogs, popup menus, message boxes, file pickers) the way a
// user would. Steps are queued on the Qt event loop and run, in order, once the code under test
// waits for input inside its own loop; each step may type keys or click through QTest.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/qt/bridge.h"

namespace vexil_test {

// Runs the steps one after another, each from its own turn of the event loop.
inline void whenModal(std::vector<std::function<void()>> steps) {
    auto remaining = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto next = std::make_shared<std::function<void()>>();
    *next = [remaining, next] {
        if (remaining->empty()) {
            *next = nullptr;  // breaks the self-reference
            return;
        }
        auto step = remaining->front();
        remaining->erase(remaining->begin());
        step();
        QTimer::singleShot(0, qApp, *next);
    };
    QTimer::singleShot(0, qApp, *next);
}

// A key typed into a window of ours (it reaches the window with the keyboard focus).
inline void typeKey(HWND anyWindow, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(platform::ui::qt::widgetOf(anyWindow), key, modifiers);
}

// The visible top-level widget of a class (a QMenu, QMessageBox, QFileDialog), else nullptr.
template <typename T>
T* visibleTopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
    }
    return nullptr;
}

}  // namespace vexil_test
