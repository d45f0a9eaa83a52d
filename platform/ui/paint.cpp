/*
 * Keeps each window's pixels in a memory buffer and its invalid area as a list of rectangles, and
 * drives painting from the two. Invalidation adds clipped rectangles to the list; takePaint makes
 * up a WM_PAINT for a window that has some, and BeginPaint moves the list into the clip of a
 * device context and sends the erase message. dcTarget then translates that context into buffer
 * coordinates for drawing. A sent message can destroy the window, so code that goes on using a
 * window record after sending looks it up again.
 */
#include "platform/ui/paint.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/ui/detail/gdi_state.h"
#include "platform/ui/detail/geometry.h"
#include "platform/ui/detail/state.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {
namespace {

bool hasPaintWork(const WindowRec& w) {
    return (!w.update.empty() || w.internalPaint) && w.redraw && visibleChain(w);
}

// Searches depth first, a parent before its children. A hidden window ends the search of its whole
// branch, while a visible one that has nothing to paint or fails the filter still has its children
// searched.
HWND findPaintable(HWND h, HWND filter) {
    WindowRec* w = lookup(h);
    if (!w || !(w->style & WS_VISIBLE)) return nullptr;
    if (hasPaintWork(*w) && matchesFilter(h, filter)) return h;
    for (HWND c : w->children) {
        if (HWND found = findPaintable(c, filter)) return found;
    }
    return nullptr;
}

void paintNow(HWND h, bool children) {
    WindowRec* w = lookup(h);
    if (!w) return;
    if (hasPaintWork(*w)) {
        SendMessageW(h, WM_PAINT, 0, 0);
        w = lookup(h);
        if (!w) return;
    }
    if (children) {
        // Works on a copy, because the paint handlers called in the loop may create or destroy
        // children and so change the list.
        const auto kids = w->children;
        for (HWND c : kids) paintNow(c, true);
    }
}

}  // namespace


constexpr std::uint32_t kBufferWhite = 0xFFFFFFFFu;

// Makes the buffer on first use, filled with white. The pointer holds only until the buffer is
// next resized, so fetch it again after anything that may change the window's size.
std::uint32_t* bufferPixels(WindowRec& w) {
    const std::size_t size = static_cast<std::size_t>(w.bufferWidth) * w.bufferHeight;
    if (w.pixels.size() != size) w.pixels.assign(size, kBufferWhite);
    return w.pixels.data();
}

// Fits the buffer to the window's new size, keeps the overlapping pixels and invalidates only what
// is newly exposed, or the whole client area with redrawAll. Without insets, going from 100x50 to
// 120x40 keeps 100x40 and invalidates the strip from x = 100 to 120.
void resizeBuffer(WindowRec& w, bool redrawAll) {
    const int nw = std::max<LONG>(0, w.rect.right - w.rect.left);
    const int nh = std::max<LONG>(0, w.rect.bottom - w.rect.top);
    if (nw == w.bufferWidth && nh == w.bufferHeight && !redrawAll) return;
    const int cw = std::min(nw, w.bufferWidth);
    const int ch = std::min(nh, w.bufferHeight);
    // A buffer nothing has used yet stays unmade: white at any size.
    if (!w.pixels.empty()) {
        // Rows are copied one at a time because the old and new buffers differ in row length.
        // bufferWidth must still hold the old width here, so it is updated only afterwards.
        std::vector<std::uint32_t> next(static_cast<std::size_t>(nw) * nh, kBufferWhite);
        for (int y = 0; y < ch; ++y) {
            std::copy_n(w.pixels.begin() + static_cast<std::ptrdiff_t>(y) * w.bufferWidth, cw,
                        next.begin() + static_cast<std::ptrdiff_t>(y) * nw);
        }
        w.pixels.swap(next);
    }
    const RECT oldClient{0, 0, std::max(0, cw - static_cast<int>(w.inset.left + w.inset.right)),
                         std::max(0, ch - static_cast<int>(w.inset.top + w.inset.bottom))};
    w.bufferWidth = nw;
    w.bufferHeight = nh;
    const RECT client = clientRectOf(w);
    if (redrawAll) {
        addUpdate(w, client, true);
    } else {
        std::vector<RECT> exposed;
        subtract(client, oldClient, exposed);
        for (const RECT& r : exposed) addUpdate(w, r, true);
    }
}

