// Accelerator tables: key combinations that send a command. A table is made from ACCEL records
// or loaded from the resource module by number; TranslateAcceleratorW turns a matching key
// message into WM_COMMAND (high word 1) for the window. UI thread only.
#pragma once

#include <cstddef>

#include "platform/ui/win_consts.h"

struct HACCEL__;
using HACCEL = HACCEL__*;

inline constexpr BYTE FVIRTKEY = 0x01, FNOINVERT = 0x02, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;

// The 6-byte record: flags, a pad byte, the key (a virtual key with FVIRTKEY, else a
// character) and the command.
struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
static_assert(sizeof(ACCEL) == 6 && offsetof(ACCEL, key) == 2 && offsetof(ACCEL, cmd) == 4);

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count);
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
BOOL DestroyAcceleratorTable(HACCEL table);
// Copies up to `count` entries; with a null destination returns the table's size.
int CopyAcceleratorTableW(HACCEL table, ACCEL* destination, int count);
// A virtual-key entry matches WM_KEYDOWN / WM_SYSKEYDOWN with exactly its Shift, Control and
// Alt state; a character entry matches WM_CHAR (WM_SYSCHAR with FALT). The first match wins.
int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg);

namespace platform::ui {
// The command of the table's first entry that matches the key message (as TranslateAcceleratorW
// matches), 0 for none; nothing is sent.
UINT matchAccelerator(HACCEL table, const MSG* msg);
}  // namespace platform::ui
