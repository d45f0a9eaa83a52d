/*
 * Fills a rectangle by the means its device offers: the selected brush on a raster display, the
 * pattern-rectangle escape where the driver supports it, a black Rectangle on a plotter and a
 * black PatBlt otherwise. DrawPatternRect first orders both axes and makes them at least one unit
 * long, so reversed or empty input still has an extent to draw. NormalizeRect only swaps edges and
 * leaves an empty rectangle empty.
 */
#include "ui/views/clips/base/pattern_rect.h"

#include <utility>

void NormalizeRect(RECT* rect) {
    if (!rect)
        return;
    if (rect->left > rect->right)
        std::swap(rect->left, rect->right);
    if (rect->top > rect->bottom)
        std::swap(rect->top, rect->bottom);
}

namespace {

// Puts one axis in order and makes it at least one unit long.
void OrderSpan(int& low, int& high) {
    // 9 and 5 become 5 and 9; 5 and 5 become 5 and 6.
    if (low > high)
        std::swap(low, high);
    else if (low == high)
        high = low + 1;
}

}  // namespace

void DrawPatternRect(HDC dc, int left, int top, int right, int bottom) {
    const int technology = GetDeviceCaps(dc, TECHNOLOGY);
    OrderSpan(left, right);
    OrderSpan(top, bottom);

    if (technology == DT_RASDISPLAY) {
        if (GetMapMode(dc) == MM_TEXT) {
            PatBlt(dc, left, top, right - left, bottom - top, PATCOPY);
            return;
        }
        // A scaled mapping may shrink a thin rule to nothing: keep one device pixel each way.
        POINT corners[2] = {{left, top}, {right, bottom}};
        LPtoDP(dc, corners, 2);
        // Corners that both map to device column 40 become 40 and 41.
        if (corners[1].x < corners[0].x + 1)
            corners[1].x = corners[0].x + 1;
        if (corners[1].y < corners[0].y + 1)
            corners[1].y = corners[0].y + 1;
        DPtoLP(dc, corners, 2);
        PatBlt(dc, corners[0].x, corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y, PATCOPY);
        return;
    }

    int escape = DRAWPATTERNRECT;
    if (Escape(dc, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<const char*>(&escape), nullptr) > 0) {
        POINT origin{0, 0};
        GetWindowOrgEx(dc, &origin);
        DRAWPATRECT record{};
        // The position is passed relative to the window origin: left 120 with an origin of 100
        // gives 20.
        record.ptPosition = POINT{left - origin.x, top - origin.y};
        record.ptSize = POINT{right - left, bottom - top};
        record.wStyle = 0;  // a black rule; the pattern is not read
        Escape(dc, DRAWPATTERNRECT, sizeof record, reinterpret_cast<const char*>(&record), nullptr);
        return;
    }
    if (technology == DT_PLOTTER) {
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
        Rectangle(dc, left, top, right, bottom);
        // The caller's pen and brush go back in; the stock objects need no deleting.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        return;
    }
    PatBlt(dc, left, top, right - left, bottom - top, BLACKNESS);
}
