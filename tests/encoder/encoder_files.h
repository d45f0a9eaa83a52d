// Files of the encoder tests: PCM WAVE files and a video-only file written
// by hand, and a RealMedia file read back through FFmpeg.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace encoder_test {

// Writes small input files byte by byte and decodes encoder output back into numbers a test can
// check. A test takes a per-process folder from TempFolder, writes a wave or a video-only file
// there, runs its code, then passes a resulting file to ReadRealMedia. WriteWave returns the
// sample bytes it stored, so a reader's output can be compared with them exactly. ReadRealMedia
// decodes stream 0 and gathers format, length, level and texts in a ReadBack.
inline std::filesystem::path TempFolder() {
    const char* base = std::getenv("VEXIL_TEST_TMP");
    std::filesystem::path root = base != nullptr && *base != '\0'
                                     ? std::filesystem::path(base)
                                     : std::filesystem::temp_directory_path();
    root /= "encoder-" + std::to_string(::getpid());
    std::filesystem::create_directories(root);
    return root;
}

// Appends the low `bytes` bytes of v, lowest first: 44100 (0xAC44) with bytes = 2 gives 44 AC.
// `bytes` must not exceed 4, since a shift by 32 on this type is undefined.
inline void PutLe(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The byte of frame f, channel c, byte b: a pattern that tells buffers apart.
inline std::uint8_t PatternByte(std::uint64_t f, int c, int b) {
    // The result stays within 1 to 251, so pattern data never contains a zero and stands out from
    // zero padding. Frame 0, channel 1, byte 2 gives 1 + 5 = 6; the pattern repeats after 251
    // frames.
    return static_cast<std::uint8_t>(1 + (f * 7 + static_cast<std::uint64_t>(c) * 3 + b) % 251);
}

// A PCM WAVE of `frames` frames; a 440 Hz tone when `tone`, else PatternByte.
inline std::string WriteWave(const std::filesystem::path& path, int channels, int rate, int bits,
                             std::uint64_t frames, bool tone) {
    const int frameBytes = channels * bits / 8;
    std::string data;
    data.reserve(static_cast<std::size_t>(frames * frameBytes));
    for (std::uint64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            if (tone) {
                // 440 Hz at about a third of full scale, in the file's sample format.
                const double x = 0.37 * std::sin(2 * M_PI * 440.0 * static_cast<double>(f) / rate);
                if (bits == 8) {
                    // 8-bit WAVE samples are unsigned with silence at 128, so the tone runs from
                    // about 81 to 175.
                    data.push_back(static_cast<char>(static_cast<int>(std::lround(128 + 127 * x))));
                } else {
                    // Wider samples are signed: at 16 bits the peak is 0.37 * 32768, about 12124.
                    // The cast to unsigned below keeps the two's complement bits, so PutLe stores
                    // negative values correctly.
                    const auto v =
                        static_cast<std::int64_t>(std::llround(x * std::ldexp(1.0, bits - 1)));
                    PutLe(data, static_cast<std::uint32_t>(v), bits / 8);
                }
            } else {
                for (int b = 0; b < bits / 8; ++b)
                    data.push_back(static_cast<char>(PatternByte(f, c, b)));
            }
        }
    }
    std::string out = "RIFF";
    // The RIFF size leaves out its own eight leading bytes: 4 for "WAVE", 24 for the format chunk
    // and 8 for the data chunk's header make 36.
    PutLe(out, static_cast<std::uint32_t>(36 + data.size()), 4);
    out += "WAVEfmt ";
    // Length of the format chunk's body, the six fields up to the bits per sample; the tag 1 that
    // follows means plain PCM.
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, static_cast<std::uint32_t>(channels), 2);
    PutLe(out, static_cast<std::uint32_t>(rate), 4);
    // Bytes per second: 44100 Hz in 16-bit stereo gives 44100 * 4 = 176400.
    PutLe(out, static_cast<std::uint32_t>(rate * frameBytes), 4);
    PutLe(out, static_cast<std::uint32_t>(frameBytes), 2);
    PutLe(out, static_cast<std::uint32_t>(bits), 2);
    out += "data";
    PutLe(out, static_cast<std::uint32_t>(data.size()), 4);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // caller opens it.
    std::ofstream(path, std::ios::binary) << out << data;
    return data;
}

