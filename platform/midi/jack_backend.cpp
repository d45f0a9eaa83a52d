// JACK MIDI: one client of a running server (never started by us). An output device is another
// client's MIDI input port, an input device another client's MIDI output port; opening one
// registers a port of ours and connects it. The process callback neither locks nor allocates:
// it reads the open ports from a fixed array of atomic slots, empties each output's queue into
// its buffer and decodes each input's events. Closing a port empties its slot and waits for the
// cycle in progress before the port is let go. JACK time is the monotonic clock, so input stamps
// are on the same scale as timeGetTime.
//
// A port let go is disconnected and kept for the next opening in the same direction, never
// unregistered while the client runs: libjack walks its list of the client's ports on its
// notification thread (whenever any client of the server changes the graph, latencies are
// recomputed) without a lock against an unregister on another thread, and an unregister that
// frees the node being walked crashes the process. Registering only appends to that list.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/thread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/backend.h"
#include "platform/midi/output_queue.h"
#include "platform/system/jack_open.h"
#include "platform/system/text.h"
#include "platform/system/thread.h"

namespace platform::midi::detail {
namespace {

constexpr std::size_t kMaxPorts = 64;

void quiet(const char*) {}

struct OutSlot {
    jack_port_t* port;
    OutputQueue queue;
};

struct InSlot {
    jack_port_t* port;
    InputPort* input;
};

class JackSink final : public CycleSink {
public:
    explicit JackSink(void* buffer) : buffer_(buffer) {}
    bool write(std::uint32_t offset, const std::uint8_t* data, std::size_t size) override {
        return jack_midi_event_write(buffer_, offset, data, size) == 0;
    }

private:
    void* buffer_;
};

class JackBackend;

class JackOut final : public OutPort {
public:
    JackOut(JackBackend& backend, std::size_t slot, OutSlot* port)
        : backend_(backend), slot_(slot), port_(port) {}
    ~JackOut() override;
    MMRESULT shortMsg(std::uint32_t message) override;
    MMRESULT longMsg(MIDIHDR* header) override;
    MMRESULT reset() override;
    bool hasLongInFlight() const override { return port_->queue.hasLongInFlight(); }
    std::uint64_t dropped() const override { return port_->queue.dropped(); }

private:
    JackBackend& backend_;
    std::size_t slot_;
    OutSlot* port_;
};

class JackIn final : public InLink {
public:
    JackIn(JackBackend& backend, std::size_t slot, InSlot* port)
        : backend_(backend), slot_(slot), port_(port) {}
    ~JackIn() override;

private:
    JackBackend& backend_;
    std::size_t slot_;
    InSlot* port_;
};

class JackBackend final : public Backend {
public:
    JackBackend() {
        jack_set_error_function(quiet);
        jack_set_info_function(quiet);
    }

    // Runs at process exit (the MIDI state is a static). The client is deactivated, not closed:
    // libjack's close cancels the client's notification thread, and when that thread is just
    // handling another client's arrival or departure it dies holding a library mutex that the
    // close then waits on forever. Deactivating takes us out of the server's graph and stops
    // the process thread; the server drops the client itself once the process is gone.
    ~JackBackend() override {
        if (client_ == nullptr) {
            return;
        }
        jack_deactivate(client_);
        // Nothing of the client may call back into this object once it is gone.
        jack_set_process_callback(client_, nullptr, nullptr);
        jack_on_shutdown(client_, nullptr, nullptr);
    }

    void enumerate(std::vector<DeviceInfo>& outs, std::vector<DeviceInfo>& ins) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!connectLocked()) {
            return;
        }
        list(JackPortIsInput, outs);
        list(JackPortIsOutput, ins);
    }

    MMRESULT openOut(const DeviceInfo& device, std::unique_ptr<OutPort>& port) override {
        std::lock_guard<std::mutex> hold(mutex_);
        std::size_t index = 0;
        jack_port_t* ours = nullptr;
        MMRESULT r = registerLocked(JackPortIsOutput, outs_, index, ours);
        if (r != MMSYSERR_NOERROR) {
            return r;
        }
        auto* slot = new OutSlot{ours, OutputQueue()};
        outs_[index].store(slot, std::memory_order_release);
        if (jack_connect(client_, jack_port_name(ours), device.key.c_str()) != 0) {
            outs_[index].store(nullptr, std::memory_order_release);
            waitForCycle();
            keepLocked(ours, spareOuts_);
            delete slot;
            return MMSYSERR_NODRIVER;
        }
        // The server takes a new connection into its running graph at a cycle's start: a
        // message queued before then goes out on a port joined to nothing and is lost (the
        // Local Control messages sent as the outputs open were, now and then). One whole
        // cycle after the connection is made, it carries what the port sends.
        waitForCycle();
        port = std::make_unique<JackOut>(*this, index, slot);
        return MMSYSERR_NOERROR;
    }

