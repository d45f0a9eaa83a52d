// A registry of its own for a test that registers the shared automation
// library. The registry stays loaded in the process after the test, and later
// tests that create classes by identifier would get the library's objects (a
// named-GUID table that names every container, for example); so on the way
// out the process is switched to a fresh, empty registry. Test thread only.
#pragma once

#include <stdlib.h>

#include "platform/system/registry.h"
#include "tests/platform/com/temp_folder.h"

namespace automation_test {

class LibraryRegistry {
public:
    LibraryRegistry() { Use(m_home); }
    ~LibraryRegistry() {
        static vexil_test::TempFolder empty;
        Use(empty);
    }
    LibraryRegistry(const LibraryRegistry&) = delete;
    LibraryRegistry& operator=(const LibraryRegistry&) = delete;

    const std::filesystem::path& home() const { return m_home.path(); }

private:
    static void Use(const vexil_test::TempFolder& folder) {
        ::setenv("VEXIL_HOME", folder.path().c_str(), 1);
        platform::registry::reloadFromConfigFolder();
    }

    vexil_test::TempFolder m_home;
};

}  // namespace automation_test
