// IAudioRenderer: a node that ends a path of the audio graph: the hardware renderer that writes
// the sound devices, and the mixdown file renderers. The topology manager registers renderers
// by kind (1 hardware, 2 WAVE, 3 MP3, 4 Windows Media). Called under the topology lock, except
// the node operations of the render round.
#pragma once

#include <cstdint>

#include "interfaces/audio_processor.h"
#include "platform/com/unknown.h"

struct IAudioRenderer : public virtual IAudioProcessor {
    virtual std::uint32_t GetRendererKind() = 0;
    virtual std::uint32_t GetId() = 0;
    virtual HRESULT GetRendererObject(IUnknown** object) = 0;
    virtual HRESULT SetFormat(const void* format, std::uint32_t flag, std::uint32_t extra) = 0;
    virtual HRESULT GetFormat(void* format, std::uint32_t* flag) = 0;
    virtual HRESULT SetFileName(std::uint32_t index, const WCHAR* name) = 0;
    virtual HRESULT GetFileName(std::uint32_t index, WCHAR** name) = 0;
    virtual HRESULT CreateAudioEvent(std::uint32_t index, void** event) = 0;

protected:
    ~IAudioRenderer() = default;
};

// The engine's hardware output devices (one stereo pair each) as the hardware renderer writes
// them. Implemented by the engine's device set; registered at start-up. Writes come from the
// rendering threads; enabling from the topology edit.
class IOutputDeviceSet {
public:
    // Hardware output devices of the configuration.
    virtual std::int32_t GetOutputDeviceCount() = 0;
    // Writes a float buffer of `channels` interleaved channels to output `position`:
    // 0 written, 1 when the device block waits for a further part, else a failure.
    virtual HRESULT WriteOutputDevice(std::int32_t position, IMediaSample* sample, std::uint32_t channels) = 0;
    // A silent block of the device's block length.
    virtual HRESULT WriteSilentBlock(std::int32_t position) = 0;
    virtual HRESULT EnableOutputDevice(std::int32_t position, std::uint32_t enabled) = 0;
    // "AlwaysOpenAllDevices".
    virtual bool AlwaysOpenAllDevices() = 0;

protected:
    ~IOutputDeviceSet() = default;
};
