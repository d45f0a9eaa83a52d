// The audio decoder over libavcodec and libswresample, and the device-less
// default audio renderer.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "platform/media/ffmpeg_calls.h"

#include "platform/media/base_renderer.h"
#include "platform/media/media_file.h"
#include "platform/media/media_file_internal.h"
#include "platform/media/mem_allocator.h"
#include "platform/media/transform_filter.h"

namespace {

// The size asked for each output buffer. In stereo float, at 8 bytes a frame, 262,144 bytes hold
// 32,768 frames, about 0.68 seconds at 48,000 Hz.
constexpr LONG kDecoderBufferBytes = 256 * 1024;
constexpr LONG kDecoderBuffers = 4;
// With the rate limit below this keeps the wave format's fields in range: 32 channels of 4 bytes
// make a block of 128 bytes, and 128 times 768,000 is 98,304,000 bytes a second, well within 32
// bits.
constexpr int kMaxChannels = 32;
constexpr int kMaxRate = 768000;

// A wave format for `bits` (32: float) of the stream's channels, rate and
// speakers: the extensible form when there are more than two channels and
// the file names their speakers.
bool BuildPcmType(CMediaType* type, int bits, int channels, int rate, std::uint64_t mask) {
    // Without a speaker mask the plain form is used even for many channels, so the receiver is not
    // told a speaker order that the file does not give.
    const bool extensible = channels > 2 && mask != 0;
    const ULONG size = static_cast<ULONG>(extensible ? platform::media::kWaveFormatExtensibleBytes
                                                     : platform::media::kWaveFormatExBytes);
    BYTE* block = type->AllocFormatBuffer(size);
    if (!block)
        return false;
    WAVEFORMATEXTENSIBLE wfx{};
    wfx.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE
                                       : (bits == 32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
    wfx.Format.nChannels = static_cast<std::uint16_t>(channels);
    wfx.Format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    wfx.Format.wBitsPerSample = static_cast<std::uint16_t>(bits);
    // Bytes for one sample of all channels: six channels of 24 bits give 18, and at 48,000 Hz the
    // next line gives 864,000 bytes a second.
    wfx.Format.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    wfx.Format.nAvgBytesPerSec = wfx.Format.nBlockAlign * static_cast<std::uint32_t>(rate);
    if (extensible) {
        // The bytes that follow the basic structure: 18 plus 22 make the 40 of the extensible
        // form.
        wfx.Format.cbSize = 22;
        wfx.wValidBitsPerSample = static_cast<std::uint16_t>(bits);
        // Nothing is lost by the cast, since OutputMask lets through only masks that fit in 32
        // bits.
        wfx.dwChannelMask = static_cast<std::uint32_t>(mask);
        wfx.SubFormat = bits == 32 ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    }
    if (extensible)
        platform::media::StoreWaveFormatExtensible(wfx, block);
    else
        platform::media::StoreWaveFormat(wfx.Format, block);
    type->majortype = MEDIATYPE_Audio;
    // The media type names float or PCM here in both forms, so the subtype alone tells a receiver
    // which it is.
    type->subtype = bits == 32 ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    type->formattype = FORMAT_WaveFormatEx;
    type->bFixedSizeSamples = TRUE;
    type->bTemporalCompression = FALSE;
    type->lSampleSize = wfx.Format.nBlockAlign;
    return true;
}

}  // namespace

// Gives the sample width of an uncompressed audio type: 32 for float, 16 or 24 for integers, 0 for
// a type that is not taken. The decoder uses it to check and read its output type, the renderer to
// accept its input. Callers must test the result first, because channels and rate may already be
// written when the answer is 0.
int platform::media::detail::PcmWidth(const CMediaType& type, int* channels, int* rate) {
    if (type.majortype != MEDIATYPE_Audio || type.formattype != FORMAT_WaveFormatEx)
        return 0;
    const WAVEFORMATEX* wfx = type.WaveFormat();
    if (!wfx || wfx->nChannels == 0)
        return 0;
    *channels = wfx->nChannels;
    *rate = static_cast<int>(wfx->nSamplesPerSec);
    bool isFloat = wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    if (wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // The extension is read only when the block is long enough to contain it.
        if (type.cbFormat < platform::media::kWaveFormatExtensibleBytes)
            return 0;
        const WAVEFORMATEXTENSIBLE ext = platform::media::LoadWaveFormatExtensible(type.pbFormat);
        if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            isFloat = true;
        else if (ext.SubFormat != MEDIASUBTYPE_PCM)
            return 0;
    } else if (wfx->wFormatTag != WAVE_FORMAT_PCM && !isFloat) {
        return 0;
    }
    const int bits = wfx->wBitsPerSample;
    // A result of 32 therefore always means float; 32-bit integers are refused, and the decoder
    // relies on this when it picks its output format.
    if (isFloat)
        return bits == 32 ? 32 : 0;
    return bits == 16 || bits == 24 ? bits : 0;
}

namespace {

using platform::media::detail::PcmWidth;

// Turns the file source's packets into PCM. StartStreaming opens the codec from the input type;
// Receive rebuilds a packet and sends it; Drain takes frames out, DeliverFrame converts them and
// gathers them in m_pending, and DeliverPending passes a full buffer on. The codec, converter and
// counters are used under m_csReceive, which the helpers do not take themselves: their callers
// must hold it.
class CMediaAudioDecoder final : public CTransformFilter {
public:
    CMediaAudioDecoder() : CTransformFilter("CMediaAudioDecoder", CLSID_MediaAudioDecoder) {}

