// Opening a JACK client by name, for every part of the program that talks to a JACK server.
// Header only: it is compiled into the libraries that link JACK and adds no dependency to the
// others.
#pragma once

#include <jack/jack.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace platform::jack {

// The server answers a new client through a socket whose name is made of the client's name and
// the user's id alone, not the server's: two processes opening clients of the same name at the
// same moment, even on different servers, can spoil each other's handshake, and the open then
// fails with a server error. Such a failure is tried again, after a pause that grows with each
// try and differs from one process to another (and from one open to the next) so that the two
// do not meet again; a server that is not running is not asked again. Without a server the
// answer comes at once, as jack_client_open's does.
inline jack_client_t* OpenClient(const char* name, jack_status_t* status = nullptr,
                                 int attempts = 8) {
    jack_status_t local{};
    jack_status_t& result = status != nullptr ? *status : local;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                         static_cast<std::uint64_t>(now);
    for (int attempt = 1;; ++attempt) {
        result = jack_status_t{};
        jack_client_t* client = jack_client_open(name, JackNoStartServer, &result);
        if (client != nullptr || (result & JackServerError) == 0 || attempt >= attempts) {
            return client;
        }
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const int spread = static_cast<int>((seed >> 33) % 29);
        std::this_thread::sleep_for(std::chrono::milliseconds((10 + spread) * attempt));
    }
}

}  // namespace platform::jack
