/*
 * Keeps the playing voices in one list, sums them into the device's buffers round by round, and
 * reports each end outside the audio path. Render moves a finished voice from active_ to retired_;
 * the helper thread swaps that list with its own spare_ and runs the callbacks from there, while
 * Stop and StopAll take voices straight out of active_. End callbacks run with no lock held, so
 * they may call the mixer again. The atomics sounding_ and retiredPending_ let the helper choose
 * between sleeping and polling without touching lock_.
 */
#include "platform/audio/sound_mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace platform::audio {

namespace {
// How often the retiring thread looks for sounds that played to their end while any play.
constexpr auto kRetireInterval = std::chrono::milliseconds(10);
}  // namespace

SoundMixer::SoundMixer() {
    active_.reserve(kMaxSounds);
    retired_.reserve(kMaxSounds);
    spare_.reserve(kMaxSounds);
    retirer_ = std::thread([this] { RetireLoop(); });
}

SoundMixer::~SoundMixer() {
    {
        std::lock_guard hold(wakeLock_);
        quit_ = true;
    }
    wake_.notify_all();
    retirer_.join();
    // Sounds that reached their end after the retiring thread's last look.
    for (Voice& v : retired_) {
        v.sound.reset();
        if (v.ended)
            v.ended();
    }
    StopAll();
}

std::uint64_t SoundMixer::Add(std::shared_ptr<const SoundBuffer> sound, bool loop,
                              std::function<void()> ended) {
    if (!sound || sound->channels == 0 || sound->rate == 0 || sound->frames() == 0)
        return 0;
    Voice voice;
    voice.sound = std::move(sound);
    voice.loop = loop;
    voice.ended = std::move(ended);
    std::uint64_t id = 0;
    {
        std::lock_guard hold(lock_);
        // A retired sound still holds its place until its end is reported.
        if (active_.size() + retired_.size() >= kMaxSounds)
            return 0;
        id = nextId_++;
        voice.id = id;
        active_.push_back(std::move(voice));
        sounding_.store(active_.size());
    }
    {
        // Taken and dropped empty: the retiring thread tests the count under this lock, so it
        // either sees the new sound or already waits when the notify comes.
        std::lock_guard wakeHold(wakeLock_);
    }
    wake_.notify_all();
    return id;
}

void SoundMixer::Stop(std::uint64_t id) {
    Voice stopped;
    {
        std::lock_guard hold(lock_);
        auto it = std::find_if(active_.begin(), active_.end(),
                               [id](const Voice& v) { return v.id == id; });
        // This is also the way out for a sound that Render has already retired; its end is told by
        // the retiring thread alone, so `ended` does not run twice.
        if (it == active_.end())
            return;
        stopped = std::move(*it);
        active_.erase(it);
        sounding_.store(active_.size());
    }
    stopped.sound.reset();
    if (stopped.ended)
        stopped.ended();
}

void SoundMixer::StopAll() {
    std::vector<Voice> stopped;
    {
        std::lock_guard hold(lock_);
        stopped.swap(active_);
        active_.reserve(kMaxSounds);
        sounding_.store(0);
    }
    for (Voice& v : stopped) {
        v.sound.reset();
        if (v.ended)
            v.ended();
    }
}

std::size_t SoundMixer::Playing() {
    std::lock_guard hold(lock_);
    return active_.size() + retired_.size();
}

void SoundMixer::RetireLoop() {
    for (;;) {
        bool quit = false;
        {
            std::unique_lock wakeHold(wakeLock_);
            // Sleeps until a sound starts, then looks every interval while any plays.
            if (sounding_.load() == 0 && !retiredPending_.load())
                wake_.wait(wakeHold, [this] {
                    return quit_ || sounding_.load() != 0 || retiredPending_.load();
                });
            else if (!quit_)
                wake_.wait_for(wakeHold, kRetireInterval);
            quit = quit_;
        }
        // The flag is cleared before the swap. A voice retired in between is taken by this swap
        // and costs one empty round later; cleared afterwards, the flag could hide it.
        if (retiredPending_.exchange(false)) {
            {
                std::lock_guard hold(lock_);
                retired_.swap(spare_);
            }
            for (Voice& v : spare_) {
                v.sound.reset();
                if (v.ended)
                    v.ended();
            }
            // Clearing keeps the storage, which becomes retired_'s at the next swap and must still
            // hold kMaxSounds voices.
            spare_.clear();
        }
        if (quit)
            return;
    }
}

bool SoundMixer::Mix(Voice& voice, float* left, float* right, std::uint32_t frames, double step) {
    const SoundBuffer& s = *voice.sound;
    const std::size_t count = s.frames();
    const std::size_t ch = s.channels;
    const float* data = s.samples.data();
    double pos = voice.position;
    for (std::uint32_t f = 0; f < frames; ++f) {
        if (pos >= double(count)) {
            if (!voice.loop)
                break;
            // The remainder keeps the fraction, so a loop of 4 frames at position 4.5 goes on at
            // 0.5, even when one step is longer than the sound.
            pos = std::fmod(pos, double(count));
        }
        const std::size_t i = static_cast<std::size_t>(pos);
        const float frac = static_cast<float>(pos - double(i));
        // The last frame of a sound that does not loop has no successor to lean towards.
        const std::size_t j = i + 1 < count ? i + 1 : (voice.loop ? 0 : i);
        const float* a = data + i * ch;
        const float* b = data + j * ch;
        // A 22050 sound on a 44100 device has a step of 0.5, so every second output frame is the
        // mean of two neighbours.
        const float l = a[0] + (b[0] - a[0]) * frac;
        const float r = ch > 1 ? a[1] + (b[1] - a[1]) * frac : l;
        left[f] += l;
        right[f] += r;
        pos += step;
    }
    voice.position = pos;
    return !voice.loop && pos >= double(count);
}

void SoundMixer::Render(float* left, float* right, std::uint32_t frames, std::uint32_t rate) {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    if (rate == 0)
        return;
    std::unique_lock hold(lock_, std::try_to_lock);
    if (!hold.owns_lock())
        return;
    for (std::size_t k = 0; k < active_.size();) {
        Voice& v = active_[k];
        if (!Mix(v, left, right, frames, double(v.sound->rate) / double(rate))) {
            ++k;
            continue;
        }
        // Both vectors hold kMaxSounds places: these moves neither allocate nor free.
        retired_.push_back(std::move(v));
        // The last voice fills the gap and k stays, so the moved voice is mixed next; the test
        // avoids moving a voice onto itself.
        if (k + 1 != active_.size())
            active_[k] = std::move(active_.back());
        active_.pop_back();
        // Set before the count drops, so that the retiring thread never sleeps past it.
        retiredPending_.store(true);
        sounding_.store(active_.size());
    }
}

}  // namespace platform::audio
