// Disk read-ahead of a project's tracks against plain sequential reads.
//  - BM_ReadAheadPasses: 128 tracks, each playing its own 16-bit mono WAVE
//    file, streamed from start to end through the disk reader's read-ahead
//    passes into the disk cache.
//  - BM_SequentialPread: the same 128 files read front to back with pread in
//    48 KB pieces into one buffer.
// Argument 0: warm page cache; 1: cold (the files' cached pages are dropped
// before every iteration, which needs no privileges but may be refused by
// some file systems). Both sides read through the page cache here. Goal: the read-ahead's bytes per second at least 0.8
// times the plain reads' with a warm cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_track.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"
#include "audio/graph/disk_reader.h"
#include "platform/system/text.h"
#include "tests/Automation/fake_automation_doc.h"

// After the program's headers: its lock names would meet fcntl's macros.
#include <fcntl.h>

namespace {

constexpr int kReadAheadTracks = 128;
constexpr std::int32_t kReadAheadFrames = 44100 * 4;  // four seconds a track
constexpr std::size_t kPreadPiece = 48 * 1024;

struct ReadAheadProject {
    ReadAheadProject() {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        const std::filesystem::path root = base != nullptr && *base != '\0'
                                               ? std::filesystem::path(base)
                                               : std::filesystem::temp_directory_path();
        folder = root / ("readahead-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // Reads through the system's page cache, so that a warm cache means
        // the same to both sides (the program's default reads bypass it).
        GetAudConfig().readCache = 1;
        document = CAudDocument::Create(&automation, 44100, 16, 0, nullptr);
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = 44100;
        format.wBitsPerSample = 16;
        format.nBlockAlign = 2;
        format.nAvgBytesPerSec = 88200;
        std::vector<std::int16_t> samples(kReadAheadFrames);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>((i * 7919) % 30011 - 15005);
        for (int t = 0; t < kReadAheadTracks; ++t) {
            const std::filesystem::path file = folder / ("track" + std::to_string(t) + ".wav");
            paths.push_back(file.string());
            const std::u16string name = platform::text::fromUtf8(file.string());
            CRiffWaveFile writer;
            writer.Open(name.c_str(), kWaveCreate, 2, 0);
            writer.SetFormat(&format);
            writer.Write(samples.data(), kReadAheadFrames);
            writer.Close();
            CAudTrack* track = document->GetTrack(t + 1, true, 0);
            CAudEvent* event = CAudEvent::Create();
            CRegion block;
            block.BindToFile(document, name.c_str());
            event->GetImp()->SetBlocks({block});
            track->InsertEvent(0, event, nullptr, nullptr, false);
            events.push_back(event);
            tracks.push_back(track);
        }
        ConfigureDiskBufferPool(4 * kReadAheadTracks);
        reader.SetDocument(document);
    }
    ~ReadAheadProject() {
        for (CAudTrack* track : tracks)
            track->ClearEvents();
        for (CAudEvent* event : events)
            CAudEvent::Delete(event);
        document->Delete();
        CFileRef::FreeAll();
        FreeDiskBufferPool();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void DropCachedPages() const {
        for (const std::string& path : paths) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd >= 0) {
                ::fdatasync(fd);
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
    }
    std::int64_t Bytes() const { return std::int64_t{kReadAheadTracks} * kReadAheadFrames * 2; }

    std::filesystem::path folder;
    automation_test::FakeAutomationDoc automation;
    CAudDocument* document = nullptr;
    std::vector<std::string> paths;
    std::vector<CAudTrack*> tracks;
    std::vector<CAudEvent*> events;
    CDiskReader reader;
};

ReadAheadProject& Project() {
    static ReadAheadProject project;
    return project;
}

void BM_ReadAheadPasses(benchmark::State& state) {
    ReadAheadProject& project = Project();
    CDiskReader& reader = project.reader;
    for (auto _ : state) {
        if (state.range(0) != 0) {
            state.PauseTiming();
            project.DropCachedPages();
            state.ResumeTiming();
        }
        ResetDiskBufferPool();
        reader.readPosition = 0;
        reader.windowEnd = 0;
        reader.nextWindowEnd = 0;
        reader.busy = 0;
        reader.relocationRequested = 1;  // seek every cursor to the start
        while (reader.readPosition.load() < kReadAheadFrames) {
            SwapDiskCacheGeneration();
            if (reader.ReadAhead(true) != S_OK) {
                state.SkipWithError("read-ahead pass failed");
                return;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * project.Bytes());
    // 1 when the files bypass the page cache (then warm and cold agree).
    const CRegion& block = project.events.front()->GetImp()->GetBlock(0);
    auto* file = dynamic_cast<CRiffWaveFile*>(block.file->GetFile());
    state.counters["direct"] = file != nullptr && file->IsDirect() ? 1 : 0;
}
BENCHMARK(BM_ReadAheadPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SequentialPread(benchmark::State& state) {
    ReadAheadProject& project = Project();
    std::vector<char> buffer(kPreadPiece);
    std::vector<int> handles;
    for (const std::string& path : project.paths)
        handles.push_back(::open(path.c_str(), O_RDONLY));
    for (auto _ : state) {
        if (state.range(0) != 0) {
            state.PauseTiming();
            project.DropCachedPages();
            state.ResumeTiming();
        }
        for (int fd : handles) {
            off_t at = 0;
            ssize_t got = 0;
            while ((got = ::pread(fd, buffer.data(), buffer.size(), at)) > 0)
                at += got;
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    for (int fd : handles)
        ::close(fd);
    state.SetBytesProcessed(state.iterations() * project.Bytes());
}
BENCHMARK(BM_SequentialPread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