    HRESULT CheckInputType(const CMediaType* type) override {
        MEDIA_CODEC_FORMAT f{};
        const std::uint8_t* extra = nullptr;
        if (type->majortype != MEDIATYPE_Audio ||
            !platform::media::detail::ReadCodecFormat(*type, &f, &extra))
            return VFW_E_TYPE_NOT_ACCEPTED;
        // These limits are what BuildPcmType's 16-bit and 32-bit fields depend on.
        if (f.channels <= 0 || f.channels > kMaxChannels || f.sampleRate <= 0 ||
            f.sampleRate > kMaxRate)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // Null when the loaded libavcodec has no decoder for the identifier. The type test after
        // it refuses video and subtitle codecs.
        const AVCodec* codec = ffmpeg::avcodec_find_decoder(static_cast<AVCodecID>(f.codecId));
        if (!codec || codec->type != AVMEDIA_TYPE_AUDIO)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        MEDIA_CODEC_FORMAT f{};
        const std::uint8_t* extra = nullptr;
        if (!platform::media::detail::ReadCodecFormat(*in, &f, &extra))
            return VFW_E_TYPE_NOT_ACCEPTED;
        int channels = 0;
        int rate = 0;
        // The output keeps the stream's rate and either its channels or a stereo mix of more than
        // two. From six channels, six or two are accepted and one is not; mono is not widened to
        // stereo.
        if (PcmWidth(*out, &channels, &rate) == 0 || rate != f.sampleRate ||
            (channels != f.channels && !(f.channels > 2 && channels == 2)))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    // The stream's own channels in float, 16 and 24 bits; after them, for
    // more than two channels, the same widths mixed down to stereo, for a
    // receiver that takes no more than two.
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position < 0)
            return E_INVALIDARG;
        MEDIA_CODEC_FORMAT f{};
        const std::uint8_t* extra = nullptr;
        if (!platform::media::detail::ReadCodecFormat(InputPin()->CurrentMediaType(), &f, &extra))
            return E_UNEXPECTED;
        // The order is the order of preference: float comes first.
        static constexpr int kWidths[3] = {32, 16, 24};
        const bool downmix = position >= 3;
        // Six choices with more than two channels, otherwise three. For a six-channel stream
        // position 4 gives 4 % 3 = 1, which is 16 bits, in stereo.
        if (position >= (f.channels > 2 ? 6 : 3))
            return VFW_S_NO_MORE_ITEMS;
        *type = CMediaType();
        // BuildPcmType fails only when the format block cannot be allocated, hence the single
        // error code. A mix to stereo passes no mask and so gets the plain form.
        return BuildPcmType(type, kWidths[position % 3], downmix ? 2 : f.channels, f.sampleRate,
                            downmix ? 0 : OutputMask(f))
                   ? S_OK
                   : E_OUTOFMEMORY;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        return platform::media::detail::SizePool(allocator, request, kDecoderBuffers,
                                                 kDecoderBufferBytes, 4096);
    }

