// CBaseAudioFileRenderer: the common part of the mixdown renderers that
// write a file (WAVE, MP3, Windows Media), as the topology registers them:
// a graph node ending a path, with the node id the topology gives it, the
// topology's surround configuration it renders for, the 32-bit float format
// of its input, and a state word whose failure bits mark a renderer that can
// no longer write. The media layer derives the concrete renderers and
// installs their maker (SetFileRendererMaker). Set up on the user-interface
// thread; PutInput runs on the rendering thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/graph/nodes/audio_processor.h"
#include "interfaces/audio_renderer.h"
#include "platform/media/wave_format.h"

class CSurroundConfig;

class CBaseAudioFileRenderer : public CAudioProcessor, public IAudioRenderer {
public:
    // State bits of a renderer that cannot render any more (an error, or
    // the end of its output).
    static constexpr std::uint32_t kStateFailedMask = 0x02 | 0x04 | 0x08 | 0x10;
    static constexpr std::uint32_t kStateWriteError = 0x02;
    static constexpr std::uint32_t kStateEnded = 0x10;

    ~CBaseAudioFileRenderer() override = default;

    std::uint32_t GetId() override { return m_nodeId; }
    void SetNodeId(std::uint32_t id) { m_nodeId = id; }

    // Binds the renderer to the topology's surround configuration (not
    // owned; it lives as long as the topology). E_POINTER for null.
    using CAudioProcessor::SetOutputTarget;
    virtual HRESULT SetOutputTarget(CSurroundConfig* config);
    CSurroundConfig* GetOutputTarget() const { return m_surround; }

    // A channel count or rate change rebuilds the float format.
    HRESULT SetInputChannels(std::uint32_t index, std::uint32_t channels) override;
    HRESULT SetSampleRate(std::uint32_t rate) override;
    // The input's format: interleaved 32-bit float at the node's rate.
    const WAVEFORMATEX& RenderFormat() const { return m_format; }

    std::uint32_t RenderState() const { return m_renderState; }
    bool CanRender() const { return (m_renderState & kStateFailedMask) == 0; }

    // A file renderer has no outputs.
    HRESULT AddOutputStream(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetOutput(std::uint32_t, IMediaSample**) override { return E_NOTIMPL; }

    // Closes every output file still open; what was written stays on disk.
    virtual HRESULT CloseFile() { return S_OK; }
    // Forgets the output files, deleting them from disk when asked or when
    // the renderer recorded a failure (a partial file is never kept), and
    // clears the state word. Closes nothing: CloseFile comes first.
    virtual void Cleanup(bool deleteFiles);

protected:
    CBaseAudioFileRenderer();
    void MarkState(std::uint32_t bits) { m_renderState |= bits; }
    void ClearState(std::uint32_t bits) { m_renderState &= ~bits; }
    // The name of output file `index` as the renderer's SetFileName took
    // it; Cleanup deletes the files named here.
    void StoreFileName(std::uint32_t index, const WCHAR* name);
    const std::u16string& FileNameAt(std::uint32_t index) const;

private:
    void RebuildFormat(std::uint32_t channels);

    std::vector<std::u16string> m_fileNames;
    std::uint32_t m_nodeId = 0;
    std::uint32_t m_renderState = 0;
    CSurroundConfig* m_surround = nullptr;
    WAVEFORMATEX m_format{};
};
