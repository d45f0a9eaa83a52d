// Writing takes inside the processing cycle: one 64-frame buffer of each of
// eight stereo inputs at 24 bits, every side and pair armed (24 take files),
// packed and split into planes and handed to write-behind. The counter
// "of_period" is the time a cycle spends as a share of the 1.33 ms period of
// 64 frames at 48 kHz; the halves are written outside the timed part.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/data/riff_wave_file.h"
#include "audio/engine/take_recorder.h"
#include "platform/system/text.h"

namespace {

// Each input has three choices, its two sides and the pair, so input i owns choices 3 * i to 3 * i
// + 2.
constexpr std::int32_t kTakeWritesInputs = 8;
constexpr std::int32_t kTakeWritesFrames = 64;
constexpr double kTakeWritesPeriodSeconds = 64.0 / 48000.0;

// Answers the recorder with fixed values, so neither a transport nor a document is needed. Only
// the file number and the failure flag change during a run.
class BenchTakeContext final : public CTakeRecorder::Context {
public:
    bool IsScrubbing() override { return false; }
    void GetLoopRange(std::int32_t* start, std::int32_t* end) override {
        *start = -1;
        *end = -1;
    }
    std::int32_t PlayPosition() override { return 0; }
    bool IsTransportActive() override { return false; }
    std::int32_t InputChoiceCount() override { return 3 * kTakeWritesInputs; }
    std::int32_t BufferFrames() override { return kTakeWritesFrames; }
    HRESULT DocumentStatus() override { return S_OK; }
    // Always reports 2^40 bytes, whatever the real disk has left.
    HRESULT FreeDiskBytes(std::uint64_t* bytes) override {
        *bytes = 1ull << 40;
        return S_OK;
    }
    void ReportError(std::uint32_t) override {}
    void SetRecordingFailed(bool f) override { failed = f; }
    bool IsRecordingFailed() override { return failed; }
    void InputShape(std::int32_t, std::int32_t* c, std::int32_t* wp) override {
        *c = 2;
        *wp = 0;
    }
    // The 24 bits here, in DocumentFormat and in the WriteTakes call must agree with the three
    // bytes per sample of the benchmark's buffer.
    std::int32_t EngineBits() override { return 24; }
    HRESULT DocumentFormat(std::int32_t* rate, std::int32_t* bits) override {
        *rate = 48000;
        *bits = 24;
        return S_OK;
    }
    // The number is raised before use, so each call names a new file, starting at bench1.wav.
    HRESULT CreateTakePath(std::u16string* path) override {
        *path = platform::text::fromUtf8(
            (folder / ("bench" + std::to_string(++named) + ".wav")).string());
        return S_OK;
    }

    // Must be set before the first take path is asked for.
    std::filesystem::path folder;
    std::int32_t named = 0;
    bool failed = false;
};

void BM_WriteTakes8Stereo24Bit(benchmark::State& state) {
    // mkdtemp replaces the X's in place, so `pattern` afterwards holds the real folder name, used
    // for the takes and for the removal at the end.
    std::string pattern = (std::filesystem::temp_directory_path() / "take-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    BenchTakeContext context;
    context.folder = pattern;
    {
        // The inner block destroys the recorder before its folder is removed, while the context it
        // points to is still alive.
        CTakeRecorder recorder;
        recorder.SetContext(&context);
        recorder.AllocateSlots(3 * kTakeWritesInputs);
        for (std::int32_t choice = 0; choice < 3 * kTakeWritesInputs; ++choice) {
            recorder.SetArmed(choice, true);
        }
        if (FAILED(recorder.OpenTakeFiles())) {
            // There is no return here: after SkipWithError the timed loop runs no iterations, and
            // control still reaches the clean-up below.
            state.SkipWithError("take files not opened");
        }
        // 64 frames * 2 channels * 3 bytes = 384 bytes, reused for all inputs.
        std::vector<unsigned char> buffer(static_cast<std::size_t>(kTakeWritesFrames) * 2 * 3);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            buffer[i] = static_cast<unsigned char>(i * 37);
        }
        for (auto _ : state) {
            for (std::int32_t input = 0; input < kTakeWritesInputs; ++input) {
                // The second argument is the input's first choice: input 2 starts at choice 6.
                benchmark::DoNotOptimize(recorder.WriteTakes(input, 3 * input, buffer.data(),
                                                             kTakeWritesFrames, 0, 24, nullptr));
            }
            // Looked at once per cycle, after all eight inputs; the timer is paused only when
            // something is pending, since pausing has a cost of its own.
            if (GetPendingHalves() > 0) {
                state.PauseTiming();
                FlushPending();
                state.ResumeTiming();
            }
        }
        if (context.failed) {
            state.SkipWithError("a take could not be written");
        }
        // A fraction, not a percentage: 13.3 us per cycle reads as 0.01.
        state.counters["of_period"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * kTakeWritesPeriodSeconds,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        recorder.DiscardTakes();
    }
    std::error_code ec;
    // With the error code passed, a failed removal does not throw, and the result is ignored.
    std::filesystem::remove_all(pattern, ec);
}
// The fixed count bounds the disk space: 6,144 bytes per cycle over 20,000 cycles is about 123 MB,
// or some 27 seconds of audio.
BENCHMARK(BM_WriteTakes8Stereo24Bit)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