    HRESULT StartStreaming() override {
        // Keeps Receive from seeing a codec that is only partly set up.
        std::lock_guard hold(m_csReceive);
        // Frees whatever an earlier start left, so the pointers set below do not overwrite live
        // objects.
        CloseCodec();
        MEDIA_CODEC_FORMAT f{};
        const std::uint8_t* extra = nullptr;
        if (!platform::media::detail::ReadCodecFormat(InputPin()->CurrentMediaType(), &f, &extra))
            return E_UNEXPECTED;
        int channels = 0;
        int rate = 0;
        m_outBits = PcmWidth(OutputPin()->CurrentMediaType(), &channels, &rate);
        // m_codec stays null on this path, and that is what Receive tests.
        if (!OutputPin()->IsConnected() || m_outBits == 0)
            return S_OK;  // nothing downstream: samples are dropped
        const AVCodec* codec = ffmpeg::avcodec_find_decoder(static_cast<AVCodecID>(f.codecId));
        if (!codec)
            return VFW_E_TYPE_NOT_ACCEPTED;
        m_codec = ffmpeg::avcodec_alloc_context3(codec);
        if (!m_codec)
            return E_OUTOFMEMORY;
        m_codec->sample_rate = f.sampleRate;
        if (f.channelMask)
            ffmpeg::av_channel_layout_from_mask(&m_codec->ch_layout, f.channelMask);
        // The mask may be absent or name a different number of speakers, such as two for a
        // six-channel stream. The channel count wins then, with the order left unnamed.
        if (m_codec->ch_layout.nb_channels != f.channels) {
            ffmpeg::av_channel_layout_uninit(&m_codec->ch_layout);
            m_codec->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
            m_codec->ch_layout.nb_channels = f.channels;
        }
        // The codec gets no file header, only packets, so what the container knew about the stream
        // must be passed on here before the codec is opened.
        m_codec->codec_tag = f.codecTag;
        m_codec->bits_per_coded_sample = f.bitsPerCodedSample;
        m_codec->bits_per_raw_sample = f.bitsPerRawSample;
        m_codec->block_align = f.blockAlign;
        m_codec->frame_size = f.frameSize;
        m_codec->bit_rate = f.bitRate;
        m_codec->sample_fmt = static_cast<AVSampleFormat>(f.sampleFormat);
        // Packet times are REFERENCE_TIME values, which count units of 100 nanoseconds, 10,000,000
        // to the second.
        m_codec->pkt_timebase = AVRational{1, 10'000'000};
        if (f.extraBytes) {
            // Must come from FFmpeg's allocator because avcodec_free_context frees it. The zeroed
            // padding is required: decoders may read beyond the end of the data.
            m_codec->extradata = static_cast<std::uint8_t*>(
                ffmpeg::av_mallocz(f.extraBytes + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!m_codec->extradata) {
                CloseCodec();
                return E_OUTOFMEMORY;
            }
            std::memcpy(m_codec->extradata, extra, f.extraBytes);
            m_codec->extradata_size = static_cast<int>(f.extraBytes);
        }
        if (ffmpeg::avcodec_open2(m_codec, codec, nullptr) < 0) {
            CloseCodec();
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        // The stream's channels, or stereo mixed down from them.
        m_channels = channels;
        m_rate = f.sampleRate;
        // The mask describes the stream's own channels, so it does not fit a stereo mix; with 0
        // EnsureConverter takes the default layout.
        m_outMask = channels == f.channels ? OutputMask(f) : 0;
        m_packet = ffmpeg::av_packet_alloc();
        m_frame = ffmpeg::av_frame_alloc();
        // One test serves for both, as CloseCodec frees whichever of the two exists.
        if (!m_packet || !m_frame) {
            CloseCodec();
            return E_OUTOFMEMORY;
        }
        m_framesOut = 0;
        m_errors = 0;
        m_decoded = false;
        m_ended = false;
        return S_OK;
    }
    HRESULT StopStreaming() override {
        std::lock_guard hold(m_csReceive);
        CloseCodec();
        return S_OK;
    }

    HRESULT BeginFlush() override {
        {
            std::lock_guard hold(m_csReceive);
            // The gathered frames belong to the position being left and must not be delivered
            // after the flush.
            DropPending();
        }
        return CTransformFilter::BeginFlush();
    }

    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        {
            std::lock_guard hold(m_csReceive);
            DropPending();
            m_segmentStart = start;
            // Without a usable stop time there is no limit. Otherwise the segment's length becomes
            // a number of frames: 20,000,000 units at 48,000 Hz give 96,000.
            m_limit = std::numeric_limits<std::int64_t>::max();
            if (stop > start && stop != std::numeric_limits<REFERENCE_TIME>::max() && m_rate > 0)
                m_limit = ffmpeg::av_rescale(stop - start, m_rate, 10'000'000);
            // Frames are counted from the start of the segment, both for the limit and for the
            // output times.
            m_framesOut = 0;
        }
        return CTransformFilter::NewSegment(start, stop, rate);
    }

    HRESULT Receive(IMediaSample* sample) override {
        std::lock_guard hold(m_csReceive);
        // Samples are accepted and dropped when there is no codec, no receiver, or the stream has
        // already ended in failure.
        if (!m_codec || !OutputPin()->IsConnected() || m_ended)
            return S_OK;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG length = sample->GetActualDataLength();
        MEDIA_PACKET_TRAILER trailer{};
        if (!data || length < static_cast<LONG>(sizeof trailer))
            return S_OK;  // not a packet of the file source: ignored
        // Each packet is followed by its trailer at the very end of the sample. It is copied out
        // because that position need not be aligned for the structure.
        std::memcpy(&trailer, data + length - sizeof trailer, sizeof trailer);
        // The recorded length must match as well: packet and trailer together have to fill the
        // sample exactly.
        if (trailer.magic != MEDIA_PACKET_TRAILER::kMagic ||
            trailer.packetBytes != static_cast<std::uint32_t>(length) - sizeof trailer)
            return S_OK;
        // The packet gets its own memory with the padding decoders need, which the sample's buffer
        // does not promise.
        if (ffmpeg::av_new_packet(m_packet, static_cast<int>(trailer.packetBytes)) < 0)
            return E_OUTOFMEMORY;
        std::memcpy(m_packet->data, data, trailer.packetBytes);
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        // Without a time the packet keeps FFmpeg's "no time" value. Output times do not depend on
        // it: they come from counting frames.
        if (SUCCEEDED(sample->GetTime(&start, &stop)))
            m_packet->pts = start;
        if (trailer.skipStart || trailer.discardEnd) {
            // FFmpeg's form for trimming: two little-endian 32-bit counts, samples to skip at the
            // start and to discard at the end, then two reason bytes. A skipStart of 1105 (0x451)
            // is written as 51 04 00 00. If the block cannot be had, the packet is decoded
            // untrimmed.
            if (std::uint8_t* side = ffmpeg::av_packet_new_side_data(m_packet, AV_PKT_DATA_SKIP_SAMPLES, 10)) {
                for (int i = 0; i < 4; ++i) {
                    side[i] = static_cast<std::uint8_t>(trailer.skipStart >> (8 * i));
                    side[4 + i] = static_cast<std::uint8_t>(trailer.discardEnd >> (8 * i));
                }
                side[8] = side[9] = 0;
            }
        }
        int err = ffmpeg::avcodec_send_packet(m_codec, m_packet);
        // The codec holds its own reference to the data, so the packet can be reused for the next
        // sample.
        ffmpeg::av_packet_unref(m_packet);
        if (err < 0 && err != AVERROR(EAGAIN)) {
            // A damaged packet is skipped, as players do; the stream goes on.
            ++m_errors;
            return S_OK;
        }
        return Drain();
    }

    HRESULT EndOfStream() override {
        {
            std::lock_guard hold(m_csReceive);
            if (m_codec && !m_ended) {
                // A null packet tells the codec that no more input comes, so it gives up the
                // frames it was still holding.
                ffmpeg::avcodec_send_packet(m_codec, nullptr);
                HRESULT hr = Drain();
                if (SUCCEEDED(hr))
                    hr = DeliverPending();
                if (FAILED(hr))
                    return hr;
                // Needs both conditions: a stream without packets ends normally, and one with a
                // few bad packets among good ones does too.
                if (!m_decoded && m_errors > 0) {
                    // Nothing of the stream could be decoded: a failure, not an empty file.
                    m_ended = true;
                    // The graph learns of the failure by this event; the end of stream is not
                    // passed on in this case.
                    NotifyEvent(EC_ERRORABORT, VFW_E_INVALID_FILE_FORMAT, 0);
                    return S_OK;
                }
            }
        }
        return CTransformFilter::EndOfStream();
    }

private:
    ~CMediaAudioDecoder() override { CloseCodec(); }

    static std::uint64_t OutputMask(const MEDIA_CODEC_FORMAT& f) {
        if (f.channels <= 2)
            return 0;
        // A mask counts only if it names as many speakers as there are channels: 0x3F has six bits
        // and fits six channels, but not eight.
        if (f.channelMask && __builtin_popcountll(f.channelMask) == f.channels &&
            f.channelMask <= 0xFFFFFFFFull)
            return f.channelMask;
        return 0;
    }

    // Frees what exists and passes over the rest, so it serves after a failed start, at a stop and
    // in the destructor alike. FFmpeg's free functions set the pointers to null, which makes
    // repeated calls harmless and makes Receive drop samples afterwards.
    void CloseCodec() {
        DropPending();
        if (m_swr)
            ffmpeg::swr_free(&m_swr);
        if (m_codec)
            ffmpeg::avcodec_free_context(&m_codec);
        if (m_packet)
            ffmpeg::av_packet_free(&m_packet);
        if (m_frame)
            ffmpeg::av_frame_free(&m_frame);
        ffmpeg::av_channel_layout_uninit(&m_swrInLayout);
    }

    // The converter from the frame's form to the output's; rebuilt when a
    // frame changes form mid-stream.
    bool EnsureConverter(const AVFrame* frame) {
        // A null m_swr forces a rebuild whatever the remembered form says. The layout comparison
        // gives 0 for equal.
        if (m_swr && frame->format == m_swrInFormat && frame->sample_rate == m_swrInRate &&
            ffmpeg::av_channel_layout_compare(&frame->ch_layout, &m_swrInLayout) == 0)
            return true;
        if (m_swr)
            ffmpeg::swr_free(&m_swr);
        AVChannelLayout outLayout{};
        if (m_outMask)
            ffmpeg::av_channel_layout_from_mask(&outLayout, m_outMask);
        else
            ffmpeg::av_channel_layout_default(&outLayout, m_channels);
        // Happens when a layout could not be made for that count; the channels are then passed by
        // number only.
        if (outLayout.nb_channels != m_channels) {
            ffmpeg::av_channel_layout_uninit(&outLayout);
            outLayout.order = AV_CHANNEL_ORDER_UNSPEC;
            outLayout.nb_channels = m_channels;
        }
        AVChannelLayout inLayout{};
        if (ffmpeg::av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0) {
            ffmpeg::av_channel_layout_uninit(&outLayout);
            return false;
        }
        // Same number of channels in an unnamed order: kept channel for channel.
        if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC && inLayout.nb_channels == m_channels &&
            outLayout.order != AV_CHANNEL_ORDER_UNSPEC) {
            // The input takes over the output's speaker names, so the converter sees equal layouts
            // and does no mixing.
            ffmpeg::av_channel_layout_uninit(&inLayout);
            ffmpeg::av_channel_layout_copy(&inLayout, &outLayout);
        }
        // Mixed down from channels in an unnamed order: they are taken in the
        // usual order of that many channels.
        if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC && inLayout.nb_channels != m_channels) {
            // Saved first, because the uninit call clears the layout together with its count.
            const int count = inLayout.nb_channels;
            ffmpeg::av_channel_layout_uninit(&inLayout);
            ffmpeg::av_channel_layout_default(&inLayout, count);
        }
        // There is no packed 24-bit format in libswresample, so 24-bit output is converted at 32
        // bits and narrowed in DeliverFrame.
        const AVSampleFormat outFormat = m_outBits == 32   ? AV_SAMPLE_FMT_FLT
                                         : m_outBits == 16 ? AV_SAMPLE_FMT_S16
                                                           : AV_SAMPLE_FMT_S32;
        // The input rate is the frame's and the output rate the agreed one, so a frame at another
        // rate than the stream announced is resampled. The converter copies the layouts, so both
        // are released here.
        int err = ffmpeg::swr_alloc_set_opts2(&m_swr, &outLayout, outFormat, m_rate, &inLayout,
                                      static_cast<AVSampleFormat>(frame->format),
                                      frame->sample_rate, 0, nullptr);
        ffmpeg::av_channel_layout_uninit(&outLayout);
        if (err >= 0 && m_swr) {
            if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
                ffmpeg::av_opt_set_int(m_swr, "used_channel_count", inLayout.nb_channels, 0);
            err = ffmpeg::swr_init(m_swr);
        }
        ffmpeg::av_channel_layout_uninit(&inLayout);
        if (err < 0 || !m_swr) {
            // Leaves m_swr null, so the next frame tries to build a converter again.
            if (m_swr)
                ffmpeg::swr_free(&m_swr);
            return false;
        }
        // Remembered only after success, for the comparison at the top.
        m_swrInFormat = frame->format;
        m_swrInRate = frame->sample_rate;
        ffmpeg::av_channel_layout_uninit(&m_swrInLayout);
        ffmpeg::av_channel_layout_copy(&m_swrInLayout, &frame->ch_layout);
        return true;
    }

