// Opening a JACK client by name, for every part of the program that talks to a JACK server.
// Header only: it is compiled into the libraries that link JACK and adds no dependency to the
// others.
#pragma once

#include <jack/jack.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace platform::jack {

// Where the processes of this user that open a JACK client called `name` take turns: a file
// in the folder of JACK's own sockets, named after the user and the client (characters other
// than letters, digits, '-' and '_' become '_').
inline std::string OpenLockPath(const char* name) {
    std::string path = "/dev/shm/vexil-jack-open-" + std::to_string(::getuid()) + "-";
    for (const char* c = name; *c != '\0' && c - name < 64; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                           (*c >= '0' && *c <= '9') || *c == '-' || *c == '_';
        path += plain ? *c : '_';
    }
    return path + ".lock";
}

// Held while one open of a client name is under way. The file is this user's own (created
// 0600, never through a symbolic link) and its holder removes it when done, so that none are
// left behind; a process that locked a file just removed sees that the path no longer leads
// to it and takes the new one. When the file cannot be opened, or other processes hold it for
// longer than `wait`, the open goes ahead without it.
class OpenTurn {
public:
    OpenTurn(const char* name, std::chrono::milliseconds wait) : path_(OpenLockPath(name)) {
        const auto limit = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                return;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                struct stat locked {};
                struct stat named {};
                if (::fstat(fd, &locked) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
                    locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
                    fd_ = fd;
                    return;
                }
            } else if (errno != EWOULDBLOCK && errno != EINTR) {
                ::close(fd);
                return;
            }
            ::close(fd);
            if (std::chrono::steady_clock::now() >= limit) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~OpenTurn() {
        if (fd_ >= 0) {
            ::unlink(path_.c_str());
            ::close(fd_);  // also drops the lock
        }
    }
    OpenTurn(const OpenTurn&) = delete;
    OpenTurn& operator=(const OpenTurn&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    std::string path_;
    int fd_ = -1;
};

// The server answers a new client through a socket whose name is made of the client's name and
// the user's id alone, not the server's: two processes opening clients of the same name at the
// same moment, even on different servers, spoil each other's handshake (a server may then wait
// seconds for an answer from the other process's client before the open fails with a server
// error). The processes of this program therefore take turns, per client name, for the length
// of an open (OpenTurn); the socket is gone again once the open has ended either way. Other
// programs do not take turns: a failure with a server error is tried again, after a pause that
// grows with each try and differs from one process to another (and from one open to the next)
// so that the two do not meet again; a server that is not running is not asked again. Without
// a server the answer comes at once, as jack_client_open's does.
inline jack_client_t* OpenClient(const char* name, jack_status_t* status = nullptr,
                                 int attempts = 8) {
    jack_status_t local{};
    jack_status_t& result = status != nullptr ? *status : local;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                         static_cast<std::uint64_t>(now);
    for (int attempt = 1;; ++attempt) {
        result = jack_status_t{};
        jack_client_t* client = nullptr;
        {
            OpenTurn turn(name, std::chrono::seconds(20));
            client = jack_client_open(name, JackNoStartServer, &result);
        }
        if (client != nullptr || (result & JackServerError) == 0 || attempt >= attempts) {
            return client;
        }
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const int spread = static_cast<int>((seed >> 33) % 29);
        std::this_thread::sleep_for(std::chrono::milliseconds((10 + spread) * attempt));
    }
}

}  // namespace platform::jack
