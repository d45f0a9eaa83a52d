#include "audio/graph/file_renderer.h"

CBaseAudioFileRenderer::CBaseAudioFileRenderer() {
    RebuildFormat(2);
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
