// Test and benchmark helper: a JACK server of the calling process alone (the dummy backend at
// 48 kHz, without real-time scheduling), under a name of its own, which the caller may stop
// mid-run; and a way to run some of the executable's tests in a child process, since libjack
// talks to one server per process. Header only: the executables that use it link JACK.
#pragma once

#include <jack/jack.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/jack_client_name.h"

extern char** environ;

namespace vexil_test {

class PrivateJack {
public:
    // `tag` tells the servers of one process apart; `period` is in frames; a synchronous
    // server waits for every client each cycle; `playback` is the count of physical playback
    // ports (0: the backend's two).
    explicit PrivateJack(const std::string& tag, int period = 64, bool synchronous = true,
                         int playback = 0)
        : name_("vexil-" + tag + "-" + std::to_string(::getpid())) {
        const char* previous = std::getenv("JACK_DEFAULT_SERVER");
        previous_ = previous != nullptr ? previous : "";
        hadPrevious_ = previous != nullptr;
        const std::string frames = std::to_string(period);
        const std::string outputs = std::to_string(playback);
        std::vector<const char*> argv{"jackd"};
        if (synchronous) {
            argv.push_back("-S");
        }
        for (const char* a : {"--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r", "48000",
                              "-p", frames.c_str()}) {
            argv.push_back(a);
        }
        if (playback > 0) {
            argv.push_back("-P");
            argv.push_back(outputs.c_str());
        }
        argv.push_back(nullptr);
        TakeSlot();
        spawned_ = Start(argv);
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        // A loaded machine (a whole test suite starting at once) can take well over ten
        // seconds to bring a server up; the wait ends as soon as it answers. A server that
        // ends before answering (JACK's registry was full for a moment) is started again.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(45);
        while (spawned_ && !up_ && std::chrono::steady_clock::now() < limit) {
            jack_status_t status{};
            jack_client_t* c =
                jack_client_open(vexil_test::ProcessJackName("vexil_jack_probe").c_str(),
                                 JackNoStartServer, &status);
            if (c != nullptr) {
                jack_client_close(c);
                up_ = true;
            } else if (pid_ != 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                spawned_ = Start(argv);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    ~PrivateJack() {
        kill();
        // A server that ends while a client is still connected leaves that client's semaphore
        // in /dev/shm; these are ours alone (the server's name is this process's).
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
            std::string file = entry.path().filename().string();
            if (file.rfind("jack_sem.", 0) == 0 && file.find("_" + name_ + "_") != std::string::npos) {
                std::filesystem::remove(entry.path(), ec);
            }
        }
        if (hadPrevious_) {
            ::setenv("JACK_DEFAULT_SERVER", previous_.c_str(), 1);
        } else {
            ::unsetenv("JACK_DEFAULT_SERVER");
        }
    }
    PrivateJack(const PrivateJack&) = delete;
    PrivateJack& operator=(const PrivateJack&) = delete;

    bool spawned() const { return spawned_; }
    pid_t pid() const { return pid_; }
    bool up() const { return up_; }
    // Ends the server with SIGTERM: it goes at once, but takes its entry out of JACK's server
    // registry, which has room for only a few servers and keeps the entries of servers that
    // were killed outright.
    void kill() {
        if (pid_ != 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
        if (slot_ >= 0) {
            ::close(slot_);  // also drops the lock
            slot_ = -1;
        }
    }

private:
    // JACK keeps every running server in a registry of eight entries, shared by the whole
    // machine (the tests' shared server and any stale entries included), and a server that
    // finds it full does not start. Test processes therefore run at most kSlots private
    // servers at once: each takes one of kSlots lock files first and waits while all are
    // held. The lock goes with the process, however it ends.
    static constexpr int kSlots = 4;
    void TakeSlot() {
        const auto folder = std::filesystem::temp_directory_path();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < limit) {
            for (int i = 0; i < kSlots; ++i) {
                const std::string path =
                    (folder / ("vexil-private-jack-slot-" + std::to_string(i))).string();
                const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                if (fd < 0) {
                    return;  // no lock files here: start without one
                }
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    slot_ = fd;
                    return;
                }
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Every slot held for two minutes: try anyway rather than skip silently.
    }

    // Starts jackd with its output thrown away. The server is told to end when the thread that
    // started it goes, so a test process that crashes or is killed does not leave it running
    // (and holding one of the registry's few server slots) after the run. A pipe closed by a
    // successful exec tells a missing jackd apart from one that started.
    bool Start(const std::vector<const char*>& argv) {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            return false;
        }
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(report[0]);
            ::close(report[1]);
            return false;
        }
        if (child == 0) {
            // Only async-signal-safe calls from here to the exec.
            int failure = 0;
            if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
                failure = errno;
            } else if (::getppid() != parent) {
                failure = ESRCH;  // the parent went before the death signal was armed
            } else {
                const int null = ::open("/dev/null", O_WRONLY);
                if (null >= 0) {
                    ::dup2(null, 1);
                    ::dup2(null, 2);
                    ::close(null);
                }
                ::execvp("jackd", const_cast<char* const*>(argv.data()));
                failure = errno;
            }
            [[maybe_unused]] const ssize_t n = ::write(report[1], &failure, sizeof failure);
            ::_exit(127);
        }
        ::close(report[1]);
        int failure = 0;
        ssize_t got = 0;
        do {
            got = ::read(report[0], &failure, sizeof failure);
        } while (got < 0 && errno == EINTR);
        ::close(report[0]);
        if (got > 0) {
            ::waitpid(child, nullptr, 0);
            return false;
        }
        pid_ = child;
        return true;
    }