    // One packet may yield no frame or several, so frames are taken until the codec asks for more
    // input or reports its end. A decoding error is counted but does not stop the stream; only a
    // failed delivery is returned.
    HRESULT Drain() {
        for (;;) {
            const int err = ffmpeg::avcodec_receive_frame(m_codec, m_frame);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return S_OK;
            if (err < 0) {
                ++m_errors;
                return S_OK;
            }
            HRESULT hr = S_OK;
            if (m_frame->nb_samples > 0 && m_frame->sample_rate > 0 &&
                m_frame->ch_layout.nb_channels > 0)
                hr = DeliverFrame(m_frame);
            // Done before the result is tested, so the frame's buffers are released on failure
            // too.
            ffmpeg::av_frame_unref(m_frame);
            if (FAILED(hr))
                return hr;
        }
    }

    HRESULT DeliverFrame(const AVFrame* frame) {
        if (!EnsureConverter(frame)) {
            ++m_errors;
            return S_OK;
        }
        // The size in the conversion buffer, where 24-bit samples still take 4 bytes: six channels
        // need 24 bytes here, but 18 in the output.
        const int bytesPerFrame = m_channels * (m_outBits == 16 ? 2 : 4);
        // An upper bound that includes samples the converter still holds, so the conversion cannot
        // run out of room.
        const int room = ffmpeg::swr_get_out_samples(m_swr, frame->nb_samples);
        if (room <= 0)
            return S_OK;
        m_convert.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(bytesPerFrame));
        // The output formats are interleaved, so a single plane is enough.
        std::uint8_t* out[1] = {m_convert.data()};
        const int got = ffmpeg::swr_convert(m_swr, out, room,
                                    const_cast<const std::uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
        if (got < 0) {
            ++m_errors;
            return S_OK;
        }
        m_decoded = true;
        std::int64_t frames = got;
        // Cuts the output at the segment's end: with a limit of 96,000 and 95,500 frames sent, 500
        // of 1,024 are kept. Once past the limit the count becomes 0 and the loop below does not
        // run.
        if (m_framesOut + frames > m_limit)
            frames = std::max<std::int64_t>(0, m_limit - m_framesOut);
        // 24-bit output: the high three bytes of each 32-bit sample.
        const int outBytes = m_channels * (m_outBits / 8);
        if (m_outBits == 24) {
            const std::size_t samples = static_cast<std::size_t>(frames) * m_channels;
            // Works in place from the front: sample i goes to byte 3i from byte 4i + 1, so a write
            // does not reach samples still to be read. Source and target overlap for the first
            // samples, hence memmove.
            for (std::size_t i = 0; i < samples; ++i)
                std::memmove(m_convert.data() + i * 3, m_convert.data() + i * 4 + 1, 3);
        }
        const std::uint8_t* cursor = m_convert.data();
        // Frames gather in one output sample until it is full: the render
        // filter's work per sample is then spread over many frames.
        while (frames > 0) {
            if (!m_pending) {
                HRESULT hr = OutputPin()->GetDeliveryBuffer(&m_pending, nullptr, nullptr, 0);
                if (FAILED(hr))
                    return hr;
                m_pendingFrames = 0;
                // Taken when the buffer is begun, since m_framesOut moves on as frames are added.
                m_pendingFirst = m_framesOut;
            }
            BYTE* buffer = nullptr;
            m_pending->GetPointer(&buffer);
            // Whole frames only: 262,144 bytes hold 14,563 frames of 18 bytes, and the last 10
            // bytes stay unused.
            const std::int64_t room = m_pending->GetSize() / outBytes - m_pendingFrames;
            // A full buffer is delivered at once, so no room here means that the buffer cannot
            // take even one frame.
            if (!buffer || room <= 0) {
                DropPending();
                return VFW_E_BUFFER_OVERFLOW;
            }
            const std::int64_t fit = std::min<std::int64_t>(frames, room);
            const std::size_t bytes = static_cast<std::size_t>(fit) * outBytes;
            std::memcpy(buffer + m_pendingFrames * outBytes, cursor, bytes);
            m_pendingFrames += fit;
            cursor += bytes;
            frames -= fit;
            m_framesOut += fit;
            // A buffer that is not yet full waits for later frames or for EndOfStream.
            if (fit == room)
                if (const HRESULT hr = DeliverPending(); FAILED(hr))
                    return hr;
        }
        return S_OK;
    }

