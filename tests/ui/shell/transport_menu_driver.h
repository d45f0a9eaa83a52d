// Shared by the tests that drive the project menu's Transport popup: a main frame over a
// recording transport shell, shown and active as the program's window is, and the user's way into
// the popup (Alt+T, then mnemonics). The menu manager draws the items itself, so the popup is
// known by its submenus' titles.
#pragma once

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <utility>
#include <vector>

#include "platform/ui/qt/bridge.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/transport_test_support.h"
#include "tests/ui/shell/ui_pump.h"
#include "ui/shell/main_frame.h"

namespace shell_test {

inline constexpr UINT kProjectMenu = 158;
inline const QString kTransportMenu;  // the Transport popup itself
inline const QString kRatioMenu = QStringLiteral("Tempo Rat&io");
inline const QString kAutomationMenu = QStringLiteral("A&utomation");

inline MainFrameParts PartsOverShell(vexil_test::FakeTransportShell& shell) {
    MainFrameParts parts;
    parts.isTransportRunning = [&shell] { return shell.playing != 0; };
    parts.transportShell = &shell;
    return parts;
}

// Loads the frame with the project menu and makes it the application's shown, active window.
inline bool ShowProjectFrame(CMainFrame* frame, CWinApp& app) {
    if (!frame->LoadFrame(kProjectMenu, WS_OVERLAPPEDWINDOW, nullptr, nullptr))
        return false;
    app.m_pMainWnd = frame;
    frame->ShowWindow(SW_SHOWNORMAL);
    SetActiveWindow(frame->m_hWnd);
    pump();
    return true;
}

// The visible Transport popup, or one of its visible submenus by title; else null.
inline QMenu* OpenTransportPopup(const QString& submenu) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* m = qobject_cast<QMenu*>(w);
        if (!m || !m->isVisible())
            continue;
        for (QAction* a : m->actions()) {
            if (a->text() != kRatioMenu)
                continue;
            if (submenu.isEmpty())
                return m;
            for (QAction* b : m->actions())
                if (b->text() == submenu && b->menu() && b->menu()->isVisible())
                    return b->menu();
        }
    }
    return nullptr;
}

// Alt+T on the frame, then each key in the Transport popup or the submenu named beside it;
// `more` runs after (a dialog the command opens).
inline void ChooseFromTransport(HWND frame, std::vector<std::pair<QString, Qt::Key>> path,
                                std::vector<vexil_test::ModalStep> more = {}) {
    std::vector<vexil_test::ModalStep> steps;
    for (const auto& [popup, key] : path) {
        steps.push_back([popup = popup, key = key] {
            QMenu* m = OpenTransportPopup(popup);
            if (!m)
                return false;
            QTest::keyClick(m, key);
            return true;
        });
    }
    for (auto& step : more)
        steps.push_back(std::move(step));
    vexil_test::whenModal(std::move(steps));
    QTest::keyClick(platform::ui::qt::widgetOf(frame), Qt::Key_T, Qt::AltModifier);
    pump();
}

}  // namespace shell_test
