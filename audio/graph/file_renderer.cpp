#include "audio/graph/file_renderer.h"

#include <filesystem>
#include <system_error>

#include "platform/system/text.h"

CBaseAudioFileRenderer::CBaseAudioFileRenderer() {
    RebuildFormat(2);
}

CBaseAudioFileRenderer::~CBaseAudioFileRenderer() {
    CBaseAudioFileRenderer::Cleanup(false);
}

HRESULT CBaseAudioFileRenderer::CloseOutcome(bool closed) {
    if (!closed)
        MarkState(kStateCloseFailed);
    return (m_renderState & kStateCloseFailed) != 0 ? kWriteCloseError : S_OK;
}

HRESULT CBaseAudioFileRenderer::SetOutputTarget(CSurroundConfig* config) {
    if (config == nullptr)
        return E_POINTER;
    m_surround = config;
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::SetInputChannels(std::uint32_t index, std::uint32_t channels) {
    const HRESULT hr = CAudioProcessor::SetInputChannels(index, channels);
    if (SUCCEEDED(hr))
        RebuildFormat(channels);
    return hr;
}

HRESULT CBaseAudioFileRenderer::SetSampleRate(std::uint32_t rate) {
    const HRESULT hr = CAudioProcessor::SetSampleRate(rate);
    if (SUCCEEDED(hr))
        RebuildFormat(m_format.nChannels);
    return hr;
}

void CBaseAudioFileRenderer::RebuildFormat(std::uint32_t channels) {
    std::uint32_t rate = 0;
    GetSampleRate(&rate);
    m_format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    m_format.nChannels = static_cast<std::uint16_t>(channels);
    m_format.nSamplesPerSec = rate;
    m_format.wBitsPerSample = 32;
    m_format.nBlockAlign = static_cast<std::uint16_t>(4 * channels);
    m_format.nAvgBytesPerSec = rate * m_format.nBlockAlign;
    m_format.cbSize = 0;
}

void CBaseAudioFileRenderer::StoreFileName(std::uint32_t index, const WCHAR* name) {
    if (index >= m_fileNames.size())
        m_fileNames.resize(index + 1);
    m_fileNames[index] = name != nullptr ? name : u"";
}

const std::u16string& CBaseAudioFileRenderer::FileNameAt(std::uint32_t index) const {
    static const std::u16string kNone;
    return index < m_fileNames.size() ? m_fileNames[index] : kNone;
}

void CBaseAudioFileRenderer::Cleanup(bool deleteFiles) {
    if (deleteFiles || (m_renderState & kStateFailedMask) != 0) {
        for (const std::u16string& name : m_fileNames) {
            if (name.empty())
                continue;
            // A file that is already gone is no failure: there is nothing to keep.
            std::error_code ignored;
            std::filesystem::remove(platform::text::toUtf8(name), ignored);
        }
    }
    m_fileNames.clear();
    m_renderState = 0;
    m_ended = false;
}