    // Hands the gathered frames on (nothing when none are waiting).
    HRESULT DeliverPending() {
        if (!m_pending)
            return S_OK;
        IMediaSample* sample = m_pending;
        // Given up before the delivery, so that the reference released below is not released again
        // by DropPending.
        m_pending = nullptr;
        const int outBytes = m_channels * (m_outBits / 8);
        sample->SetActualDataLength(static_cast<LONG>(m_pendingFrames * outBytes));
        // Both times come from the frame count rather than from adding durations, so rounding
        // errors do not pile up. Frame 32,768 at 44,100 Hz falls at 7,430,385 units. In a run of
        // buffers one's stop equals the next one's start.
        REFERENCE_TIME start = m_segmentStart + ffmpeg::av_rescale(m_pendingFirst, 10'000'000, m_rate);
        REFERENCE_TIME stop =
            m_segmentStart + ffmpeg::av_rescale(m_pendingFirst + m_pendingFrames, 10'000'000, m_rate);
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        const HRESULT hr = m_pendingFrames > 0 ? OutputPin()->Deliver(sample) : S_OK;
        sample->Release();
        m_pendingFrames = 0;
        return hr;
    }
    // Releasing the sample gives its buffer back without delivering it; the frames in it are lost.
    void DropPending() {
        if (m_pending)
            m_pending->Release();
        m_pending = nullptr;
        m_pendingFrames = 0;
    }

