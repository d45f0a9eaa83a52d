// Loading a whole wave file into memory: ten minutes of 24-bit stereo at
// 48 kHz through a record's LoadRegion (page-locked buffer, floats) against
// the least it can cost: one pread of the samples and one Int24ToFloatBlock
// into one buffer. Goal: ours within 1.2 times the baseline. Both read
// through the system cache ("ReadCache" on), so that the disk does not decide.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/sample_blocks.h"
#include "platform/system/text.h"

namespace {

// Times two ways of turning the same 24-bit wave file into floats in memory. One shared
// MemBenchFile is written on first use, reopened to learn where its samples start, and deleted at
// exit. One benchmark opens a CFileRef and loads the whole region; the other reads the bytes from
// that offset with pread and converts them in one call. Both leave the freeing of the sample
// memory untimed and count raw file bytes, so their rates compare directly.
constexpr std::int32_t kMemBenchRate = 48000;
constexpr std::int32_t kMemBenchChannels = 2;
// Two channels of 3 bytes each.
constexpr std::int32_t kMemBenchFrameBytes = 6;
// 28,800,000 frames, which makes 172,800,000 bytes in the file and 57,600,000 floats; all three
// fit in 32 bits.
constexpr std::int32_t kMemBenchFrames = 10 * 60 * kMemBenchRate;
constexpr std::int32_t kMemBenchBlock = 8192;

// The file both sides read, written once and removed at exit.
struct MemBenchFile {
    std::string path;
    std::int64_t dataOffset = 0;
    MemBenchFile() {
        // An empty variable counts as unset and falls back to the system's temporary folder.
        const char* base = std::getenv("VEXIL_TEST_TMP");
        const std::filesystem::path root = base != nullptr && *base != '\0'
                                               ? std::filesystem::path(base)
                                               : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(root);
        // The process id keeps two runs at the same time from writing to one file.
        path = (root / ("memload-" + std::to_string(::getpid()) + ".wav")).string();
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = kMemBenchChannels;
        format.nSamplesPerSec = kMemBenchRate;
        format.nBlockAlign = kMemBenchFrameBytes;
        format.nAvgBytesPerSec = kMemBenchRate * kMemBenchFrameBytes;
        format.wBitsPerSample = 24;
        std::vector<unsigned char> block(static_cast<std::size_t>(kMemBenchBlock) *
                                         kMemBenchFrameBytes);
        // 29 is odd, so the low byte takes all 256 values before it repeats.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<unsigned char>(i * 29);
        const std::u16string name = platform::text::fromUtf8(path);
        CRiffWaveFile file;
        file.Open(name.c_str(), kWaveCreate, kMemBenchFrameBytes, 0);
        file.SetFormat(&format);
        // 3516 writes: 3515 full blocks and a last one of 5120 frames.
        for (std::int32_t done = 0; done < kMemBenchFrames; done += kMemBenchBlock)
            file.Write(block.data(), std::min(kMemBenchBlock, kMemBenchFrames - done));
        file.Close();
        // Reopened only after Close, so the offset is read from the finished file.
        CRiffWaveFile back;
        back.Open(name.c_str(), kWaveRead, 0, 0);
        dataOffset = back.GetDataOffset();
    }
    ~MemBenchFile() {
        // The error_code overload does not throw, so a failed removal cannot end the program from
        // a destructor.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

const MemBenchFile& GetMemBenchFile() {
    // Both benchmarks make their first call ahead of the timed loop, so writing the file is not
    // measured.
    static MemBenchFile file;
    return file;
}

void BM_LoadRegionWholeFile(benchmark::State& state) {
    // Set before the loop so that each open already finds it.
    GetAudConfig().readCache = 1;
    const std::u16string name = platform::text::fromUtf8(GetMemBenchFile().path);
    for (auto _ : state) {
        CFileRef* ref = CFileRef::Open(nullptr, name.c_str(), false);
        if (ref == nullptr || ref->LoadRegion(0, kMemBenchFrames) != 1) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(ref->GetLoadedRegion(0, nullptr, nullptr));
        state.PauseTiming();
        ref->Release();  // freeing is not part of loading
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kMemBenchFrames} *
                            kMemBenchFrameBytes);
}

void BM_PreadAndConvertBaseline(benchmark::State& state) {
    const MemBenchFile& file = GetMemBenchFile();
    const std::size_t rawBytes = static_cast<std::size_t>(kMemBenchFrames) * kMemBenchFrameBytes;
    const std::size_t samples = static_cast<std::size_t>(kMemBenchFrames) * kMemBenchChannels;
    for (auto _ : state) {
        const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        // Plain new[] leaves the memory unset, where make_unique would zero it and add a pass over
        // both buffers to the baseline.
        std::unique_ptr<unsigned char[]> raw(new unsigned char[rawBytes]);
        std::unique_ptr<float[]> floats(new float[samples]);
        std::size_t done = 0;
        // pread may return fewer bytes than asked for, so each round continues at done; 0 (end of
        // file) and -1 (error) both end the loop.
        while (done < rawBytes) {
            const ssize_t n = ::pread(fd, raw.get() + done, rawBytes - done,
                                      static_cast<off_t>(file.dataOffset + done));
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        // The count is in samples, not frames. The scale maps -8388608 to -1.0 and 8388607 to just
        // under 1.0.
        Int24ToFloatBlock(floats.get(), raw.get(), static_cast<std::int32_t>(samples),
                          1.0 / 8388608.0);
        benchmark::DoNotOptimize(floats.get());
        ::close(fd);
        state.PauseTiming();
        // Freed while paused, to match the untimed Release in the other benchmark.
        floats.reset();
        raw.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rawBytes));
}

// Wall time is used because CPU time would leave out any waiting for the disk.
BENCHMARK(BM_PreadAndConvertBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadRegionWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
