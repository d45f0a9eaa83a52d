// A peer client of the running JACK server that keeps what arrives at its two audio inputs,
// interleaved as stereo frames, up to a capacity fixed before it starts: tests connect a
// client's output ports to it and compare what came out. Its process callback neither
// allocates nor locks. Header only: the executables that use it link JACK themselves.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/jack_client_name.h"

namespace vexil_test {

class JackCapture {
public:
    JackCapture(const char* name, std::size_t capacityFrames) : frames_(2 * capacityFrames) {
        jack_status_t status{};
        client_ =
            jack_client_open(vexil_test::ProcessJackName(name).c_str(), JackNoStartServer, &status);
        if (client_ == nullptr) {
            return;
        }
        left_ = jack_port_register(client_, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        right_ = jack_port_register(client_, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackCapture::process, this);
        jack_set_xrun_callback(client_, &JackCapture::xrun, this);
        if (left_ == nullptr || right_ == nullptr || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackCapture() { Close(); }
    JackCapture(const JackCapture&) = delete;
    JackCapture& operator=(const JackCapture&) = delete;

    bool running() const { return client_ != nullptr; }
    // Connects the ports `left` and `right` of another client to the capture's inputs (true
    // too when they are connected already).
    bool connect(const std::string& left, const std::string& right) {
        const auto joined = [](int result) { return result == 0 || result == EEXIST; };
        return joined(jack_connect(client_, left.c_str(), jack_port_name(left_))) &&
               joined(jack_connect(client_, right.c_str(), jack_port_name(right_)));
    }
    // Connects the capture's inputs to whatever feeds the ports `left` and `right` (the server's
    // playback ports, say): what a program plays to the speakers, whatever its client is called.
    // False while either has nothing connected to it.
    bool connectFeedsOf(const std::string& left, const std::string& right) {
        std::string feeds[2];
        const std::string* targets[2] = {&left, &right};
        for (int i = 0; i < 2; ++i) {
            jack_port_t* port = jack_port_by_name(client_, targets[i]->c_str());
            const char** sources = port != nullptr ? jack_port_get_all_connections(client_, port) : nullptr;
            if (sources == nullptr) {
                return false;
            }
            feeds[i] = sources[0];
            jack_free(sources);
        }
        return connect(feeds[0], feeds[1]);
    }
    // Frames kept so far (a frame is two floats of `samples()`).
    std::size_t frames() const { return count_.load(std::memory_order_acquire) / 2; }
    // Stops capturing; afterwards `samples()` holds every frame kept, in order.
    void Close() {
        if (client_ != nullptr) {
            jack_client_close(client_);
            client_ = nullptr;
        }
        frames_.resize(count_.load(std::memory_order_acquire));
    }
    const std::vector<float>& samples() const { return frames_; }
    // Xruns the server reported while the capture ran: a cycle some client missed, so
    // what was kept may lack a block (a loaded machine, not a fault of the sound).
    int xruns() const { return xruns_.load(); }

private:
    static int process(jack_nframes_t n, void* arg) {
        auto* self = static_cast<JackCapture*>(arg);
        const auto* l = static_cast<const float*>(jack_port_get_buffer(self->left_, n));
        const auto* r = static_cast<const float*>(jack_port_get_buffer(self->right_, n));
        std::size_t at = self->count_.load(std::memory_order_relaxed);
        for (jack_nframes_t f = 0; f < n && at + 2 <= self->frames_.size(); ++f, at += 2) {
            self->frames_[at] = l[f];
            self->frames_[at + 1] = r[f];
        }
        self->count_.store(at, std::memory_order_release);
        return 0;
    }
    static int xrun(void* arg) {
        static_cast<JackCapture*>(arg)->xruns_.fetch_add(1);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* left_ = nullptr;
    jack_port_t* right_ = nullptr;
    std::vector<float> frames_;
    std::atomic<std::size_t> count_{0};
    std::atomic<int> xruns_{0};
};

}  // namespace vexil_test
