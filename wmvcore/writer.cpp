// The runtime's file writer: the profile's audio streams encoded with
// FFmpeg's wmav2 encoder into an ASF file, the header carrying the
// attributes set before writing began (byte arrays and GUIDs added to the
// finished header, see asf_header.h); and the indexer, which rewrites a
// file on a thread of its own.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include <cstdint>
#include <climits>

#include "platform/media/ffmpeg_resident.h"
#include "platform/system/text.h"
#include "wmvcore/asf_header.h"
#include "wmvcore/wmvcore_internal.h"

namespace wmvcore {
namespace {

// FFmpeg, which this library brings, stays loaded when the library is unloaded.
[[maybe_unused]] const bool g_ffmpegResident = ffmpeg::keepResident();

constexpr GUID kSubtypePcm = platform::com::guidOf("00000001-0000-0010-8000-00AA00389B71");
constexpr GUID kSubtypeFloat = platform::com::guidOf("00000003-0000-0010-8000-00AA00389B71");
constexpr WORD kTagPcm = 1;
constexpr WORD kTagFloat = 3;
constexpr WORD kTagExtensible = 0xFFFE;

// The uncompressed input forms the writer takes: PCM of 16, 24 or 32 bits
// and 32-bit float, plain or extensible, one or two channels.
bool InputSampleFormat(const WAVEFORMATEX& w, AVSampleFormat* fmt, int* bytes) {
    WORD tag = w.wFormatTag;
    if (tag == kTagExtensible) {
        if (w.cbSize < 22)
            return false;
        const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(w);
        tag = ext.SubFormat == kSubtypeFloat ? kTagFloat : ext.SubFormat == kSubtypePcm ? kTagPcm : 0;
    }
    if (w.nChannels < 1 || w.nChannels > 2 || w.nSamplesPerSec == 0)
        return false;
    if (tag == kTagFloat && w.wBitsPerSample == 32) {
        *fmt = AV_SAMPLE_FMT_FLT;
        *bytes = 4;
    } else if (tag == kTagPcm && w.wBitsPerSample == 16) {
        *fmt = AV_SAMPLE_FMT_S16;
        *bytes = 2;
    } else if (tag == kTagPcm && w.wBitsPerSample == 24) {
        *fmt = AV_SAMPLE_FMT_S32;  // widened before conversion
        *bytes = 3;
    } else if (tag == kTagPcm && w.wBitsPerSample == 32) {
        *fmt = AV_SAMPLE_FMT_S32;
        *bytes = 4;
    } else {
        return false;
    }
    return w.nBlockAlign == w.nChannels * *bytes;
}

HeldMediaType PcmType(DWORD rate, WORD channels) {
    WAVEFORMATEX w{};
    w.wFormatTag = kTagPcm;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = 16;
    w.nBlockAlign = static_cast<WORD>(channels * 2);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    HeldMediaType held;
    held.type.majortype = WMMEDIATYPE_Audio;
    held.type.subtype = kSubtypePcm;
    held.type.formattype = WMFORMAT_WaveFormatEx;
    held.type.lSampleSize = w.nBlockAlign;
    const auto* b = reinterpret_cast<const BYTE*>(&w);
    held.format.assign(b, b + sizeof(w));
    held.type.cbFormat = static_cast<ULONG>(held.format.size());
    return held;
}

// The pictures the writer takes: uncompressed 24- or 32-bit RGB of any
// size (bottom-up with a positive height, top-down with a negative one).
bool InputPictureForm(const WM_BITMAPINFOHEADER& b) {
    return b.biCompression == 0 && (b.biBitCount == 24 || b.biBitCount == 32) && b.biWidth > 0 &&
           b.biHeight != 0 && b.biWidth <= 16384 && b.biHeight <= 16384 && b.biHeight >= -16384;
}

HeldMediaType RgbType(const WMVIDEOINFOHEADER& stream) {
    WMVIDEOINFOHEADER info{};
    info.AvgTimePerFrame = stream.AvgTimePerFrame;
    info.bmiHeader.biWidth = stream.bmiHeader.biWidth;
    info.bmiHeader.biHeight = stream.bmiHeader.biHeight;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(((stream.bmiHeader.biWidth * 3 + 3) & ~3) *
                                                    std::abs(stream.bmiHeader.biHeight));
    HeldMediaType held;
    held.type.majortype = WMMEDIATYPE_Video;
    held.type.formattype = WMFORMAT_VideoInfo;
    held.type.lSampleSize = info.bmiHeader.biSizeImage;
    const auto* b = reinterpret_cast<const BYTE*>(&info);
    held.format.assign(b, b + sizeof(info));
    held.type.cbFormat = static_cast<ULONG>(held.format.size());
    return held;
}

class InputProps final : public platform::com::ComObject<InputProps, IWMInputMediaProps> {
public:
    static constexpr bool kAggregatable = false;
    explicit InputProps(HeldMediaType media) : m_media(std::move(media)) {}
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override { return m_media.WriteFlat(type, size); }
    HRESULT SetMediaType(WM_MEDIA_TYPE* type) override {
        if (type == nullptr)
            return E_POINTER;
        HeldMediaType held;
        held.Assign(*type);
        if (type->majortype != m_media.type.majortype)
            return NS_E_INVALID_INPUT_FORMAT;
        AVSampleFormat fmt{};
        int bytes = 0;
        const bool taken = type->majortype == WMMEDIATYPE_Audio
                               ? held.Wave() != nullptr && InputSampleFormat(*held.Wave(), &fmt, &bytes)
                               : held.VideoInfo() != nullptr && InputPictureForm(held.VideoInfo()->bmiHeader);
        if (!taken)
            return NS_E_INVALID_INPUT_FORMAT;
        m_media = std::move(held);
        return S_OK;
    }
    const HeldMediaType& Media() const { return m_media; }

private:
    HeldMediaType m_media;
};

class SampleBuffer final : public platform::com::ComObject<SampleBuffer, INSSBuffer> {
public:
    static constexpr bool kAggregatable = false;
    explicit SampleBuffer(DWORD size) : m_bytes(size) {}
    HRESULT GetLength(DWORD* length) override {
        if (length == nullptr)
            return E_POINTER;
        *length = m_length;
        return S_OK;
    }
    HRESULT SetLength(DWORD length) override {
        if (length > m_bytes.size())
            return E_INVALIDARG;
        m_length = length;
        return S_OK;
    }
    HRESULT GetMaxLength(DWORD* length) override {
        if (length == nullptr)
            return E_POINTER;
        *length = static_cast<DWORD>(m_bytes.size());
        return S_OK;
    }
    HRESULT GetBuffer(BYTE** buffer) override {
        if (buffer == nullptr)
            return E_POINTER;
        *buffer = m_bytes.data();
        return S_OK;
    }

private:
    std::vector<BYTE> m_bytes;
    DWORD m_length = 0;
};

// The libavformat key a header attribute is written under.
std::string MetadataKey(const std::u16string& name) {
    if (name == u"Title")
        return "title";
    if (name == u"Author")
        return "author";
    if (name == u"Copyright")
        return "copyright";
    if (name == u"Description")
        return "comment";
    return platform::text::toUtf8(name);
}

// The value of a text or number attribute as the muxer's text.
std::string TextValue(const HeaderAttribute& a) {
    std::uint64_t number = 0;
    switch (a.type) {
        case WMT_TYPE_STRING: {
            std::u16string text(a.value.size() / 2, u'\0');
            std::memcpy(text.data(), a.value.data(), text.size() * 2);
            text.resize(std::u16string_view(text.c_str()).size());
            return platform::text::toUtf8(text);
        }
        case WMT_TYPE_BOOL:
            std::memcpy(&number, a.value.data(), 4);
            return number != 0 ? "1" : "0";
        default:  // the sizes were checked when it was set
            std::memcpy(&number, a.value.data(), a.value.size());
            return std::to_string(number);
    }
}

struct StreamOutput {
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* convert = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::int64_t nextPts = 0;
    AVSampleFormat inFormat = AV_SAMPLE_FMT_S16;
    int inBytes = 2;
    int inChannels = 2;
    int inRate = 44100;
    std::int64_t inFrames = 0;  // input frames taken so far
    std::vector<std::uint8_t> widened;
    // A video stream: the input pictures' size and depth.
    bool video = false;
    int inWidth = 0;
    int inHeight = 0;  // negative: top-down rows
    int inBits = 24;
};

class Writer final
    : public platform::com::ComObject<Writer, IWMWriter, IWMWriterAdvanced2, IWMHeaderInfo3> {
public:
    static constexpr bool kAggregatable = false;
    ~Writer() override {
        StopEncoding();
        Teardown();
    }

    HRESULT SetProfile(IWMProfile* profile) override {
        if (m_writing)
            return NS_E_INVALID_REQUEST;
        Profile* own = OwnProfile(profile);
        if (own == nullptr)
            return E_INVALIDARG;
        std::vector<StreamConfig::Data> streams = own->Streams();
        if (streams.empty())
            return NS_E_NO_STREAM;
        m_inputs.clear();
        for (const auto& s : streams) {
            // Only the streams of the runtime's two codecs are written.
            if (s.streamType == WMMEDIATYPE_Audio && s.media.Wave() != nullptr &&
                s.media.Wave()->wFormatTag == kWaveFormatWMAudio2)
                m_inputs.push_back(PcmType(s.media.Wave()->nSamplesPerSec, s.media.Wave()->nChannels));
            else if (s.streamType == WMMEDIATYPE_Video && s.media.VideoInfo() != nullptr &&
                     s.media.type.subtype == WMMEDIASUBTYPE_WMV2)
                m_inputs.push_back(RgbType(*s.media.VideoInfo()));
            else
                return NS_E_INVALID_REQUEST;
        }
        m_streams = std::move(streams);
        return S_OK;
    }

    HRESULT SetOutputFilename(const WCHAR* name) override {
        if (name == nullptr || name[0] == 0)
            return E_INVALIDARG;
        if (m_writing)
            return NS_E_INVALID_REQUEST;
        m_file = name;
        return S_OK;
    }

    HRESULT GetInputCount(DWORD* count) override {
        if (count == nullptr)
            return E_POINTER;
        *count = static_cast<DWORD>(m_inputs.size());
        return S_OK;
    }

    HRESULT GetInputProps(DWORD input, IWMInputMediaProps** props) override {
        if (props == nullptr)
            return E_POINTER;
        *props = nullptr;
        if (input >= m_inputs.size())
            return E_INVALIDARG;
        auto made = platform::com::MakeComObject<InputProps>(m_inputs[input]);
        if (!made)
            return E_OUTOFMEMORY;
        *props = made.Detach();
        return S_OK;
    }

    HRESULT SetInputProps(DWORD input, IWMInputMediaProps* props) override {
        auto* own = props != nullptr ? dynamic_cast<InputProps*>(props) : nullptr;
        if (own == nullptr || input >= m_inputs.size())
            return E_INVALIDARG;
        if (m_writing)
            return NS_E_INVALID_REQUEST;
        m_inputs[input] = own->Media();
        return S_OK;
    }

    HRESULT BeginWriting() override;
    HRESULT EndWriting() override;

    HRESULT AllocateSample(DWORD size, INSSBuffer** sample) override {
        if (sample == nullptr)
            return E_POINTER;
        *sample = nullptr;
        auto made = platform::com::MakeComObject<SampleBuffer>(size);
        if (!made)
            return E_OUTOFMEMORY;
        *sample = made.Detach();
        return S_OK;
    }

    HRESULT WriteSample(DWORD input, QWORD time, DWORD flags, INSSBuffer* sample) override;

    HRESULT SetAttribute(WORD stream, const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                         WORD length) override {
        return Store(stream, name, type, value, length);
    }
    HRESULT AddAttribute(WORD stream, const WCHAR* name, WORD* index, WMT_ATTR_DATATYPE type, WORD language,
                         const BYTE* value, DWORD length) override {
        if (language != 0)
            return E_INVALIDARG;
        const HRESULT hr = Store(stream, name, type, value, length);
        if (SUCCEEDED(hr) && index != nullptr)
            *index = static_cast<WORD>(m_attributes.size() - 1);
        return hr;
    }

private:
    HRESULT Store(WORD stream, const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD length) {
        if (name == nullptr || name[0] == 0 || (value == nullptr && length != 0))
            return E_INVALIDARG;
        // Only the file-level header is written, and only before writing begins.
        if (stream != 0 || m_writing)
            return NS_E_INVALID_REQUEST;
        // Every value fits the 16-bit lengths of the header's records; the
        // numbers, truth values and GUIDs have their own sizes.
        const DWORD size = type == WMT_TYPE_DWORD || type == WMT_TYPE_BOOL ? 4
                           : type == WMT_TYPE_QWORD                        ? 8
                           : type == WMT_TYPE_WORD                         ? 2
                           : type == WMT_TYPE_GUID                         ? sizeof(GUID)
                                                                           : 0;
        if (type < WMT_TYPE_DWORD || type > WMT_TYPE_GUID ||
            (size != 0 ? length != size : length > 0xFFFF))
            return E_INVALIDARG;
        HeaderAttribute a{name, type, std::vector<BYTE>(value, value + length)};
        m_attributes.push_back(std::move(a));
        return S_OK;
    }
    HRESULT OpenStreamOutput(StreamOutput& o, const StreamConfig::Data& stream, const HeldMediaType& input);
    HRESULT OpenVideoOutput(StreamOutput& o, const StreamConfig::Data& stream, const HeldMediaType& input);
    HRESULT WritePicture(StreamOutput& o, QWORD time, const BYTE* data, DWORD length);
    HRESULT Encode(StreamOutput& out, bool flush);
    HRESULT Drain(StreamOutput& out);
    void Teardown();
    HRESULT Take(DWORD input, QWORD time, const BYTE* data, DWORD length);
    // The bytes of one input picture of a video stream.
    static std::size_t PictureBytes(const StreamOutput& o);
    // Samples are encoded and muxed on a thread of the writer's own, in the
    // order they came, while the caller makes the next ones (a mixdown's
    // dither and conversion then run beside the encoder). The caller waits
    // only while a full queue is waiting; the first failure of a queued
    // sample is the answer of the next WriteSample and of EndWriting, and
    // no later sample is taken after it. Without that thread each sample is
    // taken before WriteSample returns.
    struct QueuedSample {
        DWORD input = 0;
        QWORD time = 0;
        std::vector<BYTE> data;
    };
    void StartEncoding();
    void RunEncoder();
    // Waits until the thread has taken every queued sample, then ends it;
    // answers the first failure among them.
    HRESULT StopEncoding();
    HRESULT Queue(DWORD input, QWORD time, const BYTE* data, DWORD length);

    std::u16string m_file;
    std::vector<StreamConfig::Data> m_streams;
    std::vector<HeldMediaType> m_inputs;
    std::vector<HeaderAttribute> m_attributes;
    AVFormatContext* m_format = nullptr;
    std::vector<StreamOutput> m_outputs;
    bool m_writing = false;
    bool m_headerWritten = false;

    // At most this many samples and bytes wait (a picture is far larger
    // than a block of sound). Half the queue is the slack for waking the
    // caller: at a mixdown's blocks of 1,024 frames about three seconds of
    // sound, several milliseconds of the encoder's work, more than a busy
    // machine takes to wake a thread (64 samples left it starving there).
    static constexpr std::size_t kQueuedSamples = 256;
    static constexpr std::size_t kQueuedBytes = std::size_t{4} << 20;
    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::vector<QueuedSample> m_queue;  // a ring of kQueuedSamples
    std::size_t m_queueFirst = 0;
    std::size_t m_queued = 0;
    std::size_t m_queuedBytes = 0;
    bool m_encoderWaits = false;  // the thread sleeps on an empty queue
    bool m_callerWaits = false;   // the caller sleeps on a full one
    bool m_stopEncoder = false;
    HRESULT m_queuedResult = S_OK;
    std::thread m_encoder;
};

void Writer::Teardown() {
    for (auto& o : m_outputs) {
        avcodec_free_context(&o.encoder);
        swr_free(&o.convert);
        if (o.fifo != nullptr)
            av_audio_fifo_free(o.fifo);
        av_frame_free(&o.frame);
        av_packet_free(&o.packet);
    }
    m_outputs.clear();
    if (m_format != nullptr) {
        if (m_format->pb != nullptr)
            avio_closep(&m_format->pb);
        avformat_free_context(m_format);
        m_format = nullptr;
    }
    m_writing = false;
    m_headerWritten = false;
}

HRESULT Writer::OpenStreamOutput(StreamOutput& o, const StreamConfig::Data& stream, const HeldMediaType& input) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (codec == nullptr)
        return NS_E_INVALID_REQUEST;
    const WAVEFORMATEX& w = *stream.media.Wave();
    o.encoder = avcodec_alloc_context3(codec);
    if (o.encoder == nullptr)
        return E_OUTOFMEMORY;
    o.encoder->sample_rate = static_cast<int>(w.nSamplesPerSec);
    av_channel_layout_default(&o.encoder->ch_layout, w.nChannels);
    o.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    o.encoder->bit_rate = static_cast<std::int64_t>(w.nAvgBytesPerSec) * 8;
    o.encoder->time_base = AVRational{1, static_cast<int>(w.nSamplesPerSec)};
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        o.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(o.encoder, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(o.stream->codecpar, o.encoder) < 0)
        return NS_E_INVALID_REQUEST;
    o.stream->time_base = o.encoder->time_base;
    const WAVEFORMATEX& in = *input.Wave();
    InputSampleFormat(in, &o.inFormat, &o.inBytes);
    o.inChannels = in.nChannels;
    o.inRate = static_cast<int>(in.nSamplesPerSec);
    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, in.nChannels);
    if (swr_alloc_set_opts2(&o.convert, &o.encoder->ch_layout, AV_SAMPLE_FMT_FLTP, o.encoder->sample_rate,
                            &inLayout, o.inFormat, o.inRate, 0, nullptr) < 0)
        return E_OUTOFMEMORY;
    // A mono input goes to both channels at its own level (the converter's
    // own upmix would lower it by 3 dB).
    const double duplicate[2] = {1.0, 1.0};
    if ((in.nChannels == 1 && w.nChannels == 2 && swr_set_matrix(o.convert, duplicate, 1) < 0) ||
        swr_init(o.convert) < 0)
        return E_OUTOFMEMORY;
    o.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, w.nChannels, o.encoder->frame_size * 2);
    return o.fifo != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT Writer::OpenVideoOutput(StreamOutput& o, const StreamConfig::Data& stream, const HeldMediaType& input) {
    const WMVIDEOINFOHEADER& v = *stream.media.VideoInfo();
    // The encoder works on whole 2x2 blocks of a size that was set.
    const int width = v.bmiHeader.biWidth;
    const int height = std::abs(v.bmiHeader.biHeight);
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 || v.AvgTimePerFrame <= 0)
        return NS_E_INVALID_REQUEST;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
    if (codec == nullptr)
        return NS_E_INVALID_REQUEST;
    o.video = true;
    o.encoder = avcodec_alloc_context3(codec);
    if (o.encoder == nullptr)
        return E_OUTOFMEMORY;
    o.encoder->width = width;
    o.encoder->height = height;
    o.encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    o.encoder->bit_rate = v.dwBitRate > 0 ? v.dwBitRate : 500000;
    AVRational frameTime{};
    av_reduce(&frameTime.num, &frameTime.den, v.AvgTimePerFrame, 10000000, INT_MAX);
    o.encoder->time_base = frameTime;
    o.encoder->framerate = av_inv_q(frameTime);
    o.encoder->gop_size = 12;
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        o.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(o.encoder, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(o.stream->codecpar, o.encoder) < 0)
        return NS_E_INVALID_REQUEST;
    o.stream->time_base = o.encoder->time_base;
    const WM_BITMAPINFOHEADER& in = input.VideoInfo()->bmiHeader;
    o.inWidth = in.biWidth;
    o.inHeight = in.biHeight;
    o.inBits = in.biBitCount;
    return S_OK;
}

