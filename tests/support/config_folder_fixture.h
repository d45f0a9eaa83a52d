// Test helper: points VEXIL_HOME at a new empty folder for as long as the
// object lives, then restores the variable and removes the folder. Tests only;
// one thread.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace vexil_test {

class ScopedConfigFolder {
public:
    ScopedConfigFolder() {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        std::filesystem::path root = base != nullptr && *base != '\0'
                                         ? std::filesystem::path(base)
                                         : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(root);
        std::string pattern = (root / "config-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        path_ = pattern;
        if (const char* old = std::getenv("VEXIL_HOME")) {
            saved_ = old;
        }
        setenv("VEXIL_HOME", path_.c_str(), 1);
    }
    ~ScopedConfigFolder() {
        if (saved_) {
            setenv("VEXIL_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("VEXIL_HOME");
        }
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScopedConfigFolder(const ScopedConfigFolder&) = delete;
    ScopedConfigFolder& operator=(const ScopedConfigFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<std::string> saved_;
};

// The id of a process that has ended and been reaped, for files that a killed
// writer would have left.
inline pid_t endedProcessId() {
    pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace vexil_test
