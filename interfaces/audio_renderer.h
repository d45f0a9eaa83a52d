// IAudioRenderer: a node that ends a path of the audio graph: the hardware renderer that writes
// the sound devices, and the mixdown file renderers. The topology manager registers renderers
// by type (1 hardware, 2 WAVE, 3 MP3, 4 Windows Media). Called under the topology lock, except
// the node operations of the render round.
#pragma once

#include <cstdint>

#include "interfaces/audio_processor.h"
#include "platform/com/unknown.h"

class CSurroundConfig;

struct IAudioRenderer : public virtual IAudioProcessor {
    virtual std::uint32_t GetRendererType() = 0;
    // The id the topology gave the renderer; -1 (all ones) until then.
    virtual std::uint32_t GetRendererId() = 0;
    // The renderer's own settings object, with a reference; E_INVALIDARG for null.
    virtual HRESULT GetProperties(IUnknown** object) = 0;
    virtual HRESULT SetFormat(const void* format, std::uint32_t split, std::uint32_t keepExtensible) = 0;
    virtual HRESULT GetFormat(void* format, std::uint32_t* split) = 0;
    virtual HRESULT SetFileName(std::uint32_t index, const WCHAR* name) = 0;
    virtual HRESULT GetFileName(std::uint32_t index, WCHAR** name) = 0;
    virtual HRESULT CreateAudioEvent(std::uint32_t index, void** event) = 0;

protected:
    ~IAudioRenderer() = default;
};

// The side of a mixdown file renderer the topology works with: it names the renderer, binds it
// to the project's surround configuration, asks whether it can still write, and, when a render
// fails, closes its files and drops them. The topology owns the renderers it makes and deletes
// them through this face.
class IFileRendererNode {
public:
    virtual ~IFileRendererNode() = default;
    virtual void SetRendererId(std::int32_t id) = 0;
    // Not owned; it outlives the renderer. E_POINTER for null.
    virtual HRESULT SetOutputTarget(CSurroundConfig* config) = 0;
    virtual CSurroundConfig* GetOutputTarget() = 0;
    // Finishes every output file; 0x8CA00106 when one could not be finished.
    virtual HRESULT CloseFile() = 0;
    // Forgets the files, deleting them when asked or after a recorded failure.
    virtual void Cleanup(bool deleteFiles) = 0;
    // True once opening, writing or closing failed: the files are not worth keeping.
    virtual bool HasFailed() = 0;
};

// Makes a file renderer of a renderer type (2 WAVE, 3 MP3, 4 Windows Media) for mixdown. The
// media layer installs it; the topology gives the renderer its id and surround binding, and
// owns and deletes what it makes. Without one, file renderers cannot be made (E_NOTIMPL).
using FileRendererMaker = HRESULT (*)(std::uint32_t type, IFileRendererNode** renderer);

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
