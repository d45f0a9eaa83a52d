// Rectangle arithmetic of the window layer (empty rectangles have right <= left or
// bottom <= top). Internal to platform/ui.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/ui/win_types.h"

namespace platform::ui::detail {

inline bool isEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

inline RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return isEmpty(r) ? RECT{0, 0, 0, 0} : r;
}

inline RECT offset(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

inline bool contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

inline bool containsPoint(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

inline RECT bounds(const std::vector<RECT>& rects) {
    RECT b{0, 0, 0, 0};
    bool any = false;
    for (const RECT& r : rects) {
        if (isEmpty(r)) {
            continue;
        }
        if (!any) {
            b = r;
            any = true;
        } else {
            b = RECT{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
                     std::max(b.bottom, r.bottom)};
        }
    }
    return b;
}

// The parts of `a` outside `cut` (up to four rectangles).
inline void subtract(const RECT& a, const RECT& cut, std::vector<RECT>& out) {
    const RECT i = intersect(a, cut);
    if (isEmpty(i)) {
        if (!isEmpty(a)) {
            out.push_back(a);
        }
        return;
    }
    if (i.top > a.top) out.push_back(RECT{a.left, a.top, a.right, i.top});
    if (i.bottom < a.bottom) out.push_back(RECT{a.left, i.bottom, a.right, a.bottom});
    if (i.left > a.left) out.push_back(RECT{a.left, i.top, i.left, i.bottom});
    if (i.right < a.right) out.push_back(RECT{i.right, i.top, a.right, i.bottom});
}

// Adds `r` to a union of rectangles, skipping what is already covered.
inline void unite(std::vector<RECT>& region, const RECT& r) {
    if (isEmpty(r)) {
        return;
    }
    for (const RECT& have : region) {
        if (contains(have, r)) {
            return;
        }
    }
    region.erase(std::remove_if(region.begin(), region.end(), [&](const RECT& have) { return contains(r, have); }),
                 region.end());
    region.push_back(r);
}

inline void removeFrom(std::vector<RECT>& region, const RECT& cut) {
    std::vector<RECT> out;
    for (const RECT& r : region) {
        subtract(r, cut, out);
    }
    region.swap(out);
}

}  // namespace platform::ui::detail
