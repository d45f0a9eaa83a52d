/*
 * Extends the flat splitter with live resizing, scrolling that keeps the panes of a row or column
 * together, and painting of its own. While a bar is dragged, a mouse move sets the new sizes and
 * runs RecalcLayout, which gives the layout hook its turn and invalidates the bars; WM_PAINT then
 * draws them through DrawAllSplitBars. Views registered for a cell stand in for the pane itself in
 * most scrolling. Scroll bars listed by HideScrollBar are left out when bars are shown again, and
 * their places are painted over.
 */
#include "ui/framework/views/splitter_ex.h"

#include <algorithm>

#include "foundation/text/colour.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

namespace {
constexpr UINT kNoScroll = 0xFF;
// A scroll code carries the horizontal action in its low byte and the vertical one in the next,
// with 0xFF for an axis that stays put. SB_LINEDOWN, which is 1, becomes 0x01FF vertically and
// 0xFF01 horizontally.
UINT verticalCode(UINT code) { return (code << 8) | kNoScroll; }
UINT horizontalCode(UINT code) { return (kNoScroll << 8) | code; }
}  // namespace

CSplitterWndEx::CSplitterWndEx(IRecalcLayoutHook* layoutHook, IDblClkHook* dblClkHook, BOOL bottomFill)
    : m_pLayoutHook(layoutHook), m_pDblClkHook(dblClkHook), m_bBottomFill(bottomFill) {
    m_crColor = SplitterColour();
    auto point = [](LPARAM lp) { return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; };
    onMessage(WM_MOUSEMOVE, [this, point](WPARAM w, LPARAM l) -> LRESULT {
        OnLiveMouseMove(static_cast<UINT>(w), point(l));
        return 0;
    });
    onMessage(WM_LBUTTONUP, [this, point](WPARAM w, LPARAM l) -> LRESULT {
        OnLButtonUp(static_cast<UINT>(w), point(l));
        m_htTrack = hsNone;
        return 0;
    });
    onMessage(WM_LBUTTONDBLCLK, [this, point](WPARAM w, LPARAM l) -> LRESULT {
        OnLButtonDblClk(static_cast<UINT>(w), point(l));
        if (m_pDblClkHook) m_pDblClkHook->OnSplitterDblClk(HitTest(point(l)));
        return 0;
    });
    onMessage(WM_MOUSEWHEEL, [this](WPARAM w, LPARAM l) -> LRESULT {
        OnMouseWheel(LOWORD(w), GET_WHEEL_DELTA_WPARAM(w), POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        return 0;
    });
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        OnExPaint();
        return 0;
    });
}

void CSplitterWndEx::GetInsideRect(RECT& rect) const {
    GetClientRect(&rect);
    InflateRect(&rect, -m_cxBorder, -m_cyBorder);
    if (m_bHasVScroll) {
        // The hook can only make the strip wider than the system's scroll bar. The added 1 lets
        // the inside area overlap the strip by a pixel: a width of 17 takes 16 off the right edge.
        const int width = std::max(GetSystemMetrics(SM_CXVSCROLL), m_pLayoutHook ? m_pLayoutHook->GetVScrollWidth() : 0);
        rect.right += 1 - width;
    }
    if (m_bHasHScroll) {
        const int height = std::max(GetSystemMetrics(SM_CYHSCROLL), m_pLayoutHook ? m_pLayoutHook->GetHScrollHeight() : 0);
        rect.bottom += 1 - height;
    }
}

int CSplitterWndEx::HitTest(POINT pt) const {
    const int code = CFlatSplitterWnd::HitTest(pt);
    // What becomes hsNone here can't be grabbed: the bar below the first row, that bar's crossing
    // with the first column bar, and the first column bar itself above the first row's height plus
    // 2.
    if (code == vSplitterBar1 || code == splitterIntersection1) return hsNone;
    if (code == hSplitterBar1) {
        if (pt.y < m_rowInfo[0].nCurSize + 2) return hsNone;
        // With the third row collapsed, the first column bar is also dead at the bottom of the
        // client area, over that row's minimum height.
        if (m_nRows > 2 && m_rowInfo[2].nCurSize == 0) {
            RECT client{};
            GetClientRect(&client);
            if (pt.y > client.bottom - m_rowInfo[2].nMinSize) return hsNone;
        }
    }
    return code;
}

