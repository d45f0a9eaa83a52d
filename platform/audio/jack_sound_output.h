// The sound output of the speaker tone and the wave preview on the JACK server the program's
// audio runs on: a client of its own with a stereo pair of output ports, joined to the
// server's first two physical playback ports. The client is opened when the first sound plays
// (or by Open) and stays until Close; a server that goes away ends every sound, and the next
// sound opens a client again. Play never waits for the sound: it returns once the sound is
// handed to the server's process thread. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/sound_mixer.h"
#include "platform/system/sound_output.h"

namespace platform::audio {

class JackSoundOutput final : public ISoundOutput {
public:
    // `clientName` is the client's name on the server (the server may add a number to it);
    // `joinPlayback` joins the ports to the physical playback ports.
    explicit JackSoundOutput(std::string clientName = "vexil_sound", bool joinPlayback = true);
    ~JackSoundOutput() override;
    JackSoundOutput(const JackSoundOutput&) = delete;
    JackSoundOutput& operator=(const JackSoundOutput&) = delete;

    // Opens the client (nothing when it is open); false when no server answers.
    bool Open();
    // Ends every sound and leaves the server.
    void Close();
    // The full names of the left and right output ports while the client is open.
    std::vector<std::string> PortNames();

    // 0 when no server answers or too many sounds play (see SoundMixer).
    std::uint64_t Play(std::shared_ptr<const SoundBuffer> sound, bool loop,
                       std::function<void()> ended) override;
    void Stop(std::uint64_t id) override;

private:
    struct Client;

    std::string name_;
    bool joinPlayback_;
    std::mutex openLock_;  // opening and closing the client
    SoundMixer mixer_;     // outlives the client: its process thread renders from it
    std::unique_ptr<Client> client_;
};

}  // namespace platform::audio
