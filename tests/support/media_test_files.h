// Small media files made at test time by FFmpeg's own encoders and muxers
// (tones of 220 Hz × (channel + 1), optionally with a grey MPEG-4 video
// stream), and FFmpeg's own decode of a file's first audio stream as the
// reference the program's decode is held against. Tests that include this
// link libavformat, libavcodec and libavutil.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace media_test {

// Encodes sine tones, and optionally plain grey video, into a media file, and decodes a file's
// audio back to interleaved floats, both through FFmpeg. The writer sets up the encoders and their
// streams, writes the header, then sends frames through one helper that moves finished packets to
// the muxer, and ends with a flush and the trailer. Options must be set before an encoder is
// opened, and streams must exist before the header. The reader runs the opposite way, from packets
// to frames to samples. Failures come back as a short text from the writer and as false from the
// reader.
struct AudioSpec {
    const char* encoder;  // FFmpeg encoder name: "libmp3lame", "flac", "aac", ...
    int rate = 44100;
    int channels = 2;
    std::uint64_t mask = 0;  // 0: the file names no speakers
};

// A spec with neither audio nor video still reaches the muxer, which decides whether a file
// without streams is allowed. The encoder must be one the container accepts, or writing the header
// fails.
struct MediaSpec {
    const char* container;  // muxer name: "mp3", "ogg", "flac", "mp4", "asf", "avi", "wav"
    bool audio = true;
    AudioSpec audioSpec{};
    bool video = false;
    double seconds = 1.0;
};

// The value depends only on the absolute frame number, so blocks generated separately join without
// a jump. Peaks stay at 0.4 of full scale, which leaves headroom for lossy encoders.
inline float Tone(int channel, std::int64_t frame, int rate) {
    const double f = 220.0 * (channel + 1);
    return static_cast<float>(0.4 * std::sin(2.0 * M_PI * f * static_cast<double>(frame) / rate));
}

namespace detail {

// Borrows the stream, which the format context frees, but the codec context must be freed
// separately, as WriteMedia's cleanup does.
struct Stream {
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    std::int64_t next = 0;  // pts of the next frame in the codec's time base
};

// Sends one frame and writes out every packet the encoder has ready; a null frame starts the final
// flush. Emptying the encoder each time leaves it ready to accept the next frame. Each false
// return sets the error text, so the pointer must not be null.
inline bool Drain(AVFormatContext* fmt, Stream& s, AVFrame* frame, std::string* error) {
    if (avcodec_send_frame(s.codec, frame) < 0) {
        *error = "send frame";
        return false;
    }
    AVPacket* pkt = av_packet_alloc();
    for (;;) {
        const int err = avcodec_receive_packet(s.codec, pkt);
        // EAGAIN means the encoder wants more input, and EOF means a flush is complete. Both are
        // normal ends of the loop.
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            break;
        if (err < 0) {
            *error = "receive packet";
            av_packet_free(&pkt);
            return false;
        }
        // The muxer may have changed the stream's time base when the header was written, so it is
        // read here for each packet. From 1/44100 to 1/1000, for example, pts 1152 becomes 26.
        av_packet_rescale_ts(pkt, s.codec->time_base, s.stream->time_base);
        pkt->stream_index = s.stream->index;
        // The interleaving writer takes over the packet's data and leaves the packet blank, so it
        // can be reused without an unref.
        if (av_interleaved_write_frame(fmt, pkt) < 0) {
            *error = "write packet";
            av_packet_free(&pkt);
            return false;
        }
    }
    av_packet_free(&pkt);
    return true;
}

// Fills a frame whose format, layout, sample count and buffers are already set. The first argument
// is the absolute number of the frame's first sample.
inline void FillAudio(AVFrame* frame, std::int64_t first, int rate) {
    const int channels = frame->ch_layout.nb_channels;
    const auto fmt = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    for (int i = 0; i < frame->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float v = Tone(c, first + i, rate);
            // Planar formats keep one buffer per channel; packed ones keep all channels in buffer
            // 0. In packed stereo, sample 5 of channel 1 is at index 5 * 2 + 1 = 11.
            const int plane = planar ? c : 0;
            const int index = planar ? i : i * channels + c;
            switch (av_get_packed_sample_fmt(fmt)) {
            case AV_SAMPLE_FMT_FLT:
                // extended_data is used because data holds only eight plane pointers, too few for
                // planar audio with more channels.
                reinterpret_cast<float*>(frame->extended_data[plane])[index] = v;
                break;
            case AV_SAMPLE_FMT_S16:
                reinterpret_cast<std::int16_t*>(frame->extended_data[plane])[index] =
                    static_cast<std::int16_t>(std::lrint(v * 32767.0));
                break;
            case AV_SAMPLE_FMT_S32:
                reinterpret_cast<std::int32_t*>(frame->extended_data[plane])[index] =
                    static_cast<std::int32_t>(std::lrint(v * 2147483647.0));
                break;
            default: break;
            }
        }
    }
}

}  // namespace detail

