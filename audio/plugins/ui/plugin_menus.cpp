/*
 * Replaces a placeholder item of a menu with a popup of plug-ins, taken either from a manager's
 * record list or from the subkeys of a registry key. Both builders find their place by comparing
 * item texts and end in installPopup, after which the item carries the label instead of the
 * placeholder text. A later call on the same menu therefore finds the label and builds nothing
 * again. A command identifier is the first identifier of its range plus the entry's index in the
 * source list, so entries that are not shown leave gaps in the numbering.
 */
#include "audio/plugins/ui/plugin_menus.h"

#include <array>
#include <vector>

#include "audio/engine/render_engine.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "audio/plugins/ui/audition.h"
#include "midi/host/plugin_lists.h"
#include "platform/system/registry.h"
#include "platform/ui/menu.h"
#include "resources/string_table.h"

namespace {

constexpr const char16_t* kMidiPlugInsKey = u"Software\\MIDI Plugins";
constexpr std::uint32_t kMidiPlugInLabel = 18412, kMidiPlugInPlaceholder = 18411;
constexpr std::size_t kMaxKeyChars = 63;

// Reads at most 255 characters and the terminator; a longer text is cut. A failed call and an item
// without text both give an empty string.
std::u16string itemText(HMENU menu, int position) {
    std::array<WCHAR, 256> buffer{};
    const int n = GetMenuStringW(menu, static_cast<UINT>(position), buffer.data(), static_cast<int>(buffer.size()),
                                 MF_BYPOSITION);
    return n > 0 ? std::u16string(buffer.data(), static_cast<std::size_t>(n)) : std::u16string();
}

// Where the popup is (`found`) or where it is to be built; kNoPlugInMenuPosition when neither.
UINT findPlace(HMENU menu, const std::u16string& label, const std::u16string& placeholder, bool* found) {
    *found = false;
    const int count = GetMenuItemCount(menu);
    // Positions stop below kNoPlugInMenuPosition, because a real position of that value could not
    // be told from "not found".
    for (int position = 0; position < count && position < static_cast<int>(kNoPlugInMenuPosition); ++position) {
        const std::u16string text = itemText(menu, position);
        if (text == label) {
            *found = true;
            return static_cast<UINT>(position);
        }
        if (text == placeholder) return static_cast<UINT>(position);
    }
    return kNoPlugInMenuPosition;
}

// The placeholder at `position` opens `popup` under `label`, with a separator after it.
void installPopup(HMENU menu, UINT position, HMENU popup, const std::u16string& label) {
    // With MF_POPUP the identifier argument is the popup's handle. From here on the popup belongs
    // to `menu` and is destroyed with it.
    ModifyMenuW(menu, position, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(popup), label.c_str());
    // The separator goes in behind the popup, so the position the callers return still names the
    // popup.
    InsertMenuW(menu, position + 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

bool transportBusy() {
    if (IsTransportPlaying()) return true;
    CRenderEngine* render = GetRenderEngine();
    // The answer is an HRESULT compared with S_OK itself, since S_FALSE would pass as a success
    // too.
    return render && render->IsStreaming() == S_OK;
}

// Group 0 means "no group", so two neighbouring records with 0 do not belong together.
bool sameGroup(const CPlugIn& a, const CPlugIn& b) { return a.group != 0 && a.group == b.group; }

}  // namespace

PlugInMenuStrings GetPlugInMenuStrings(const CPlugInManager& manager) {
    // The kind of list is told by its first command identifier alone, so the ranges of the four
    // managers must start at different values. Any other manager gets string numbers 0 and 0.
    switch (manager.GetFirstCommandId()) {
        case CAudioPlugInManager::kLimits.firstCommand: return {17223, 17224};
        case CMidiPlugInManager::kLimits.firstCommand: return {17337, 17338};
        case CSynthPlugInManager::kLimits.firstCommand: return {18202, 18201};
        case CReWirePlugInManager::kLimits.firstCommand: return {18404, 18403};
        default: return {0, 0};
    }
}

UINT InsertPlugInMenu(CPlugInManager& manager, HMENU menu, BOOL forInsert) {
    const PlugInMenuStrings strings = GetPlugInMenuStrings(manager);
    const std::u16string label = resources::loadString(strings.label);
    bool found = false;
    const UINT position = findPlace(menu, label, resources::loadString(strings.placeholder), &found);
    if (position == kNoPlugInMenuPosition) return position;

    // A popup that is already there is kept as it was built; only the ReWire state at the end is
    // brought up to date.
    if (!found) {
        const std::size_t count = manager.GetCount();
        // After the deletion the next item, if there is one, moves up into `position`. Returning
        // at once keeps the ReWire step below from greying that item.
        if (count == 0) {
            DeleteMenu(menu, position, MF_BYPOSITION);
            return position;
        }
        HMENU popup = CreatePopupMenu();
        if (!popup) return position;

        // Cuts off the run of excluded records at the end of the list: with five records of which
        // the last two are excluded, `visible` becomes 3.
        std::size_t visible = count;
        while (visible > 0 && manager.GetAt(visible - 1)->excluded) --visible;
        const std::u16string dots = forInsert ? u"" : u"...";
        // Counts the ungrouped items and is also the place for the next one, which keeps them in
        // list order ahead of the submenus appended at the end.
        UINT ungrouped = 0;
        int groups = 0;
        HMENU group = nullptr;
        for (std::size_t i = 0; i < visible; ++i) {
            // Stops before an identifier would run past the manager's range, where it could be
            // taken for another command.
            if (manager.GetFirstCommandId() + i > manager.GetLastCommandId()) break;
            const CPlugIn& record = *manager.GetAt(i);
            // Groups are recognised by comparing neighbours, so the members of a group must stand
            // together in the list. Groups 0, 7, 7, 0 give one submenu holding records 1 and 2; a
            // group with a single member counts as ungrouped.
            const bool withPrevious = i > 0 && sameGroup(*manager.GetAt(i - 1), record);
            const bool withNext = i + 1 < visible && sameGroup(record, *manager.GetAt(i + 1));
            // The submenu opens at the first member of a run. If it cannot be created, `group`
            // stays null and the members appear among the ungrouped items.
            if (!withPrevious && withNext) group = CreatePopupMenu();
            const bool shown = forInsert ? record.realTime != 0 : record.offline != 0;
            // The identifier follows the index in the list, not the count of shown items: the
            // record at index 4 gets first + 4 even when records before it are hidden.
            const auto id = static_cast<UINT_PTR>(manager.GetFirstCommandId() + i);
            if (shown && group) {
                AppendMenuW(group, MF_STRING, id, (record.itemName + dots).c_str());
            } else if (shown) {
                InsertMenuW(popup, ungrouped++, MF_BYPOSITION | MF_STRING, id, (record.name + dots).c_str());
            }
            // The run ends at its last member, whose full name becomes the title of the submenu;
            // the items inside use the shorter `itemName` field.
            if (group && withPrevious && !withNext) {
                // A group none of whose members this menu shows is left out.
                if (GetMenuItemCount(group) > 0) {
                    AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(group), record.name.c_str());
                    ++groups;
                } else {
                    // A submenu that was not attached to a parent is not destroyed with one, so it
                    // has to be released here.
                    DestroyMenu(group);
                }
                group = nullptr;
            }
        }
        if (group) DestroyMenu(group);  // a group cut short by the last command identifier
        // With three ungrouped items and two submenus the separator goes to position 3 and the
        // submenus end up at 4 and 5.
        if (ungrouped > 0 && groups > 0) InsertMenuW(popup, ungrouped, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
        installPopup(menu, position, popup, label);
    }

    // Runs on each call that gets this far, also when the popup was found, because the transport
    // may have started or stopped since the last one.
    if (manager.GetFirstCommandId() == CReWirePlugInManager::kLimits.firstCommand) {
        EnableMenuItem(menu, position, MF_BYPOSITION | (transportBusy() ? MF_GRAYED : MF_ENABLED));
    }
    return position;
}

// ---- The older MIDI plug-in list ------------------------------------------------------------------

std::uint32_t GetRegisteredMidiPlugInCount() {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMidiPlugInsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD subKeys = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
        // A failed query counts as an empty list, the same answer as for a missing key.
        subKeys = 0;
    }
    RegCloseKey(key);
    return subKeys;
}

bool GetMidiPlugInUserType(const CLSID& clsid, std::u16string* name) {
    if (!name) return false;
    std::array<WCHAR, 128> buffer{};
    // The size is passed in characters, not bytes. On failure `name` keeps what the caller had in
    // it.
    if (!GetComUserTypeName(clsid, buffer.data(), static_cast<std::int32_t>(buffer.size()))) return false;
    *name = buffer.data();
    return true;
}

HRESULT EnumRegisteredMidiPlugIns(std::uint32_t index, CLSID* clsid, std::u16string* name, DWORD* type) {
    if (!clsid || !name) return E_POINTER;
    HKEY list = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMidiPlugInsKey, 0, KEY_READ, &list) != ERROR_SUCCESS) return S_FALSE;
    std::array<WCHAR, kMaxKeyChars + 1> keyName{};
    // On input this is the room including the terminator, on output the length without it. A
    // subkey name of more than 63 characters does not fit, and the entry then answers E_FAIL.
    DWORD chars = static_cast<DWORD>(keyName.size());
    HRESULT hr = E_FAIL;
    HKEY entry = nullptr;
    if (RegEnumKeyEx(list, index, keyName.data(), &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        chars > 0 && RegOpenKeyEx(list, keyName.data(), 0, KEY_READ, &entry) == ERROR_SUCCESS) {
        // The name of the subkey is itself the class identifier; one that does not parse leaves
        // `hr` at E_FAIL.
        if (platform::com::parseGuid(std::u16string_view(keyName.data(), chars), clsid)) {
            name->clear();
            // The result is not needed: without a user-type name the entry still counts, with
            // `name` left empty by the clear above.
            GetMidiPlugInUserType(*clsid, name);
            DWORD value = 0, valueType = 0, bytes = sizeof value;
            // A missing value, one too large for a DWORD and one of another type all read as 0.
            if (RegQueryValueEx(entry, u"Type", nullptr, &valueType, reinterpret_cast<BYTE*>(&value), &bytes) !=
                    ERROR_SUCCESS ||
                valueType != REG_DWORD) {
                value = 0;
            }
            if (type) *type = value;
            hr = S_OK;
        }
        RegCloseKey(entry);
    }
    RegCloseKey(list);
    return hr;
}

