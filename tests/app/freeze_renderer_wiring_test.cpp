// Freeze Track's renderer at start-up: the program's wiring registers the
// offline bounce, so that a live track can be frozen, and shut-down takes it
// away again.
#include <gtest/gtest.h>

#include "app/wiring.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/ui/shell/quiet_startup_log.h"
#include "ui/commands/cmd_freeze_tracks.h"

namespace {

TEST(FreezeRendererWiring, StartUpRegistersTheBounceAndShutDownRemovesIt) {
    vexil_test::ScopedConfigFolder config;
    ASSERT_FALSE(HasFreezeRangeRenderer());
    shell_test::QuietStartupLog log;
    app::ConnectModelServices(log);
    EXPECT_TRUE(HasFreezeRangeRenderer());
    app::DisconnectServices();
    EXPECT_FALSE(HasFreezeRangeRenderer());
}

}  // namespace
