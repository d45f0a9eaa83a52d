// CWavFileRenderer: the file renderer of type 2. It writes the converted mix
// into RIFF WAVE files through the program's wave-file layer, one file, or
// one mono file per channel when splitting. Its settings object carries an
// optional broadcast-wave record that goes into every file it opens. Each
// uncached file is written behind the conversion, on a thread of its own; a
// write that fails shows at the next write to that file or at its close.
#pragma once

#include <memory>
#include <vector>

#include "audio/data/broadcast_wave.h"
#include "audio/media/render/base_file_renderer.h"
#include "audio/media/render/renderer_props.h"

class CRiffWaveFile;

struct IWavFileRendererProps : IUnknown {
    VEXIL_INTERFACE_ID(IWavFileRendererProps, "6EE8A966-7EB8-4670-B25E-0E51A0A658A6");
    // E_INVALIDARG for null; E_ACCESSDENIED while no record is set.
    virtual HRESULT GetBroadcastInfo(CBroadcastWave* record) = 0;
    // A copy of the record, or none for null; files opened afterwards carry it.
    virtual HRESULT SetBroadcastInfo(const CBroadcastWave* record) = 0;

protected:
    ~IWavFileRendererProps() = default;
};

class CWavFileRendererProps final : public CRendererPropsBase<IWavFileRendererProps> {
public:
    HRESULT GetBroadcastInfo(CBroadcastWave* record) override;
    HRESULT SetBroadcastInfo(const CBroadcastWave* record) override;
    const CBroadcastWave* Record() const { return m_record.get(); }

private:
    std::unique_ptr<CBroadcastWave> m_record;
};

class CWavFileRenderer final : public CBaseAudioFileRenderer {
public:
    ~CWavFileRenderer() override;

    std::uint32_t GetRendererType() override { return 2; }
    HRESULT Pause() override;

    HRESULT OpenFile() override;
    HRESULT CloseFile() override;
    HRESULT IsStreamClosed(std::uint32_t index) override;
    HRESULT WriteFrames(std::uint32_t index, const void* data, std::int32_t* frames) override;
    // The wave file's own write buffer.
    BYTE* GetFrameSpace(std::uint32_t index, std::int32_t* frames) override;
    HRESULT CommitFrameSpace(std::uint32_t index, std::int32_t frames) override;

private:
    IUnknown* PropertiesObject() override { return &m_props; }
    friend HRESULT CreateWavFileRenderer(CWavFileRenderer** renderer);
    CWavFileRenderer() = default;

    std::vector<CRiffWaveFile*> m_files;  // one reference each
    CWavFileRendererProps m_props;
};

// E_POINTER for null; E_OUTOFMEMORY when none can be made.
HRESULT CreateWavFileRenderer(CWavFileRenderer** renderer);
