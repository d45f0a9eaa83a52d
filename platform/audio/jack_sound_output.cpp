/*
 * Plays sounds through a JACK client with two output ports, which the process callback fills from
 * the mixer. Play opens the client when there is none, so a server that was unreachable earlier is
 * tried again at the next sound. The callbacks work on a heap-held Client through a raw pointer,
 * while openLock_ guards the pointer that Open, Close and PortNames share. When the server goes
 * away the client is only marked lost, and the next Open replaces it.
 */
#include "platform/audio/jack_sound_output.h"

#include <jack/jack.h>

#include <atomic>

#include "platform/system/jack_open.h"

namespace platform::audio {

namespace {
void quiet(const char*) {}
}  // namespace

// libjack keeps this object's address as the callback argument, so it must stay in place until
// jack_client_close returns. Moving the unique_ptr that owns it does not change the address.
struct JackSoundOutput::Client {
    jack_client_t* client = nullptr;
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
    SoundMixer* mixer = nullptr;
    std::atomic<std::uint32_t> rate{0};
    std::atomic<bool> lost{false};

    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Client*>(arg);
        auto* l = static_cast<float*>(jack_port_get_buffer(self->left, frames));
        auto* r = static_cast<float*>(jack_port_get_buffer(self->right, frames));
        // Relaxed order is enough because the rate stands alone: no other data is published
        // through it.
        self->mixer->Render(l, r, frames, self->rate.load(std::memory_order_relaxed));
        return 0;
    }
    static int SampleRate(jack_nframes_t rate, void* arg) {
        static_cast<Client*>(arg)->rate.store(rate);
        return 0;
    }
    // The server went away: nothing will render the sounds to their ends, so they end now.
    static void Shutdown(void* arg) {
        auto* self = static_cast<Client*>(arg);
        self->lost.store(true);
        self->mixer->StopAll();
    }
};

JackSoundOutput::JackSoundOutput(std::string clientName, bool joinPlayback)
    : name_(std::move(clientName)), joinPlayback_(joinPlayback) {}

JackSoundOutput::~JackSoundOutput() {
    Close();
}

bool JackSoundOutput::Open() {
    std::lock_guard hold(openLock_);
    if (client_ && client_->lost.load()) {
        // A client whose server died is closed before another is opened.
        jack_client_close(client_->client);
        client_.reset();
    }
    if (client_)
        return true;
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_client_t* handle = platform::jack::OpenClient(name_.c_str());
    if (handle == nullptr)
        return false;
    auto c = std::make_unique<Client>();
    c->client = handle;
    c->mixer = &mixer_;
    // Rate, mixer and ports are filled in before jack_activate, since Process may run from then on
    // and uses them without checks.
    c->rate.store(jack_get_sample_rate(handle));
    c->left = jack_port_register(handle, "out_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    c->right = jack_port_register(handle, "out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(handle, &Client::Process, c.get());
    jack_set_sample_rate_callback(handle, &Client::SampleRate, c.get());
    jack_on_shutdown(handle, &Client::Shutdown, c.get());
    if (c->left == nullptr || c->right == nullptr || jack_activate(handle) != 0) {
        jack_client_close(handle);
        return false;
    }
    // Connecting has to follow activation, as JACK refuses connections for an inactive client.
    // Without a physical playback port the outputs stay unconnected and Open still succeeds.
    if (joinPlayback_) {
        const char** playback = jack_get_ports(handle, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsPhysical | JackPortIsInput);
        if (playback != nullptr) {
            // One playback port takes both sides.
            const char* second = playback[0] != nullptr && playback[1] != nullptr ? playback[1]
                                                                                  : playback[0];
            if (playback[0] != nullptr) {
                jack_connect(handle, jack_port_name(c->left), playback[0]);
                jack_connect(handle, jack_port_name(c->right), second);
            }
            jack_free(playback);
        }
    }
    client_ = std::move(c);
    return true;
}

void JackSoundOutput::Close() {
    std::unique_ptr<Client> closing;
    {
        // The lock covers only taking the pointer, so openLock_ is not held while
        // jack_client_close waits for the process thread.
        std::lock_guard hold(openLock_);
        closing = std::move(client_);
    }
    if (closing)
        jack_client_close(closing->client);  // the process thread has stopped when it returns
    mixer_.StopAll();
}

std::vector<std::string> JackSoundOutput::PortNames() {
    std::lock_guard hold(openLock_);
    if (!client_)
        return {};
    return {jack_port_name(client_->left), jack_port_name(client_->right)};
}

// Returns 0 when no client can be opened; `ended` is then dropped without being called. Otherwise
// the result is the mixer's id, which Stop takes.
std::uint64_t JackSoundOutput::Play(std::shared_ptr<const SoundBuffer> sound, bool loop,
                                    std::function<void()> ended) {
    if (!Open())
        return 0;
    return mixer_.Add(std::move(sound), loop, std::move(ended));
}

void JackSoundOutput::Stop(std::uint64_t id) {
    mixer_.Stop(id);
}

}  // namespace platform::audio
