// The test gain plug-in's class identifier and the gain it applies (a power
// of two, so that scaled float samples compare exactly). Its one parameter
// (index 0, "Gain", 0 to 2) starts at that gain and follows envelopes.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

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

// Every build of the library also answers this test face: a stand-in for the plug-in's own
// editor window, and a record of the captures its host asked for. The editor reports through
// the gesture callback the host registered (IMediaParamsSetUICallback); while a control is
// held, or a capture the host began is open, the parameter holds its set value and ignores
// its envelopes.
struct ITestPlugInEditor : IUnknown {
    VEXIL_INTERFACE_ID(ITestPlugInEditor, "2B7D4C19-6E0A-4F58-93C1-D85A0E6B7F24");
    // Whether a gesture callback is registered.
    virtual bool HasCallback() = 0;
    // A hand on parameter `index`'s control: grabbed, moved to `value` (the parameter's own
    // range), let go. Each answers the callback's result, or S_FALSE without a callback.
    virtual HRESULT Grab(std::uint32_t index) = 0;
    virtual HRESULT Move(std::uint32_t index, float value) = 0;
    virtual HRESULT LetGo(std::uint32_t index) = 0;
    // The captures the host began and ended on the plug-in, in order; false past the end.
    struct Capture {
        bool begin;
        std::uint32_t index;
        std::int64_t refTime;
        std::uint32_t flags;
    };
    virtual bool CaptureAt(std::size_t n, Capture* out) = 0;

protected:
    ~ITestPlugInEditor() = default;
};
