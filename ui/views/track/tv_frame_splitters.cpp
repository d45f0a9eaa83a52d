/*
 * Handles the layout, painting and mouse input of the inner splitter, including the track scale
 * drawn inside its vertical bar. RecalcLayout places the scale's rectangle from the pane sizes,
 * and painting, hit-testing and invalidating all start from that rectangle. WindowProc gives the
 * scale the messages that fall on it and leaves the rest to the base class. The scale learns of
 * the clips pane only through AttachScale, so that call belongs after the panes exist.
 */
#include "ui/views/track/tv_frame_splitters.h"

#include <algorithm>

#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace {

// The coordinates are read as signed values: during a captured drag the pointer can be left of or
// above the window, where they are negative.
POINT SplitterPointOf(LPARAM lp) { return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; }

// The scale's cursor, shared by every inner splitter while one exists.
struct ScaleCursors {
    int users = 0;
    HCURSOR scale = nullptr;
    HCURSOR arrow = nullptr;
};

// The user count needs no lock, because splitters are made and destroyed on the user-interface
// thread.
ScaleCursors& SharedScaleCursors() {
    static ScaleCursors cursors;
    return cursors;
}

}  // namespace

CTrackFrameSplitterWnd::CTrackFrameSplitterWnd(IRecalcLayoutHook* layoutHook, IDblClkHook* dblClkHook)
    : CSplitterWndEx(layoutHook, dblClkHook, FALSE), m_scale(std::make_unique<CTrackScale>(this)) {
    m_cxSplitter = m_cxSplitterGap = kScaleBarWidth;
    m_cySplitter = m_cySplitterGap = kRowBarHeight;
    ScaleCursors& cursors = SharedScaleCursors();
    if (cursors.users++ == 0) {
        cursors.scale = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZENS));
        cursors.arrow = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    }
}

CTrackFrameSplitterWnd::~CTrackFrameSplitterWnd() {
    ScaleCursors& cursors = SharedScaleCursors();
    // System cursors loaded without a module are shared and must not be destroyed, so the last
    // user just clears the handles.
    if (--cursors.users == 0)
        cursors.scale = cursors.arrow = nullptr;
}

IClipsPane* CTrackFrameSplitterWnd::GetClipsView() const {
    if (!m_hWnd || GetRowCount() < 3 || GetColumnCount() < 2)
        return nullptr;
    // The cast gives null when the pane there is of another kind, so callers have to test the
    // result.
    return dynamic_cast<IClipsPane*>(GetPane(2, 1));
}

BOOL CTrackFrameSplitterWnd::AttachScale() {
    m_scale->SetClipsPane(GetClipsView());
    return TRUE;
}

void CTrackFrameSplitterWnd::SetScaleShown(BOOL shown) {
    m_scaleShown = shown ? TRUE : FALSE;
    // Only the bar width changes here, from 27 to 6 or back. The panes move at the next
    // RecalcLayout.
    m_cxSplitter = m_cxSplitterGap = m_scaleShown ? kScaleBarWidth : kPlainBarWidth;
}

void CTrackFrameSplitterWnd::RecalcLayout() {
    // The base class goes first, since it sets the current sizes that the rectangle is built from.
    CSplitterWndEx::RecalcLayout();
    if (GetRowCount() < 3 || GetColumnCount() < 1)
        return;
    RECT r{};
    // The scale takes what the plain bar leaves free: 6 + 21 makes the full 27. With a first
    // column of 200 pixels it spans x 206 to 227. Vertically it starts below two rows and the two
    // bars under them.
    r.left = ColumnInfo(0).nCurSize + kPlainBarWidth;
    r.right = r.left + 21;
    r.top = m_cyBorder + 2 * m_cySplitter + RowInfo(0).nCurSize + RowInfo(1).nCurSize;
    r.bottom = r.top + RowInfo(2).nCurSize;
    m_scale->SetRect(r);
}

void CTrackFrameSplitterWnd::ScrollPanes(int row) {
    if (!m_hWnd)
        return;
    RecalcLayout();
    IClipsPane* clips = GetClipsView();
    RECT rowRect{};
    // Below the last row the clips pane places no row: the new rows start at the old end.
    const BOOL fromRow = row >= 0 && clips && clips->GetRowRect(row, &rowRect) ? TRUE : FALSE;
    for (int r = 0; r < GetRowCount(); ++r) {
        if (fromRow && r != 2)
            continue;
        for (int c = 0; c < GetColumnCount(); ++c) {
            CWnd* pane = GetPane(r, c);
            const HWND hwnd = pane ? pane->GetSafeHwnd() : nullptr;
            if (!hwnd)
                continue;
            RECT client{};
            ::GetClientRect(hwnd, &client);
            // A row scrolled partly above the pane has a negative top, so the pane's own top is
            // kept as the limit.
            if (fromRow)
                client.top = std::max(client.top, rowRect.top);
            ::InvalidateRect(hwnd, &client, TRUE);
        }
    }
    RECT scale = m_scale->GetRect();
    // The row's top is relative to the pane and the scale's to the splitter, hence the sum. It is
    // held inside the scale, so a row below it gives an empty rectangle.
    if (fromRow)
        scale.top = std::min(scale.bottom, std::max(scale.top, scale.top + rowRect.top));
    invalidateScale(scale);
}

