// Pixel painting shared by the drawing sources of platform/ui: plotting under a binary raster
// operation, filling device rectangles, and compositing a coverage mask. Internal.
#pragma once

#include <algorithm>
#include <functional>

#include "platform/ui/detail/gdi_state.h"

class QImage;

namespace platform::ui::detail {

POINT toDevicePoint(const DcState& s, int x, int y);
RECT toDeviceRect(const DcState& s, const RECT& r);

// Applies rop2 with `colour` (a pixel) at device (x, y) when visible.
void plot(const Canvas& c, int x, int y, std::uint32_t colour, int rop2);
// Calls fn(bufferY, bufferLeft, bufferRight) for every visible run of a device rectangle.
template <typename Fn>
void forEachSpan(const Canvas& c, const RECT& device, Fn fn) {
    const RECT b{device.left + c.origin.x, device.top + c.origin.y, device.right + c.origin.x, device.bottom + c.origin.y};
    for (const RECT& k : c.clip) {
        const LONG left = std::max(k.left, b.left), right = std::min(k.right, b.right);
        const LONG top = std::max(k.top, b.top), bottom = std::min(k.bottom, b.bottom);
        if (left >= right) continue;
        for (LONG y = top; y < bottom; ++y) fn(static_cast<int>(y), static_cast<int>(left), static_cast<int>(right));
    }
}
// Calls fn(bufferX, bufferY) for every visible pixel of a device rectangle, row by row.
template <typename Fn>
void forEachPixel(const Canvas& c, const RECT& device, Fn fn) {
    forEachSpan(c, device, [&](int y, int x0, int x1) {
        for (int x = x0; x < x1; ++x) fn(x, y);
    });
}
// The image at `index` of an image list as an ARGB picture, its transparent pixels clear; a null
// picture for an unknown list or an index it does not have.
QImage imageListImage(HIMAGELIST list, int index);
// The pixels of a bitmap as an opaque picture; a null picture for a handle that is not a bitmap.
QImage bitmapImage(HBITMAP bitmap);
// The drawing fast paths (same-size blits read in place, straight solid lines and one-colour
// fills a run at a time) give the pixels of the general per-pixel paths; tests switch them off to
// draw the same things both ways and compare.
void setFastPaths(bool on);
bool fastPaths();
// Applies rop2 with one colour (a pixel) to every visible pixel of a device rectangle.
void spanRop2(const Canvas& c, const RECT& device, std::uint32_t colour, int rop2);
// Fills a device rectangle with a brush under rop2.
void fillDevice(const Canvas& c, const RECT& device, const BrushPaint& brush, int rop2);
// For every opaque pixel of `mask` (whose (0, 0) lies at device `at`) calls fn(deviceX, deviceY).
void forEachMasked(const Canvas& c, const QImage& mask, POINT at, const std::function<void(int, int)>& fn);
// The colour as the canvas stores it (black or white on a monochrome one).
inline std::uint32_t forCanvas(const Canvas& c, std::uint32_t pixel) { return c.mono ? monoPixel(pixel) : pixel; }

// Runs of pixels: the colour bits set or copied, each destination pixel keeping its alpha byte.
// Four pixels a step, which the compiler turns into vector operations.
inline void setRgbRun(std::uint32_t* __restrict d, int n, std::uint32_t rgb) {
    constexpr std::uint32_t kAlpha = 0xFF000000u;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        d[i] = (d[i] & kAlpha) | rgb;
        d[i + 1] = (d[i + 1] & kAlpha) | rgb;
        d[i + 2] = (d[i + 2] & kAlpha) | rgb;
        d[i + 3] = (d[i + 3] & kAlpha) | rgb;
    }
    for (; i < n; ++i) d[i] = (d[i] & kAlpha) | rgb;
}
inline void copyRgbRun(std::uint32_t* __restrict d, const std::uint32_t* __restrict s, int n) {
    constexpr std::uint32_t kAlpha = 0xFF000000u;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        d[i] = (d[i] & kAlpha) | (s[i] & ~kAlpha);
        d[i + 1] = (d[i + 1] & kAlpha) | (s[i + 1] & ~kAlpha);
        d[i + 2] = (d[i + 2] & kAlpha) | (s[i + 2] & ~kAlpha);
        d[i + 3] = (d[i + 3] & kAlpha) | (s[i + 3] & ~kAlpha);
    }
    for (; i < n; ++i) d[i] = (d[i] & kAlpha) | (s[i] & ~kAlpha);
}
// Runs of pixels XORed with one value, or with source pixels (their alpha bytes left out).
inline void xorRun(std::uint32_t* __restrict d, int n, std::uint32_t bits) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        d[i] ^= bits;
        d[i + 1] ^= bits;
        d[i + 2] ^= bits;
        d[i + 3] ^= bits;
    }
    for (; i < n; ++i) d[i] ^= bits;
}
inline void xorRgbRun(std::uint32_t* __restrict d, const std::uint32_t* __restrict s, int n) {
    constexpr std::uint32_t kRgb = 0xFFFFFFu;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        d[i] ^= s[i] & kRgb;
        d[i + 1] ^= s[i + 1] & kRgb;
        d[i + 2] ^= s[i + 2] & kRgb;
        d[i + 3] ^= s[i + 3] & kRgb;
    }
    for (; i < n; ++i) d[i] ^= s[i] & kRgb;
}

}  // namespace platform::ui::detail
