// Rendering a clip into a new wave file: ten minutes of 24-bit stereo at
// 44.1 kHz mixed down to mono through RenderEventToWaveFile, against a plain
// file-to-file copy of the same audio in blocks of 32768 frames through the
// wave-file class. Goal: the render within 1.5 times the copy. Both go
// through the system cache.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_render.h"
#include "bench/wave_bench_source.h"
#include "platform/system/text.h"

namespace {

const wave_bench::Source& GetRenderBenchFiles() {
    static wave_bench::Source files("clip-render", 37);
    return files;
}

void BM_RenderClipStereoToMono(benchmark::State& state) {
    const wave_bench::Source& files = GetRenderBenchFiles();
    CRegion block;
    CAudEvent* clip = CAudEvent::Create();
    if (clip == nullptr || !wave_bench::WholeSourceBlock(files, &block)) {
        CAudEvent::Delete(clip);
        state.SkipWithError("open failed");
        return;
    }
    clip->GetImp()->SetBlocks({block});
    const std::u16string out = files.Output("mono.wav");
    for (auto _ : state) {
        if (!RenderEventToWaveFile(clip, wave_bench::kRate, out.c_str(), 1, nullptr, nullptr)) {
            state.SkipWithError("render failed");
            break;
        }
        state.PauseTiming();
        std::filesystem::remove(platform::text::toUtf8(out));
        state.ResumeTiming();
    }
    CAudEvent::Delete(clip);
    state.SetBytesProcessed(state.iterations() * std::int64_t{wave_bench::kFrames} * wave_bench::kFrameBytes);
}

void BM_CopyWaveFileBlocksForRenderBaseline(benchmark::State& state) {
    wave_bench::CopyBaseline(state, GetRenderBenchFiles());
}

BENCHMARK(BM_CopyWaveFileBlocksForRenderBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RenderClipStereoToMono)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
