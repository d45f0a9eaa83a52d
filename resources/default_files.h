// Default settings files that ship inside the program and are copied into
// the configuration folder when they are missing there. Read-only data; any
// thread.
#pragma once

#include <string_view>

namespace resources {

// The instrument definitions "MASTER.INS" (Windows-1252 text).
std::string_view defaultMasterIns();
// The default preset sets written on the first start (text form, see default_presets.txt).
std::string_view defaultPresets();

}  // namespace resources
