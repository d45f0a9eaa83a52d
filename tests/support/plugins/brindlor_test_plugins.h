// The test plug-in module built on the plug-in runtime (libBrindlor.so): an
// in-place gain whose state is its gain, and a soft synth that writes a
// constant level. Both take 32-bit float audio of one or two channels.
#pragma once

#include "platform/com/guid.h"

inline constexpr GUID CLSID_BrindlorTestGain =
    platform::com::guidOf("6B1F0D2E-58A3-4C7B-9E04-2D8C5A7F1E93");
inline constexpr GUID CLSID_BrindlorTestSynth =
    platform::com::guidOf("C0E47A19-3D62-4B85-A1F7-9E2B6D0C4A58");
inline constexpr const char16_t* kBrindlorTestGainName = u"Brindlor Test Gain";
inline constexpr const char16_t* kBrindlorTestSynthName = u"Brindlor Test Synth";
inline constexpr const char* kBrindlorTestGainDescription = "A gain on the plug-in runtime";
inline constexpr const char* kBrindlorTestGainHelp = "brindlor_gain.hlp";
inline constexpr unsigned kBrindlorTestGainTopic = 42;
inline constexpr unsigned kBrindlorTestSynthTopic = 7;
// The gain's gain when made, and the synth's level.
inline constexpr float kBrindlorTestGain = 0.25f;
inline constexpr float kBrindlorTestSynthLevel = 0.125f;
