/*
 * Turns PCM buffers into a RealMedia file: the input is resampled to 8 kHz mono, encoded as
 * RealAudio 14.4 and muxed through FFmpeg. PrepareToEncode freezes the first pin's input
 * properties and the clip's texts into an Output, which then owns every FFmpeg object.
 * BuildPin::Encode passes each sample to EncodeSample, where Resample appends to a queue,
 * EncodeFrames cuts it into codec frames and Drain writes the packets. Done must follow, since it
 * flushes the encoder and writes the trailer.
 */
#include "encoder/build_engine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace tavrenc {
namespace {

constexpr int kOutputRate = 8000;

// One map for the whole process, created on first use: paths set once are seen by every engine.
std::map<std::string, std::string>& AccessPaths() {
    static std::map<std::string, std::string> paths;
    return paths;
}

// The accepted depths are whole bytes and there is at least one channel, so the bytes per frame
// worked out from these properties are exact and never zero as a divisor.
bool ValidInput(const AudioInputProperties& in) {
    return in.channels >= 1 && in.channels <= 8 && in.sampleRate > 0 &&
           (in.bitsPerSample == 8 || in.bitsPerSample == 16 || in.bitsPerSample == 24 ||
            in.bitsPerSample == 32);
}

}  // namespace

// Stores the pointer without copying, so the caller keeps the bytes alive while the sample is in
// use. Null is accepted with size 0, as an empty sample.
HRESULT MediaSample::SetBuffer(const std::uint8_t* data, std::uint32_t size, std::uint32_t startMs,
                               std::uint32_t flags) {
    if (data == nullptr && size != 0)
        return E_POINTER;
    data_ = data;
    size_ = size;
    startMs_ = startMs;
    flags_ = flags;
    return S_OK;
}

// The open output: muxer, encoder, resampler and the 8 kHz samples that
// wait for a full codec frame.
struct BuildEngine::Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<std::int16_t> pending;
    std::vector<std::int32_t> widened;  // 24-bit input as 32-bit
    std::int64_t sent = 0;              // samples handed to the encoder
    AudioInputProperties input;
    // lastSeen closes the input to further samples; finished records that Done has been called.
    // They differ between the last sample and Done.
    bool lastSeen = false;
    bool finished = false;

    // Also the cleanup for a PrepareToEncode that fails halfway, so members may still be null,
    // which the FFmpeg free functions accept. The file is closed separately because freeing the
    // format context does not do it.
    ~Output() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            if (format->pb != nullptr)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    HRESULT Drain() {
        for (;;) {
            const int rc = avcodec_receive_packet(codec, packet);
            // The encoder either wants more input or has been fully flushed; both mean that
            // nothing is left to write for now.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return S_OK;
            if (rc < 0)
                return E_FAIL;
            // The muxer may have replaced the stream's time base when the header was written, so
            // timestamps are converted from the codec's.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                return E_FAIL;
        }
    }

    // Encodes every full frame of the pending samples.
    HRESULT EncodeFrames() {
        // With a frame size of 160, 400 pending samples give two frames and leave 80 for the next
        // call.
        const std::size_t n = static_cast<std::size_t>(codec->frame_size);
        std::size_t done = 0;
        while (pending.size() - done >= n) {
            // The one frame is reused, and the encoder may still hold a reference to its data;
            // this gives it a fresh buffer in that case.
            if (av_frame_make_writable(frame) < 0)
                return E_OUTOFMEMORY;
            std::memcpy(frame->data[0], pending.data() + done, n * sizeof(std::int16_t));
            // The codec's time base is one output sample, so the running count of samples serves
            // as the timestamp.
            frame->pts = sent;
            sent += static_cast<std::int64_t>(n);
            done += n;
            if (avcodec_send_frame(codec, frame) < 0)
                return E_FAIL;
            if (FAILED(Drain()))
                return E_FAIL;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
        return S_OK;
    }

    // Resamples `frames` input frames (null: what the resampler still holds).
    HRESULT Resample(const std::uint8_t* data, int frames) {
        // This is an upper bound that includes what the resampler still holds. The queue grows by
        // that much and is then trimmed to the count really produced, or back to its old size on
        // failure.
        const int room = swr_get_out_samples(resampler, frames);
        if (room < 0)
            return E_FAIL;
        const std::size_t before = pending.size();
        pending.resize(before + static_cast<std::size_t>(room));
        auto* outPtr = reinterpret_cast<std::uint8_t*>(pending.data() + before);
        const std::uint8_t* inPtr = data;
        // Flushing needs a null plane array, not an array holding a null pointer, hence the choice
        // on data.
        const int got =
            swr_convert(resampler, &outPtr, room, data != nullptr ? &inPtr : nullptr, frames);
        if (got < 0) {
            pending.resize(before);
            return E_FAIL;
        }
        pending.resize(before + static_cast<std::size_t>(got));
        return S_OK;
    }
};

