/*
 * Decides by a non-blocking file lock whether this process is the first under its name, and lets
 * later processes reach it through a Unix domain socket. acquire() is meant for one call per
 * object: it takes the lock, then binds the socket and starts a thread in listen(). After Other,
 * askHolderToRestore() on the same object finds the holder because both sides derive the same
 * socketPath() from the name.
 */
#include "ui/framework/app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "platform/system/config_folder.h"
#include "platform/system/messages.h"
#include "platform/system/text.h"
#include "platform/ui/local_socket.h"

namespace ui::framework {
namespace {

constexpr char kRestoreRequest = 'R';
constexpr char kAck = 'A';

// Each UTF-16 unit outside the plain set becomes one underscore: "My App/2" gives "My_App_2". Path
// separators therefore cannot leave the folder.
std::string safeFileName(const std::u16string& name) {
    std::string out;
    for (char16_t c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'-' || c == u'_' || c == u'.';
        out += plain ? static_cast<char>(c) : '_';
    }
    return out.empty() ? std::string("instance") : out;
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(std::u16string name, std::uint32_t uiThreadId, std::uint32_t restoreMessage)
    : name_(std::move(name)), uiThread_(uiThreadId), message_(restoreMessage) {}

SingleInstanceLock::~SingleInstanceLock() {
    // The thread polls both descriptors, so it is woken and joined before they are closed. The
    // lock goes last: a successor cannot take it and bind its own socket while this one is still
    // being unlinked.
    if (listener_.joinable()) {
        const char stop = 0;
        (void)!::write(wakePipe_[1], &stop, 1);
        listener_.join();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath().c_str());
    }
    for (int fd : wakePipe_) {
        if (fd >= 0) ::close(fd);
    }
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

std::filesystem::path SingleInstanceLock::socketPath() const {
    const std::string file = safeFileName(name_) + ".sock";
    std::filesystem::path inConfig = platform::configFolder() / file;
    // Strictly less, because the address also needs room for the terminating zero.
    if (inConfig.string().size() < sizeof(sockaddr_un::sun_path)) return inConfig;
    // A configuration folder too deep for a socket address: a private folder of the user.
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return inConfig;  // binding then fails: the holder runs without listening
    // The hash keeps instances with different configuration folders apart in the shared temporary
    // folder.
    const std::size_t hash = std::hash<std::string>{}(platform::configFolder().string());
    return temp / ("vexil-" + std::to_string(::getuid())) / (std::to_string(hash % 1000000007u) + "-" + file);
}

SingleInstanceLock::Result SingleInstanceLock::acquire() {
    std::error_code ec;
    const std::filesystem::path folder = platform::ensureConfigFolder(ec);
    if (ec) return Result::Failed;
    const std::filesystem::path lockPath = folder / (safeFileName(name_) + ".lock");
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) return Result::Failed;
    // The kernel drops the lock when its holder dies, so a leftover lock file does not block the
    // next start.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        return Result::Other;
    }
    // The holder listens; failing to listen still leaves it the only instance.
    const std::filesystem::path sock = socketPath();
    if (sock.parent_path() != folder) {
        ::mkdir(sock.parent_path().c_str(), 0700);
        struct stat st {};
        // mkdir may fail simply because the folder exists, so the folder itself is checked: a real
        // directory (lstat does not follow a link), owned by this user, closed to others.
        if (::lstat(sock.parent_path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
            (st.st_mode & 0077)) {
            return Result::First;
        }
    }
    sockaddr_un addr{};
    if (!platform::ui::fillSocketAddress(sock, addr)) return Result::First;
    ::unlink(sock.c_str());  // a socket left by a holder that died
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return Result::First;
    // The socket file gets its permissions at bind, so the process-wide mask is narrowed just
    // around that call.
    const mode_t old = ::umask(0077);
    const int bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::umask(old);
    if (bound != 0 || ::listen(listenFd_, 4) != 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return Result::First;
    }
    // Started last, since listen() reads listenFd_ and wakePipe_ without any locking.
    listener_ = std::thread([this] { listen(); });
    return Result::First;
}

void SingleInstanceLock::listen() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // Tested before the socket, so a stop request wins over a waiting connection.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        // Only the same user may ask.
        ucred cred{};
        socklen_t len = sizeof(cred);
        char request = 0;
        if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid() &&
            ::read(conn, &request, 1) == 1 && request == kRestoreRequest) {
            PostThreadMessageW(uiThread_, message_, 0, 0);
            (void)!::write(conn, &kAck, 1);
        }
        ::close(conn);
    }
}

bool SingleInstanceLock::askHolderToRestore() {
    sockaddr_un addr{};
    if (!platform::ui::fillSocketAddress(socketPath(), addr)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool acked = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::write(fd, &kRestoreRequest, 1) == 1) {
        char reply = 0;
        // A holder that refuses closes the connection without a byte; read then returns 0 and the
        // answer is false.
        acked = ::read(fd, &reply, 1) == 1 && reply == kAck;
    }
    ::close(fd);
    return acked;
}

}  // namespace ui::framework
