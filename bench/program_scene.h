// The program started for a benchmark on the offscreen platform, on a fresh configuration
// folder and without a splash, as the plain start runs it: the application with its parts, a
// new project, and the program's loop to turn. A scene that cannot start aborts with the step
// that failed. The program's audio layer needs a JACK server (tools/jack_service.sh).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/wiring.h"
#include "foundation/settings/reg_key.h"
#include "platform/ui/application.h"
#include "tests/support/kept_messages.h"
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
    }

    void Pump() { vexil_test::pumpProgram(*app); }

    shell_test::QuietStartupLog log;
    vexil_test::KeptMessages messages;
    std::unique_ptr<vexil_test::ScopedRegistryFolder> home;
    std::unique_ptr<CQuorvaneApp> app;
    CQuorvaneMFCDoc* doc = nullptr;
};

}  // namespace vexil_bench
