// Where the speaker tone and the media-control preview sound: an output the
// program installs at start-up (the audio engine's preview path or the
// system's default output). Without one, nothing sounds and the callers say
// so. Any thread; an output's Play and Stop may be called from any thread and
// its end notices may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// Interleaved float frames at a rate.
struct SoundBuffer {
    std::uint32_t rate = 44100;
    std::uint16_t channels = 1;
    std::vector<float> samples;
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

class ISoundOutput {
public:
    virtual ~ISoundOutput() = default;
    // Starts the sound (from its start, over again when `loop`) and answers a
    // play id, 0 when it cannot. `ended` runs once when the sound played to
    // its end or was stopped, unless the output ended it to start another.
    virtual std::uint64_t Play(std::shared_ptr<const SoundBuffer> sound, bool loop,
                               std::function<void()> ended) = 0;
    // Ends a sound early (nothing for an id that has ended).
    virtual void Stop(std::uint64_t id) = 0;
};

// The installed output (borrowed; null removes it) and reading it.
void SetSoundOutput(ISoundOutput* output);
ISoundOutput* GetSoundOutput();
// Which installation is current: the count grows with every SetSoundOutput.
// A play id kept from an earlier installation belongs to an output that may
// be gone and is never stopped. The two-part read gives an output together
// with its installation.
std::uint64_t SoundOutputInstallation();
ISoundOutput* GetSoundOutput(std::uint64_t* installation);

}  // namespace platform
