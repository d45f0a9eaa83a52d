// Menus built from the lists of installed plug-ins: a placeholder item of a menu becomes a popup
// of one list's plug-ins (insert menus for effects bins and the synth rack, apply menus for
// processing the selection), and the older registry list of MIDI plug-ins gets its own popup.
// Menus are rebuilt each time they are prepared. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/ui/win_types.h"

class CPlugInManager;

// What InsertPlugInMenu and BuildMidiPlugInMenu answer when the menu has neither the popup nor
// its placeholder.
inline constexpr UINT kNoPlugInMenuPosition = 0xFFFF;

// The string numbers of a list's popup label and of the placeholder item it replaces.
struct PlugInMenuStrings {
    std::uint32_t label;
    std::uint32_t placeholder;
};
PlugInMenuStrings GetPlugInMenuStrings(const CPlugInManager& manager);

// Turns the placeholder item of `menu` into a popup of the list's plug-ins and answers the
// item's position (also when the popup is already there). An insert menu offers the records
// made for real-time use under their names; an apply menu the records that can process the
// selection, each text followed by "...". Grouped records go into one submenu per group, after
// the ungrouped ones and a separator. An empty list deletes the placeholder. The ReWire list's
// item is greyed while the transport plays or the audio engine streams.
UINT InsertPlugInMenu(CPlugInManager& manager, HMENU menu, BOOL forInsert);

// The older "MIDI Plugins" registry list (HKLM "Software\MIDI Plugins", one subkey per class).
inline constexpr UINT kMidiPlugInFirstCommand = 0xDF40;
std::uint32_t GetRegisteredMidiPlugInCount();
// Entry `index`: its class, its user-type name and its "Type" bits (0 when unreadable).
// S_FALSE when the list does not exist; E_FAIL for an entry that cannot be read.
HRESULT EnumRegisteredMidiPlugIns(std::uint32_t index, CLSID* clsid, std::u16string* name, DWORD* type);
bool GetMidiPlugInUserType(const CLSID& clsid, std::u16string* name);
// Turns placeholder 18411 into popup 18412 of the MIDI plug-ins whose type marks them for this
// menu, command 0xDF40 + registry index each; without any the placeholder goes.
UINT BuildMidiPlugInMenu(HMENU menu);
