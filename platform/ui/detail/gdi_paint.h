// Pixel painting shared by the drawing sources of platform/ui: plotting under a binary raster
// operation, filling device rectangles, and compositing a coverage mask. Internal.
#pragma once

#include <functional>

#include "platform/ui/detail/gdi_state.h"

class QImage;

namespace platform::ui::detail {

POINT toDevicePoint(const DcState& s, int x, int y);
RECT toDeviceRect(const DcState& s, const RECT& r);

// Applies rop2 with `colour` (a pixel) at device (x, y) when visible.
void plot(const Canvas& c, int x, int y, std::uint32_t colour, int rop2);
// Calls fn(bufferX, bufferY) for every visible pixel of a device rectangle, row by row.
void forEachPixel(const Canvas& c, const RECT& device, const std::function<void(int, int)>& fn);
// Fills a device rectangle with a brush under rop2.
void fillDevice(const Canvas& c, const RECT& device, const BrushPaint& brush, int rop2);
// For every opaque pixel of `mask` (whose (0, 0) lies at device `at`) calls fn(deviceX, deviceY).
void forEachMasked(const Canvas& c, const QImage& mask, POINT at, const std::function<void(int, int)>& fn);
// The colour as the canvas stores it (black or white on a monochrome one).
inline std::uint32_t forCanvas(const Canvas& c, std::uint32_t pixel) { return c.mono ? monoPixel(pixel) : pixel; }

}  // namespace platform::ui::detail