HRESULT Writer::BeginWriting() {
    if (m_writing || m_streams.empty() || m_file.empty())
        return NS_E_INVALID_REQUEST;
    const std::string path = platform::text::toUtf8(m_file);
    if (avformat_alloc_output_context2(&m_format, nullptr, "asf", path.c_str()) < 0 || m_format == nullptr)
        return E_OUTOFMEMORY;
    m_writing = true;
    m_outputs.resize(m_streams.size());
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        StreamOutput& o = m_outputs[i];
        o.stream = avformat_new_stream(m_format, nullptr);
        o.frame = av_frame_alloc();
        o.packet = av_packet_alloc();
        if (o.stream == nullptr || o.frame == nullptr || o.packet == nullptr) {
            Teardown();
            return E_OUTOFMEMORY;
        }
        const HRESULT hr = m_streams[i].streamType == WMMEDIATYPE_Video ? OpenVideoOutput(o, m_streams[i], m_inputs[i])
                                                                        : OpenStreamOutput(o, m_streams[i], m_inputs[i]);
        if (FAILED(hr)) {
            Teardown();
            return hr;
        }
    }
    // Texts and numbers go through the muxer (numbers as texts); byte arrays
    // and GUIDs, which it has no form for, are added to the finished header.
    for (const auto& a : m_attributes)
        if (!IsLibraryAttribute(a.type))
            av_dict_set(&m_format->metadata, MetadataKey(a.name).c_str(), TextValue(a).c_str(), 0);
    if (avio_open(&m_format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        Teardown();
        return NS_E_FILE_OPEN_FAILED;
    }
    if (avformat_write_header(m_format, nullptr) < 0) {
        Teardown();
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return NS_E_FILE_OPEN_FAILED;
    }
    m_headerWritten = true;
    StartEncoding();
    return S_OK;
}

