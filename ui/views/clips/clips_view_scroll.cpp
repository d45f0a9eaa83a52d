// Scrolling of the clips pane: horizontally with the time ruler, vertically by shown rows with
// the strip pane, and the services the navigator reads.
#include <algorithm>
#include <cstdint>

#include "interfaces/project_document.h"
#include "interfaces/time_ruler.h"
#include "platform/ui/controls.h"
#include "platform/ui/paint.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/splitter.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/clips/envelope_tool.h"
#include "ui/views/track/tv_frame_splitters.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// The hint every scroll of the pane sends the other views.
constexpr std::int32_t kHintPaneScrolled = 38;
// One step of the stepwise row fit, as a share of each row's height.
constexpr double kRowFitStep = 0.05;
// A stepwise row fit gives up after this many steps (every row at its limit long before).
constexpr int kMaxRowFitSteps = 400;

}  // namespace

// A negative count, or a missing strip manager, reads as 0. Callers that take the last index as
// count - 1 therefore get -1 for an empty pane and clamp it again before use.
int CClipsView::GetShownRowCount() {
    return m_strips ? std::max(m_strips->GetVisibleRowCount(CTVStateManager::kTrackRows), 0) : 0;
}

// Both directions travel in one code word: the horizontal code in the low byte, the vertical one
// in the next, with 0xFF for no movement that way. Both read the same position. With doScroll
// FALSE this only answers whether the scroll would move anything, and changes nothing.
BOOL CClipsView::OnScroll(UINT codes, UINT position, BOOL doScroll) {
    // The envelope tool's value tip saved pixels that the scroll moves away.
    if (doScroll)
        if (auto* envelope = dynamic_cast<CEnvelopeTool*>(GetTool(CMouseTool::kEnvelopeTool)))
            envelope->HideTip(this);
    const UINT hCode = codes & 0xFF;
    const UINT vCode = (codes >> 8) & 0xFF;
    std::int64_t newLeft = m_tOrigin;
    std::int64_t dx = 0;
    bool hChanges = false;
    if (hCode != 0xFF && m_pRuler) {
        std::int64_t origin = m_tOrigin;
        // The ruler works on a local copy of the origin, so asking without scrolling leaves
        // m_tOrigin as it was.
        hChanges = m_pRuler->HandleScroll(hCode, position, doScroll, &origin) != FALSE;
        if (hChanges)
            newLeft = origin;
        // The distance is old minus new, the way the pixels must move: if the new left edge now
        // stands at x 100 and the old one at 0, the picture moves by -100.
        dx = std::clamp<std::int64_t>(TimeToX(m_tOrigin) - TimeToX(newLeft), -32768, 32767);
    }
    // Vertical positions are indexes among the shown rows, not row numbers; hidden rows take no
    // place on the bar. With no rows M is -1, so neither line down nor bottom counts as a change.
    const int P = GetSafeHwnd() ? ::GetScrollPos(GetSafeHwnd(), SB_VERT) : 0;
    const int M = GetShownRowCount() - 1;
    bool vChanges = false;
    int newP = P;
    switch (vCode) {
        case SB_LINEUP: vChanges = P > 0; newP = P - 1; break;
        case SB_LINEDOWN: vChanges = P < M; newP = P + 1; break;
        case SB_PAGEUP:
        case SB_PAGEDOWN:
            // The pane follows the strip pane's own position.
            vChanges = true;
            // The passed position is ignored here. The strip pane's top row has to be set before
            // this is called.
            newP = m_strips ? RowToVisibleIndex(m_strips->GetTopRow(CTVStateManager::kTrackRows)) : P;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: vChanges = static_cast<int>(position) != P; newP = static_cast<int>(position); break;
        case SB_TOP: vChanges = P > 0; newP = 0; break;
        case SB_BOTTOM: vChanges = P < M; newP = M; break;
        default: break;
    }
    // A refused step has already put its value in newP, such as -1 for line up at 0, so the old
    // position comes back before the clamp.
    if (!vChanges)
        newP = P;
    newP = std::clamp(newP, 0, std::max(M, 0));
    // The distance comes from the tops of the two rows because rows differ in height; a fixed
    // height per index would shift the pixels wrongly.
    const int dy = GetRowTop(VisibleIndexToRow(P)) - GetRowTop(VisibleIndexToRow(newP));
    if (!hChanges && !vChanges)
        return FALSE;
    if (!doScroll)
        return TRUE;
    m_tOrigin = newLeft;
    if (dx != 0) {
        // The bar's range reaches at least the new left edge, as a whole tick.
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
        ::GetScrollInfo(GetSafeHwnd(), SB_HORZ, &info);
        info.fMask = SIF_RANGE | SIF_POS;
        // Times carry 16 fraction bits. Adding half a tick before the shift rounds to the nearest
        // tick: 1.5 ticks, 0x18000, becomes 2.
        info.nPos = static_cast<int>(std::clamp<std::int64_t>((m_tOrigin + 0x8000) >> 16, 0, 0x7FFFFFFF));
        // Windows clamps a position to the bar's range, so the range must grow along with it.
        info.nMax = std::max(info.nMax, info.nPos);
        ::SetScrollInfo(GetSafeHwnd(), SB_HORZ, &info, TRUE);
        auto* splitter = dynamic_cast<CTrackFrameSplitterWnd*>(GetParent());
        if (!splitter)
            return FALSE;
        splitter->InvalidateScaleRow(-1);
    }
    if (dy != 0) {
        // The range goes first and without a redraw; setting the position then checks against the
        // new range and draws the bar once.
        SCROLLINFO range{sizeof(SCROLLINFO), SIF_RANGE, 0, std::max(M, 0), 0, 0, 0};
        ::SetScrollInfo(GetSafeHwnd(), SB_VERT, &range, FALSE);
        ::SetScrollPos(GetSafeHwnd(), SB_VERT, newP, TRUE);
    }
    if (dx != 0 || dy != 0)
        NotifyScroll(1, dy != 0 ? 2 : 1);
    ::ScrollWindowEx(GetSafeHwnd(), static_cast<int>(dx), dy, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
    // Paints the uncovered strip at once, so quick repeated scrolls leave no stale gaps.
    UpdateWindow();
    return TRUE;
}

// Kind 2 stands for a change of the rows and rebuilds the folder rows before the other views hear
// of it. Kind 1, a purely horizontal change, skips that work.
void CClipsView::NotifyScroll(int scrolled, int kind) {
    if (kind == 2 || (scrolled == 0 && kind == 0))
        RebuildFolderRows(TRUE);
    if (m_doc)
        m_doc->Notify(this, kHintPaneScrolled, kind);
}

BOOL CClipsView::GetVisibleRowRange(int* first, int* last) {
    const int top = GetFirstVisibleRow();
    int row = top;
    HitTestRow(m_rcClient.bottom, &row, nullptr, nullptr);
    const RECT r = GetRowRect(row, -1);
    // The last row counts only when at least half of it shows. A row from y 100 to 140 is dropped
    // at a client bottom of 115 and kept at 120.
    if (r.bottom > r.top && m_rcClient.bottom < (r.top + r.bottom) / 2)
        --row;
    if (first)
        *first = top;
    // The top row stays in the range even when less than half of it fits, so last is never below
    // first.
    if (last)
        *last = std::max(row, top);
    return TRUE;
}

std::int64_t CClipsView::GetRightEdgeTime() { return m_tOrigin + XToTime(m_rcClient.right); }

BOOL CClipsView::GetVisibleRange(std::int64_t* left, std::int64_t* right, int* first, int* last) {
    if (!left || !right || !first || !last)
        return FALSE;
    *left = m_tOrigin;
    *right = GetRightEdgeTime();
    return GetVisibleRowRange(first, last);
}

// Counts steps of 18 pixels, whatever the rows' real heights, less one: 360 pixels give 20 - 1 =
// 19.
int CClipsView::GetPageRowCount() { return (m_rcClient.bottom - m_rcClient.top) / 18 - 1; }

void CClipsView::ScrollToTime(std::int64_t time) {
    const int tick =
        m_pRuler ? static_cast<int>(std::clamp<std::int64_t>((time + 0x8000) >> 16, 0, 0x7FFFFFFF)) : 0;
    HWND hwnd = GetSafeHwnd();
    if (hwnd) {
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
        ::GetScrollInfo(hwnd, SB_HORZ, &info);
        info.fMask = SIF_RANGE | SIF_POS;
        info.nPos = tick;
        info.nMax = std::max(info.nMax, tick);
        ::SetScrollInfo(hwnd, SB_HORZ, &info, TRUE);
    }
    // An absolute position, with no vertical code, gives every pane the same target wherever each
    // one stood before.
    const UINT code = 0xFF00u | SB_THUMBPOSITION;
    auto* splitter = dynamic_cast<CTrackFrameSplitterWnd*>(GetParent());
    int row = 0, col = 1;
    if (!splitter || !splitter->IsChildPane(this, &row, &col)) {
        OnScroll(code, static_cast<UINT>(tick), TRUE);
        return;
    }
    // Every pane of the timeline column keeps the same left time.
    for (int r = 0; r < splitter->GetRowCount(); ++r)
        if (auto* pane = dynamic_cast<CView*>(splitter->GetPane(r, col)))
            pane->OnScroll(code, static_cast<UINT>(tick), TRUE);
    splitter->SyncColumnScroll(this, SB_HORZ, tick);
}

void CClipsView::ScrollToRow(int row) {
    const int count = GetShownRowCount();
    // The row number becomes an index among the shown rows; a negative row leads to the first row
    // and an empty pane to index 0.
    const int index = std::clamp(RowToVisibleIndex(std::max(row, 0)), 0, std::max(count - 1, 0));
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    if (CTrackView* strips = frame ? frame->GetTrackView() : nullptr)
        strips->OnScroll(0xFFu | (static_cast<UINT>(SB_THUMBPOSITION) << 8), static_cast<UINT>(index), TRUE);
    else if (m_strips)
        m_strips->SetTopRow(CTVStateManager::kTrackRows, index);
    if (HWND hwnd = GetSafeHwnd()) {
        SCROLLINFO range{sizeof(SCROLLINFO), SIF_RANGE, 0, std::max(count - 1, 0), 0, 0, 0};
        ::SetScrollInfo(hwnd, SB_VERT, &range, FALSE);
        ::SetScrollPos(hwnd, SB_VERT, index, TRUE);
    }
    // The folder rows are rebuilt before the repaint below, which draws from them.
    NotifyScroll(1, 2);
    if (GetSafeHwnd()) {
        Invalidate(TRUE);
        UpdateWindow();
    }
}

void CClipsView::ZoomToTimeRange(std::int64_t start, std::int64_t end) {
    if (end <= start || !m_pRuler || m_rcClient.right <= 0)
        return;
    // A range the ruler cannot zoom to (beyond its zoom limits) changes nothing at all.
    const double zoom = m_rcClient.right / (static_cast<double>(end - start) / static_cast<double>(std::int64_t{960} << 16));
    // Zoom is pixels per 960 ticks: 800 pixels over 3840 ticks give 200. The test precedes every
    // change, so a refused range leaves zoom and position alone.
    if (zoom < ITimeRuler::kMinZoom || zoom > ITimeRuler::kMaxZoom)
        return;
    // The zoom has to change before the scroll, which converts times to pixels at the current
    // scale.
    ZoomRulerToRange(start, end);
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    SyncZoomFaders(frame);
    ScrollToTime(start);
    CWnd* buses = frame ? frame->GetInnerPane(3, 1) : nullptr;
    if (GetSafeHwnd())
        Invalidate(TRUE);
    if (buses && buses->GetSafeHwnd())
        buses->Invalidate(TRUE);
    NotifyScroll(0, 1);
    if (GetSafeHwnd())
        UpdateWindow();
    if (buses && buses->GetSafeHwnd())
        buses->UpdateWindow();
    if (auto* ruler = frame ? frame->GetInnerPane(0, 1) : nullptr; ruler && ruler->GetSafeHwnd()) {
        ruler->Invalidate(TRUE);
        ruler->UpdateWindow();
    }
}

void CClipsView::ZoomRows(int first, int last) {
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    if (!frame || first > last || first < 0)
        return;
    frame->FitRowRange(RowToVisibleIndex(first), RowToVisibleIndex(last));
    SyncZoomFaders(frame);
    // The stretched rows fill the pane only from the first of them down.
    ScrollToRow(first);
    NotifyScroll(0, 2);
}

void CClipsView::FitRowsToRange(int first, int last, int currentFirst, int currentLast) {
    if (first == currentFirst && last == currentLast)
        return;
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    CTrackView* strips = frame ? frame->GetTrackView() : nullptr;
    // The direction is chosen once. From rows 0 to 9, a target of 2 to 5 enlarges the rows, while
    // 0 to 12 shrinks them.
    const bool enlarge = first > currentFirst || (first == currentFirst && last < currentLast);
    int cf = currentFirst, cl = currentLast;
    const int rows = GetRowCount();
    auto heights = [&] {
        long long sum = 0;
        for (int r = 0; r < rows; ++r)
            sum += GetRowHeight(r);
        return sum;
    };
    for (int step = 0; strips && step < kMaxRowFitSteps; ++step) {
        // Enlarging goes on while rows outside the target still show at either end; shrinking goes
        // on while target rows are still out of view.
        const bool more = enlarge ? (cf < first || last < cl) : (first < cf || cl < last);
        if (!more)
            break;
        if (enlarge ? !strips->CanMaximizeAll() : !strips->CanMinimizeAll())
            break;
        const long long before = heights();
        if (enlarge)
            strips->GrowAllStrips(kRowFitStep);
        else
            strips->ShrinkAllStrips(kRowFitStep);
        SyncZoomFaders(frame);
        // Each step changes the row heights, so the target's first row is brought back to the top
        // before the visible range is measured again.
        strips->OnScroll(0xFFu | (static_cast<UINT>(SB_THUMBPOSITION) << 8),
                         static_cast<UINT>(std::clamp(RowToVisibleIndex(first), 0, std::max(GetShownRowCount() - 1, 0))),
                         TRUE);
        GetVisibleRowRange(&cf, &cl);
        // Rows at their smallest or largest heights: no step changes anything any more.
        if (heights() == before)
            break;
    }
    // Runs after every way out of the loop, and also when there is no strip pane to resize.
    ScrollToRow(first);
}

LRESULT CClipsView::OnScrollMessage(UINT message, WPARAM wParam, LPARAM) {
    const UINT code = static_cast<UINT>(wParam & 0xFFFF);
    if (message == WM_HSCROLL) {
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS | SIF_TRACKPOS, 0, 0, 0, 0, 0};
        ::GetScrollInfo(GetSafeHwnd(), SB_HORZ, &info);
        // The message carries only 16 bits of position, too few for ticks, so the bar is asked
        // instead: the tracking position during a drag, the settled one otherwise.
        const int position = code == SB_THUMBTRACK ? info.nTrackPos : info.nPos;
        OnScroll(0xFF00u | (code & 0xFF), static_cast<UINT>(position), TRUE);
    } else {
        // Row indexes fit in the message's high word, so the vertical position is taken straight
        // from it.
        OnScroll(0xFFu | ((code & 0xFF) << 8), static_cast<UINT>((wParam >> 16) & 0xFFFF), TRUE);
    }
    return 0;
}
