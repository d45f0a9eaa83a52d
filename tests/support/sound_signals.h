// Test helpers for sounds heard through an output: a sine as a sound buffer, a RIFF WAVE file
// of 16-bit frames, and reading a captured channel back (where the sound is, how many periods
// it holds). Header only.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/system/sound_output.h"

namespace vexil_test {

// `channels` channels of a sine of `frequency` at `level`; the second channel is the first
// negated, so that the sides can be told apart.
inline std::shared_ptr<platform::SoundBuffer> SineSound(std::uint32_t rate, std::uint16_t channels,
                                                        double frequency, double seconds,
                                                        float level = 0.5f) {
    auto s = std::make_shared<platform::SoundBuffer>();
    s->rate = rate;
    s->channels = channels;
    const std::size_t frames = static_cast<std::size_t>(std::lround(seconds * rate));
    s->samples.resize(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v =
            level * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate));
        for (std::uint16_t c = 0; c < channels; ++c)
            s->samples[i * channels + c] = c == 1 ? -v : v;
    }
    return s;
}

// Writes `sound` as a 16-bit PCM WAVE file.
inline void WriteWave16(const std::filesystem::path& path, const platform::SoundBuffer& sound) {
    auto le = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return s;
    };
    std::string data;
    for (float v : sound.samples)
        data += le(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0f))), 2);
    const std::uint16_t align = static_cast<std::uint16_t>(sound.channels * 2);
    const std::string fmt = le(1, 2) + le(sound.channels, 2) + le(sound.rate, 4) +
                            le(sound.rate * align, 4) + le(align, 2) + le(16, 2);
    const std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" +
                             le(static_cast<std::uint32_t>(data.size()), 4) + data;
    const std::string file = "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(file.data(), file.size());
}

// One channel of interleaved frames.
inline std::vector<float> ChannelOf(const std::vector<float>& frames, int channel, int channels = 2) {
    std::vector<float> out;
    for (std::size_t i = channel; i < frames.size(); i += channels)
        out.push_back(frames[i]);
    return out;
}

// The first and one past the last sample louder than `floor`; {0, 0} for silence.
struct Extent {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
};
inline Extent AudibleExtent(const std::vector<float>& s, float floor = 1e-4f) {
    Extent e;
    bool found = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::fabs(s[i]) > floor) {
            if (!found)
                e.begin = i;
            found = true;
            e.end = i + 1;
        }
    }
    return e;
}

// Rises through zero (from below to at-or-above) within [begin, end).
inline int CountRises(const std::vector<float>& s, std::size_t begin, std::size_t end) {
    int n = 0;
    for (std::size_t i = begin + 1; i < end && i < s.size(); ++i)
        n += s[i - 1] < 0.0f && s[i] >= 0.0f;
    return n;
}

}  // namespace vexil_test