void Writer::StartEncoding() {
    m_queue.resize(kQueuedSamples);
    m_queueFirst = m_queued = m_queuedBytes = 0;
    m_encoderWaits = m_callerWaits = m_stopEncoder = false;
    m_queuedResult = S_OK;
    try {
        m_encoder = std::thread([this] { RunEncoder(); });
    } catch (const std::system_error&) {
        // The samples are taken on the caller's thread instead.
    }
}

void Writer::RunEncoder() {
    std::unique_lock<std::mutex> hold(m_queueLock);
    for (;;) {
        if (m_queued == 0) {
            if (m_stopEncoder)
                return;
            m_encoderWaits = true;
            m_queueChanged.wait(hold, [this] { return m_queued > 0 || m_stopEncoder; });
            m_encoderWaits = false;
            continue;
        }
        QueuedSample& q = m_queue[m_queueFirst];
        HRESULT hr = m_queuedResult;
        if (SUCCEEDED(hr)) {
            hold.unlock();
            hr = Take(q.input, q.time, q.data.data(), static_cast<DWORD>(q.data.size()));
            hold.lock();
        }
        if (FAILED(hr) && SUCCEEDED(m_queuedResult))
            m_queuedResult = hr;
        m_queuedBytes -= q.data.size();
        m_queueFirst = (m_queueFirst + 1) % kQueuedSamples;
        --m_queued;
        // The caller is woken once half the queue is free, not for every
        // sample: each wake-up costs more than taking a sample.
        if (m_callerWaits && ((m_queued <= kQueuedSamples / 2 && m_queuedBytes <= kQueuedBytes / 2) ||
                              m_queued == 0 || FAILED(m_queuedResult)))
            m_queueChanged.notify_all();
        if (m_queued == 0 && m_stopEncoder)
            m_queueChanged.notify_all();
    }
}