void CSplitterWndEx::RecalcLayout() {
    if (!m_pLayoutHook) {
        CFlatSplitterWnd::RecalcLayout();
        return;
    }
    // The scroll bars are hidden while the panes move. The hook runs after the base layout, so it
    // can adjust positions already set, and before the bars reappear; bars in m_hiddenBars are
    // skipped both times.
    ShowScrollBars(FALSE);
    CFlatSplitterWnd::RecalcLayout();
    m_pLayoutHook->OnRecalcLayout(this);
    ShowScrollBars(TRUE);
}

CView* CSplitterWndEx::scrollTarget(int row, int col) const {
    if (CView* view = GetPaneView(row, col)) return view;
    return dynamic_cast<CView*>(GetPane(row, col));
}

BOOL CSplitterWndEx::DoScroll(CView* viewFrom, UINT scrollCode, BOOL doScroll) {
    int row = -1, col = -1;
    if (!IsChildPane(viewFrom, &row, &col)) {
        // The view is no pane itself, so it takes the cell it was registered for: the row is in
        // the key's low 16 bits, the column above them.
        for (const auto& [key, view] : m_paneViews)
            if (view == viewFrom) {
                row = static_cast<int>(key & 0xFFFF);
                col = static_cast<int>(key >> 16);
            }
        if (row < 0) return FALSE;
    }
    CWnd* vBar = GetDlgItem(static_cast<int>(kFirstVScroll + row));
    CWnd* hBar = GetDlgItem(static_cast<int>(kFirstHScroll + col));
    // The panes share these bars, and an OnScroll may move them. The positions are saved first and
    // put back before each further view, so that every OnScroll finds the bar where viewFrom's
    // did; with the bar at 40, the second view also starts from 40.
    const LRESULT vPos = vBar ? vBar->SendMessage(SBM_GETPOS) : 0;
    const LRESULT hPos = hBar ? hBar->SendMessage(SBM_GETPOS) : 0;
    BOOL result = viewFrom->OnScroll(scrollCode, 0, doScroll);

    const UINT vCode = (scrollCode >> 8) & 0xFF, hCode = scrollCode & 0xFF;
    if (vCode != kNoScroll) {
        for (int c = 0; c < m_nCols; ++c) {
            if (c == col) continue;
            CView* other = scrollTarget(row, c);
            if (!other || other == viewFrom) continue;
            if (vBar) vBar->SendMessage(SBM_SETPOS, static_cast<WPARAM>(vPos), FALSE);
            result |= other->OnScroll(verticalCode(vCode), 0, doScroll);
        }
    }
    if (hCode != kNoScroll) {
        for (int r = 0; r < m_nRows; ++r) {
            if (r == row) continue;
            CView* other = scrollTarget(r, col);
            if (!other || other == viewFrom) continue;
            if (hBar) hBar->SendMessage(SBM_SETPOS, static_cast<WPARAM>(hPos), FALSE);
            result |= other->OnScroll(horizontalCode(hCode), 0, doScroll);
        }
    }
    return result;
}

// The first pane under the pointer decides. A delta of -120 means a line down, or a page down with
// Shift. Ctrl makes the step horizontal and sends it to the pane's own view, whereas a vertical
// step goes to the registered view when there is one.
BOOL CSplitterWndEx::OnMouseWheel(UINT keys, short delta, POINT screen) {
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c) {
            CWnd* pane = GetPane(r, c);
            if (!pane) continue;
            RECT rect{};
            pane->GetWindowRect(&rect);
            if (!PtInRect(&rect, screen)) continue;
            // Only views scroll; anything else under the pointer ignores the wheel.
            CView* view = dynamic_cast<CView*>(pane);
            if (!view) return FALSE;
            const bool shift = keys & MK_SHIFT, ctrl = keys & MK_CONTROL;
            const UINT sb = delta < 1 ? (shift ? SB_PAGEDOWN : SB_LINEDOWN) : (shift ? SB_PAGEUP : SB_LINEUP);
            if (ctrl) return DoScroll(view, horizontalCode(sb), TRUE);
            CView* target = GetPaneView(r, c);
            return DoScroll(target ? target : view, verticalCode(sb), TRUE);
        }
    return FALSE;
}

