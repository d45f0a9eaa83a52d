// Drawing helpers of the whole program over the window layer's device context: display and
// window helpers, system-coloured bitmaps and owner-drawn bitmap buttons, one-pixel frames,
// clipped text, vertical and horizontal gradients, and a dotted or translucent shading overlay.
// Apart from the process-wide values named below everything is stateless. UI thread only.
#pragma once

#include "platform/ui/cdc.h"
#include "platform/ui/system_info.h"

// --- Display and windows ------------------------------------------------------------------------

// 2 to the power of (bits per pixel x planes) of the display, the exponent capped at 31;
// computed once.
UINT GetDisplayColorCount();
// At least 256 colours.
BOOL IsHighColorDisplay();
// The operating-system version record, read once.
const OSVERSIONINFOW& GetOsVersion();
// The desktop work area, or the desktop window's rectangle when the system gives none.
void GetWorkArea(RECT* out);
// Moves the window, keeping its size, to the middle of the work area's size measured from the
// screen's origin (halves rounded toward zero).
void CenterWindowInWorkArea(HWND hwnd, BOOL repaint);
// Installs a window procedure and returns the previous one.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
// A transparent stretch blit (a plain stretch copy on systems without one).
BOOL TransparentBltCompat(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                          COLORREF transparent);
// Waits while the left button stays down, up to delayMs after the current message's time;
// input keeps arriving meanwhile. When the button is still down at the end, posts a
// WM_MOUSEMOVE with MK_LBUTTON at the cursor to `window` (unless one is queued already), so
// that a held press starts a drag. `toUpdate`, when a window, is repainted first.
void TrackMouseHold(HWND window, HWND toUpdate, DWORD delayMs);

// --- Bitmaps, frames, text ------------------------------------------------------------------------

// Loads a bitmap resource and maps its key colours to system colours: black, dark grey
// (0x808080), light grey (0xC0C0C0) and white to the colours of sys0..sys3; with twoTone, light
// grey to sys2 and every other pixel to sys1. Null when the resource is missing.
HBITMAP LoadSysColorBitmap(HINSTANCE instance, LPCWSTR name, BOOL twoTone, int sys0, int sys1, int sys2, int sys3);
// Owner-draw routine of a bitmap button (nothing for a focus-only action): the face colour, the
// bitmap centred (one pixel down-right while pressed) and a soft sunken or raised edge.
void DrawBitmapButton(HINSTANCE instance, LPCWSTR bitmapName, DRAWITEMSTRUCT* dis);
// One-pixel frames inside the rectangle. Sunken: shadow colour on top and left (with the
// top-right and bottom-left corners), highlight on bottom and right; raised: the reverse.
// Both leave the stock black pen selected.
void DrawSunkenFrame(HDC dc, const RECT* r);
void DrawRaisedFrame(HDC dc, const RECT* r);
// Draws text into the rectangle, clipped to it. format: 0x01 centre, 0x02 right (2-pixel
// margin), 0x04 vertical centre, 0x10 word break (used when the text is too wide or has a line
// feed; the high byte goes on to DrawText). backgroundMode TRANSPARENT or OPAQUE; unless
// transparent, the rest of the rectangle (with one more column and row) is cleared with the
// background colour. A negative length means up to the terminator.
int DrawClippedText(HDC dc, RECT* rect, LPWSTR text, int length, WORD format, int backgroundMode);

// --- Gradients ---------------------------------------------------------------------------------------

// Row i of h gets, per channel, top + (bottom - top) * i / h (rounded), when gradients are on
// and the display has at least 256 colours; otherwise the rectangle is filled with solid, or
// with top when solid is 0xFFFFFFFF. The DC's background colour is restored at the end.
void FillGradientRect(CDC* dc, const RECT* r, COLORREF top, COLORREF bottom, COLORREF solid);
// The same, column by column from left to right.
void FillGradientRectH(CDC* dc, const RECT* r, COLORREF left, COLORREF right, COLORREF solid);
// The palette gradients select and realise first (null: none).
void SetGradientPalette(HPALETTE palette);

namespace foundation {
// The gradient switch: on unless the display option "GradientBackgrounds" is 0 (the start-up
// code reads the option and sets it).
void SetGradientBackgrounds(bool on);
bool GradientBackgrounds();
}  // namespace foundation

// --- Shading overlay ---------------------------------------------------------------------------------

class CShadeOverlay {
public:
    // Mode 0: dots on half the pixels (a checkerboard); 1: sparse diagonal dots; 2: the colour
    // blended with constant alpha. width x height is the pattern's tile; phase shifts the
    // pattern against the destination.
    CShadeOverlay(HDC dc, int width, int height, int phaseX, int phaseY, UINT mode, UINT alpha, COLORREF colour);
    ~CShadeOverlay();
    CShadeOverlay(const CShadeOverlay&) = delete;
    CShadeOverlay& operator=(const CShadeOverlay&) = delete;

    // Covers the rectangle: dotted modes AND the pattern over the destination with black dots
    // in the overlay colour; mode 2 blends the colour tile by tile.
    void Draw(HDC dc, const RECT* r);

private:
    int m_width;
    int m_height;
    int m_phaseX;
    int m_phaseY;
    int m_stepX;
    int m_stepY;
    HBITMAP m_pattern;
    HDC m_source = nullptr;  // a memory DC holding m_pattern, made by the first Draw
    HGDIOBJ m_sourceOld = nullptr;
    UINT m_mode;
    UINT m_alpha;
    COLORREF m_colour;
};
