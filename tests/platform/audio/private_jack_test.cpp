// The tests' private JACK server must not outlive a test process that dies without stopping it:
// a left-over server keeps running after the suite and takes one of JACK's few registry slots.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/private_jack.h"

namespace {

constexpr const char* kPrivateJackChild = "VEXIL_PRIVATE_JACK_CHILD";
constexpr const char* kPrivateJackReport = "VEXIL_PRIVATE_JACK_REPORT";

// True while `pid` names a process that has not ended (a zombie counts as ended).
bool privateJackProcessLives(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Runs only in the child process: starts a server, says which, and dies at once, as a crashing
// test would, without any destructor running.
TEST(PrivateJackChild, DiesWithoutStoppingItsServer) {
    if (std::getenv(kPrivateJackChild) == nullptr) {
        GTEST_SKIP() << "runs in a child process of PrivateJack.AServerEndsWithTheProcessThatStartedIt";
    }
    vexil_test::PrivateJack server("orphan");
    if (!server.up()) {
        GTEST_SKIP() << "jackd could not be started";
    }
    {
        std::ofstream report(std::getenv(kPrivateJackReport));
        report << server.pid() << '\n' << "vexil-orphan-" << ::getpid() << '\n';
    }
    ::raise(SIGKILL);
}

TEST(PrivateJack, AServerEndsWithTheProcessThatStartedIt) {
    const std::filesystem::path report =
        std::filesystem::temp_directory_path() /
        ("vexil_private_jack_" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(report);
    ::setenv(kPrivateJackReport, report.c_str(), 1);
    vexil_test::RunTestsInChild("PrivateJackChild.DiesWithoutStoppingItsServer", kPrivateJackChild);
    ::unsetenv(kPrivateJackReport);

    std::ifstream in(report);
    pid_t server = 0;
    std::string name;
    if (!(in >> server >> name)) {
        GTEST_SKIP() << "the child could not start a JACK server";
    }
    in.close();
    std::filesystem::remove(report);

    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (privateJackProcessLives(server) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool lives = privateJackProcessLives(server);
    if (lives) {
        ::kill(server, SIGTERM);
    }
    // The killed child could not clean its clients' semaphores up.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("jack_sem.", 0) == 0 && file.find("_" + name + "_") != std::string::npos) {
            std::filesystem::remove(entry.path(), ec);
        }
    }
    EXPECT_FALSE(lives) << "the server of a killed test process is still running";
}

}  // namespace