HRESULT Writer::StopEncoding() {
    if (!m_encoder.joinable())
        return S_OK;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_stopEncoder = true;
        m_queueChanged.notify_all();
    }
    m_encoder.join();
    return m_queuedResult;
}

HRESULT Writer::Queue(DWORD input, QWORD time, const BYTE* data, DWORD length) {
    std::unique_lock<std::mutex> hold(m_queueLock);
    const auto room = [this, length] {
        return m_queued == 0 || (m_queued < kQueuedSamples && m_queuedBytes + length <= kQueuedBytes);
    };
    if (!room() && SUCCEEDED(m_queuedResult)) {
        m_callerWaits = true;
        m_queueChanged.wait(hold, [this, &room] { return room() || FAILED(m_queuedResult); });
        m_callerWaits = false;
    }
    if (FAILED(m_queuedResult))
        return m_queuedResult;
    QueuedSample& q = m_queue[(m_queueFirst + m_queued) % kQueuedSamples];
    try {
        q.data.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    q.input = input;
    q.time = time;
    ++m_queued;
    m_queuedBytes += length;
    if (m_encoderWaits)
        m_queueChanged.notify_all();
    return S_OK;
}

HRESULT Writer::Drain(StreamOutput& o) {
    for (;;) {
        const int r = avcodec_receive_packet(o.encoder, o.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return S_OK;
        if (r < 0)
            return E_FAIL;
        av_packet_rescale_ts(o.packet, o.encoder->time_base, o.stream->time_base);
        o.packet->stream_index = o.stream->index;
        if (av_interleaved_write_frame(m_format, o.packet) < 0)
            return E_FAIL;
    }
}

// Encodes whole frames from the queue; with `flush`, the rest padded with
// silence and the encoder drained.
HRESULT Writer::Encode(StreamOutput& o, bool flush) {
    const int size = o.encoder->frame_size;
    while (av_audio_fifo_size(o.fifo) >= size || (flush && av_audio_fifo_size(o.fifo) > 0)) {
        av_frame_unref(o.frame);
        o.frame->nb_samples = size;
        o.frame->format = AV_SAMPLE_FMT_FLTP;
        o.frame->sample_rate = o.encoder->sample_rate;
        if (av_channel_layout_copy(&o.frame->ch_layout, &o.encoder->ch_layout) < 0 ||
            av_frame_get_buffer(o.frame, 0) < 0)
            return E_OUTOFMEMORY;
        const int got = av_audio_fifo_read(o.fifo, reinterpret_cast<void**>(o.frame->data), size);
        if (got < size)
            av_samples_set_silence(o.frame->data, got, size - got, o.frame->ch_layout.nb_channels,
                                   AV_SAMPLE_FMT_FLTP);
        o.frame->pts = o.nextPts;
        o.nextPts += size;
        if (avcodec_send_frame(o.encoder, o.frame) < 0)
            return E_FAIL;
        if (const HRESULT hr = Drain(o); FAILED(hr))
            return hr;
    }
    if (flush) {
        if (avcodec_send_frame(o.encoder, nullptr) < 0)
            return E_FAIL;
        return Drain(o);
    }
    return S_OK;
}

HRESULT Writer::WriteSample(DWORD input, QWORD time, DWORD /*flags*/, INSSBuffer* sample) {
    if (!m_writing)
        return NS_E_INVALID_REQUEST;
    if (sample == nullptr || input >= m_outputs.size())
        return E_INVALIDARG;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FAILED(sample->GetBuffer(&data)) || FAILED(sample->GetLength(&length)))
        return E_INVALIDARG;
    // A picture too short for its size is refused here, not by the thread.
    if (m_outputs[input].video && length < PictureBytes(m_outputs[input]))
        return E_INVALIDARG;
    return m_encoder.joinable() ? Queue(input, time, data, length) : Take(input, time, data, length);
}

std::size_t Writer::PictureBytes(const StreamOutput& o) {
    const std::size_t stride = (static_cast<std::size_t>(o.inWidth) * (o.inBits / 8) + 3) & ~std::size_t{3};
    return stride * static_cast<std::size_t>(std::abs(o.inHeight));
}

HRESULT Writer::Take(DWORD input, QWORD time, const BYTE* data, DWORD length) {
    StreamOutput& o = m_outputs[input];
    if (o.video)
        return WritePicture(o, time, data, length);
    const int block = o.inBytes * o.inChannels;
    const int frames = static_cast<int>(length / static_cast<DWORD>(block));
    // A sample that starts later than the input so far ends leaves a gap
    // of silence; one that starts earlier is taken as continuing it.
    const std::int64_t due = av_rescale(o.inFrames, 10000000, o.inRate);
    const std::int64_t gapFrames = av_rescale(static_cast<std::int64_t>(time) - due, o.inRate, 10000000);
    // Gaps beyond an hour are taken for a damaged time, not for silence.
    if (gapFrames > 0 && gapFrames < static_cast<std::int64_t>(o.inRate) * 3600) {
        // Fed in chunks, so that a long gap needs no buffer of its length.
        constexpr int kChunk = 16384;
        std::vector<std::uint8_t> silence(static_cast<std::size_t>(kChunk) * o.inChannels *
                                          av_get_bytes_per_sample(o.inFormat));
        std::vector<std::vector<float>> planes(o.encoder->ch_layout.nb_channels);
        std::vector<std::uint8_t*> ptrs;
        for (std::int64_t left = gapFrames; left > 0;) {
            const int n = static_cast<int>(std::min<std::int64_t>(left, kChunk));
            const int room = swr_get_out_samples(o.convert, n);
            ptrs.clear();
            for (auto& p : planes) {
                p.resize(static_cast<std::size_t>(room));
                ptrs.push_back(reinterpret_cast<std::uint8_t*>(p.data()));
            }
            const std::uint8_t* in[1] = {silence.data()};
            const int made = swr_convert(o.convert, ptrs.data(), room, in, n);
            if (made < 0 || av_audio_fifo_write(o.fifo, reinterpret_cast<void**>(ptrs.data()), made) < made)
                return E_FAIL;
            if (const HRESULT hr = Encode(o, false); FAILED(hr))
                return hr;
            left -= n;
        }
        o.inFrames += gapFrames;
    }
    if (frames <= 0)
        return S_OK;
    const std::uint8_t* source = data;
    if (o.inBytes == 3) {
        // 24-bit samples widened to 32 for the converter.
        o.widened.resize(static_cast<std::size_t>(frames) * o.inChannels * 4);
        for (int i = 0; i < frames * o.inChannels; ++i) {
            const std::uint32_t v = (static_cast<std::uint32_t>(data[i * 3]) << 8) |
                                    (static_cast<std::uint32_t>(data[i * 3 + 1]) << 16) |
                                    (static_cast<std::uint32_t>(data[i * 3 + 2]) << 24);
            std::memcpy(o.widened.data() + static_cast<std::size_t>(i) * 4, &v, 4);
        }
        source = o.widened.data();
    }
    const int room = swr_get_out_samples(o.convert, frames);
    uint8_t** planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, o.encoder->ch_layout.nb_channels, room,
                                           AV_SAMPLE_FMT_FLTP, 0) < 0)
        return E_OUTOFMEMORY;
    const std::uint8_t* in[1] = {source};
    const int made = swr_convert(o.convert, planes, room, in, frames);
    HRESULT hr = S_OK;
    if (made < 0 || av_audio_fifo_write(o.fifo, reinterpret_cast<void**>(planes), made) < made)
        hr = E_FAIL;
    av_freep(&planes[0]);
    av_freep(&planes);
    if (FAILED(hr))
        return hr;
    o.inFrames += frames;
    return Encode(o, false);
}

