// Programs that open same-named JACK clients at one moment, each on a server of its own, must
// all get their clients: the server's handshake with a new client goes through a socket named
// after the client alone, so the openings can spoil one another.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

// The turns are taken on a file of the user's own in a folder everyone may write to: one
// holder at a time (a second open of the file waits, here only briefly, and goes without),
// no file left behind, and a symbolic link planted where the file goes is not followed.
TEST(JackOpen, TurnsAreTakenOneAtATimeOnAFileOfTheUsersOwn) {
    const char* name = "vexil open/turn";
    const std::string path = platform::jack::OpenLockPath(name);
    EXPECT_EQ(path.find('/', std::string("/dev/shm/").size()), std::string::npos) << path;
    ::unlink(path.c_str());
    {
        platform::jack::OpenTurn first(name, std::chrono::milliseconds(0));
        ASSERT_TRUE(first.held());
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(platform::jack::OpenTurn(name, std::chrono::milliseconds(30)).held());
        EXPECT_TRUE(platform::jack::OpenTurn("vexil_open_other", std::chrono::milliseconds(0)).held())
            << "other names take their own turns";
    }
    struct stat st {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0) << "left behind";
    EXPECT_TRUE(platform::jack::OpenTurn(name, std::chrono::milliseconds(0)).held());

    const std::string target = path + ".target";
    ::unlink(target.c_str());
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_FALSE(platform::jack::OpenTurn(name, std::chrono::milliseconds(0)).held());
    EXPECT_NE(::access(target.c_str(), F_OK), 0) << "the link was followed";
    ::unlink(path.c_str());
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
