// Building a waveform picture: ten minutes of 16-bit stereo at 44.1 kHz
// reduced into a ".WOV" file through its mapping (create, every renderer
// step, close) against a plain min/max loop over the same audio file mapped
// into memory, writing entries into a buffer. Goal: building at most twice
// the loop's time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/wave_picture.h"
#include "platform/system/text.h"

namespace {

// Compares building a picture file through CFileRef with the least work that yields similar data,
// a min/max loop over the mapped audio. Both benchmarks use one generated wave file, held by a
// function-local static that is built on first use and deleted at exit. Its constructor also sets
// the global audio settings for picture folder, zoom and cache, so PictureBench must be called
// before the file is opened. Both report the same number of bytes per iteration, which lets their
// rates be compared directly.
constexpr std::int32_t kPictureBenchFrames = 10 * 60 * 44100;
// Frames per entry: 26,460,000 / 128 gives 206,718 full entries with 96 frames left over.
constexpr std::int32_t kPictureBenchZoom = 128;

struct PictureBenchFiles {
    std::filesystem::path folder;
    std::u16string audio;
    PictureBenchFiles() {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        const std::filesystem::path root = base != nullptr && *base != '\0'
                                               ? std::filesystem::path(base)
                                               : std::filesystem::temp_directory_path();
        folder = root / ("picture-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "pics");
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = 44100;
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = 44100 * 4;
        std::vector<std::int16_t> block(2 * 8192);
        // The remainder is 0 to 30,010, so samples lie between -15,005 and 15,005. The subtraction
        // is unsigned and wraps, and the cast brings back the negative value: i = 1 gives 7919 -
        // 15,005 = -7086.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::int16_t>((i * 7919) % 30011 - 15005);
        audio = platform::text::fromUtf8((folder / "minute.wav").string());
        CRiffWaveFile file;
        file.Open(audio.c_str(), kWaveCreate, 4, 0);
        file.SetFormat(&format);
        // The last block is cut to the frames that remain: 3229 full blocks, then 8032 frames.
        for (std::int32_t done = 0; done < kPictureBenchFrames; done += 8192)
            file.Write(block.data(), std::min(8192, kPictureBenchFrames - done));
        file.Close();
        GetAudConfig().pictureDir = platform::text::fromUtf8((folder / "pics").string());
        GetAudConfig().picCacheZoom = kPictureBenchZoom;
        // Through the system cache, as the mapped loop reads it.
        GetAudConfig().readCache = 1;
    }
    ~PictureBenchFiles() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

PictureBenchFiles& PictureBench() {
    static PictureBenchFiles files;
    return files;
}

bool PictureBenchHeld() {
    return true;  // the benchmark runs the steps itself
}

void BM_BuildPicture(benchmark::State& state) {
    PictureBenchFiles& files = PictureBench();
    // The query is in place before the file is opened, and is cleared only after the renderer has
    // been stopped.
    CFileRef::GetRenderer().SetTransportQuery(&PictureBenchHeld);
    CFileRef* ref = CFileRef::Open(nullptr, files.audio.c_str(), false);
    for (auto _ : state) {
        ref->EnsurePicture();
        ref->CreatePictureFile();
        // A result of 0 asks for another step; anything else ends the loop.
        while (ref->RenderStep() == 0) {
        }
        ref->ClosePicture(false);
        state.PauseTiming();
        // Dropping the picture, outside the timing, makes the next iteration build it anew.
        ref->DiscardPicture();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPictureBenchFrames) *
                            4);
    ref->Release();
    CFileRef::GetRenderer().Stop();
    CFileRef::GetRenderer().SetTransportQuery(nullptr);
}
BENCHMARK(BM_BuildPicture)->Unit(benchmark::kMillisecond);

void BM_PlainMinMaxLoop(benchmark::State& state) {
    PictureBenchFiles& files = PictureBench();
    const int fd = ::open(platform::text::toUtf8(files.audio).c_str(), O_RDONLY);
    struct stat st {};
    ::fstat(fd, &st);
    void* view =
        ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    // The samples are taken to start one system page into the file, after the header.
    const auto* samples =
        reinterpret_cast<const std::int16_t*>(static_cast<const char*>(view) + GetSystemPageSize());
    // Four values per entry, with one entry more than the loop fills, as it skips the incomplete
    // group at the end.
    std::vector<std::int16_t> entries(4 * (kPictureBenchFrames / kPictureBenchZoom + 1));
    for (auto _ : state) {
        std::int16_t* out = entries.data();
        for (std::int32_t f = 0; f + kPictureBenchZoom <= kPictureBenchFrames;
             f += kPictureBenchZoom, out += 4) {
            // Each starts at the opposite extreme, so the first sample replaces both the minimum
            // and the maximum.
            std::int16_t lo0 = 32767, lo1 = 32767, hi0 = -32768, hi1 = -32768;
            const std::int16_t* s = samples + 2 * f;
            for (std::int32_t i = 0; i < kPictureBenchZoom; ++i) {
                lo0 = std::min(lo0, s[2 * i]);
                hi0 = std::max(hi0, s[2 * i]);
                lo1 = std::min(lo1, s[2 * i + 1]);
                hi1 = std::max(hi1, s[2 * i + 1]);
            }
            // Both channels' minima come first, then both maxima.
            out[0] = lo0;
            out[1] = lo1;
            out[2] = hi0;
            out[3] = hi1;
        }
        benchmark::DoNotOptimize(entries.data());
        // Together with the line above, this forces the entries to be really written to memory in
        // each iteration.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPictureBenchFrames) *
                            4);
    ::munmap(view, static_cast<std::size_t>(st.st_size));
    ::close(fd);
}
BENCHMARK(BM_PlainMinMaxLoop)->Unit(benchmark::kMillisecond);

}  // namespace
