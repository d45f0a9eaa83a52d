// Where the program's start-up steps report, so that the program can say what
// it did, what it does not do yet and what stopped it. Main thread.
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

}  // namespace shell
