// Window classes, window creation and destruction, procedures and subclassing, the window tree,
// position, visibility and text. Windows live on the thread that runs the Qt application (the UI
// thread); every call here is for that thread unless it says otherwise. A call with a stale or
// unknown handle fails (FALSE, 0 or nullptr) and changes nothing.
#pragma once

#include <string>

#include "platform/ui/win_consts.h"

// Classes. The atom is nonzero on success; registering a name twice fails.
ATOM RegisterClassW(const WNDCLASSW* wc);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* out);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount);
// Class style (GCL_STYLE) only; other fields are read through GetClassInfoW.
inline constexpr int GCL_STYLE = -26;
DWORD GetClassLongW(HWND hwnd, int index);

// Creation sends WM_NCCREATE, WM_NCCALCSIZE and WM_CREATE (a -1 from WM_CREATE or FALSE from
// WM_NCCREATE destroys the window and returns nullptr); a child gets the menu argument as its id.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY (the window before its children) and WM_NCDESTROY (children first). The
// handle is invalid as soon as the call returns; when called from a procedure of the same window,
// the window's storage is released only once that outermost call has returned. Queued messages
// for it are dropped, and a handle is never reissued for a later window.
BOOL DestroyWindow(HWND hwnd);
// Any thread.
BOOL IsWindow(HWND hwnd);

// Procedures. SetWindowLongPtrW(GWLP_WNDPROC) installs a new procedure and returns the old one,
// which the new one calls on through CallWindowProcW; restoring the returned value undoes it.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Tree. GetParent returns the parent of a child and the owner of a top-level window.
HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND newParent);
HWND GetAncestor(HWND hwnd, UINT flags);
inline constexpr UINT GA_PARENT = 1, GA_ROOT = 2, GA_ROOTOWNER = 3;
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetTopWindow(HWND hwnd);
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetDesktopWindow();
// Top-level windows of the calling thread, top of the z-order first.
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

// Position. Window rectangles are in screen coordinates; MoveWindow/SetWindowPos take parent
// client coordinates for a child. The client area of a child is inset by its border styles.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
HWND WindowFromPoint(POINT screenPt);
HWND ChildWindowFromPoint(HWND parent, POINT clientPt);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);

// State.
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL BringWindowToTop(HWND hwnd);

// The help context of a window (0: none).
BOOL SetWindowContextHelpId(HWND hwnd, DWORD helpId);
DWORD GetWindowContextHelpId(HWND hwnd);

// What WM_HELP carries (lParam): F1 pressed in a window that does not take it itself reaches the
// window as WM_HELP, which goes on from a child to its parent until a window answers it.
inline constexpr int HELPINFO_WINDOW = 1;
struct HELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HWND hItemHandle;  // the window asked about
    DWORD_PTR dwContextId;
    POINT MousePos;
};

// Text and font (through WM_SETTEXT/WM_GETTEXT/WM_SETFONT/WM_GETFONT).
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount);
int GetWindowTextLengthW(HWND hwnd);
HFONT GetWindowFont(HWND hwnd);
void SetWindowFont(HWND hwnd, HFONT font, BOOL redraw);

namespace platform::ui {
// The window's text as a string (empty for a stale handle).
std::u16string windowText(HWND hwnd);

// Runs on the creating thread for each new window once its handle exists, before WM_NCCREATE,
// so that a framework object can attach itself and subclass the window. One hook per thread;
// it is cleared before it runs, so windows created inside it are not hooked.
using CreationHook = void (*)(HWND hwnd, void* context);
void setCreationHook(CreationHook hook, void* context);
}  // namespace platform::ui