// One picture: RGB rows (bottom-up unless the height is negative) to the
// encoder's planar YUV 4:2:0 (studio range, BT.601), scaled to its size by
// the nearest pixel; stamped with its time in the stream's frame units.
HRESULT Writer::WritePicture(StreamOutput& o, QWORD time, const BYTE* data, DWORD length) {
    const int inBytes = o.inBits / 8;
    const std::size_t stride = (static_cast<std::size_t>(o.inWidth) * inBytes + 3) & ~std::size_t{3};
    const int inRows = std::abs(o.inHeight);
    if (length < PictureBytes(o))
        return E_INVALIDARG;
    av_frame_unref(o.frame);
    o.frame->format = AV_PIX_FMT_YUV420P;
    o.frame->width = o.encoder->width;
    o.frame->height = o.encoder->height;
    if (av_frame_get_buffer(o.frame, 0) < 0)
        return E_OUTOFMEMORY;
    const int w = o.encoder->width;
    const int h = o.encoder->height;
    for (int y = 0; y < h; ++y) {
        const int sy = y * inRows / h;
        const int row = o.inHeight > 0 ? inRows - 1 - sy : sy;  // the first stored row is the bottom one
        const BYTE* src = data + stride * static_cast<std::size_t>(row);
        std::uint8_t* luma = o.frame->data[0] + static_cast<std::ptrdiff_t>(y) * o.frame->linesize[0];
        for (int x = 0; x < w; ++x) {
            const BYTE* px = src + static_cast<std::size_t>(x * o.inWidth / w) * inBytes;
            const int b = px[0], g = px[1], r = px[2];
            luma[x] = static_cast<std::uint8_t>((66 * r + 129 * g + 25 * b + 128) / 256 + 16);
            if ((x | y) % 2 == 0) {
                const int cx = x / 2;
                const int cy = y / 2;
                o.frame->data[1][cy * o.frame->linesize[1] + cx] =
                    static_cast<std::uint8_t>((-38 * r - 74 * g + 112 * b + 128) / 256 + 128);
                o.frame->data[2][cy * o.frame->linesize[2] + cx] =
                    static_cast<std::uint8_t>((112 * r - 94 * g - 18 * b + 128) / 256 + 128);
            }
        }
    }
    const std::int64_t pts = av_rescale_q(static_cast<std::int64_t>(time), AVRational{1, 10000000},
                                          o.encoder->time_base);
    // Frames come in time order; one that would share a time with the one
    // before it follows it instead.
    o.frame->pts = std::max(pts, o.nextPts);
    o.nextPts = o.frame->pts + 1;
    if (avcodec_send_frame(o.encoder, o.frame) < 0)
        return E_FAIL;
    return Drain(o);
}

