// Converting a project's audio to another bit depth: ten minutes of 24-bit
// stereo at 44.1 kHz rewritten as 16 bits (dither switch on, as the command
// starts it) through the project conversion, against a plain file-to-file
// copy of the same audio in blocks of 32768 frames through the wave-file
// class. Goal: the conversion within 2 times the copy. Both go through the
// system cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_format_conversion.h"
#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"
#include "platform/system/text.h"

namespace {

constexpr std::int32_t kConvRate = 44100;
constexpr std::int32_t kConvFrames = 10 * 60 * kConvRate;
constexpr std::int32_t kConvBlock = 32768;

struct ConvBenchFiles {
    std::filesystem::path root;
    std::string source;
    ConvBenchFiles() {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        root = base != nullptr && *base != '\0' ? std::filesystem::path(base)
                                                : std::filesystem::temp_directory_path();
        root /= "depth-conversion-" + std::to_string(::getpid());
        std::filesystem::create_directories(root);
        source = (root / "source.wav").string();
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = kConvRate;
        format.nBlockAlign = 6;
        format.nAvgBytesPerSec = kConvRate * 6;
        format.wBitsPerSample = 24;
        const std::u16string name = platform::text::fromUtf8(source);
        CRiffWaveFile file;
        file.Open(name.c_str(), kWaveCreate, 6, kConvFrames);
        file.SetFormat(&format);
        std::vector<unsigned char> block(std::size_t(kConvBlock) * 6);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<unsigned char>(i * 41);
        for (std::int32_t at = 0; at < kConvFrames; at += kConvBlock)
            file.Write(block.data(), std::min(kConvBlock, kConvFrames - at));
        file.Close();
    }
    ~ConvBenchFiles() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::u16string Output(const char* leaf) const {
        return platform::text::fromUtf8((root / leaf).string());
    }
};

const ConvBenchFiles& GetConvBenchFiles() {
    static ConvBenchFiles files;
    return files;
}

void BM_ConvertProjectAudio24To16(benchmark::State& state) {
    GetAudConfig().readCache = 1;
    const ConvBenchFiles& files = GetConvBenchFiles();
    const std::u16string name = platform::text::fromUtf8(files.source);
    CFileRef* ref = CFileRef::Open(nullptr, name.c_str(), false);
    CAudEvent* clip = CAudEvent::Create();
    if (ref == nullptr || clip == nullptr) {
        state.SkipWithError("open failed");
        return;
    }
    CRegion original;
    original.SetFile(ref);
    original.fileOffset = 0;
    original.length = kConvFrames;
    ref->Release();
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
    state.SetBytesProcessed(state.iterations() * std::int64_t{kConvFrames} * 6);
}

void BM_CopyWaveFileBlocksBaseline(benchmark::State& state) {
    const ConvBenchFiles& files = GetConvBenchFiles();
    const std::u16string name = platform::text::fromUtf8(files.source);
    const std::u16string out = files.Output("copy.wav");
    std::vector<unsigned char> buffer(std::size_t(kConvBlock) * 6);
    for (auto _ : state) {
        CRiffWaveFile source;
        CRiffWaveFile copy;
        if (FAILED(source.Open(name.c_str(), kWaveRead, 0, 0)) ||
            FAILED(copy.Open(out.c_str(), kWaveCreate, 6, kConvFrames)) ||
            FAILED(copy.SetFormat(source.GetFormat()))) {
            state.SkipWithError("open failed");
            break;
        }
        for (std::int32_t at = 0; at < kConvFrames; at += kConvBlock) {
            const std::int32_t n = std::min(kConvBlock, kConvFrames - at);
            source.Read(at, 0, buffer.data(), n);
            copy.Write(buffer.data(), n);
        }
        copy.Close();
        state.PauseTiming();
        std::filesystem::remove(platform::text::toUtf8(out));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kConvFrames} * 6);
}

BENCHMARK(BM_CopyWaveFileBlocksBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ConvertProjectAudio24To16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
