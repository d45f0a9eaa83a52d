// The "JACK" driver: one client of a running server (never started by us). Its channels are
// the server's physical ports; buffers for a channel register a port of ours connected to that
// physical port. The process callback converts the inputs to Int32LSB24 words, runs the
// host's bufferSwitch and converts the outputs back to floats; it neither locks nor allocates.
// A change of buffer size or rate, and the server going away, ask the host for a reset.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/audio/asio_driver.h"
#include "platform/audio/jack_samples.h"
#include "platform/system/jack_open.h"

namespace platform::audio::detail {
namespace {

std::atomic<std::uint64_t> gXruns{0};

void quiet(const char*) {}

std::string shortName(const char* full) {
    const char* colon = std::strchr(full, ':');
    return colon != nullptr ? std::string(colon + 1) : std::string(full);
}

std::vector<std::string> physicalPorts(jack_client_t* client, unsigned long direction) {
    std::vector<std::string> names;
    const char** list = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                       JackPortIsPhysical | direction);
    if (list != nullptr) {
        for (const char** n = list; *n != nullptr; ++n) {
            names.emplace_back(*n);
        }
        jack_free(list);
    }
    return names;
}

class JackAsioDriver final : public AsioDriver {
public:
    JackAsioDriver() {
        jack_set_error_function(quiet);
        jack_set_info_function(quiet);
        gXruns.store(0);
    }
    ~JackAsioDriver() override {
        if (client_ != nullptr) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }

protected:
    ASIOError open(Shape& s) override {
        client_ = platform::jack::OpenClient("vexil_asio");
        if (client_ == nullptr) {
            return ASE_NotPresent;
        }
        capture_ = physicalPorts(client_, JackPortIsOutput);
        playback_ = physicalPorts(client_, JackPortIsInput);
        s.name = "JACK";
        for (auto& n : capture_) {
            s.inputNames.push_back(shortName(n.c_str()));
        }
        for (auto& n : playback_) {
            s.outputNames.push_back(shortName(n.c_str()));
        }
        frames_.store(jack_get_buffer_size(client_));
        rate_.store(jack_get_sample_rate(client_));
        s.bufferFrames = static_cast<std::int32_t>(frames_.load());
        s.rate = rate_.load();
        s.sampleType = ASIOSTInt32LSB24;
        jack_set_process_callback(client_, &JackAsioDriver::process, this);
        jack_set_buffer_size_callback(client_, &JackAsioDriver::bufferSize, this);
        jack_set_sample_rate_callback(client_, &JackAsioDriver::sampleRate, this);
        jack_set_xrun_callback(client_, &JackAsioDriver::xrun, this);
        jack_on_shutdown(client_, &JackAsioDriver::shutdown, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
            return ASE_NotPresent;
        }
        return ASE_OK;
    }

    void refreshShape(Shape& s) override {
        s.bufferFrames = static_cast<std::int32_t>(frames_.load());
        s.rate = rate_.load();
    }

    bool alive() const override { return !dead_.load(); }

    bool connect(std::vector<AsioChannel>& channels) override {
        if (dead_.load()) {
            return false;
        }
        for (auto& c : channels) {
            std::string name = (c.input ? "in_" : "out_") + std::to_string(c.number + 1);
            jack_port_t* p = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                c.input ? JackPortIsInput : JackPortIsOutput, 0);
            if (p == nullptr) {
                unregisterAll();
                return false;
            }
            ports_.push_back({p, &c});
            const std::string& physical =
                c.input ? capture_[static_cast<std::size_t>(c.number)]
                        : playback_[static_cast<std::size_t>(c.number)];
            if (c.input) {
                jack_connect(client_, physical.c_str(), jack_port_name(p));
            } else {
                jack_connect(client_, jack_port_name(p), physical.c_str());
            }
        }
        half_ = 0;
        madeFor_ = channels.empty() ? 0 : static_cast<jack_nframes_t>(channels[0].halves.size() / 2);
        portsReady_.store(true, std::memory_order_release);
        return true;
    }

    void disconnect() override {
        portsReady_.store(false, std::memory_order_seq_cst);
        waitForCycle();
        unregisterAll();
    }

