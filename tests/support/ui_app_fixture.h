// Test helper: a fixture for tests of windows. It starts the UI application once per process
// on the offscreen platform (so the tests need no display, whether run by the test command or
// directly) and destroys whatever windows, timers and queued messages a test leaves behind, and
// puts the pointer back where a new process has it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/application.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"

namespace vexil_test {

class UiAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void TearDown() override {
        platform::ui::destroyThreadWindows();
        // The toolkit keeps the pointer where the last test moved it, and a move to where it
        // already is produces no event: a test that moves there first would see nothing. The
        // windows are gone, so the toolkit's move from parking it (taken here, not in the next
        // test) reaches none of them.
        ::SetCursorPos(0, 0);
        MSG msg{};
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
};

}  // namespace vexil_test
