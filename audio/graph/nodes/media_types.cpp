/*
 * Builds wave-format media types for audio pins and converts float samples between mono and stereo
 * inside their own buffer. The float and 16-bit PCM makers only choose a tag and bit depth and
 * pass on to MakeWaveType, which fills the format block and the type around it.
 * ConvertSampleChannels checks the channel pair and the new length first, then touches the audio,
 * and sets the data length last, so a refused conversion leaves the sample as it was.
 */
#include "audio/graph/nodes/media_types.h"

#include "audio/data/last_audio_error.h"
#include "audio/plugins/alloc/aud_media_sample.h"

HRESULT MakeWaveType(CMediaType* type, std::uint16_t formatTag, std::uint16_t bitsPerSample,
                     std::uint16_t channels, std::uint32_t sampleRate) {
    if (!type)
        return E_POINTER;
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(platform::media::kWaveFormatExBytes));
    if (!block)
        return E_OUTOFMEMORY;
    WAVEFORMATEX f;
    f.wFormatTag = formatTag;
    f.wBitsPerSample = bitsPerSample;
    f.nChannels = channels;
    f.nSamplesPerSec = sampleRate;
    // Float counts 4 bytes per channel whatever bitsPerSample says; other formats round the bits
    // up to whole bytes, so 20-bit stereo gives 2 * 3 = 6.
    f.nBlockAlign = static_cast<std::uint16_t>(
        formatTag == WAVE_FORMAT_IEEE_FLOAT ? channels * 4 : channels * ((bitsPerSample + 7) / 8));
    f.nAvgBytesPerSec = f.nBlockAlign * sampleRate;
    f.cbSize = 0;
    platform::media::StoreWaveFormat(f, block);
    type->majortype = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_PCM;
    type->formattype = FORMAT_WaveFormatEx;
    type->bFixedSizeSamples = TRUE;
    type->bTemporalCompression = FALSE;
    type->lSampleSize = f.nBlockAlign;
    return S_OK;
}

HRESULT MakeFloatWaveType(CMediaType* type, std::uint16_t channels, std::uint32_t sampleRate) {
    return MakeWaveType(type, WAVE_FORMAT_IEEE_FLOAT, 32, channels, sampleRate);
}

HRESULT MakePcm16WaveType(CMediaType* type, std::uint16_t channels, std::uint32_t sampleRate) {
    return MakeWaveType(type, WAVE_FORMAT_PCM, 16, channels, sampleRate);
}

HRESULT ConvertSampleChannels(IMediaSample* sample, std::uint32_t fromChannels,
                              std::uint32_t toChannels) {
    if (!sample || fromChannels == toChannels)
        return S_OK;
    const bool narrowing = fromChannels == 2 && toChannels == 1;
    const bool widening = fromChannels == 1 && toChannels == 2;
    if (!narrowing && !widening) {
        SetLastAudioError(E_INVALIDARG);
        return E_INVALIDARG;
    }
    const LONG actual = sample->GetActualDataLength();
    // A negative length counts as no frames and a trailing partial frame is dropped: 20 bytes of
    // stereo are 20 / 8 = 2 frames, which become 8 bytes of mono.
    const std::uint32_t frames = actual > 0 ? static_cast<std::uint32_t>(actual) / (fromChannels * 4) : 0;
    const std::uint64_t newLength = static_cast<std::uint64_t>(frames) * toChannels * 4;
    const LONG size = sample->GetSize();
    if (size < 0 || newLength > static_cast<std::uint64_t>(size)) {
        SetLastAudioError(E_INVALIDARG);
        return E_INVALIDARG;
    }
    if (!IsZeroFilled(sample, FALSE)) {
        float* p = nullptr;
        std::uint32_t count = 1;
        const HRESULT hr = GetChainPointers(sample, &p, &count, nullptr);
        if (FAILED(hr) || !p) {
            const HRESULT failure = FAILED(hr) ? hr : E_POINTER;
            SetLastAudioError(failure);
            return failure;
        }
        if (narrowing) {
            // Forwards works here: p[i] is written after frames 0 to i have been read, and the
            // later frames start at 2i + 2.
            for (std::uint32_t i = 0; i < frames; ++i)
                p[i] = (p[2 * i] + p[2 * i + 1]) * 0.5f;
        } else {
            // Backwards, so that the widening can share the buffer.
            for (std::uint32_t i = frames; i-- > 0;) {
                const float v = p[i];
                p[2 * i] = v;
                p[2 * i + 1] = v;
            }
        }
    }
    return sample->SetActualDataLength(static_cast<LONG>(newLength));
}
