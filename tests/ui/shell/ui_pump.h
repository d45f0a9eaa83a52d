// Shared by the shell's window tests: drains the UI thread's queue the way the program's message
// loop does (the application's pre-translation, with the frames' accelerators, then translate
// and dispatch), until nothing is left or WM_QUIT comes.
#pragma once

#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"

namespace shell_test {

inline void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) break;
        CWinApp* app = AfxGetApp();
        if (app && app->PreTranslateMessage(&m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

}  // namespace shell_test