UINT BuildMidiPlugInMenu(HMENU menu) {
    const std::u16string label = resources::loadString(kMidiPlugInLabel);
    bool found = false;
    const UINT position = findPlace(menu, label, resources::loadString(kMidiPlugInPlaceholder), &found);
    if (position == kNoPlugInMenuPosition || found) return position;

    HMENU popup = CreatePopupMenu();
    if (!popup) return position;
    const std::uint32_t count = GetRegisteredMidiPlugInCount();
    for (std::uint32_t index = 0; index < count; ++index) {
        CLSID clsid{};
        std::u16string name;
        // A type of 0, which is also the answer for an unreadable value, fails the test below and
        // hides the entry. 0x12 and 0x52 pass it, while 0x13 fails because bit 0x01 lies outside
        // the mask.
        DWORD type = 0;
        if (EnumRegisteredMidiPlugIns(index, &clsid, &name, &type) != S_OK) break;
        // Shown: both of 0x02 and 0x10, nothing outside 0x152.
        if ((type & 0x12) != 0x12 || (type & ~DWORD{0x152}) != 0) continue;
        // The registry index is kept in the command: entry 3 is 0xDF43 even when entries 1 and 2
        // are hidden. Subtracting kMidiPlugInFirstCommand gives back the index
        // EnumRegisteredMidiPlugIns takes.
        if (!AppendMenuW(popup, MF_STRING, kMidiPlugInFirstCommand + index, name.c_str())) break;
    }
    if (GetMenuItemCount(popup) > 0) {
        installPopup(menu, position, popup, label);
    } else {
        // Nothing passed the filter, so the popup was not attached to a menu and must be destroyed
        // here.
        DestroyMenu(popup);
        DeleteMenu(menu, position, MF_BYPOSITION);
    }
    return position;
}
