// The address of a local (Unix-domain) socket at a path, shared by the window layer's servers
// and clients of one user (DDE, the single-instance lock).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace platform::ui {

// False when the path is too long for a socket address.
inline bool fillSocketAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    const std::string s = path.string();
    if (s.size() + 1 > sizeof(addr.sun_path)) return false;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

}  // namespace platform::ui
