/*
 * Paints a splitter in one flat colour, lays out its rows and columns in a chosen order, and can
 * set one row and one column aside. Panes are looked up by row and column through their window
 * ids, so hiding and showing renumber those ids and then call RecalcLayout. The hidden row or
 * column keeps its size in the info entry just past the visible ones. RecalcLayout sizes both
 * directions, positions the panes, updates the corner box and finally marks the bars for
 * repainting.
 */
#include "ui/framework/views/flat_splitter.h"

#include <climits>

#include "foundation/text/colour.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

namespace {
constexpr int kSplitterColourEntry = 94;

std::function<COLORREF(int)>& colourLookup() {
    static std::function<COLORREF(int)> lookup;
    return lookup;
}
}  // namespace

// --- CSizeBox ----------------------------------------------------------------------------------

CSizeBox::CSizeBox() : m_crBack(GetSysColor(COLOR_BTNFACE)) {
    // The window is of the system's scroll bar class, so its own painting is replaced here; Paint
    // covers the whole client area, which is why erasing can be skipped.
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        CPaintDC dc(this);
        Paint(&dc);
        return 0;
    });
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
}

BOOL CSizeBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    m_dwStyle = style;
    return CWnd::Create(u"SCROLLBAR", nullptr, style | WS_CHILD | WS_VISIBLE, rect, parent, id);
}

void CSizeBox::SetBkColor(COLORREF colour) {
    m_crBack = colour;
    if (m_hWnd) Invalidate(FALSE);
}

void CSizeBox::Paint(CDC* dc) {
    RECT client{};
    GetClientRect(&client);
    dc->FillSolidRect(&client, m_crBack);
    if (!IsWindowEnabled()) return;
    RECT grip = client;
    InflateRect(&grip, -2, -2);
    // Column n gets up to n dots from the bottom up, two pixels apart, which makes a triangle
    // rising to the right. In a 17 by 17 box, x = 2 gets one dot at y = 14, and x = 14 gets seven,
    // from y = 14 up to y = 2.
    int n = 1;
    for (int x = grip.left; x < grip.right; x += 2, ++n)
        for (int k = 0, y = grip.bottom - 1; k < n && y >= grip.top; ++k, y -= 2) dc->SetPixel(x, y, RGB(0, 0, 0));
}

// --- CFlatSplitterWnd ------------------------------------------------------------------------------

COLORREF CFlatSplitterWnd::SplitterColour() {
    return colourLookup() ? colourLookup()(kSplitterColourEntry) : GetSysColor(COLOR_BTNFACE);
}

void CFlatSplitterWnd::SetScreenColourLookup(std::function<COLORREF(int)> lookup) { colourLookup() = std::move(lookup); }

CFlatSplitterWnd::CFlatSplitterWnd() : m_crColor(GetSysColor(COLOR_BTNFACE)) {}

CFlatSplitterWnd::~CFlatSplitterWnd() = default;

