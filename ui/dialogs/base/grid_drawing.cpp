/*
 * Draws a time marker by inverting pixels, and prepares the pens and brushes for drawing edges in
 * a device context. The marker's `drawn` flag pairs each draw with one erase, since a second
 * inversion would undo the first. A GridPenSet stays tied to the device context given to
 * GridPensInit until it is destroyed.
 */
#include "ui/dialogs/base/grid_drawing.h"

#include "platform/ui/gdi.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_consts.h"
#include "ui/framework/controls/console_services.h"

namespace {

void InvertLine(GridTimeLine* line, HDC dc, std::int64_t time) {
    IGridTimeView* view = line->view;
    const int old = ::SetROP2(dc, R2_NOT);
    // The column is computed afresh on each call: pixel 500 with scroll origin 120 gives x 380. An
    // erase therefore needs the time and the scroll position of the draw, or it inverts another
    // column.
    line->x = view->TickToPixel(time) - view->GetScrollOriginPixel();
    ::MoveToEx(dc, line->x, view->GetTop(), nullptr);
    ::LineTo(dc, line->x, view->GetBottom());
    ::SetROP2(dc, old);
}

}  // namespace

void GridRubberBandInit(GridTimeLine* line, IGridTimeView* view) {
    if (!line) return;
    *line = GridTimeLine{};
    line->view = view;
}

void GridRubberBandDraw(GridTimeLine* line, HDC dc, std::int64_t time, int mode) {
    if (!line || !line->view || !dc) return;
    switch (mode) {
        case kGridLineDraw:
            if (line->drawn) return;
            line->drawn = TRUE;
            break;
        case kGridLineErase:
            if (!line->drawn) return;
            line->drawn = FALSE;
            break;
        // Force leaves `drawn` alone, so the caller must keep count of its own inversions.
        case kGridLineForce:
            break;
        default:
            return;
    }
    InvertLine(line, dc, time);
}

// If the line is not drawn, the erase does nothing and the line simply appears at the new time.
void GridRubberBandMove(GridTimeLine* line, HDC dc, std::int64_t oldTime, std::int64_t newTime) {
    GridRubberBandDraw(line, dc, oldTime, kGridLineErase);
    GridRubberBandDraw(line, dc, newTime, kGridLineDraw);
}

void GridPensInit(GridPenSet* set, HDC dc, int mode) {
    // A set that already has a device context is left alone, so its pens are not created twice and
    // leaked.
    if (!set || !dc || set->m_dc) return;
    set->m_mode = mode;
    set->m_dc = dc;
    set->m_pens[0] = ::CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    set->m_pens[1] = ::CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_BTNSHADOW));
    set->m_pens[2] = ::CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_WINDOWTEXT));
    set->m_pens[3] = ::CreatePen(PS_SOLID, 0, GetColorFromTable(16));
    set->m_brushes[0] = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOWTEXT));
    set->m_brushes[1] = ::CreateSolidBrush(GetColorFromTable(16));
    HPEN pen = set->m_pens[0];
    if (mode == 1 || mode == 3) pen = set->m_pens[2];
    else if (mode == 2) pen = set->m_pens[3];
    set->m_oldPen = ::SelectObject(dc, pen);
    set->m_oldBrush = ::SelectObject(dc, set->m_brushes[1]);
}

// The old objects go back first because GDI does not delete a pen or brush properly while it is
// selected. The device context must still exist here.
GridPenSet::~GridPenSet() {
    if (m_dc) {
        ::SelectObject(m_dc, m_oldPen);
        ::SelectObject(m_dc, m_oldBrush);
    }
    for (HPEN& p : m_pens)
        if (p) ::DeleteObject(p);
    for (HBRUSH& b : m_brushes)
        if (b) ::DeleteObject(b);
}
