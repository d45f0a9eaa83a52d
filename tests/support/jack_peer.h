// A JACK client for the MIDI tests: it relays its "in" port to its "out"
// port, plays the messages a test hands it out of "out" as a keyboard would,
// and records what reaches its "sink" port, so that a test can wait for
// traffic in real time. Running() is false when no JACK server answers. Xruns()
// counts the cycles the server missed: a run with one says nothing of timing or
// of what was sent, and the tests that depend on it skip it.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system/text.h"
#include "tests/support/jack_client_name.h"

namespace vexil_test {

class JackMidiPeer {
public:
    JackMidiPeer() {
        jack_status_t status{};
        client_ = jack_client_open(vexil_test::ProcessJackName("vx35peer").c_str(),
                                   JackNoStartServer, &status);
        if (client_ == nullptr) {
            return;
        }
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        sink_ = jack_port_register(client_, "sink", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackMidiPeer::Process, this);
        jack_set_xrun_callback(client_, &JackMidiPeer::Xrun, this);
        if (in_ == nullptr || out_ == nullptr || sink_ == nullptr || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackMidiPeer() {
        if (client_ != nullptr) {
            jack_client_close(client_);
        }
    }
    bool Running() const { return client_ != nullptr; }
    int Xruns() const { return xruns_.load(); }
    std::u16string PortName(const char* port) const {
        return platform::text::fromUtf8(std::string(jack_get_client_name(client_)) + ":" + port);
    }
    // The full names of the ports joined to one of ours ("in", "out" or "sink").
    std::vector<std::string> Connections(const char* port) const {
        std::vector<std::string> names;
        jack_port_t* ours = std::string(port) == "in" ? in_ : std::string(port) == "out" ? out_ : sink_;
        if (const char** all = jack_port_get_all_connections(client_, ours)) {
            for (const char** n = all; *n != nullptr; ++n) {
                names.emplace_back(*n);
            }
            jack_free(all);
        }
        return names;
    }
    // Queues one message to go out of the "out" port in the next cycle, after
    // those queued before it. Whether the peer runs.
    bool Send(std::vector<std::uint8_t> message) {
        if (client_ == nullptr) {
            return false;
        }
        std::lock_guard lock(mutex_);
        outgoing_.push_back(std::move(message));
        return true;
    }
    // Waits until the sink received `n` bytes; what it received.
    std::vector<std::uint8_t> WaitForSink(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return sink_bytes_.size() >= n; });
        return sink_bytes_;
    }

private:
    static int Xrun(void* arg) {
        static_cast<JackMidiPeer*>(arg)->xruns_.fetch_add(1);
        return 0;
    }
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackMidiPeer*>(arg);
        void* in = jack_port_get_buffer(self->in_, frames);
        void* out = jack_port_get_buffer(self->out_, frames);
        void* sink = jack_port_get_buffer(self->sink_, frames);
        jack_midi_clear_buffer(out);
        for (std::uint32_t i = 0; i < jack_midi_get_event_count(in); ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, in, i) == 0) {
                jack_midi_event_write(out, ev.time, ev.buffer, ev.size);
            }
        }
        if (std::unique_lock lock(self->mutex_, std::try_to_lock); lock && !self->outgoing_.empty()) {
            // Written at the cycle's last frame, so that they follow whatever was relayed.
            for (const std::vector<std::uint8_t>& m : self->outgoing_) {
                jack_midi_event_write(out, frames - 1, m.data(), m.size());
            }
            self->outgoing_.clear();
        }
        const std::uint32_t count = jack_midi_get_event_count(sink);
        if (count > 0) {
            std::lock_guard lock(self->mutex_);
            for (std::uint32_t i = 0; i < count; ++i) {
                jack_midi_event_t ev;
                if (jack_midi_event_get(&ev, sink, i) == 0) {
                    self->sink_bytes_.insert(self->sink_bytes_.end(), ev.buffer,
                                             ev.buffer + ev.size);
                }
            }
            self->changed_.notify_all();
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* sink_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> sink_bytes_;
    std::vector<std::vector<std::uint8_t>> outgoing_;
    std::atomic<int> xruns_{0};
};

}  // namespace vexil_test
