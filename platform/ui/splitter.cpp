/*
 * Divides a window into a grid of panes with draggable bars between them and, on request, shared
 * scroll bars along the bottom and right. CreateStatic sets up the grid and must come before
 * CreateView fills its cells. RecalcLayout turns the ideal and minimum size of each row and column
 * into current sizes, moves the child windows and invalidates the bars. Painting, hit testing and
 * dragging work positions out again from those current sizes. A drag runs from StartTracking
 * through OnMouseMove to StopTracking, which stores new ideal sizes and lays out again.
 */
#include "platform/ui/splitter.h"

#include <algorithm>
#include <climits>
#include <numeric>

#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"

CSplitterWnd::CSplitterWnd() {
    onMessage(WM_SIZE, [this](WPARAM, LPARAM) -> LRESULT {
        RecalcLayout();
        return 0;
    });
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        OnPaint();
        return 0;
    });
    // Reports the erase as done, so the background is not filled just before OnPaint draws over
    // it.
    onMessage(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
    auto point = [](LPARAM lp) { return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; };
    onMessage(WM_MOUSEMOVE, [this, point](WPARAM w, LPARAM l) -> LRESULT {
        OnMouseMove(static_cast<UINT>(w), point(l));
        return 0;
    });
    onMessage(WM_LBUTTONDOWN, [this, point](WPARAM w, LPARAM l) -> LRESULT {
        OnLButtonDown(static_cast<UINT>(w), point(l));
        return 0;
    });
    onMessage(WM_LBUTTONUP, [this, point](WPARAM w, LPARAM l) -> LRESULT {
        OnLButtonUp(static_cast<UINT>(w), point(l));
        return 0;
    });
    onMessage(WM_LBUTTONDBLCLK, [this, point](WPARAM w, LPARAM l) -> LRESULT {
        OnLButtonDblClk(static_cast<UINT>(w), point(l));
        return 0;
    });
    // A cancelled drag leaves the ideal sizes alone, so the layout stays as it was before the
    // press.
    onMessage(WM_CANCELMODE, [this](WPARAM, LPARAM) -> LRESULT {
        StopTracking(FALSE);
        return Default();
    });
}

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD style, UINT id) {
    // The limit of 16 keeps a column within the id % 16 that IsChildPane decodes, and the at most
    // 15 bars each way within the row * 15 + col that HitTest encodes.
    if (rows < 1 || cols < 1 || rows > 16 || cols > 16) return FALSE;
    m_nMaxRows = m_nRows = rows;
    m_nMaxCols = m_nCols = cols;
    m_rowInfo.assign(static_cast<size_t>(rows) + 1, CRowColInfo{});
    m_colInfo.assign(static_cast<size_t>(cols) + 1, CRowColInfo{});
    // The scroll bits are remembered here and taken out of the style below, because the bars are
    // separate child controls made by PositionChildren. The flags are set before CreateEx so that
    // a WM_SIZE handled during creation already sees them.
    m_bHasHScroll = (style & WS_HSCROLL) != 0;
    m_bHasVScroll = (style & WS_VSCROLL) != 0;
    RECT r{0, 0, 0, 0};
    if (parent) parent->GetClientRect(&r);
    return CreateEx(0, nullptr, nullptr, style & ~(WS_HSCROLL | WS_VSCROLL), r, parent, id);
}

// Fills one empty cell; a cell that already has a pane is refused. The pane starts with an empty
// rectangle and gets its real place from the next RecalcLayout.
BOOL CSplitterWnd::CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initialSize,
                              CCreateContext* context) {
    if (!viewClass || row < 0 || col < 0 || row >= m_nRows || col >= m_nCols || GetPane(row, col)) return FALSE;
    // The sizes belong to the whole row and column, so with several panes in one row the height
    // passed last wins. They are stored before the window exists and stay even if its creation
    // fails.
    m_rowInfo[static_cast<size_t>(row)].nIdealSize = initialSize.cy;
    m_colInfo[static_cast<size_t>(col)].nIdealSize = initialSize.cx;
    CWnd* wnd = viewClass->CreateObject();
    if (!wnd) return FALSE;
    if (!wnd->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, IdFromRowCol(row, col),
                       context)) {
        return FALSE;  // a failed window frees its object
    }
    return TRUE;
}

CWnd* CSplitterWnd::GetPane(int row, int col) const {
    if (!m_hWnd) return nullptr;
    return GetDlgItem(static_cast<int>(IdFromRowCol(row, col)));
}

