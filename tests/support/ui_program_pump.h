// Test helper: the program's message loop, turned until nothing is queued: Qt's events, then each
// queued message through the application's PreTranslateMessage and the window procedures.
#pragma once

#include <QApplication>

#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"

namespace vexil_test {

inline void pumpProgram(CWinApp& app) {
    MSG msg;
    for (int turn = 0; turn < 50; ++turn) {
        QApplication::processEvents();
        bool any = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            if (!app.PreTranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        if (!any) return;
    }
}

}  // namespace vexil_test