    bool run(bool running) override {
        switching_.store(running, std::memory_order_seq_cst);
        if (!running) {
            waitForCycle();
        }
        return true;
    }

private:
    struct Port {
        jack_port_t* port;
        AsioChannel* channel;
    };

    // The client leaves the graph while its ports go: libjack walks its list of the client's
    // ports on its notification thread, without a lock against an unregister on this one, for
    // as long as the client is active (another client's change to the graph is enough).
    void unregisterAll() {
        if (!dead_.load() && !ports_.empty()) {
            jack_deactivate(client_);
            for (auto& p : ports_) {
                jack_port_unregister(client_, p.port);
            }
            if (jack_activate(client_) != 0) {
                dead_.store(true);
            }
        }
        ports_.clear();
    }

    // Returns once a whole process cycle began and ended after the call, or the server is gone.
    void waitForCycle() {
        std::uint32_t seen = cycle_.load(std::memory_order_seq_cst);
        std::uint32_t target = seen + ((seen & 1) != 0 ? 3 : 2);
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (static_cast<std::int32_t>(cycle_.load(std::memory_order_acquire) - target) < 0) {
            if (dead_.load() || std::chrono::steady_clock::now() > giveUp) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackAsioDriver*>(arg);
        self->cycle_.fetch_add(1, std::memory_order_seq_cst);
        if (self->portsReady_.load(std::memory_order_acquire)) {
            // Buffers made for another period wait for the host's reset.
            bool live = self->switching_.load(std::memory_order_acquire) &&
                        frames == self->madeFor_;
            self->cycle(frames, live);
        }
        self->cycle_.fetch_add(1, std::memory_order_seq_cst);
        return 0;
    }

    void cycle(jack_nframes_t frames, bool live) {
        int index = half_;
        for (auto& p : ports_) {
            if (!p.channel->input) {
                continue;
            }
            if (live) {
                const auto* in = static_cast<const float*>(jack_port_get_buffer(p.port, frames));
                FloatToInt24(in, p.channel->half(index), frames);
            }
        }
        if (live) {
            switchTo(index);
            half_ = 1 - index;
        }
        for (auto& p : ports_) {
            if (p.channel->input) {
                continue;
            }
            auto* out = static_cast<float*>(jack_port_get_buffer(p.port, frames));
            if (live) {
                Int24ToFloat(p.channel->half(index), out, frames);
            } else {
                std::fill(out, out + frames, 0.0f);
            }
        }
    }

    static int bufferSize(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackAsioDriver*>(arg);
        if (self->frames_.exchange(frames) != frames) {
            self->message(kAsioResetRequest, 0);
        }
        return 0;
    }

    static int sampleRate(jack_nframes_t rate, void* arg) {
        auto* self = static_cast<JackAsioDriver*>(arg);
        if (self->rate_.exchange(rate) != rate) {
            self->message(kAsioResetRequest, 0);
        }
        return 0;
    }

    static int xrun(void*) {
        gXruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    static void shutdown(void* arg) {
        auto* self = static_cast<JackAsioDriver*>(arg);
        self->dead_.store(true);
        self->message(kAsioResetRequest, 0);
    }

    jack_client_t* client_ = nullptr;
    std::vector<std::string> capture_;
    std::vector<std::string> playback_;
    std::vector<Port> ports_;
    int half_ = 0;  // the process thread's own
    jack_nframes_t madeFor_ = 0;  // the period the buffers were made for (set before portsReady_)
    std::atomic<jack_nframes_t> frames_{0};
    std::atomic<jack_nframes_t> rate_{0};
    std::atomic<bool> portsReady_{false};
    std::atomic<bool> switching_{false};
    std::atomic<bool> dead_{false};
    std::atomic<std::uint32_t> cycle_{0};  // odd while a process call runs
};

}  // namespace

std::unique_ptr<AsioDriver> makeJackAsioDriver() { return std::make_unique<JackAsioDriver>(); }

bool jackServerAnswers() {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_client_t* probe = platform::jack::OpenClient("vexil_asio_probe");
    if (probe == nullptr) {
        return false;
    }
    jack_client_close(probe);
    return true;
}

std::uint64_t jackAsioXruns() { return gXruns.load(); }

}  // namespace platform::audio::detail
