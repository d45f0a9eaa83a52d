// The ALSA sequencer: one client, opened at first use when the kernel offers a sequencer
// (/dev/snd/seq). Each opened device gets a local port of ours connected to it. Output is sent
// directly (no queue), serialised on the client; input is read by one reader thread, which
// turns each event back into bytes and hands it to the port's decoder. Ports of type
// synthesizer without the hardware bit count as software synthesizers (technology 7).
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/backend.h"
#include "platform/system/clock.h"
#include "platform/system/text.h"

namespace platform::midi::detail {
namespace {

constexpr const char* kSequencerDevice = "/dev/snd/seq";
constexpr std::size_t kEncoderBytes = 256;

void quiet(const char*, int, const char*, int, const char*, ...) {}

std::string keyOf(int client, int port) {
    return std::to_string(client) + ":" + std::to_string(port);
}

bool parseKey(const std::string& key, int& client, int& port) {
    return std::sscanf(key.c_str(), "%d:%d", &client, &port) == 2;
}

class AlsaBackend;

class AlsaOut final : public OutPort {
public:
    AlsaOut(AlsaBackend& backend, int port, snd_midi_event_t* encoder)
        : backend_(backend), port_(port), encoder_(encoder) {}
    ~AlsaOut() override;
    MMRESULT shortMsg(std::uint32_t message) override {
        std::uint8_t bytes[3];
        std::size_t size = unpackShortMessage(message, bytes);
        return send(bytes, size);
    }
    MMRESULT longMsg(MIDIHDR* header) override {
        MMRESULT r = send(reinterpret_cast<const std::uint8_t*>(header->lpData),
                          header->dwBufferLength);
        setFlags(header, MHDR_DONE, MHDR_INQUEUE);
        return r;
    }
    MMRESULT reset() override {
        MMRESULT r = MMSYSERR_NOERROR;
        forEachResetMessage([&](std::uint32_t message) {
            if (MMRESULT s = shortMsg(message); s != MMSYSERR_NOERROR) {
                r = s;
            }
        });
        return r;
    }
    std::uint64_t dropped() const override { return dropped_; }

private:
    MMRESULT send(const std::uint8_t* data, std::size_t size);

    AlsaBackend& backend_;
    int port_;
    snd_midi_event_t* encoder_;
    std::uint64_t dropped_ = 0;  // guarded by the backend's send lock
};

class AlsaIn final : public InLink {
public:
    AlsaIn(AlsaBackend& backend, int port) : backend_(backend), port_(port) {}
    ~AlsaIn() override;

private:
    AlsaBackend& backend_;
    int port_;
};

class AlsaBackend final : public Backend {
public:
    ~AlsaBackend() override {
        if (reader_.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
            reader_.join();
        }
        if (wake_ >= 0) {
            ::close(wake_);
        }
        if (seq_ != nullptr) {
            snd_seq_close(seq_);
        }
    }

    void enumerate(std::vector<DeviceInfo>& outs, std::vector<DeviceInfo>& ins) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!connectLocked()) {
            return;
        }
        snd_seq_client_info_t* client;
        snd_seq_port_info_t* port;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq_, client) >= 0) {
            int id = snd_seq_client_info_get_client(client);
            if (id == SND_SEQ_CLIENT_SYSTEM || id == self_) {
                continue;
            }
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq_, port) >= 0) {
                unsigned caps = snd_seq_port_info_get_capability(port);
                unsigned type = snd_seq_port_info_get_type(port);
                if ((caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) {
                    continue;
                }
                DeviceInfo d;
                d.backend = BackendKind::Alsa;
                d.key = keyOf(id, snd_seq_port_info_get_port(port));
                d.rawName = platform::text::fromUtf8(snd_seq_port_info_get_name(port));
                const unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
                const unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
                if ((caps & writable) == writable) {
                    d.technology = technologyOf(type);
                    outs.push_back(d);
                }
                if ((caps & readable) == readable) {
                    d.technology = 0;
                    ins.push_back(d);
                }
            }
        }
    }

    static std::uint16_t technologyOf(unsigned type) {
        const unsigned synth = SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER;
        if ((type & synth) == 0) {
            return MOD_MIDIPORT;
        }
        return (type & SND_SEQ_PORT_TYPE_HARDWARE) != 0 ? MOD_SYNTH : MOD_SWSYNTH;
    }

    MMRESULT openOut(const DeviceInfo& device, std::unique_ptr<OutPort>& out) override {
        std::lock_guard<std::mutex> hold(mutex_);
        int client = 0;
        int port = 0;
        if (!connectLocked() || !parseKey(device.key, client, port)) {
            return MMSYSERR_NODRIVER;
        }
        int ours = snd_seq_create_simple_port(seq_, "out",
                                              SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC |
                                                  SND_SEQ_PORT_TYPE_APPLICATION);
        if (ours < 0) {
            return MMSYSERR_NOMEM;
        }
        snd_midi_event_t* encoder = nullptr;
        if (snd_midi_event_new(kEncoderBytes, &encoder) < 0) {
            snd_seq_delete_simple_port(seq_, ours);
            return MMSYSERR_NOMEM;
        }
        if (snd_seq_connect_to(seq_, ours, client, port) < 0) {
            snd_midi_event_free(encoder);
            snd_seq_delete_simple_port(seq_, ours);
            return MMSYSERR_NODRIVER;
        }
        out = std::make_unique<AlsaOut>(*this, ours, encoder);
        return MMSYSERR_NOERROR;
    }

    MMRESULT openIn(const DeviceInfo& device, InputPort& input,
                    std::unique_ptr<InLink>& link) override {
        std::lock_guard<std::mutex> hold(mutex_);
        int client = 0;
        int port = 0;
        if (!connectLocked() || !parseKey(device.key, client, port) || !startReaderLocked()) {
            return MMSYSERR_NODRIVER;
        }
        int ours = snd_seq_create_simple_port(seq_, "in",
                                              SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC |
                                                  SND_SEQ_PORT_TYPE_APPLICATION);
        if (ours < 0) {
            return MMSYSERR_NOMEM;
        }
        {
            std::lock_guard<std::mutex> ports(portsMutex_);
            inputs_[ours] = &input;
        }
        if (snd_seq_connect_from(seq_, ours, client, port) < 0) {
            {
                std::lock_guard<std::mutex> ports(portsMutex_);
                inputs_.erase(ours);
            }
            snd_seq_delete_simple_port(seq_, ours);
            return MMSYSERR_NODRIVER;
        }
        link = std::make_unique<AlsaIn>(*this, ours);
        return MMSYSERR_NOERROR;
    }

    // Encodes bytes into sequencer events and sends each directly from our port.
    MMRESULT send(int port, snd_midi_event_t* encoder, const std::uint8_t* data,
                  std::size_t size, std::uint64_t& dropped) {
        std::lock_guard<std::mutex> hold(sendMutex_);
        snd_midi_event_reset_encode(encoder);
        MMRESULT r = MMSYSERR_NOERROR;
        for (std::size_t i = 0; i < size; ++i) {
            snd_seq_event_t ev;
            snd_seq_ev_clear(&ev);
            if (snd_midi_event_encode_byte(encoder, data[i], &ev) != 1) {
                continue;
            }
            snd_seq_ev_set_source(&ev, port);
            snd_seq_ev_set_subs(&ev);
            snd_seq_ev_set_direct(&ev);
            if (snd_seq_event_output_direct(seq_, &ev) < 0) {
                ++dropped;
                r = MIDIERR_NOTREADY;
            }
        }
        return r;
    }

    void closeOut(int port, snd_midi_event_t* encoder) {
        std::lock_guard<std::mutex> hold(mutex_);
        std::lock_guard<std::mutex> sending(sendMutex_);
        snd_seq_delete_simple_port(seq_, port);
        snd_midi_event_free(encoder);
    }

    void closeIn(int port) {
        InputPort* input = nullptr;
        {
            std::lock_guard<std::mutex> ports(portsMutex_);
            auto it = inputs_.find(port);
            if (it != inputs_.end()) {
                input = it->second;
                inputs_.erase(it);
            }
        }
        if (input != nullptr) {
            input->waitIdle();
        }
        std::lock_guard<std::mutex> hold(mutex_);
        snd_seq_delete_simple_port(seq_, port);
    }

