// The test gain plug-in's class identifier and the gain it applies (a power
// of two, so that scaled float samples compare exactly).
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