// Recovers the cell from the control id: an offset of 35 from the first pane id is row 2, column
// 3. Either output pointer may be null.
BOOL CSplitterWnd::IsChildPane(CWnd* wnd, int* row, int* col) const {
    if (!wnd || !wnd->m_hWnd || ::GetParent(wnd->m_hWnd) != m_hWnd) return FALSE;
    const int id = wnd->GetDlgCtrlID() - static_cast<int>(AFX_IDW_PANE_FIRST);
    const int r = id / 16, c = id % 16;
    // The sign needs its own test: an offset of -1 divides to row 0 and column -1, which the two
    // upper bounds would let through.
    if (id < 0 || r >= m_nRows || c >= m_nCols) return FALSE;
    if (row) *row = r;
    if (col) *col = c;
    return TRUE;
}

void CSplitterWnd::GetRowInfo(int row, int& cyCur, int& cyMin) const {
    cyCur = m_rowInfo[static_cast<size_t>(row)].nCurSize;
    cyMin = m_rowInfo[static_cast<size_t>(row)].nMinSize;
}

// Only stores the wishes; nothing moves until RecalcLayout runs. The index is not checked, so it
// must lie within the grid given to CreateStatic.
void CSplitterWnd::SetRowInfo(int row, int cyIdeal, int cyMin) {
    m_rowInfo[static_cast<size_t>(row)].nIdealSize = cyIdeal;
    m_rowInfo[static_cast<size_t>(row)].nMinSize = cyMin;
}

void CSplitterWnd::GetColumnInfo(int col, int& cxCur, int& cxMin) const {
    cxCur = m_colInfo[static_cast<size_t>(col)].nCurSize;
    cxMin = m_colInfo[static_cast<size_t>(col)].nMinSize;
}

void CSplitterWnd::SetColumnInfo(int col, int cxIdeal, int cxMin) {
    m_colInfo[static_cast<size_t>(col)].nIdealSize = cxIdeal;
    m_colInfo[static_cast<size_t>(col)].nMinSize = cxMin;
}

// The area shared out among panes and bars. Taking one pixel less than the scroll bar's width
// makes a pane's border overlap the bar by one pixel: with a client width of 300, a border of 2
// and a bar of 17, panes end at 282, their border at 284, and the bar starts at 283.
void CSplitterWnd::GetInsideRect(RECT& rect) const {
    GetClientRect(&rect);
    InflateRect(&rect, -m_cxBorder, -m_cyBorder);
    if (m_bHasVScroll) rect.right -= GetSystemMetrics(SM_CXVSCROLL) - 1;
    if (m_bHasHScroll) rect.bottom -= GetSystemMetrics(SM_CYHSCROLL) - 1;
}

// Shares size out along one axis, in the sequence given by order; an order of the wrong length,
// such as the empty one RecalcLayout passes, means index order. The entry laid out last takes the
// remainder. With size 300, a gap of 6 and a first ideal of 100, two entries get 100 and 194.
void CSplitterWnd::LayoutRowCol(CRowColInfo* info, int count, const std::vector<int>& order, int size, int splitterSize) {
    if (count <= 0) return;
    std::vector<int> sequence = order;
    if (static_cast<int>(sequence.size()) != count) {
        sequence.resize(static_cast<size_t>(count));
        std::iota(sequence.begin(), sequence.end(), 0);
    }
    const int border = GetSystemMetrics(SM_CXBORDER);
    if (size < 0) size = 0;
    // An ideal below the minimum collapses the entry instead of raising it: ideal 10 with minimum
    // 25 gives 0.
    for (int i = 0; i < count; ++i)
        info[i].nCurSize = info[i].nIdealSize < info[i].nMinSize ? 0 : info[i].nIdealSize;
    // The placeholder is larger than any remaining size, so the last entry is cut down to exactly
    // what is left when its turn comes.
    info[sequence.back()].nCurSize = INT_MAX;
    for (int k = 0; k < count; ++k) {
        const int index = sequence[static_cast<size_t>(k)];
        CRowColInfo& e = info[index];
        if (size == 0) {
            e.nCurSize = 0;
            continue;
        }
        // An entry that can't have its minimum gives its room away. With size 126, a gap of 6, a
        // border of 1 and a first ideal of 100, 20 remain for a last entry with minimum 25: it
        // becomes 0 and the first grows to 121. The bar then spans 121 to 127, one border past the
        // end. The first entry laid out is exempt, having nobody before it to take the room.
        if (k != 0 && e.nMinSize > size) {
            e.nCurSize = 0;
            // What is left goes to the neighbour before it; the first in memory has none, so
            // the entry laid out before it takes the room instead.
            const int receiver = index > 0 ? index - 1 : sequence[static_cast<size_t>(k) - 1];
            // The entry laid out last still holds its INT_MAX placeholder here: saturate.
            const int room = size + border;
            info[receiver].nCurSize =
                info[receiver].nCurSize > INT_MAX - room ? INT_MAX : info[receiver].nCurSize + room;
            size = 0;
            continue;
        }
        // A collapsed entry uses no room itself, but the gap after it is still charged below, so
        // its bar stays available to drag it open again.
        if (e.nCurSize == 0) {
        } else if (e.nCurSize > size) {
            e.nCurSize = size;
            size = 0;
        } else {
            size -= e.nCurSize;
        }
        if (k != count - 1) {
            if (size > splitterSize) {
                size -= splitterSize;
            } else {
                // No room is left beyond this bar, so the entry is shortened until the bar fits
                // with one border hanging over the end. With size 100, ideal 150, a gap of 6 and a
                // border of 1, it is cut to 100, then to 95, and the bar spans 95 to 101. Later
                // entries get 0.
                e.nCurSize += size;
                if (e.nCurSize > splitterSize - border) e.nCurSize -= splitterSize - GetSystemMetrics(SM_CYBORDER);
                size = 0;
            }
        }
    }
}

