// Offline effects over ten minutes of 16-bit stereo at 44.1 kHz: a linear
// fade and a four-section equaliser (a band pass of order 2) applied to one
// clip into a new file, against a plain copy of the same audio in blocks of
// 32768 frames through the wave-file class. Goals: the fade within 1.5 times
// the copy, the equaliser within 3 times. Everything reads through the
// system cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_fx_eq.h"
#include "audio/data/aud_fx_gain.h"
#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"
#include "bench/wave_bench_source.h"
#include "platform/system/text.h"
#include "tests/Automation/fake_automation_doc.h"

namespace {

// Measures effects that rewrite a whole clip against a block copy of the same source file. FxBench
// builds the source, the audio folder and the document once, on first use, and all three
// benchmarks share them until the process exits. RunFxOverClip wraps the source in a clip, and
// before each timed pass it puts the original region back and makes a new effect. Only
// ApplyToEvent is timed there.
constexpr std::int32_t kFxRate = 44100;
// 26,460,000 frames, or 105,840,000 bytes at 4 bytes a frame.
constexpr std::int32_t kFxFrames = 10 * 60 * kFxRate;
constexpr std::int32_t kFxBlock = 32768;
constexpr std::int32_t kFxFrameBytes = 4;

struct FxBenchSetup {
    std::filesystem::path root;
    std::u16string source;
    automation_test::FakeAutomationDoc automation;
    CAudDocument* document = nullptr;

    FxBenchSetup() {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        // An unset or empty variable falls back to the system's temporary folder. The process id
        // added below keeps runs going on at the same time out of each other's files.
        root = base != nullptr && *base != '\0' ? std::filesystem::path(base)
                                                : std::filesystem::temp_directory_path();
        root /= "offline-fx-" + std::to_string(::getpid());
        std::filesystem::create_directories(root / "audio");
        source = platform::text::fromUtf8((root / "source.wav").string());
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = kFxRate;
        format.nBlockAlign = kFxFrameBytes;
        format.nAvgBytesPerSec = kFxRate * kFxFrameBytes;
        format.wBitsPerSample = 16;
        CRiffWaveFile file;
        file.Open(source.c_str(), kWaveCreate, kFxFrameBytes, kFxFrames);
        file.SetFormat(&format);
        std::vector<std::int16_t> block(std::size_t(kFxBlock) * 2);
        // Values run from -20000 to 19999: i = 1 gives 7919 - 20000 = -12081. The subtraction
        // wraps in the unsigned type, and the cast to 16 bits restores the negative number.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::int16_t>((i * 7919) % 40000 - 20000);
        // The length is no multiple of the block: 807 full blocks leave 16,224 frames, which the
        // minimum picks for the last write.
        for (std::int32_t at = 0; at < kFxFrames; at += kFxBlock)
            file.Write(block.data(), std::min(kFxBlock, kFxFrames - at));
        // The file is closed before any benchmark opens it for reading.
        file.Close();
        GetAudConfig().readCache = 1;
        // A null document is kept here and reported later by RunFxOverClip, as the constructor has
        // no benchmark state to mark as failed.
        document = CAudDocument::Create(&automation, kFxRate, 16, 0, nullptr);
        if (document != nullptr)
            document->SetAudioFolder(platform::text::fromUtf8((root / "audio").string()).c_str());
    }
    // The document goes before the folder its audio files lie in. Passing an error code keeps a
    // failed removal from throwing out of the destructor.
    ~FxBenchSetup() {
        if (document != nullptr)
            document->Delete();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

FxBenchSetup& FxBench() {
    static FxBenchSetup setup;
    return setup;
}

void BM_CopyStereo16Baseline(benchmark::State& state) {
    FxBenchSetup& setup = FxBench();
    wave_bench::CopyWaveBlocks(state, setup.source,
                               platform::text::fromUtf8((setup.root / "copy.wav").string()),
                               kFxFrameBytes, kFxFrames);
}

// Runs `make`'s effect over the whole clip once per iteration; the written
// file goes with the clip's blocks when they are put back.
template <class MakeFx>
void RunFxOverClip(benchmark::State& state, MakeFx make) {
    FxBenchSetup& setup = FxBench();
    CFileRef* ref = CFileRef::Open(nullptr, setup.source.c_str(), false);
    CAudEvent* clip = CAudEvent::Create();
    // Any of the three may have failed on its own, so what was obtained is given back before the
    // run is marked as failed.
    if (setup.document == nullptr || ref == nullptr || clip == nullptr) {
        if (ref != nullptr)
            ref->Release();
        CAudEvent::Delete(clip);
        state.SkipWithError("set-up failed");
        return;
    }
    CRegion whole;
    whole.SetFile(ref);
    whole.fileOffset = 0;
    whole.length = kFxFrames;
    // The region holds the file from here on, so the reference from Open is no longer needed.
    ref->Release();
    CAudEventInTrack entry(clip, 0);
    for (auto _ : state) {
        state.PauseTiming();
        // Without this each pass would work on the output of the one before, and fades would pile
        // up. Resetting the blocks and making the effect both happen with the timer stopped.
        clip->GetImp()->SetBlocks({whole});
        std::unique_ptr<CAudFx> fx = make();
        state.ResumeTiming();
        if (!fx->ApplyToEvent(setup.document, u"bench", 0, &entry, 0, -1)) {
            state.SkipWithError("apply failed");
            break;
        }
    }
    CAudEvent::Delete(clip);
    // Counts the clip's audio once per pass, though the effect both reads and writes it.
    state.SetBytesProcessed(state.iterations() * std::int64_t{kFxFrames} * kFxFrameBytes);
}

void BM_FadeStereo16(benchmark::State& state) {
    RunFxOverClip(state, [] { return std::make_unique<CAudFxFade>(GetStockGainCurve(3)); });
}

void BM_EqFourSectionsStereo16(benchmark::State& state) {
    // Static storage lets the lambda use the array without capturing it. It is passed without a
    // count, with an all-zero entry last.
    static const EqBand bands[] = {{1, 2, 500, 2000, 2, 0, -96}, {0, 0, 0, 0, 0, 0, 0}};
    RunFxOverClip(state, [] { return std::make_unique<CAudFxEq>(kFxRate, bands); });
}

// Real time is used so that waiting on files counts. Three fixed passes mean 317,520,000 bytes of
// source audio per benchmark, whatever its speed.
BENCHMARK(BM_CopyStereo16Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FadeStereo16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EqFourSectionsStereo16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
