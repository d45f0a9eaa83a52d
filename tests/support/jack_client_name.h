// Names for the tests' own JACK clients. The server's handshake with a new client goes through
// a socket named after the client and the user alone, whatever the server: test processes that
// open same-named clients at one moment, each on a server of its own, would spoil each other's
// openings. The process id keeps the names apart.
#pragma once

#include <unistd.h>

#include <string>

namespace vexil_test {

inline std::string ProcessJackName(const char* base) {
    return std::string(base) + "-" + std::to_string(::getpid());
}

}  // namespace vexil_test
