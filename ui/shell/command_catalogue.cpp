/*
 * Builds the text under which commands are shown, and the rows of the command pickers. Tooltips go
 * from the notification through the active view's context to the key bindings, and the main
 * frame's key query uses the same lookup, so both find the same keys. The catalogue side walks
 * menus recursively and hands each command's index and path to a callback, which fills a list
 * view, an array or a combo box. List rows carry heap entries, and some targets hold a global
 * atom, so lists and combos need their release function before they are discarded.
 */
#include "ui/shell/command_catalogue.h"

#include <algorithm>
#include <functional>
#include <set>

#include "interfaces/project_document.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_props.h"
#include "platform/ui/doc_view.h"
#include "resources/string_table.h"
#include "ui/framework/menus/cool_menu_manager.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/key_bindings.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"

namespace shell {
namespace {

// The project view that is active, with its context and frame; none outside a project.
struct ActiveView {
    UINT context = 0;
    HWND frame = nullptr;
};
ActiveView ActiveProjectView() {
    CBaseAppView* view = GetActiveAppView();
    if (!view || !dynamic_cast<IProjectDocument*>(GetActiveBaseDocument())) return {};
    CFrameWnd* frame = view->GetAppParentFrame();
    return {static_cast<UINT>(view->GetViewCommandId()), frame ? frame->m_hWnd : nullptr};
}

void AppendKeys(CKeyBindings& bindings, UINT commandId, std::vector<keys::BindableKey>& out) {
    keys::BindableKey key{};
    int position = 0;
    while (bindings.FindNextKeyForCommand(commandId, &key, &position)) out.push_back(key);
}

}  // namespace

std::u16string FormatKeyName(const keys::BindableKey& key) {
    ACCEL accel{};
    accel.fVirt = key.flags;
    accel.key = key.key;
    return CCoolMenuManager::KeyName(accel).GetString();
}

std::vector<keys::BindableKey> KeysBoundTo(CKeyBindings& bindings, UINT commandId, UINT viewContext, HWND frame) {
    std::vector<keys::BindableKey> out;
    if (bindings.SetActiveContext(0, nullptr)) AppendKeys(bindings, commandId, out);
    if (viewContext != 0 && frame && bindings.SetActiveContext(viewContext, frame)) AppendKeys(bindings, commandId, out);
    return out;
}

bool GetCommandTipWithKeys(CKeyBindings& bindings, std::u16string& out, UINT commandId, UINT textId, HWND frame,
                           UINT viewContext) {
    // A string holding "Save the project", a newline and "Save", with Ctrl+S bound, gives "Save,
    // [Ctrl+S]"; an empty string leaves out untouched.
    const std::u16string text = resources::loadString(textId >= 1 ? textId : commandId);
    if (text.empty()) return false;
    const auto newline = text.find(u'\n');
    out = newline == std::u16string::npos ? text : text.substr(newline + 1);
    if (commandId == 0) return true;
    for (const keys::BindableKey& k : KeysBoundTo(bindings, commandId, viewContext, frame))
        out += u", [" + FormatKeyName(k) + u"]";
    return true;
}

bool GetToolTipWithKeys(std::u16string& out, UINT id) {
    CQuorvaneApp* app = GetQuorvaneApp();
    if (id == 0 || !app) return false;
    const ActiveView view = ActiveProjectView();
    return GetCommandTipWithKeys(app->GetKeyBindings(), out, id, 0, view.frame, view.context);
}

bool FillToolTipText(NMHDR* header, LRESULT* result) {
    if (!header || header->code != TTN_GETDISPINFOW) return false;
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    UINT id = static_cast<UINT>(header->idFrom);
    // With TTF_IDISHWND the idFrom field holds a window handle, not an id, so the control's id has
    // to be fetched from the window.
    if (info->uFlags & TTF_IDISHWND) id = static_cast<UINT>(GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom)));
    std::u16string text;
    const bool found = GetToolTipWithKeys(text, id);
    if (found) {
        // The room is counted in characters and one is kept for the terminator: with the usual 80,
        // a tip of 100 characters is cut to 79.
        constexpr std::size_t room = sizeof info->szText / sizeof info->szText[0];
        const std::size_t n = std::min(text.size(), room - 1);
        std::copy_n(text.begin(), n, info->szText);
        info->szText[n] = 0;
        // Points into the notification itself, because the local string is gone by the time the
        // tooltip reads the text.
        info->lpszText = info->szText;
    }
    if (result) *result = 0;
    SetWindowPos(header->hwndFrom, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return found;
}