void CSplitterWndEx::OnLiveMouseMove(UINT flags, POINT pt) {
    // The capture has gone to another window, so the button-up that would end the drag may not
    // arrive here; the drag is ended now.
    if (m_bTracking && ::GetCapture() != m_hWnd) {
        StopTracking(FALSE);
        return;
    }
    if (!m_bTracking) {
        OnMouseMove(flags, pt);
        return;
    }
    // The limit's right and bottom lie outside the range, hence the 1 taken off. std::clamp needs
    // an upper bound no smaller than the lower one, which the inner max ensures for an empty
    // limit: left 100 and right 100 give 100, not 99.
    pt.x = std::clamp<int>(pt.x, m_rectLimit.left, std::max(m_rectLimit.left, m_rectLimit.right - 1));
    pt.y = std::clamp<int>(pt.y, m_rectLimit.top, std::max(m_rectLimit.top, m_rectLimit.bottom - 1));
    OnMouseMove(flags, pt);  // moves the tracker
    if (pt.x == m_ptLast.x && pt.y == m_ptLast.y) return;
    m_ptLast = pt;
    const int ht = m_htTrack;
    if (ht >= vSplitterBar1 && ht < hSplitterBar1) {
        TrackRowSize(pt.y, ht - vSplitterBar1);
    } else if (ht >= hSplitterBar1 && ht < splitterIntersection1) {
        TrackColumnSize(pt.x, ht - hSplitterBar1);
    } else if (ht >= splitterIntersection1) {
        // Crossings are numbered row by row, 15 to a row: offset 17 is row bar 1 and column bar 2.
        TrackRowSize(pt.y, (ht - splitterIntersection1) / 15);
        TrackColumnSize(pt.x, (ht - splitterIntersection1) % 15);
    }
    RecalcLayout();
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

RECT CSplitterWndEx::paneRect(int row, int col) const {
    RECT rect{0, 0, 0, 0};
    if (CWnd* pane = GetPane(row, col)) {
        pane->GetWindowRect(&rect);
        POINT tl{rect.left, rect.top}, br{rect.right, rect.bottom};
        ::ScreenToClient(m_hWnd, &tl);
        ::ScreenToClient(m_hWnd, &br);
        rect = RECT{tl.x, tl.y, br.x, br.y};
    }
    return rect;
}

void CSplitterWndEx::DrawRowBars(CDC* dc, int yLimit) {
    for (int r = 0; r < m_nRows - 1; ++r) {
        RECT bar = GetHitRect(vSplitterBar1 + r);
        // Bars come from top to bottom, so the remaining ones lie beyond the limit too.
        if (bar.top > yLimit) break;
        if (r == 1 && m_nRows > 2 && m_rowInfo[2].nCurSize == 0) bar.right -= 2;
        OnDrawSplitter(dc, splitBar, bar);
    }
}

void CSplitterWndEx::DrawColumnBars(CDC* dc, int xLimit) {
    for (int c = 0; c < m_nCols - 1; ++c) {
        const RECT bar = GetHitRect(hSplitterBar1 + c);
        if (bar.left > xLimit) break;
        OnDrawSplitter(dc, splitBar, bar);
    }
}

void CSplitterWndEx::DrawCollapsedRow(CDC*, int, int, int, int, int, int) {}

bool CSplitterWndEx::isBorderless(int col, int row) const {
    return std::find(m_borderless.begin(), m_borderless.end(), std::make_pair(col, row)) != m_borderless.end();
}

void CSplitterWndEx::DrawAllSplitBars(CDC* dc, int cxInside, int cyInside) {
    // Bars come first, so that the pane borders are drawn over the extra pixel a bar is widened
    // by. With a null dc the same walk only invalidates, and a collapsed middle row is then passed
    // over.
    DrawColumnBars(dc, cxInside);
    DrawRowBars(dc, cyInside);
    for (int c = 0; c < m_nCols; ++c)
        for (int r = 0; r < m_nRows; ++r) {
            const RECT pane = paneRect(r, c);
            if (isBorderless(c, r)) {
                if (dc)
                    dc->FillSolidRect(&pane, m_crColor);
                else
                    OnDrawSplitter(nullptr, splitBorder, pane);
            } else if (m_rowInfo[static_cast<size_t>(r)].nCurSize == 0 && r != 0 && r != m_nRows - 1) {
                if (dc) DrawCollapsedRow(dc, r, c, pane.left, pane.top, pane.right - pane.left, 0);
            } else {
                RECT border{pane.left - m_cxBorder, pane.top - m_cyBorder, pane.right + m_cxBorder, pane.bottom + m_cyBorder};
                OnDrawSplitter(dc, splitBorder, border);
            }
        }
    if (m_bHasHScroll && m_bHasVScroll) {
        RECT client{};
        GetClientRect(&client);
        RECT corner{client.right - GetSystemMetrics(SM_CXVSCROLL), client.bottom - GetSystemMetrics(SM_CYHSCROLL),
                    client.right, client.bottom};
        if (dc)
            dc->FillSolidRect(&corner, m_crColor);
        else
            OnDrawSplitter(nullptr, splitIntersection, corner);
    }
}

bool CSplitterWndEx::isHiddenBar(int index, BOOL vertical) const {
    for (const auto& [i, v] : m_hiddenBars)
        if (i == index && (v != FALSE) == (vertical != FALSE)) return true;
    return false;
}

void CSplitterWndEx::ShowScrollBars(BOOL show) {
    for (int c = 0; c < m_nCols; ++c)
        if (CWnd* bar = GetDlgItem(static_cast<int>(kFirstHScroll + c)); bar && !isHiddenBar(c, FALSE))
            bar->ShowWindow(show ? SW_SHOW : SW_HIDE);
    for (int r = 0; r < m_nRows; ++r)
        if (CWnd* bar = GetDlgItem(static_cast<int>(kFirstVScroll + r)); bar && !isHiddenBar(r, TRUE))
            bar->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// The column comes first here, unlike in paneRect and RegisterPaneView, which take the row first.
void CSplitterWndEx::SetPaneBorderless(int col, int row) {
    if (!isBorderless(col, row)) m_borderless.emplace_back(col, row);
}

void CSplitterWndEx::HideScrollBar(CWnd* bar, int index, BOOL vertical) {
    if (bar && bar->m_hWnd) {
        bar->ShowWindow(SW_HIDE);
        SetWindowLongW(bar->m_hWnd, GWL_EXSTYLE, GetWindowLongW(bar->m_hWnd, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
    }
    // Recorded even for a null bar, so that ShowScrollBars won't show a bar that gets this index
    // later.
    if (!isHiddenBar(index, vertical)) m_hiddenBars.emplace_back(index, vertical);
}

void CSplitterWndEx::RegisterPaneView(CView* view, int row, int col) {
    // Row 1 in column 2 gives 0x20001; a row must fit in 16 bits, or it would run into the column.
    const unsigned long key = (static_cast<unsigned long>(col) << 16) | static_cast<unsigned long>(row);
    m_paneViews.emplace(key, view);  // an existing entry is kept
}

CView* CSplitterWndEx::GetPaneView(int row, int col) const {
    auto it = m_paneViews.find((static_cast<unsigned long>(col) << 16) | static_cast<unsigned long>(row));
    return it == m_paneViews.end() ? nullptr : it->second;
}

void CSplitterWndEx::SyncColumnScroll(CWnd* pane, int bar, int position) {
    int row = 0, col = 0;
    // Unlike DoScroll, this does not search the registered views, so a window that IsChildPane
    // rejects is ignored.
    if (!IsChildPane(pane, &row, &col)) return;
    (void)bar;
    // Every pane of the column shares the column's horizontal bar.
    if (CWnd* hBar = GetDlgItem(static_cast<int>(kFirstHScroll + col))) hBar->SendMessage(SBM_SETPOS, static_cast<WPARAM>(position), TRUE);
}

void CSplitterWndEx::OnExPaint() {
    CPaintDC dc(this);
    RECT inside{}, client{};
    GetInsideRect(inside);
    GetClientRect(&client);
    DrawAllSplitBars(&dc, inside.right, inside.bottom);
    // A hidden window keeps its rectangle, so the place of each hidden bar can still be found and
    // filled. This has to follow DrawAllSplitBars, since the fills reach over what it draws there.
    for (const auto& [index, vertical] : m_hiddenBars) {
        CWnd* bar = GetDlgItem(static_cast<int>((vertical ? kFirstVScroll : kFirstHScroll) + index));
        if (!bar) continue;
        RECT r{};
        bar->GetWindowRect(&r);
        POINT tl{r.left, r.top}, br{r.right, r.bottom};
        ::ScreenToClient(m_hWnd, &tl);
        ::ScreenToClient(m_hWnd, &br);
        r = RECT{tl.x, tl.y, br.x, br.y};
        if (vertical) {
            RECT fill{r.left, r.top - 1, r.right + 1, r.bottom + 1};
            dc.FillSolidRect(&fill, m_crColor);
        } else {
            // One hidden horizontal bar is enough to fill the whole client width below its top
            // edge, not just its own column.
            RECT strip{client.left, r.top, client.right, client.bottom};
            dc.FillSolidRect(&strip, m_crColor);
            if (m_bBottomFill) {
                RECT own{r.left - 2, r.top, r.right, r.bottom + 2};
                dc.FillSolidRect(&own, m_crColor);
            }
        }
    }
    CFrameWnd* frame = GetParentFrame();
    if (frame && IsZoomed(frame->m_hWnd)) {
        RECT top{client.left, client.top, client.right, client.top + 2};
        dc.DrawEdge(&top, EDGE_ETCHED, BF_TOP);
    }
}