// The audio pin has to stay first: PrepareToEncode and EncodeSample take the front pin as the
// audio input. Every type starts switched off, and these four are the only ones SetOutputMimeType
// accepts.
BuildEngine::BuildEngine() {
    for (const char* mime : {kMimeRealAudio, kMimeRealVideo, kMimeRealEvent, kMimeImageMap}) {
        pins_.push_back(std::make_unique<BuildPin>(*this, mime));
        mimeOn_[mime] = false;
    }
}

BuildEngine::~BuildEngine() = default;

HRESULT BuildEngine::Create(std::unique_ptr<BuildEngine>* engine) {
    if (engine == nullptr)
        return E_POINTER;
    engine->reset(new BuildEngine());
    return S_OK;
}

// The block is a run of zero-terminated name=value entries closed by an empty one: "a=x\0b=y\0\0"
// sets a to x and b to y. Each entry splits at its first equals sign, and a repeated name keeps
// its last value. Entries collect in a local map that replaces the old one only at the end, so a
// malformed block changes nothing.
HRESULT BuildEngine::SetDllAccessPath(const char* block, std::size_t size) {
    if (block == nullptr)
        return E_POINTER;
    std::map<std::string, std::string> paths;
    std::size_t i = 0;
    while (i < size && block[i] != '\0') {
        const void* end = std::memchr(block + i, '\0', size - i);
        if (end == nullptr)
            return E_INVALIDARG;  // an entry runs past the block
        const std::string entry(block + i, static_cast<const char*>(end));
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos)
            return E_INVALIDARG;
        paths[entry.substr(0, eq)] = entry.substr(eq + 1);
        i += entry.size() + 1;
    }
    AccessPaths() = std::move(paths);
    return S_OK;
}

std::map<std::string, std::string> BuildEngine::DllAccessPaths() {
    return AccessPaths();
}

// The enumerator gets plain pointers to pins that the engine owns, so it must not be used after
// the engine is gone.
PinEnumerator BuildEngine::GetPinEnumerator() {
    std::vector<BuildPin*> pins;
    for (const auto& p : pins_)
        pins.push_back(p.get());
    return PinEnumerator(std::move(pins));
}

HRESULT BuildEngine::SetOutputMimeType(const char* mime, bool on) {
    if (mime == nullptr)
        return E_POINTER;
    const auto it = mimeOn_.find(mime);
    if (it == mimeOn_.end())
        return E_INVALIDARG;
    it->second = on;
    return S_OK;
}

bool BuildEngine::OutputsMimeType(const std::string& mime) const {
    const auto it = mimeOn_.find(mime);
    return it != mimeOn_.end() && it->second;
}

HRESULT BuildEngine::SetEngineOption(int operation, std::int32_t value) {
    options_[operation] = value;
    return S_OK;
}

