// The registry entries of the library's three classes under
// HKEY_CLASSES_ROOT: the versioned and the version-independent ProgID and the
// class key with its in-process server path. Called by the register and
// unregister entry points (any thread, one at a time).
#pragma once

#include <filesystem>

#include "platform/com/hresult.h"

namespace automation_registration {

// Writes the entries of each class in object-map order; the first failure
// ends it and is returned. `modulePath` is the library's own file.
HRESULT RegisterClasses(const std::filesystem::path& modulePath);

// Removes what RegisterClasses writes (never the "CLSID" key itself) and the
// type library's registration. Absent entries are not an error; a store that
// cannot be written is.
HRESULT UnregisterClasses();

}  // namespace automation_registration