private:
    bool connectLocked() {
        if (seq_ != nullptr) {
            return true;
        }
        if (::access(kSequencerDevice, R_OK | W_OK) != 0) {
            return false;
        }
        snd_lib_error_set_handler(quiet);
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return false;
        }
        snd_seq_set_client_name(seq_, "Vexil");
        self_ = snd_seq_client_id(seq_);
        return true;
    }

    bool startReaderLocked() {
        if (reader_.joinable()) {
            return true;
        }
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_ < 0) {
            return false;
        }
        reader_ = std::thread([this] { read(); });
        return true;
    }

    void read() {
        int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
        std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
        snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
        fds[static_cast<std::size_t>(count)] = {wake_, POLLIN, 0};
        snd_midi_event_t* decoder = nullptr;
        if (snd_midi_event_new(kEncoderBytes, &decoder) < 0) {
            return;
        }
        snd_midi_event_no_status(decoder, 1);
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                continue;
            }
            if (fds.back().revents != 0) {
                break;
            }
            snd_seq_event_t* ev = nullptr;
            while (snd_seq_event_input(seq_, &ev) >= 0 && ev != nullptr) {
                dispatch(*ev, decoder);
            }
        }
        snd_midi_event_free(decoder);
    }

    void dispatch(const snd_seq_event_t& ev, snd_midi_event_t* decoder) {
        std::uint8_t bytes[16];
        const std::uint8_t* data = bytes;
        std::size_t size = 0;
        if (ev.type == SND_SEQ_EVENT_SYSEX) {
            data = static_cast<const std::uint8_t*>(ev.data.ext.ptr);
            size = ev.data.ext.len;
        } else {
            snd_midi_event_reset_decode(decoder);
            long n = snd_midi_event_decode(decoder, bytes, sizeof bytes, &ev);
            if (n <= 0) {
                return;  // not a MIDI message (port and client notices)
            }
            size = static_cast<std::size_t>(n);
        }
        std::unique_lock<std::mutex> ports(portsMutex_);
        auto it = inputs_.find(ev.dest.port);
        if (it == inputs_.end()) {
            return;
        }
        InputPort* input = it->second;
        auto delivery = input->beginDelivery(true);
        ports.unlock();
        if (delivery.owns_lock()) {
            input->deliverLocked(data, size, timeGetTime());
        }
    }

    std::mutex mutex_;       // the client and its ports
    std::mutex sendMutex_;   // output on the client
    std::mutex portsMutex_;  // the input map, read by the reader thread
    snd_seq_t* seq_ = nullptr;
    int self_ = -1;
    int wake_ = -1;
    std::thread reader_;
    std::map<int, InputPort*> inputs_;
};

AlsaOut::~AlsaOut() { backend_.closeOut(port_, encoder_); }

MMRESULT AlsaOut::send(const std::uint8_t* data, std::size_t size) {
    return backend_.send(port_, encoder_, data, size, dropped_);
}

AlsaIn::~AlsaIn() { backend_.closeIn(port_); }

}  // namespace

std::unique_ptr<Backend> makeAlsaBackend() { return std::make_unique<AlsaBackend>(); }

}  // namespace platform::midi::detail
