/*
 * Computes handle positions and hit tests for a rectangle and runs a private message loop while
 * the user drags it. Track turns the point into a handle and mirrors it if the rectangle is
 * inverted, and TrackRubberBand starts from an empty rectangle at the point; both then enter
 * RunLoop. Each step there computes a new rectangle from the pointer, passes it through
 * AdjustRect, stores it in m_rect, tells OnChangedRect and draws the frame. m_rectLast and
 * m_bErase carry the frame on screen from one step to the next, since it is removed by inverting
 * it again.
 */
#include "platform/ui/rect_tracker.h"

#include <algorithm>

#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

namespace {

// m_rect may have its sides swapped during or between drags, so geometry and drawing work on this
// ordered copy.
RECT Normalized(const RECT& r) {
    return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

}  // namespace

void CRectTracker::HandleSides(int handle, bool* left, bool* top, bool* right, bool* bottom) {
    *left = handle == hitTopLeft || handle == hitBottomLeft || handle == hitLeft || handle == hitMiddle;
    *top = handle == hitTopLeft || handle == hitTopRight || handle == hitTop || handle == hitMiddle;
    *right = handle == hitTopRight || handle == hitBottomRight || handle == hitRight || handle == hitMiddle;
    *bottom = handle == hitBottomLeft || handle == hitBottomRight || handle == hitBottom || handle == hitMiddle;
}

UINT CRectTracker::GetHandleMask() const {
    UINT mask = 0x0F;  // the corners always
    // A side needs room for three handles, two corners and the middle one. With handle size 4 a
    // width of 12 offers corners only, and 13 adds top and bottom.
    const int size = m_nHandleSize * 3;
    const RECT r = Normalized(m_rect);
    if (r.right - r.left > size)
        mask |= 0x50;  // top and bottom
    if (r.bottom - r.top > size)
        mask |= 0xA0;  // right and left
    return mask;
}

BOOL CRectTracker::GetHandleRect(int handle, RECT* out) const {
    // The range test comes first, so the shift count stays within 0 to 7; hitMiddle has no handle
    // rectangle and gives FALSE.
    if (handle < hitTopLeft || handle > hitLeft || !((GetHandleMask() >> handle) & 1))
        return FALSE;
    const RECT r = Normalized(m_rect);
    const int s = m_nHandleSize;
    // Inside handles lie within the rectangle, outside ones just beyond it.
    const bool inside = (m_nStyle & resizeOutside) == 0;
    const int left = inside ? r.left : r.left - s;
    const int right = inside ? r.right - s : r.right;
    const int top = inside ? r.top : r.top - s;
    const int bottom = inside ? r.bottom - s : r.bottom;
    // Centres the handle on the side: left 10, right 50 and size 4 give 10 + 36 / 2 = 28, so it
    // covers 28 to 32 around 30.
    const int midX = r.left + (r.right - r.left - s) / 2;
    const int midY = r.top + (r.bottom - r.top - s) / 2;
    int x = 0, y = 0;
    switch (handle) {
        case hitTopLeft: x = left, y = top; break;
        case hitTopRight: x = right, y = top; break;
        case hitBottomRight: x = right, y = bottom; break;
        case hitBottomLeft: x = left, y = bottom; break;
        case hitTop: x = midX, y = top; break;
        case hitRight: x = right, y = midY; break;
        case hitBottom: x = midX, y = bottom; break;
        default: x = left, y = midY; break;
    }
    *out = RECT{x, y, x + s, y + s};
    return TRUE;
}

void CRectTracker::GetTrueRect(RECT* out) const {
    RECT r = Normalized(m_rect);
    int grow = 0;
    if (m_nStyle & resizeOutside)
        grow = m_nHandleSize;
    // The larger margin wins rather than the sum: with handle size 4 and both styles, the
    // rectangle grows by 4, not 7.
    if (m_nStyle & hatchedBorder)
        grow = std::max(grow, m_nHandleSize - 1);
    ::InflateRect(&r, grow, grow);
    *out = r;
}

int CRectTracker::HitTest(POINT point) const {
    if (m_nStyle & (resizeInside | resizeOutside)) {
        // Handles are tested before the body, because inside handles lie within it and would
        // otherwise report hitMiddle. Where handles overlap in a small rectangle, the lowest
        // number wins, so corners come before sides.
        for (int h = hitTopLeft; h <= hitLeft; ++h) {
            RECT hr;
            if (GetHandleRect(h, &hr) && ::PtInRect(&hr, point))
                return h;
        }
    }
    RECT r;
    GetTrueRect(&r);
    return ::PtInRect(&r, point) ? hitMiddle : hitNothing;
}

int CRectTracker::NormalizeHit(int hit) const {
    if (hit < hitTopLeft || hit > hitLeft)
        return hit;
    const bool flipX = m_rect.right < m_rect.left;
    const bool flipY = m_rect.bottom < m_rect.top;
    // Each table is indexed by the handle seen on screen and gives the one that moves the matching
    // member of m_rect. With right less than left, the handle seen at the left (7) becomes
    // hitRight (5). If both axes are inverted, top left becomes top right and then bottom right.
    static const int kMirrorX[8] = {hitTopRight, hitTopLeft, hitBottomLeft, hitBottomRight, hitTop, hitLeft, hitBottom, hitRight};
    static const int kMirrorY[8] = {hitBottomLeft, hitBottomRight, hitTopRight, hitTopLeft, hitBottom, hitRight, hitTop, hitLeft};
    if (flipX)
        hit = kMirrorX[hit];
    if (flipY)
        hit = kMirrorY[hit];
    return hit;
}

void CRectTracker::AdjustRect(int handle, RECT* rect) {
    // A move keeps the size, so there is nothing to limit.
    if (handle == hitMiddle || m_bAllowInvert)
        return;
    bool l, t, r, b;
    HandleSides(handle, &l, &t, &r, &b);
    // A side dragged past its opposite gives a negative width, which is caught here too. With left
    // 20, a minimum of 10 and right dragged to 5, the width is -15 and right becomes 30.
    if (rect->right - rect->left < m_sizeMin.cx) {
        if (l)
            rect->left = rect->right - m_sizeMin.cx;
        else
            rect->right = rect->left + m_sizeMin.cx;
    }
    if (rect->bottom - rect->top < m_sizeMin.cy) {
        if (t)
            rect->top = rect->bottom - m_sizeMin.cy;
        else
            rect->bottom = rect->top + m_sizeMin.cy;
    }
}

void CRectTracker::OnChangedRect(const RECT&) {}

void CRectTracker::DrawTrackerRect(const RECT* rect, CWnd* clipTo, CDC* dc, CWnd* wnd) {
    RECT r = Normalized(*rect);
    if (clipTo && wnd && clipTo != wnd) {
        // The frame is drawn in clipTo's device context, so the corners are converted from wnd's
        // coordinates to that window's.
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        ::MapWindowPoints(wnd->GetSafeHwnd(), clipTo->GetSafeHwnd(), corners, 2);
        r = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
    SIZE size{1, 1};
    if (m_nStyle & hatchedBorder) {
        const int s = std::max(1, m_nHandleSize - 1);
        size = SIZE{s, s};
        ::InflateRect(&r, s, s);
    }
    // The frame of the step before is inverted back first, then the new one drawn.
    if (!m_bFinalErase && dc) {
        if (m_bErase)
            dc->DrawFocusRect(&m_rectLast);
        if (!::IsRectEmpty(&r))
            dc->DrawFocusRect(&r);
    }
    // Kept in the coordinates of the device context, after mapping and growing, so that the next
    // step or the end of RunLoop inverts exactly the same pixels.
    m_rectLast = r;
    m_sizeLast = size;
}

BOOL CRectTracker::Track(CWnd* wnd, POINT point, BOOL allowInvert, CWnd* clipTo) {
    const int hit = HitTest(point);
    if (hit < 0)
        return FALSE;
    return RunLoop(wnd, NormalizeHit(hit), point, allowInvert, clipTo);
}

BOOL CRectTracker::TrackRubberBand(CWnd* wnd, POINT point, BOOL allowInvert) {
    // All four sides start at the point, so the grab offsets in RunLoop are zero and the dragged
    // corner follows the pointer exactly.
    m_rect = RECT{point.x, point.y, point.x, point.y};
    if (!RunLoop(wnd, hitBottomRight, point, allowInvert, nullptr))
        return FALSE;
    const RECT r = Normalized(m_rect);
    // A click without a drag also ends RunLoop with TRUE; the empty result is turned into FALSE
    // here.
    return ::IsRectEmpty(&r) ? FALSE : TRUE;
}

BOOL CRectTracker::RunLoop(CWnd* wnd, int handle, POINT start, BOOL allowInvert, CWnd* clipTo) {
    if (!wnd || !wnd->GetSafeHwnd())
        return FALSE;
    const HWND hwnd = wnd->GetSafeHwnd();
    const RECT saved = m_rect;
    m_bAllowInvert = allowInvert;
    bool l, t, r, b;
    HandleSides(handle, &l, &t, &r, &b);
    // The distance from the grabbed point to the sides it drags, kept through the drag.
    const int dxLeft = start.x - m_rect.left, dxRight = start.x - m_rect.right;
    const int dyTop = start.y - m_rect.top, dyBottom = start.y - m_rect.bottom;
    ::SetCapture(hwnd);
    m_bErase = FALSE;
    m_bFinalErase = FALSE;
    BOOL moved = FALSE;
    BOOL result = FALSE;
    CWnd* drawIn = clipTo ? clipTo : wnd;
    for (;;) {
        MSG msg{};
        // WM_QUIT is posted again so that the message loop above this one sees it and ends too.
        if (::GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Another window took the capture. The result is still FALSE, so the saved rectangle is
        // put back below.
        if (::GetCapture() != hwnd)
            break;
        if (msg.hwnd == hwnd && (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP)) {
            // The macros keep the sign, which matters because a captured pointer left of or above
            // the window has negative coordinates.
            const POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            const RECT old = m_rect;
            RECT next = m_rect;
            // Right and bottom are derived from the new left and top, so a move cannot change the
            // size.
            if (handle == hitMiddle) {
                const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
                next.left = p.x - dxLeft;
                next.top = p.y - dyTop;
                next.right = next.left + w;
                next.bottom = next.top + h;
            } else {
                // The grab offset is taken off again, so a side does not jump to the pointer: a
                // right side at 100 grabbed at 98 has offset -2, and a pointer at 110 puts it at
                // 112.
                if (l)
                    next.left = p.x - dxLeft;
                if (r)
                    next.right = p.x - dxRight;
                if (t)
                    next.top = p.y - dyTop;
                if (b)
                    next.bottom = p.y - dyBottom;
            }
            AdjustRect(handle, &next);
            // A step that AdjustRect holds in place causes no notification and no flicker.
            if (!::EqualRect(&next, &old)) {
                m_rect = next;
                moved = TRUE;
                // The owner hears of the change before the new frame is drawn.
                OnChangedRect(old);
                CClientDC dc(drawIn);
                DrawTrackerRect(&m_rect, clipTo, &dc, wnd);
                // Set only once a frame has been drawn, so the first step has nothing to invert
                // back.
                m_bErase = TRUE;
            }
            // Tested after the move was applied, so the release point counts as the last step.
            if (msg.message == WM_LBUTTONUP) {
                result = TRUE;
                break;
            }
            continue;
        }
        if (msg.message == WM_RBUTTONDOWN || (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE)) {
            m_rect = saved;
            break;
        }
        // Moves and releases for the tracked window were handled above; those for other windows
        // are dropped here with the keys.
        if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_SYSKEYDOWN ||
            msg.message == WM_SYSKEYUP || msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
            continue;  // keys only change the modifiers read during the steps
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    // Inverting the last frame once more removes it, after a cancel as well as after a release.
    if (m_bErase) {
        m_bFinalErase = TRUE;
        CClientDC dc(drawIn);
        dc.DrawFocusRect(&m_rectLast);
    }
    // Released only while still held here, so that a capture another window has taken since stays
    // with it.
    if (::GetCapture() == hwnd)
        ::ReleaseCapture();
    m_bErase = m_bFinalErase = FALSE;
    m_bAllowInvert = FALSE;
    if (!result)
        m_rect = saved;
    // Ordered only now: during the drag an inverted rectangle must stay so, or the pointer would
    // begin to move the opposite side. The parameter is tested because the member has just been
    // reset.
    if (result && allowInvert)
        m_rect = Normalized(m_rect);
    (void)moved;
    return result;
}
