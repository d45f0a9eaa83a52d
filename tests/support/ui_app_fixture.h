// Test helper: a fixture for tests of windows. It starts the UI application once per process
// on the offscreen platform (so the tests need no display, whether run by the test command or
// directly) and destroys whatever windows, timers and queued messages a test leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/application.h"

namespace vexil_test {

class UiAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void TearDown() override { platform::ui::destroyThreadWindows(); }
};

}  // namespace vexil_test