// Writes the file; an empty string on success, else what failed.
inline std::string WriteMedia(const std::string& path, const MediaSpec& spec) {
    std::string error;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, spec.container, path.c_str()) < 0 || !fmt)
        return "no muxer";
    detail::Stream audio;
    detail::Stream video;
    // Runs on every exit after the muxer context exists, also when a codec was never allocated or
    // the file never opened. The file is closed before the format context that holds its handle is
    // freed.
    const auto cleanup = [&] {
        avcodec_free_context(&audio.codec);
        avcodec_free_context(&video.codec);
        if (fmt && !(fmt->oformat->flags & AVFMT_NOFILE) && fmt->pb)
            avio_closep(&fmt->pb);
        avformat_free_context(fmt);
    };
    // Video is added first, so in a file with both streams it is stream 0 and audio is stream 1.
    if (spec.video) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        video.codec = avcodec_alloc_context3(codec);
        video.codec->width = 160;
        video.codec->height = 120;
        video.codec->pix_fmt = AV_PIX_FMT_YUV420P;
        video.codec->time_base = AVRational{1, 25};
        video.codec->framerate = AVRational{25, 1};
        video.codec->gop_size = 12;
        // Such containers keep codec headers in the file header. The flag must be set before the
        // encoder opens, since opening produces the extradata that is then copied to the stream.
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
            video.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(video.codec, codec, nullptr) < 0) {
            cleanup();
            return "video encoder";
        }
        video.stream = avformat_new_stream(fmt, nullptr);
        video.stream->time_base = video.codec->time_base;
        video.stream->avg_frame_rate = AVRational{25, 1};
        avcodec_parameters_from_context(video.stream->codecpar, video.codec);
    }
    if (spec.audio) {
        const AVCodec* codec = avcodec_find_encoder_by_name(spec.audioSpec.encoder);
        if (!codec) {
            cleanup();
            return "no audio encoder";
        }
        audio.codec = avcodec_alloc_context3(codec);
        audio.codec->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        audio.codec->sample_rate = spec.audioSpec.rate;
        // A mask overrides the channel count: 0x3F gives six channels even if channels is still 2.
        if (spec.audioSpec.mask)
            av_channel_layout_from_mask(&audio.codec->ch_layout, spec.audioSpec.mask);
        else if (spec.audioSpec.channels <= 2)
            av_channel_layout_default(&audio.codec->ch_layout, spec.audioSpec.channels);
        else {
            // More than two channels without a mask get a count only. A default layout would name
            // speakers, which a zero mask rules out.
            audio.codec->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
            audio.codec->ch_layout.nb_channels = spec.audioSpec.channels;
        }
        audio.codec->bit_rate = 128000;
        // One tick per sample frame, so a frame's pts is simply the number of its first sample.
        audio.codec->time_base = AVRational{1, spec.audioSpec.rate};
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
            audio.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(audio.codec, codec, nullptr) < 0) {
            cleanup();
            return "audio encoder";
        }
        audio.stream = avformat_new_stream(fmt, nullptr);
        audio.stream->time_base = audio.codec->time_base;
        avcodec_parameters_from_context(audio.stream->codecpar, audio.codec);
    }
    if (!(fmt->oformat->flags & AVFMT_NOFILE) &&
        avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        cleanup();
        return "open output";
    }
    if (avformat_write_header(fmt, nullptr) < 0) {
        cleanup();
        return "write header";
    }
    AVFrame* frame = av_frame_alloc();
    bool ok = true;
    if (audio.codec) {
        const int rate = audio.codec->sample_rate;
        const std::int64_t total = static_cast<std::int64_t>(spec.seconds * rate);
        // The encoder sets frame_size on opening. Zero means it takes blocks of any length, as PCM
        // encoders do, and then 1152 is used.
        const int step = audio.codec->frame_size > 0 ? audio.codec->frame_size : 1152;
        for (std::int64_t at = 0; ok && at < total; at += step) {
            // Drops the previous buffer and resets every field, so format, layout and rate are set
            // again each time. The encoder may still hold a reference to the old buffer.
            av_frame_unref(frame);
            frame->nb_samples = static_cast<int>(std::min<std::int64_t>(step, total - at));
            // An encoder that cannot take a short last frame gets a full one, with the tone
            // running on past the end. With 44100 samples and a frame size of 1024, the last block
            // has 68 samples and is raised to 1024, so the file is slightly longer than asked.
            if (audio.codec->frame_size > 0 &&
                !(audio.codec->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
                frame->nb_samples < audio.codec->frame_size &&
                !(audio.codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME))
                frame->nb_samples = audio.codec->frame_size;
            frame->format = audio.codec->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &audio.codec->ch_layout);
            frame->sample_rate = rate;
            if (av_frame_get_buffer(frame, 0) < 0) {
                error = "audio frame";
                ok = false;
                break;
            }
            detail::FillAudio(frame, at, rate);
            frame->pts = at;
            ok = detail::Drain(fmt, audio, frame, &error);
        }
        // The null frame brings out packets the encoder still holds back; without it the end of
        // the sound would be missing.
        ok = ok && detail::Drain(fmt, audio, nullptr, &error);
    }
    if (ok && video.codec) {
        // The fraction is cut off: 0.5 seconds gives 12 frames, not 12.5.
        const int frames = static_cast<int>(spec.seconds * 25);
        for (int n = 0; ok && n < frames; ++n) {
            av_frame_unref(frame);
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = 160;
            frame->height = 120;
            if (av_frame_get_buffer(frame, 0) < 0) {
                error = "video frame";
                ok = false;
                break;
            }
            // Value 128 in all three planes is mid grey without colour. The chroma planes have
            // half the height, 60 rows, and linesize covers any padding at the row ends.
            for (int p = 0; p < 3; ++p)
                std::memset(frame->data[p], 128, static_cast<std::size_t>(frame->linesize[p]) *
                                                      (p ? 60 : 120));
            frame->pts = n;
            ok = detail::Drain(fmt, video, frame, &error);
        }
        ok = ok && detail::Drain(fmt, video, nullptr, &error);
    }
    av_frame_free(&frame);
    // The trailer must come after both flushes and before cleanup closes the file.
    if (ok && av_write_trailer(fmt) < 0) {
        error = "trailer";
        ok = false;
    }
    cleanup();
    return ok ? std::string() : (error.empty() ? "failed" : error);
}

