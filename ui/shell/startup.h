// The application shell's own start-up steps, run on the main thread (the
// user-interface thread) before any subsystem is wired: component runtime,
// locale, configuration folder, INI profile, registry store, resource module,
// version information and the take-over of an earlier installation's settings.
// Each step reports to a log so the program can say what it did.
#pragma once

#include <string>

namespace shell {

// Receives one line per start-up step.
class StartupLog {
public:
    virtual ~StartupLog() = default;
    // A step that ran; detail may be empty.
    virtual void done(const char* step, const std::string& detail) = 0;
    // A step the program does not take yet.
    virtual void notYet(const char* step) = 0;
    // A step that failed and stops the start.
    virtual void failed(const std::string& message) = 0;
};

// Runs the shell's early steps. versionText is the program's version, as
// the version block reports it. False when a step failed; the runtime is
// then already shut down again.
bool BeginStartup(StartupLog& log, const char* versionText);

// Undoes BeginStartup: shuts the component runtime down.
void EndStartup();

}  // namespace shell
