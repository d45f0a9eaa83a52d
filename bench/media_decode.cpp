// Decoding a media file into a project WAVE file through the media graph
// (file source, audio decoder, render filter, WAVE renderer), against
// FFmpeg's own decode loop writing the same 16-bit WAVE file with plain
// writes. Ten minutes of 44.1 kHz stereo MP3, made at start by FFmpeg's
// encoder. Goal: the graph within 1.3 times the bare loop. Dither is off
// (the setting a user may choose), so that both write the same rounded
// samples; with the default shaped dither the noise shaping alone costs
// several times the decode. Files go to the temporary folder (below
// VEXIL_TEST_TMP when set). The graph's file is uncached: its halves go to
// the disk while decoding goes on and its Close waits until all of it is
// there, which the plain writes of the loop never wait for; on a disk the
// goal holds with that wait included.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/file_ref.h"
#include "audio/data/samples/sample_settings.h"
#include "audio/media/import/decode_to_wave.h"
#include "platform/media/media_file.h"
#include "platform/media/system_filter_graph.h"
#include "platform/system/text.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/media_test_files.h"

namespace {

constexpr int kMdRate = 44100;
constexpr double kMdSeconds = 600.0;

std::filesystem::path MdFolder() {
    const char* root = std::getenv("VEXIL_TEST_TMP");
    std::filesystem::path folder =
        root != nullptr ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
    folder /= "media-decode-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder / "audio");
    return folder;
}

const std::string& MdSource() {
    static const std::string path = [] {
        const std::string p = (MdFolder() / "ten-minutes.mp3").string();
        const std::string error = media_test::WriteMedia(
            p, {"mp3", true, {"libmp3lame", kMdRate, 2, 0}, false, kMdSeconds});
        if (!error.empty()) {
            std::fprintf(stderr, "cannot make the test file: %s\n", error.c_str());
            std::abort();
        }
        return p;
    }();
    return path;
}

void MdClearAudio() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(MdFolder() / "audio", ignored))
        std::filesystem::remove(entry.path(), ignored);
}

void BM_DecodeThroughGraph(benchmark::State& state) {
    const std::string source = MdSource();
    automation_test::FakeAutomationDoc automation;
    CAudDocument* doc = CAudDocument::Create(&automation, kMdRate, 16, 0, nullptr);
    if (!doc) {
        state.SkipWithError("no audio document");
        return;
    }
    doc->SetAudioFolder(platform::text::fromUtf8((MdFolder() / "audio").string()).c_str());
    SetDitherAlgorithm(0);
    const std::u16string path = platform::text::fromUtf8(source);
    std::int64_t frames = 0;
    for (auto _ : state) {
        std::vector<CAudEvent*> events;
        if (DecodeMediaFileToWave(doc, path.c_str(), &events, 0xFFFFFFFFu, false, nullptr) != S_OK) {
            state.SkipWithError("decode failed");
            break;
        }
        frames = events.empty() ? 0 : events[0]->GetLength();
        state.PauseTiming();
        for (CAudEvent* e : events)
            CAudEvent::Delete(e);
        CFileRef::FreeAll();
        MdClearAudio();
        state.ResumeTiming();
    }
    state.counters["frames"] = static_cast<double>(frames);
    SetDitherAlgorithm(kDefaultDitherAlgorithm);
    doc->Delete();
}
BENCHMARK(BM_DecodeThroughGraph)->Unit(benchmark::kMillisecond)->Iterations(3);

