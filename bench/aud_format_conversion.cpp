// Converting a project's audio to another bit depth: ten minutes of 24-bit
// stereo at 44.1 kHz rewritten as 16 bits (dither switch on, as the command
// starts it) through the project conversion, against a plain file-to-file
// copy of the same audio in blocks of 32768 frames through the wave-file
// class. Goal: the conversion within 2 times the copy. Both go through the
// system cache.
#include <benchmark/benchmark.h>

#include <string>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_format_conversion.h"
#include "bench/wave_bench_source.h"
#include "platform/system/text.h"

namespace {

const wave_bench::Source& GetConvBenchFiles() {
    static wave_bench::Source files("depth-conversion", 41);
    return files;
}

void BM_ConvertProjectAudio24To16(benchmark::State& state) {
    const wave_bench::Source& files = GetConvBenchFiles();
    CRegion original;
    CAudEvent* clip = CAudEvent::Create();
    if (clip == nullptr || !wave_bench::WholeSourceBlock(files, &original)) {
        CAudEvent::Delete(clip);
        state.SkipWithError("open failed");
        return;
    }
    const std::u16string mono = files.Output("mono.wav");
    const std::u16string stereo = files.Output("stereo.wav");
    for (auto _ : state) {
        state.PauseTiming();
        clip->GetImp()->SetBlocks({original});
        state.ResumeTiming();
        if (BeginFormatConversion(mono.c_str(), 16, true, stereo.c_str()) != 1 ||
            AddEventToConversion(clip) != 1 || RunFormatConversion() != 1) {
            state.SkipWithError("conversion failed");
            break;
        }
    }
    // The converted file goes with the clip's last block (never saved).
    CAudEvent::Delete(clip);
    state.SetBytesProcessed(state.iterations() * std::int64_t{wave_bench::kFrames} * wave_bench::kFrameBytes);
}

void BM_CopyWaveFileBlocksForConversionBaseline(benchmark::State& state) {
    wave_bench::CopyBaseline(state, GetConvBenchFiles());
}

BENCHMARK(BM_CopyWaveFileBlocksForConversionBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ConvertProjectAudio24To16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
