// Pixels as the program paints them: a window's after a fresh repaint, and a
// cached picture's at an offset (what a tiled control should show there).
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/framework/controls/bitmap_cache.h"

namespace vexil_test {

// Repaints the window at once, then reads one of its pixels.
inline COLORREF repaintedPixel(HWND wnd, int x, int y) {
    ::RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = ::GetDC(wnd);
    const COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(wnd, dc);
    return c;
}

// The pixel of the cached picture `id` at (x, y); CLR_INVALID without the picture.
inline COLORREF cachedPicturePixel(UINT id, int x, int y) {
    CBitmap* bitmap = CBitmapCache::GetInstance()->GetBitmap(id);
    if (!bitmap)
        return platform::ui::CLR_INVALID;
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    const HGDIOBJ old = ::SelectObject(mem, *bitmap);
    const COLORREF c = ::GetPixel(mem, x, y);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    return c;
}

}  // namespace vexil_test
