// Icons in the notification area of the desktop. Where Qt finds a system tray, each icon is a
// tray icon showing the resource module's picture of its number and its tool tip; everywhere
// (offscreen included) the layer records each icon's picture number, tool tip and visibility,
// which notifyIconState reads. Shell_NotifyIconW may be called from any thread; the tray itself
// is updated on the UI thread.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/win_types.h"

struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[64];
};

inline constexpr DWORD NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4;

// Adding an icon that exists, or modifying or deleting one that does not, fails.
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

// An icon of the resource module by number (names are not offered); the same handle for the
// same number. Any thread.
HICON LoadIconNumber(UINT number);
// The resource number of an icon LoadIconNumber gave; 0 for any other handle. Any thread.
UINT IconNumberOf(HICON icon);

namespace platform::ui {

struct NotifyIconState {
    UINT iconNumber = 0;  // 0 while the icon has no picture
    std::u16string tip;
};
// The icon (owner, id) while it is shown.
std::optional<NotifyIconState> notifyIconState(HWND owner, UINT id);

}  // namespace platform::ui
