// Wave-file throughput against libsndfile: one minute of 24-bit stereo at
// 48 kHz written and read in equal blocks, as raw bytes and through floats,
// in wall-clock time (a write's cost includes what the disk makes it wait).
// Goal: each of ours at most as slow as its libsndfile counterpart.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/sample_blocks.h"
#include "platform/system/text.h"

namespace {

// Runs the same write and read loops through CRiffWaveFile and through libsndfile, so that the
// results can be compared pair by pair. Four workers do the timing, each with a flag that chooses
// raw bytes or floats, and the thin BM_ functions at the end only pick worker and flag. The
// writers prepare their data before the timed loop and recreate their own file in each iteration.
// The readers share one file, which WaveBenchReadFile writes on its first call and a static object
// removes at exit.
constexpr std::int32_t kWaveBenchRate = 48000;
constexpr std::int32_t kWaveBenchChannels = 2;
// Two channels of 3 bytes each. A block of 8192 frames is therefore 16,384 samples or 49,152
// bytes, the size the buffers below are given.
constexpr std::int32_t kWaveBenchFrameBytes = 6;
constexpr std::int64_t kWaveBenchFrames = 60LL * kWaveBenchRate;
constexpr std::int32_t kWaveBenchBlock = 8192;  // frames per call, both sides
// 2 to the power 23, the magnitude of the lowest 24-bit value: 0.5 becomes 4,194,304, and the
// reader multiplies by the inverse.
constexpr double kWaveBenchScale = 8388608.0;

// An unset or empty VEXIL_TEST_TMP falls back to the system's temporary folder. The process id in
// the name keeps two runs at the same time from writing to one file.
std::string WaveBenchPath(const char* leaf) {
    const char* base = std::getenv("VEXIL_TEST_TMP");
    const std::filesystem::path root = base != nullptr && *base != '\0'
                                           ? std::filesystem::path(base)
                                           : std::filesystem::temp_directory_path();
    return (root / (std::string(leaf) + "-" + std::to_string(::getpid()) + ".wav")).string();
}

WAVEFORMATEX WaveBenchFormat() {
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = kWaveBenchChannels;
    f.nSamplesPerSec = kWaveBenchRate;
    f.nBlockAlign = kWaveBenchFrameBytes;
    f.nAvgBytesPerSec = kWaveBenchRate * kWaveBenchFrameBytes;
    f.wBitsPerSample = 24;
    return f;
}

std::vector<unsigned char> WaveBenchBytes() {
    std::vector<unsigned char> b(static_cast<std::size_t>(kWaveBenchBlock) * kWaveBenchFrameBytes);
    // The cast keeps the low byte, so the pattern repeats every 256 bytes: i = 20 gives 260,
    // stored as 4.
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<unsigned char>(i * 13);
    }
    return b;
}

std::vector<float> WaveBenchFloats() {
    std::vector<float> f(static_cast<std::size_t>(kWaveBenchBlock) * kWaveBenchChannels);
    for (std::size_t i = 0; i < f.size(); ++i) {
        // A ramp from -1.0 to 0.999 in steps of 0.001. It stops short of +1.0, which would scale
        // to 8,388,608, one above the largest 24-bit value. The index becomes an int before 1000
        // is taken off, as an unsigned subtraction would wrap for i below 1000.
        f[i] = static_cast<float>((static_cast<int>(i % 2000) - 1000) / 1000.0);
    }
    return f;
}

void WaveBenchOurs(benchmark::State& state, bool floats) {
    const std::u16string name = platform::text::fromUtf8(WaveBenchPath("vexil-write"));
    const auto bytes = WaveBenchBytes();
    const auto input = WaveBenchFloats();
    std::vector<unsigned char> packed(bytes.size());
    const WAVEFORMATEX format = WaveBenchFormat();
    for (auto _ : state) {
        CRiffWaveFile file;
        file.Open(name.c_str(), kWaveCreate, kWaveBenchFrameBytes, 0);
        file.SetFormat(&format);
        // Whole blocks are written until the minute is covered: 2,880,000 / 8192 is 351.6, so 352
        // calls. The libsndfile writer and the shared read file use the same loop and get the same
        // number of frames.
        for (std::int64_t done = 0; done < kWaveBenchFrames; done += kWaveBenchBlock) {
            if (floats) {
                // Converting to packed 24-bit is timed along with the write, since libsndfile also
                // converts inside sf_writef_float. The count is in samples here, but in frames for
                // Write.
                FloatToInt24Block(packed.data(), input.data(), kWaveBenchBlock * kWaveBenchChannels,
                                  kWaveBenchScale, 1, 0);
                file.Write(packed.data(), kWaveBenchBlock);
            } else {
                file.Write(bytes.data(), kWaveBenchBlock);
            }
        }
        file.Close();
    }
    state.SetBytesProcessed(state.iterations() * kWaveBenchFrames * kWaveBenchFrameBytes);
    // Removed only after the last iteration, so every iteration but the first creates the file
    // over the one before, on both sides.
    std::filesystem::remove(platform::text::toUtf8(name));
}

