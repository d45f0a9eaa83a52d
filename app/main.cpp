// Entry point of the program: makes the application object with the wiring of
// the composition root, runs its start-up, its message loop until the main
// window closes, and its exit, and says plainly which steps it does not take
// yet. Runs on the main thread, which is the user-interface thread.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/wiring.h"
#include "platform/ui/application.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/startup.h"

#include <unistd.h>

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
    bool closeAfterFirstPaint = false;
    bool leaveOutSplash = false;
    int paintedFd = -1;
    std::string picture;
    // What the program's own options leave goes to the application's command line.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0) {
            verbose = false;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::puts(
                "usage: vexil [--quiet] [FILE]\n"
                "Starts Vexil and opens FILE (a project or a MIDI file), else a new project.\n"
                "  --quiet                  print only failures of the start-up\n"
                "  /DefaultToolBars         start with the toolbars as shipped\n"
                "Developer switches:\n"
                "  --close-after-first-paint  close once the main window has painted\n"
                "  --no-splash                start without the splash window\n"
                "  --first-paint-fd FD        write the processor time used so far (ns) to FD then, and close\n"
                "  --window-picture PNG       save the main window's picture then, and close");
            return 0;
        } else if (std::strcmp(argv[i], "--close-after-first-paint") == 0) {
            closeAfterFirstPaint = true;
        } else if (std::strcmp(argv[i], "--no-splash") == 0) {
            leaveOutSplash = true;
        } else if (std::strcmp(argv[i], "--first-paint-fd") == 0 && i + 1 < argc) {
            // Lets a timing harness stop its clock at the first paint rather than at the end of
            // the closing that follows it.
            char* end = nullptr;
            const long fd = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || fd < 0 || fd > INT_MAX) {
                std::fprintf(stderr, "vexil: --first-paint-fd needs a descriptor number\n");
                return 2;
            }
            closeAfterFirstPaint = true;
            paintedFd = static_cast<int>(fd);
        } else if (std::strcmp(argv[i], "--window-picture") == 0 && i + 1 < argc) {
            closeAfterFirstPaint = true;
            picture = argv[++i];
        } else if (std::strncmp(argv[i], "--", 2) == 0) {
            std::fprintf(stderr, "vexil: unknown option %s\n", argv[i]);
            return 2;
        } else {
            arguments.emplace_back(argv[i]);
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
    application->SetCommandLine(std::move(arguments));
    if (closeAfterFirstPaint) {
        std::function<void()> painted;
        if (paintedFd >= 0)
            painted = [paintedFd] {
                // The processor time of every thread so far: on a busy machine a harness
                // compares this rather than the time on the clock.
                timespec used{};
                ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
                const std::string line = "painted " +
                                         std::to_string(static_cast<long long>(used.tv_sec) * 1'000'000'000LL +
                                                        used.tv_nsec) +
                                         "\n";
                [[maybe_unused]] const ssize_t written = ::write(paintedFd, line.data(), line.size());
                ::close(paintedFd);
            };
        application->CloseAfterFirstPaint(picture, std::move(painted));
    }
    if (leaveOutSplash)
        application->LeaveOutSplash();
    const int code = RunApplication(*application);
    application.reset();
    platform::ui::destroyThreadWindows();
    return code;
}
