// What a virtual key types without Shift, and the keyboard's own name of a key, for the
// program's key bindings. Both follow the US keyboard layout, the layout the key bindings'
// character entries are written for. Any thread.
#pragma once

#include <string>

#include "platform/ui/win_types.h"

namespace platform::ui {

// The character the key types without Shift: 'A'-'Z' for letters, digits, the eleven
// punctuation keys (';' for VK_OEM_1, '=' for VK_OEM_PLUS, ...), ' ' for Space, '\b', '\t',
// '\r' and 0x1B for Backspace, Tab, Enter and Escape, the keypad operators' characters; 0
// for a key that types nothing.
WCHAR UnshiftedKeyChar(UINT vk);

// The name the keyboard gives the key ("F5", "Tab", "Num 7", "Caps Lock", "A"); an extended
// key is the separate key of a pair (keypad Enter against Enter). Empty for an unknown key.
std::u16string KeyNameText(UINT vk, bool extended);

}  // namespace platform::ui
