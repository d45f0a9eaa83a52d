// The navigator's rectangle tracker and its mouse, wheel and context-menu handling.

#include <algorithm>
#include <cstdint>

#include "interfaces/clips_navigation.h"
#include "interfaces/time_ruler.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/clips/mini_clips_view.h"

namespace {

bool MiniClipsKeyDown(int vk) { return (::GetAsyncKeyState(vk) & 0x8000) != 0; }

}  // namespace

// ---- the tracker

void CRarurezeRectTracker::DrawFrame(CDC* dc, const RECT& rect) {
    m_rect = rect;
    const int saved = dc->SaveDC();
    dc->SetViewportOrg(0, 0);
    dc->SetWindowOrg(0, 0);
    RECT r{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom), std::max(rect.left, rect.right),
           std::max(rect.top, rect.bottom)};
    const COLORREF c = GetColorFromTable(CMiniClipsView::kColorRectangle);
    HPEN pen = nullptr;
    if (m_nStyle & (solidLine | dottedLine)) {
        pen = ::CreatePen((m_nStyle & dottedLine) ? PS_DOT : PS_SOLID, 1, c);
        dc->SelectObject(pen);
        dc->SelectStockObject(HOLLOW_BRUSH);
        dc->SetROP2(R2_COPYPEN);
        dc->Rectangle(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
    }
    if (m_nStyle & (resizeInside | resizeOutside)) {
        const UINT mask = GetHandleMask();
        for (int h = hitTopLeft; h <= hitLeft; ++h) {
            RECT hr;
            if (((mask >> h) & 1) && GetHandleRect(h, &hr))
                dc->FillSolidRect(&hr, c);
        }
    }
    dc->RestoreDC(saved);
    if (pen)
        ::DeleteObject(pen);
}

void CRarurezeRectTracker::DrawTrackerRect(const RECT* rect, CWnd* clipTo, CDC* dc, CWnd* wnd) {
    if (!m_bLive || !m_pView) {
        CRectTracker::DrawTrackerRect(rect, clipTo, dc, wnd);
        return;
    }
    RECT r = *rect;
    if (m_nStyle & hatchedBorder) {
        const int s = std::max(1, m_nHandleSize - 1);
        ::InflateRect(&r, s, s);
    }
    // A live drag repaints the view from the clips pane's extent instead of inverting a frame.
    if (!m_bFinalErase) {
        m_pView->InvalidateRect(&r, TRUE);
        m_pView->UpdateWindow();
    }
    m_rectLast = r;
    m_sizeLast = SIZE{1, 1};
}

void CRarurezeRectTracker::AdjustRect(int handle, RECT* rect) {
    m_nHandle = handle;
    if (m_pView) {
        const int maxW = (m_pView->m_rcClient.right - m_pView->m_rcClient.left) - 2 * GetDisplayFonts().avgCharWidth;
        if (rect->right - rect->left > maxW) {
            if (handle == hitRight)
                rect->right = rect->left + maxW;
            else if (handle == hitLeft)
                rect->left = rect->right - maxW;
        }
    }
    CRectTracker::AdjustRect(handle, rect);
}

