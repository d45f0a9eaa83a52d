// Window properties (named values kept with a window) and the global atom table that names
// them. A property of a destroyed window is gone with it. UI thread only, except the atoms
// (any thread).
#pragma once

#include "platform/ui/win_types.h"

// Names compare case-insensitively; adding a name again returns its atom (and counts a
// reference). Atoms are 0xC000 and above; 0 means failure.
ATOM GlobalAddAtomW(LPCWSTR name);
ATOM GlobalFindAtomW(LPCWSTR name);
ATOM GlobalDeleteAtom(ATOM atom);  // 0 on success
UINT GlobalGetAtomNameW(ATOM atom, LPWSTR buffer, int size);

// The name is a string or an atom as MAKEINTATOM (a value below 0x10000).
BOOL SetPropW(HWND hwnd, LPCWSTR name, void* data);
void* GetPropW(HWND hwnd, LPCWSTR name);
void* RemovePropW(HWND hwnd, LPCWSTR name);

inline LPCWSTR MAKEINTATOM(ATOM atom) { return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(atom)); }
