#include "resources/default_files.h"

#include <cstddef>

namespace resources {

extern const char kEmbeddedMasterIns[];
extern const size_t kEmbeddedMasterInsSize;

std::string_view defaultMasterIns() { return std::string_view(kEmbeddedMasterIns, kEmbeddedMasterInsSize); }

}  // namespace resources
