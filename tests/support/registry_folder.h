// Test helper: a configuration folder of the test's own (see ScopedConfigFolder) with the
// settings registry read from it. On the way out the registry is read again from the folder
// that was current before, so that a later test's registrations are written where that test
// reads them back, not into the removed folder. Test thread only.
#pragma once

#include <optional>

#include "platform/system/registry.h"
#include "tests/support/config_folder_fixture.h"

namespace vexil_test {

class ScopedRegistryFolder {
public:
    ScopedRegistryFolder() { platform::registry::reloadFromConfigFolder(); }
    ~ScopedRegistryFolder() {
        m_folder.reset();
        platform::registry::reloadFromConfigFolder();
    }
    ScopedRegistryFolder(const ScopedRegistryFolder&) = delete;
    ScopedRegistryFolder& operator=(const ScopedRegistryFolder&) = delete;

    const std::filesystem::path& path() const { return m_folder->path(); }

private:
    std::optional<ScopedConfigFolder> m_folder{std::in_place};
};

}  // namespace vexil_test
