// Message boxes: a modal box of text with the customary button sets and icons, shown over the
// owner (disabled meanwhile). Returns the chosen button's ID (IDOK ... IDNO); closing a box that
// has a Cancel button (or only OK) answers that button. UI thread only.
#pragma once

#include <functional>

#include "platform/ui/dialog.h"

inline constexpr UINT MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5, MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND, MB_ICONSTOP = MB_ICONHAND, MB_ICONWARNING = MB_ICONEXCLAMATION,
    MB_ICONINFORMATION = MB_ICONASTERISK, MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFMASK = 0xF00;
inline constexpr UINT MB_HELP = 0x4000;
inline constexpr UINT MB_APPLMODAL = 0x0000, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000, MB_SETFOREGROUND = 0x10000,
    MB_TOPMOST = 0x40000;

// A null caption is "Error". 0 when the type names no known button set.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// The same box with a help topic. With MB_HELP it also shows a Help button, which calls
// onHelp(helpContext) and leaves the question open. The shown box carries the topic as its
// property "helpContext" (0 for none).
int MessageBoxHelpW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, DWORD helpContext,
                    const std::function<void(DWORD)>& onHelp);
