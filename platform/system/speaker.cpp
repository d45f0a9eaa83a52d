#include "platform/system/speaker.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

#include "platform/system/sound_output.h"

namespace {

constexpr std::size_t kMaxLogged = 4096;
constexpr DWORD kLowestTone = 37;
constexpr DWORD kHighestTone = 32767;
constexpr float kToneLevel = 0.25f;

std::mutex& logLock() {
    static std::mutex lock;
    return lock;
}

std::vector<platform::ToneCall>& toneLog() {
    static std::vector<platform::ToneCall> log;
    return log;
}

// The tone that sounds: its output, the output's installation, its play id
// (0 while Play has not answered yet) and the token of the Beep that started
// it (0 when nothing sounds). The output's end notice clears it when the
// token still matches, so a tone that ended is never stopped again.
struct Sounding {
    platform::ISoundOutput* output = nullptr;
    std::uint64_t installation = 0;
    std::uint64_t id = 0;
    std::uint64_t token = 0;
};

// The kept tone has a lock of its own: the end notice takes it, and may run
// inside the output's Play or Stop, which Beep calls holding the log's lock.
std::mutex& soundingLock() {
    static std::mutex lock;
    return lock;
}
Sounding& sounding() {
    static Sounding s;
    return s;
}

// Takes the kept tone away, leaving nothing kept.
Sounding TakeSounding() {
    std::lock_guard<std::mutex> hold(soundingLock());
    Sounding was = sounding();
    sounding() = {};
    return was;
}

// A sine of `frequency`: `frames` long, or for a looped tone a whole number
// of periods (about a second) so that the loop joins without a click.
std::shared_ptr<platform::SoundBuffer> MakeTone(DWORD frequency, DWORD durationMs) {
    auto tone = std::make_shared<platform::SoundBuffer>();
    tone->rate = platform::kToneRate;
    tone->channels = 1;
    std::size_t frames = 0;
    if (durationMs == kToneUntilStopped) {
        const double periods = std::max(1.0, std::round(double(frequency)));
        frames = static_cast<std::size_t>(std::lround(periods * tone->rate / frequency));
    } else {
        frames = static_cast<std::size_t>(std::uint64_t(durationMs) * tone->rate / 1000);
    }
    tone->samples.resize(frames);
    const double step = 2.0 * std::numbers::pi * frequency / tone->rate;
    for (std::size_t i = 0; i < frames; ++i)
        tone->samples[i] = kToneLevel * static_cast<float>(std::sin(step * double(i)));
    return tone;
}

}  // namespace

BOOL Beep(DWORD frequency, DWORD durationMs) {
    // Also keeps Beeps one after the other.
    std::lock_guard<std::mutex> hold(logLock());
    // A long run of clicks only keeps its start; the log is for inspection, not a recording.
    if (toneLog().size() < kMaxLogged) {
        toneLog().push_back({frequency, durationMs});
    }
    // A tone of an output that was uninstalled since is not ours to stop any
    // more: that output may be gone.
    const Sounding was = TakeSounding();
    if (was.id != 0 && was.installation == platform::SoundOutputInstallation())
        was.output->Stop(was.id);
    if (durationMs == 0)
        return 1;
    std::uint64_t installation = 0;
    platform::ISoundOutput* output = platform::GetSoundOutput(&installation);
    if (output == nullptr || frequency < kLowestTone || frequency > kHighestTone)
        return 0;
    static std::uint64_t lastToken = 0;
    const std::uint64_t token = ++lastToken;
    {
        // Kept before it starts, so that an end notice coming before Play
        // answers finds it.
        std::lock_guard<std::mutex> keep(soundingLock());
        sounding() = {output, installation, 0, token};
    }
    const std::uint64_t id =
        output->Play(MakeTone(frequency, durationMs), durationMs == kToneUntilStopped, [token] {
            std::lock_guard<std::mutex> ended(soundingLock());
            if (sounding().token == token)
                sounding() = {};
        });
    std::lock_guard<std::mutex> keep(soundingLock());
    if (sounding().token != token)
        return id != 0;  // it already ended
    if (id == 0) {
        sounding() = {};
        return 0;
    }
    sounding().id = id;
    return 1;
}

namespace platform {

std::vector<ToneCall> ToneLog() {
    std::lock_guard<std::mutex> hold(logLock());
    return toneLog();
}

void ClearToneLog() {
    std::lock_guard<std::mutex> hold(logLock());
    toneLog().clear();
}

}  // namespace platform
