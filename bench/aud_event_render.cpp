// Rendering a clip into a new wave file: ten minutes of 24-bit stereo at
// 44.1 kHz mixed down to mono through RenderEventToWaveFile, against a plain
// file-to-file copy of the same audio in blocks of 32768 frames through the
// wave-file class. Goal: the render within 1.5 times the copy. Both go
// through the system cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_render.h"
#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"
#include "platform/system/text.h"

namespace {

constexpr std::int32_t kRenderRate = 44100;
constexpr std::int32_t kRenderFrames = 10 * 60 * kRenderRate;
constexpr std::int32_t kRenderBlock = 32768;

struct RenderBenchFiles {
    std::filesystem::path root;
    std::string source;
    RenderBenchFiles() {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        root = base != nullptr && *base != '\0' ? std::filesystem::path(base)
                                                : std::filesystem::temp_directory_path();
        root /= "clip-render-" + std::to_string(::getpid());
        std::filesystem::create_directories(root);
        source = (root / "source.wav").string();
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = kRenderRate;
        format.nBlockAlign = 6;
        format.nAvgBytesPerSec = kRenderRate * 6;
        format.wBitsPerSample = 24;
        const std::u16string name = platform::text::fromUtf8(source);
        CRiffWaveFile file;
        file.Open(name.c_str(), kWaveCreate, 6, kRenderFrames);
        file.SetFormat(&format);
        std::vector<unsigned char> block(std::size_t(kRenderBlock) * 6);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<unsigned char>(i * 37);
        for (std::int32_t at = 0; at < kRenderFrames; at += kRenderBlock)
            file.Write(block.data(), std::min(kRenderBlock, kRenderFrames - at));
        file.Close();
    }
    ~RenderBenchFiles() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::u16string Output(const char* leaf) const {
        return platform::text::fromUtf8((root / leaf).string());
    }
};

const RenderBenchFiles& GetRenderBenchFiles() {
    static RenderBenchFiles files;
    return files;
}

void BM_RenderClipStereoToMono(benchmark::State& state) {
    GetAudConfig().readCache = 1;
    const RenderBenchFiles& files = GetRenderBenchFiles();
    const std::u16string name = platform::text::fromUtf8(files.source);
    CFileRef* ref = CFileRef::Open(nullptr, name.c_str(), false);
    CAudEvent* clip = CAudEvent::Create();
    if (ref == nullptr || clip == nullptr) {
        state.SkipWithError("open failed");
        return;
    }
    CRegion block;
    block.SetFile(ref);
    block.fileOffset = 0;
    block.length = kRenderFrames;
    clip->GetImp()->SetBlocks({block});
    ref->Release();
    const std::u16string out = files.Output("mono.wav");
    for (auto _ : state) {
        if (!RenderEventToWaveFile(clip, kRenderRate, out.c_str(), 1, nullptr, nullptr)) {
            state.SkipWithError("render failed");
            break;
        }
        state.PauseTiming();
        std::filesystem::remove(platform::text::toUtf8(out));
        state.ResumeTiming();
    }
    CAudEvent::Delete(clip);
    state.SetBytesProcessed(state.iterations() * std::int64_t{kRenderFrames} * 6);
}

void BM_CopyWaveFileBlocksBaseline(benchmark::State& state) {
    const RenderBenchFiles& files = GetRenderBenchFiles();
    const std::u16string name = platform::text::fromUtf8(files.source);
    const std::u16string out = files.Output("copy.wav");
    std::vector<unsigned char> buffer(std::size_t(kRenderBlock) * 6);
    for (auto _ : state) {
        CRiffWaveFile source;
        CRiffWaveFile copy;
        if (FAILED(source.Open(name.c_str(), kWaveRead, 0, 0)) ||
            FAILED(copy.Open(out.c_str(), kWaveCreate, 6, kRenderFrames)) ||
            FAILED(copy.SetFormat(source.GetFormat()))) {
            state.SkipWithError("open failed");
            break;
        }
        for (std::int32_t at = 0; at < kRenderFrames; at += kRenderBlock) {
            const std::int32_t n = std::min(kRenderBlock, kRenderFrames - at);
            source.Read(at, 0, buffer.data(), n);
            copy.Write(buffer.data(), n);
        }
        copy.Close();
        state.PauseTiming();
        std::filesystem::remove(platform::text::toUtf8(out));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kRenderFrames} * 6);
}

BENCHMARK(BM_CopyWaveFileBlocksBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RenderClipStereoToMono)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
