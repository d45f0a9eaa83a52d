// Reading a clip as floats: one minute of 16-bit stereo at 48 kHz in pieces
// of 4096 frames through CAudEvent::ReadFloatSamples against the least it
// can cost: a pread of each piece and Int16ToFloatBlock. Goal: within 1.2
// times the baseline. Both read through the system cache ("ReadCache" on).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/sample_blocks.h"
#include "platform/system/text.h"

namespace {

// Compares the clip's float reader with a bare read and conversion of the same wave file. The file
// is made on first use and shared by both benchmarks, which walk it from start to end in equal
// pieces and report the same byte count per pass, so their rates compare directly. The clip side
// goes through a file reference, a region and a clip, the baseline through a descriptor and the
// data offset found at set-up.
constexpr std::int32_t kReadRate = 48000;
constexpr std::int32_t kReadFrames = 60 * kReadRate;
// In frames: 2,880,000 frames make 703 full pieces and a last one of 512.
constexpr std::int32_t kReadPiece = 4096;

struct ReadBenchFile {
    std::string path;
    std::int64_t dataOffset = 0;
    ReadBenchFile() {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        const std::filesystem::path root = base != nullptr && *base != '\0'
                                               ? std::filesystem::path(base)
                                               : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(root);
        path = (root / ("clipread-" + std::to_string(::getpid()) + ".wav")).string();
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = kReadRate;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = kReadRate * 4;
        format.wBitsPerSample = 16;
        std::vector<std::int16_t> samples(std::size_t(kReadFrames) * 2);
        // Keeps the low 16 bits, giving a ramp that wraps: i = 1057 gives 32767, i = 1058 gives
        // -32738.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(i * 31);
        const std::u16string name = platform::text::fromUtf8(path);
        CRiffWaveFile file;
        file.Open(name.c_str(), kWaveCreate, 4, 0);
        file.SetFormat(&format);
        file.Write(samples.data(), kReadFrames);
        file.Close();
        // Reopened for reading only to learn where the samples start; the baseline needs that
        // offset to step over the header.
        CRiffWaveFile back;
        back.Open(name.c_str(), kWaveRead, 0, 0);
        dataOffset = back.GetDataOffset();
    }
    // Removes the file alone, since the folder may be the system's shared temporary one.
    ~ReadBenchFile() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

const ReadBenchFile& GetReadBenchFile() {
    static ReadBenchFile file;
    return file;
}

void BM_ClipReadFloat(benchmark::State& state) {
    GetAudConfig().readCache = 1;
    const std::u16string name = platform::text::fromUtf8(GetReadBenchFile().path);
    CFileRef* ref = CFileRef::Open(nullptr, name.c_str(), false);
    CAudEvent* clip = CAudEvent::Create();
    if (ref == nullptr || clip == nullptr) {
        state.SkipWithError("open failed");
        return;
    }
    CRegion block;
    block.SetFile(ref);
    block.fileOffset = 0;
    block.length = kReadFrames;
    clip->GetImp()->SetBlocks({block});
    // Gives back the reference that Open returned; from here on the region and the clip have to
    // keep the file open for the reads below.
    ref->Release();
    std::vector<float> out(std::size_t(kReadPiece) * 2);
    for (auto _ : state) {
        for (std::int32_t at = 0; at < kReadFrames; at += kReadPiece) {
            // The second argument is an end position, not a count: the last call asks for
            // 2,879,488 to 2,880,000.
            if (!clip->ReadFloatSamples(at, std::min(at + kReadPiece, kReadFrames), out.data())) {
                state.SkipWithError("read failed");
                break;
            }
            // Makes the compiler treat the buffer as used, so the work of filling it cannot be
            // dropped.
            benchmark::DoNotOptimize(out.data());
        }
    }
    CAudEvent::Delete(clip);
    state.SetBytesProcessed(state.iterations() * std::int64_t{kReadFrames} * 4);
}

void BM_PreadInt16ToFloatBaseline(benchmark::State& state) {
    const ReadBenchFile& file = GetReadBenchFile();
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::int16_t> raw(std::size_t(kReadPiece) * 2);
    std::vector<float> out(std::size_t(kReadPiece) * 2);
    for (auto _ : state) {
        for (std::int32_t at = 0; at < kReadFrames; at += kReadPiece) {
            const std::int32_t n = std::min(kReadPiece, kReadFrames - at);
            // Positions are in bytes, four to a stereo frame, counted from the start of the sample
            // data. A full piece is 16,384 bytes.
            const ssize_t got =
                ::pread(fd, raw.data(), std::size_t(n) * 4,
                        static_cast<off_t>(file.dataOffset + std::int64_t{at} * 4));
            // The count is in single samples, two bytes each, so a full piece converts 8192. The
            // factor takes -32768 to -1.0 and 16384 to 0.5.
            Int16ToFloatBlock(out.data(), raw.data(), static_cast<std::int32_t>(got / 2),
                              1.0 / 32768.0);
            benchmark::DoNotOptimize(out.data());
        }
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * std::int64_t{kReadFrames} * 4);
}

// No fixed pass count here: the library repeats each benchmark until its timing settles, and the
// byte totals scale with the passes made.
BENCHMARK(BM_PreadInt16ToFloatBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClipReadFloat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
