// The points a one-pixel line steps through from a to b, b itself left out, in the order the
// drawing layer plots them. Code that draws lines by its own means (an off-screen layer of the
// same pixels) walks them through this so that both stay point for point the same.
#pragma once

#include <cstdlib>

#include "platform/ui/win_types.h"

namespace platform::ui {

// Calls plot(x, y, n) for each point, n counting from 0 (a line style's position).
template <typename Plot>
void ForEachLineStep(POINT a, POINT b, Plot plot) {
    int x = a.x;
    int y = a.y;
    const int dx = std::abs(b.x - a.x);
    const int dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1;
    const int sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    for (long n = 0; x != b.x || y != b.y; ++n) {
        plot(x, y, n);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

}  // namespace platform::ui