// The graph's own part alone: the same file through source and decoder to
// the device-less default renderer, without a clock and without a file.
void BM_GraphToDefaultRenderer(benchmark::State& state) {
    const std::u16string path = platform::text::fromUtf8(MdSource());
    for (auto _ : state) {
        IGraphBuilder* graph = nullptr;
        platform::media::CreateSystemFilterGraphObject(platform::com::uuidof<IGraphBuilder>(),
                                                       reinterpret_cast<void**>(&graph));
        if (graph->RenderFile(path.c_str(), nullptr) != S_OK) {
            state.SkipWithError("render failed");
            graph->Release();
            break;
        }
        IMediaFilter* asFilter = nullptr;
        IMediaControl* control = nullptr;
        IMediaEvent* events = nullptr;
        graph->QueryInterface(platform::com::uuidof<IMediaFilter>(), reinterpret_cast<void**>(&asFilter));
        graph->QueryInterface(platform::com::uuidof<IMediaControl>(), reinterpret_cast<void**>(&control));
        graph->QueryInterface(platform::com::uuidof<IMediaEvent>(), reinterpret_cast<void**>(&events));
        asFilter->SetSyncSource(nullptr);
        control->Run();
        LONG code = 0;
        events->WaitForCompletion(-1, &code);
        control->Stop();
        events->Release();
        control->Release();
        asFilter->Release();
        graph->Release();
    }
}
BENCHMARK(BM_GraphToDefaultRenderer)->Unit(benchmark::kMillisecond)->Iterations(3);

// FFmpeg's decode loop: packets, frames, float planes to 16-bit frames, and
// a plain RIFF WAVE file written block by block.
void BM_FFmpegDecodeLoop(benchmark::State& state) {
    const std::string source = MdSource();
    const std::string out = (MdFolder() / "audio" / "loop.wav").string();
    std::int64_t frames = 0;
    for (auto _ : state) {
        AVFormatContext* fmt = nullptr;
        avformat_open_input(&fmt, source.c_str(), nullptr, nullptr);
        avformat_find_stream_info(fmt, nullptr);
        const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        const AVCodecParameters* par = fmt->streams[index]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, par);
        avcodec_open2(codec, decoder, nullptr);
        std::FILE* file = std::fopen(out.c_str(), "wb");
        unsigned char header[44] = {};
        std::fwrite(header, 1, sizeof header, file);
        std::vector<std::int16_t> block;
        std::uint32_t bytes = 0;
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        const auto take = [&] {
            while (avcodec_receive_frame(codec, frame) >= 0) {
                const int ch = frame->ch_layout.nb_channels;
                block.resize(static_cast<std::size_t>(frame->nb_samples) * ch);
                for (int c = 0; c < ch; ++c) {
                    const auto* plane = reinterpret_cast<const float*>(frame->extended_data[c]);
                    for (int i = 0; i < frame->nb_samples; ++i)
                        block[static_cast<std::size_t>(i) * ch + c] = static_cast<std::int16_t>(
                            std::clamp(plane[i] * 32768.0f, -32768.0f, 32767.0f));
                }
                std::fwrite(block.data(), sizeof(std::int16_t), block.size(), file);
                bytes += static_cast<std::uint32_t>(block.size() * sizeof(std::int16_t));
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == index && avcodec_send_packet(codec, pkt) >= 0)
                take();
            av_packet_unref(pkt);
        }
        avcodec_send_packet(codec, nullptr);
        take();
        // The header with the sizes, as a WAVE file needs it.
        const std::uint32_t rate = static_cast<std::uint32_t>(par->sample_rate);
        const std::uint16_t channels = static_cast<std::uint16_t>(par->ch_layout.nb_channels);
        const auto put32 = [&](int at, std::uint32_t v) {
            for (int k = 0; k < 4; ++k)
                header[at + k] = static_cast<unsigned char>(v >> (8 * k));
        };
        std::copy_n("RIFF", 4, header);
        put32(4, 36 + bytes);
        std::copy_n("WAVEfmt ", 8, header + 8);
        put32(16, 16);
        put32(20, 1u | (static_cast<std::uint32_t>(channels) << 16));
        put32(24, rate);
        put32(28, rate * channels * 2);
        put32(32, static_cast<std::uint32_t>(channels * 2) | (16u << 16));
        std::copy_n("data", 4, header + 36);
        put32(40, bytes);
        std::fseek(file, 0, SEEK_SET);
        std::fwrite(header, 1, sizeof header, file);
        std::fclose(file);
        frames = bytes / (2 * channels);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&codec);
        avformat_close_input(&fmt);
        state.PauseTiming();
        MdClearAudio();
        state.ResumeTiming();
    }
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_FFmpegDecodeLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