void CFlatSplitterWnd::OnDrawSplitter(CDC* dc, ESplitType type, const RECT& rect) {
    // Without a device context nothing is drawn: the area is only invalidated, to be painted on
    // the next WM_PAINT, and child windows are left alone.
    if (!dc) {
        RedrawWindow(m_hWnd, &rect, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
        return;
    }
    CBrush brush;
    brush.CreateSolidBrush(m_crColor);
    switch (type) {
        case splitBox: {
            RECT r = rect;
            dc->FrameRect(&r, brush);
            InflateRect(&r, -1, -1);
            dc->FrameRect(&r, brush);
            break;
        }
        case splitBar: {
            RECT r = rect;
            InflateRect(&r, 1, 1);
            if (r.bottom - r.top < 1) r.bottom = r.top + 1;
            dc->FillSolidRect(&r, m_crColor);
            break;
        }
        case splitIntersection: break;
        case splitBorder: {
            RECT r = rect;
            dc->FrameRect(&r, brush);
            InflateRect(&r, -1, -1);
            dc->Draw3dRect(&r, DarkenColor(m_crColor, 0.2), LightenColor(m_crColor, 0.2));
            break;
        }
    }
}

BOOL CFlatSplitterWnd::CreateScrollBarCtrl(DWORD style, UINT id) {
    if (!(style & SBS_SIZEBOX)) return CSplitterWnd::CreateScrollBarCtrl(style, id);
    auto box = std::make_unique<CSizeBox>();
    if (!box->Create(style, RECT{0, 0, 1, 1}, this, id)) return FALSE;
    box->SetBkColor(SplitterColour());
    m_pSizeBox = std::move(box);
    return TRUE;
}

void CFlatSplitterWnd::LayoutOrdered(CRowColInfo* info, int count, const std::vector<int>& order, int size,
                                     int splitterSize) {
    LayoutRowCol(info, count, order, size, splitterSize);
}

// Sizes one direction, told by firstBarCode: vSplitterBar1 stands for the bars between rows,
// hSplitterBar1 for those between columns. Dragging a splitter box or a bar of the other direction
// leaves this direction's sizes as they are.
void CFlatSplitterWnd::layoutDirection(std::vector<CRowColInfo>& info, int count, const std::vector<int>& order,
                                       int size, int splitterSize, int firstBarCode) {
    const bool rows = firstBarCode == vSplitterBar1;
    if (m_bTracking) {
        const int ht = m_htTrack;
        const bool boxDrag = ht >= vSplitterBox && ht <= bothSplitterBox;
        const bool otherBar = rows ? (ht >= hSplitterBar1 && ht < splitterIntersection1)
                                   : (ht >= vSplitterBar1 && ht < hSplitterBar1);
        if (boxDrag || otherBar) return;
        const bool thisBar = ht >= firstBarCode && ht < firstBarCode + 15;
        // The last entry of the order takes the leftover space, so a size dragged for it would be
        // overruled. Such a drag is laid out in natural order instead, and the result becomes that
        // entry's ideal size. With order {0, 2, 1} and bar 1 dragged, entry 1 can keep the dragged
        // size while entry 2 takes the rest.
        if (thisBar && static_cast<int>(order.size()) == count && ht - firstBarCode >= order.back()) {
            LayoutOrdered(info.data(), count, {}, size, splitterSize);
            info[static_cast<size_t>(order.back())].nIdealSize = info[static_cast<size_t>(order.back())].nCurSize;
            return;
        }
    }
    LayoutOrdered(info.data(), count, order, size, splitterSize);
}

void CFlatSplitterWnd::RecalcLayout() {
    if (!m_hWnd || m_nRows == 0) return;
    RECT inside{};
    GetInsideRect(inside);
    layoutDirection(m_colInfo, m_nCols, m_colOrder, inside.right - inside.left, m_cxSplitterGap, hSplitterBar1);
    layoutDirection(m_rowInfo, m_nRows, m_rowOrder, inside.bottom - inside.top, m_cySplitterGap, vSplitterBar1);
    PositionChildren();

    // The grip is live only in a sizable frame that is not maximised, and only with
    // m_bSizeBoxEnabled set. The box is invalidated because Paint draws the dots only while it is
    // enabled.
    if (m_pSizeBox && m_pSizeBox->m_hWnd) {
        CFrameWnd* frame = GetParentFrame();
        const bool resizable = frame && (GetWindowLongW(frame->m_hWnd, GWL_STYLE) & WS_THICKFRAME) &&
                               !IsZoomed(frame->m_hWnd);
        const bool enable = resizable && m_bSizeBoxEnabled;
        m_pSizeBox->EnableWindow(enable);
        DWORD style = static_cast<DWORD>(GetWindowLongW(m_pSizeBox->m_hWnd, GWL_STYLE));
        style = enable ? (style | SBS_SIZEGRIP) : (style & ~static_cast<DWORD>(SBS_SIZEGRIP));
        SetWindowLongW(m_pSizeBox->m_hWnd, GWL_STYLE, static_cast<LONG>(style));
        m_pSizeBox->Invalidate(FALSE);
    }
    DrawAllSplitBars(nullptr, inside.right, inside.bottom);
}

// This entry belongs to the hidden row only while one is hidden, so check GetHiddenRow first.
int CFlatSplitterWnd::GetHiddenRowSize() const { return m_rowInfo[static_cast<size_t>(m_nRows)].nCurSize; }

void CFlatSplitterWnd::SetHiddenRowSize(int size) { m_rowInfo[static_cast<size_t>(m_nRows)].nCurSize = size; }

// An order of another length is ignored. After HideRow the stored order is longer than the row
// count, so the layout falls back to natural order until the row returns.
void CFlatSplitterWnd::SetRowOrder(const std::vector<int>& order) {
    if (static_cast<int>(order.size()) == m_nRows) m_rowOrder = order;
}

void CFlatSplitterWnd::SetColumnOrder(const std::vector<int>& order) {
    if (static_cast<int>(order.size()) == m_nCols) m_colOrder = order;
}

// One row at most can be hidden, and at least one must remain; other calls do nothing. With three
// rows, hiding row 1 gives its panes the ids of row 3, turns row 2 into row 1 and leaves two rows.
void CFlatSplitterWnd::HideRow(int row) {
    if (m_nHiddenRow >= 0 || row < 0 || row >= m_nRows || m_nRows < 2) return;
    m_nHiddenRow = row;
    for (int c = 0; c < m_nCols; ++c) {
        if (CWnd* pane = GetPane(row, c)) {
            pane->ShowWindow(SW_HIDE);
            SetWindowLongW(pane->m_hWnd, GWL_ID, static_cast<LONG>(IdFromRowCol(m_nRows, c)));
        }
        for (int r = row + 1; r < m_nRows; ++r)
            if (CWnd* pane = GetPane(r, c)) SetWindowLongW(pane->m_hWnd, GWL_ID, static_cast<LONG>(IdFromRowCol(r - 1, c)));
    }
    --m_nRows;
    m_rowInfo[static_cast<size_t>(m_nRows)].nCurSize = m_rowInfo[static_cast<size_t>(row)].nCurSize;
    RecalcLayout();
}

// Undoes HideRow. The hidden panes are found one past the restored count, and the other rows move
// down starting from the last, so that no two panes share an id on the way.
void CFlatSplitterWnd::ShowHiddenRow() {
    if (m_nHiddenRow < 0) return;
    const int shown = m_nHiddenRow;
    const int kept = m_rowInfo[static_cast<size_t>(m_nRows)].nCurSize;
    ++m_nRows;
    for (int c = 0; c < m_nCols; ++c) {
        CWnd* hidden = GetPane(m_nRows, c);
        for (int r = m_nRows - 2; r >= shown; --r)
            if (CWnd* pane = GetPane(r, c)) SetWindowLongW(pane->m_hWnd, GWL_ID, static_cast<LONG>(IdFromRowCol(r + 1, c)));
        if (hidden) {
            SetWindowLongW(hidden->m_hWnd, GWL_ID, static_cast<LONG>(IdFromRowCol(shown, c)));
            hidden->ShowWindow(SW_SHOWNA);
        }
    }
    // Ideal sizes are derived from current ones, which the loop leaves alone. With visible heights
    // 100 and 60 and a kept 40, showing row 1 gives row 2 an ideal of 60 and row 1 an ideal of 40.
    for (int r = m_nRows - 1; r > shown; --r)
        m_rowInfo[static_cast<size_t>(r)].nIdealSize = m_rowInfo[static_cast<size_t>(r) - 1].nCurSize;
    m_rowInfo[static_cast<size_t>(shown)].nIdealSize = kept;
    m_nHiddenRow = -1;
    RecalcLayout();
}

void CFlatSplitterWnd::HideColumn(int col) {
    if (m_nHiddenCol >= 0 || col < 0 || col >= m_nCols || m_nCols < 2) return;
    m_nHiddenCol = col;
    for (int r = 0; r < m_nRows; ++r) {
        if (CWnd* pane = GetPane(r, col)) {
            // Focus leaves the pane that goes away for its neighbour.
            if (::GetFocus() == pane->m_hWnd) {
                // The right neighbour is preferred and the left one serves the last column; this
                // must happen while the ids still match the old columns.
                if (CWnd* next = GetPane(r, col + 1 < m_nCols ? col + 1 : col - 1)) next->SetFocus();
            }
            pane->ShowWindow(SW_HIDE);
            SetWindowLongW(pane->m_hWnd, GWL_ID, static_cast<LONG>(IdFromRowCol(r, m_nCols)));
        }
        for (int c = col + 1; c < m_nCols; ++c)
            if (CWnd* pane = GetPane(r, c)) SetWindowLongW(pane->m_hWnd, GWL_ID, static_cast<LONG>(IdFromRowCol(r, c - 1)));
    }
    --m_nCols;
    m_colInfo[static_cast<size_t>(m_nCols)].nCurSize = m_colInfo[static_cast<size_t>(col)].nCurSize;
    RecalcLayout();
}

void CFlatSplitterWnd::ShowHiddenColumn() {
    if (m_nHiddenCol < 0) return;
    const int shown = m_nHiddenCol;
    // Read before the count grows, because the count itself is the index of the hidden column's
    // entry.
    const int kept = m_colInfo[static_cast<size_t>(m_nCols)].nCurSize;
    ++m_nCols;
    for (int r = 0; r < m_nRows; ++r) {
        CWnd* hidden = GetPane(r, m_nCols);
        for (int c = m_nCols - 2; c >= shown; --c)
            if (CWnd* pane = GetPane(r, c)) SetWindowLongW(pane->m_hWnd, GWL_ID, static_cast<LONG>(IdFromRowCol(r, c + 1)));
        if (hidden) {
            SetWindowLongW(hidden->m_hWnd, GWL_ID, static_cast<LONG>(IdFromRowCol(r, shown)));
            hidden->ShowWindow(SW_SHOWNA);
        }
    }
    for (int c = m_nCols - 1; c > shown; --c)
        m_colInfo[static_cast<size_t>(c)].nIdealSize = m_colInfo[static_cast<size_t>(c) - 1].nCurSize;
    m_colInfo[static_cast<size_t>(shown)].nIdealSize = kept;
    m_nHiddenCol = -1;
    RecalcLayout();
}