// A file with one video stream and no audio (two frames of 2 x 2 YUV).
inline void WriteVideoOnly(const std::filesystem::path& path) {
    std::string out = "YUV4MPEG2 W2 H2 F25:1 Ip A1:1 C420jpeg\n";
    // A 2 x 2 picture in 4:2:0 takes six bytes: four of luma and one for each chroma plane.
    for (int i = 0; i < 2; ++i)
        out += "FRAME\n" + std::string(6, static_cast<char>(0x80));
    std::ofstream(path, std::ios::binary) << out;
}

// What a RealMedia file holds, read back through libavformat and decoded.
struct ReadBack {
    // When this stays false, the other fields hold only their defaults.
    bool opened = false;
    std::string format;
    int streams = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int rate = 0;
    int channels = 0;
    // Counted per channel, as FFmpeg counts nb_samples.
    std::int64_t decodedSamples = 0;
    double rms = 0;  // of the decoded samples, full scale 1
    std::string title, author, copyright;
};

inline std::string Meta(AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
    return e != nullptr ? e->value : "";
}

inline ReadBack ReadRealMedia(const std::filesystem::path& path) {
    ReadBack r;
    AVFormatContext* fmt = nullptr;
    // A failed open frees the context itself, so returning here leaks nothing.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return r;
    r.opened = true;
    avformat_find_stream_info(fmt, nullptr);
    r.format = fmt->iformat->name;
    r.streams = static_cast<int>(fmt->nb_streams);
    r.title = Meta(fmt->metadata, "title");
    r.author = Meta(fmt->metadata, "author");
    r.copyright = Meta(fmt->metadata, "copyright");
    if (fmt->nb_streams >= 1) {
        const AVCodecParameters* par = fmt->streams[0]->codecpar;
        r.codec = par->codec_id;
        r.rate = par->sample_rate;
        r.channels = par->ch_layout.nb_channels;
        const AVCodec* dec = avcodec_find_decoder(par->codec_id);
        AVCodecContext* ctx = dec != nullptr ? avcodec_alloc_context3(dec) : nullptr;
        // Without a usable decoder the stream's codec, rate and channels are still reported, and
        // decodedSamples stays 0.
        if (ctx != nullptr && avcodec_parameters_to_context(ctx, par) >= 0 &&
            avcodec_open2(ctx, dec, nullptr) >= 0) {
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            double sum = 0;
            // One packet can give several frames, so frames are taken until the decoder wants more
            // input or has ended.
            auto drain = [&] {
                while (avcodec_receive_frame(ctx, frame) >= 0) {
                    r.decodedSamples += frame->nb_samples;
                    // Only interleaved 16-bit frames add to the level; frames of another format
                    // still count towards the length.
                    if (frame->format != AV_SAMPLE_FMT_S16)
                        continue;
                    const auto* v = reinterpret_cast<const std::int16_t*>(frame->data[0]);
                    for (int i = 0; i < frame->nb_samples; ++i)
                        sum += (v[i] / 32768.0) * (v[i] / 32768.0);
                }
            };
            while (av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == 0 && avcodec_send_packet(ctx, pkt) >= 0)
                    drain();
                // Each packet read holds its own reference, which has to be dropped even for a
                // stream that is not decoded.
                av_packet_unref(pkt);
            }
            // A null packet tells the decoder that input is over, so the next drain collects the
            // frames it was holding back.
            avcodec_send_packet(ctx, nullptr);
            drain();
            if (r.decodedSamples > 0)
                r.rms = std::sqrt(sum / static_cast<double>(r.decodedSamples));
            av_frame_free(&frame);
            av_packet_free(&pkt);
        }
        avcodec_free_context(&ctx);
    }
    avformat_close_input(&fmt);
    return r;
}

}  // namespace encoder_test
