/*
 * Converts between pane pixels, 48.16 times and rows, and does the drawing and scrolling that a
 * drag needs. Horizontal conversions go through the ruler and m_tOrigin, vertical ones through the
 * host's row queries. In a rubber-band drag m_hit holds the anchor, GetBandFromAnchor turns it and
 * the current y into pixel rows, InvertDragRect moves the band on the screen, and AutoScroll
 * shifts m_band when the rows scroll under it. The ruler and the owner view may both be null, and
 * each use here tests for that.
 */
#include "ui/views/clips/base/tool_view.h"

#include <algorithm>
#include <cmath>

#include "foundation/settings/reg_key.h"
#include "foundation/ui/drawing.h"
#include "interfaces/time_ruler.h"
#include "model/time/meter_map.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/splitter.h"
#include "platform/ui/wnd.h"
#include "ui/commands/shape_cache.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/clips/base/mouse_tool.h"
#include "ui/views/clips/base/pattern_rect.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/clips/base/tool_view_owner.h"

namespace {

constexpr std::int32_t kDefaultHorizontalSnap = 1000;
constexpr std::uint32_t kDefaultVerticalSnap = 5;
// One quarter note, the step of a horizontal auto-scroll.
constexpr std::int32_t kScrollTicks = 960;
// How long a held drag waits before the next auto-scroll step.
constexpr DWORD kScrollRepeatMs = 100;
// The colour of measure lines.
constexpr int kMeasureLineColour = 2;

// Scroll codes for the splitter: the horizontal code in the low byte, the vertical in the high
// byte, 0xFF for none.
constexpr UINT HorizontalScroll(WPARAM code) { return 0xFF00u | static_cast<UINT>(code); }
// SB_LINEDOWN is 1, so it packs as 0x01FF, while SB_LINERIGHT, also 1, packs as 0xFF01.
constexpr UINT VerticalScroll(WPARAM code) { return (static_cast<UINT>(code) << 8) | 0xFFu; }

bool IsEmptyExtent(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// The rectangles covered by exactly one of a and b, band by band.
std::vector<RECT> ExclusiveOr(const RECT& a, const RECT& b) {
    std::vector<RECT> out;
    std::vector<const RECT*> rects;
    if (!IsEmptyExtent(a))
        rects.push_back(&a);
    if (!IsEmptyExtent(b))
        rects.push_back(&b);
    // Cuts at every distinct top and bottom, so that within a band each rectangle is either
    // present over the full height or absent. For (0,0)-(10,10) and (5,5)-(15,15) the bands 0-5,
    // 5-10 and 10-15 give x 0-10, then 0-5 and 10-15, then 5-15.
    std::vector<LONG> ys;
    for (const RECT* r : rects) {
        ys.push_back(r->top);
        ys.push_back(r->bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        const LONG y0 = ys[i];
        const LONG y1 = ys[i + 1];
        std::vector<const RECT*> in;
        for (const RECT* r : rects)
            if (r->top <= y0 && r->bottom >= y1)
                in.push_back(r);
        if (in.size() == 1) {
            out.push_back(RECT{in[0]->left, y0, in[0]->right, y1});
        } else if (in.size() == 2) {
            const LONG l0 = std::min(in[0]->left, in[1]->left);
            const LONG l1 = std::max(in[0]->left, in[1]->left);
            const LONG r0 = std::min(in[0]->right, in[1]->right);
            const LONG r1 = std::max(in[0]->right, in[1]->right);
            if (l1 >= r0) {  // side by side: both whole
                out.push_back(RECT{l0, y0, r0, y1});
                out.push_back(RECT{l1, y0, r1, y1});
            } else {
                // Overlapping spans leave only their ends, and equal left or right edges leave
                // nothing on that side.
                if (l0 < l1)
                    out.push_back(RECT{l0, y0, l1, y1});
                if (r0 < r1)
                    out.push_back(RECT{r0, y0, r1, y1});
            }
        }
    }
    return out;
}

}  // namespace

CToolView::CToolView() {
    CAppRegKey key(u"ToolView", 0, kRegRootCurrentUser, FALSE);
    m_nHorizontalSnap = static_cast<std::int32_t>(key.GetDWord(u"HorizontalSnap", kDefaultHorizontalSnap));
    // The stored number is in hundredths: the default 5 becomes 0.05 of the normalised value
    // range.
    m_dVerticalSnap = static_cast<double>(key.GetDWord(u"VerticalSnap", kDefaultVerticalSnap)) * 0.01;
}

CToolView::~CToolView() {
    ClearDragItems();
}

CTrack* CToolView::GetTrackAt(int) {
    return nullptr;
}

void CToolView::RedrawStream(CStream*) {}

void CToolView::SetCurrentClip(CStream*) {}

void CToolView::SpareHook(int) {}

CStream* CToolView::GetCurrentClip() {
    return nullptr;
}

BOOL CToolView::RepaintRowWhileScrolling() {
    return FALSE;
}

std::int64_t CToolView::PointToTime(int x, BOOL snap) {
    std::int64_t t = m_tOrigin + (m_pRuler ? m_pRuler->PixelToTime(x) : 0);
    if (!snap)
        return t;
    if (t < 0)
        t = 0;
    return SnapTime(t);
}

std::int64_t CToolView::SnapTime(std::int64_t time) {
    return m_pRuler ? m_pRuler->SnapTime(time, FALSE) : time;
}

std::int64_t CToolView::SnapLengthAt(std::int64_t time) {
    if (!m_pRuler)
        return 0;
    // Adding half a tick before the shift rounds to the nearest whole tick: 1.5 ticks, 0x18000,
    // becomes 2.
    const std::int32_t tick = static_cast<std::int32_t>((time + 0x8000) >> 16);
    return static_cast<std::int64_t>(m_pRuler->GetSnapStepAt(tick)) << 16;
}

void CToolView::SnapRange(std::int64_t* range, UINT flags) {
    if (!range)
        return;
    std::int64_t start = std::max<std::int64_t>(range[0], 0);
    std::int64_t end = range[1];
    // With a step of 960 ticks, a start at 1000 ticks goes to 520 and an end at 2000 goes to 2480
    // before the snap.
    if (flags & 1)
        start -= SnapLengthAt(m_tOrigin + start) / 2;
    if (flags & 2)
        end += SnapLengthAt(m_tOrigin + end) / 2;
    start = std::max<std::int64_t>(start, 0);
    range[0] = SnapTime(start);
    range[1] = SnapTime(end);
}

int CToolView::BandX(std::int64_t time) {
    return m_pRuler ? m_pRuler->TimeToPixel16(time - m_tOrigin) : 0;
}

// Inverting a pixel twice restores it, so the old record must be the band last drawn; a different
// one leaves stray inverted pixels behind. A null new band with an old one wipes the band.
void CToolView::InvertDragRect(CWnd* window, const SelectionRange* oldBand, const SelectionRange* newBand) {
    if (!window || !window->GetSafeHwnd())
        return;
    auto toRect = [this](const SelectionRange* band) {
        RECT r{0, 0, 0, 0};
        if (band) {
            r = RECT{BandX(band->tStart), band->top, BandX(band->tEnd), band->bottom};
            // A drag leftwards or upwards gives reversed corners, which IsEmptyExtent would take
            // for an empty band.
            NormalizeRect(&r);
        }
        return r;
    };
    const RECT before = toRect(oldBand);
    const RECT after = toRect(newBand);
    CClientDC dc(window);
    if (!oldBand) {
        if (!IsEmptyExtent(after))
            dc.InvertRect(&after);
        return;
    }
    for (const RECT& part : ExclusiveOr(before, after))
        dc.InvertRect(&part);
}

int CToolView::LastLayoutRow() {
    const int rows = m_pOwnerView ? m_pOwnerView->GetRowCount(TRUE) : 0;
    return rows > 0 ? rows - 1 : -1;
}

// Finds the lane count by hit testing the row's last pixel. A row with top 100 and height 60 is
// tested at y 159, and lane 2 there means three lanes. Hidden rows, rows past the layout and
// failed tests count as one lane.
int CToolView::RowLaneCount(int row) {
    const int height = GetRowHeight(row);
    const int top = GetRowTop(row);
    if (height <= 0 || top < 0)
        return 1;
    int hitRow = -1;
    int lane = 0;
    if (HitTestRow(top + height - 1, &hitRow, &lane, nullptr) != 0 || hitRow != row)
        return 1;
    return std::max(lane + 1, 1);
}

void CToolView::GetBandFromAnchor(SelectionRange* out, int y, BOOL exact) {
    const int lastLayoutRow = LastLayoutRow();
    if (!out || lastLayoutRow < 0)
        return;
    int row = -1;
    int lane = 0;
    HitTestRow(y, &row, &lane, nullptr);
    int firstRow = m_hit.anchorRow;
    int firstLane = m_hit.lane;
    int lastRow = row;
    int lastLane = lane;
    // Puts the earlier end first, comparing lanes only within the same row, so that dragging
    // upwards works like dragging downwards.
    if (lastRow < firstRow || (lastRow == firstRow && lastLane < firstLane)) {
        std::swap(firstRow, lastRow);
        std::swap(firstLane, lastLane);
    }
    int top = GetRowTop(firstRow);
    // When even the smaller row lies past the layout, GetRowTop has no usable answer, so the last
    // row's bottom edge becomes the band's top.
    if (firstRow > lastLayoutRow) {
        firstRow = lastLayoutRow;
        top = GetRowRect(lastLayoutRow, -1).bottom;
        firstLane = 0;
    }
    int bottom = GetRowTop(lastRow + 1) - 1;
    // GetRowTop is negative past the layout, so a band reaching the last row ends at that row's
    // bottom and last lane.
    if (bottom < 0) {
        lastRow = lastLayoutRow;
        bottom = GetRowRect(lastLayoutRow, -1).bottom;
        lastLane = RowLaneCount(lastLayoutRow) - 1;
    }
    if (exact) {
        top = GetRowRect(firstRow, firstLane).top;
        bottom = GetRowRect(lastRow, lastLane).bottom;
    }
    out->top = std::max(top, 0);
    out->bottom = std::min<int>(bottom, m_rcClient.bottom - m_rcClient.top);
}

void CToolView::SelectionToRect(RECT* out, const SelectionRange& record) {
    if (!out)
        return;
    RECT r{0, 0, 0, 0};
    if (m_pRuler) {
        const std::int64_t originX = m_pRuler->TimeToPixel(m_tOrigin);
        // A start before the origin is measured as a positive distance and then negated, which
        // puts the edge left of the pane.
        r.left = record.tStart < m_tOrigin ? static_cast<LONG>(-m_pRuler->TimeToPixel(m_tOrigin - record.tStart))
                                           : static_cast<LONG>(m_pRuler->TimeToPixel(record.tStart) - originX);
        r.right = static_cast<LONG>(m_pRuler->TimeToPixel(record.tEnd) - originX + 3);
    }
    const int visible = m_pOwnerView ? m_pOwnerView->GetRowCount(FALSE) : 0;
    const int rowStep = std::max(GetDefaultStripHeight(), kMinimizedStripHeight);
    // The bottom of the last visible row, from which rows past the layout continue.
    int layoutBottom = 0;
    if (visible > 0) {
        const int last = VisibleIndexToRow(visible - 1);
        layoutBottom = GetRowTop(last) + GetRowHeight(last);
    }
    auto laneOffset = [this](int row, int lanes) {
        const int n = RowLaneCount(row);
        return n > 1 ? GetRowHeight(row) * lanes / n : 0;
    };
    if (record.top < visible) {
        const int row = VisibleIndexToRow(record.top);
        r.top = GetRowTop(row) + laneOffset(row, record.lane);
    } else {
        // With 3 visible rows ending at y 100 and a step of 18, index 4 starts at 118 and, as the
        // bottom row, ends at 136.
        r.top = layoutBottom + (record.top - visible) * rowStep;
    }
    if (record.bottom < visible) {
        const int row = VisibleIndexToRow(record.bottom);
        const int n = RowLaneCount(row);
        const int height = GetRowHeight(row);
        // The bottom lane is included, hence the + 1: in an 80-pixel row of four lanes, lane 1
        // with laneCount 2 runs from 20 to 60 below the row's top.
        r.bottom = GetRowTop(row) +
                   (n > 1 ? height * (std::min(record.lane + record.laneCount - 1, n) + 1) / n : height);
    } else {
        r.bottom = layoutBottom + (record.bottom - visible + 1) * rowStep;
    }
    NormalizeRect(&r);
    *out = r;
}

void CToolView::DragTarget(SelectionRange* out, int x, int row, const DragAnchor& anchor, const POINT* point) {
    if (!out)
        return;
    const int rows = m_pOwnerView ? m_pOwnerView->GetRowCount(TRUE) : 0;
    const int visible = m_pOwnerView ? m_pOwnerView->GetRowCount(FALSE) : 0;
    // Rows past the layout continue the visible numbering: with 10 rows, 7 of them visible, row 11
    // becomes index 8.
    int index = row >= rows ? visible + (row - rows) : RowToVisibleIndex(row);
    index -= anchor.grabRowOffset;
    // The upper limit is one past the last visible index, so a drop can land just below the rows
    // but no further.
    index = std::clamp(index, 0, std::max(visible, 0));
    SelectionRange target;
    target.top = index;
    target.bottom = index + anchor.rowSpan;
    // The start is limited to 0 before the end is derived, so a drag past the beginning keeps the
    // selection's length.
    target.tStart = std::max<std::int64_t>(PointToTime(x, FALSE) - anchor.grabTimeOffset, 0);
    target.tEnd = target.tStart + (anchor.range.tEnd - anchor.range.tStart);
    target.lane = anchor.range.lane;
    if (point) {
        int lane = 0;
        HitTestRow(point->y, nullptr, &lane, nullptr);
        target.lane = lane;
    }
    target.laneCount = anchor.range.laneCount;
    *out = target;
}

void CToolView::GetAnchorRows(int* firstRow, int* firstLane, int* lastRow, int* lastLane) {
    int row = -1;
    int lane = 0;
    HitTestRow(std::max<int>(m_ptMouse.y, 0), &row, &lane, nullptr);
    const bool anchorFirst = m_hit.anchorRow < row;
    if (firstRow)
        *firstRow = anchorFirst ? m_hit.anchorRow : row;
    if (firstLane)
        *firstLane = anchorFirst ? m_hit.lane : lane;
    if (lastRow)
        *lastRow = anchorFirst ? row : m_hit.anchorRow;
    if (lastLane)
        *lastLane = anchorFirst ? lane : m_hit.lane;
}

void CToolView::ResetAutoScroll() {
    // This pair means there is no previous point, so the next AutoScroll call cannot scroll
    // sideways and only records its point for later comparison.
    m_ptScrollPrev = POINT{-1, -1};
    m_bAutoScrolled = 0;
}

BOOL CToolView::AutoScroll(CWnd* window, POINT point, BOOL noVertical, BOOL noHorizontal, int margin) {
    auto* splitter = window ? dynamic_cast<CSplitterWnd*>(window->GetParent()) : nullptr;
    auto* view = dynamic_cast<CView*>(window);
    if (!splitter || !view)
        return FALSE;
    const bool hasPrevious = !(m_ptScrollPrev.x == -1 && m_ptScrollPrev.y == -1);
    // A pointer held still gives the same point again; that continues the scroll only if a
    // horizontal step has succeeded since the last reset.
    const bool repeats = point.x == m_ptScrollPrev.x && point.y == m_ptScrollPrev.y && m_bAutoScrolled;
    const int quarter = m_pRuler ? m_pRuler->TickToPixel(kScrollTicks) : 0;
    bool scrolled = false;
    if (!noHorizontal) {
        int step = 0;
        bool attempted = false;
        if (m_tOrigin > 0 && m_ptMouse.x < margin) {
            // Being inside the margin is not enough: the pointer must be held there after a
            // scroll, move towards the edge or lie outside the client area. A drag can thus begin
            // near the edge without moving the pane at once.
            if (hasPrevious && (repeats || point.x < m_ptScrollPrev.x || point.x < m_rcClient.left)) {
                attempted = true;
                if (splitter->DoScroll(view, HorizontalScroll(SB_LINELEFT), TRUE))
                    step = -quarter;
            }
        } else if (point.x > m_rcClient.right - margin) {
            if (hasPrevious && (repeats || point.x > m_ptScrollPrev.x || point.x > m_rcClient.right)) {
                attempted = true;
                if (splitter->DoScroll(view, HorizontalScroll(SB_LINERIGHT), TRUE))
                    step = quarter;
            }
        }
        if (attempted && RepaintRowWhileScrolling()) {
            int row = -1;
            HitTestRow(point.y, &row, nullptr, nullptr);
            InvalidateRow(row, nullptr);
        }
        if (step != 0) {
            // m_cxScrolled follows the content: scrolling left by a quarter adds its pixel width,
            // scrolling right subtracts it.
            m_cxScrolled -= step;
            m_bAutoScrolled = 1;
            scrolled = true;
        }
    }
    if (!noVertical) {
        int step = 0;
        if (point.y < 0) {
            if (splitter->DoScroll(view, VerticalScroll(SB_LINEUP), TRUE))
                step = RowsToPixels(1);
        } else if (point.y > m_rcClient.bottom) {
            if (splitter->DoScroll(view, VerticalScroll(SB_LINEDOWN), TRUE))
                step = -RowsToPixels(1);
        }
        if (step != 0) {
            // The band's top and bottom are pixels, so they move with the rows to stay on the same
            // content; its times need no change after a horizontal scroll.
            m_band.top += step;
            m_band.bottom += step;
            m_cyScrolled += step;
            scrolled = true;
        }
    }
    m_ptScrollPrev = point;
    if (scrolled)
        TrackMouseHold(window->GetSafeHwnd(), nullptr, kScrollRepeatMs);
    return scrolled ? TRUE : FALSE;
}

void CToolView::SetToolCursor(CWnd* window, CMouseTool* tool, HCURSOR fallback) {
    if (!window || !tool)
        return;
    POINT at{0, 0};
    RECT r{};
    ::GetCursorPos(&at);
    // The rectangle and the cursor position are both in screen coordinates, so they compare
    // directly.
    window->GetWindowRect(&r);
    if (!::PtInRect(&r, at))
        return;
    if (!tool->ApplyCursor(window))
        ::SetCursor(fallback);
}

BOOL CToolView::IsNearLastPoint(CShapeCache* cache, std::int64_t samples, double value) {
    if (!cache || cache->Nodes().empty())
        return FALSE;
    const CShapeCacheItem& last = cache->Nodes().back();
    if (last.id != 3)
        return FALSE;
    const std::int64_t apart = last.time.GetValue().GetSamples(nullptr, 0) - samples;
    // Both limits are exclusive: with the default of 1000, points 999 samples apart are near and
    // points 1000 apart are not.
    if (apart <= -m_nHorizontalSnap || apart >= m_nHorizontalSnap)
        return FALSE;
    return std::fabs(last.value - value) < m_dVerticalSnap ? TRUE : FALSE;
}

void CToolView::DrawMeasureLines(CDC* dc, CMeterMap* meters, const RECT& rect, std::int64_t start,
                                 std::int64_t end) {
    if (!m_pRuler || !dc || !meters)
        return;
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, GetColorFromTable(kMeasureLineColour));
    HGDIOBJ oldPen = dc->SelectObject(pen.m_hObject);
    auto measureTick = [meters](std::int32_t measure) {
        std::int32_t tick = 0;
        meters->MbtToTicks(&tick, measure, 1, 0);
        return tick;
    };
    std::int32_t measure = meters->TicksToMeasure(static_cast<std::int32_t>((start + 0x8000) >> 16));
    // The width of the first measure sets the step for the whole range, even where the meter
    // changes later.
    const std::int32_t measureTicks = measureTick(measure + 1) - measureTick(measure);
    const int measurePixels = m_pRuler->TickToPixel(measureTicks);
    const std::int32_t step = measurePixels < 6 ? 2 : 1;
    // Steps of two start on an odd measure, 4 going back to 3, so that the same lines appear
    // whatever the start.
    if (step == 2 && measure % 2 == 0)
        measure = std::max(measure - 1, 1);
    const std::int64_t limit = end + m_pRuler->PixelToTime(measurePixels);
    const std::int64_t startX = m_pRuler->TimeToPixel(start);
    for (;; measure += step) {
        const std::int64_t at = static_cast<std::int64_t>(measureTick(measure)) << 16;
        // This is the loop's only exit, so it relies on measure starts rising with the measure
        // number.
        if (at >= limit)
            break;
        const int x = static_cast<int>(m_pRuler->TimeToPixel(at) - startX);
        dc->MoveTo(x, 0);
        dc->LineTo(x, rect.bottom);
    }
    // GDI does not delete a pen that is selected into a DC, so the old one goes back before the
    // CPen is destroyed.
    dc->SelectObject(oldPen);
}

void CToolView::ClearDragItems() {
    m_dragItems.clear();
}

int CToolView::HitTestPoint(CToolHit* hit, POINT point, CToolView* view) {
    if (!hit || !view)
        return -1;
    // The anchorRow field is not written, so a running host drag keeps its anchor.
    hit->x = point.x;
    hit->y = point.y;
    hit->time = view->PointToTime(point.x, FALSE);
    return view->HitTestRow(point.y, &hit->row, &hit->lane, nullptr);
}