void addUpdate(WindowRec& w, const RECT& r, bool erase) {
    // With redraw switched off the request is dropped, not saved up; whoever switches it on again
    // has to invalidate anew.
    if (!w.redraw) return;
    const RECT c = intersect(r, clientRectOf(w));
    if (isEmpty(c)) return;
    unite(w.update, c);
    // Only ever raises the flag: a later request without erase does not cancel an erase that is
    // already pending.
    if (erase) w.erasePending = true;
    refreshWidget(w);
}

void invalidateTree(HWND hwnd, const RECT* rect, bool erase, bool children) {
    WindowRec* w = lookup(hwnd);
    if (!w) return;
    addUpdate(*w, rect ? *rect : clientRectOf(*w), erase);
    if (!children) return;
    for (HWND c : w->children) {
        WindowRec* k = lookup(c);
        if (!k) continue;
        if (rect) {
            // Moves the rectangle from the parent's client coordinates to the child's. For a child
            // at (40, 30) with insets of 1, (50, 50, 80, 80) becomes (9, 19, 39, 49); addUpdate
            // clips what falls outside.
            RECT inChild = offset(*rect, -(k->rect.left + k->inset.left), -(k->rect.top + k->inset.top));
            invalidateTree(c, &inChild, erase, true);
        } else {
            invalidateTree(c, nullptr, erase, true);
        }
    }
}

