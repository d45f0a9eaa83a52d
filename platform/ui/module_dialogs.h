// Dialog templates of modules other than the program's resource module (plug-in modules):
// a module registers its templates in their text form under its instance handle, and the
// dialog calls given that handle find them there. UI thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/win_types.h"

namespace resources {
struct DialogTemplate;
}

namespace platform::ui {

// Parses `text` (the resources' dialog text form) as template `id` of `module`, replacing one
// registered before. False when the text holds no dialog or the handle is null.
bool RegisterModuleDialog(HINSTANCE module, std::uint32_t id, std::string_view text);
// Forgets every template of `module` (when it unloads).
void UnregisterModuleDialogs(HINSTANCE module);
// The template, or null.
const resources::DialogTemplate* FindModuleDialog(HINSTANCE module, std::uint32_t id);

}  // namespace platform::ui