void CSplitterWnd::RecalcLayout() {
    // WM_SIZE can arrive before there is a window handle or a grid to lay out.
    if (!m_hWnd || m_nRows == 0) return;
    RECT inside{};
    GetInsideRect(inside);
    LayoutRowCol(m_colInfo.data(), m_nCols, {}, inside.right - inside.left, m_cxSplitterGap);
    LayoutRowCol(m_rowInfo.data(), m_nRows, {}, inside.bottom - inside.top, m_cySplitterGap);
    // Must follow both LayoutRowCol calls, since it places the children by the current sizes. The
    // null device context afterwards makes DrawAllSplitBars invalidate the bars instead of
    // painting them.
    PositionChildren();
    DrawAllSplitBars(nullptr, inside.right, inside.bottom);
}

void CSplitterWnd::PositionChildren() {
    RECT inside{}, client{};
    GetInsideRect(inside);
    GetClientRect(&client);
    const int cxV = GetSystemMetrics(SM_CXVSCROLL), cyH = GetSystemMetrics(SM_CYHSCROLL);
    // Shared scroll bars: one per visible column at the bottom, one per visible row at the right.
    for (int c = 0; c < m_nMaxCols && m_bHasHScroll; ++c) {
        const UINT id = kFirstHScroll + static_cast<UINT>(c);
        if (!GetDlgItem(static_cast<int>(id))) CreateScrollBarCtrl(WS_CHILD | SBS_HORZ, id);
    }
    for (int r = 0; r < m_nMaxRows && m_bHasVScroll; ++r) {
        const UINT id = kFirstVScroll + static_cast<UINT>(r);
        if (!GetDlgItem(static_cast<int>(id))) CreateScrollBarCtrl(WS_CHILD | SBS_VERT, id);
    }
    if (m_bHasHScroll && m_bHasVScroll && !GetDlgItem(static_cast<int>(kSizeBoxId)))
        CreateScrollBarCtrl(WS_CHILD | WS_VISIBLE | SBS_SIZEBOX, kSizeBoxId);

    int x = inside.left;
    // Runs to the maximum count, not the current one, so that scroll bars of columns no longer in
    // use are hidden.
    for (int c = 0; c < m_nMaxCols; ++c) {
        const int cx = m_colInfo[static_cast<size_t>(c)].nCurSize;
        if (CWnd* bar = GetDlgItem(static_cast<int>(kFirstHScroll + c))) {
            if (c < m_nCols && cx > 0) {
                bar->MoveWindow(x, client.bottom - cyH, cx, cyH);
                bar->ShowWindow(SW_SHOWNA);
            } else {
                bar->ShowWindow(SW_HIDE);
            }
        }
        int y = inside.top;
        for (int r = 0; r < m_nRows && c < m_nCols; ++r) {
            const int cy = m_rowInfo[static_cast<size_t>(r)].nCurSize;
            if (CWnd* pane = GetPane(r, c)) pane->MoveWindow(x, y, std::max(cx, 0), std::max(cy, 0));
            // The gap is added even after a collapsed row. HitTest, GetHitRect, GetTrackLimits and
            // the Track functions add up sizes in the same way; a change to one must be made in
            // all, or the bars won't be where the mouse finds them.
            y += cy + m_cySplitterGap;
        }
        if (c < m_nCols) x += cx + m_cxSplitterGap;
    }
    int y = inside.top;
    for (int r = 0; r < m_nMaxRows; ++r) {
        const int cy = m_rowInfo[static_cast<size_t>(r)].nCurSize;
        if (CWnd* bar = GetDlgItem(static_cast<int>(kFirstVScroll + r))) {
            if (r < m_nRows && cy > 0) {
                bar->MoveWindow(client.right - cxV, y, cxV, cy);
                bar->ShowWindow(SW_SHOWNA);
            } else {
                bar->ShowWindow(SW_HIDE);
            }
        }
        if (r < m_nRows) y += cy + m_cySplitterGap;
    }
    if (CWnd* box = GetDlgItem(static_cast<int>(kSizeBoxId))) box->MoveWindow(client.right - cxV, client.bottom - cyH, cxV, cyH);
}

