// The instrument files of the configuration folder: "MASTER.INS" (the
// definitions, copied from the shipped default when it is missing) and
// "INSTRMAP.INI" (the port and channel assignments). Read once after the
// name lists are initialised. User-interface thread.
#pragma once

#include <filesystem>

inline constexpr char kMasterInsFileName[] = "MASTER.INS";
inline constexpr char kInstrumentMapFileName[] = "INSTRMAP.INI";

// Reads both files of the folder. When the definitions cannot be read the
// registered host shows the message of string 17181; false then.
bool LoadInstrumentSettings(const std::filesystem::path& folder);
