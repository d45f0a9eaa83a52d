/*
 * Places, paints and operates the scroll bars in a window's frame and provides the functions that
 * set and read their values. The state lives in the window record's scrollBars entry for each
 * direction. SetScrollInfo corrects and stores the values and has the frame recalculated when a
 * bar appears or disappears. Painting, hit testing and presses derive their geometry from the same
 * record through barRect and thumbOf, so they agree on where the parts are. A press sends scroll
 * messages to the window, which must set the new position itself. Those handlers may destroy the
 * window, so it is checked again after messages are sent.
 */
#include "platform/ui/scroll_bars.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/controls.h"
#include "platform/ui/detail/scroll_bar_parts.h"
#include "platform/ui/detail/state.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {
namespace {

DWORD styleBitOf(int bar) { return bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL; }

// One measure serves for the width of both bars and for the length of their arrow buttons.
int thickness() { return GetSystemMetrics(SM_CXVSCROLL); }

// Whether the bar's range scrolls: positions beyond one page.
bool scrolls(const WindowRec::ScrollBarRec& b) {
    // Computed in 64 bits, since a range across most of int would overflow. For 0 to 99 the span
    // is 100: a page of 99 scrolls, a page of 100 does not, and page 0 means that no page size is
    // set.
    const std::int64_t span = std::int64_t{b.max} - b.min + 1;
    return b.max > b.min && (b.page == 0 || b.page < span);
}

// The bar's rectangle in window coordinates (empty when it is not shown). The bars sit right
// after the client area, which the frame insets and the bars' room place.
RECT barRect(const WindowRec& w, int bar) {
    if (!scrollBarShown(w, bar)) return RECT{};
    const int width = w.rect.right - w.rect.left;
    const int height = w.rect.bottom - w.rect.top;
    // The limit keeps the client area from turning negative in a window smaller than its frame.
    const int clientRight = std::max<int>(w.inset.left, width - w.inset.right);
    const int clientBottom = std::max<int>(w.inset.top, height - w.inset.bottom);
    const int t = thickness();
    if (bar == SB_VERT) return RECT{clientRight, w.inset.top, clientRight + t, clientBottom};
    return RECT{w.inset.left, clientBottom, clientRight, clientBottom + t};
}

// The thumb's span along the bar's track (offsets from the bar's start); {0, 0} without one.
struct ThumbSpan {
    int begin = 0;
    int end = 0;
};

// Example with arrows of 16, length 232, range 0 to 99, page 20 and position 40: the track is 200,
// the thumb 200 * 20 / 100 = 40, the positions 100 - 20 = 80 and the offset (200 - 40) * 40 / 80 =
// 80, so the thumb spans 96 to 136.
ThumbSpan thumbOf(const WindowRec::ScrollBarRec& b, int length) {
    const int arrow = thickness();
    const int track = length - 2 * arrow;
    if (!scrolls(b) || track <= 0) return {};
    const std::int64_t span = std::int64_t{b.max} - b.min + 1;
    // A large range would shrink the thumb to nothing, so it keeps at least 8 pixels. On a shorter
    // track the minimum is the track itself, which also keeps the bounds of the clamp in order.
    const int minimum = std::min(8, track);
    int size = b.page > 0 ? static_cast<int>(std::int64_t{track} * b.page / span) : arrow;
    size = std::clamp(size, minimum, track);
    // At least 1, because it divides below; a page of 0 counts as 1.
    const std::int64_t positions = std::max<std::int64_t>(span - std::max(b.page, 1), 1);
    const std::int64_t at = std::clamp<std::int64_t>(std::int64_t{b.pos} - b.min, 0, positions);
    const int offset = static_cast<int>((std::int64_t{track} - size) * at / positions);
    return {arrow + offset, arrow + offset + size};
}

void fill(HDC dc, const RECT& r, int colour) {
    HBRUSH brush = CreateSolidBrush(GetSysColor(colour));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void button(HDC dc, const RECT& r) {
    fill(dc, r, COLOR_3DFACE);
    HBRUSH edge = CreateSolidBrush(GetSysColor(COLOR_3DSHADOW));
    FrameRect(dc, &r, edge);
    DeleteObject(edge);
}

// A small filled triangle pointing left, right, up or down in the middle of the square.
void arrow(HDC dc, const RECT& r, int direction, bool enabled) {
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    HBRUSH brush = CreateSolidBrush(GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    // Four one-pixel lines of 1, 3, 5 and 7 pixels, starting at the tip, build the triangle.
    for (int i = 0; i < 4; ++i) {
        RECT line{};
        switch (direction) {
            case 0: line = RECT{cx - 2 + i, cy - i, cx - 1 + i, cy + i + 1}; break;  // left
            case 1: line = RECT{cx + 1 - i, cy - i, cx + 2 - i, cy + i + 1}; break;  // right
            case 2: line = RECT{cx - i, cy - 2 + i, cx + i + 1, cy - 1 + i}; break;  // up
            default: line = RECT{cx - i, cy + 1 - i, cx + i + 1, cy + 2 - i}; break;  // down
        }
        FillRect(dc, &line, brush);
    }
    DeleteObject(brush);
}

void paintBar(HDC dc, const WindowRec& w, int bar) {
    const RECT r = barRect(w, bar);
    // A bar that is not shown has an empty rectangle, so the caller may ask for both bars without
    // checking.
    if (r.right <= r.left || r.bottom <= r.top) return;
    const WindowRec::ScrollBarRec& b = w.scrollBars[bar];
    const bool enabled = scrolls(b);
    const bool vertical = bar == SB_VERT;
    const int t = thickness();
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    fill(dc, r, COLOR_SCROLLBAR);
    // In a bar shorter than two buttons each takes half the length, so that they do not overlap.
    const RECT first = vertical ? RECT{r.left, r.top, r.right, r.top + std::min(t, length / 2)}
                                : RECT{r.left, r.top, r.left + std::min(t, length / 2), r.bottom};
    const RECT last = vertical ? RECT{r.left, r.bottom - std::min(t, length / 2), r.right, r.bottom}
                               : RECT{r.right - std::min(t, length / 2), r.top, r.right, r.bottom};
    button(dc, first);
    button(dc, last);
    arrow(dc, first, vertical ? 2 : 0, enabled);
    arrow(dc, last, vertical ? 3 : 1, enabled);
    const ThumbSpan thumb = thumbOf(b, length);
    // There is no thumb when the range does not scroll or the arrows leave no track.
    if (thumb.end > thumb.begin) {
        const RECT box = vertical ? RECT{r.left, r.top + thumb.begin, r.right, r.top + thumb.end}
                                  : RECT{r.left + thumb.begin, r.top, r.left + thumb.end, r.bottom};
        button(dc, box);
    }
}

}  // namespace

// A bar needs its window style, values set at least once through SetScrollInfo, and either a range
// that scrolls or the wish to stay visible without one.
bool scrollBarShown(const WindowRec& w, int bar) {
    if (bar != SB_HORZ && bar != SB_VERT) return false;
    const WindowRec::ScrollBarRec& b = w.scrollBars[bar];
    return (w.style & styleBitOf(bar)) && b.used && (scrolls(b) || b.keepShown);
}

// Must take the same thickness from the same edges as barRect uses, or the bars would overlap the
// client area or leave a gap.
void takeScrollBarRoom(const WindowRec& w, RECT& client) {
    const int t = thickness();
    if (scrollBarShown(w, SB_VERT)) client.right = std::max(client.left, client.right - t);
    if (scrollBarShown(w, SB_HORZ)) client.bottom = std::max(client.top, client.bottom - t);
}

LRESULT scrollBarHitTest(const WindowRec& w, POINT p) {
    // Takes window coordinates. Hidden bars have empty rectangles that contain no point, and the
    // corner between two bars belongs to neither, so it gives HTNOWHERE.
    for (int bar : {SB_HORZ, SB_VERT}) {
        const RECT r = barRect(w, bar);
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return bar == SB_HORZ ? HTHSCROLL : HTVSCROLL;
    }
    return HTNOWHERE;
}

void paintScrollBars(HWND hwnd) {
    WindowRec* w = lookup(hwnd);
    if (!w || (!scrollBarShown(*w, SB_HORZ) && !scrollBarShown(*w, SB_VERT))) return;
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    paintBar(dc, *w, SB_HORZ);
    paintBar(dc, *w, SB_VERT);
    // Neither bar covers the square where they meet, so it is filled separately.
    if (scrollBarShown(*w, SB_HORZ) && scrollBarShown(*w, SB_VERT)) {
        const RECT h = barRect(*w, SB_HORZ), v = barRect(*w, SB_VERT);
        fill(dc, RECT{v.left, h.top, v.right, h.bottom}, COLOR_3DFACE);
    }
    ReleaseDC(hwnd, dc);
}

namespace {

// A press on the thumb: the thumb follows the pointer along the bar, keeping the place where it
// was grabbed, until the button is released. Each new position goes to the window as
// SB_THUMBTRACK (also readable as the track position), the last one as SB_THUMBPOSITION, then
// SB_ENDSCROLL; the window sets its position itself. The bar's geometry of the press holds for
// the whole drag, whatever the window does with its values meanwhile.
void trackThumb(HWND hwnd, int bar, const WindowRec::ScrollBarRec& b, int length, ThumbSpan thumb, int grab) {
    const bool vertical = bar == SB_VERT;
    const UINT message = vertical ? WM_VSCROLL : WM_HSCROLL;
    const int arrow = thickness();
    // The pixels the thumb can travel: the track less the thumb's own length.
    const int room = length - 2 * arrow - (thumb.end - thumb.begin);
    const std::int64_t span = std::int64_t{b.max} - b.min + 1;
    const std::int64_t positions = std::max<std::int64_t>(span - std::max(b.page, 1), 1);
    // The position for a pointer at screen point p.
    const auto positionAt = [&](POINT p) {
        // Looked up for each pointer message, as a handler may have destroyed the window. Without
        // it, or with no room to move, the position of the press is returned, which also avoids
        // dividing by zero.
        WindowRec* w = lookup(hwnd);
        if (!w || room <= 0) return b.pos;
        const POINT origin = windowOrigin(*w);
        const RECT r = barRect(*w, bar);
        const int along = vertical ? p.y - origin.y - r.top : p.x - origin.x - r.left;
        const std::int64_t offset = std::clamp<std::int64_t>(along - grab - arrow, 0, room);
        // The reverse of thumbOf, rounded to the nearest position by adding half the room. With
        // room 160 and 80 positions, offset 80 gives 40 and offset 81 gives (6480 + 80) / 160 =
        // 41.
        return static_cast<int>(b.min + (offset * positions + room / 2) / room);
    };
    // With the capture the drag goes on when the pointer leaves the bar or the window.
    SetCapture(hwnd);
    int pos = b.pos;
    bool released = false;
    MSG m{};
    while (!released && IsWindow(hwnd)) {
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(m.wParam));  // the loop above ours ends too
            break;
        }
        if (got < 0) break;
        switch (m.message) {
            case WM_MOUSEMOVE:
            case WM_LBUTTONUP:
            case WM_NCMOUSEMOVE:
            case WM_NCLBUTTONUP: {
                // The casts keep the sign, as coordinates are negative left of or above the
                // origin.
                POINT p{static_cast<std::int16_t>(LOWORD(m.lParam)), static_cast<std::int16_t>(HIWORD(m.lParam))};
                // Client messages carry client coordinates, non-client ones already screen
                // coordinates; positionAt needs the latter.
                if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP) ClientToScreen(m.hwnd, &p);
                const int at = positionAt(p);
                if (at != pos) {
                    pos = at;
                    // Stored before the message is sent, because the message holds only 16 bits of
                    // the position: 70000 would arrive as 4464. A handler can read the full value
                    // through GetScrollInfo with SIF_TRACKPOS.
                    SetScrollTrackPos(hwnd, bar, pos);
                    SendMessageW(hwnd, message, MAKEWPARAM(SB_THUMBTRACK, pos), 0);
                }
                released = m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP;
                break;
            }
            default:
                // Other input waits for the drag's end; everything else goes on.
                if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) break;
                // Moves and left releases have their own case, so this takes the other mouse
                // messages, such as a right press, off the queue without dispatching them.
                if (m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSEHWHEEL) break;
                TranslateMessage(&m);
                DispatchMessageW(&m);
                break;
        }
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    if (!IsWindow(hwnd)) return;
    // Sent even when the thumb never moved, so the window gets a final position for each drag it
    // survives.
    SendMessageW(hwnd, message, MAKEWPARAM(SB_THUMBPOSITION, pos), 0);
    if (IsWindow(hwnd)) SendMessageW(hwnd, message, SB_ENDSCROLL, 0);
}

}  // namespace