// ---- the command catalogue ----

namespace {

constexpr UINT kRecentFileFirst = 0xE110, kRecentFileLast = 0xE113, kUndo = 0xE12B, kRedo = 0xE12C;
constexpr UINT kTextRecentFileFirst = 16554, kTextUndo = 17260, kTextRedo = 17261, kTextNoCommand = 16564;
constexpr std::uint32_t kNoTarget = 0xFFFF;

void AddEntry(HWND list, std::vector<CatalogueEntry>* records, std::uint32_t index, std::u16string text) {
    // Cut to 259 characters, one below the limit. The list gets its text first because the record
    // then takes the string by move.
    if (text.size() > kCatalogueTextMax - 1) text.resize(kCatalogueTextMax - 1);
    if (list) AddCommandListItem(list, text, index);
    if (records) records->push_back({index, std::move(text)});
}

// The item's menu text without its accelerator part and mnemonic marks, at most `limit` characters.
std::u16string MenuItemText(HMENU menu, int position, int limit) {
    // The buffer holds 63 characters and a terminator, so limit may be at most 63; the callers
    // pass 48 and 32.
    WCHAR buffer[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), buffer, limit + 1, MF_BYPOSITION);
    // The shown text ends before an ellipsis or the accelerator part; mnemonic marks go.
    std::u16string text(buffer);
    // The ends are tried in this order and the first kind present decides the cut: "&Open...", a
    // tab and "Ctrl+O" becomes "&Open" here and "Open" once the mark is erased.
    for (const std::u16string_view end : {std::u16string_view(u"..."), std::u16string_view(u"\t"), std::u16string_view(u"\b")}) {
        if (const auto at = text.find(end); at != std::u16string::npos) {
            text.resize(at);
            break;
        }
    }
    std::erase(text, u'&');
    return text;
}

// One prefix string serves the whole recursion: each level appends its submenu's text and " | ",
// then cuts back to the former length, so an item Save under File reads "File | Save". Separators,
// and commands without an index, never reach the callback.
void WalkMenu(HMENU menu, std::u16string& prefix, int limit, bool undoRedo, HWND mainWindow,
              const std::function<void(std::uint32_t, std::u16string)>& add) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const std::size_t keep = prefix.size();
        if (HMENU sub = GetSubMenu(menu, i)) {
            // Sent before the recursion counts the submenu's items, so those a handler adds or
            // removes now are taken into account.
            if (mainWindow) SendMessageW(mainWindow, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), i);
            prefix += MenuItemText(menu, i, limit) + u" | ";
            WalkMenu(sub, prefix, limit, undoRedo, mainWindow, add);
            prefix.resize(keep);
            continue;
        }
        const UINT id = GetMenuItemID(menu, i);
        if (id == 0 || id == static_cast<UINT>(-1)) continue;  // separators
        const int index = keys::CommandIndexFromId(static_cast<int>(id));
        if (index < 1) continue;
        if (id >= kRecentFileFirst && id <= kRecentFileLast) {
            add(static_cast<std::uint32_t>(index), resources::loadString(kTextRecentFileFirst + (id - kRecentFileFirst)));
        } else if (undoRedo && (id == kUndo || id == kRedo)) {
            add(static_cast<std::uint32_t>(index), prefix + resources::loadString(id == kUndo ? kTextUndo : kTextRedo));
        } else {
            add(static_cast<std::uint32_t>(index), prefix + MenuItemText(menu, i, limit));
        }
    }
}

}  // namespace

// The entry's position is the item count before insertion, so it keeps catalogue order even if the
// list sorts its rows and the returned place differs. The list owns the entry only once insertion
// succeeds; on failure it is deleted here and -1 comes back.
int AddCommandListItem(HWND list, const std::u16string& text, std::uint32_t target) {
    const int position = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    auto* entry = new CommandListEntry{target, position};
    std::u16string copy = text;
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = position;
    item.pszText = copy.data();
    item.lParam = reinterpret_cast<LPARAM>(entry);
    const auto at = SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (at < 0) {
        delete entry;
        return -1;
    }
    return static_cast<int>(at);
}

