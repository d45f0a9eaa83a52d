#include "ui/shell/plugin_submenus.h"

#include <array>
#include <string>

#include "audio/plugins/managers/plugin_managers.h"
#include "audio/plugins/ui/plugin_menus.h"
#include "platform/ui/menu.h"
#include "resources/string_table.h"

namespace shell {

namespace {

std::u16string TextAt(HMENU menu, int position) {
    std::array<WCHAR, 256> buffer{};
    const int n = GetMenuStringW(menu, static_cast<UINT>(position), buffer.data(), static_cast<int>(buffer.size()),
                                 MF_BYPOSITION);
    return n > 0 ? std::u16string(buffer.data(), static_cast<std::size_t>(n)) : std::u16string();
}

// The list's popup, built when the menu last opened, goes back to its placeholder (with the
// separator the popup brought), so that the list is shown as it is now. A placeholder's command
// is its string number: no handler answers it, so the frame keeps it greyed.
void RestorePlaceholder(CPlugInManager& manager, HMENU menu) {
    const PlugInMenuStrings strings = GetPlugInMenuStrings(manager);
    const std::u16string label = resources::loadString(strings.label);
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        if (!GetSubMenu(menu, position) || TextAt(menu, position) != label) continue;
        ModifyMenuW(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_STRING | MF_GRAYED,
                    strings.placeholder, resources::loadString(strings.placeholder).c_str());
        if (position + 1 < GetMenuItemCount(menu) &&
            (GetMenuState(menu, static_cast<UINT>(position + 1), MF_BYPOSITION) & MF_SEPARATOR)) {
            DeleteMenu(menu, static_cast<UINT>(position + 1), MF_BYPOSITION);
        }
        return;
    }
}

void Fill(CPlugInManager& manager, HMENU menu, BOOL forInsert) {
    RestorePlaceholder(manager, menu);
    // Without plug-ins the greyed placeholder stays, keeping the list's place for later.
    if (manager.GetCount() == 0) return;
    InsertPlugInMenu(manager, menu, forInsert);
}

constexpr UINT kMidiPlugInPlaceholder = 18411;
constexpr UINT kMidiPlugInLabel = 18412;

// The registered MIDI plug-ins, as the lists above: the popup of the last opening goes back to
// its placeholder and is built again from the registry list. The builder deletes the placeholder
// when no entry is shown; it is put back greyed in its place, so that the list keeps its place
// for a later opening.
void FillRegisteredMidiPlugIns(HMENU menu) {
    const std::u16string label = resources::loadString(kMidiPlugInLabel);
    const std::u16string placeholder = resources::loadString(kMidiPlugInPlaceholder);
    for (int position = 0; position < GetMenuItemCount(menu); ++position) {
        if (!GetSubMenu(menu, position) || TextAt(menu, position) != label) continue;
        ModifyMenuW(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_STRING | MF_GRAYED, kMidiPlugInPlaceholder,
                    placeholder.c_str());
        if (position + 1 < GetMenuItemCount(menu) &&
            (GetMenuState(menu, static_cast<UINT>(position + 1), MF_BYPOSITION) & MF_SEPARATOR)) {
            DeleteMenu(menu, static_cast<UINT>(position + 1), MF_BYPOSITION);
        }
        break;
    }
    const UINT position = BuildMidiPlugInMenu(menu);
    if (position == kNoPlugInMenuPosition) return;
    const int at = static_cast<int>(position);
    if (at < GetMenuItemCount(menu) && GetSubMenu(menu, at) && TextAt(menu, at) == label) {
        // The separator the builder puts after the popup ends nothing when the popup is last.
        if (at + 2 == GetMenuItemCount(menu) && (GetMenuState(menu, position + 1, MF_BYPOSITION) & MF_SEPARATOR))
            DeleteMenu(menu, position + 1, MF_BYPOSITION);
        return;
    }
    InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING | MF_GRAYED, kMidiPlugInPlaceholder, placeholder.c_str());
}

}  // namespace

void FillPlugInSubmenus(HMENU popup) {
    if (!IsMenu(popup)) return;
    Fill(CSynthPlugInManager::GetInstance(), popup, TRUE);
    Fill(CReWirePlugInManager::GetInstance(), popup, TRUE);
    Fill(CMidiPlugInManager::GetInstance(), popup, FALSE);
    Fill(CAudioPlugInManager::GetInstance(), popup, FALSE);
    FillRegisteredMidiPlugIns(popup);
}

}  // namespace shell