void CRarurezeRectTracker::OnChangedRect(const RECT& old) {
    CMiniClipsView* v = m_pView;
    if (!v)
        return;
    CMiniClipsView::TrackViewLink link;
    if (!v->FindTrackView(&link))
        return;
    RECT r = m_rect;
    const BOOL scrolled = v->AutoScrollForRect(r);
    if (!m_bLive)
        return;  // a rubber band only scrolls
    if (m_nHandle == hitMiddle) {
        if (m_rect.left < 0)
            ::OffsetRect(&m_rect, -m_rect.left, 0);
        else if (m_rect.right > v->m_rcClient.right)
            ::OffsetRect(&m_rect, v->m_rcClient.right - m_rect.right, 0);
        r = m_rect;
    }
    if (scrolled)
        v->Invalidate(TRUE);
    if (::EqualRect(&r, &old))
        return;
    const int last = v->GetRowCount() - 1;
    const int yLast = v->ClientYFromRow(last);
    const int rightPlus = r.right + 1;
    std::int64_t L = v->m_tViewLeft, R = v->m_tViewRight;
    int F = v->m_nViewFirstRow, B = v->m_nViewLastRow;
    auto topRow = [&] {
        int t = std::max(v->RowAtClientY(std::max<int>(r.top, 0)), v->GetFirstVisibleRow());
        return t > last ? last : t;
    };
    auto leftTime = [&] { return v->m_tOrigin + v->XToTime(std::max<int>(r.left, 0)); };
    auto rightTime = [&] { return v->m_tOrigin + v->XToTime(std::min<int>(rightPlus, v->m_rcClient.right)); };
    BOOL h = FALSE, vert = FALSE;
    switch (m_nHandle) {
        case hitTopLeft: L = leftTime(), F = topRow(), v->m_nFrozenEdges = 10, h = vert = TRUE; break;
        case hitTopRight: R = rightTime(), F = topRow(), v->m_nFrozenEdges = 9, h = vert = TRUE; break;
        case hitBottomRight: R = rightTime(), B = v->RowAtClientY(r.bottom), v->m_nFrozenEdges = 5, h = vert = TRUE; break;
        case hitBottomLeft: L = leftTime(), B = v->RowAtClientY(r.bottom), v->m_nFrozenEdges = 6, h = vert = TRUE; break;
        case hitTop: F = topRow(), v->m_nFrozenEdges = 11, vert = TRUE; break;
        case hitRight: R = rightTime(), v->m_nFrozenEdges = 13, h = TRUE; break;
        case hitBottom: B = v->RowAtClientY(r.bottom), v->m_nFrozenEdges = 7, vert = TRUE; break;
        case hitLeft: L = leftTime(), v->m_nFrozenEdges = 14, h = TRUE; break;
        default: break;
    }
    if (!link.pane)
        return;
    if (m_nHandle != hitMiddle) {
        v->InvalidateRect(&old, TRUE);
        if (h && L < R)
            link.pane->ZoomToTimeRange(L, R);
        if (vert && F < B)
            link.pane->FitRowsToRange(F, B, v->m_nViewFirstRow, v->m_nViewLastRow);
        v->InvalidateRect(&r, TRUE);
        v->UpdateWindow();
        return;
    }
    // A move: Shift's first step locks it to time or to rows.
    v->InvalidateRect(&old, TRUE);
    if (!MiniClipsKeyDown(VK_SHIFT)) {
        if (m_bLockH || m_bLockV) {
            m_bLockH = m_bLockV = FALSE;
            ::SetCursor(v->m_hCurMove);
        }
    } else if (!m_bLockH && !m_bLockV) {
        if (r.left == old.left && r.top != old.top && r.bottom != old.bottom) {
            m_bLockV = TRUE;
            ::SetCursor(v->m_hCurMoveV);
        } else if (r.left != old.left) {
            m_bLockH = TRUE;
            ::SetCursor(v->m_hCurMoveH);
        }
    }
    if (!m_bLockV)
        link.pane->ScrollToTime(v->m_tOrigin + v->XToTime(r.left));
    if (!m_bLockH) {
        int row = v->RowAtClientY(std::min<int>(r.top, yLast));
        row = std::min(row, last);
        link.pane->ScrollToRow(std::max(row, 0));
    }
    RECT meet{};
    if (!::IntersectRect(&meet, &r, &v->m_rcClient)) {
        int p = v->m_nTopRow + (r.top - old.top);
        p = std::min(p, last) < 0 ? 0 : std::min(p, last);
        v->OnScroll(VerticalScrollCode(SB_THUMBTRACK), static_cast<UINT>(p), TRUE);
    }
    v->InvalidateRect(&r, TRUE);
    v->UpdateWindow();
}

BOOL CRarurezeRectTracker::ApplyCursor(int hitTest) {
    if (hitTest != HTCLIENT || !m_pView)
        return FALSE;
    POINT p{};
    ::GetCursorPos(&p);
    ::ScreenToClient(m_pView->GetSafeHwnd(), &p);
    const int hit = HitTest(p);
    if (hit < 0)
        return FALSE;
    HCURSOR cursor = nullptr;
    switch (NormalizeHit(hit)) {
        case hitTopLeft: case hitBottomRight: cursor = m_pView->m_hCurNWSE; break;
        case hitTopRight: case hitBottomLeft: cursor = m_pView->m_hCurNESW; break;
        case hitTop: case hitBottom: cursor = m_pView->m_hCurEdgeNS; break;
        case hitRight: case hitLeft: cursor = m_pView->m_hCurEdgeWE; break;
        default:
            cursor = m_bLockH ? m_pView->m_hCurMoveH : m_bLockV ? m_pView->m_hCurMoveV : m_pView->m_hCurMove;
            break;
    }
    ::SetCursor(cursor);
    return TRUE;
}

