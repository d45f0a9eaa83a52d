/*
 * Keeps the parsed dialog templates in one map keyed by module handle and id, so equal ids of two
 * modules do not collide. A pointer that FindModuleDialog returns belongs to the map and lasts
 * until that template is replaced or its module is unregistered.
 */
#include "platform/ui/module_dialogs.h"

#include <map>
#include <memory>
#include <utility>

#include "resources/templates.h"

namespace platform::ui {
namespace {

using ModuleTemplates = std::map<std::pair<HINSTANCE, std::uint32_t>,
                                 std::unique_ptr<resources::DialogTemplate>>;

ModuleTemplates& Registered() {
    static ModuleTemplates templates;
    return templates;
}

}  // namespace

bool RegisterModuleDialog(HINSTANCE module, std::uint32_t id, std::string_view text) {
    if (!module)
        return false;
    auto parsed = resources::parseDialog(text);
    if (!parsed)
        return false;
    // Reached only after a successful parse, so bad text leaves an earlier template under this key
    // in place.
    Registered()[{module, id}] = std::make_unique<resources::DialogTemplate>(std::move(*parsed));
    return true;
}

void UnregisterModuleDialogs(HINSTANCE module) {
    auto& all = Registered();
    for (auto it = all.begin(); it != all.end();)
        it = it->first.first == module ? all.erase(it) : std::next(it);
}

const resources::DialogTemplate* FindModuleDialog(HINSTANCE module, std::uint32_t id) {
    const auto& all = Registered();
    const auto it = all.find({module, id});
    return it == all.end() ? nullptr : it->second.get();
}

}  // namespace platform::ui
