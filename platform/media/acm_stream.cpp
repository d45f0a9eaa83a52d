#include "platform/media/acm_stream.h"

#include <algorithm>
#include <iterator>
#include <new>

struct AcmStreamObject {
    WAVEFORMATEX source;
    WAVEFORMATEX destination;
};

namespace {

bool Convertible(const WAVEFORMATEX& s, const WAVEFORMATEX& d) {
    return s.wFormatTag == WAVE_FORMAT_PCM && d.wFormatTag == WAVE_FORMAT_PCM &&
           (s.wBitsPerSample == 8 || s.wBitsPerSample == 16 || s.wBitsPerSample == 24) &&
           d.wBitsPerSample == 16 && s.nChannels == d.nChannels && s.nChannels > 0 &&
           s.nSamplesPerSec == d.nSamplesPerSec &&
           s.nBlockAlign == s.nChannels * s.wBitsPerSample / 8 &&
           d.nBlockAlign == d.nChannels * 2;
}

}  // namespace

MMRESULT acmStreamOpen(HACMSTREAM* stream, void*, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, std::uintptr_t,
                       std::uintptr_t, std::uint32_t) {
    if (!stream || !source || !destination || filter)
        return MMSYSERR_INVALPARAM;
    *stream = nullptr;
    if (!Convertible(*source, *destination))
        return ACMERR_NOTPOSSIBLE;
    auto* object = new (std::nothrow) AcmStreamObject{*source, *destination};
    if (!object)
        return MMSYSERR_NOMEM;
    *stream = object;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, std::uint32_t) {
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    delete stream;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, std::uint32_t input, std::uint32_t* output,
                       std::uint32_t flags) {
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    if (!output)
        return MMSYSERR_INVALPARAM;
    const std::uint32_t from = stream->source.nBlockAlign;
    const std::uint32_t to = stream->destination.nBlockAlign;
    if (flags == ACM_STREAMSIZEF_SOURCE)
        *output = input / from * to;
    else if (flags == ACM_STREAMSIZEF_DESTINATION)
        *output = input / to * from;
    else
        return MMSYSERR_INVALFLAG;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t) {
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER) || !header->pbSrc || !header->pbDst)
        return MMSYSERR_INVALPARAM;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t) {
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t) {
    if (!stream)
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    const std::uint32_t from = stream->source.nBlockAlign;
    const std::uint32_t to = stream->destination.nBlockAlign;
    const std::uint32_t frames = std::min(header->cbSrcLength / from, header->cbDstLength / to);
    const std::uint32_t samples = frames * stream->source.nChannels;
    const std::uint8_t* in = header->pbSrc;
    std::uint8_t* out = header->pbDst;
    for (std::uint32_t i = 0; i < samples; ++i) {
        std::int32_t v = 0;
        switch (stream->source.wBitsPerSample) {
        case 8:
            v = (static_cast<std::int32_t>(in[i]) - 128) * 256;
            break;
        case 16:
            v = static_cast<std::int16_t>(in[2 * i] | (in[2 * i + 1] << 8));
            break;
        default:
            v = static_cast<std::int32_t>(static_cast<std::uint32_t>(
                    in[3 * i] | (in[3 * i + 1] << 8) | (in[3 * i + 2] << 16)) << 8) >> 16;
            break;
        }
        out[2 * i] = static_cast<std::uint8_t>(v);
        out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    header->cbSrcLengthUsed = frames * from;
    header->cbDstLengthUsed = frames * to;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

#include "platform/media/ffmpeg_calls.h"

MMRESULT acmFormatTagDetailsW(void* driver, ACMFORMATTAGDETAILSW* details, std::uint32_t flags) {
    if (driver || !details || details->cbStruct < sizeof(ACMFORMATTAGDETAILSW))
        return MMSYSERR_INVALPARAM;
    if (flags != ACM_FORMATTAGDETAILSF_FORMATTAG)
        return MMSYSERR_INVALFLAG;
    const std::uint32_t tag = details->dwFormatTag;
    const char* name = nullptr;
    if (tag == WAVE_FORMAT_PCM) {
        name = "PCM";
    } else if (tag != WAVE_FORMAT_IEEE_FLOAT && tag <= 0xFFFF) {
        const AVCodecTag* const tables[] = {ffmpeg::avformat_get_riff_audio_tags(), nullptr};
        const AVCodecID id = ffmpeg::av_codec_get_id(tables, tag);
        const AVCodecDescriptor* descriptor = id != AV_CODEC_ID_NONE ? ffmpeg::avcodec_descriptor_get(id) : nullptr;
        if (descriptor && ffmpeg::avcodec_find_decoder(id))
            name = descriptor->long_name ? descriptor->long_name : descriptor->name;
    }
    if (!name)
        return ACMERR_NOTPOSSIBLE;
    std::size_t n = 0;
    for (; name[n] != '\0' && n + 1 < std::size(details->szFormatTag); ++n)
        details->szFormatTag[n] = static_cast<unsigned char>(name[n]);
    details->szFormatTag[n] = 0;
    details->dwFormatTagIndex = 0;
    details->cbFormatSize = tag == WAVE_FORMAT_PCM ? 16 : 18;
    details->fdwSupport = 0;
    details->cStandardFormats = 0;
    return MMSYSERR_NOERROR;
}

std::uint16_t platform::media::WaveFormatTagOfCodec(std::uint32_t codecId) {
    const AVCodecTag* const tables[] = {ffmpeg::avformat_get_riff_audio_tags(), nullptr};
    const unsigned tag = ffmpeg::av_codec_get_tag(tables, static_cast<AVCodecID>(codecId));
    return tag <= 0xFFFF ? static_cast<std::uint16_t>(tag) : 0;
}