void WaveBenchTheirs(benchmark::State& state, bool floats) {
    const std::string path = WaveBenchPath("sndfile-write");
    const auto bytes = WaveBenchBytes();
    const auto input = WaveBenchFloats();
    for (auto _ : state) {
        SF_INFO info{};
        info.samplerate = kWaveBenchRate;
        info.channels = kWaveBenchChannels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        for (std::int64_t done = 0; done < kWaveBenchFrames; done += kWaveBenchBlock) {
            if (floats) {
                // This call counts frames while sf_write_raw counts bytes; both amount to one
                // block of 8192 frames.
                sf_writef_float(file, input.data(), kWaveBenchBlock);
            } else {
                sf_write_raw(file, bytes.data(), static_cast<sf_count_t>(bytes.size()));
            }
        }
        sf_close(file);
    }
    state.SetBytesProcessed(state.iterations() * kWaveBenchFrames * kWaveBenchFrameBytes);
    std::filesystem::remove(path);
}

// Removes the shared read file when the program ends.
struct WaveBenchCleanup {
    std::string path;
    // The path stays empty until the read file is complete, so a run without readers removes
    // nothing. The error code overload reports a failure without throwing, which in a destructor
    // would end the program.
    ~WaveBenchCleanup() {
        if (!path.empty()) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
};

// The file both readers read, written once.
const std::string& WaveBenchReadFile() {
    // Declared before the path because the initializer below stores the file name in it.
    static WaveBenchCleanup cleanup;
    // The initializer runs once, in whichever reader asks first, and before that reader's timed
    // loop. Both sides then read identical bytes.
    static const std::string path = [] {
        const std::string p = WaveBenchPath("read");
        const std::u16string name = platform::text::fromUtf8(p);
        const auto bytes = WaveBenchBytes();
        const WAVEFORMATEX format = WaveBenchFormat();
        CRiffWaveFile file;
        file.Open(name.c_str(), kWaveCreate, kWaveBenchFrameBytes, 0);
        file.SetFormat(&format);
        for (std::int64_t done = 0; done < kWaveBenchFrames; done += kWaveBenchBlock) {
            file.Write(bytes.data(), kWaveBenchBlock);
        }
        file.Close();
        cleanup.path = p;
        return p;
    }();
    return path;
}

void WaveBenchReadOurs(benchmark::State& state, bool floats) {
    const std::u16string name = platform::text::fromUtf8(WaveBenchReadFile());
    std::vector<unsigned char> bytes(static_cast<std::size_t>(kWaveBenchBlock) * kWaveBenchFrameBytes);
    std::vector<float> out(static_cast<std::size_t>(kWaveBenchBlock) * kWaveBenchChannels);
    for (auto _ : state) {
        CRiffWaveFile file;
        file.Open(name.c_str(), kWaveRead, 0, 0);
        file.Seek(0, 0);
        std::int32_t got = 0;
        // Each call continues where the last one stopped, and returns the frames it got. Zero at
        // the end of the file or a negative result ends the loop.
        while ((got = file.Read(0, 1, bytes.data(), kWaveBenchBlock)) > 0) {
            if (floats) {
                Int24ToFloatBlock(out.data(), bytes.data(), got * kWaveBenchChannels,
                                  1.0 / kWaveBenchScale);
            }
        }
        benchmark::DoNotOptimize(out.data());
        file.Close();
    }
    state.SetBytesProcessed(state.iterations() * kWaveBenchFrames * kWaveBenchFrameBytes);
}

void WaveBenchReadTheirs(benchmark::State& state, bool floats) {
    const std::string& path = WaveBenchReadFile();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(kWaveBenchBlock) * kWaveBenchFrameBytes);
    std::vector<float> out(static_cast<std::size_t>(kWaveBenchBlock) * kWaveBenchChannels);
    for (auto _ : state) {
        // libsndfile wants the format field zero when it opens a file for reading, and fills the
        // structure in itself.
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        sf_count_t got = 0;
        do {
            // The result is in frames for floats and in bytes for raw data, so it is only tested
            // for being above zero.
            got = floats ? sf_readf_float(file, out.data(), kWaveBenchBlock)
                         : sf_read_raw(file, bytes.data(), static_cast<sf_count_t>(bytes.size()));
        } while (got > 0);
        benchmark::DoNotOptimize(out.data());
        sf_close(file);
    }
    state.SetBytesProcessed(state.iterations() * kWaveBenchFrames * kWaveBenchFrameBytes);
}

void BM_WaveWriteRaw(benchmark::State& s) { WaveBenchOurs(s, false); }
void BM_SndfileWriteRaw(benchmark::State& s) { WaveBenchTheirs(s, false); }
void BM_WaveWriteFloat(benchmark::State& s) { WaveBenchOurs(s, true); }
void BM_SndfileWriteFloat(benchmark::State& s) { WaveBenchTheirs(s, true); }
void BM_WaveReadRaw(benchmark::State& s) { WaveBenchReadOurs(s, false); }
void BM_SndfileReadRaw(benchmark::State& s) { WaveBenchReadTheirs(s, false); }
void BM_WaveReadFloat(benchmark::State& s) { WaveBenchReadOurs(s, true); }
void BM_SndfileReadFloat(benchmark::State& s) { WaveBenchReadTheirs(s, true); }

// The fixed count of ten makes both sides of a pair move the same amount of data, and real time
// makes waits for the disk count in the throughput.
BENCHMARK(BM_WaveWriteRaw)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_SndfileWriteRaw)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_WaveWriteFloat)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_SndfileWriteFloat)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_WaveReadRaw)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_SndfileReadRaw)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_WaveReadFloat)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_SndfileReadFloat)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
