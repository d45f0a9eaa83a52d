/*
 * Writes the converted audio into one CRiffWaveFile per output file. OpenFile creates the files in
 * index order and m_files keeps them until CloseFile, so an index is usable only between those two
 * calls. Audio reaches a file either through WriteFrames or through GetFrameSpace followed by
 * CommitFrameSpace. Failures are kept in the base class's flags.
 */
#include "audio/media/render/wav_file_renderer.h"

#include <new>

#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"

HRESULT CWavFileRendererProps::GetBroadcastInfo(CBroadcastWave* record) {
    if (record == nullptr)
        return E_INVALIDARG;
    if (!m_record)
        return E_ACCESSDENIED;
    *record = *m_record;
    return S_OK;
}

HRESULT CWavFileRendererProps::SetBroadcastInfo(const CBroadcastWave* record) {
    // The old record goes before the copy is tried, so both null and a failed allocation leave no
    // record set.
    m_record.reset();
    if (record != nullptr) {
        m_record.reset(new (std::nothrow) CBroadcastWave(*record));
        if (!m_record)
            return StoreLastAudioError(E_OUTOFMEMORY);
    }
    return S_OK;
}

HRESULT CreateWavFileRenderer(CWavFileRenderer** renderer) {
    if (renderer == nullptr)
        return StoreLastAudioError(E_POINTER);
    *renderer = new (std::nothrow) CWavFileRenderer();
    return *renderer != nullptr ? S_OK : E_OUTOFMEMORY;
}

CWavFileRenderer::~CWavFileRenderer() {
    // Called from this destructor because m_files is already gone, and virtual calls no longer
    // reach this class, once the base destructor runs.
    FinishForDestruction();
}

HRESULT CWavFileRenderer::Pause() {
    HRESULT hr = CBaseAudioFileRenderer::Pause();
    if (FAILED(hr))
        return hr;
    for (CRiffWaveFile* file : m_files) {
        if (!file->IsOpen())
            return StoreLastAudioError(E_UNEXPECTED);
    }
    return hr;
}

HRESULT CWavFileRenderer::OpenFile() {
    CloseFile();
    HRESULT hr = S_OK;
    const WAVEFORMATEX* format = &GetFileFormat()->Format;
    for (std::uint32_t i = 0; i < GetFileCount() && !HasFailed(); ++i) {
        auto* file = new (std::nothrow) CRiffWaveFile();
        if (file == nullptr) {
            hr = E_OUTOFMEMORY;
            break;
        }
        file->AddRef();
        // Listed before Open is tried, so CloseFile also releases a file whose setup failed.
        m_files.push_back(file);
        const std::u16string& path = GetWritePathAt(i);
        if (path.empty()) {
            hr = E_UNEXPECTED;
            break;
        }
        hr = file->Open(path.c_str(), kWaveCreate | kWaveUnbuffered, format->nBlockAlign, 0);
        if (SUCCEEDED(hr))
            hr = file->SetBroadcastWave(m_props.Record());
        if (SUCCEEDED(hr))
            hr = file->SetFormat(format);
        if (FAILED(hr))
            break;
        // The conversion fills one half of the file's write buffer while
        // the file's own thread writes the other; without that thread (a
        // cached file) each half is written before the call returns.
        file->StartWritingBehind();
    }
    if (FAILED(hr)) {
        SetFlags(kWriteFailed);
        CloseFile();
        Cleanup(true);
        return hr;
    }
    SetFlags(kOpen);
    return S_OK;
}

HRESULT CWavFileRenderer::CloseFile() {
    // A failed OpenFile gets here without kOpen set, hence the second test on the list.
    if ((GetFlags() & kOpen) != 0 || !m_files.empty()) {
        for (CRiffWaveFile* file : m_files) {
            if (file->IsOpen() && FAILED(file->Close()))
                SetFlags(kCloseFailed);
            // Balances the AddRef in OpenFile, whether or not the file was open or closed without
            // error.
            file->Release();
        }
        m_files.clear();
    }
    return (GetFlags() & kCloseFailed) != 0 ? kWriteError : S_OK;
}

HRESULT CWavFileRenderer::IsStreamClosed(std::uint32_t index) {
    if (HasFailed() || index >= GetFileCount())
        return E_INVALIDARG;
    // With two outputs and no open files, index 1 gives E_ACCESSDENIED and index 2 has already
    // given E_INVALIDARG.
    if (index >= m_files.size())
        return E_ACCESSDENIED;
    // Both answers are success codes, so a caller must compare the value; SUCCEEDED cannot tell
    // open from closed.
    return m_files[index]->IsOpen() ? 0 : 1;
}

HRESULT CWavFileRenderer::WriteFrames(std::uint32_t index, const void* data, std::int32_t* frames) {
    if (HasFailed() || index >= GetFileCount())
        return E_INVALIDARG;
    if (index >= m_files.size())
        return E_ACCESSDENIED;
    // Kept because *frames is overwritten: if 512 are asked and 300 taken, the caller gets 300
    // together with kWriteError.
    const std::int32_t asked = *frames;
    *frames = m_files[index]->WriteBehind(data, asked);
    return *frames != asked ? kWriteError : S_OK;
}

BYTE* CWavFileRenderer::GetFrameSpace(std::uint32_t index, std::int32_t* frames) {
    *frames = 0;
    if (HasFailed() || index >= GetFileCount() || index >= m_files.size())
        return nullptr;
    return static_cast<BYTE*>(m_files[index]->GetWriteSpace(frames));
}

HRESULT CWavFileRenderer::CommitFrameSpace(std::uint32_t index, std::int32_t frames) {
    if (HasFailed() || index >= GetFileCount() || index >= m_files.size())
        return E_INVALIDARG;
    return m_files[index]->CommitWriteSpace(frames) == frames ? S_OK : kWriteError;
}
