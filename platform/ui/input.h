// Keyboard focus, activation, mouse capture, key state and the cursor. The platform keeps the
// cursor position, the ShowCursor count and the clip rectangle itself, so they behave the same
// under any Qt platform plugin. UI thread only.
#pragma once

#include "platform/ui/win_consts.h"

HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
// Mouse messages go to the capture window wherever the pointer is. Changing or releasing the
// capture sends WM_CAPTURECHANGED to the window that loses it; WM_CANCELMODE releases it.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// Key state as of the last key or mouse message taken from the queue (GetKeyState), or as of
// the latest input (GetAsyncKeyState): bit 15 down, bit 0 toggled.
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);

// WM_MOUSELEAVE once the pointer leaves the window; WM_MOUSEHOVER once it rests dwHoverTime ms.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
UINT GetDoubleClickTime();

// Standard cursors by IDC_ identifier (instance nullptr), or cursors of the resource module by
// number: resources/bitmaps/<number>.png, hot spot from its "HotspotX"/"HotspotY" text entries
// (the image's middle without them). Loading the same number again gives the same handle.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL GetCursorPos(POINT* pt);
BOOL SetCursorPos(int x, int y);
// Returns the new display count; the cursor shows while it is at least 0.
int ShowCursor(BOOL show);
// Keeps the cursor position inside rect (screen coordinates); nullptr frees it.
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(RECT* rect);

inline LPCWSTR MAKEINTRESOURCEW(std::uintptr_t id) { return reinterpret_cast<LPCWSTR>(id); }

namespace platform::ui {
// A button press or release as the user would make it, queued in the toolkit's event queue: it
// arrives (updating the key state and queueing the mouse message) when the UI thread next lets
// events in through a message wait or peek. `at` is relative to the window's top-left corner;
// `vk` is VK_LBUTTON, VK_RBUTTON or VK_MBUTTON. For tests and scripted input; UI thread only.
BOOL QueueMouseButton(HWND hwnd, POINT at, int vk, bool down);
}  // namespace platform::ui
