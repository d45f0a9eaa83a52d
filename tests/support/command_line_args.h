// Test helper: reads a command line given as its arguments (the program name is added in front).
#pragma once

#include <vector>

#include "platform/ui/command_line_info.h"
#include "platform/ui/win_app.h"

namespace vexil_test {

inline void parseCommandLine(CWinApp& app, const std::vector<const char*>& args, CCommandLineInfo& info) {
    std::vector<char*> argv{const_cast<char*>("vexil")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    app.ParseCommandLine(static_cast<int>(argv.size()), argv.data(), info);
}

}  // namespace vexil_test
