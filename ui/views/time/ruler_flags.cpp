/*
 * Draws the flags of a ruler's marker row through one shared routine, Flag, which paints a
 * triangle, its staff and a shadow line. Markers, Loop, Punch and Aux read their times from the
 * sequence, turn each into an x with the ruler's own conversion and pick a colour. Loop, Punch and
 * Aux draw just the times inside the visible range, while Markers also takes the last marker
 * before it. A null sequence draws nothing.
 */
#include "ui/views/time/ruler_flags.h"

#include <algorithm>

#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/time/marker_map.h"
#include "platform/ui/gdi.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/views/midi/pattern_library.h"

void CRulerFlagPainter::Flag(int x, COLORREF colour, bool right, bool filled) {
    HPEN pen = ::CreatePen(PS_SOLID, 0, colour);
    const HGDIOBJ oldPen = m_dc->SelectObject(pen);
    const HGDIOBJ oldBrush = m_dc->SelectObject(::GetStockObject(NULL_BRUSH));
    if (filled) {
        // A filled right triangle with a 45-degree side is a stack of rows, each a pixel shorter:
        // far cheaper to fill than a polygon, and the same pixels (the polygon's left-pointing
        // outline leaves out its bottom point).
        for (int k = 0; k <= (right ? 10 : 9); ++k) {
            // The vertical side stays at x in both directions. With x = 100 the right flag's rows
            // start at 100 and shrink from 11 pixels to 1; the left flag's run from 90-100 down to
            // 99-100.
            const int left = right ? x : x - 10 + k;
            m_dc->FillSolidRect(left, 2 + k, 11 - k, 1, colour);
        }
    } else {
        const POINT triangle[3] = {{x, 2}, {x, 12}, {right ? x + 10 : x - 10, 2}};
        m_dc->Polygon(triangle, 3);
    }
    // The staff: one pixel wide, from the middle of the marker row down.
    const RECT staff{x, std::max<int>(m_clip.top, m_rowH / 2), x + 1, m_clip.bottom};
    if (staff.bottom > staff.top)
        m_dc->FillSolidRect(&staff, colour);
    HPEN shadow = ::CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_BTNSHADOW));
    m_dc->SelectObject(shadow);
    if (right) {
        m_dc->MoveTo(x + 10, 3);
        m_dc->LineTo(x + 1, 12);
    } else {
        m_dc->MoveTo(x + 1, 2);
    }
    // Carries on from the current position: after the slanted side for a right flag, from the top
    // for a left one.
    m_dc->LineTo(x + 1, m_clip.bottom);
    // Both pens must be out of the device context before they are deleted, since GDI does not
    // delete a selected pen.
    m_dc->SelectObject(oldPen);
    m_dc->SelectObject(oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(shadow);
}

void CRulerFlagPainter::Markers(CSeq* seq) {
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers || markers->GetCount() == 0)
        return;
    const int oldMode = m_dc->SetBkMode(OPAQUE);
    const HGDIOBJ oldFont = m_dc->SelectObject(GetDisplayFonts().small);
    const COLORREF back = GetColorFromTable(kColorBack);
    for (int i = markers->FindMarkerAtOrBefore(m_from); i < markers->GetCount(); ++i) {
        const CMarker* marker = markers->GetMarker(i);
        const std::int64_t t = markers->GetMarkerTicks(*marker);
        // Relies on markers being in time order: the first one past the range ends the loop.
        if (t > m_to)
            break;
        const int x = m_xOf(t);
        // Leaves out positions beyond signed 16-bit coordinates, which a far-off first marker can
        // reach at a high zoom.
        if (x <= -32768 || x >= 32767)
            continue;
        const COLORREF colour = GetColorFromTable(marker->pitch < 0 ? kColorMarker : kColorPitchMarker);
        Flag(x, colour, true, true);
        m_dc->SetTextColor(colour);
        m_dc->SetBkColor(back);
        m_dc->TextOut(x + 12, 1, FormatNameWithRoot(*marker));
    }
    m_dc->SelectObject(oldFont);
    m_dc->SetBkMode(oldMode);
}

void CRulerFlagPainter::Loop(CSeq* seq) {
    if (!seq)
        return;
    const CSeqShuttleProps& loop = seq->GetShuttleProps();
    if (!loop.flag1 && !loop.flag3)
        return;
    const bool active = loop.flag1 && loop.flag3;
    const COLORREF colour = GetColorFromTable(kColorLoop);
    // Each end is tested by itself, so a loop that encloses the whole visible range paints no
    // flag.
    if (Visible(loop.from))
        Flag(m_xOf(loop.from), colour, true, active);
    if (Visible(loop.thru))
        Flag(m_xOf(loop.thru), colour, false, active);
}

void CRulerFlagPainter::Punch(CSeq* seq) {
    if (!seq || !seq->IsPunchEnabled())
        return;
    const COLORREF colour = GetColorFromTable(kColorPunch);
    if (Visible(seq->GetPunchIn()))
        Flag(m_xOf(seq->GetPunchIn()), colour, true, true);
    if (Visible(seq->GetPunchOut()))
        Flag(m_xOf(seq->GetPunchOut()), colour, false, true);
}

void CRulerFlagPainter::Aux(CSeq* seq) {
    if (seq && Visible(seq->GetAuxTime()))
        Flag(m_xOf(seq->GetAuxTime()), GetColorFromTable(kColorAux), true, true);
}