CommandListEntry* CommandListEntryOf(HWND list, int item) {
    LVITEMW record{};
    record.mask = LVIF_PARAM;
    record.iItem = item;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record))) return nullptr;
    return reinterpret_cast<CommandListEntry*>(record.lParam);
}

void FreeCommandListEntries(HWND list) {
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        CommandListEntry* entry = CommandListEntryOf(list, i);
        // Targets of these kinds keep a global atom in the high 16 bits: 0xC0050000 plus the kind
        // holds atom 0xC005. The no-command value 0xFFFF is ruled out separately because its low
        // half would otherwise be read as a kind.
        if (entry && (entry->target & 0xFFFF) >= CKeyBindings::kKindPanel && entry->target != kNoTarget)
            GlobalDeleteAtom(static_cast<ATOM>(entry->target >> 16));
        delete entry;
    }
    // The rows hold dangling pointers from the loop until this message, so nothing may read an
    // entry in between.
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
}

void CollectMenuCommands(HWND list, std::vector<CatalogueEntry>* records, HMENU menu, HWND mainWindow) {
    if (!menu) return;
    std::u16string prefix;
    WalkMenu(menu, prefix, 48, true, mainWindow,
             [&](std::uint32_t index, std::u16string text) { AddEntry(list, records, index, std::move(text)); });
}

void AddViewCommands(HWND list, std::vector<CatalogueEntry>* records, std::uint32_t contextMask) {
    // Clearing the lowest set bit leaves something only when two or more are set: 6 & 5 is 4, but
    // 4 & 3 is 0. With a single context the duplicate check is skipped, so repeats in its own
    // table stay.
    const bool several = (contextMask & (contextMask - 1)) != 0;
    std::set<UINT> added;
    for (int context = 0; context < keys::kContextCount; ++context) {
        if (!(contextMask & (1u << context))) continue;
        for (const UINT id : keys::ViewCommandsOf(context)) {
            const int index = keys::CommandIndexFromId(static_cast<int>(id));
            if (index < 1) continue;
            // A command shared by several contexts is one row of the table.
            if (several && !added.insert(id).second) continue;
            const std::u16string text = resources::loadString(keys::ViewCommandTextId(id));
            const auto newline = text.find(u'\n');
            std::u16string shown = newline == std::u16string::npos ? text : text.substr(newline + 1);
            // A short text with a bracket gives way to the part before the newline; without a
            // newline the whole string is used again.
            if (shown.find(u'[') != std::u16string::npos) shown = text.substr(0, newline);
            AddEntry(list, records, static_cast<std::uint32_t>(index), shown);
        }
    }
}

void FillCommandCombo(HWND combo, HMENU menu, std::uint32_t current) {
    // CB_ADDSTRING returns the place the item really got, which in a sorted box need not be the
    // end, so data and selection are set through it.
    auto add = [&](std::uint32_t data, const std::u16string& text) {
        const auto at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (at < 0) return;
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data));
        if (data == current) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    };
    add(kNoTarget, resources::loadString(kTextNoCommand));
    if (!menu) return;
    std::u16string prefix;
    WalkMenu(menu, prefix, 32, false, nullptr, [&](std::uint32_t index, std::u16string text) { add(index, text); });
}

// The items keep their data afterwards, so a second call on the same filling would release the
// atoms again; call it once, when the box is done with.
std::uint32_t FreeBindingTargetAtoms(HWND combo) {
    const auto selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    const std::uint32_t result =
        selected >= 0 ? static_cast<std::uint32_t>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(selected), 0)) : kNoTarget;
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const auto data = static_cast<std::uint32_t>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
        const WORD kind = static_cast<WORD>(data & 0xFFFF);
        if (data != kNoTarget && kind >= CKeyBindings::kKindPanel && (data >> 16) != 0) GlobalDeleteAtom(static_cast<ATOM>(data >> 16));
    }
    return result;
}

}  // namespace shell

std::vector<ACCEL> CMainFrame::GetBoundKeys(UINT command) {
    std::vector<ACCEL> out;
    CQuorvaneApp* app = GetQuorvaneApp();
    if (!app) return out;
    const shell::ActiveView view = shell::ActiveProjectView();
    for (const shell::keys::BindableKey& k : shell::KeysBoundTo(app->GetKeyBindings(), command, view.context, view.frame)) {
        ACCEL a{};
        a.fVirt = k.flags;
        a.key = k.key;
        a.cmd = static_cast<WORD>(command);
        out.push_back(a);
    }
    return out;
}
