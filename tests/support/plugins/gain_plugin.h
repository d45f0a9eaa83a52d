// The test gain plug-in's class identifier and the gain it applies (a power
// of two, so that scaled float samples compare exactly). Its one parameter
// (index 0, "Gain", 0 to 2) starts at that gain and follows envelopes.
#pragma once

#include "platform/com/guid.h"

inline constexpr GUID CLSID_TestGainPlugin =
    platform::com::guidOf("3C6E0B52-94A7-4F1D-8E25-6A0D7B913F48");
inline constexpr float kTestGainPluginGain = 0.5f;

// The surround-aware variant built from the same source: 1 to 8 channels,
// channel k scaled by k + 1.
inline constexpr GUID CLSID_TestSurroundGainPlugin =
    platform::com::guidOf("A41D7E90-2C5B-4E63-9F18-7B0E5D2C4A96");
inline constexpr int kTestSurroundGainMaxChannels = 8;

// The soft-synth build: a gain that also answers the soft-synth face and counts the
// disconnects it is told (the library's VexilTestSynthDisconnects).
inline constexpr GUID CLSID_TestSynthGainPlugin =
    platform::com::guidOf("8D4A2F17-3B6C-4E95-B0D8-1F7C6E2A9B53");

// The delay built from the same source: y = x + feedback × y delayed by
// "Delay" frames (parameter 0, 1 to kTestDelayMaxFrames) with "Feedback"
// (parameter 1, 0 to 0.875); both only jump. Its saved state holds the
// parameter values and the echo line.
inline constexpr GUID CLSID_TestDelayPlugin =
    platform::com::guidOf("5E2B9C41-7D3A-4B86-A0F5-3C19E8D47B62");
inline constexpr int kTestDelayMaxFrames = 1024;
inline constexpr int kTestDelayFrames = 100;
inline constexpr float kTestDelayFeedback = 0.5f;
// Offline, the delay asks for two passes over the same audio: the first only
// listens (it delivers nothing), the second writes. At the end of the stream
// it rings its echo out for this many frames of silent input.
inline constexpr int kTestDelayPasses = 2;
inline constexpr int kTestDelayTailFrames = 4 * kTestDelayFrames;