BOOL CTrackFrameSplitterWnd::IsOnScale(POINT point) {
    const RECT& r = m_scale->GetRect();
    // The hit test expects y counted from the scale's top, while the point is in splitter
    // coordinates.
    return m_scaleShown && ::PtInRect(&r, point) && m_scale->HitTest(point.y - r.top) == CTrackScale::kHitAudio;
}

void CTrackFrameSplitterWnd::invalidateScale(const RECT& rect) {
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, &rect, TRUE);
}

void CTrackFrameSplitterWnd::InvalidateScaleRow(int row) {
    RECT r = m_scale->GetRect();
    IClipsPane* pane = GetClipsView();
    RECT rowRect{};
    // Without a row that can be placed, the rectangle stays the whole scale.
    if (row >= 0 && pane && pane->GetRowRect(row, &rowRect)) {
        const int top = r.top;
        r.top = top + rowRect.top;
        r.bottom = top + rowRect.bottom;
    }
    invalidateScale(r);
}

// A positive top change trims the area from above and a negative one extends it upwards.
void CTrackFrameSplitterWnd::InvalidateScaleRange(int topChange, int bottomChange) {
    RECT r = m_scale->GetRect();
    r.top += topChange;
    r.bottom += bottomChange;
    invalidateScale(r);
}

LRESULT CTrackFrameSplitterWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const UINT flags = static_cast<UINT>(wParam);
    switch (message) {
    case WM_PAINT: {
        // The base class paints the bars first; drawn before that, the scale would be covered.
        const LRESULT result = CSplitterWndEx::WindowProc(message, wParam, lParam);
        if (m_scaleShown) {
            CClientDC dc(this);
            m_scale->Draw(&dc);
        }
        return result;
    }
    case WM_LBUTTONDOWN: {
        const POINT pt = SplitterPointOf(lParam);
        // The press stops here, so the base class does not start moving the bar. The capture keeps
        // the moves and the release coming when the pointer leaves the window.
        if (IsOnScale(pt)) {
            ::SetCapture(m_hWnd);
            m_scaleDragging = TRUE;
            m_scale->OnLButtonDown(flags, pt);
            return 0;
        }
        break;
    }
    case WM_LBUTTONUP:
        if (m_scaleDragging) {
            if (::GetCapture() == m_hWnd)
                ::ReleaseCapture();
            m_scaleDragging = FALSE;
            m_scale->OnLButtonUp(flags, SplitterPointOf(lParam));
            return 0;
        }
        break;
    case WM_LBUTTONDBLCLK: {
        const POINT pt = SplitterPointOf(lParam);
        if (IsOnScale(pt)) {
            m_scale->OnLButtonDblClk(flags, pt);
            return 0;
        }
        break;
    }
    case WM_RBUTTONDOWN: {
        const POINT pt = SplitterPointOf(lParam);
        if (IsOnScale(pt)) {
            m_scale->OnContextMenu(pt);
            return 0;
        }
        break;
    }
    case WM_MOUSEMOVE: {
        const POINT pt = SplitterPointOf(lParam);
        LRESULT result = 0;
        if (m_scaleDragging)
            m_scale->OnMouseMove(flags, pt);
        else
            result = CSplitterWndEx::WindowProc(message, wParam, lParam);
        // The cursor is set after the base class had the move, so that its own choice of cursor
        // does not win over the scale.
        const RECT& r = m_scale->GetRect();
        if (m_scaleShown && ::PtInRect(&r, pt)) {
            const ScaleCursors& cursors = SharedScaleCursors();
            ::SetCursor(IsOnScale(pt) ? cursors.scale : cursors.arrow);
        }
        return result;
    }
    case WM_VSCROLL: {
        // The bus row's bar moves the bus pane's top row; the bus lanes beside it follow the
        // pane, which keeps the bar's range and position.
        CWnd* bar = GetDlgItem(static_cast<int>(kFirstVScroll + kBusRow));
        CWnd* buses = GetRowCount() > kBusRow ? GetPane(kBusRow, 0) : nullptr;
        // A null lParam means the window's own scroll bar, so only the bar control of the bus row
        // is passed on.
        if (bar && buses && lParam != 0 && reinterpret_cast<HWND>(lParam) == bar->GetSafeHwnd()) {
            buses->SendMessage(WM_VSCROLL, wParam, lParam);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return CSplitterWndEx::WindowProc(message, wParam, lParam);
}
