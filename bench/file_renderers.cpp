// Mixdown file renderers against the bare work they wrap.
// WAVE: ten minutes of 48 kHz stereo float in blocks of 1024 frames through
// the WAVE renderer into a 24-bit file, against FloatToInt24Block alone on
// the same blocks. Goal: within 1.5 times. The renderer writes 173 MB, which
// the bare conversion does not: the write alone through the wave-file layer
// is measured beside them.
// MP3: one minute of the same audio through the MP3 renderer (dithered to
// 16 bits, then the encoder, then the file), against the encoder called
// directly on the same blocks already dithered to 16 bits, as the renderer
// hands them to it. Goal: within 1.1 times.
// Files go to the temporary folder (below VEXIL_TEST_TMP when set).
#include <benchmark/benchmark.h>

#include <lame/lame.h>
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
#include "audio/data/riff_wave_file.h"
#include "audio/graph/surround_config.h"
#include "audio/media/render/mp3_file_renderer.h"
#include "audio/media/render/wav_file_renderer.h"
#include "platform/media/media_sample.h"
#include "platform/system/text.h"

namespace {

constexpr std::int32_t kRendRate = 48000;
constexpr std::int32_t kRendBlock = 1024;
constexpr std::int64_t kWavFrames = std::int64_t{kRendRate} * 600;
// Whole blocks: a minute and a part of the last block.
constexpr std::int64_t kMp3Frames = (std::int64_t{kRendRate} * 60 + kRendBlock - 1) / kRendBlock * kRendBlock;
static_assert(kWavFrames % kRendBlock == 0, "ten minutes are whole blocks");

// One block of a stereo sine pair at half scale; every block is the same, so
// the work per block is what counts.
const std::vector<float>& RendBlock() {
    static const std::vector<float> block = [] {
        std::vector<float> b(2 * kRendBlock);
        for (std::int32_t f = 0; f < kRendBlock; ++f) {
            b[2 * f] = 0.5f * static_cast<float>(std::sin(f * 2 * M_PI * 375.0 / kRendRate));
            b[2 * f + 1] = 0.5f * static_cast<float>(std::cos(f * 2 * M_PI * 750.0 / kRendRate));
        }
        return b;
    }();
    return block;
}

std::u16string RendPath(const char* leaf) {
    const char* root = std::getenv("VEXIL_TEST_TMP");
    std::filesystem::path folder = root != nullptr ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
    folder /= "file-renderers-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    return platform::text::fromUtf8((folder / leaf).string());
}

// Removes the file, and its folder once that is empty.
void RemoveRendPath(const std::u16string& path) {
    std::error_code ignored;
    const std::filesystem::path file(platform::text::toUtf8(path));
    std::filesystem::remove(file, ignored);
    std::filesystem::remove(file.parent_path(), ignored);
}

// Removes the file alone, outside the timed part: each round writes a new
// file, as a mixdown to a new name does, instead of replacing the last
// round's, whose deletion (a sixth of a round on tmpfs) is no work of the
// renderer's.
void RemoveRendFileUntimed(benchmark::State& state, const std::u16string& path) {
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::remove(platform::text::toUtf8(path), ignored);
    state.ResumeTiming();
}

// Feeds `frames` frames of the block to a prepared renderer and stops it.
// The renderer leaves its input as it is (its dither works on a copy), so
// every buffer is the same block, as the baseline's are.
bool FeedRenderer(CBaseAudioFileRenderer* r, std::int64_t frames) {
    std::vector<float> data = RendBlock();
    CMediaSample sample(nullptr, reinterpret_cast<BYTE*>(data.data()), static_cast<LONG>(data.size() * 4));
    sample.AddRef();
    for (std::int64_t done = 0; done < frames; done += kRendBlock) {
        sample.SetActualDataLength(static_cast<LONG>(data.size() * 4));
        if (FAILED(r->PutInput(0, &sample)))
            return false;
    }
    return SUCCEEDED(r->Stop()) && !r->HasFailed() && data == RendBlock();
}

bool PrepareRenderer(CBaseAudioFileRenderer* r, CSurroundConfig* surround, std::uint16_t bits,
                     const std::u16string& path) {
    std::int32_t id = 0;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = kRendRate;
    format.wBitsPerSample = bits;
    format.nBlockAlign = static_cast<std::uint16_t>(2 * bits / 8);
    format.nAvgBytesPerSec = kRendRate * format.nBlockAlign;
    return r->SetOutputTarget(surround) == S_OK && r->AddInputStream(&id) == S_OK &&
           r->SetSampleRate(kRendRate) == S_OK && r->SetInputChannels(0, 2) == S_OK &&
           r->SetFormat(&format, 0, 0) == S_OK && r->SetFileName(0, path.c_str()) == S_OK &&
           r->Pause() == S_OK && r->Run() == S_OK;
}

void BM_WavRendererTo24Bit(benchmark::State& state) {
    SetDitherAlgorithm(kDefaultDitherAlgorithm);
    CSurroundConfig surround;
    const std::u16string path = RendPath("mix24.wav");
    for (auto _ : state) {
        CWavFileRenderer* made = nullptr;
        CreateWavFileRenderer(&made);
        std::unique_ptr<CWavFileRenderer> r(made);
        if (!PrepareRenderer(r.get(), &surround, 24, path) || !FeedRenderer(r.get(), kWavFrames)) {
            state.SkipWithError("render failed");
            break;
        }
        r.reset();
        RemoveRendFileUntimed(state, path);
    }
    RemoveRendPath(path);
    state.SetBytesProcessed(state.iterations() * kWavFrames * 8);
}

void BM_FloatToInt24BlocksBaseline(benchmark::State& state) {
    std::vector<unsigned char> out(static_cast<std::size_t>(kRendBlock) * 6);
    for (auto _ : state) {
        for (std::int64_t done = 0; done < kWavFrames; done += kRendBlock) {
            FloatToInt24Block(out.data(), RendBlock().data(), 2 * kRendBlock, 8388608.0, 2, 6);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * kWavFrames * 8);
}

// What the disk alone costs: the same blocks, already 24-bit, written through
// the wave-file layer in the renderer's mode.
void BM_Wave24WriteOnlyReference(benchmark::State& state) {
    std::vector<unsigned char> out(static_cast<std::size_t>(kRendBlock) * 6);
    FloatToInt24Block(out.data(), RendBlock().data(), 2 * kRendBlock, 8388608.0, 2, 6);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = kRendRate;
    format.wBitsPerSample = 24;
    format.nBlockAlign = 6;
    format.nAvgBytesPerSec = kRendRate * 6;
    const std::u16string path = RendPath("write24.wav");
    for (auto _ : state) {
        CRiffWaveFile file;
        if (file.Open(path.c_str(), kWaveCreate | kWaveUnbuffered, 6, 0) != S_OK || file.SetFormat(&format) != S_OK) {
            state.SkipWithError("open failed");
            break;
        }
        for (std::int64_t done = 0; done < kWavFrames; done += kRendBlock)
            file.Write(out.data(), kRendBlock);
        file.Close();
        RemoveRendFileUntimed(state, path);
    }
    RemoveRendPath(path);
    state.SetBytesProcessed(state.iterations() * kWavFrames * 8);
}

void BM_Mp3RendererAt128k(benchmark::State& state) {
    SetDitherAlgorithm(kDefaultDitherAlgorithm);
    CSurroundConfig surround;
    const std::u16string path = RendPath("mix.mp3");
    for (auto _ : state) {
        CMP3FileRenderer* made = nullptr;
        CreateMP3FileRenderer(&made);
        std::unique_ptr<CMP3FileRenderer> r(made);
        if (!PrepareRenderer(r.get(), &surround, 16, path) || !FeedRenderer(r.get(), kMp3Frames)) {
            state.SkipWithError("render failed");
            break;
        }
        r.reset();
        RemoveRendFileUntimed(state, path);
    }
    RemoveRendPath(path);
    state.SetBytesProcessed(state.iterations() * kMp3Frames * 8);
}

// The 16-bit blocks the renderer hands its encoder: each float block
// dithered and converted as the renderer does it.
const std::vector<short>& RendDitheredPcm() {
    static const std::vector<short> pcm = [] {
        std::vector<short> all(static_cast<std::size_t>(2 * kMp3Frames));
        CDitherState dither;
        std::vector<float> block;
        for (std::int64_t done = 0; done < kMp3Frames; done += kRendBlock) {
            block = RendBlock();
            ApplyDither(&dither, block.data(), 2 * kRendBlock, 8, 2, kRendRate);
            FloatToInt16Block(all.data() + 2 * done, block.data(), 2 * kRendBlock, 32768.0, 2, 4);
        }
        return all;
    }();
    return pcm;
}

void BM_LameDirectBaseline(benchmark::State& state) {
    SetDitherAlgorithm(kDefaultDitherAlgorithm);
    const std::vector<short>& pcm = RendDitheredPcm();
    std::vector<unsigned char> encoded(kRendBlock * 5 / 4 + 7200);
    for (auto _ : state) {
        lame_global_flags* lame = lame_init();
        lame_set_num_channels(lame, 2);
        lame_set_in_samplerate(lame, kRendRate);
        lame_set_brate(lame, 128);
        lame_set_mode(lame, STEREO);
        // The renderer's defaults: no low-pass or high-pass filter.
        lame_set_lowpassfreq(lame, -1);
        lame_set_lowpasswidth(lame, -1);
        lame_set_highpassfreq(lame, -1);
        lame_set_highpasswidth(lame, -1);
        lame_set_quality(lame, 1);
        lame_init_params(lame);
        std::int64_t bytes = 0;
        for (std::int64_t done = 0; done < kMp3Frames; done += kRendBlock)
            bytes += lame_encode_buffer_interleaved(lame, const_cast<short*>(pcm.data()) + 2 * done, kRendBlock,
                                                    encoded.data(), static_cast<int>(encoded.size()));
        bytes += lame_encode_flush(lame, encoded.data(), static_cast<int>(encoded.size()));
        benchmark::DoNotOptimize(bytes);
        lame_close(lame);
    }
    state.SetBytesProcessed(state.iterations() * kMp3Frames * 8);
}

BENCHMARK(BM_FloatToInt24BlocksBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Wave24WriteOnlyReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WavRendererTo24Bit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LameDirectBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Mp3RendererAt128k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