HRESULT Writer::EndWriting() {
    if (!m_writing)
        return NS_E_INVALID_REQUEST;
    HRESULT hr = StopEncoding();
    for (auto& o : m_outputs) {
        if (o.video) {
            if (SUCCEEDED(hr))
                hr = avcodec_send_frame(o.encoder, nullptr) < 0 ? E_FAIL : Drain(o);
            continue;
        }
        // What the converter still holds.
        const int room = swr_get_out_samples(o.convert, 0);
        if (room > 0) {
            uint8_t** planes = nullptr;
            if (av_samples_alloc_array_and_samples(&planes, nullptr, o.encoder->ch_layout.nb_channels, room,
                                                   AV_SAMPLE_FMT_FLTP, 0) >= 0) {
                const int made = swr_convert(o.convert, planes, room, nullptr, 0);
                if (made > 0)
                    av_audio_fifo_write(o.fifo, reinterpret_cast<void**>(planes), made);
                av_freep(&planes[0]);
                av_freep(&planes);
            }
        }
        if (SUCCEEDED(hr))
            hr = Encode(o, true);
    }
    if (m_headerWritten && av_write_trailer(m_format) < 0 && SUCCEEDED(hr))
        hr = E_FAIL;
    if (m_format->pb != nullptr && avio_closep(&m_format->pb) < 0 && SUCCEEDED(hr))
        hr = E_FAIL;
    Teardown();
    // Byte arrays and GUIDs go into the finished header.
    if (const std::vector<std::uint8_t> library = MetadataLibraryObject(m_attributes);
        SUCCEEDED(hr) && !library.empty())
        hr = AddHeaderExtensionObject(platform::text::toUtf8(m_file), library);
    return hr;
}

