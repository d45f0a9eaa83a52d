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
    // The state word: bit 0 the files are open; bits 1 to 4 record an
    // error (opening, writing, closing), after which the files are not worth
    // keeping. Bits 5 to 7 are left to a media-graph user of the node.
    static constexpr std::uint32_t kStateOpen = 0x01;
    static constexpr std::uint32_t kStateOpenFailed = 0x02;
    static constexpr std::uint32_t kStateWriteFailed = 0x04;
    static constexpr std::uint32_t kStateCloseFailed = 0x10;
    static constexpr std::uint32_t kStateFailedMask = 0x02 | 0x04 | 0x08 | 0x10;
    // What a failed write or close reports.
    static constexpr HRESULT kWriteCloseError = static_cast<HRESULT>(0x8CA00106);

    // Forgets the files without deleting them, unless an error was recorded.
    // A derived renderer closes its files in its own destructor, which runs
    // first, so a close that fails there still has its files deleted here.
    ~CBaseAudioFileRenderer() override;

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
    bool HasFailed() const { return (m_renderState & kStateFailedMask) != 0; }
    // A renderer whose output has ended (its files closed after a complete
    // mixdown) takes nothing more, but its files are sound and are kept.
    bool HasEnded() const { return m_ended; }
    bool CanRender() const { return !HasFailed() && !m_ended; }

    // A file renderer has no outputs.
    HRESULT AddOutputStream(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetOutput(std::uint32_t, IMediaSample**) override { return E_NOTIMPL; }

    // Closes every output file still open; what was written stays on disk.
    // A close that fails records kStateCloseFailed; the answer is
    // kWriteCloseError while that bit is set, else S_OK.
    virtual HRESULT CloseFile() { return CloseOutcome(true); }
    // Forgets the output files, deleting them from disk when asked or when
    // the renderer recorded a failure (a partial file is never kept), and
    // clears the state word and the ended mark. Closes nothing: CloseFile
    // comes first.
    virtual void Cleanup(bool deleteFiles);

protected:
    CBaseAudioFileRenderer();
    void MarkState(std::uint32_t bits) { m_renderState |= bits; }
    void ClearState(std::uint32_t bits) { m_renderState &= ~bits; }
    void MarkEnded() { m_ended = true; }
    // The end of a derived CloseFile: records a failed close and answers as
    // CloseFile does.
    HRESULT CloseOutcome(bool closed);
    // The name of output file `index` as the renderer's SetFileName took
    // it; Cleanup deletes the files named here.
    void StoreFileName(std::uint32_t index, const WCHAR* name);
    const std::u16string& FileNameAt(std::uint32_t index) const;

private:
    void RebuildFormat(std::uint32_t channels);

    std::vector<std::u16string> m_fileNames;
    std::uint32_t m_nodeId = 0;
    std::uint32_t m_renderState = 0;
    bool m_ended = false;
    CSurroundConfig* m_surround = nullptr;
    WAVEFORMATEX m_format{};
};
