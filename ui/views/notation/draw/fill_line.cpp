#include "ui/views/notation/draw/fill_line.h"

#include <utility>

void FillLine(HDC dc, int x1, int y1, int x2, int y2) {
    // The shared rule fill of the clip views (which also serves printers)
    // is not in this library's reach yet; screen and memory DCs take the
    // pattern copy directly.
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    if (x1 == x2)
        ++x2;
    if (y1 == y2)
        ++y2;
    PatBlt(dc, x1, y1, x2 - x1, y2 - y1, PATCOPY);
}