// Works once per engine: Done leaves out_ set, so a second call returns E_UNEXPECTED. Audio output
// must be switched on and an output path given first.
HRESULT BuildEngine::PrepareToEncode() {
    if (out_ != nullptr || !OutputsMimeType(kMimeRealAudio) || clip_.outputPath.empty()) {
        return E_UNEXPECTED;
    }
    const AudioInputProperties in = pins_.front()->InputProperties();
    if (!ValidInput(in))
        return E_INVALIDARG;
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_RA_144);
    if (encoder == nullptr)
        return E_NOINTERFACE;

    // Everything is built in a local object and moved to out_ only after the header is written, so
    // each early return frees what was made so far.
    auto out = std::make_unique<Output>();
    out->input = in;
    if (avformat_alloc_output_context2(&out->format, nullptr, "rm", clip_.outputPath.c_str()) < 0) {
        return E_FAIL;
    }
    out->codec = avcodec_alloc_context3(encoder);
    out->frame = av_frame_alloc();
    out->packet = av_packet_alloc();
    if (out->codec == nullptr || out->frame == nullptr || out->packet == nullptr)
        return E_OUTOFMEMORY;
    out->codec->sample_fmt = AV_SAMPLE_FMT_S16;
    out->codec->sample_rate = kOutputRate;
    out->codec->bit_rate = 8000;
    out->codec->time_base = AVRational{1, kOutputRate};
    av_channel_layout_default(&out->codec->ch_layout, 1);
    // Some containers keep codec headers in the file header; the encoder must be told before it is
    // opened.
    if (out->format->oformat->flags & AVFMT_GLOBALHEADER) {
        out->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // The frame size divides the queue later on. At zero the loop in EncodeFrames would never end
    // and the padding would divide by zero.
    if (avcodec_open2(out->codec, encoder, nullptr) < 0 || out->codec->frame_size <= 0)
        return E_FAIL;
    out->stream = avformat_new_stream(out->format, nullptr);
    if (out->stream == nullptr)
        return E_OUTOFMEMORY;
    out->stream->time_base = out->codec->time_base;
    if (avcodec_parameters_from_context(out->stream->codecpar, out->codec) < 0)
        return E_FAIL;
    // The texts have to be in the metadata before the header is written; empty ones are left out.
    const std::pair<const char*, const std::string*> texts[] = {
        {"title", &clip_.title}, {"author", &clip_.author}, {"copyright", &clip_.copyright}};
    for (const auto& [key, value] : texts) {
        if (!value->empty())
            av_dict_set(&out->format->metadata, key, value->c_str(), 0);
    }

    out->frame->format = AV_SAMPLE_FMT_S16;
    out->frame->sample_rate = kOutputRate;
    out->frame->nb_samples = out->codec->frame_size;
    if (av_channel_layout_copy(&out->frame->ch_layout, &out->codec->ch_layout) < 0 ||
        av_frame_get_buffer(out->frame, 0) < 0) {
        return E_OUTOFMEMORY;
    }

    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, in.channels);
    // 24-bit input is declared as 32-bit because EncodeSample widens it before resampling.
    const AVSampleFormat inFormat = in.bitsPerSample == 8    ? AV_SAMPLE_FMT_U8
                                    : in.bitsPerSample == 16 ? AV_SAMPLE_FMT_S16
                                                             : AV_SAMPLE_FMT_S32;
    const int rc = swr_alloc_set_opts2(&out->resampler, &out->codec->ch_layout, AV_SAMPLE_FMT_S16,
                                       kOutputRate, &inLayout, inFormat, in.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (rc < 0 || swr_init(out->resampler) < 0)
        return E_FAIL;

    // Opening for writing truncates an existing file, so this waits until the encoder and
    // resampler are known to work.
    if (avio_open(&out->format->pb, clip_.outputPath.c_str(), AVIO_FLAG_WRITE) < 0)
        return E_FAIL;
    if (avformat_write_header(out->format, nullptr) < 0)
        return E_FAIL;
    out_ = std::move(out);
    return S_OK;
}

// Takes samples from the audio pin only, between PrepareToEncode and the sample flagged last.
HRESULT BuildEngine::EncodeSample(const BuildPin& pin, const MediaSample& sample) {
    if (out_ == nullptr || out_->lastSeen || &pin != pins_.front().get())
        return E_UNEXPECTED;
    Output& o = *out_;
    const std::uint32_t bytesPerFrame =
        static_cast<std::uint32_t>(o.input.channels * o.input.bitsPerSample / 8);
    // Bytes beyond the last whole frame are ignored: 4096 bytes of 6-byte frames give 682 frames
    // and drop 4 bytes.
    const int frames = static_cast<int>(sample.size() / bytesPerFrame);
    const std::uint8_t* data = sample.data();
    if (o.input.bitsPerSample == 24 && frames > 0) {
        // Packed 24-bit samples widened to 32-bit for the resampler.
        const std::size_t values = static_cast<std::size_t>(frames) * o.input.channels;
        o.widened.resize(values);
        for (std::size_t i = 0; i < values; ++i) {
            const std::uint8_t* p = data + 3 * i;
            // Little-endian bytes 56 34 12 (hex) become 12345600: the sample sits in the top 24
            // bits, so its sign bit lands in place and full scale is kept.
            o.widened[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                     static_cast<std::uint32_t>(p[1]) << 16 |
                                                     static_cast<std::uint32_t>(p[2]) << 24);
        }
        data = reinterpret_cast<const std::uint8_t*>(o.widened.data());
    }
    // An empty sample is skipped because its data may be null, which Resample would take as a
    // request to flush.
    if (frames > 0 && FAILED(o.Resample(data, frames)))
        return E_FAIL;
    if ((sample.flags() & kSampleLast) != 0) {
        o.lastSeen = true;
        if (FAILED(o.Resample(nullptr, 0)))
            return E_FAIL;
        // The codec takes whole frames: the last one is filled with silence.
        const std::size_t n = static_cast<std::size_t>(o.codec->frame_size);
        // With a frame size of 160, 400 pending samples grow to 480; an exact multiple gets no
        // padding.
        if (o.pending.size() % n != 0)
            o.pending.resize((o.pending.size() / n + 1) * n, 0);
    }
    return o.EncodeFrames();
}

