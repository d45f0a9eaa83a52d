// The program a musician starts, timed as a whole process from its start to its window's first
// paint (the program's developer switch closes it then), beside the smallest Qt window program
// doing the same; and the program opening a MIDI file of 256 tracks and 1,000,000 notes to its
// first paint, beside reading that file alone (LoadFromPath into a fresh project), both in one
// warm process that repeats the read and in a fresh process that reads it once.
// A plain start shows the splash picture for at least 2 s, so the main window cannot paint
// earlier: that start is timed as the musician sees it, and the start-up's own work is timed by
// the same start without the splash (a developer switch).
// Goals: start-up without the splash to first paint within 1 s and within 4x the minimal Qt
// window; with the splash, within 1 s of the splash's 2 s minimum; the opening's extra time over
// a start without a file within 1.2x the file's reading alone (a start with a file shows no
// splash). The two runs the
// opening's extra time compares are timed from the start to the moment the program says it has
// painted (its closing afterwards, which frees the large project, is not part of opening it).
// All processes run on the offscreen platform with one settings folder made by a first start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/wiring.h"
#include "files/project_file.h"
#include "foundation/settings/reg_key.h"
#include "model/seq/seq.h"
#include "platform/system/registry.h"
#include "ui/shell/startup.h"
#include "tests/support/smf_builder.h"
#include "tests/platform/com/temp_folder.h"

// After the project's headers: <fcntl.h> defines names the component streams use too.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kTracks = 256;
constexpr std::int32_t kEvents = 1'000'000;

// The program's settings for the runs: no MIDI port is chosen there, and a warning about that
// would wait for an answer.
bool WriteHomeSettings(const fs::path& home) {
    const char* previous = std::getenv("VEXIL_HOME");
    const std::string saved = previous ? previous : "";
    ::setenv("VEXIL_HOME", home.c_str(), 1);
    platform::registry::reloadFromConfigFolder();
    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).SetDWord(u"Warn About MIDI", 0);
    if (previous)
        ::setenv("VEXIL_HOME", saved.c_str(), 1);
    else
        ::unsetenv("VEXIL_HOME");
    platform::registry::reloadFromConfigFolder();
    return true;
}

// The folder goes when the benchmark ends: it holds a 10 MB file per run.
fs::path BenchFolder() {
    static const vexil_test::TempFolder folder;
    static const bool home = fs::create_directories(folder.path() / "home") && WriteHomeSettings(folder.path() / "home");
    (void)home;
    return folder.path();
}

// Runs a program to its end with the offscreen platform and the bench's settings folder; false
// when it could not start or did not end well. A given `pipeEnd` becomes descriptor `paintedFd`
// of the child (and is closed here once the child has it); `whileRunning` runs before the wait.
bool RunProcess(const std::vector<std::string>& args, int pipeEnd = -1, int paintedFd = -1,
                const std::function<void()>& whileRunning = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("VEXIL_HOME=" + (BenchFolder() / "home").string());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (pipeEnd >= 0) posix_spawn_file_actions_adddup2(&actions, pipeEnd, paintedFd);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnd >= 0) ::close(pipeEnd);
    if (spawned != 0) return false;
    if (whileRunning) whileRunning();
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> ProgramToFirstPaint(const std::string& file = {}, bool splash = false) {
    std::vector<std::string> args{VEXIL_PROGRAM, "--quiet", "--close-after-first-paint"};
    if (!splash) args.emplace_back("--no-splash");
    if (!file.empty()) args.push_back(file);
    return args;
}

// The settings folder a first start makes; later starts are the usual ones.
bool FirstStartDone() {
    static const bool done = RunProcess(ProgramToFirstPaint());
    return done;
}

// A Standard MIDI File of kTracks tracks sharing kEvents notes, each a quarter apart.
const fs::path& LargeProject() {
    static const fs::path path = [] {
        const std::int32_t perTrack = kEvents / kTracks;
        smf_test::Bytes bytes = smf_test::Header(1, static_cast<std::uint16_t>(kTracks), 480);
        for (std::int32_t t = 0; t < kTracks; ++t) {
            smf_test::Track track;
            const auto channel = static_cast<std::uint8_t>(t % 16);
            for (std::int32_t n = 0; n < perTrack; ++n) {
                const auto key = static_cast<std::uint8_t>(36 + n % 48);
                track.Msg(n == 0 ? 0 : 240, static_cast<std::uint8_t>(0x90 | channel), {key, 100});
                track.Msg(240, static_cast<std::uint8_t>(0x80 | channel), {key, 0});
            }
            const smf_test::Bytes chunk = track.End().Chunk();
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
        const fs::path file = BenchFolder() / "large.mid";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return file;
    }();
    return path;
}

void TimeProcess(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        if (!RunProcess(args)) {
            state.SkipWithError("the process did not end well");
            break;
        }
    }
}

// The descriptor the program's first-paint line is written to in the child.
constexpr int kPaintedFd = 100;

