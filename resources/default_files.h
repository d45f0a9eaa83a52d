// Default settings files that ship inside the program and are copied into
// the configuration folder when they are missing there. Read-only data; any
// thread.
#pragma once

#include <string_view>

namespace resources {

// The instrument definitions "MASTER.INS" (Windows-1252 text).
std::string_view defaultMasterIns();

}  // namespace resources
