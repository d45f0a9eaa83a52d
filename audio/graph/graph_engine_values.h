// The engine and transport values that the surround configuration and the mixers read while
// they route, pan and mix: the enabled stereo output devices, the meter frame length, scrub
// and transport state, the loop range, the active document's pan law, and the render engine
// that meters attach to. The engine root installs its own source of these values at start-up;
// until then the defaults answer: no outputs, 40 ms meter frames, and the transport state of
// the process's audio transport. Read from any thread, so answers must not block.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/text.h"

class CVUMeterServer;

// Reference time counts 100-nanosecond units.
inline constexpr std::int64_t kUnitsPerSecond = 10'000'000;

// The reference time of a sample position at a rate (44,100 Hz for a rate
// of 0).
inline std::int64_t ToReferenceTime(std::int64_t position, std::uint32_t rate) {
    return position * kUnitsPerSecond / static_cast<std::int64_t>(rate != 0 ? rate : 44100);
}

// A fader's unity-gain position on its 0..1 travel.
inline constexpr double kUnityFader = 101.0 / 127.0;

class IGraphEngineValues {
public:
    // Output devices (stereo pairs) whose enabled setting is on; 0 without a configuration.
    virtual std::uint32_t GetEnabledStereoOutputCount() = 0;
    // "MeterFrameSizeMS".
    virtual std::uint32_t GetMeterFrameSizeMs() = 0;
    virtual bool IsScrubbing() = 0;
    // The audio transport runs (or the video and scrub path does).
    virtual bool IsTransportActive() = 0;
    // The transport's loop in samples; start below 0 when looping is off.
    virtual void GetLoopRange(std::int32_t* start, std::int32_t* end) = 0;
    // The active audio document's pan law; false when there is no active document.
    virtual bool GetActivePanLaw(std::uint32_t* law) = 0;
    // Resets the meter and gives it the render engine's clock when it has none; nothing
    // without a render engine.
    virtual void AttachMeter(CVUMeterServer* meter) = 0;
    // "LinkSendPan": the mode word new bus streams get (0 without a configuration).
    virtual std::uint32_t GetLinkSendPan() { return 0; }
    // The configuration's name of a hardware output (index from 0); the
    // default leaves the name empty.
    virtual HRESULT GetOutputName(std::uint32_t index, WCHAR* buffer, std::uint32_t capacity) {
        (void)index;
        if (buffer && capacity > 0)
            buffer[0] = 0;
        return S_OK;
    }

protected:
    ~IGraphEngineValues() = default;
};

// The values in force: the installed source, else the defaults.
IGraphEngineValues& GetGraphEngineValues();
// Installs a source (null restores the defaults). The caller keeps it alive while installed.
void SetGraphEngineValues(IGraphEngineValues* values);