    MMRESULT openIn(const DeviceInfo& device, InputPort& input,
                    std::unique_ptr<InLink>& link) override {
        std::lock_guard<std::mutex> hold(mutex_);
        std::size_t index = 0;
        jack_port_t* ours = nullptr;
        MMRESULT r = registerLocked(JackPortIsInput, ins_, index, ours);
        if (r != MMSYSERR_NOERROR) {
            return r;
        }
        if (jack_connect(client_, device.key.c_str(), jack_port_name(ours)) != 0) {
            keepLocked(ours, spareIns_);
            return MMSYSERR_NODRIVER;
        }
        auto* slot = new InSlot{ours, &input};
        ins_[index].store(slot, std::memory_order_release);
        link = std::make_unique<JackIn>(*this, index, slot);
        return MMSYSERR_NOERROR;
    }

    std::uint32_t frameNow() { return jack_frame_time(client_); }

    // Takes a port out of the process callback's view, then keeps it for the next opening.
    template <class Slot>
    void release(std::array<std::atomic<Slot*>, kMaxPorts>& slots, std::size_t index, Slot* slot,
                 std::vector<jack_port_t*>& spares) {
        std::lock_guard<std::mutex> hold(mutex_);
        slots[index].store(nullptr, std::memory_order_seq_cst);
        waitForCycle();
        keepLocked(slot->port, spares);
    }

    // Returns once a whole process cycle has begun and ended after the call (or the server is
    // gone), so that the callback no longer sees what was removed before.
    void waitForCycle() {
        std::uint32_t seen = cycle_.load(std::memory_order_seq_cst);
        std::uint32_t target = seen + ((seen & 1) != 0 ? 3 : 2);
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (static_cast<std::int32_t>(cycle_.load(std::memory_order_acquire) - target) < 0) {
            if (shutdown_.load() || std::chrono::steady_clock::now() > give_up) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    void releaseOut(std::size_t index, OutSlot* slot) { release(outs_, index, slot, spareOuts_); }
    void releaseIn(std::size_t index, InSlot* slot) { release(ins_, index, slot, spareIns_); }

private:
    // A port no device uses any more: joined to nothing, kept registered for reuse.
    void keepLocked(jack_port_t* port, std::vector<jack_port_t*>& spares) {
        if (!shutdown_.load()) {
            jack_port_disconnect(client_, port);
            spares.push_back(port);
        }
        --openPorts_;
    }

    bool connectLocked() {
        if (client_ != nullptr && shutdown_.load() && openPorts_ == 0) {
            jack_client_close(client_);
            client_ = nullptr;
            spareOuts_.clear();
            spareIns_.clear();
            shutdown_.store(false);
        }
        if (client_ != nullptr) {
            return !shutdown_.load();
        }
        client_ = platform::jack::OpenClient("vexil");
        if (client_ == nullptr) {
            return false;
        }
        jack_set_process_callback(client_, &JackBackend::process, this);
        jack_on_shutdown(client_, &JackBackend::onShutdown, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
            return false;
        }
        // A real-time server: the program's own real-time threads go below the thread that runs
        // this client's cycle.
        if (const int cycle = jack_client_real_time_priority(client_); cycle > 0) {
            platform::SetRealTimeCeiling(std::min(platform::GetRealTimeCeiling(), cycle - 1));
        }
        return true;
    }

    void list(unsigned long flags, std::vector<DeviceInfo>& devices) {
        const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
        if (names == nullptr) {
            return;
        }
        for (const char** n = names; *n != nullptr; ++n) {
            jack_port_t* p = jack_port_by_name(client_, *n);
            if (p == nullptr || jack_port_is_mine(client_, p)) {
                continue;
            }
            DeviceInfo d;
            d.backend = BackendKind::Jack;
            d.key = *n;
            d.rawName = platform::text::fromUtf8(*n);
            devices.push_back(std::move(d));
        }
        jack_free(names);
    }

    template <class Slot>
    MMRESULT registerLocked(unsigned long flags, std::array<std::atomic<Slot*>, kMaxPorts>& slots,
                            std::size_t& index, jack_port_t*& port) {
        if (!connectLocked()) {
            return MMSYSERR_NODRIVER;
        }
        for (index = 0; index < kMaxPorts; ++index) {
            if (slots[index].load() == nullptr) {
                break;
            }
        }
        if (index == kMaxPorts) {
            return MMSYSERR_NOMEM;
        }
        std::vector<jack_port_t*>& spares = (flags & JackPortIsOutput) != 0 ? spareOuts_ : spareIns_;
        if (!spares.empty()) {
            port = spares.back();
            spares.pop_back();
        } else {
            std::string name = ((flags & JackPortIsOutput) != 0 ? "out_" : "in_") +
                               std::to_string(nextPort_++);
            port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0);
            if (port == nullptr) {
                return MMSYSERR_NOMEM;
            }
        }
        ++openPorts_;
        return MMSYSERR_NOERROR;
    }

    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackBackend*>(arg);
        self->cycle_.fetch_add(1, std::memory_order_seq_cst);
        jack_nframes_t start = 0;
        jack_time_t startUs = 0;
        jack_time_t nextUs = 0;
        float periodUs = 0;
        if (jack_get_cycle_times(self->client_, &start, &startUs, &nextUs, &periodUs) != 0) {
            start = jack_last_frame_time(self->client_);
            startUs = jack_frames_to_time(self->client_, start);
            periodUs = 0;
        }
        double usPerFrame = frames > 0 ? static_cast<double>(periodUs) / frames : 0.0;
        for (auto& s : self->outs_) {
            OutSlot* slot = s.load(std::memory_order_acquire);
            if (slot == nullptr) {
                continue;
            }
            void* buffer = jack_port_get_buffer(slot->port, frames);
            jack_midi_clear_buffer(buffer);
            JackSink sink(buffer);
            slot->queue.process(start, frames, sink);
        }
        for (auto& s : self->ins_) {
            InSlot* slot = s.load(std::memory_order_acquire);
            if (slot == nullptr) {
                continue;
            }
            void* buffer = jack_port_get_buffer(slot->port, frames);
            auto count = jack_midi_get_event_count(buffer);
            processInputCycle(
                *slot->input, count,
                [buffer](std::size_t i, std::uint32_t& offset, const std::uint8_t*& data,
                         std::size_t& size) {
                    jack_midi_event_t ev;
                    if (jack_midi_event_get(&ev, buffer, static_cast<std::uint32_t>(i)) != 0) {
                        return false;
                    }
                    offset = ev.time;
                    data = ev.buffer;
                    size = ev.size;
                    return true;
                },
                startUs, usPerFrame);
        }
        self->cycle_.fetch_add(1, std::memory_order_seq_cst);
        return 0;
    }