// The mask is 0 when the stream gives no native speaker order. Twelve samples in two channels make
// Frames() 6, and zero channels give 0 instead of a division by zero.
struct Decoded {
    int channels = 0;
    int rate = 0;
    std::uint64_t mask = 0;
    std::vector<float> samples;  // interleaved
    std::int64_t Frames() const { return channels ? static_cast<std::int64_t>(samples.size()) / channels : 0; }
};

// FFmpeg's own decode of the first audio stream, as floats.
inline bool DecodeReference(const std::string& path, Decoded* out) {
    // Samples are appended, so the caller passes a fresh Decoded. After a false return its
    // contents may be partly filled.
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return false;
    bool ok = avformat_find_stream_info(fmt, nullptr) >= 0;
    // FFmpeg chooses the stream if there are several; files from WriteMedia have at most one audio
    // stream. A negative index means none was found and leads to a false return.
    const int index = ok ? av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    AVCodecContext* codec = nullptr;
    if (index >= 0) {
        const AVCodecParameters* par = fmt->streams[index]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, par);
        codec->pkt_timebase = fmt->streams[index]->time_base;
        ok = avcodec_open2(codec, decoder, nullptr) >= 0;
        out->channels = par->ch_layout.nb_channels;
        out->rate = par->sample_rate;
        out->mask = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
    } else {
        ok = false;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every frame the decoder has ready and stops at the first negative result, whether it
    // needs more input or has finished.
    const auto take = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            const auto f = static_cast<AVSampleFormat>(frame->format);
            const bool planar = av_sample_fmt_is_planar(f);
            const int ch = frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int c = 0; c < ch; ++c) {
                    const int plane = planar ? c : 0;
                    const int at = planar ? i : i * ch + c;
                    float v = 0;
                    switch (av_get_packed_sample_fmt(f)) {
                    case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(frame->extended_data[plane])[at]; break;
                    // Integer samples are scaled by the full negative range, so -32768 becomes
                    // -1.0 and 13107 becomes about 0.4.
                    case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const std::int16_t*>(frame->extended_data[plane])[at] / 32768.0f; break;
                    case AV_SAMPLE_FMT_S32: v = static_cast<float>(reinterpret_cast<const std::int32_t*>(frame->extended_data[plane])[at] / 2147483648.0); break;
                    default: break;
                    }
                    out->samples.push_back(v);
                }
            av_frame_unref(frame);
        }
    };
    while (ok && av_read_frame(fmt, pkt) >= 0) {
        // Packets of other streams are passed over, and a packet the decoder rejects is skipped
        // without failing the whole decode.
        if (pkt->stream_index == index && avcodec_send_packet(codec, pkt) >= 0)
            take();
        av_packet_unref(pkt);
    }
    if (ok) {
        // The null packet makes the decoder release its delayed frames, which take() then
        // collects.
        avcodec_send_packet(codec, nullptr);
        take();
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&codec);
    avformat_close_input(&fmt);
    return ok;
}

}  // namespace media_test