    IMediaSample* m_pending = nullptr;  // counted; frames gathered for delivery
    // Frames already written into m_pending, which also gives the offset for the next ones.
    std::int64_t m_pendingFrames = 0;
    // Number of the first frame in m_pending, counted from the segment's start.
    std::int64_t m_pendingFirst = 0;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwrContext* m_swr = nullptr;
    // With the rate and layout below, the input form m_swr was built for; it means something only
    // while m_swr is set.
    int m_swrInFormat = -1;
    int m_swrInRate = 0;
    AVChannelLayout m_swrInLayout{};
    // Kept between frames so that its memory is reused.
    std::vector<std::uint8_t> m_convert;
    // 0 when the output type is not usable, otherwise 16, 24 or 32, where 32 means float.
    int m_outBits = 0;
    int m_channels = 0;
    int m_rate = 0;
    // Speakers of the output, or 0 for the default layout of m_channels.
    std::uint64_t m_outMask = 0;
    REFERENCE_TIME m_segmentStart = 0;
    // Most frames the current segment may deliver.
    std::int64_t m_limit = std::numeric_limits<std::int64_t>::max();
    // Frames written to output buffers since the segment began, including those still in
    // m_pending.
    std::int64_t m_framesOut = 0;
    int m_errors = 0;
    // Set once a frame has been converted; with m_errors it decides at the end whether the stream
    // failed.
    bool m_decoded = false;
    // Set when the stream ended in failure; StartStreaming clears it.
    bool m_ended = false;
};