void scrollBarPress(HWND hwnd, LRESULT hit, POINT screen) {
    WindowRec* w = lookup(hwnd);
    if (!w) return;
    const int bar = hit == HTHSCROLL ? SB_HORZ : SB_VERT;
    // A copy, not a reference: handlers change the record during the drag, while trackThumb needs
    // the values of the press.
    const WindowRec::ScrollBarRec b = w->scrollBars[bar];
    // A bar kept visible without a range to scroll takes no presses.
    if (!scrollBarShown(*w, bar) || !scrolls(b)) return;
    const POINT origin = windowOrigin(*w);
    const RECT r = barRect(*w, bar);
    const bool vertical = bar == SB_VERT;
    const int along = vertical ? screen.y - origin.y - r.top : screen.x - origin.x - r.left;
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    const int t = thickness();
    const ThumbSpan thumb = thumbOf(b, length);
    WPARAM code = 0;
    // The arrows are tested first, from both ends, and the thumb divides the rest. With length
    // 232, arrows of 16 and a thumb from 96 to 136, offset 50 pages up, 100 grabs the thumb 4
    // pixels in, 136 pages down and 216 is the line-down arrow.
    if (along < t) {
        code = SB_LINEUP;
    } else if (along >= length - t) {
        code = SB_LINEDOWN;
    } else if (along < thumb.begin) {
        code = SB_PAGEUP;
    } else if (along >= thumb.end) {
        code = SB_PAGEDOWN;
    } else {
        trackThumb(hwnd, bar, b, length, thumb, along - thumb.begin);
        return;
    }
    const UINT message = vertical ? WM_VSCROLL : WM_HSCROLL;
    // The up and down codes have the same values as left and right, so one set serves both bars.
    SendMessageW(hwnd, message, MAKEWPARAM(static_cast<int>(code), 0), 0);
    if (IsWindow(hwnd)) SendMessageW(hwnd, message, SB_ENDSCROLL, 0);
}

}  // namespace platform::ui::detail