BOOL CSplitterWnd::CreateScrollBarCtrl(DWORD style, UINT id) {
    // For a child window the menu argument carries the control id, which is what GetDlgItem later
    // looks up.
    HWND bar = CreateWindowExW(0, u"SCROLLBAR", nullptr, style, 0, 0, 1, 1, m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
    return bar != nullptr;
}

// Walks the gaps on each axis separately; a point in both a row gap and a column gap is an
// intersection. The last row and column have no bar after them, hence the loops to count - 1.
int CSplitterWnd::HitTest(POINT pt) const {
    RECT inside{};
    GetInsideRect(inside);
    int row = -1, col = -1;
    int y = inside.top;
    for (int r = 0; r < m_nRows - 1; ++r) {
        y += m_rowInfo[static_cast<size_t>(r)].nCurSize;
        if (pt.y >= y && pt.y < y + m_cySplitterGap) {
            row = r;
            break;
        }
        y += m_cySplitterGap;
    }
    int x = inside.left;
    for (int c = 0; c < m_nCols - 1; ++c) {
        x += m_colInfo[static_cast<size_t>(c)].nCurSize;
        if (pt.x >= x && pt.x < x + m_cxSplitterGap) {
            col = c;
            break;
        }
        x += m_cxSplitterGap;
    }
    // Row 2 and column 3 give an offset of 33, which GetHitRect and StopTracking split again with
    // 33 / 15 = 2 and 33 % 15 = 3.
    if (row >= 0 && col >= 0) return splitterIntersection1 + row * 15 + col;
    if (row >= 0) return vSplitterBar1 + row;
    if (col >= 0) return hSplitterBar1 + col;
    return hsNone;
}

// The inverse of HitTest: the rectangle of a bar or crossing, or an empty one for other codes. Row
// bars span the full inside width and column bars the full height.
RECT CSplitterWnd::GetHitRect(int hitTest) const {
    RECT inside{};
    GetInsideRect(inside);
    RECT r{0, 0, 0, 0};
    auto rowTop = [&](int row) {
        int y = inside.top;
        for (int i = 0; i < row; ++i) y += m_rowInfo[static_cast<size_t>(i)].nCurSize + m_cySplitterGap;
        return y;
    };
    auto colLeft = [&](int col) {
        int x = inside.left;
        for (int i = 0; i < col; ++i) x += m_colInfo[static_cast<size_t>(i)].nCurSize + m_cxSplitterGap;
        return x;
    };
    if (hitTest >= vSplitterBar1 && hitTest < vSplitterBar1 + 15) {
        const int row = hitTest - vSplitterBar1;
        const int top = rowTop(row) + m_rowInfo[static_cast<size_t>(row)].nCurSize;
        SetRect(&r, inside.left, top, inside.right, top + m_cySplitterGap);
    } else if (hitTest >= hSplitterBar1 && hitTest < hSplitterBar1 + 15) {
        const int col = hitTest - hSplitterBar1;
        const int left = colLeft(col) + m_colInfo[static_cast<size_t>(col)].nCurSize;
        SetRect(&r, left, inside.top, left + m_cxSplitterGap, inside.bottom);
    } else if (hitTest >= splitterIntersection1 && hitTest <= splitterIntersection1 + 224) {
        const int row = (hitTest - splitterIntersection1) / 15, col = (hitTest - splitterIntersection1) % 15;
        const int top = rowTop(row) + m_rowInfo[static_cast<size_t>(row)].nCurSize;
        const int left = colLeft(col) + m_colInfo[static_cast<size_t>(col)].nCurSize;
        SetRect(&r, left, top, left + m_cxSplitterGap, top + m_cySplitterGap);
    }
    return r;
}

// A single bar can't be dragged before the start of the row or column it ends, but may go over
// later ones up to the far edge. A crossing may move through the whole inside area.
void CSplitterWnd::GetTrackLimits(int hitTest, RECT& limit) const {
    GetInsideRect(limit);
    RECT inside = limit;
    if (hitTest >= vSplitterBar1 && hitTest < hSplitterBar1) {
        const int row = hitTest - vSplitterBar1;
        int top = inside.top;
        for (int i = 0; i < row; ++i) top += m_rowInfo[static_cast<size_t>(i)].nCurSize + m_cySplitterGap;
        limit.top = top;
    } else if (hitTest >= hSplitterBar1 && hitTest < splitterIntersection1) {
        const int col = hitTest - hSplitterBar1;
        int left = inside.left;
        for (int i = 0; i < col; ++i) left += m_colInfo[static_cast<size_t>(i)].nCurSize + m_cxSplitterGap;
        limit.left = left;
    }
}

// Capture keeps the moves and the release coming here when the pointer is over a pane or outside
// the window. The tracker starts on the bar itself, so a release without a move stores the current
// size as the ideal one.
void CSplitterWnd::StartTracking(int hitTest) {
    if (hitTest == hsNone) return;
    m_htTrack = hitTest;
    m_bTracking = TRUE;
    GetTrackLimits(hitTest, m_rectLimit);
    m_rectTracker = GetHitRect(hitTest);
    ::SetCapture(m_hWnd);
}

// Turns the dropped bar's top into the height of the row above it. With the inside starting at 2,
// row 0 being 100 high and a gap of 6, row 1 starts at 108, and a drop at 188 makes it 80.
void CSplitterWnd::TrackRowSize(int y, int row) {
    RECT inside{};
    GetInsideRect(inside);
    int top = inside.top;
    for (int i = 0; i < row; ++i) top += m_rowInfo[static_cast<size_t>(i)].nCurSize + m_cySplitterGap;
    CRowColInfo& e = m_rowInfo[static_cast<size_t>(row)];
    e.nIdealSize = y - top;
    // Dropping the bar closer than the minimum collapses the row. This also catches the negative
    // heights a crossing can produce when dragged above the row's start.
    if (e.nIdealSize < e.nMinSize) e.nIdealSize = 0;
}

void CSplitterWnd::TrackColumnSize(int x, int col) {
    RECT inside{};
    GetInsideRect(inside);
    int left = inside.left;
    for (int i = 0; i < col; ++i) left += m_colInfo[static_cast<size_t>(i)].nCurSize + m_cxSplitterGap;
    CRowColInfo& e = m_colInfo[static_cast<size_t>(col)];
    e.nIdealSize = x - left;
    if (e.nIdealSize < e.nMinSize) e.nIdealSize = 0;
}

void CSplitterWnd::StopTracking(BOOL accept) {
    // A button release or cancel without a drag under way ends here.
    if (!m_bTracking) return;
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    m_bTracking = FALSE;
    const int ht = m_htTrack;
    if (!accept) return;
    // These range tests depend on the hit codes ascending from row bars through column bars to
    // crossings.
    if (ht >= vSplitterBar1 && ht < hSplitterBar1) {
        TrackRowSize(m_rectTracker.top, ht - vSplitterBar1);
    } else if (ht >= hSplitterBar1 && ht < splitterIntersection1) {
        TrackColumnSize(m_rectTracker.left, ht - hSplitterBar1);
    } else if (ht >= splitterIntersection1) {
        TrackRowSize(m_rectTracker.top, (ht - splitterIntersection1) / 15);
        TrackColumnSize(m_rectTracker.left, (ht - splitterIntersection1) % 15);
    }
    RecalcLayout();
}

void CSplitterWnd::OnLButtonDown(UINT, POINT pt) {
    if (m_bTracking) return;
    StartTracking(HitTest(pt));
}

// Sets the cursor for the bar under the pointer, or for the dragged one wherever the pointer is,
// then moves the tracker rectangle. Panes keep their sizes until the release.
void CSplitterWnd::OnMouseMove(UINT, POINT pt) {
    const int ht = m_bTracking ? m_htTrack : HitTest(pt);
    if (ht != hsNone) {
        const bool rows = ht >= vSplitterBar1 && ht < hSplitterBar1;
        const bool cols = ht >= hSplitterBar1 && ht < splitterIntersection1;
        ::SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(rows ? IDC_SIZENS : cols ? IDC_SIZEWE : IDC_SIZEALL)));
    }
    if (!m_bTracking) return;
    // std::clamp requires its low bound not to exceed the high one; the inner max keeps that true
    // when the limit rectangle is empty.
    pt.x = std::clamp<int>(pt.x, m_rectLimit.left, std::max(m_rectLimit.left, m_rectLimit.right - 1));
    pt.y = std::clamp<int>(pt.y, m_rectLimit.top, std::max(m_rectLimit.top, m_rectLimit.bottom - 1));
    const int w = m_rectTracker.right - m_rectTracker.left, h = m_rectTracker.bottom - m_rectTracker.top;
    if (m_htTrack >= vSplitterBar1 && m_htTrack < hSplitterBar1) {
        m_rectTracker.top = pt.y;
        m_rectTracker.bottom = pt.y + h;
    } else if (m_htTrack >= hSplitterBar1 && m_htTrack < splitterIntersection1) {
        m_rectTracker.left = pt.x;
        m_rectTracker.right = pt.x + w;
    } else {
        SetRect(&m_rectTracker, pt.x, pt.y, pt.x + w, pt.y + h);
    }
}

