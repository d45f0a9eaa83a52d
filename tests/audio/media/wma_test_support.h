// Picking a listed format of the Windows Media audio renderer's settings
// object the way the export dialog does: the tests and the benchmark ask for
// one of a rate and bit rate.
#pragma once

#include <cstring>
#include <vector>

#include "audio/media/render/wmp_file_renderer.h"

namespace wma_test {

// The wave format of one codec format of the runtime.
inline HRESULT CodecWave(IWMCodecInfo3* info, DWORD codec, DWORD format, WAVEFORMATEX* wave) {
    platform::com::ComPtr<IWMStreamConfig> config;
    platform::com::ComPtr<IWMMediaProps> media;
    DWORD size = 0;
    HRESULT hr = info->GetCodecFormat(MEDIATYPE_Audio, codec, format, config.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = config.As(&media);
    if (SUCCEEDED(hr))
        hr = media->GetMediaType(nullptr, &size);
    if (FAILED(hr))
        return hr;
    std::vector<BYTE> bytes(size);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data());
    hr = media->GetMediaType(type, &size);
    if (SUCCEEDED(hr) && (type->pbFormat == nullptr || type->cbFormat < sizeof(WAVEFORMATEX)))
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr))
        std::memcpy(wave, type->pbFormat, sizeof(WAVEFORMATEX));
    return hr;
}

// The first format the settings object lists (constant bit rate) of that
// bit rate and, unless 0, that rate; E_FAIL when it lists none.
inline HRESULT FindListedFormat(IWMPFileRenderProps* props, DWORD rate, DWORD bitsPerSecond, DWORD* codec,
                                DWORD* format) {
    std::vector<WM_CODEC_FORMATS> list;
    platform::com::ComPtr<IWMProfileManager> manager;
    platform::com::ComPtr<IWMCodecInfo3> info;
    HRESULT hr = props->GetCompatibleFormats(&list, FALSE);
    if (SUCCEEDED(hr))
        hr = props->GetProfileManager(manager.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = manager.As(&info);
    if (FAILED(hr))
        return hr;
    for (const auto& entry : list) {
        for (DWORD f : entry.formats) {
            WAVEFORMATEX wave{};
            if (FAILED(hr = CodecWave(info.Get(), entry.codec, f, &wave)))
                return hr;
            if (wave.nAvgBytesPerSec * 8 == bitsPerSecond && (rate == 0 || wave.nSamplesPerSec == rate)) {
                *codec = entry.codec;
                *format = f;
                return S_OK;
            }
        }
    }
    return E_FAIL;
}

}  // namespace wma_test
