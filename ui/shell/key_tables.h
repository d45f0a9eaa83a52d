// Fixed data behind the key and MIDI bindings: the fifteen binding contexts, the command index
// table (stored bindings name a command by its index here, so they survive renumbered command
// identifiers), the 633 bindable keys with their positions, and the commands each view context
// offers besides the main menu. UI thread, except the pure lookups.
#pragma once

#include <cstdint>
#include <span>

#include "platform/ui/win_types.h"

namespace shell::keys {

// Accelerator-entry flags of a bindable key.
inline constexpr BYTE kVirtKey = 0x01, kNoInvert = 0x02, kShift = 0x04, kCtrl = 0x08, kAlt = 0x10;
// Mark bit: a standard accelerator of the main window uses the key.
inline constexpr BYTE kMarkStandardAccel = 0x02;

inline constexpr int kContextCount = 15;
struct BindingContext {
    UINT id;             // the command that opens the view type; 0 for the global context
    const WCHAR* name;   // registry subkey and INI section ("" for the global context)
};
// In context order: 0 global, 1 track view, ... 14 video view.
std::span<const BindingContext, kContextCount> BindingContexts();
// The context's place in that order, -1 when the id names no context.
int ContextIndexOf(UINT contextId);

inline constexpr int kCommandIndexCount = 562;
// The command of an index; -1 for a retired index or one outside the table.
int CommandIdFromIndex(int index);
// The first index naming the command; 0 (a retired index) when none does.
int CommandIndexFromId(int commandId);

inline constexpr int kBindableKeyCount = 633;
struct BindableKey {
    BYTE mark;    // kMarkStandardAccel; all else 0
    BYTE flags;   // kVirtKey | kNoInvert | modifiers
    WORD key;     // a virtual key with kVirtKey, else the unshifted character
};
// The table; only the mark bytes change at run time.
std::span<BindableKey, kBindableKeyCount> BindableKeys();
// A key's code as stored: key << 8 | flags.
inline std::uint32_t KeyCodeOf(BYTE flags, WORD key) { return (std::uint32_t{key} << 8) | flags; }
// The position of a key code (kNoInvert is added first), -1 when the table lacks it.
int KeyPositionOf(std::uint32_t keyCode);

// The commands a view context offers besides the main menu, in the order they are listed.
std::span<const UINT> ViewCommandsOf(int contextIndex);
// The text of a view command's row: its own number except for the few rows with a text of
// their own (close window, the frames' system commands, some markers and meter commands).
UINT ViewCommandTextId(UINT commandId);

}  // namespace shell::keys
