// Test helper: runs the user-interface thread's queue and the toolkit's events until both are
// quiet for a few rounds, so that the messages input and paints cause have all arrived.
#pragma once

#include <QCoreApplication>

#include "platform/ui/message_loop.h"

namespace vexil_test {

inline void pumpUi() {
    for (int i = 0; i < 5; ++i) {
        MSG msg{};
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        QCoreApplication::processEvents();
    }
}

}  // namespace vexil_test
