// Reading a script file whole: only a regular file has a length; a device or a folder is refused
// (reading one could never end).
#pragma once

#include <string>

namespace qem {

enum class FileRead { kOk, kMissing, kNoLength, kNoMemory };

FileRead ReadScriptFileBytes(const std::u16string& path, std::string* bytes);

}  // namespace qem
