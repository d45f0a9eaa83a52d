// The source of the wave-file benchmarks: ten minutes of 24-bit stereo at
// 44.1 kHz in a folder of its own (below VEXIL_TEST_TMP when set), removed
// with the object, and the baseline they are measured against: a plain
// file-to-file copy in blocks of 32768 frames through the wave-file class.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/file_ref.h"
#include "audio/data/region.h"
#include "audio/data/riff_wave_file.h"
#include "platform/system/text.h"

namespace wave_bench {

inline constexpr std::int32_t kRate = 44100;
inline constexpr std::int32_t kFrames = 10 * 60 * kRate;
inline constexpr std::int32_t kBlock = 32768;
inline constexpr std::int32_t kFrameBytes = 6;

struct Source {
    std::filesystem::path root;
    std::u16string path;

    // `pattern` varies the bytes so that benchmarks do not share a cache.
    Source(const char* folder, unsigned pattern) {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        root = base != nullptr && *base != '\0' ? std::filesystem::path(base)
                                                : std::filesystem::temp_directory_path();
        root /= std::string(folder) + "-" + std::to_string(::getpid());
        std::filesystem::create_directories(root);
        path = platform::text::fromUtf8((root / "source.wav").string());
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = kRate;
        format.nBlockAlign = kFrameBytes;
        format.nAvgBytesPerSec = kRate * kFrameBytes;
        format.wBitsPerSample = 24;
        CRiffWaveFile file;
        file.Open(path.c_str(), kWaveCreate, kFrameBytes, kFrames);
        file.SetFormat(&format);
        std::vector<unsigned char> block(std::size_t(kBlock) * kFrameBytes);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<unsigned char>(i * pattern);
        for (std::int32_t at = 0; at < kFrames; at += kBlock)
            file.Write(block.data(), std::min(kBlock, kFrames - at));
        file.Close();
    }
    ~Source() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::u16string Output(const char* leaf) const {
        return platform::text::fromUtf8((root / leaf).string());
    }
};

// One block over the whole source, read through the system cache; false
// when the file cannot be opened.
inline bool WholeSourceBlock(const Source& source, CRegion* block) {
    GetAudConfig().readCache = 1;
    CFileRef* ref = CFileRef::Open(nullptr, source.path.c_str(), false);
    if (ref == nullptr)
        return false;
    block->SetFile(ref);
    block->fileOffset = 0;
    block->length = kFrames;
    ref->Release();
    return true;
}

// A wave file copied block by block into a new one through the wave-file
// class, once per iteration; the copy is removed outside the timing.
inline void CopyWaveBlocks(benchmark::State& state, const std::u16string& from,
                           const std::u16string& to, std::int32_t frameBytes, std::int32_t frames) {
    std::vector<unsigned char> buffer(std::size_t(kBlock) * std::size_t(frameBytes));
    for (auto _ : state) {
        CRiffWaveFile in;
        CRiffWaveFile copy;
        if (FAILED(in.Open(from.c_str(), kWaveRead, 0, 0)) ||
            FAILED(copy.Open(to.c_str(), kWaveCreate, frameBytes, frames)) ||
            FAILED(copy.SetFormat(in.GetFormat()))) {
            state.SkipWithError("open failed");
            break;
        }
        for (std::int32_t at = 0; at < frames; at += kBlock) {
            const std::int32_t n = std::min(kBlock, frames - at);
            in.Read(at, 0, buffer.data(), n);
            copy.Write(buffer.data(), n);
        }
        copy.Close();
        state.PauseTiming();
        std::filesystem::remove(platform::text::toUtf8(to));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{frames} * frameBytes);
}

// The baseline: the source copied block by block into a new wave file.
inline void CopyBaseline(benchmark::State& state, const Source& source) {
    CopyWaveBlocks(state, source.path, source.Output("copy.wav"), kFrameBytes, kFrames);
}

}  // namespace wave_bench