    std::string name_;
    std::string previous_;
    bool hadPrevious_ = false;
    pid_t pid_ = 0;
    bool spawned_ = false;
    bool up_ = false;
    int slot_ = -1;
};

// Where the output of each running child of SpawnTestsInChild goes: a file of its own, shown
// only when the child fails, so a run's log holds the failing child's account and not every
// passing child's.
struct ChildOutput {
    pid_t pid;
    std::string file;
};
inline std::vector<ChildOutput>& ChildOutputs() {
    static std::vector<ChildOutput> outputs;
    return outputs;
}

// Starts this executable again with `filter` as its test filter and `flag`=1 in its
// environment, without waiting for it; the child's process id (-1 when it could not start).
// The child's standard output and error go to a file of its own (see WaitForTestsInChild);
// when no such file can be made they stay the caller's.
inline pid_t SpawnTestsInChild(const std::string& filter, const std::string& flag) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filterArg = "--gtest_filter=" + filter;
    const char* argv[] = {self.c_str(), filterArg.c_str(), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.push_back(flag + "=1");
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    std::string file = (std::filesystem::temp_directory_path() / "vexil-child-XXXXXX").string();
    const int out = ::mkstemp(file.data());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out);
    }
    std::fflush(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr,
                                    const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (out >= 0) {
        ::close(out);
    }
    if (spawned != 0) {
        if (out >= 0) {
            ::unlink(file.c_str());
        }
        return -1;
    }
    if (out >= 0) {
        ChildOutputs().push_back({child, file});
    }
    return child;
}

// Waits for a child of SpawnTestsInChild; its exit status (-1 when it did not exit). A child
// that did not exit with 0 has its whole output copied to this process's standard output.
inline int WaitForTestsInChild(pid_t child) {
    int status = 0;
    const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
    const int result = waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto& outputs = ChildOutputs();
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if (it->pid != child) {
            continue;
        }
        if (result != 0) {
            std::fflush(nullptr);
            const int in = ::open(it->file.c_str(), O_RDONLY);
            if (in >= 0) {
                char buffer[4096];
                ssize_t got = 0;
                while ((got = ::read(in, buffer, sizeof buffer)) > 0) {
                    for (ssize_t done = 0; done < got;) {
                        const ssize_t put = ::write(STDOUT_FILENO, buffer + done, static_cast<size_t>(got - done));
                        if (put <= 0) {
                            break;
                        }
                        done += put;
                    }
                }
                ::close(in);
            }
            if (waited && WIFSIGNALED(status)) {
                std::printf("[child %d ended by signal %d]\n", static_cast<int>(child), WTERMSIG(status));
                std::fflush(stdout);
            }
        }
        ::unlink(it->file.c_str());
        outputs.erase(it);
        break;
    }
    return result;
}

// Runs this executable again with `filter` as its test filter and `flag`=1 in its
// environment; the child's exit status (-1 when it could not start or did not exit).
inline int RunTestsInChild(const std::string& filter, const std::string& flag) {
    return WaitForTestsInChild(SpawnTestsInChild(filter, flag));
}

}  // namespace vexil_test

// In a test body: declares `var`, a private server made from the remaining arguments; the test
// is skipped where no jackd can be started and fails where the server never answers.
#define VEXIL_START_PRIVATE_JACK(var, ...)                     \
    vexil_test::PrivateJack var(__VA_ARGS__);                  \
    if (!var.spawned()) GTEST_SKIP() << "no jackd to start";   \
    ASSERT_TRUE(var.up())
