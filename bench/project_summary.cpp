// The project summary of 256 MIDI tracks holding 1,000,000 notes, written through the trace log
// service, against writing the same text line by line with fwrite. Goal: within 4x of fwrite.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/note_tracks_project.h"
#include "platform/com/trace_log.h"
#include "platform/system/text.h"
#include "ui/dialogs/report/project_info.h"

namespace {

// BM_FwriteSameText searches for this count as the literal 256, so a change here needs the same
// change there.
constexpr std::int32_t kProjectSummaryTracks = 256;
constexpr std::int32_t kProjectSummaryEvents = 1'000'000;

std::filesystem::path SummaryPath() { return std::filesystem::temp_directory_path() / "vexil-bench-summary.xml"; }

// The tracks in the project's display order, as the summary walks them.
struct SummaryProject {
    // Members are built before the constructor body runs, so `notes` is ready here although
    // declared below. The loop adds the numbers 1 to 256.
    SummaryProject() {
        if (vexil_test::FakeAudioDocument* audio = notes.project.factory.last)
            for (std::int32_t t = 1; t <= kProjectSummaryTracks; ++t)
                audio->topology.tracks.push_back(t);
    }
    bench_support::NoteTracksProject notes{kProjectSummaryTracks, kProjectSummaryEvents};
};

// Built on the first call and kept until exit. Both benchmarks first call WriteSummary outside
// their loops, so this cost is never timed.
bench_support::NoteTracksProject& SharedSummaryProject() {
    static SummaryProject project;
    return project.notes;
}

// One summary into the file; the document's answer.
int WriteSummary() {
    platform::com::ComPtr<platform::com::CTraceLog> log = platform::com::MakeComObject<platform::com::CTraceLog>();
    // Callers accept only 1 as success, so -1 marks a log that could not be made or opened.
    if (!log || FAILED(log->OpenFile(platform::text::fromUtf8(SummaryPath().string()).c_str(), ITraceLog::kReplace)))
        return -1;
    return CProjectInfo(SharedSummaryProject().project.seq, u"Bench").Write(log.Get());
}

void BM_ProjectSummary(benchmark::State& state) {
    if (WriteSummary() != 1) {
        state.SkipWithError("the summary could not be written");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(WriteSummary());
}
BENCHMARK(BM_ProjectSummary)->Unit(benchmark::kMillisecond);

void BM_FwriteSameText(benchmark::State& state) {
    // Writes the summary itself, so this benchmark also works when run alone.
    if (WriteSummary() != 1) {
        state.SkipWithError("the summary could not be written");
        return;
    }
    std::ifstream in(SummaryPath(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> lines;
    // Each piece keeps its line ending, so the pieces together equal the text. For "a\r\nb", the
    // first find gives 1 and the piece "a\r\n"; the second finds nothing and takes "b" up to the
    // end.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        const std::size_t next = end == std::string::npos ? text.size() : end + 2;
        lines.push_back(text.substr(at, next - at));
        at = next;
    }
    // Finding the last track's number guards against timing a text without the tracks.
    if (text.find("<TRACK Number=\"256\"") == std::string::npos) {
        state.SkipWithError("the summary lacks the tracks");
        return;
    }
    const std::string path = (SummaryPath().string() + ".plain");
    for (auto _ : state) {
        // Opening and closing are timed too, and "wb" empties the file so rounds do not add up.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        for (const std::string& line : lines) std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
    state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_FwriteSameText)->Unit(benchmark::kMillisecond);

}  // namespace
