// Reading the samples of ten minutes of embedded stereo 24-bit 48 kHz sound
// through the interchange reader, in the import's blocks of 16384 frames,
// against reading the same bytes with buffered stdio. Goal: at most 1.5x.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/omf/omf_reader.h"
#include "tests/support/omf_test_files.h"

namespace {

// Compares OfmReader's sample reads with fread over the same bytes of one generated file.
// OmfBenchFile writes that file once, on first use, and notes where the embedded samples begin;
// the reader finds them through the master mob, while stdio seeks straight to that offset. Both
// loops open the file anew each round, read blocks of equal size and report an error if the frame
// count falls short.
constexpr std::int64_t kOmfMediaReadFrames = 48000LL * 600;
constexpr std::size_t kFrameBytes = 6;
constexpr std::int64_t kBlockFrames = 16384;

struct OmfBenchFile {
    std::string path;
    std::uint64_t sampleOffset = 0;  // of the first sample in the file
    OmfBenchFile() {
        const char* base = std::getenv("TMPDIR");
        // The process id keeps two runs at the same time from sharing, or deleting, each other's
        // file.
        path = std::string(base && *base ? base : "/tmp") + "/vexil-bench-omf-" + std::to_string(::getpid()) + ".omf";
        test_omf::Bytes samples(static_cast<std::size_t>(kOmfMediaReadFrames) * kFrameBytes);
        // The product is formed before the shift and the low byte kept: i = 1 gives 324027, stored
        // as 187.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        test_omf::OmfBuilder b(2, true);
        const test_omf::Uid master{1, 1, 1}, file{1, 1, 2};
        const auto mob = b.mob("MMOB", master, "long");
        b.track(mob, 1, {48000, 1}, "",
                b.sourceClip("Sound", kOmfMediaReadFrames, {48000, 1}, file, 1, 0));
        b.fileMob(file, "WAVD", 48000);
        b.embed(file, test_omf::makeWave(2, 48000, 24, samples), false);
        // Gives back the 172,800,000 sample bytes before finish() builds the whole file in memory.
        samples.clear();
        samples.shrink_to_fit();
        const test_omf::Bytes bytes = b.finish();
        const char riff[] = {'R', 'I', 'F', 'F'};
        const auto at = std::search(bytes.begin(), bytes.end(), riff, riff + 4);
        // A plain wave header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk, 8 for
        // the data chunk's head. The offset holds only while makeWave writes that layout and no
        // earlier bytes in the file spell RIFF.
        sampleOffset = static_cast<std::uint64_t>(at - bytes.begin()) + 44;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~OmfBenchFile() { std::filesystem::remove(path); }
};

OmfBenchFile& benchFile() {
    static OmfBenchFile file;
    return file;
}

void BM_OmfReaderSamples(benchmark::State& state) {
    using namespace platform::omf;
    const OmfBenchFile& f = benchFile();
    std::vector<std::uint8_t> buffer(kBlockFrames * kFrameBytes);
    for (auto _ : state) {
        OmfReader reader;
        reader.beginSession();
        OmfHandle mob = 0;
        OmfMedia media = 0;
        // The mob id and track number must match the master mob built in OmfBenchFile.
        if (reader.openFile(f.path) != OmfStatus::Ok || reader.findMob({1, 1, 1}, mob) != OmfStatus::Ok ||
            reader.openMedia(mob, 1, media) != OmfStatus::Ok) {
            state.SkipWithError("open failed");
            return;
        }
        std::int64_t total = 0, got = 0;
        // The end shows as a read that yields no frames, so the loop makes one call more than
        // there are blocks. The total check catches a read that stops early.
        do {
            reader.readSamples(media, kBlockFrames, buffer.data(), buffer.size(), got);
            total += got;
        } while (got > 0);
        if (total != kOmfMediaReadFrames)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * kOmfMediaReadFrames *
                            static_cast<std::int64_t>(kFrameBytes));
}
BENCHMARK(BM_OmfReaderSamples)->Unit(benchmark::kMillisecond);

void BM_StdioSameBytes(benchmark::State& state) {
    const OmfBenchFile& f = benchFile();
    std::vector<std::uint8_t> buffer(kBlockFrames * kFrameBytes);
    for (auto _ : state) {
        std::FILE* file = std::fopen(f.path.c_str(), "rb");
        if (!file || std::fseek(file, static_cast<long>(f.sampleOffset), SEEK_SET) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        std::int64_t left = kOmfMediaReadFrames;
        while (left > 0) {
            // 28,800,000 frames make 1757 full blocks and a last one of 13,312.
            const std::size_t want = static_cast<std::size_t>(std::min(left, kBlockFrames));
            // With a whole frame as the item size, fread counts in frames. A short read leaves the
            // loop with left above zero, which is reported after the file is closed.
            if (std::fread(buffer.data(), kFrameBytes, want, file) != want)
                break;
            left -= static_cast<std::int64_t>(want);
        }
        std::fclose(file);
        if (left != 0)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * kOmfMediaReadFrames *
                            static_cast<std::int64_t>(kFrameBytes));
}
BENCHMARK(BM_StdioSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