// ---- Indexer

// One index entry a second.
constexpr std::uint64_t kIndexInterval = 10'000'000;

// Appends a simple index (one entry a second: the packet holding that time)
// to a finished ASF file that has none. The muxer writes one for video key
// frames only, so files of audio alone get theirs here.
HRESULT AppendSimpleIndex(const std::string& path) {
    AsfLayout layout;
    if (!ReadAsfLayout(path, &layout))
        return NS_E_INVALID_INPUT_FORMAT;
    std::error_code ec;
    const std::uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (ec)
        return E_FAIL;
    if (fileSize > layout.dataEnd + 16) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::uint8_t id[16] = {};
        const bool read = f != nullptr && std::fseek(f, static_cast<long>(layout.dataEnd), SEEK_SET) == 0 &&
                          std::fread(id, 1, 16, f) == 16;
        if (f != nullptr)
            std::fclose(f);
        if (read && std::memcmp(id, kAsfSimpleIndex, 16) == 0)
            return S_OK;  // indexed already
    }
    // The first time of each packet, from the demultiplexer.
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), av_find_input_format("asf"), nullptr) < 0)
        return NS_E_INVALID_INPUT_FORMAT;
    std::vector<std::int64_t> packetTimes;  // milliseconds, by packet number
    AVPacket* packet = av_packet_alloc();
    while (packet != nullptr && av_read_frame(in, packet) >= 0) {
        const AVStream* st = in->streams[packet->stream_index];
        if (packet->pos >= static_cast<std::int64_t>(layout.packetsStart) && packet->pts != AV_NOPTS_VALUE) {
            const auto number = static_cast<std::size_t>(
                (static_cast<std::uint64_t>(packet->pos) - layout.packetsStart) / layout.packetSize);
            const std::int64_t ms = av_rescale_q(packet->pts, st->time_base, AVRational{1, 1000});
            if (number >= packetTimes.size())
                packetTimes.resize(number + 1, INT64_MAX);
            packetTimes[number] = std::min(packetTimes[number], ms);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&in);
    if (packetTimes.empty())
        return NS_E_INVALID_INPUT_FORMAT;
    // A packet where no payload starts continues the one before it.
    for (std::size_t i = 1; i < packetTimes.size(); ++i)
        if (packetTimes[i] == INT64_MAX)
            packetTimes[i] = packetTimes[i - 1];
    // Entry i: the last packet that starts at or before i seconds of the
    // file's time (the demultiplexer's times are less the preroll).
    std::int64_t lastMs = 0;
    for (std::int64_t t : packetTimes)
        if (t != INT64_MAX)
            lastMs = std::max(lastMs, t);
    const std::uint64_t entries = static_cast<std::uint64_t>(lastMs + static_cast<std::int64_t>(layout.prerollMs)) / 1000 + 1;
    std::vector<std::uint8_t> index(kAsfSimpleIndex, kAsfSimpleIndex + 16);
    PutLe(&index, 56 + 6 * entries, 8);
    index.insert(index.end(), layout.fileId, layout.fileId + 16);
    PutLe(&index, kIndexInterval, 8);
    PutLe(&index, 1, 4);
    PutLe(&index, entries, 4);
    std::size_t packetAt = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::int64_t due = static_cast<std::int64_t>(i * 1000) - static_cast<std::int64_t>(layout.prerollMs);
        while (packetAt + 1 < packetTimes.size() && packetTimes[packetAt + 1] <= due)
            ++packetAt;
        PutLe(&index, packetAt, 4);
        PutLe(&index, 1, 2);
    }
    // The index after the file's end, and the file's size its properties
    // state grown by it.
    std::vector<std::uint8_t> size;
    PutLe(&size, fileSize + index.size(), 8);
    std::FILE* out = std::fopen(path.c_str(), "r+b");
    if (out == nullptr)
        return NS_E_FILE_OPEN_FAILED;
    const bool written = std::fseek(out, 0, SEEK_END) == 0 &&
                         std::fwrite(index.data(), 1, index.size(), out) == index.size() &&
                         std::fseek(out, static_cast<long>(layout.fileSizeAt), SEEK_SET) == 0 &&
                         std::fwrite(size.data(), 1, size.size(), out) == size.size();
    return std::fclose(out) == 0 && written ? S_OK : E_FAIL;
}