void CSplitterWnd::OnLButtonUp(UINT, POINT) { StopTracking(TRUE); }

void CSplitterWnd::OnLButtonDblClk(UINT, POINT) {}

// Passes a scroll on to the view only if it is one of this splitter's panes; a null view is
// refused by the same test.
BOOL CSplitterWnd::DoScroll(CView* viewFrom, UINT scrollCode, BOOL doScroll) {
    if (!IsChildPane(viewFrom, nullptr, nullptr)) return FALSE;
    return viewFrom->OnScroll(scrollCode, 0, doScroll);
}

void CSplitterWnd::OnDrawSplitter(CDC* dc, ESplitType type, const RECT& rect) {
    // Without a device context the area is only marked for a later WM_PAINT; RDW_NOCHILDREN keeps
    // the panes from being redrawn with it.
    if (!dc) {
        RedrawWindow(m_hWnd, &rect, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
        return;
    }
    switch (type) {
        case splitBorder: {
            dc->Draw3dRect(&rect, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
            RECT inner = rect;
            InflateRect(&inner, -1, -1);
            dc->Draw3dRect(&inner, GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_BTNFACE));
            break;
        }
        case splitBox:
        case splitBar:
        case splitIntersection: dc->FillSolidRect(&rect, GetSysColor(COLOR_BTNFACE)); break;
    }
}

void CSplitterWnd::DrawAllSplitBars(CDC* dc, int, int) {
    RECT inside{};
    GetInsideRect(inside);
    // Bars go first because the pane borders reach into the gaps and have to be painted over their
    // edges.
    for (int c = 0; c < m_nCols - 1; ++c) OnDrawSplitter(dc, splitBar, GetHitRect(hSplitterBar1 + c));
    for (int r = 0; r < m_nRows - 1; ++r) OnDrawSplitter(dc, splitBar, GetHitRect(vSplitterBar1 + r));
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c) {
            if (CWnd* pane = GetPane(r, c)) {
                RECT pr{};
                // The border lies outside the pane, so it is found by widening the pane's actual
                // window rectangle, converted from screen to client coordinates.
                pane->GetWindowRect(&pr);
                POINT tl{pr.left, pr.top}, br{pr.right, pr.bottom};
                ::ScreenToClient(m_hWnd, &tl);
                ::ScreenToClient(m_hWnd, &br);
                RECT border{tl.x - m_cxBorder, tl.y - m_cyBorder, br.x + m_cxBorder, br.y + m_cyBorder};
                OnDrawSplitter(dc, splitBorder, border);
            }
        }
}

void CSplitterWnd::OnPaint() {
    CPaintDC dc(this);
    RECT inside{};
    GetInsideRect(inside);
    DrawAllSplitBars(&dc, inside.right, inside.bottom);
}
