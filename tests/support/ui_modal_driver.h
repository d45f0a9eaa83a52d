// Test helper: answers modal loops (dialogs, popup menus, message boxes, file pickers) the way a
// user would. Steps are queued on the Qt event loop and run, in order, once the code under test
// waits for input inside its own loop; each step may type keys or click through QTest.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/menu_bar.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"

namespace vexil_test {

// A step returns false while what it waits for (a box, a menu) has not appeared yet; it is
// then tried again on a later turn of the loop (a step that never succeeds fails the test).
using ModalStep = std::function<bool()>;

// Whether mouse or key input posted to the window layer has not been taken from its queue yet.
inline bool inputPending() {
    MSG m;
    return PeekMessageW(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEHWHEEL, PM_NOREMOVE | PM_NOYIELD) ||
           PeekMessageW(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE | PM_NOYIELD);
}

// How many step runs of whenModal have not finished yet: a watchdog that closes boxes nobody
// expected leaves them alone while a run may still be on its way to its box (a step waits, for
// instance, while input given before the box opened is still queued).
inline int& modalRunsActive() {
    static int active = 0;
    return active;
}

// Runs the steps one after another, each from its own turn of the event loop. A step may open a
// modal loop of its own (a message box): the next step is already queued and runs inside it.
inline void whenModal(std::vector<ModalStep> steps) {
    struct Run {
        std::vector<ModalStep> steps;
        std::size_t next = 0;
        int tries = 0;
        int inputWaits = 0;
    };
    auto run = std::make_shared<Run>();
    run->steps = std::move(steps);
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [run, tick] {
        if (run->next >= run->steps.size()) {
            // A Qt dialog or menu still open well after the last step would keep the code under
            // test waiting for ever: close it and fail instead.
            QWidget* left = QApplication::activeModalWidget();
            if (!left) left = QApplication::activePopupWidget();
            if (left && ++run->tries > 3000) {
                ADD_FAILURE() << "a modal dialog or menu stayed open after the last step";
                left->close();
                left = nullptr;
            }
            if (!left) {
                --modalRunsActive();
                *tick = nullptr;  // breaks the self-reference
                return;
            }
            QTimer::singleShot(1, qApp, *tick);
            return;
        }
        // A user acts again only once the program has taken the input already given: while
        // clicks or keys still wait in the window queue, the step waits too (for a bounded time,
        // as a loop of the program's own may leave them there on purpose).
        if (inputPending() && ++run->inputWaits < 500) {
            QTimer::singleShot(1, qApp, *tick);
            return;
        }
        run->inputWaits = 0;
        const std::size_t current = run->next++;
        QTimer::singleShot(run->tries ? 1 : 0, qApp, *tick);
        if (run->steps[current]()) {
            run->tries = 0;
            if (run->next >= run->steps.size()) return;  // the queued tick watches for leftovers
        } else if (++run->tries > 2000) {
            ADD_FAILURE() << "modal step " << current << " never found what it waited for";
        } else {
            run->next = current;  // a waiting step opened no loop: the queued tick retries it
        }
    };
    ++modalRunsActive();
    QTimer::singleShot(0, qApp, *tick);
}

// Lets the event loop run until at most `atMost` step runs of whenModal are unfinished, or until
// `limit` has passed; true when they finished. A test whose steps refer to its own locals or its
// fixture calls it before those go: the modal loop may end before a run's last steps have had
// their turn, and a step still queued would otherwise run inside a later test.
inline bool finishModalRuns(int atMost = 0, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (modalRunsActive() > atMost) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QTest::qSleep(1);
    }
    return true;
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

// The visible popup menu whose first item has this text, else nullptr.
inline QMenu* menuStartingWith(const QString& text) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMenu*>(w);
        if (m && m->isVisible() && !m->actions().isEmpty() && m->actions().front()->text() == text) return m;
    }
    return nullptr;
}

// The visible popup menu with this many items, else nullptr (the menu manager draws the items
// itself, so their texts are not the popup's).
inline QMenu* popupWithItems(int count) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMenu*>(w);
        if (m && m->isVisible() && m->actions().size() == count) return m;
    }
    return nullptr;
}

// Picks the enabled item with this text from the next popup menu that opens, inside its submenu
// `sub` when one is named; an item that is not there (or greyed) closes the menu without a choice.
inline void pickNextMenuItem(const QString& item, const QString& sub = {}) {
    auto pick = [item](QMenu* m) {
        for (QAction* a : m->actions())
            if (a->text() == item && a->isEnabled()) {
                m->setActiveAction(a);
                QTest::keyClick(m, Qt::Key_Return);
                return true;
            }
        m->close();
        return true;
    };
    auto parent = std::make_shared<QMenu*>(nullptr);
    std::vector<ModalStep> steps;
    steps.push_back([=] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
                if (sub.isEmpty()) return pick(m);
                for (QAction* a : m->actions())
                    if (a->text() == sub) {
                        *parent = m;
                        m->setActiveAction(a);
                        QTest::keyClick(m, Qt::Key_Right);
                        return true;
                    }
            }
        return false;
    });
    if (!sub.isEmpty())
        steps.push_back([=] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m != *parent && m->isVisible() && !m->actions().empty())
                    return pick(m);
            return false;
        });
    whenModal(std::move(steps));
}

// A left click at the centre of the item at `index` of a window's menu bar, as a user opens
// that menu (queue the steps that answer the menu with whenModal first).
inline void clickMenuBarItem(CMenuBarWnd* bar, int index) {
    ASSERT_NE(bar, nullptr);
    const RECT r = bar->GetItemRect(index);
    QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                      QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

// A left click on the item at `position` of an open popup menu, near its left end so that it
// lands on the item's text rather than a submenu arrow; false while the item's widget is not
// there yet.
inline bool clickPopupItem(QMenu* m, int position, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QRect place = m->actionGeometry(m->actions()[position]);
    QWidget* item = m->childAt(QPoint(place.left() + 4, place.center().y()));
    if (!item)
        return false;
    QTest::mouseClick(item, Qt::LeftButton, modifiers, item->rect().center());
    return true;
}

// Steps for the file and folder dialogs: type a name and accept, or cancel.
inline ModalStep acceptFileDialog(const QString& name) {
    return [name] {
        auto* dlg = visibleTopLevel<QFileDialog>();
        if (!dlg) return false;
        dlg->selectFile(name);
        QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
        return true;
    };
}
inline ModalStep cancelFileDialog() {
    return [] {
        auto* dlg = visibleTopLevel<QFileDialog>();
        if (!dlg) return false;
        dlg->reject();
        return true;
    };
}

}  // namespace vexil_test
