#include "platform/system/config_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {
namespace fs = std::filesystem;

namespace {

const char* envValue(const char* name) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}

fs::path homeFolder() {
    if (const char* home = envValue("HOME")) {
        return home;
    }
    // No HOME (a service or a stripped environment): ask the user database.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return found->pw_dir;
    }
    return {};
}

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Writes everything, retrying short writes and interruptions.
bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Makes the rename itself durable. Some file systems refuse fsync on a
// folder; that is not a failure of the write.
void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

fs::path configFolder() {
    if (const char* home = envValue("VEXIL_HOME")) {
        return fs::path(home);
    }
    if (const char* xdg = envValue("XDG_CONFIG_HOME")) {
        // The base-directory convention ignores relative values.
        if (xdg[0] == '/') {
            return fs::path(xdg) / "vexil";
        }
    }
    fs::path home = homeFolder();
    if (home.empty()) {
        return {};
    }
    return home / ".config" / "vexil";
}

fs::path ensureConfigFolder(std::error_code& ec) {
    ec.clear();
    fs::path folder = configFolder();
    if (folder.empty()) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    fs::create_directories(folder, ec);
    if (ec) {
        return {};
    }
    if (!fs::is_directory(folder, ec)) {
        if (!ec) {
            ec = std::make_error_code(std::errc::not_a_directory);
        }
        return {};
    }
    return folder;
}

std::error_code writeFileAtomically(const fs::path& requested, std::string_view bytes) {
    if (requested.empty() || !requested.has_filename()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::error_code ec;
    fs::path target = requested;
    if (fs::is_symlink(fs::symlink_status(requested, ec))) {
        fs::path resolved = fs::weakly_canonical(requested, ec);
        if (ec) {
            return ec;
        }
        target = resolved;
    }
    fs::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }

    struct stat old {};
    const bool hadOld = ::stat(target.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode)) {
        return std::make_error_code(std::errc::invalid_argument);
    }

    // A name no other writer uses: the process id plus a process-wide counter;
    // O_EXCL makes a clash with a leftover file a retry, not an overwrite.
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    fs::path temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                         "-" + std::to_string(counter.fetch_add(1)));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return lastError();
        }
    }
    if (fd < 0) {
        return std::make_error_code(std::errc::file_exists);
    }

    auto fail = [&](std::error_code why) {
        ::close(fd);
        ::unlink(temp.c_str());
        return why;
    };
    if (hadOld && ::fchmod(fd, old.st_mode & 07777) != 0) {
        return fail(lastError());
    }
    if (!writeAll(fd, bytes)) {
        return fail(lastError());
    }
    if (::fsync(fd) != 0) {
        return fail(lastError());
    }
    if (::close(fd) != 0) {
        std::error_code why = lastError();
        ::unlink(temp.c_str());
        return why;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        std::error_code why = lastError();
        ::unlink(temp.c_str());
        return why;
    }
    syncFolder(folder);
    return {};
}

ReadStatus readSettingsFile(const fs::path& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    // Non-blocking, so that a pipe in the file's place cannot stall the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadStatus::Failed;
    }
    ReadStatus status = ReadStatus::Ok;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            out.clear();
            status = ReadStatus::Failed;
            break;
        }
        if (n == 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > maxBytes) {
            out.resize(maxBytes);
            status = ReadStatus::TooLarge;
            break;
        }
    }
    ::close(fd);
    return status;
}

}  // namespace platform