// The default audio renderer: takes any uncompressed audio and, when the
// graph has a clock, holds each sample until its time has come.
class CDefaultAudioRenderer final : public CBaseRenderer {
public:
    explicit CDefaultAudioRenderer(HRESULT* status)
        : CBaseRenderer(CLSID_DSoundRender, "CDefaultAudioRenderer", status) {}

    HRESULT CheckMediaType(const CMediaType* type) override {
        int channels = 0;
        int rate = 0;
        // Accepts what PcmWidth knows: float of 32 bits and integers of 16 or 24.
        return PcmWidth(*type, &channels, &rate) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        // Without a clock, or when not running, the sample is treated as untimed and is finished
        // at once.
        const HRESULT timed = m_clock && State() == State_Running ? sample->GetTime(&start, &stop)
                                                                    : E_FAIL;
        if (FAILED(timed))
            return S_OK;
        // A sample is done when its end has been played (its start when it has no end);
        // paced in short steps so that a stop is not kept waiting.
        const REFERENCE_TIME due = StartTime() + (timed == S_OK && stop > start ? stop : start);
        for (;;) {
            REFERENCE_TIME now = 0;
            // Read again after every sleep: a stop, a pause or a failing clock ends the wait
            // early.
            if (FAILED(m_clock->GetTime(&now)) || now >= due || State() != State_Running)
                return S_OK;
            // At most 100,000 units, which is 10 milliseconds; dividing by 10 turns units of 100
            // nanoseconds into microseconds.
            const REFERENCE_TIME wait = std::min<REFERENCE_TIME>(due - now, 100'000);
            std::this_thread::sleep_for(std::chrono::microseconds(wait / 10));
        }
    }
};

}  // namespace

namespace platform::media::detail {

HRESULT CreateAudioDecoder(IBaseFilter** filter) {
    if (!filter)
        return E_POINTER;
    // The caller receives the new object's first reference. The codec is not opened until
    // streaming starts, so only memory can fail here.
    auto* decoder = new (std::nothrow) CMediaAudioDecoder();
    *filter = decoder;
    return decoder ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateDefaultAudioRenderer(IBaseFilter** filter) {
    if (!filter)
        return E_POINTER;
    HRESULT status = S_OK;
    auto* renderer = new (std::nothrow) CDefaultAudioRenderer(&status);
    if (!renderer)
        return E_OUTOFMEMORY;
    // The constructor cannot return an error, so it reports through `status`. Release then ends
    // the object, as it holds the only reference.
    if (FAILED(status)) {
        renderer->Release();
        *filter = nullptr;
        return status;
    }
    *filter = renderer;
    return S_OK;
}

}  // namespace platform::media::detail
