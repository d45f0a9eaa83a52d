// Ten minutes of 44.1 kHz 16-bit stereo turned into RealAudio: through the
// encoder library (loaded by name, reading a WAVE file, mixing down and
// resampling to 8 kHz mono, encoding and muxing, with its progress pump),
// against FFmpeg encoding the same audio, already resampled to 8 kHz mono,
// with the RealAudio 1.0 encoder into a RealMedia file directly. Goal: the
// library within 1.2 times. Files go to the temporary folder (below
// VEXIL_TEST_TMP when set).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encoder/tavrenc.h"

namespace {

// Synthesises one stereo signal and feeds it to two encoders: the library gets it as a WAVE file,
// while the direct FFmpeg run gets it resampled in memory. The signal, the file and the resampled
// copy are function-local statics, each made on first use and fetched before the timed loops, so
// their cost is not measured. Both benchmarks report the size of their output as a counter and
// then delete their files from a folder shared within the process.
constexpr int kRaBenchRate = 44100;
constexpr std::int64_t kRaBenchFrames = std::int64_t{kRaBenchRate} * 600;

std::filesystem::path RaBenchPath(const char* leaf) {
    const char* root = std::getenv("VEXIL_TEST_TMP");
    std::filesystem::path folder =
        root != nullptr ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
    // The process id keeps runs going on at the same time out of each other's files.
    folder /= "realaudio-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    return folder / leaf;
}

// The ten minutes as interleaved 16-bit stereo: two tones.
const std::vector<std::int16_t>& RaBenchPcm() {
    static const std::vector<std::int16_t> pcm = [] {
        // Two samples per frame: 52,920,000 values, or 105,840,000 bytes.
        std::vector<std::int16_t> p(static_cast<std::size_t>(2 * kRaBenchFrames));
        for (std::int64_t f = 0; f < kRaBenchFrames; ++f) {
            p[2 * f] =
                static_cast<std::int16_t>(12000 * std::sin(f * 2 * M_PI * 344.5 / kRaBenchRate));
            p[2 * f + 1] =
                static_cast<std::int16_t>(9000 * std::cos(f * 2 * M_PI * 689.0 / kRaBenchRate));
        }
        return p;
    }();
    return pcm;
}

// Writes the low byte first whatever the host's byte order: 44100 (0xAC44) in four bytes becomes
// 44 AC 00 00. At most four bytes may be asked for, as a shift by 32 is undefined.
void PutLe(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

const std::filesystem::path& RaBenchWave() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path p = RaBenchPath("ten-minutes.wav");
        const std::vector<std::int16_t>& pcm = RaBenchPcm();
        const auto bytes = static_cast<std::uint32_t>(pcm.size() * 2);
        std::string h = "RIFF";
        // The RIFF size counts what follows its own field: 4 for WAVE, 24 for the format chunk and
        // 8 for the data chunk's header make 36, plus the samples.
        PutLe(h, 36 + bytes, 4);
        h += "WAVEfmt ";
        PutLe(h, 16, 4);
        PutLe(h, 1, 2);
        PutLe(h, 2, 2);
        PutLe(h, kRaBenchRate, 4);
        // Bytes per second, then bytes per frame: two channels of two bytes make 4, and 44100 * 4
        // = 176400.
        PutLe(h, kRaBenchRate * 4, 4);
        PutLe(h, 4, 2);
        PutLe(h, 16, 2);
        h += "data";
        PutLe(h, bytes, 4);
        std::ofstream out(p, std::ios::binary);
        out << h;
        // The samples go out as they lie in memory, which matches the WAVE format on a
        // little-endian host. The stream closes when the lambda returns, before a caller sees the
        // path.
        out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
        return p;
    }();
    return path;
}

void BM_TavrencLibrary(benchmark::State& state) {
    void* handle = dlopen(VEXIL_TAVRENC_LIBRARY, RTLD_NOW);
    if (handle == nullptr) {
        state.SkipWithError(dlerror());
        return;
    }
    auto init = reinterpret_cast<TavrencInitFn>(dlsym(handle, "DoInit"));
    auto encode = reinterpret_cast<TavrencEncodeFn>(dlsym(handle, "DoEncode"));
    auto end = reinterpret_cast<TavrencEndFn>(dlsym(handle, "DoEnd"));
    RealAudioEncodeBlock block;
    // Zeroing the block first keeps the paths terminated, because the strncpy calls below leave
    // the last byte of each field untouched.
    std::memset(&block, 0, sizeof block);
    std::strncpy(block.inputPath, RaBenchWave().c_str(), sizeof block.inputPath - 1);
    std::strncpy(block.outputPath, RaBenchPath("library.rm").c_str(), sizeof block.outputPath - 1);
    std::strcpy(block.title, "Bench");
    for (auto _ : state) {
        init(nullptr);
        encode(nullptr, &block);
        end();
    }
    // The size is read before the file is removed.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(block.outputPath));
    dlclose(handle);
    std::filesystem::remove(block.outputPath);
    std::filesystem::remove(RaBenchWave());
}
BENCHMARK(BM_TavrencLibrary)->Unit(benchmark::kMillisecond)->Iterations(1);

