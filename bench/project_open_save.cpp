// Saving and opening a project through its path entries: 500 tracks holding
// 1,000,000 note events in all, saved safely (temporary file, push to the
// device, rename) and opened through the recognising entry into a fresh
// project. The references write the same number of bytes with buffered stdio
// in 64 KiB blocks followed by fsync, and read them back the same way.
// Goals: save within 3x, open within 5x of the reference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "files/project_file.h"
#include "model/streams/stream.h"
#include "bench/note_tracks_project.h"
#include "tests/platform/com/temp_folder.h"

#include <unistd.h>

namespace {

constexpr std::int32_t kProjectOpenSaveTracks = 500;
constexpr std::int32_t kProjectOpenSaveEvents = 1'000'000;
constexpr std::size_t kProjectOpenSaveBlock = 64 * 1024;

// The benchmark's files live in a folder of its own, removed when the benchmark ends. The saved
// project is built on the test fakes of the audio and automation documents, so it is no project
// the program would open.
std::filesystem::path OpenSaveBenchFile(const char* name) {
    static const vexil_test::TempFolder folder;
    return folder.path() / name;
}

bench_support::NoteTracksProject& ManyTracks() {
    static bench_support::NoteTracksProject project(kProjectOpenSaveTracks, kProjectOpenSaveEvents);
    return project;
}

const std::filesystem::path& SavedOnce() {
    static const std::filesystem::path path = [] {
        const auto p = OpenSaveBenchFile("saved_once.vxl");
        SaveToPath(ManyTracks().project.seq, p);
        return p;
    }();
    return path;
}

std::uint64_t SavedBytes() {
    std::error_code error;
    const auto size = std::filesystem::file_size(SavedOnce(), error);
    return error ? 0 : size;
}

void BM_SaveProjectToPath(benchmark::State& state) {
    CSeq* seq = ManyTracks().project.seq;
    const auto path = OpenSaveBenchFile("save_out.vxl");
    for (auto _ : state)
        if (SaveToPath(seq, path) != CSeq::kFileResultSuccess)
            state.SkipWithError("save failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(SavedBytes() * state.iterations()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveProjectToPath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenProjectFromPath(benchmark::State& state) {
    const auto& path = SavedOnce();
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<track_fuzz::Project>();
        state.ResumeTiming();
        if (LoadFromPath(fresh->seq, path) != CSeq::kFileResultSuccess ||
            fresh->seq->GetTrackCount(FALSE) != kProjectOpenSaveTracks)
            state.SkipWithError("open failed");
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(SavedBytes() * state.iterations()));
}
BENCHMARK(BM_OpenProjectFromPath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdioWriteReference(benchmark::State& state) {
    const std::uint64_t bytes = SavedBytes();
    const std::vector<char> block(kProjectOpenSaveBlock, 'v');
    const auto path = OpenSaveBenchFile("reference.bin");
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            state.SkipWithError("cannot create");
            break;
        }
        std::setvbuf(f, nullptr, _IOFBF, kProjectOpenSaveBlock);
        for (std::uint64_t done = 0; done < bytes; done += kProjectOpenSaveBlock)
            std::fwrite(block.data(), 1,
                        static_cast<std::size_t>(
                            std::min<std::uint64_t>(kProjectOpenSaveBlock, bytes - done)),
                        f);
        std::fflush(f);
        ::fsync(::fileno(f));
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_StdioWriteReference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdioReadReference(benchmark::State& state) {
    const auto& path = SavedOnce();
    std::vector<char> block(kProjectOpenSaveBlock);
    std::uint64_t total = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            state.SkipWithError("cannot open");
            break;
        }
        std::setvbuf(f, nullptr, _IOFBF, kProjectOpenSaveBlock);
        total = 0;
        for (std::size_t n; (n = std::fread(block.data(), 1, kProjectOpenSaveBlock, f)) > 0;)
            total += n;
        std::fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total * state.iterations()));
}
BENCHMARK(BM_StdioReadReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
