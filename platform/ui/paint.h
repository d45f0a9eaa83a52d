// Painting. Each window owns a 32-bit back buffer the size of its window rectangle; WM_PAINT
// handlers draw into it through the device context BeginPaint returns, and the window's widget
// copies it to the screen. Update regions are kept per window as a union of rectangles; the
// queue makes one WM_PAINT per window once it has drained. UI thread only, except InvalidateRect,
// which any thread may call (from another thread it takes effect when the UI thread pumps).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/win_types.h"

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
// Regions (the third argument) are not taken yet: pass nullptr.
BOOL RedrawWindow(HWND hwnd, const RECT* update, HRGN region, UINT flags);
// Moves the client pixels inside `scroll` (the client area when null) by dx, dy, clipped to
// `clip`; returns the region kind of the uncovered area, which goes to `updateRect` and, with
// SW_INVALIDATE, into the update region.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN updateRegion,
                   RECT* updateRect, UINT flags);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
HWND WindowFromDC(HDC dc);

namespace platform::ui {

// A view of 32-bit pixels (0xAARRGGBB, alpha ignored); stride in pixels.
struct Surface {
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Where a device context draws: the window's back buffer, the buffer position of the context's
// (0, 0), and the rectangles (buffer coordinates) drawing must stay inside. Empty for a stale DC.
struct DcTarget {
    HWND hwnd = nullptr;
    Surface surface;
    POINT origin{0, 0};
    std::vector<RECT> clip;
};
DcTarget dcTarget(HDC dc);

// The whole back buffer of a window and where its client area starts in it.
Surface windowSurface(HWND hwnd);
POINT clientOrigin(HWND hwnd);
// The window's update region as client rectangles (in the order they were added).
std::vector<RECT> updateRects(HWND hwnd);

// The colour at a client point, as COLORREF (0x00BBGGRR); CLR_INVALID outside the buffer.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF clientPixel(HWND hwnd, int x, int y);

}  // namespace platform::ui
