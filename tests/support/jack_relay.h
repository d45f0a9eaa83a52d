// A peer client of the running JACK server that copies its audio input to its audio output
// every cycle: tests loop a client's output port back to its input port through it. Header
// only: the executables that use it link JACK themselves.
#pragma once

#include <jack/jack.h>

#include <algorithm>
#include <string>

#include "tests/support/jack_client_name.h"

namespace vexil_test {

class JackRelay {
public:
    explicit JackRelay(const char* name = "vexil_asio_relay") {
        jack_status_t status{};
        client_ =
            jack_client_open(vexil_test::ProcessJackName(name).c_str(), JackNoStartServer, &status);
        if (client_ == nullptr) {
            return;
        }
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &JackRelay::process, this);
        if (in_ == nullptr || out_ == nullptr || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackRelay() {
        if (client_ != nullptr) {
            jack_client_close(client_);
        }
    }
    JackRelay(const JackRelay&) = delete;
    JackRelay& operator=(const JackRelay&) = delete;

    bool running() const { return client_ != nullptr; }
    // Connects port `from` to the relay's input and the relay's output to port `to`.
    bool loop(const std::string& from, const std::string& to) {
        return jack_connect(client_, from.c_str(), jack_port_name(in_)) == 0 &&
               jack_connect(client_, jack_port_name(out_), to.c_str()) == 0;
    }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackRelay*>(arg);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->in_, frames));
        auto* out = static_cast<float*>(jack_port_get_buffer(self->out_, frames));
        std::copy(in, in + frames, out);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
};

}  // namespace vexil_test
