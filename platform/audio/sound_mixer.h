// Sounds (the speaker tone, a wave preview) mixed into a stereo pair of float buffers for a
// device that pulls frames on its own thread: a JACK process callback or an ALSA writer. Each
// sound is resampled from its rate to the device's by linear interpolation; a mono sound
// feeds both sides, a sound of more channels gives its first two.
//
// Threads: Add, Stop and StopAll from any thread; Render from the device's thread only. Render
// never allocates, frees or waits: it only tries the mixer's lock and renders silence for a
// round in which another thread holds it (a few microseconds at most). A sound that plays to
// its end is handed to the mixer's own thread, which drops it and runs its end callback there;
// Stop and StopAll run the end callbacks on the calling thread before they return.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system/sound_output.h"

namespace platform::audio {

class SoundMixer {
public:
    // Sounds that may play at once; a further one is refused.
    static constexpr std::size_t kMaxSounds = 16;

    SoundMixer();
    // Ends the sounds that still play (their end callbacks run).
    ~SoundMixer();
    SoundMixer(const SoundMixer&) = delete;
    SoundMixer& operator=(const SoundMixer&) = delete;

    // Starts a sound at its first frame; its id, or 0 for an empty or malformed sound or when
    // kMaxSounds already play. `ended` runs once, when the sound played to its end or was
    // stopped; never inside Add.
    std::uint64_t Add(std::shared_ptr<const SoundBuffer> sound, bool loop,
                      std::function<void()> ended);
    // Ends a sound that plays (nothing for an id that has ended).
    void Stop(std::uint64_t id);
    // Ends every sound (the device went away or is closed).
    void StopAll();
    // Sounds that have not ended yet.
    std::size_t Playing();

    // Writes `frames` frames of the mix at `rate` frames per second over `left` and `right`.
    void Render(float* left, float* right, std::uint32_t frames, std::uint32_t rate);

private:
    struct Voice {
        std::uint64_t id = 0;
        std::shared_ptr<const SoundBuffer> sound;
        bool loop = false;
        std::function<void()> ended;
        double position = 0.0;  // in the sound's frames
    };

    void RetireLoop();
    // Adds one sound into the buffers; true when it reached its end.
    static bool Mix(Voice& voice, float* left, float* right, std::uint32_t frames, double step);

    std::mutex lock_;
    // The retiring thread sleeps on its own lock, so that its wake-ups never take the lock
    // Render tries.
    std::mutex wakeLock_;
    std::condition_variable wake_;
    std::atomic<std::size_t> sounding_{0};   // active_.size(), for the retiring thread
    std::atomic<bool> retiredPending_{false};
    // Both hold kMaxSounds places from the start, so that Render moves voices between them
    // without allocating; `spare_` is the retiring thread's, swapped with `retired_`.
    std::vector<Voice> active_;
    std::vector<Voice> retired_;
    std::vector<Voice> spare_;
    std::uint64_t nextId_ = 1;
    bool quit_ = false;  // under wakeLock_
    std::thread retirer_;
};

}  // namespace platform::audio
