// The Windows Media audio renderer against FFmpeg doing the same work itself.
// Ten minutes of 44.1 kHz stereo float in blocks of 1024 frames through the
// WMA renderer (dithered to 16 bits, then the media runtime's writer: wmav2
// at 128 kbit/s into an ASF file), against the same blocks, already dithered
// to 16 bits as the renderer hands them on, converted to the encoder's
// planar float, encoded by wmav2 and muxed into ASF through FFmpeg directly.
// Goal: within 1.2 times. Files go to the temporary folder (below
// VEXIL_TEST_TMP when set); the runtime is the one built beside the program.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/samples/dither.h"
#include "audio/data/samples/sample_blocks.h"
#include "audio/data/samples/sample_settings.h"
#include "audio/graph/surround_config.h"
#include "audio/media/graph/wm_runtime_loader.h"
#include "audio/media/render/wmp_file_renderer.h"
#include "platform/media/media_sample.h"
#include "platform/system/text.h"
#include "tests/audio/media/wma_test_support.h"

namespace {

// The constants are shared by both benchmarks, so the renderer and the baseline get the same
// length, rate and bit rate.
constexpr std::int32_t kWmaRate = 44100;
constexpr std::int32_t kWmaBlock = 1024;
// Rounds ten minutes up to whole blocks, so that neither loop meets a short one: 44100 * 600 =
// 26,460,000 frames becomes 25,840 blocks of 1024, or 26,460,160 frames. The 64-bit type also
// keeps the later byte counts from overflowing.
constexpr std::int64_t kWmaFrames = (std::int64_t{kWmaRate} * 600 + kWmaBlock - 1) / kWmaBlock * kWmaBlock;
constexpr int kWmaBitRate = 128000;

// Builds one interleaved stereo block on first use and returns that same block from then on. The
// tones run through about 8 cycles (left) and 16 cycles (right) in 1024 frames, so repeating the
// block joins up almost without a step.
const std::vector<float>& WmaBlock() {
    static const std::vector<float> block = [] {
        std::vector<float> b(2 * kWmaBlock);
        for (std::int32_t f = 0; f < kWmaBlock; ++f) {
            b[2 * f] = 0.5f * static_cast<float>(std::sin(f * 2 * M_PI * 344.5 / kWmaRate));
            b[2 * f + 1] = 0.5f * static_cast<float>(std::cos(f * 2 * M_PI * 689.0 / kWmaRate));
        }
        return b;
    }();
    return block;
}

// The folder carries the process id, so two runs at the same time do not write over each other's
// files. It is created here, since neither writer is asked to make it.
std::filesystem::path WmaPath(const char* leaf) {
    const char* root = std::getenv("VEXIL_TEST_TMP");
    std::filesystem::path folder = root != nullptr ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
    folder /= "wma-renderer-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    return folder / leaf;
}

// Removing the folder succeeds only when it is empty, so another file still in it keeps it alive.
// The error code overload keeps a missing file from throwing during cleanup.
void RemoveWmaPath(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::filesystem::remove(file.parent_path(), ignored);
}

// The runtime's format of 44,100 Hz stereo at the bit rate.
HRESULT ChooseWmaFormat(CWMPFileRenderer* r) {
    // The format is looked up by rate and bit rate instead of by fixed indices, so the choice
    // follows whatever list the runtime offers. A failed lookup is returned before anything is
    // set.
    DWORD codec = 0;
    DWORD format = 0;
    const HRESULT hr = wma_test::FindListedFormat(&r->Props(), kWmaRate, kWmaBitRate, &codec, &format);
    return FAILED(hr) ? hr : r->Props().SetCodecFormat(codec, format, FALSE);
}

// The argument is the dither algorithm: 0 measures the renderer's own path,
// 4 (the default) adds the noise-shaped dither of the 16-bit reduction.
void BM_WmaRendererAt128k(benchmark::State& state) {
    // The dither algorithm is a setting outside the renderer, so it is chosen before the loop and
    // put back to the default after it.
    SetDitherAlgorithm(static_cast<std::int32_t>(state.range(0)));
    if (LoadWindowsMediaRuntime() != S_OK) {
        state.SkipWithError("no media runtime beside the benchmark");
        return;
    }
    CSurroundConfig surround;
    const std::filesystem::path file = WmaPath("mix.wma");
    const std::u16string path = platform::text::fromUtf8(file.string());
    // Each iteration makes a renderer, writes the whole file and closes it, so setup and
    // finalising are part of the measured time. A break still reaches the cleanup below, and by
    // then the iteration's renderer has been destroyed, before the runtime is unloaded.
    for (auto _ : state) {
        CWMPFileRenderer* made = nullptr;
        CreateWMPFileRenderer(&made);
        std::unique_ptr<CWMPFileRenderer> r(made);
        std::int32_t id = 0;
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = kWmaRate;
        format.wBitsPerSample = 16;
        // Two channels of two bytes each make 4 bytes a frame, which gives 176,400 bytes a second.
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = kWmaRate * 4;
        // The chain stops at the first step that fails, and the null check on r comes first
        // because the others call through it. The stream is added before its channels, format and
        // file name are set, and Run comes last.
        const bool ready = r && r->SetOutputTarget(&surround) == S_OK && r->AddInputStream(&id) == S_OK &&
                           r->SetSampleRate(kWmaRate) == S_OK && r->SetInputChannels(0, 2) == S_OK &&
                           r->SetFormat(&format, 0, 0) == S_OK && ChooseWmaFormat(r.get()) == S_OK &&
                           r->SetFileName(0, path.c_str()) == S_OK && r->Pause() == S_OK && r->Run() == S_OK;
        if (!ready) {
            state.SkipWithError("renderer not ready");
            break;
        }
        std::vector<float> data = WmaBlock();
        // The sample wraps the vector's own memory, 2048 floats or 8192 bytes, so data must
        // neither be resized nor destroyed while the sample is in use.
        CMediaSample sample(nullptr, reinterpret_cast<BYTE*>(data.data()), static_cast<LONG>(data.size() * 4));
        // The sample lives on the stack, so it holds a reference of its own: matched AddRef and
        // Release calls elsewhere then do not bring the count to zero.
        sample.AddRef();
        bool ok = true;
        for (std::int64_t done = 0; done < kWmaFrames && ok; done += kWmaBlock) {
            // The renderer gets a writable buffer, so contents and length are set again for each
            // block and nothing done to the previous one carries over.
            std::copy(WmaBlock().begin(), WmaBlock().end(), data.begin());
            sample.SetActualDataLength(static_cast<LONG>(data.size() * 4));
            ok = SUCCEEDED(r->PutInput(0, &sample));
        }
        // Stop is inside the timed loop, and HasFailed is asked as well, so an error that no
        // PutInput result showed still rejects the run.
        if (!ok || FAILED(r->Stop()) || r->HasFailed()) {
            state.SkipWithError("render failed");
            break;
        }
        // Locals are destroyed in reverse order, which would take the sample and its data before
        // the renderer. The explicit reset lets the renderer go first.
        r.reset();
    }
    RemoveWmaPath(file);
    UnloadWindowsMediaRuntime();
    SetDitherAlgorithm(kDefaultDitherAlgorithm);
    // Eight bytes a frame is stereo float. The baseline counts the same eight although it reads
    // 16-bit samples, so the two throughput figures compare directly.
    state.SetBytesProcessed(state.iterations() * kWmaFrames * 8);
}

// The 16-bit blocks the renderer hands the writer.
const std::vector<std::int16_t>& WmaDitheredPcm() {
    // Computed once and kept, about 106 MB. One dither state runs through all the blocks, so the
    // dither continues across block borders instead of restarting.
    static const std::vector<std::int16_t> pcm = [] {
        std::vector<std::int16_t> all(static_cast<std::size_t>(2 * kWmaFrames));
        CDitherState dither;
        std::vector<float> block;
        for (std::int64_t done = 0; done < kWmaFrames; done += kWmaBlock) {
            block = WmaBlock();
            ApplyDither(&dither, block.data(), 2 * kWmaBlock, 8, 2, kWmaRate);
            FloatToInt16Block(all.data() + 2 * done, block.data(), 2 * kWmaBlock, 32768.0, 2, 4);
        }
        return all;
    }();
    return pcm;
}

// Converts, encodes and muxes with FFmpeg alone: whole encoder frames from
// a queue of planar samples, the last one padded with silence.
void BM_Wmav2AsfDirectBaseline(benchmark::State& state) {
    // Must come before the first WmaDitheredPcm call, whose result is kept for good. Fetching the
    // samples ahead of the loop also leaves the dithering out of the measured time.
    SetDitherAlgorithm(kDefaultDitherAlgorithm);
    const std::vector<std::int16_t>& pcm = WmaDitheredPcm();
    const std::filesystem::path file = WmaPath("direct.wma");
    av_log_set_level(AV_LOG_ERROR);
    for (auto _ : state) {
        AVFormatContext* out = nullptr;
        avformat_alloc_output_context2(&out, nullptr, "asf", file.string().c_str());
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
        AVStream* stream = avformat_new_stream(out, nullptr);
        AVCodecContext* enc = avcodec_alloc_context3(codec);
        enc->sample_rate = kWmaRate;
        av_channel_layout_default(&enc->ch_layout, 2);
        enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        enc->bit_rate = kWmaBitRate;
        enc->time_base = AVRational{1, kWmaRate};
        // The encoder is opened first because that settles its frame size and extra data, which
        // are then copied to the stream before the header is written.
        if (avcodec_open2(enc, codec, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, enc) < 0 ||
            avio_open(&out->pb, file.string().c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0) {
            state.SkipWithError("encoder not ready");
            break;
        }
        SwrContext* swr = nullptr;
        AVChannelLayout stereo{};
        av_channel_layout_default(&stereo, 2);
        // Rate and layout are equal on both sides, so the resampler only turns interleaved 16-bit
        // samples into planar float.
        swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, kWmaRate, &stereo, AV_SAMPLE_FMT_S16, kWmaRate, 0,
                            nullptr);
        swr_init(swr);
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        const int size = enc->frame_size;
        std::vector<float> left;
        std::vector<float> right;
        std::int64_t pts = 0;
        // Writes out the packets that are ready. Timestamps are rescaled because the muxer may
        // choose its own time base when the header is written. The write call takes over the
        // packet's reference, so the packet can be reused at once.
        const auto drain = [&] {
            while (avcodec_receive_packet(enc, packet) == 0) {
                av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
                packet->stream_index = 0;
                av_interleaved_write_frame(out, packet);
            }
        };
        // With an encoder frame of 2048, the first block of 1024 only waits and the second
        // completes a frame. On the last call a remainder of 1024 would be sent with 1024 zeros
        // behind it.
        const auto encodeFrames = [&](bool last) {
            std::size_t at = 0;
            while (left.size() - at >= static_cast<std::size_t>(size) || (last && at < left.size())) {
                // Unreferencing resets the frame's fields too, so they are all set again. Each
                // frame gets a new buffer because the encoder may still hold the previous one.
                av_frame_unref(frame);
                frame->nb_samples = size;
                frame->format = AV_SAMPLE_FMT_FLTP;
                frame->sample_rate = kWmaRate;
                av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
                av_frame_get_buffer(frame, 0);
                const std::size_t n = std::min<std::size_t>(size, left.size() - at);
                std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(at), n, reinterpret_cast<float*>(frame->data[0]));
                std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(at), n, reinterpret_cast<float*>(frame->data[1]));
                std::fill_n(reinterpret_cast<float*>(frame->data[0]) + n, size - n, 0.0f);
                std::fill_n(reinterpret_cast<float*>(frame->data[1]) + n, size - n, 0.0f);
                frame->pts = pts;
                pts += size;
                avcodec_send_frame(enc, frame);
                drain();
                at += n;
            }
            // Used samples are erased once after the loop; the remainder moves to the front for
            // the next block.
            left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(at));
            right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(at));
        };
        std::vector<float> planes(2 * kWmaBlock);
        for (std::int64_t done = 0; done < kWmaFrames; done += kWmaBlock) {
            const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(pcm.data() + 2 * done)};
            std::uint8_t* outPlanes[2] = {reinterpret_cast<std::uint8_t*>(planes.data()),
                                          reinterpret_cast<std::uint8_t*>(planes.data() + kWmaBlock)};
            const int made = swr_convert(swr, outPlanes, kWmaBlock, in, kWmaBlock);
            left.insert(left.end(), planes.begin(), planes.begin() + made);
            right.insert(right.end(), planes.begin() + kWmaBlock, planes.begin() + kWmaBlock + made);
            encodeFrames(false);
        }
        encodeFrames(true);
        // A null frame tells the encoder that the input is over, and the drain then collects what
        // it held back. The trailer needs those packets written and the file still open.
        avcodec_send_frame(enc, nullptr);
        drain();
        av_write_trailer(out);
        avio_closep(&out->pb);
        av_packet_free(&packet);
        av_frame_free(&frame);
        swr_free(&swr);
        avcodec_free_context(&enc);
        avformat_free_context(out);
    }
    RemoveWmaPath(file);
    state.SetBytesProcessed(state.iterations() * kWmaFrames * 8);
}

// Real time counts work done on other threads as well. The iteration count is fixed because each
// one encodes ten minutes of audio.
BENCHMARK(BM_Wmav2AsfDirectBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WmaRendererAt128k)->Arg(0)->Arg(kDefaultDitherAlgorithm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
