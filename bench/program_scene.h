// The program started for a benchmark on the offscreen platform, on a fresh configuration
// folder and without a splash, as the plain start runs it: the application with its parts, a
// new project, and the program's loop to turn. A scene that cannot start aborts with the step
// that failed. The program's audio layer needs a JACK server (tools/jack_service.sh).
// A benchmark file with a scene ends with VEXIL_PROGRAM_BENCHMARK_MAIN(): its scenes are kept
// for the whole run and closed as the program closes before main returns, while the window
// layer's queue of the main thread still exists (it goes with the thread's locals at exit).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/wiring.h"
#include "foundation/settings/reg_key.h"
#include "platform/ui/application.h"
#include "tests/support/kept_messages.h"
#include "tests/support/quiet_start_settings.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_program_pump.h"
#include "tests/ui/shell/quiet_startup_log.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/splash_window.h"

namespace vexil_bench {

// The scene could not be set up: the step that failed is the argument.
[[noreturn]] __attribute__((noinline)) inline void SceneFail(const char* scene, int step) {
    std::fprintf(stderr, "the %s scene failed at step %d\n", scene, step);
    std::abort();
}

struct ProgramScene;

// The scenes started in this run, oldest first.
inline std::vector<ProgramScene*>& OpenScenes() {
    static std::vector<ProgramScene*> scenes;
    return scenes;
}

struct ProgramScene {
    // The registry's default driver model (starts without a sound card).
    static constexpr std::uint32_t kCoreDefault = 2000;

    explicit ProgramScene(const char* name) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::ui::startApplication();
        home = std::make_unique<vexil_test::ScopedRegistryFolder>();
        shell::SetSplashFolder(home->path());
        CQuorvaneAppParts parts = app::ProgramAppParts(log, "bench");
        parts.prompt = &messages;
        app = std::make_unique<CQuorvaneApp>(log, std::move(parts));
        CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).SetDWord(u"Core", kCoreDefault);
        // No MIDI port is chosen here: a warning about that would wait for an answer, and so
        // would the start-up dialogs.
        vexil_test::WriteQuietStartSettings();
        if (!app->InitApplication() || !app->InitInstance()) {
            for (const std::u16string& text : messages.texts)
                std::fprintf(stderr, "message: %s\n", std::string(text.begin(), text.end()).c_str());
            std::fprintf(stderr, "the program did not start\n");
            SceneFail(name, 1);
        }
        Pump();
        // A plain start opens a new project.
        const auto documents = GetProjectDocTemplate()->GetDocuments();
        if (documents.size() != 1)
            SceneFail(name, 2);
        doc = dynamic_cast<CQuorvaneMFCDoc*>(documents.front());
        if (!doc)
            SceneFail(name, 2);
        Pump();
        OpenScenes().push_back(this);
    }

    ProgramScene(const ProgramScene&) = delete;
    ProgramScene& operator=(const ProgramScene&) = delete;
    ~ProgramScene() { Close(); }

    void Pump() { vexil_test::pumpProgram(*app); }

    // Closes the program as its user would, without the question about saving: the scenes'
    // projects are made up for the run.
    void Close() {
        if (!app)
            return;
        std::erase(OpenScenes(), this);
        for (CDocument* document : GetProjectDocTemplate()->GetDocuments())
            document->SetModifiedFlag(FALSE);
        if (CFrameWnd* frame = app->GetMainFrame())
            frame->SendMessage(WM_CLOSE, 0, 0);
        Pump();
        app->ExitInstance();
        app.reset();
        home.reset();
        doc = nullptr;
    }

    shell_test::QuietStartupLog log;
    vexil_test::KeptMessages messages;
    std::unique_ptr<vexil_test::ScopedRegistryFolder> home;
    std::unique_ptr<CQuorvaneApp> app;
    CQuorvaneMFCDoc* doc = nullptr;
};

// Closes every scene still open, newest first.
inline void CloseOpenScenes() {
    while (!OpenScenes().empty())
        OpenScenes().back()->Close();
}

}  // namespace vexil_bench

namespace vexil_bench {

// The benchmark runner's main, closing the scenes after the last benchmark.
inline int RunBenchmarksThenCloseScenes(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseOpenScenes();
    return 0;
}

}  // namespace vexil_bench

// Where every benchmark shares one executable, its main is
// bench/helpers/all_benchmarks_main.cpp.
#ifdef VEXIL_BENCH_ONE_EXECUTABLE
#define VEXIL_PROGRAM_BENCHMARK_MAIN()
#else
#define VEXIL_PROGRAM_BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return vexil_bench::RunBenchmarksThenCloseScenes(argc, argv); }
#endif
