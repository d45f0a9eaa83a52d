/*
 * Creates the system filter graph and translates between plain wave parameters and the media types
 * that filters connect with. BuildAudioMediaType writes such a type and CheckAudioMediaType tests
 * one; both reach the format block through the store and load helpers instead of casting it.
 * GetFrameBytes gives the block alignment, from which the byte rate follows. Only the graph
 * creation records its failures; the media type functions just return theirs.
 */
#include "audio/media/graph/system_graph.h"

#include <vector>

#include "audio/data/status/last_audio_error.h"
#include "interfaces/audio_document.h"
#include "platform/com/class_registry.h"
#include "platform/media/system_filter_graph.h"

using platform::com::ComPtr;

namespace {

HRESULT Fail(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

}  // namespace

HRESULT CreateSystemFilterGraph(IGraphBuilder** graph) {
    if (!graph)
        return Fail(E_POINTER);
    *graph = nullptr;
    // The graph class is registered first; if that fails, creation is skipped and the registration
    // status is answered, with the out pointer already null.
    HRESULT hr = platform::media::RegisterSystemFilterGraph();
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                              platform::com::uuidof<IGraphBuilder>(),
                              reinterpret_cast<void**>(graph));
    return FAILED(hr) ? Fail(hr) : hr;
}

int GetFrameBytes(const WAVEFORMATEX* format) {
    if (!format)
        return 0;
    // Float ignores the bits field, so a format with that field unset still gets its size.
    if (format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return format->nChannels * 4;
    // For 24-bit stereo this is 2 * ((24 + 7) / 8) = 6 bytes; 20 bits also take 3 bytes per
    // channel.
    return format->nChannels * ((format->wBitsPerSample + 7) / 8);
}

namespace {

constexpr GUID kAudioSubtypePcm = MEDIASUBTYPE_PCM;

}  // namespace

HRESULT BuildAudioMediaType(CMediaType* type, IAudioDocument* document, std::uint16_t tag,
                            std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    if (type == nullptr)
        return E_POINTER;
    // Float is tested first, so a bit count passed along with tag 3 has no effect; otherwise only
    // 0 falls back to the document.
    std::uint16_t width = bits;
    if (tag == WAVE_FORMAT_IEEE_FLOAT)
        width = 32;
    else if (width == 0)
        width = document != nullptr ? static_cast<std::uint16_t>(document->GetBitDepth()) : 16;
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = tag;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = width;
    // GetFrameBytes reads the tag, channels and bits, so these are set before it. Stereo at 24
    // bits and 48,000 Hz gives an alignment of 6 and a byte rate of 288,000.
    format.Format.nBlockAlign = static_cast<std::uint16_t>(GetFrameBytes(&format.Format));
    format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
    const bool extensible = tag == WAVE_FORMAT_EXTENSIBLE;
    const ULONG bytes = extensible ? platform::media::kWaveFormatExtensibleBytes : platform::media::kWaveFormatExBytes;
    // The block belongs to the type. The type's own fields are filled in only after this succeeds.
    BYTE* block = type->AllocFormatBuffer(bytes);
    if (block == nullptr)
        return E_OUTOFMEMORY;
    if (extensible) {
        // The extension holds the 22 bytes beyond the basic 18, which makes the 40-byte block. The
        // channel mask is not set and stays 0.
        format.Format.cbSize = 22;
        format.wValidBitsPerSample = width;
        format.SubFormat = width == 32 ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : kAudioSubtypePcm;
        platform::media::StoreWaveFormatExtensible(format, block);
    } else {
        platform::media::StoreWaveFormat(format.Format, block);
    }
    type->majortype = MEDIATYPE_Audio;
    type->subtype = width == 32 ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    type->formattype = FORMAT_WaveFormatEx;
    type->bFixedSizeSamples = TRUE;
    type->bTemporalCompression = FALSE;
    type->lSampleSize = format.Format.nBlockAlign;
    return S_OK;
}

HRESULT CheckAudioMediaType(const AM_MEDIA_TYPE* type, std::uint16_t tag, std::uint16_t channels) {
    // The length is tested before the block is loaded, so a short block is never read as a wave
    // format.
    if (type == nullptr || type->pbFormat == nullptr || type->cbFormat < platform::media::kWaveFormatExBytes)
        return VFW_E_INVALIDMEDIATYPE;
    if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx)
        return VFW_E_INVALIDMEDIATYPE;
    if (type->bTemporalCompression || !type->bFixedSizeSamples)
        return VFW_E_INVALIDMEDIATYPE;
    const WAVEFORMATEX format = platform::media::LoadWaveFormat(type->pbFormat);
    if (format.wFormatTag != tag)
        return VFW_E_INVALIDMEDIATYPE;
    const std::uint16_t bits = format.wBitsPerSample;
    // Stays false for an extensible subformat that is neither float nor PCM, which refuses the
    // type.
    bool width = false;
    switch (tag) {
    case WAVE_FORMAT_PCM:
        width = bits == 16 || bits == 24;
        break;
    case WAVE_FORMAT_IEEE_FLOAT:
        width = bits == 32;
        break;
    case WAVE_FORMAT_EXTENSIBLE: {
        // The first length test covers only the basic format; the subformat lies beyond it, so
        // this tag needs its own.
        if (type->cbFormat < platform::media::kWaveFormatExtensibleBytes)
            return VFW_E_INVALIDMEDIATYPE;
        const WAVEFORMATEXTENSIBLE ext = platform::media::LoadWaveFormatExtensible(type->pbFormat);
        if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            width = bits == 32;
        else if (ext.SubFormat == kAudioSubtypePcm)
            width = bits == 16 || bits == 24;
        break;
    }
    // Another tag is accepted when the block carries the same one, but only at 16 bits.
    default:
        width = bits == 16;
        break;
    }
    if (!width)
        return VFW_E_INVALIDMEDIATYPE;
    return channels == 0 || channels == format.nChannels ? S_OK : VFW_E_INVALIDMEDIATYPE;
}
