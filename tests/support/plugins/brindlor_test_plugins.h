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
// A buffer-to-buffer class that turns mono float audio into stereo (each sample on both
// channels, the right one halved), and an async gain that delivers from a thread of its own.
inline constexpr GUID CLSID_BrindlorTestMonoToStereo =
    platform::com::guidOf("4F8A2C61-0B3D-4E97-8A15-C6D2E9B0F374");
inline constexpr GUID CLSID_BrindlorTestAsyncGain =
    platform::com::guidOf("9E3B5D70-1A4C-4F28-B6E9-07D1C3A85F42");

// A buffer-to-buffer feedback delay that asks for two passes offline: the first only listens
// (it produces no frames), the second writes; at the end of the stream it rings out its
// echo over silence. y = x + 0.5 × y delayed by 100 frames.
inline constexpr GUID CLSID_BrindlorTestTwoPassDelay =
    platform::com::guidOf("2C7E9A14-6B50-4D83-9F2A-E1B4C7D60538");
inline constexpr int kBrindlorDelayFrames = 100;
inline constexpr int kBrindlorDelayTailFrames = 400;

// The gain's property page: its template (number kBrindlorGainPageTemplate, registered by the
// module with the window layer) holds a label and an edit (kBrindlorGainPageEdit) with the
// gain; typing into the edit makes the page dirty, Apply sets the gain typed.
inline constexpr GUID CLSID_BrindlorTestGainPage =
    platform::com::guidOf("8B3D6F20-4A1C-4E59-9D07-C2E5A1B38F64");
inline constexpr unsigned kBrindlorGainPageTemplate = 200;
inline constexpr int kBrindlorGainPageEdit = 1002;
inline constexpr const char16_t* kBrindlorGainPageName = u"Gain";

// The gain's gain when made, and the synth's level.
inline constexpr float kBrindlorTestGain = 0.25f;
inline constexpr float kBrindlorTestSynthLevel = 0.125f;