// ---- the view's input

void CMiniClipsView::OnLButtonDown(UINT, POINT point) {
    m_nClickMode = 0;
    m_tracker.m_bLockH = m_tracker.m_bLockV = FALSE;
    const bool control = MiniClipsKeyDown(VK_CONTROL);
    const bool alt = MiniClipsKeyDown(VK_MENU);
    if (alt && !control) {
        ::SetCursor(m_hCurArrow);
        if (!m_tracker.TrackRubberBand(this, point, TRUE))
            return;
        TrackViewLink link;
        if (!FindTrackView(&link) || !link.pane)
            return;
        RECT r;
        m_tracker.GetTrueRect(&r);
        const std::int64_t t1 = m_tOrigin + XToTime(std::max<int>(r.left, 0));
        const std::int64_t t2 = m_tOrigin + XToTime(std::min<int>(r.right, m_rcClient.right));
        if (t1 < t2)
            link.pane->ZoomToTimeRange(t1, t2);
        const int last = GetRowCount() - 1;
        const int f = std::min(RowAtClientY(std::min<int>(r.top, ClientYFromRow(last))), last);
        const int b = std::min(RowAtClientY(r.bottom), last);
        if (f <= b)
            link.pane->ZoomRows(f, b);
        Invalidate(TRUE);
        return;
    }
    if (control == alt && m_tracker.HitTest(point) >= 0) {
        m_tracker.m_bLive = TRUE;
        m_tracker.Track(this, point, FALSE, nullptr);
        m_tracker.m_bLive = FALSE;
        m_nFrozenEdges = 0;
        KeepExtentVisible();
        m_tracker.m_bLockH = m_tracker.m_bLockV = FALSE;
        Invalidate(TRUE);
        return;
    }
    if (control)
        m_nClickMode = 1;
    else if (GetLeftClickMovesRect())
        m_nClickMode = 2;
}

void CMiniClipsView::OnLButtonUp(UINT, POINT point) {
    TrackViewLink link;
    if (FindTrackView(&link)) {
        if (m_nClickMode == 1 && MiniClipsKeyDown(VK_CONTROL)) {
            if (link.ruler)
                link.ruler->SetNowTime(m_tOrigin + XToTime(point.x));
        } else if (m_nClickMode == 2 && GetLeftClickMovesRect() && link.pane) {
            link.pane->ScrollToTime(m_tOrigin + XToTime(point.x));
            const int last = GetRowCount() - 1;
            int row = RowAtClientY(std::min<int>(point.y, ClientYFromRow(last)));
            row = std::min(row, last);
            link.pane->ScrollToRow(std::max(row, 0));
            Invalidate(TRUE);
        }
    }
    m_nClickMode = 0;
}

BOOL CMiniClipsView::OnMouseWheel(UINT flags, short delta) {
    UINT code = 0;
    if (flags & MK_SHIFT)
        code = delta > 0 ? SB_PAGEUP : SB_PAGEDOWN;
    else
        code = delta > 0 ? SB_LINEUP : SB_LINEDOWN;
    OnScroll(VerticalScrollCode(code), 0, TRUE);
    UpdateWindow();
    return TRUE;
}

void CMiniClipsView::OnContextMenu(POINT screen) {
    if (::GetCapture())
        return;
    CMenu menu;
    if (!menu.Attach(::LoadMenuW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kContextMenu)))))
        return;
    HMENU popup = ::GetSubMenu(menu.GetSafeHmenu(), 0);
    if (popup) {
        // The items' checks and states come from their handlers: the view's own option, the
        // frame's levels.
        CMenuCmdUI state;
        state.m_hMenu = popup;
        const int count = ::GetMenuItemCount(popup);
        state.m_nIndexMax = static_cast<UINT>(std::max(count, 0));
        for (int i = 0; i < count; ++i) {
            const UINT id = ::GetMenuItemID(popup, i);
            if (id == 0 || id == static_cast<UINT>(-1))
                continue;
            state.m_nIndex = static_cast<UINT>(i);
            state.m_nID = id;
            CCmdTarget* target = id == kCmdLeftClickMovesRect || !m_pOwnerFrame ? static_cast<CCmdTarget*>(this)
                                                                               : m_pOwnerFrame;
            state.DoUpdate(target, FALSE);
        }
        HWND owner = m_pOwnerFrame ? m_pOwnerFrame->GetSafeHwnd() : GetSafeHwnd();
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, owner, nullptr);
    }
    menu.DestroyMenu();
}
