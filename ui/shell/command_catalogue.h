// Key names and command tooltips that end in the keys bound to the command, and the keys bound
// to a command for the menus. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/win_types.h"
#include "ui/shell/key_tables.h"

namespace shell {

class CKeyBindings;

// The display name of a bindable key: "Ctrl+", "Alt+", "Shift+" (Shift only for a virtual
// key: a character key shows it in the character), then the key's text.
std::u16string FormatKeyName(const keys::BindableKey& key);

// The keys bound to a command: the global context's, then, with a view context (not 0) and
// its frame, that context's, each in table order. Leaves the last context current; while the
// bindings dialog suspends the store no context can be made current and nothing is found.
std::vector<keys::BindableKey> KeysBoundTo(CKeyBindings& bindings, UINT commandId, UINT viewContext, HWND frame);

// The tooltip of a command with ", [key]" for each bound key. The text is the part of string
// textId (commandId when textId is 0) after its first newline, or all of it; false when the
// string is missing. commandId 0 gives the text alone.
bool GetCommandTipWithKeys(CKeyBindings& bindings, std::u16string& out, UINT commandId, UINT textId, HWND frame,
                           UINT viewContext);

// The same for the application: the active project view's context follows the global one.
bool GetToolTipWithKeys(std::u16string& out, UINT id);

// The body of the frames' tooltip-text handlers (TTN_GETDISPINFOW): the tip of the tool's
// command or control (a window tool names its control by its identifier) with its keys, cut to
// the notification's text; the result is 0 and the tooltip window comes to the top. True when a
// text was found.
bool FillToolTipText(NMHDR* header, LRESULT* result);

// ---- the command catalogue ----

// A command a binding, a panel or a control surface may name: its index in the command index
// table and its display text (at most 260 characters).
struct CatalogueEntry {
    std::uint32_t index;
    std::u16string text;
};
// The data of each item of a command list (a list view): the binding target and the item's
// place in catalogue order. The list owns it; FreeCommandListEntries deletes them.
struct CommandListEntry {
    std::uint32_t target;
    int position;
};
inline constexpr std::size_t kCatalogueTextMax = 260;

// Walks a menu and adds one entry per command that has an index to the list view, the record
// array or both (either may be null). Texts read as the menu path joined by " | "; recent-file
// commands stand under their fixed texts alone, undo and redo under the path and a fixed text.
// With `mainWindow`, each submenu is first offered to it (WM_INITMENUPOPUP) so that menus
// filled on demand are complete.
void CollectMenuCommands(HWND list, std::vector<CatalogueEntry>* records, HMENU menu, HWND mainWindow);
// Adds the commands the view contexts of `contextMask` (bit n for context n) offer besides the
// main menu, in table order; a command offered by several of them is added once.
void AddViewCommands(HWND list, std::vector<CatalogueEntry>* records, std::uint32_t contextMask);
// Appends an item to a command list view with its entry; returns the item's position.
int AddCommandListItem(HWND list, const std::u16string& text, std::uint32_t target);
// Empties a command list view and deletes its entries.
void FreeCommandListEntries(HWND list);
// The entry of a command list item, null for none.
CommandListEntry* CommandListEntryOf(HWND list, int item);

// Fills a combo box with the main window's menu commands for a panel: first "no command"
// (data 0xFFFF), then each command with its target as data; the item of `current` is selected.
void FillCommandCombo(HWND combo, HMENU menu, std::uint32_t current);
// The selected item's data (0xFFFF without a selection), and deletes the global atoms held by
// the script, layout and panel items of the combo box.
std::uint32_t FreeBindingTargetAtoms(HWND combo);

}  // namespace shell
