// Streaming clip frames for the mixer.
//  - BM_HeldGrooveClips: 64 groove clips held in memory (shortened,
//    lengthened, pitched) render one 64-frame period each. Goal: the whole
//    period under 10 % of its 1.33 ms deadline (64 frames at 48 kHz), i.e.
//    133 us per iteration.
//  - BM_StreamFromPoolSlots against BM_PoolSlotMemcpy: an ordinary clip read
//    from a disk-read pool slot by a stream that copies each piece, against a
//    plain memcpy of the same bytes. Goal: at least 0.8 times its throughput.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/aud_event.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"
#include "platform/system/text.h"

namespace {

constexpr std::int32_t kGrooveBenchRate = 44100;
constexpr std::int32_t kGrooveBenchFrames = 88200;  // two-second loops
constexpr std::int32_t kGrooveBenchPeriod = 64;
constexpr int kGrooveBenchClips = 64;

std::filesystem::path GrooveBenchFolder() {
    const char* base = std::getenv("VEXIL_TEST_TMP");
    const std::filesystem::path root = base != nullptr && *base != '\0'
                                           ? std::filesystem::path(base)
                                           : std::filesystem::temp_directory_path();
    const std::filesystem::path folder = root / ("groove-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

std::u16string GrooveBenchWave(const std::filesystem::path& folder, const std::string& leaf,
                               std::uint16_t channels, std::int32_t frames) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = kGrooveBenchRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<std::uint16_t>(2 * channels);
    format.nAvgBytesPerSec = kGrooveBenchRate * format.nBlockAlign;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((i * 7919) % 30011 - 15005);
    const std::u16string path = platform::text::fromUtf8((folder / leaf).string());
    CRiffWaveFile file;
    file.Open(path.c_str(), kWaveCreate, format.nBlockAlign, 0);
    file.SetFormat(&format);
    file.Write(samples.data(), frames);
    file.Close();
    return path;
}

struct GrooveBenchClipDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};

std::int32_t GrooveBenchSink(StreamDeliveryRecord* record) {
    benchmark::DoNotOptimize(record->pieceData);
    return record->framesInPiece;
}

// A held groove clip over its own file.
std::unique_ptr<CAudEvent, GrooveBenchClipDeleter> GrooveBenchClip(const std::u16string& path,
                                                                   double pitch) {
    std::unique_ptr<CAudEvent, GrooveBenchClipDeleter> clip(CAudEvent::Create());
    CRegion block;
    block.BindToFile(nullptr, path.c_str());
    clip->GetImp()->SetBlocks({block});
    clip->GetImp()->grooveFlag = 1;
    clip->GetImp()->pitchRatio = pitch;
    clip->GetImp()->pan = 0.3f;
    clip->GetImp()->gain = 0.8f;
    clip->GetImp()->GetBlock(0).file->LoadRegion(0, kGrooveBenchFrames);
    return clip;
}

void BM_HeldGrooveClips(benchmark::State& state) {
    const std::filesystem::path folder = GrooveBenchFolder();
    PrepareGrooveStreaming(kGrooveBenchRate);
    std::vector<std::unique_ptr<CAudEvent, GrooveBenchClipDeleter>> clips;
    std::vector<std::int32_t> targets;
    for (int i = 0; i < kGrooveBenchClips; ++i) {
        const std::u16string path = GrooveBenchWave(folder, "loop" + std::to_string(i) + ".wav",
                                                    i % 2 == 0 ? 2 : 1, kGrooveBenchFrames);
        // A third shortened, a third lengthened, a third pitched.
        const int kind = i % 3;
        clips.push_back(GrooveBenchClip(path, kind == 2 ? 1.2 : 1.0));
        targets.push_back(kind == 0 ? 80000 : kind == 1 ? 100000 : 90000);
    }
    std::vector<float> floats(2 * kGrooveBenchPeriod);
    std::int32_t position = 0;
    for (auto _ : state) {
        for (int i = 0; i < kGrooveBenchClips; ++i) {
            StreamReadRequest request;
            request.sampleBits = 16;
            request.sourceChannels = i % 2 == 0 ? 2 : 1;
            request.outputChannels = 2;
            const std::int32_t T = targets[std::size_t(i)];
            const std::int32_t start = position % (T - kGrooveBenchPeriod);
            clips[std::size_t(i)]->GetImp()->StreamSamples(start, start + kGrooveBenchPeriod,
                                                           nullptr, floats.data(), 0,
                                                           GrooveBenchSink, &request, 0, T, -1);
        }
        position += kGrooveBenchPeriod;
    }
    // Share of the period's deadline (64 frames at 48 kHz) one period takes.
    state.counters["deadline_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (kGrooveBenchPeriod / 48000.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    clips.clear();
    CFileRef::FreeAll();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_HeldGrooveClips)->Unit(benchmark::kMicrosecond);

// The pool-slot read: one slot of 128 KB holding 16-bit stereo frames.
constexpr std::int32_t kPoolBenchFrames = 32768 - 16;

struct PoolBenchCopy {
    unsigned char* destination;
};

std::int32_t PoolBenchCopyPiece(StreamDeliveryRecord* record) {
    auto* copy = static_cast<PoolBenchCopy*>(record->request->context);
    if (record->pieceData != nullptr)
        std::memcpy(copy->destination + static_cast<std::size_t>(record->framesBefore) * 4,
                    record->pieceData, static_cast<std::size_t>(record->framesInPiece) * 4);
    return record->framesInPiece;
}

void BM_StreamFromPoolSlots(benchmark::State& state) {
    const std::filesystem::path folder = GrooveBenchFolder();
    const std::u16string path = GrooveBenchWave(folder, "ordinary.wav", 2, 40000);
    FreeDiskBufferPool();
    SetDiskAlignmentUnits(4096, 4096);
    GetAudConfig().diskBufSize = 128;
    ConfigureDiskBufferPool(1);
    std::unique_ptr<CAudEvent, GrooveBenchClipDeleter> clip(CAudEvent::Create());
    {
        CRegion block;
        block.BindToFile(nullptr, path.c_str());
        clip->GetImp()->SetBlocks({block});
    }
    auto* wave = dynamic_cast<CRiffWaveFile*>(clip->GetImp()->GetBlock(0).file->GetFile());
    auto* slot = static_cast<unsigned char*>(InvalidateDiskCacheSlot(1, false));
    for (std::size_t i = 0; i < 131072; ++i)
        slot[i] = static_cast<unsigned char>(i * 13);
    StoreDiskCacheSlot(1, wave->GetDiskCacheKey(), wave->GetDataOffset(), 131072, true, false);
    SwapDiskCacheGeneration();

    std::vector<unsigned char> destination(131072);
    PoolBenchCopy copy{destination.data()};
    for (auto _ : state) {
        StreamReadRequest request;
        request.outputChannels = 2;
        request.context = &copy;
        clip->GetImp()->StreamSamples(8, 8 + kPoolBenchFrames, destination.data(), nullptr, 0,
                                      PoolBenchCopyPiece, &request, 0, 40000, -1);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPoolBenchFrames) * 4);
    clip.reset();
    CFileRef::FreeAll();
    FreeDiskBufferPool();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StreamFromPoolSlots);

void BM_PoolSlotMemcpy(benchmark::State& state) {
    std::vector<unsigned char> source(131072, 3);
    std::vector<unsigned char> destination(131072);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data() + 32,
                    static_cast<std::size_t>(kPoolBenchFrames) * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPoolBenchFrames) * 4);
}
BENCHMARK(BM_PoolSlotMemcpy);

}  // namespace
