// A meter's lit segments as painted: the pixels along one row of a meter's
// rectangle in its window, and how many of them two such rows differ in.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace vexil_test {

// The pixels along the row a quarter down `meter` (the first channel's bar of
// a horizontal meter), left to right, as the window shows them now.
inline std::vector<COLORREF> meterRowPixels(HWND wnd, const RECT& meter) {
    const int y = meter.top + (meter.bottom - meter.top) / 4;
    std::vector<COLORREF> row;
    HDC dc = ::GetDC(wnd);
    for (int x = meter.left; x < meter.right; ++x)
        row.push_back(::GetPixel(dc, x, y));
    ::ReleaseDC(wnd, dc);
    return row;
}

// How many pixels of two rows differ (over the shorter one).
inline int differingPixels(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i] ? 1 : 0;
    return n;
}

}  // namespace vexil_test
