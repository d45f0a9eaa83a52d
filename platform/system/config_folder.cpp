#include "platform/system/config_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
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

// The file a write to `requested` replaces: a symbolic link's target.
bool resolveTarget(const fs::path& requested, fs::path& target, std::error_code& ec) {
    target = requested;
    if (fs::is_symlink(fs::symlink_status(requested, ec))) {
        fs::path resolved = fs::weakly_canonical(requested, ec);
        if (ec) {
            return false;
        }
        target = resolved;
    }
    ec.clear();
    return true;
}

fs::path folderOf(const fs::path& target) {
    fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

std::string temporaryPrefix(const fs::path& target) {
    return "." + target.filename().string() + ".tmp-";
}

// The numbers of this process's temporaries whose writers have not finished:
// a temporary of our own process id outside this set was left by an earlier
// process that had the same id.
class TemporariesInUse {
public:
    void add(unsigned n) {
        std::lock_guard lock(mu_);
        inUse_.insert(n);
    }
    void remove(unsigned n) {
        std::lock_guard lock(mu_);
        inUse_.erase(n);
    }
    bool contains(unsigned long long n) {
        std::lock_guard lock(mu_);
        return n <= UINT_MAX && inUse_.count(static_cast<unsigned>(n)) != 0;
    }

private:
    std::mutex mu_;
    std::set<unsigned> inUse_;
};

TemporariesInUse& temporariesInUse() {
    static TemporariesInUse t;
    return t;
}

// `s` as a decimal number; false when it is empty, holds another character or
// is too long to be a process id or a counter.
bool readNumber(std::string_view s, unsigned long long& out) {
    if (s.empty() || s.size() > 19) {
        return false;
    }
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        out = out * 10 + static_cast<unsigned long long>(c - '0');
    }
    return true;
}

// Whether a temporary named "<prefix><pid>-<n>" belongs to no running writer.
bool isStale(std::string_view suffix) {
    const size_t dash = suffix.find('-');
    unsigned long long pid = 0, number = 0;
    if (dash == std::string_view::npos || !readNumber(suffix.substr(0, dash), pid) ||
        !readNumber(suffix.substr(dash + 1), number)) {
        return false;  // not a name our writers make
    }
    if (pid == 0 || pid > static_cast<unsigned long long>(INT_MAX)) {
        return false;
    }
    const auto p = static_cast<pid_t>(pid);
    if (p == ::getpid()) {
        return !temporariesInUse().contains(number);
    }
    // ESRCH: no such process. EPERM means it exists under another user.
    return ::kill(p, 0) != 0 && errno == ESRCH;
}

size_t removeStaleIn(const fs::path& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
            isStale(name.substr(prefix.size()))) {
            stale.emplace_back(name);
        }
    }
    ::closedir(dir);
    size_t removed = 0;
    for (const std::string& name : stale) {
        const fs::path p = folder / name;
        struct stat st {};
        // Only plain files: whatever else carries such a name is not ours.
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(p.c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace

size_t removeStaleTemporaries(const fs::path& path) {
    if (path.empty() || !path.has_filename()) {
        return 0;
    }
    std::error_code ec;
    fs::path target;
    if (!resolveTarget(path, target, ec)) {
        return 0;
    }
    return removeStaleIn(folderOf(target), temporaryPrefix(target));
}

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
    fs::path target;
    if (!resolveTarget(requested, target, ec)) {
        return ec;
    }
    const fs::path folder = folderOf(target);

    struct stat old {};
    const bool hadOld = ::stat(target.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode)) {
        return std::make_error_code(std::errc::invalid_argument);
    }

    // Killed writers leave their temporaries behind; this write clears them.
    const std::string prefix = temporaryPrefix(target);
    removeStaleIn(folder, prefix);

    // A name no other writer uses: the process id plus a process-wide counter;
    // O_EXCL makes a clash with a leftover file a retry, not an overwrite. The
    // number is marked in use before the file exists, so that a concurrent
    // clean-up in this process never takes it for a leftover.
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    fs::path temp;
    unsigned number = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        number = counter.fetch_add(1);
        temporariesInUse().add(number);
        temp = folder / (prefix + std::to_string(::getpid()) + "-" + std::to_string(number));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int why = errno;
            temporariesInUse().remove(number);
            if (why != EEXIST) {
                errno = why;
                return lastError();
            }
        }
    }
    if (fd < 0) {
        return std::make_error_code(std::errc::file_exists);
    }
    // From here on the number is released on every way out.
    struct Release {
        unsigned n;
        ~Release() { temporariesInUse().remove(n); }
    } release{number};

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
