// Saving and opening a whole project file: 64 tracks holding 1,000,000 note
// events in all, written through the project root object into a file with a table
// of contents and read back into a fresh project, against plain write(2) and
// read(2) of the same number of bytes in 64 KiB blocks. Goal: within 10x.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "files/vexil_file.h"
#include "foundation/persist/buffered_stream_file.h"
#include "foundation/persist/file_stream.h"
#include "foundation/persist/stream_file.h"
#include "model/seq/seq_persist.h"
#include "model/streams/stream.h"
#include "bench/note_tracks_project.h"

// After the project headers: the system's lock macros would clash with the
// stream's lock constants.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kRootClass = 0x1000;  // the project root object
constexpr std::int32_t kProjectFileTracks = 64;
constexpr std::int32_t kProjectFileEvents = 1'000'000;

std::filesystem::path BenchFile(const char* name) {
    return std::filesystem::temp_directory_path() / name;
}

bench_support::NoteTracksProject& Big() {
    static bench_support::NoteTracksProject big(kProjectFileTracks, kProjectFileEvents);
    return big;
}

std::uint64_t SaveTo(CSeq* seq, const std::filesystem::path& path) {
    CBufferedStreamFile file;
    if (!file.Open(path, CStreamFile::Mode::kCreate))
        return 0;
    CFileStreamTOC stream(&file, TRUE, kRootClass, nullptr);
    CVexilFile root(seq);
    if (FAILED(root.Save(&stream, FALSE)) || FAILED(stream.Finish()))
        return 0;
    std::uint64_t length = 0;
    file.GetLength(&length);
    return length;
}

void BM_SaveProject(benchmark::State& state) {
    CSeq* seq = Big().project.seq;
    const auto path = BenchFile("vexil_bench_project.vxl");
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = SaveTo(seq, path);
        ClearLoadedStreamDicts();
        if (bytes == 0)
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

void BM_OpenProject(benchmark::State& state) {
    const auto path = BenchFile("vexil_bench_project.vxl");
    const std::uint64_t bytes = SaveTo(Big().project.seq, path);
    ClearLoadedStreamDicts();
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<track_fuzz::Project>();
        state.ResumeTiming();
        CBufferedStreamFile file;
        file.Open(path, CStreamFile::Mode::kRead);
        HRESULT result = S_OK;
        CFileStreamTOC stream(&file, FALSE, kRootClass, &result);
        CVexilFile root(fresh->seq);
        if (FAILED(root.Load(&stream)) || fresh->seq->GetTrackCount(FALSE) != kProjectFileTracks)
            state.SkipWithError("open failed");
        ClearLoadedStreamDicts();
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond);

std::uint64_t ProjectBytes() {
    static const std::uint64_t bytes = [] {
        const std::uint64_t n = SaveTo(Big().project.seq, BenchFile("vexil_bench_project.vxl"));
        ClearLoadedStreamDicts();
        return n;
    }();
    return bytes;
}

void BM_PlainWrite(benchmark::State& state) {
    const std::uint64_t bytes = ProjectBytes();
    std::vector<char> block(64 * 1024, 'x');
    const auto path = BenchFile("vexil_bench_plain.bin");
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        for (std::uint64_t left = bytes; left > 0;) {
            const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
            if (::write(fd, block.data(), n) != static_cast<ssize_t>(n))
                state.SkipWithError("write failed");
            left -= n;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
    const std::uint64_t bytes = ProjectBytes();
    std::vector<char> block(64 * 1024);
    const auto path = BenchFile("vexil_bench_plain.bin");
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        for (std::uint64_t left = bytes; left > 0;) {
            const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
            if (::write(fd, block.data(), n) != static_cast<ssize_t>(n))
                break;
            left -= n;
        }
        ::close(fd);
    }
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        while (::read(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// The floor below any open: memory for the events of the project, taken
// fresh from the system and written once, as a freshly opened project must.
// On a virtual machine the first touch of each page dominates this figure.
void BM_FreshEventMemory(benchmark::State& state) {
    const std::size_t bytes = std::size_t{kProjectFileEvents} * sizeof(CEvent);
    for (auto _ : state) {
        void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            state.SkipWithError("no memory");
            break;
        }
        auto* bytesOf = static_cast<volatile char*>(block);
        for (std::size_t i = 0; i < bytes; i += 4096)
            bytesOf[i] = 1;
        ::munmap(block, bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_FreshEventMemory)->Unit(benchmark::kMillisecond);

}  // namespace