    static void onShutdown(void* arg) { static_cast<JackBackend*>(arg)->shutdown_.store(true); }

    std::mutex mutex_;
    jack_client_t* client_ = nullptr;
    std::atomic<bool> shutdown_{false};
    std::size_t openPorts_ = 0;
    std::uint64_t nextPort_ = 0;
    std::atomic<std::uint32_t> cycle_{0};  // odd while a process call runs
    std::array<std::atomic<OutSlot*>, kMaxPorts> outs_{};
    std::array<std::atomic<InSlot*>, kMaxPorts> ins_{};
    std::vector<jack_port_t*> spareOuts_;  // registered, joined to nothing, free for reuse
    std::vector<jack_port_t*> spareIns_;
};

JackOut::~JackOut() {
    backend_.releaseOut(slot_, port_);
    port_->queue.drain();  // the callback no longer sees the queue
    delete port_;
}

MMRESULT JackOut::shortMsg(std::uint32_t message) {
    return port_->queue.sendShort(backend_.frameNow(), message) ? MMSYSERR_NOERROR
                                                                 : MIDIERR_NOTREADY;
}

MMRESULT JackOut::longMsg(MIDIHDR* header) {
    return port_->queue.sendLong(backend_.frameNow(), header) ? MMSYSERR_NOERROR
                                                               : MIDIERR_NOTREADY;
}

MMRESULT JackOut::reset() {
    port_->queue.requestFlush();
    backend_.waitForCycle();
    forEachResetMessage([this](std::uint32_t message) { shortMsg(message); });
    return MMSYSERR_NOERROR;
}

JackIn::~JackIn() {
    backend_.releaseIn(slot_, port_);
    delete port_;
}

}  // namespace

std::unique_ptr<Backend> makeJackBackend() { return std::make_unique<JackBackend>(); }

}  // namespace platform::midi::detail