class Indexer final : public platform::com::ComObject<Indexer, IWMIndexer> {
public:
    static constexpr bool kAggregatable = false;
    ~Indexer() override {
        m_cancel = true;
        if (!m_thread.joinable())
            return;
        // The run holds a reference of its own: when it drops the last one,
        // the indexer ends on its own thread, which cannot wait for itself.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

    HRESULT StartIndexing(const WCHAR* url, IWMStatusCallback* callback, void* context) override {
        if (url == nullptr || url[0] == 0 || callback == nullptr)
            return E_INVALIDARG;
        if (m_thread.joinable()) {
            if (!m_done)
                return NS_E_INVALID_REQUEST;
            m_thread.join();
        }
        m_done = false;
        m_cancel = false;
        platform::com::ComPtr<IWMStatusCallback> keep(callback);
        // The thread holds the indexer too, so that a caller's release cannot
        // pull it away mid-run.
        platform::com::ComPtr<Indexer> self(this);
        m_thread = std::thread([self, keep, path = platform::text::toUtf8(url), context]() {
            keep->OnStatus(WMT_STARTED, S_OK, WMT_TYPE_DWORD, nullptr, context);
            const HRESULT hr = self->Rewrite(path, keep.Get(), context);
            if (FAILED(hr))
                keep->OnStatus(WMT_ERROR, hr, WMT_TYPE_DWORD, nullptr, context);
            keep->OnStatus(WMT_CLOSED, hr, WMT_TYPE_DWORD, nullptr, context);
            self->m_done = true;
        });
        return S_OK;
    }

    HRESULT Cancel() override {
        m_cancel = true;
        return S_OK;
    }

private:
    HRESULT Rewrite(const std::string& path, IWMStatusCallback* callback, void* context);

    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{true};
};

// Copies every packet of the file into a new ASF file beside it, whose
// trailer carries the index, and puts that file in the original's place.
HRESULT Indexer::Rewrite(const std::string& path, IWMStatusCallback* callback, void* context) {
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), av_find_input_format("asf"), nullptr) < 0)
        return NS_E_FILE_OPEN_FAILED;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> inGuard(in, [](AVFormatContext* c) {
        avformat_close_input(&c);
    });
    if (avformat_find_stream_info(in, nullptr) < 0 || in->nb_streams == 0)
        return NS_E_INVALID_INPUT_FORMAT;
    const std::string temp = path + ".~ix";
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "asf", temp.c_str()) < 0)
        return E_OUTOFMEMORY;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> outGuard(out, [](AVFormatContext* c) {
        if (c->pb != nullptr)
            avio_closep(&c->pb);
        avformat_free_context(c);
    });
    // A picture the demultiplexer made a stream of ("WM/Picture") is a
    // header attribute: it comes over with the metadata library below, not
    // as a stream of its own.
    std::vector<int> streamOf(in->nb_streams, -1);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        if ((in->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
            continue;
        AVStream* s = avformat_new_stream(out, nullptr);
        if (s == nullptr || avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar) < 0)
            return E_OUTOFMEMORY;
        s->codecpar->codec_tag = 0;
        s->time_base = in->streams[i]->time_base;
        streamOf[i] = s->index;
    }
    if (out->nb_streams == 0)
        return NS_E_INVALID_INPUT_FORMAT;
    av_dict_copy(&out->metadata, in->metadata, 0);
    HRESULT hr = S_OK;
    if (avio_open(&out->pb, temp.c_str(), AVIO_FLAG_WRITE) < 0)
        return NS_E_FILE_OPEN_FAILED;
    if (avformat_write_header(out, nullptr) < 0)
        hr = NS_E_INVALID_INPUT_FORMAT;
    AVPacket* packet = av_packet_alloc();
    const std::int64_t total = in->duration > 0 ? in->duration : 0;
    int lastPercent = -1;
    while (SUCCEEDED(hr) && packet != nullptr) {
        if (m_cancel) {
            hr = E_ABORT;
            break;
        }
        const int r = av_read_frame(in, packet);
        if (r == AVERROR_EOF)
            break;
        if (r < 0) {
            hr = NS_E_INVALID_INPUT_FORMAT;
            break;
        }
        if (streamOf[static_cast<std::size_t>(packet->stream_index)] < 0) {
            av_packet_unref(packet);
            continue;
        }
        AVStream* from = in->streams[packet->stream_index];
        if (total > 0 && packet->pts != AV_NOPTS_VALUE) {
            const std::int64_t at = av_rescale_q(packet->pts, from->time_base, AV_TIME_BASE_Q);
            DWORD percent = static_cast<DWORD>(std::clamp<std::int64_t>(at * 100 / total, 0, 100));
            if (static_cast<int>(percent) != lastPercent) {
                lastPercent = static_cast<int>(percent);
                callback->OnStatus(WMT_INDEX_PROGRESS, S_OK, WMT_TYPE_DWORD, reinterpret_cast<BYTE*>(&percent),
                                   context);
            }
        }
        packet->stream_index = streamOf[static_cast<std::size_t>(packet->stream_index)];
        av_packet_rescale_ts(packet, from->time_base, out->streams[packet->stream_index]->time_base);
        if (av_interleaved_write_frame(out, packet) < 0)
            hr = E_FAIL;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (SUCCEEDED(hr) && av_write_trailer(out) < 0)
        hr = E_FAIL;
    if (out->pb != nullptr && avio_closep(&out->pb) < 0 && SUCCEEDED(hr))
        hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = AppendSimpleIndex(temp);
    // The muxer writes no metadata library: the original's comes over.
    std::vector<std::uint8_t> library;
    if (SUCCEEDED(hr) && ReadHeaderExtensionObject(path, kAsfMetadataLibrary, &library) == S_OK)
        hr = AddHeaderExtensionObject(temp, library);
    std::error_code ec;
    if (SUCCEEDED(hr)) {
        inGuard.reset();
        std::filesystem::rename(temp, path, ec);
        if (ec)
            hr = E_FAIL;
    }
    if (FAILED(hr))
        std::filesystem::remove(temp, ec);
    return hr;
}

}  // namespace
}  // namespace wmvcore

extern "C" __attribute__((visibility("default"))) HRESULT WMCreateWriter(IUnknown* certificate, IWMWriter** writer) {
    if (writer == nullptr)
        return E_POINTER;
    *writer = nullptr;
    auto made = platform::com::MakeComObject<wmvcore::Writer>();
    if (!made)
        return E_OUTOFMEMORY;
    *writer = made.Detach();
    return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT WMCreateIndexer(IWMIndexer** indexer) {
    if (indexer == nullptr)
        return E_POINTER;
    *indexer = nullptr;
    auto made = platform::com::MakeComObject<wmvcore::Indexer>();
    if (!made)
        return E_OUTOFMEMORY;
    *indexer = made.Detach();
    return S_OK;
}
