// Programs that open same-named JACK clients at one moment, each on a server of its own, must
// all get their clients: the server's handshake with a new client goes through a socket named
// after the client alone, so the openings can spoil one another.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system/jack_open.h"
#include "tests/support/private_jack.h"

namespace {

constexpr const char* kJackOpenChild = "VEXIL_JACK_OPEN_CHILD";
constexpr int kJackOpenChildren = 5;
constexpr int kJackOpenRounds = 25;

// Runs only in the children of the test below: one private server, one client name shared
// with the other children, opened and closed again and again.
TEST(JackOpenChild, OpensOneNameRepeatedly) {
    if (std::getenv(kJackOpenChild) == nullptr) {
        GTEST_SKIP() << "runs in the child processes of JackOpen";
    }
    vexil_test::PrivateJack server("open", 1024, true);
    if (!server.up()) {
        GTEST_SKIP() << "jackd could not be started";
    }
    for (int round = 0; round < kJackOpenRounds; ++round) {
        jack_status_t status{};
        jack_client_t* client = platform::jack::OpenClient("vexil_open_race", &status);
        ASSERT_NE(client, nullptr) << "round " << round << ", status " << status;
        EXPECT_EQ(jack_activate(client), 0);
        jack_client_close(client);
    }
}

TEST(JackOpen, SameNamedClientsOnSeparateServersAtOnceAllOpen) {
    if (!vexil_test::PrivateJack("open-probe").spawned()) {
        GTEST_SKIP() << "jackd is not installed";
    }
    std::vector<pid_t> children;
    for (int i = 0; i < kJackOpenChildren; ++i) {
        children.push_back(
            vexil_test::SpawnTestsInChild("JackOpenChild.OpensOneNameRepeatedly", kJackOpenChild));
    }
    for (const pid_t child : children) {
        EXPECT_EQ(vexil_test::WaitForTestsInChild(child), 0);
    }
}

TEST(JackOpen, WithoutAServerTheAnswerIsNoClient) {
    const char* before = std::getenv("JACK_DEFAULT_SERVER");
    const std::string previous = before != nullptr ? before : "";
    ::setenv("JACK_DEFAULT_SERVER", "vexil-no-such-server", 1);
    jack_status_t status{};
    EXPECT_EQ(platform::jack::OpenClient("vexil_open_nobody", &status), nullptr);
    EXPECT_NE(status & JackServerFailed, 0);
    if (before != nullptr) {
        ::setenv("JACK_DEFAULT_SERVER", previous.c_str(), 1);
    } else {
        ::unsetenv("JACK_DEFAULT_SERVER");
    }
}

}  // namespace
