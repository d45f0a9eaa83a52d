#include "platform/ui/scroll_bars.h"

#include <algorithm>

#include "platform/ui/detail/state.h"

using platform::ui::detail::lookup;
using platform::ui::detail::WindowRec;

namespace {

WindowRec::ScrollBarRec* scrollBarOf(HWND hwnd, int bar) {
    if (bar != SB_HORZ && bar != SB_VERT)
        return nullptr;
    WindowRec* w = lookup(hwnd);
    return w ? &w->scrollBars[bar] : nullptr;
}

void keepScrollPosInRange(WindowRec::ScrollBarRec& b) {
    const int top = b.max - std::max<int>(static_cast<int>(b.page) - 1, 0);
    b.pos = std::clamp(b.pos, b.min, std::max(b.min, top));
}

}  // namespace

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL) {
    WindowRec::ScrollBarRec* b = scrollBarOf(hwnd, bar);
    if (!b || !info)
        return 0;
    if (info->fMask & SIF_RANGE) {
        b->min = info->nMin;
        b->max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE)
        b->page = info->nPage;
    const long long span = static_cast<long long>(b->max) - b->min + 1;
    b->page = static_cast<UINT>(std::min<long long>(b->page, span));
    if (info->fMask & SIF_POS)
        b->pos = info->nPos;
    keepScrollPosInRange(*b);
    b->trackPos = b->pos;
    return b->pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    const WindowRec::ScrollBarRec* b = scrollBarOf(hwnd, bar);
    if (!b || !info)
        return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = b->min;
        info->nMax = b->max;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = b->page;
    if (info->fMask & SIF_POS)
        info->nPos = b->pos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = b->trackPos;
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL) {
    WindowRec::ScrollBarRec* b = scrollBarOf(hwnd, bar);
    if (!b)
        return 0;
    const int previous = b->pos;
    b->pos = pos;
    keepScrollPosInRange(*b);
    b->trackPos = b->pos;
    return previous;
}

int GetScrollPos(HWND hwnd, int bar) {
    const WindowRec::ScrollBarRec* b = scrollBarOf(hwnd, bar);
    return b ? b->pos : 0;
}

BOOL SetScrollTrackPos(HWND hwnd, int bar, int pos) {
    WindowRec::ScrollBarRec* b = scrollBarOf(hwnd, bar);
    if (!b)
        return FALSE;
    b->trackPos = pos;
    return TRUE;
}
