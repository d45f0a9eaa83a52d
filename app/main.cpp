// Entry point of the program: runs the shell's start-up steps, wires the
// subsystems together and says plainly which steps it does not take yet.
// Runs on the main thread, which is the user-interface thread.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/instrument_host.h"
#include "app/wiring.h"
#include "midi/engine/seq_engine.h"
#include "audio/data/broadcast_wave.h"
#include "platform/system/text.h"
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

    // 1-2. The shell's own steps: runtime, profile, registry, resources,
    // version, settings of an earlier installation.
    if (!shell::BeginStartup(log, VEXIL_VERSION))
        return 1;

    // Broadcast records of new wave files name the program and its version.
    {
        const std::u16string version = platform::text::fromUtf8(VEXIL_VERSION);
        SetBroadcastWaveOriginator(u"Vexil", version.c_str(), version.c_str());
    }

    // The services lower subsystems reach through their interfaces.
    app::ConnectModelServices(log);

    // 3. The sequencer engine's start: the automation library registered
    // when it is not yet, then the engine on the driver model of "Core".
    if (const HRESULT hr = app::StartAutomation(); FAILED(hr)) {
        std::fprintf(stderr, "vexil: the automation transport could not be created (0x%08X)\n",
                     static_cast<unsigned>(hr));
    }
    if (const HRESULT hr = app::RegisterEqFilter(); FAILED(hr)) {
        std::fprintf(stderr, "vexil: the built-in EQ filter is not available (0x%08X)\n",
                     static_cast<unsigned>(hr));
    }
    const std::int32_t engine = app::StartEngine(log);
    if (engine == kSeqEngineAlreadyStarted || engine == kSeqEngineFailed) {
        std::fprintf(stderr, "vexil: the sequencer engine could not be started (%d)\n", engine);
        app::DisconnectServices();
        shell::EndStartup();
        return 1;
    }

    // The instrument definitions, read after the engine's start.
    app::StartInstruments(log);

    // The lists of installed plug-ins.
    if (!app::StartPlugInLists(log)) {
        std::fputs("vexil: the list of installed plug-ins could not be built\n", stderr);
        app::StopPlugInLists();
        app::StopInstruments();
        StopSequencerEngine();
        app::DisconnectServices();
        shell::EndStartup();
        return 1;
    }

    // 3-6. Everything else past the foundation waits for its subsystem.
    log.notYet("audio layer, current project and clock selection");
    log.notYet("view factories, timer thread, missing-file handlers");
    log.notYet("options, document templates, accelerators, layouts, script interpreter");
    log.notYet("main window, control surfaces, command line");

    if (verbose)
        std::puts("Vexil has no user interface yet; stopping.");
    app::StopPlugInLists();
    app::StopInstruments();
    StopSequencerEngine();
    app::DisconnectServices();
    shell::EndStartup();
    return 0;
}
