/*
 * Takes the packets of a file's audio stream as raw PCM bytes, queues them and cuts them into
 * buffers of one fixed size. Calls go Open, OpenAudio, StartAudio, then ReadAudio until a buffer
 * carries the last flag. The sample is given a pointer to the one internal buffer, so its bytes
 * hold only until the next read, restart or Release. Release drops the stream but leaves the file
 * open, so OpenAudio can choose it again; Close does both.
 */
#include "encoder/av_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace tavrenc {

CWinAVISource::~CWinAVISource() {
    Release();
    Close();
}

// One file at a time: a second Open fails until Close has run.
HRESULT CWinAVISource::Open(const char* path) {
    if (path == nullptr || format_ != nullptr)
        return E_FAIL;
    if (avformat_open_input(&format_, path, nullptr, nullptr) < 0) {
        format_ = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CWinAVISource::Close() {
    Release();
    if (format_ != nullptr)
        avformat_close_input(&format_);
    return S_OK;
}

// The stream fields are set only after the codec, rate, channels and bit depth have passed, so a
// refused file does not leave a half-chosen stream.
HRESULT CWinAVISource::OpenAudio(std::uint32_t* durationMs) {
    if (durationMs == nullptr || format_ == nullptr)
        return E_FAIL;
    if (avformat_find_stream_info(format_, nullptr) < 0)
        return E_FAIL;
    const int index = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return E_FAIL;
    const AVCodecParameters* par = format_->streams[index]->codecpar;
    switch (par->codec_id) {
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S32LE:
            break;
        default:
            return E_FAIL;  // only stored integer PCM is read
    }
    const int bits = av_get_bits_per_sample(par->codec_id);
    if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 || bits <= 0)
        return E_FAIL;
    stream_ = index;
    channels_ = par->ch_layout.nb_channels;
    rate_ = par->sample_rate;
    bits_ = bits;
    // Bytes in one frame across all channels: 24-bit stereo gives 24 * 2 / 8 = 6.
    frameBytes_ = static_cast<std::uint32_t>(bits_ * channels_ / 8);
    const AVStream* st = format_->streams[index];
    // The stream's own duration is preferred; the container's, in microseconds, is the fallback,
    // so 2,500,000 at 44,100 Hz gives 110,250 frames. With neither, the length is 0 and the first
    // read returns a zeroed buffer flagged last.
    std::int64_t frames = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        frames = av_rescale_q(st->duration, st->time_base, AVRational{1, rate_});
    } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
        frames = av_rescale(format_->duration, rate_, AV_TIME_BASE);
    }
    lengthFrames_ = static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0));
    durationMs_ = FrameToMs(lengthFrames_);
    *durationMs = durationMs_;
    return S_OK;
}

HRESULT CWinAVISource::GetAudioFormat(std::int32_t* channels, std::int32_t* rate,
                                      std::int32_t* bits) {
    if (stream_ < 0)
        return E_FAIL;
    if (channels != nullptr)
        *channels = channels_;
    if (rate != nullptr)
        *rate = rate_;
    if (bits != nullptr)
        *bits = bits_;
    return S_OK;
}

// Multiplies before dividing and drops the fraction: 100 frames at 44,100 Hz give 2 ms. Duration
// and end times both come from here, so they round alike and are equal at the final frame.
std::uint32_t CWinAVISource::FrameToMs(std::uint64_t frame) const {
    return rate_ > 0 ? static_cast<std::uint32_t>(frame * 1000 / static_cast<std::uint64_t>(rate_))
                     : 0;
}

HRESULT CWinAVISource::StartAudio(MediaSample* sample, std::uint32_t size) {
    if (sample == nullptr || size == 0 || stream_ < 0)
        return E_FAIL;
    buffer_.assign(size, 0);
    // Rewinds only if packets were taken from the file. Release leaves this mark set, so a later
    // start on the same open file still seeks back.
    if (packetsRead_) {
        if (av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0)
            return E_FAIL;
        packetsRead_ = false;
    }
    // Queued bytes belong to the old position and would otherwise come out ahead of frame 0.
    pending_.clear();
    streamEnded_ = false;
    position_ = 0;
    lastEndMs_ = 0;
    return ReadAudio(sample);
}

// Whole packets are appended, so more than asked may be queued; the surplus waits for the next
// read. Any read error counts as the end of the stream.
void CWinAVISource::Fill(std::size_t bytes) {
    if (packet_ == nullptr)
        packet_ = av_packet_alloc();
    while (pending_.size() < bytes && !streamEnded_ && packet_ != nullptr) {
        if (av_read_frame(format_, packet_) < 0) {
            streamEnded_ = true;
            break;
        }
        packetsRead_ = true;
        if (packet_->stream_index == stream_) {
            pending_.insert(pending_.end(), packet_->data, packet_->data + packet_->size);
        }
        av_packet_unref(packet_);
    }
}

HRESULT CWinAVISource::ReadAudio(MediaSample* sample) {
    if (sample == nullptr || buffer_.empty() || frameBytes_ == 0)
        return E_FAIL;
    const std::uint64_t left = lengthFrames_ > position_ ? lengthFrames_ - position_ : 0;
    // Only whole frames are delivered: a 4096-byte buffer with 6-byte frames takes 682 frames, and
    // the last 4 bytes are zeroed.
    const std::uint64_t want = std::min<std::uint64_t>(buffer_.size() / frameBytes_, left);
    Fill(static_cast<std::size_t>(want * frameBytes_));
    const std::uint64_t frames = std::min<std::uint64_t>(want, pending_.size() / frameBytes_);
    const std::size_t bytes = static_cast<std::size_t>(frames * frameBytes_);
    if (bytes != 0)
        std::memcpy(buffer_.data(), pending_.data(), bytes);
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(bytes), buffer_.end(), 0);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(bytes));
    const std::uint32_t start = FrameToMs(position_);
    position_ += frames;
    // An input that ends before its stated length stops here as well.
    if (frames < want) {
        // Pulling the length and duration back to what was really read makes the comparison below
        // flag this buffer as last.
        lengthFrames_ = position_;
        durationMs_ = std::min(durationMs_, FrameToMs(position_));
    }
    lastEndMs_ = FrameToMs(position_);
    const std::uint32_t flags = lastEndMs_ >= durationMs_ ? kSampleLast : 0;
    return sample->SetBuffer(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()), start,
                             flags);
}

HRESULT CWinAVISource::GetAudioTime(std::uint32_t* ms) {
    if (ms == nullptr)
        return E_FAIL;
    *ms = lastEndMs_;
    return S_OK;
}

// With no stream chosen and an empty buffer, StartAudio, GetAudioFormat and ReadAudio fail until
// the stream is opened again.
void CWinAVISource::Release() {
    av_packet_free(&packet_);
    buffer_.clear();
    buffer_.shrink_to_fit();
    pending_.clear();
    stream_ = -1;
}

}  // namespace tavrenc