using platform::ui::detail::lookup;
using platform::ui::detail::WindowRec;

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
    WindowRec* w = lookup(hwnd);
    if (!w || !info || (bar != SB_HORZ && bar != SB_VERT))
        return 0;
    WindowRec::ScrollBarRec& b = w->scrollBars[bar];
    const bool wasShown = platform::ui::detail::scrollBarShown(*w, bar);
    // Range, page and position are taken in this order because each one limits the next.
    if (info->fMask & SIF_RANGE) {
        b.min = info->nMin;
        b.max = std::max(info->nMax, info->nMin);
    }
    // Limited before the cast, so that a huge unsigned page does not become negative.
    if (info->fMask & SIF_PAGE) b.page = static_cast<int>(std::min<UINT>(info->nPage, 0x7FFFFFFF));
    const std::int64_t span = std::int64_t{b.max} - b.min + 1;
    b.page = static_cast<int>(std::min<std::int64_t>(b.page, span));
    if (info->fMask & SIF_POS) b.pos = info->nPos;
    // The last position still shows a full page: range 0 to 99 with page 20 gives 80, so a request
    // for 95 is stored as 80. With page 0 the last position is the maximum itself.
    const std::int64_t last = std::max<std::int64_t>(b.min, std::int64_t{b.max} - std::max(b.page, 1) + 1);
    b.pos = static_cast<int>(std::clamp<std::int64_t>(b.pos, b.min, last));
    b.trackPos = b.pos;
    // Whether a bar that cannot scroll stays shown is decided when its range or page is set.
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) b.keepShown = (info->fMask & SIF_DISABLENOSCROLL) != 0;
    b.used = true;
    const bool shown = platform::ui::detail::scrollBarShown(*w, bar);
    // Copied now, because the calls below can run window procedures that destroy the window, and b
    // refers into its record.
    const int pos = b.pos;
    if (shown != wasShown) {
        RECT before{};
        GetClientRect(hwnd, &before);
        // Nothing moves or changes size; the call only has the frame recalculated, so that the
        // client area gives up or regains the bar's room. This happens whatever redraw says.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT after{};
        if (IsWindow(hwnd) && GetClientRect(hwnd, &after) &&
            (after.right != before.right || after.bottom != before.bottom))
            SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(after.right, after.bottom));
    } else if (redraw && shown) {
        RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    }
    return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    WindowRec* w = lookup(hwnd);
    // Fails until SetScrollInfo has set the bar once. On success only the fields named in fMask
    // are written, the others keep the caller's values.
    if (!w || !info || (bar != SB_HORZ && bar != SB_VERT) || !w->scrollBars[bar].used) return FALSE;
    const WindowRec::ScrollBarRec& b = w->scrollBars[bar];
    if (info->fMask & SIF_RANGE) {
        info->nMin = b.min;
        info->nMax = b.max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = static_cast<UINT>(b.page);
    if (info->fMask & SIF_POS) info->nPos = b.pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.trackPos;
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    WindowRec* w = lookup(hwnd);
    if (!w || (bar != SB_HORZ && bar != SB_VERT)) return 0;
    const int previous = w->scrollBars[bar].pos;
    // Goes through SetScrollInfo so that the position gets the same limits and repainting; the
    // value returned is the one from before the call.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &info, redraw);
    return previous;
}

int GetScrollPos(HWND hwnd, int bar) {
    WindowRec* w = lookup(hwnd);
    // 0 is also a valid position, so a caller cannot tell a failure from it.
    return w && (bar == SB_HORZ || bar == SB_VERT) ? w->scrollBars[bar].pos : 0;
}

BOOL SetScrollTrackPos(HWND hwnd, int bar, int pos) {
    WindowRec* w = lookup(hwnd);
    if (!w || (bar != SB_HORZ && bar != SB_VERT)) return FALSE;
    // Only the track position changes, without limits or repainting; the next SetScrollInfo sets
    // it back to the bar's position.
    w->scrollBars[bar].trackPos = pos;
    return TRUE;
}