// Leaves the invalid area as it is, so the same window is reported again until BeginPaint or
// ValidateRect clears it. A filter of -1 asks for thread messages only, which a paint message is
// not.
bool takePaint(HWND filter, UINT min, UINT max, MSG& out) {
    if (!inRange(WM_PAINT, min, max) || filter == reinterpret_cast<HWND>(-1)) return false;
    for (HWND top : topLevelWindows()) {
        if (HWND h = findPaintable(top, filter)) {
            out = MSG{h, WM_PAINT, 0, 0, GetTickCount(), {}, 0};
            return true;
        }
    }
    return false;
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) return FALSE;
    const std::uint32_t owner = ownerThread(hwnd);
    if (!owner) return FALSE;
    // Window records are changed on the thread that owns them, so a call from another thread is
    // posted there. The rectangle is copied, since the caller's may be gone by then, and a flag
    // remembers that null meant the whole client area. TRUE then means posted, not yet
    // invalidated.
    if (owner != currentThreadId()) {
        auto q = queueOf(owner);
        if (!q) return FALSE;
        const bool whole = rect == nullptr;
        const RECT r = rect ? *rect : RECT{};
        return q->postCall([hwnd, whole, r, erase] { InvalidateRect(hwnd, whole ? nullptr : &r, erase); }) ? TRUE : FALSE;
    }
    WindowRec* w = lookup(hwnd);
    if (!w) return FALSE;
    addUpdate(*w, rect ? *rect : clientRectOf(*w), erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    WindowRec* w = lookup(hwnd);
    if (!w) return FALSE;
    if (!rect) {
        w->update.clear();
        w->internalPaint = false;
        w->erasePending = false;
    } else {
        // Validating a part leaves a requested internal paint standing; only the null case above
        // cancels it.
        removeFrom(w->update, *rect);
        if (w->update.empty()) w->erasePending = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) {
    WindowRec* w = lookup(hwnd);
    if (!w) return FALSE;
    if (rect) *rect = bounds(w->update);
    // Sends the pending erase at once, which runs window code. The rectangle was therefore read
    // before it, while the answer below reflects what is still invalid after it.
    if (erase && !w->update.empty()) RedrawWindow(hwnd, nullptr, nullptr, RDW_ERASENOW | RDW_NOCHILDREN);
    w = lookup(hwnd);
    return (w && !w->update.empty()) ? TRUE : FALSE;
}

// Paints this window only, not its children, and answers TRUE even when there was nothing to
// paint.
BOOL UpdateWindow(HWND hwnd) {
    if (!lookup(hwnd)) return FALSE;
    paintNow(hwnd, false);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* update, HRGN region, UINT flags) {
    WindowRec* w = lookup(hwnd);
    if (!w || region) return FALSE;
    // RDW_NOCHILDREN wins when both flags are given.
    const bool children = (flags & RDW_ALLCHILDREN) && !(flags & RDW_NOCHILDREN);
    if (flags & RDW_INVALIDATE) {
        invalidateTree(hwnd, update, (flags & RDW_ERASE) != 0, children);
        if (flags & RDW_FRAME) w->ncPending = true;
    }
    // Lets a WM_PAINT be sent even though no part of the window is invalid.
    if (flags & RDW_INTERNALPAINT) w->internalPaint = true;
    if (flags & RDW_VALIDATE) {
        ValidateRect(hwnd, update);
        if (flags & RDW_NOFRAME) w->ncPending = false;
    }
    if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
    if (flags & RDW_NOERASE) w->erasePending = false;
    // The flags above have already been applied, so this paints the resulting state. RDW_UPDATENOW
    // takes precedence over RDW_ERASENOW, as painting sends the frame and erase messages itself
    // through BeginPaint.
    if (flags & RDW_UPDATENOW) {
        paintNow(hwnd, children);
    } else if (flags & RDW_ERASENOW) {
        if (w->ncPending) {
            w->ncPending = false;
            SendMessageW(hwnd, WM_NCPAINT, 1, 0);
            w = lookup(hwnd);
        }
        if (w && w->erasePending && !w->update.empty()) {
            // Cleared before sending, so that BeginPaint does not erase a second time. The invalid
            // area itself stays, and WM_PAINT still follows.
            w->erasePending = false;
            HDC dc = makeDc(hwnd, false, w->update);
            SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            freeDc(dc);
        }
    }
    return TRUE;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN updateRegion,
                   RECT* updateRect, UINT flags) {
    WindowRec* w = lookup(hwnd);
    if (!w || updateRegion) return ERROR;
    const RECT client = clientRectOf(*w);
    const RECT src = scroll ? intersect(*scroll, client) : client;
    const RECT within = clip ? intersect(*clip, client) : client;
    // With a client area of 100x100 and dy = -10, this is (0, 0, 100, 90): row 0 takes the pixels
    // of row 10, and (0, 90, 100, 100) is left uncovered.
    const RECT dest = intersect(offset(src, dx, dy), within);
    // Move the pixels row by row, in the order that reads each source row before it is
    // overwritten (bottom up when moving down); memmove handles the overlap within a row.
    const LONG ox = w->inset.left;
    const LONG oy = w->inset.top;
    std::uint32_t* pixels = bufferPixels(*w);
    // A negative width would turn into a huge byte count once converted to size_t.
    if (dest.right > dest.left) {
        const std::size_t run = static_cast<std::size_t>(dest.right - dest.left) * sizeof(std::uint32_t);
        auto moveRow = [&](LONG y) {
            std::memmove(pixels + static_cast<std::size_t>(y + oy) * w->bufferWidth + (dest.left + ox),
                         pixels + static_cast<std::size_t>(y - dy + oy) * w->bufferWidth + (dest.left - dx + ox), run);
        };
        if (dy > 0) {
            for (LONG y = dest.bottom - 1; y >= dest.top; --y) moveRow(y);
        } else {
            for (LONG y = dest.top; y < dest.bottom; ++y) moveRow(y);
        }
    }
    // The part of the update region that moved with the pixels stays invalid where it landed.
    std::vector<RECT> moved;
    for (const RECT& r : w->update) {
        const RECT m = intersect(offset(intersect(r, src), dx, dy), within);
        if (!isEmpty(m)) moved.push_back(m);
    }
    // Added only after the loop, which must not see its own list grow. The old rectangles stay as
    // well: with dy = -10, rows 50 to 60 also mark 40 to 50.
    for (const RECT& m : moved) unite(w->update, m);
    std::vector<RECT> uncovered;
    subtract(intersect(src, within), dest, uncovered);
    if (updateRect) *updateRect = bounds(uncovered);
    if (flags & SW_INVALIDATE) {
        for (const RECT& r : uncovered) addUpdate(*w, r, (flags & SW_ERASE) != 0);
    }
    if (flags & SW_SCROLLCHILDREN) {
        // Moving a child can run window code that changes the list or destroys windows, hence the
        // copy, the lookup of each child and the fresh lookup of the parent afterwards.
        const auto kids = w->children;
        for (HWND c : kids) {
            WindowRec* k = lookup(c);
            if (!k || (scroll && isEmpty(intersect(k->rect, *scroll)))) continue;
            SetWindowPos(c, nullptr, k->rect.left + dx, k->rect.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        w = lookup(hwnd);
    }
    if (w) refreshWidget(*w);
    // The answer describes the uncovered area: a scroll along one axis can leave a single
    // rectangle, while a diagonal one leaves an L shape that takes several.
    return uncovered.empty() ? NULLREGION : uncovered.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    WindowRec* w = lookup(hwnd);
    if (!w || !ps) return nullptr;
    if (w->ncPending) {
        w->ncPending = false;
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
        w = lookup(hwnd);
        if (!w) return nullptr;
    }
    std::vector<RECT> region;
    // Empties the list before the erase and the drawing, so that anything invalidated meanwhile is
    // kept for the next WM_PAINT.
    region.swap(w->update);
    const bool erase = w->erasePending;
    w->erasePending = false;
    w->internalPaint = false;
    *ps = PAINTSTRUCT{};
    ps->rcPaint = bounds(region);
    // To dcTarget an empty clip list means the whole client area. When nothing is invalid, a
    // single empty rectangle is passed instead, so that drawing is clipped away entirely.
    HDC dc = makeDc(hwnd, false, region.empty() ? std::vector<RECT>{RECT{0, 0, 0, 0}} : region);
    ps->hdc = dc;
    ps->fErase = TRUE;
    if (erase) {
        // A nonzero answer means that the handler erased the background; otherwise fErase tells
        // the painter to do it.
        ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    }
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    // Comes before the window lookup, so the context is freed even if the window was destroyed
    // while painting.
    if (ps) freeDc(ps->hdc);
    WindowRec* w = lookup(hwnd);
    if (!w) return FALSE;
    refreshWidget(*w);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    if (!w) return nullptr;
    // No clip rectangles, so drawing reaches the whole client area, whatever part of it is
    // invalid.
    return makeDc(hwnd, false, {});
}

HDC GetWindowDC(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    if (!w) return nullptr;
    return makeDc(hwnd, true, {});
}

int ReleaseDC(HWND hwnd, HDC dc) {
    DcRec* d = dcOf(dc);
    // A context is released only through the window it was made for; otherwise it stays alive and
    // the answer is 0.
    if (!d || d->hwnd != hwnd) return 0;
    if (WindowRec* w = lookup(hwnd)) refreshWidget(*w);
    return freeDc(dc) ? 1 : 0;
}

HWND WindowFromDC(HDC dc) {
    DcRec* d = dcOf(dc);
    return d ? d->hwnd : nullptr;
}

// Gives the clip in buffer coordinates, the client's shifted by the insets: with insets of 2 on
// the left and 20 on top, (0, 0, 10, 10) becomes (2, 20, 12, 30). An empty clip in the result
// means that nothing may be drawn, and a null surface that the context or its window is gone.
platform::ui::DcTarget platform::ui::dcTarget(HDC dc) {
    DcTarget out;
    DcRec* d = dcOf(dc);
    if (!d) return out;
    WindowRec* w = lookup(d->hwnd);
    if (!w) return out;
    out.hwnd = d->hwnd;
    out.surface = windowSurface(d->hwnd);
    if (d->wholeWindow) {
        out.clip.push_back(RECT{0, 0, w->bufferWidth, w->bufferHeight});
        return out;
    }
    out.origin = POINT{w->inset.left, w->inset.top};
    const RECT client = offset(clientRectOf(*w), w->inset.left, w->inset.top);
    if (d->clip.empty()) {
        out.clip.push_back(client);
    } else {
        for (const RECT& r : d->clip) {
            const RECT c = intersect(offset(r, w->inset.left, w->inset.top), client);
            if (!isEmpty(c)) out.clip.push_back(c);
        }
    }
    return out;
}

platform::ui::Surface platform::ui::windowSurface(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    if (!w) return {};
    // Rows lie next to each other without padding, so the last value, the row length, equals the
    // width.
    return Surface{bufferPixels(*w), w->bufferWidth, w->bufferHeight, w->bufferWidth};
}

POINT platform::ui::clientOrigin(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    return w ? POINT{w->inset.left, w->inset.top} : POINT{0, 0};
}

std::vector<RECT> platform::ui::updateRects(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    return w ? w->update : std::vector<RECT>{};
}

COLORREF platform::ui::clientPixel(HWND hwnd, int x, int y) {
    WindowRec* w = lookup(hwnd);
    if (!w) return CLR_INVALID;
    const int bx = x + w->inset.left;
    const int by = y + w->inset.top;
    // Tested against the buffer, not the client area, so slightly negative coordinates read the
    // frame around it.
    if (bx < 0 || by < 0 || bx >= w->bufferWidth || by >= w->bufferHeight) return CLR_INVALID;
    const std::uint32_t p = bufferPixels(*w)[static_cast<std::size_t>(by) * w->bufferWidth + bx];
    // The buffer holds red in bits 16 to 23, whereas a COLORREF has it lowest: 0xFFFF8000 gives
    // RGB(255, 128, 0).
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}
