#include "resources/default_files.h"

#include <cstddef>

namespace resources {

extern const char kEmbeddedMasterIns[];
extern const size_t kEmbeddedMasterInsSize;
extern const char kEmbeddedDefaultPresets[];
extern const size_t kEmbeddedDefaultPresetsSize;

std::string_view defaultMasterIns() { return std::string_view(kEmbeddedMasterIns, kEmbeddedMasterInsSize); }

std::string_view defaultPresets() { return std::string_view(kEmbeddedDefaultPresets, kEmbeddedDefaultPresetsSize); }

}  // namespace resources
