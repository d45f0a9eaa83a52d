// A start-up log that drops every line: the shell's tests start the application
// many times and only look at what start-up did, not at what it printed.
#pragma once

#include <string>

#include "ui/shell/startup.h"

namespace shell_test {

class QuietStartupLog final : public shell::StartupLog {
public:
    void done(const char*, const std::string&) override {}
    void notYet(const char*) override {}
    void failed(const std::string&) override {}
};

}  // namespace shell_test
