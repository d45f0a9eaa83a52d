// Opening a JACK client by name, for every part of the program that talks to a JACK server.
// Header only: it is compiled into the libraries that link JACK and adds no dependency to the
// others.
#pragma once

#include <jack/jack.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace platform::jack {

// The server answers a new client through a socket whose name is made of the client's name and
// the user's id alone, not the server's: two processes opening clients of the same name at the
// same moment, even on different servers, can spoil each other's handshake, and the open then
// fails with a server error. Such a failure is tried again, after a pause that differs from one
// process to another so that the two do not meet again; a server that is not running is not
// asked again. Without a server the answer comes at once, as jack_client_open's does.
inline jack_client_t* OpenClient(const char* name, jack_status_t* status = nullptr,
                                 int attempts = 5) {
    jack_status_t local{};
    jack_status_t& result = status != nullptr ? *status : local;
    for (int attempt = 1;; ++attempt) {
        result = jack_status_t{};
        jack_client_t* client = jack_client_open(name, JackNoStartServer, &result);
        if (client != nullptr || (result & JackServerError) == 0 || attempt >= attempts) {
            return client;
        }
        const int spread = static_cast<int>((::getpid() * 7 + attempt * 13) % 29);
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + spread));
    }
}

}  // namespace platform::jack
