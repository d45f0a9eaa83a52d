// Key names and command tooltips that end in the keys bound to the command, and the keys bound
// to a command for the menus. User-interface thread.
#pragma once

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

}  // namespace shell