HRESULT BuildEngine::Done() {
    if (out_ == nullptr || out_->finished)
        return E_UNEXPECTED;
    Output& o = *out_;
    // Set before the work starts, so a Done that fails cannot be repeated.
    o.finished = true;
    if (!o.lastSeen) {
        // Closed before the last buffer (an abort): what is pending still goes out.
        o.lastSeen = true;
        if (FAILED(o.Resample(nullptr, 0)))
            return E_FAIL;
        const std::size_t n = static_cast<std::size_t>(o.codec->frame_size);
        if (o.pending.size() % n != 0)
            o.pending.resize((o.pending.size() / n + 1) * n, 0);
        if (FAILED(o.EncodeFrames()))
            return E_FAIL;
    }
    // The null frame starts the encoder's flush, and its last packets have to be written before
    // the trailer.
    if (avcodec_send_frame(o.codec, nullptr) < 0 || FAILED(o.Drain()))
        return E_FAIL;
    if (av_write_trailer(o.format) < 0)
        return E_FAIL;
    // Closing can report a failed final write, so its result counts. It also clears the pointer,
    // which keeps the destructor from closing the file again.
    if (avio_closep(&o.format->pb) < 0)
        return E_FAIL;
    return S_OK;
}

// Counts 8 kHz output samples including the padding of the last frame, not input frames. The total
// remains readable after Done.
std::int64_t BuildEngine::EncodedSamples() const {
    return out_ != nullptr ? out_->sent : 0;
}

// The size must leave room for the terminating zero; a buffer that is too small is left untouched.
HRESULT BuildPin::GetMimeType(char* buffer, std::uint32_t size) const {
    if (buffer == nullptr)
        return E_POINTER;
    const std::size_t length = std::strlen(mime_);
    if (length + 1 > size)
        return E_INVALIDARG;
    std::memcpy(buffer, mime_, length + 1);
    return S_OK;
}

HRESULT BuildPin::GetSuggestedInputSize(std::uint32_t* size) const {
    if (size == nullptr)
        return E_POINTER;
    if (!ValidInput(input_))
        return E_UNEXPECTED;
    // A tenth of a second: 44,100 Hz 16-bit stereo gives 4410 frames of 4 bytes, 17,640 bytes. The
    // minimum of one frame covers rates below 10 Hz.
    const std::uint32_t frames = static_cast<std::uint32_t>(std::max(1, input_.sampleRate / 10));
    *size = frames * static_cast<std::uint32_t>(input_.channels * input_.bitsPerSample / 8);
    return S_OK;
}

HRESULT BuildPin::Encode(const MediaSample& sample) {
    return engine_.EncodeSample(*this, sample);
}

HRESULT PinEnumerator::First(BuildPin** pin) {
    next_ = 0;
    return Next(pin);
}

// At the end the caller's pointer is null and the position stays put, so further calls give
// kNoMorePins again until First rewinds.
HRESULT PinEnumerator::Next(BuildPin** pin) {
    if (pin == nullptr)
        return E_POINTER;
    *pin = nullptr;
    if (next_ >= pins_.size())
        return kNoMorePins;
    *pin = pins_[next_++];
    return S_OK;
}

}  // namespace tavrenc
