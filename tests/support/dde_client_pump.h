// Test helper: runs a DDE client's conversation on a worker thread while the UI thread takes its
// messages, as the program's loop would, so that a server of this process can answer. Returns
// what the work returned.
#pragma once

#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "platform/ui/message_loop.h"

namespace vexil_test {

template <class Work>
auto runDdeClient(Work work) -> decltype(work()) {
    auto done = std::async(std::launch::async, std::move(work));
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done.get();
}

}  // namespace vexil_test
