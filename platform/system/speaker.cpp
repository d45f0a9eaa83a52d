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

// The tone that sounds: its output and play id (0 when none).
struct Sounding {
    platform::ISoundOutput* output = nullptr;
    std::uint64_t id = 0;
};
Sounding& sounding() {
    static Sounding s;
    return s;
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
    std::lock_guard<std::mutex> hold(logLock());
    // A long run of clicks only keeps its start; the log is for inspection, not a recording.
    if (toneLog().size() < kMaxLogged) {
        toneLog().push_back({frequency, durationMs});
    }
    Sounding& now = sounding();
    if (now.id != 0 && now.output != nullptr)
        now.output->Stop(now.id);
    now = {};
    if (durationMs == 0)
        return 1;
    platform::ISoundOutput* output = platform::GetSoundOutput();
    if (output == nullptr || frequency < kLowestTone || frequency > kHighestTone)
        return 0;
    const std::uint64_t id =
        output->Play(MakeTone(frequency, durationMs), durationMs == kToneUntilStopped, nullptr);
    if (id == 0)
        return 0;
    now = {output, id};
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
