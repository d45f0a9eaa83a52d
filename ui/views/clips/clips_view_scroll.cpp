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

namespace {

// The hint every scroll of the pane sends the other views.
constexpr std::int32_t kHintPaneScrolled = 38;

}  // namespace

int CClipsView::GetShownRowCount() {
    return m_strips ? std::max(m_strips->GetVisibleRowCount(CTVStateManager::kTrackRows), 0) : 0;
}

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
        hChanges = m_pRuler->HandleScroll(hCode, position, doScroll, &origin) != FALSE;
        if (hChanges)
            newLeft = origin;
        dx = std::clamp<std::int64_t>(TimeToX(m_tOrigin) - TimeToX(newLeft), -32768, 32767);
    }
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
            newP = m_strips ? RowToVisibleIndex(m_strips->GetTopRow(CTVStateManager::kTrackRows)) : P;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: vChanges = static_cast<int>(position) != P; newP = static_cast<int>(position); break;
        case SB_TOP: vChanges = P > 0; newP = 0; break;
        case SB_BOTTOM: vChanges = P < M; newP = M; break;
        default: break;
    }
    if (!vChanges)
        newP = P;
    newP = std::clamp(newP, 0, std::max(M, 0));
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
        info.nPos = static_cast<int>(std::clamp<std::int64_t>((m_tOrigin + 0x8000) >> 16, 0, 0x7FFFFFFF));
        info.nMax = std::max(info.nMax, info.nPos);
        ::SetScrollInfo(GetSafeHwnd(), SB_HORZ, &info, TRUE);
        auto* splitter = dynamic_cast<CTrackFrameSplitterWnd*>(GetParent());
        if (!splitter)
            return FALSE;
        splitter->InvalidateScaleRow(-1);
    }
    if (dy != 0) {
        SCROLLINFO range{sizeof(SCROLLINFO), SIF_RANGE, 0, std::max(M, 0), 0, 0, 0};
        ::SetScrollInfo(GetSafeHwnd(), SB_VERT, &range, FALSE);
        ::SetScrollPos(GetSafeHwnd(), SB_VERT, newP, TRUE);
    }
    if (dx != 0 || dy != 0)
        NotifyScroll(1, dy != 0 ? 2 : 1);
    ::ScrollWindowEx(GetSafeHwnd(), static_cast<int>(dx), dy, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
    UpdateWindow();
    return TRUE;
}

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
    if (r.bottom > r.top && m_rcClient.bottom < (r.top + r.bottom) / 2)
        --row;
    if (first)
        *first = top;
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

int CClipsView::GetPageRowCount() { return (m_rcClient.bottom - m_rcClient.top) / 18 - 1; }

LRESULT CClipsView::OnScrollMessage(UINT message, WPARAM wParam, LPARAM) {
    const UINT code = static_cast<UINT>(wParam & 0xFFFF);
    if (message == WM_HSCROLL) {
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS | SIF_TRACKPOS, 0, 0, 0, 0, 0};
        ::GetScrollInfo(GetSafeHwnd(), SB_HORZ, &info);
        const int position = code == SB_THUMBTRACK ? info.nTrackPos : info.nPos;
        OnScroll(0xFF00u | (code & 0xFF), static_cast<UINT>(position), TRUE);
    } else {
        OnScroll(0xFFu | ((code & 0xFF) << 8), static_cast<UINT>((wParam >> 16) & 0xFFFF), TRUE);
    }
    return 0;
}