// The ten minutes resampled to 8 kHz mono once, outside the timing.
const std::vector<std::int16_t>& RaBenchResampled() {
    static const std::vector<std::int16_t> out = [] {
        AVChannelLayout stereo{}, mono{};
        av_channel_layout_default(&stereo, 2);
        av_channel_layout_default(&mono, 1);
        SwrContext* swr = nullptr;
        swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, 8000, &stereo, AV_SAMPLE_FMT_S16,
                            kRaBenchRate, 0, nullptr);
        swr_init(swr);
        const std::vector<std::int16_t>& pcm = RaBenchPcm();
        // Ten minutes at 8 kHz are 26,460,000 * 8000 / 44100 = 4,800,000 samples; 1024 more leave
        // room for rounding. The product exceeds 32 bits, so the 64-bit frame count matters.
        std::vector<std::int16_t> r(
            static_cast<std::size_t>(kRaBenchFrames * 8000 / kRaBenchRate + 1024));
        auto* o = reinterpret_cast<std::uint8_t*>(r.data());
        const auto* i = reinterpret_cast<const std::uint8_t*>(pcm.data());
        int got =
            swr_convert(swr, &o, static_cast<int>(r.size()), &i, static_cast<int>(kRaBenchFrames));
        std::uint8_t* tail = reinterpret_cast<std::uint8_t*>(r.data() + got);
        // A null input flushes the samples the resampler still holds back; without it the end of
        // the audio would be missing. They go right behind the first got samples, and the vector
        // is then cut to the real length.
        got += swr_convert(swr, &tail, static_cast<int>(r.size()) - got, nullptr, 0);
        r.resize(static_cast<std::size_t>(got));
        swr_free(&swr);
        return r;
    }();
    return out;
}

void BM_FfmpegDirect(benchmark::State& state) {
    const std::vector<std::int16_t>& samples = RaBenchResampled();
    const std::string path = RaBenchPath("direct.rm").string();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_RA_144);
    for (auto _ : state) {
        AVFormatContext* fmt = nullptr;
        avformat_alloc_output_context2(&fmt, nullptr, "rm", path.c_str());
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        ctx->sample_rate = 8000;
        ctx->bit_rate = 8000;
        // One tick is one sample, so a frame's timestamp is simply the index of its first sample.
        ctx->time_base = AVRational{1, 8000};
        av_channel_layout_default(&ctx->ch_layout, 1);
        // Opening the encoder must come before its parameters are copied to the stream and before
        // frame_size is read, since opening fills these in.
        avcodec_open2(ctx, codec, nullptr);
        AVStream* st = avformat_new_stream(fmt, nullptr);
        st->time_base = ctx->time_base;
        avcodec_parameters_from_context(st->codecpar, ctx);
        av_dict_set(&fmt->metadata, "title", "Bench", 0);
        avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (avformat_write_header(fmt, nullptr) < 0) {
            state.SkipWithError("cannot write the header");
            break;
        }
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = 8000;
        frame->nb_samples = ctx->frame_size;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        // Format, sample count and channel layout must be set by now, as the buffer's size follows
        // from them.
        av_frame_get_buffer(frame, 0);
        AVPacket* pkt = av_packet_alloc();
        auto drain = [&] {
            // A negative result means that the encoder wants more input or is finished, and ends
            // the loop.
            while (avcodec_receive_packet(ctx, pkt) >= 0) {
                // Writing the header may have changed the stream's time base, so timestamps are
                // converted from the encoder's.
                av_packet_rescale_ts(pkt, ctx->time_base, st->time_base);
                pkt->stream_index = 0;
                // This call takes over the packet's data and leaves pkt blank, ready for the next
                // receive.
                av_interleaved_write_frame(fmt, pkt);
            }
        };
        const std::size_t n = static_cast<std::size_t>(ctx->frame_size);
        for (std::size_t at = 0; at < samples.size(); at += n) {
            // The encoder may still hold a reference to the last buffer; this gives the frame one
            // of its own before it is overwritten.
            av_frame_make_writable(frame);
            const std::size_t take = std::min(n, samples.size() - at);
            std::memcpy(frame->data[0], samples.data() + at, take * 2);
            // Fills a short last block with silence. Offsets are in bytes, two per sample.
            std::memset(frame->data[0] + take * 2, 0, (n - take) * 2);
            frame->pts = static_cast<std::int64_t>(at);
            avcodec_send_frame(ctx, frame);
            drain();
        }
        // A null frame tells the encoder that the input has ended, so the drain after it collects
        // the delayed packets. Both must precede the trailer, which completes the file.
        avcodec_send_frame(ctx, nullptr);
        drain();
        av_write_trailer(fmt);
        avio_closep(&fmt->pb);
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
        avformat_free_context(fmt);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
    // Removes the folder itself, which works only once it is empty.
    std::filesystem::remove(RaBenchPath("direct.rm").parent_path());
}
BENCHMARK(BM_FfmpegDirect)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
