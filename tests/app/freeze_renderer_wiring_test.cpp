// Freeze Track's renderer at start-up: the program's wiring registers the
// offline bounce, so that a live track can be frozen, and shut-down takes it
// away again.
#include <gtest/gtest.h>

#include <string>

#include "app/wiring.h"
#include "tests/support/config_folder_fixture.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/shell/startup.h"

namespace {

class FrwLog final : public shell::StartupLog {
public:
    void done(const char*, const std::string&) override {}
    void notYet(const char*) override {}
    void failed(const std::string& message) override { failures += message; }
    std::string failures;
};

TEST(FreezeRendererWiring, StartUpRegistersTheBounceAndShutDownRemovesIt) {
    vexil_test::ScopedConfigFolder config;
    ASSERT_FALSE(HasFreezeRangeRenderer());
    FrwLog log;
    app::ConnectModelServices(log);
    EXPECT_EQ(log.failures, "");
    EXPECT_TRUE(HasFreezeRangeRenderer());
    app::DisconnectServices();
    EXPECT_FALSE(HasFreezeRangeRenderer());
}

}  // namespace
