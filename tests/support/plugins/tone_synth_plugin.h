// The tone-making test synth: class, registered description, and the sound it
// makes. Its filter takes the engine's block on its one input pin and
// delivers, on its one stereo output pin, a tone fixed by song position: the
// block's start time (at the input's rate) names the first frame.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"

inline constexpr CLSID CLSID_TestToneSynth =
    platform::com::guidOf("2F6C8A13-4B7E-4D52-A1C9-5E03B7D28F64");
inline constexpr const char16_t* kTestToneSynthName = u"Vexil Test Tone Synth";

// The left channel at a song frame: exact in float, different from one frame
// to the next, never silent for long. The right channel is half the left.
inline float TestToneSynthLeft(std::int64_t frame) {
    return static_cast<float>(frame % 97 - 48) / 128.0f;
}
inline float TestToneSynthRight(std::int64_t frame) {
    return TestToneSynthLeft(frame) * 0.5f;
}
