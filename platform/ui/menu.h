// Menus: menu handles built by hand or loaded from the resource module, the item calls, the
// window's menu bar and system menu, and popup tracking shown by Qt. While a popup is open its
// owner hears WM_INITMENUPOPUP before each (sub)menu shows, WM_MENUSELECT as items are
// highlighted, WM_MENUCHAR for a key that is no item's mnemonic, and WM_MEASUREITEM and
// WM_DRAWITEM for owner-drawn items. A stale handle fails every call. UI thread only.
#pragma once

#include <vector>

#include "platform/ui/controls.h"

namespace resources {
struct MenuNode;
}

inline constexpr UINT MF_BYCOMMAND = 0x0, MF_BYPOSITION = 0x400, MF_STRING = 0x0, MF_ENABLED = 0x0,
    MF_GRAYED = 0x1, MF_DISABLED = 0x2, MF_UNCHECKED = 0x0, MF_CHECKED = 0x8, MF_POPUP = 0x10,
    MF_MENUBARBREAK = 0x20, MF_MENUBREAK = 0x40, MF_HILITE = 0x80, MF_OWNERDRAW = 0x100, MF_SEPARATOR = 0x800,
    MF_DEFAULT = 0x1000, MF_SYSMENU = 0x2000, MF_HELP = 0x4000, MF_MOUSESELECT = 0x8000;
inline constexpr UINT MFT_STRING = 0x0, MFT_MENUBARBREAK = 0x20, MFT_MENUBREAK = 0x40, MFT_OWNERDRAW = 0x100,
    MFT_RADIOCHECK = 0x200, MFT_SEPARATOR = 0x800, MFT_RIGHTJUSTIFY = 0x4000;
inline constexpr UINT MFS_ENABLED = 0x0, MFS_GRAYED = 0x3, MFS_DISABLED = 0x3, MFS_UNCHECKED = 0x0,
    MFS_CHECKED = 0x8, MFS_HILITE = 0x80, MFS_DEFAULT = 0x1000;
inline constexpr UINT MIIM_STATE = 0x1, MIIM_ID = 0x2, MIIM_SUBMENU = 0x4, MIIM_CHECKMARKS = 0x8,
    MIIM_TYPE = 0x10, MIIM_DATA = 0x20, MIIM_STRING = 0x40, MIIM_BITMAP = 0x80, MIIM_FTYPE = 0x100;
inline constexpr UINT TPM_LEFTBUTTON = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_LEFTALIGN = 0x0, TPM_CENTERALIGN = 0x4,
    TPM_RIGHTALIGN = 0x8, TPM_TOPALIGN = 0x0, TPM_VCENTERALIGN = 0x10, TPM_BOTTOMALIGN = 0x20,
    TPM_NONOTIFY = 0x80, TPM_RETURNCMD = 0x100;
inline constexpr UINT WM_INITMENU = 0x0116, WM_INITMENUPOPUP = 0x0117, WM_MENUSELECT = 0x011F,
    WM_MENUCHAR = 0x0120, WM_ENTERMENULOOP = 0x0211, WM_EXITMENULOOP = 0x0212, WM_UNINITMENUPOPUP = 0x0125;
inline constexpr LRESULT MNC_IGNORE = 0, MNC_CLOSE = 1, MNC_EXECUTE = 2, MNC_SELECT = 3;
inline constexpr UINT SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060, SC_KEYMENU = 0xF100, SC_RESTORE = 0xF120;

struct MENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its submenus.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// A menu of the resource module by number (a menu bar whose items are its popups).
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
HMENU LoadMenuIndirectW(const std::vector<resources::MenuNode>* nodes);

// With MF_POPUP, idOrPopup is the submenu (which the menu then owns); with MF_OWNERDRAW, text
// is the item data instead of a string.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
// RemoveMenu keeps a removed submenu alive; DeleteMenu destroys it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
// An item bitmap (MIIM_BITMAP) is kept with the item, not owned and not drawn by the bar.
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);

int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);  // -1 for a popup or a bad position
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);  // -1 when there is no such item
// Return the previous state (MF_CHECKED / MF_GRAYED bits), -1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);

// The window's menu bar (kept for the frame that shows it; DrawMenuBar measures and repaints a
// frame's menu-bar window).
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);
// The window's system menu (restore, move, size, minimize, maximize, close); with revert, the
// standard one is made again and nullptr returned.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);

// Shows the popup at the screen point and tracks it until an item is chosen or it is closed.
// With TPM_RETURNCMD the chosen command is returned (0 for none); otherwise the owner gets
// WM_COMMAND for it (WM_SYSCOMMAND for the system menu) and the result is TRUE when one was
// chosen. TPM_NONOTIFY suppresses the owner's messages while tracking.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

namespace platform::ui {
// One popup of a window's menu bar (position `index` in the bar) at a screen point, tracked like
// TrackPopupMenu without the menu-loop messages, which the bar sends once for its whole session.
// Returns the chosen command (0 for none) and, in *move, -1 or 1 when Left or Right asked for the
// neighbouring popup instead.
UINT trackMenuBarPopup(HMENU popup, int index, int x, int y, HWND owner, int* move);
}  // namespace platform::ui
