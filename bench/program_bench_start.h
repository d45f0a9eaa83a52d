// Starting the whole program for a window benchmark: the offscreen platform, a fresh
// configuration folder, no splash, the default driver model (no sound card), and the new
// project a plain start opens. A failed step ends the process with its number. Header only;
// the benchmark's thread.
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
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/splash_window.h"
#include "ui/shell/startup.h"

namespace bench_program {

// The scene could not be set up: the step that failed is the argument.
[[noreturn]] __attribute__((noinline)) inline void Fail(const char* scene, int step) {
    std::fprintf(stderr, "the %s scene failed at step %d\n", scene, step);
    std::abort();
}

class QuietStartupLog final : public shell::StartupLog {
public:
    void done(const char*, const std::string&) override {}
    void notYet(const char*) override {}
    void failed(const std::string& message) override { std::fprintf(stderr, "start-up: %s\n", message.c_str()); }
};

struct Program {
    // The registry's default driver model (starts without a sound card).
    static constexpr std::uint32_t kCoreDefault = 2000;

    explicit Program(const char* scene) {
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
            Fail(scene, 1);
        }
        Pump();
        // A plain start opens a new project.
        const auto documents = GetProjectDocTemplate()->GetDocuments();
        if (documents.size() != 1) Fail(scene, 2);
        doc = dynamic_cast<CQuorvaneDoc*>(documents.front());
        if (!doc) Fail(scene, 2);
        Pump();
    }

    void Pump() { vexil_test::pumpProgram(*app); }

    QuietStartupLog log;
    vexil_test::KeptMessages messages;
    std::unique_ptr<vexil_test::ScopedRegistryFolder> home;
    std::unique_ptr<CQuorvaneApp> app;
    CQuorvaneDoc* doc = nullptr;
};

}  // namespace bench_program
