// Shared by the shell's window tests: drains the UI thread's queue the way the program's message
// loop does (translate, dispatch), until nothing is left or WM_QUIT comes.
#pragma once

#include "platform/ui/message_loop.h"

namespace shell_test {

inline void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

}  // namespace shell_test
