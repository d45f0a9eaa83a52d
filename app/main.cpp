// Entry point of the program: makes the application object with the wiring of
// the composition root, runs its start-up, its message loop and its exit, and
// says plainly which steps it does not take yet. Runs on the main thread, which
// is the user-interface thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/wiring.h"
#include "platform/ui/application.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/startup.h"

namespace {

// Prints each start-up step, unless the program was asked to be quiet.
class ConsoleLog final : public shell::StartupLog {
public:
    explicit ConsoleLog(bool verbose) : verbose_(verbose) {}

    void done(const char* step, const std::string& detail) override {
        if (!verbose_)
            return;
        if (detail.empty())
            std::printf("  started: %s\n", step);
        else
            std::printf("  started: %s (%s)\n", step, detail.c_str());
    }
    void notYet(const char* step) override {
        if (verbose_)
            std::printf("  not yet: %s\n", step);
    }
    void failed(const std::string& message) override {
        std::fprintf(stderr, "vexil: %s\n", message.c_str());
    }

private:
    bool verbose_;
};

}  // namespace

int main(int argc, char** argv) {
    bool verbose = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0) {
            verbose = false;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::puts(
                "usage: vexil [--quiet]\n"
                "Runs the start-up sequence as far as it is built and reports each step.");
            return 0;
        } else {
            std::fprintf(stderr, "vexil: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    ConsoleLog log(verbose);
    if (verbose)
        std::puts("Vexil start-up");

    // Without a display the program still starts, on the offscreen platform.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!platform::ui::startApplication()) {
        log.failed("the user interface could not be started");
        return 1;
    }

    // The application object lives from here until its loop and its exit are over.
    auto application = std::make_unique<CQuorvaneApp>(log, app::ProgramAppParts(log, VEXIL_VERSION));
    const int code = RunApplication(*application);
    application.reset();
    platform::ui::destroyThreadWindows();
    return code;
}
