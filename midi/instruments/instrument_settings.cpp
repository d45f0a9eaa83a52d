#include "midi/instruments/instrument_settings.h"

#include <system_error>

#include "interfaces/instr_mgr_host_app.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_files.h"
#include "platform/system/config_folder.h"
#include "resources/default_files.h"
#include "resources/string_table.h"

namespace {
constexpr std::uint32_t kIdsCannotOpenMasterIns = 17181;
}  // namespace

bool LoadInstrumentSettings(const std::filesystem::path& folder) {
    const std::filesystem::path master = folder / kMasterInsFileName;
    std::error_code ec;
    if (!std::filesystem::exists(master, ec) && !ec)
        platform::writeFileAtomically(master, resources::defaultMasterIns());
    const bool loaded = LoadInstrumentDefinitions(master);
    if (!loaded) {
        if (IInstrMgrHostApp* host = GetInstrumentPortProvider())
            host->ShowMessage(resources::loadString(kIdsCannotOpenMasterIns));
    }
    LoadInstrumentAssignments(folder / kInstrumentMapFileName);
    return loaded;
}