// Runs the program to its end, each run timed from its start to its first-paint line. The line
// carries the program's processor time until then, reported as the counter cpu_ms (the figure to
// compare on a loaded machine, beside LoadFromPath's CPU column).
void TimeToPaintedLine(benchmark::State& state, std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--first-paint-fd", std::to_string(kPaintedFd)});
    double cpuMs = 0.0;
    for (auto _ : state) {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        bool painted = false;
        std::string line;
        const auto start = std::chrono::steady_clock::now();
        auto end = start;
        const bool ended = RunProcess(args, ends[1], kPaintedFd, [&] {
            char bytes[64];
            for (;;) {
                const ssize_t got = ::read(ends[0], bytes, sizeof bytes);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                if (!painted) end = std::chrono::steady_clock::now();
                painted = true;
                line.append(bytes, static_cast<std::size_t>(got));
            }
        });
        ::close(ends[0]);
        if (!ended || !painted) {
            state.SkipWithError(painted ? "the process did not end well" : "the program never painted");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // The line is a word, a space and the nanoseconds.
        const std::size_t number = std::min(line.find(' '), line.size());
        cpuMs += std::strtod(line.c_str() + number, nullptr) / 1e6;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}

// False, with the benchmark skipped, when the first start failed.
bool AfterFirstStart(benchmark::State& state) {
    if (FirstStartDone()) return true;
    state.SkipWithError("the first start failed");
    return false;
}

void BM_ProgramStartToFirstPaint(benchmark::State& state) {
    if (AfterFirstStart(state)) TimeProcess(state, ProgramToFirstPaint());
}
BENCHMARK(BM_ProgramStartToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ProgramStartWithSplashToFirstPaint(benchmark::State& state) {
    if (AfterFirstStart(state)) TimeProcess(state, ProgramToFirstPaint({}, true));
}
BENCHMARK(BM_ProgramStartWithSplashToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MinimalQtWindowToFirstPaint(benchmark::State& state) {
    TimeProcess(state, {VEXIL_MINIMAL_QT_WINDOW});
}
BENCHMARK(BM_MinimalQtWindowToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The base of the opening's extra time: a start without a file, to its first-paint line.
void BM_ProgramStartToPaintedLine(benchmark::State& state) {
    if (AfterFirstStart(state)) TimeToPaintedLine(state, ProgramToFirstPaint());
}
BENCHMARK(BM_ProgramStartToPaintedLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ProgramOpensLargeProjectToFirstPaint(benchmark::State& state) {
    if (AfterFirstStart(state)) TimeToPaintedLine(state, ProgramToFirstPaint(LargeProject().string()));
}
BENCHMARK(BM_ProgramOpensLargeProjectToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The reading alone in a fresh process, as the opening's process is one: a process that
// starts, connects the data model's neighbours, makes a project, reads the file and says so;
// against the same process without the file. Their cpu_ms difference is the cold reading that
// BM_LoadLargeProjectAlone (a warm process repeating the read) does not pay in its later rounds.
void BM_FreshProcessStartsWithoutReading(benchmark::State& state) {
    if (AfterFirstStart(state)) TimeToPaintedLine(state, {VEXIL_READ_PROJECT_ALONE});
}
BENCHMARK(BM_FreshProcessStartsWithoutReading)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_FreshProcessReadsLargeProject(benchmark::State& state) {
    if (AfterFirstStart(state)) TimeToPaintedLine(state, {VEXIL_READ_PROJECT_ALONE, LargeProject().string()});
}
BENCHMARK(BM_FreshProcessReadsLargeProject)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

class SilentLog final : public shell::StartupLog {
public:
    void done(const char*, const std::string&) override {}
    void notYet(const char*) override {}
    void failed(const std::string&) override {}
};

void BM_LoadLargeProjectAlone(benchmark::State& state) {
    const fs::path& file = LargeProject();
    // The data model's neighbours as the program connects them (the engine is not started).
    SilentLog log;
    // The bench's own settings, classes included: those of the user's home may name libraries
    // of another build.
    ::setenv("VEXIL_HOME", (BenchFolder() / "home").c_str(), 1);
    platform::registry::reloadFromConfigFolder();
    app::ConnectModelServices(log);
    app::StartAutomation();
    for (auto _ : state) {
        state.PauseTiming();
        CSeq* fresh = CSeq::CreateDefault();
        state.ResumeTiming();
        if (!fresh) {
            state.SkipWithError("no project could be made");
            break;
        }
        const CSeq::FileResult result = LoadFromPath(fresh, file);
        state.PauseTiming();
        const std::int32_t tracks = fresh->GetTrackCount(FALSE);
        CSeq::Destroy(fresh);
        state.ResumeTiming();
        if (result != CSeq::kFileResultSuccess || tracks != kTracks) {
            const std::string why = "the project did not load: result " + std::to_string(result) + ", " +
                                    std::to_string(tracks) + " tracks";
            state.SkipWithError(why.c_str());
            break;
        }
    }
    app::DisconnectServices();
}
BENCHMARK(BM_LoadLargeProjectAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(5);

}  // namespace
