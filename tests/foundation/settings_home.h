// Test helper for settings tests: a fresh configuration folder with the
// registry store reloaded from it for as long as the object lives.
#pragma once

#include "platform/system/registry.h"
#include "tests/support/config_folder_fixture.h"

namespace vexil_test {

class ScopedSettingsHome {
public:
    ScopedSettingsHome() { platform::registry::reloadFromConfigFolder(); }
    const std::filesystem::path& path() const { return folder_.path(); }

private:
    ScopedConfigFolder folder_;  // constructed first: the reload reads it
};

}  // namespace vexil_test
