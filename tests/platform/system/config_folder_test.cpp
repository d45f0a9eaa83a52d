/*
 * Checks where the configuration folder is looked up, how a file is replaced atomically, and how
 * temporary files left by ended writers are cleared away. Tests that steer the lookup change
 * process-wide environment variables through EnvGuard, which puts them back at the end of its
 * scope. The write tests use real files in a ScopedConfigFolder and often compare a full listing
 * of the folder, because a left-over temporary shows up only there. The writer returns an error
 * code that is true on failure, so ASSERT_FALSE around it means success. The names built by
 * temporaryName must match the writer's own pattern, or the clean-up test would plant files that
 * are never considered.
 */
#include "platform/system/config_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/config_folder_fixture.h"

namespace {
namespace fs = std::filesystem;
using vexil_test::ScopedConfigFolder;

// Sets or clears environment variables for one scope.
class EnvGuard {
public:
    void set(const char* name, const char* value) {
        // The old value has to be saved before it is overwritten. Setting the same name twice
        // saves two entries, which the destructor relies on undoing in reverse.
        remember(name);
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    ~EnvGuard() {
        // Undoes the newest change first. When VEXIL_HOME was set twice, the second entry holds
        // the first test value and the first entry the original, so going backwards ends on the
        // original.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            // An unset variable and an empty one are kept apart: the first is removed again, the
            // second gets its empty string back.
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    void remember(const char* name) {
        const char* v = std::getenv(name);
        // The text is copied because a later setenv or unsetenv may invalidate the pointer that
        // getenv returned.
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string readFileText(const fs::path& p) {
    // Binary mode and a character-by-character read keep zero bytes, which one of the tests
    // writes.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    // The order of directory iteration is unspecified, so sorting makes listings comparable. Names
    // with a leading dot are included, which matters because the temporaries have one.
    std::sort(names.begin(), names.end());
    return names;
}

std::string temporaryName(const std::string& file, long pid, unsigned n) {
    // For settings.txt, process 123 and number 7 this gives .settings.txt.tmp-123-7.
    return "." + file + ".tmp-" + std::to_string(pid) + "-" + std::to_string(n);
}

TEST(ConfigFolder, ResolvesFromVexilHomeThenXdgThenHome) {
    struct Case {
        const char* vexilHome;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/v/home", "/xdg", "/h", "/v/home"},
        {"", "/xdg", "/h", "/xdg/vexil"},  // empty counts as unset
        {nullptr, "/xdg", "/h", "/xdg/vexil"},
        {nullptr, "relative/xdg", "/h", "/h/.config/vexil"},  // relative XDG is ignored
        {nullptr, "", "/h", "/h/.config/vexil"},
        {nullptr, nullptr, "/h", "/h/.config/vexil"},
    };
    for (const Case& c : cases) {
        // Made afresh for each case, so one row's variables are restored before the next row sets
        // its own.
        EnvGuard env;
        env.set("VEXIL_HOME", c.vexilHome);
        env.set("XDG_CONFIG_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(platform::configFolder(), fs::path(c.expected))
            << (c.vexilHome ? c.vexilHome : "(unset)") << " / " << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(ConfigFolder, EnsureCreatesTheFolderWithItsParents) {
    ScopedConfigFolder tmp;
    EnvGuard env;
    // Neither a nor b exists yet, so creating the last level alone would fail.
    fs::path wanted = tmp.path() / "a" / "b";
    env.set("VEXIL_HOME", wanted.c_str());
    std::error_code ec;
    EXPECT_EQ(platform::ensureConfigFolder(ec), wanted);
    EXPECT_FALSE(ec);
    EXPECT_TRUE(fs::is_directory(wanted));

    // A file where the folder should be is reported, not papered over.
    std::ofstream(tmp.path() / "file") << "x";
    env.set("VEXIL_HOME", (tmp.path() / "file").c_str());
    EXPECT_TRUE(platform::ensureConfigFolder(ec).empty());
    EXPECT_TRUE(ec);
}

TEST(WriteFileAtomically, ReplacesTheFileKeepingItsModeAndLeavesNoTemporaryFile) {
    ScopedConfigFolder tmp;
    fs::path file = tmp.path() / "settings.txt";
    ASSERT_FALSE(platform::writeFileAtomically(file, "first"));
    EXPECT_EQ(readFileText(file), "first");

    // An unusual mode is set on purpose: a replacement file created with default permissions would
    // be noticed.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // The length is given because the text has a zero byte inside. Without it the string would
    // stop after "sec" and the test would miss a writer that cuts there.
    ASSERT_FALSE(platform::writeFileAtomically(file, std::string("sec\0nd", 6)));
    EXPECT_EQ(readFileText(file), std::string("sec\0nd", 6));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions with the set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    ASSERT_FALSE(platform::writeFileAtomically(file, ""));
    EXPECT_EQ(readFileText(file), "");
    EXPECT_EQ(folderEntries(tmp.path()), std::vector<std::string>{"settings.txt"});
}

TEST(WriteFileAtomically, FollowsASymbolicLinkAndKeepsTheLink) {
    ScopedConfigFolder tmp;
    fs::path target = tmp.path() / "real.ini";
    fs::path link = tmp.path() / "link.ini";
    std::ofstream(target) << "old";
    fs::create_symlink(target, link);
    ASSERT_FALSE(platform::writeFileAtomically(link, "new"));
    // Renaming a new file over the link's own path would leave a regular file here and the old
    // text in the target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFileText(target), "new");
}

TEST(WriteFileAtomically, FailureLeavesTheOldStateAndReportsIt) {
    ScopedConfigFolder tmp;
    // The folder does not exist.
    EXPECT_TRUE(platform::writeFileAtomically(tmp.path() / "missing" / "x.txt", "data"));
    EXPECT_FALSE(fs::exists(tmp.path() / "missing"));

    // A folder in the place of the file is not replaced.
    fs::create_directory(tmp.path() / "dir");
    std::ofstream(tmp.path() / "dir" / "inside") << "keep";
    EXPECT_TRUE(platform::writeFileAtomically(tmp.path() / "dir", "data"));
    EXPECT_EQ(readFileText(tmp.path() / "dir" / "inside"), "keep");
    // Shows that the failed attempts left no temporary behind and did not create the missing
    // folder.
    EXPECT_EQ(folderEntries(tmp.path()), std::vector<std::string>{"dir"});

    EXPECT_TRUE(platform::writeFileAtomically(fs::path(), "data"));
}

TEST(WriteFileAtomically, RemovesTheTemporariesOfKilledWritersAndNoOtherFile) {
    ScopedConfigFolder tmp;
    // The process must have ended, since a temporary counts as stale only when its writer is gone.
    const pid_t dead = vexil_test::endedProcessId();
    const std::string deadWriter = temporaryName("settings.txt", dead, 7);
    // This process's id but a number no writer of it holds: an earlier
    // process with the same id was killed.
    const std::string earlierSelf = temporaryName("settings.txt", ::getpid(), 4000000000u);
    // Kept: a running process may be writing; another file's temporary; names
    // that only look alike; a folder of that name.
    const std::string liveWriter = temporaryName("settings.txt", ::getppid(), 3);
    const std::string otherFile = temporaryName("other.txt", dead, 1);
    // Each name misses the pattern in one way or more: a number that is not numeric, no number at
    // all, process 0, and no leading dot.
    const std::string lookAlikes[] = {".settings.txt.tmp-" + std::to_string(dead) + "-x",
                                      ".settings.txt.tmp-" + std::to_string(dead),
                                      ".settings.txt.tmp-0-1", "settings.txt.tmp-1-1"};
    const std::string folder = temporaryName("settings.txt", dead, 8);
    for (const std::string& name : {deadWriter, earlierSelf, liveWriter, otherFile}) {
        std::ofstream(tmp.path() / name) << "half written";
    }
    for (const std::string& name : lookAlikes) {
        std::ofstream(tmp.path() / name) << "not ours";
    }
    fs::create_directory(tmp.path() / folder);

    // The write itself clears stale temporaries of its own target. Of the planted names only
    // deadWriter and earlierSelf may vanish.
    ASSERT_FALSE(platform::writeFileAtomically(tmp.path() / "settings.txt", "new"));
    EXPECT_EQ(readFileText(tmp.path() / "settings.txt"), "new");
    std::vector<std::string> expected = {liveWriter, otherFile, folder, "settings.txt"};
    expected.insert(expected.end(), std::begin(lookAlikes), std::end(lookAlikes));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(tmp.path()), expected);

    // Without a write (at start-up), for the file of another name.
    EXPECT_EQ(platform::removeStaleTemporaries(tmp.path() / "other.txt"), 1u);
    EXPECT_FALSE(fs::exists(tmp.path() / otherFile));
    // Nothing is left to count: the earlier write removed the two stale files, and the folder with
    // a matching name is not taken.
    EXPECT_EQ(platform::removeStaleTemporaries(tmp.path() / "settings.txt"), 0u);
}

TEST(WriteFileAtomicallyStress, WritersOfOneProcessNeverRemoveEachOthersTemporaries) {
    ScopedConfigFolder tmp;
    const fs::path file = tmp.path() / "shared.txt";
    constexpr int kThreads = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // All four threads share one process id, so only the number in the name tells a
                // temporary in use from a stale one. Removing another thread's file before its
                // rename would make that write fail and be counted here, over 800 writes in all.
                if (platform::writeFileAtomically(file, std::to_string(t))) {
                    ++failures;
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(folderEntries(tmp.path()), std::vector<std::string>{"shared.txt"});
}

}  // namespace
