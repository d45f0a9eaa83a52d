// Engine settings and a driver profile read from arbitrary "AUD.INI" bytes:
// whatever the load makes of them, saving and loading again gives the same
// settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "audio/engine/config.h"
#include "platform/system/config_folder.h"

namespace {

std::string AudIniLoadAndSave(const std::filesystem::path& file) {
    CConfig config;
    CDeviceTables& tables = config.Tables();
    tables.outputDeviceCount = 3;
    tables.inputDeviceCount = 2;
    tables.enabledOutputCount = 3;
    tables.enabledInputCount = 2;
    tables.profiles.push_back(std::make_unique<CDriverProfile>());
    tables.profiles.back()->sectionName = u"Card (2 in, 3 out)";
    config.LoadOrSave(false);
    config.LoadOrSaveDriverProfiles(false);
    config.LoadOrSave(true);
    config.LoadOrSaveDriverProfiles(true);
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::error_code ec;
    const std::filesystem::path folder = platform::ensureConfigFolder(ec);
    if (ec) {
        return 0;
    }
    const std::filesystem::path file = folder / "AUD.INI";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::string first = AudIniLoadAndSave(file);
    const std::string second = AudIniLoadAndSave(file);
    if (first != second) {
        std::abort();
    }
    return 0;
}
