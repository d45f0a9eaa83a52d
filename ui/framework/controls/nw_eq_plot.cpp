/*
 * Draws an EQ's gain curve as vertical bars from a centre line and keeps it in step with the
 * controls that edit the bands. UpdateResponse copies the gains and chooses the dB scale, and Draw
 * paints from that copy, so an edit shows only after the next UpdateResponse. The gradients and
 * the enable button do not touch the curve: when their value changes they mark the plot, and the
 * mark leads to the fetch. The filter type control tells its strip owner instead.
 */
#include "ui/framework/controls/nw_eq_plot.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/colour.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "ui/framework/controls/nw_bitmap_draw.h"

namespace {

// The pens every plot shares, made with the first plot and deleted with the last.
struct EqPens {
    // Number of live plots; the pens exist only while it is above 0.
    int plots = 0;
    HPEN grid = nullptr;
    HPEN centre = nullptr;
    HPEN active = nullptr;
    HPEN bypassed = nullptr;
};
EqPens g_pens;
// Counts up so that plots sharing an EQ ask CheckClientDirty under different keys.
std::uint32_t g_nextClientKey = 1;

void createPens() {
    const COLORREF grid = GetColorFromTable(kColorEqGrid);
    const COLORREF curve = GetColorFromTable(kColorEqCurve);
    g_pens.grid = ::CreatePen(PS_SOLID, 1, grid);
    g_pens.centre = ::CreatePen(PS_SOLID, 1, grid);
    g_pens.active = ::CreatePen(PS_SOLID, 1, curve);
    g_pens.bypassed = ::CreatePen(PS_SOLID, 1, DarkenColor(curve, 0.35));
}

void deletePens() {
    for (HPEN pen : {g_pens.grid, g_pens.centre, g_pens.active, g_pens.bypassed})
        if (pen) ::DeleteObject(pen);
    g_pens.grid = g_pens.centre = g_pens.active = g_pens.bypassed = nullptr;
}

}  // namespace

void RecreateEqPlotPens() {
    // Pens made while no plot exists would be overwritten, and so leaked, by the createPens call
    // of the next first plot.
    if (g_pens.plots == 0) return;
    deletePens();
    createPens();
}

// ---- CNWEqPlotCtrl

CNWEqPlotCtrl::CNWEqPlotCtrl(CNWControlSite* site, IEqProxy* eq, EqPlotSettings* settings)
    : CNWControl(site),
      m_dLogScale(19980.0 / (std::log10(19980.0) - std::log10(20.0))),
      m_dLogMin(std::log10(20.0)),
      m_pEq(eq),
      m_pSettings(settings),
      m_nClientKey(g_nextClientKey++) {
    nwdraw::LoadRef(kActiveBitmap);
    nwdraw::LoadRef(kBypassedBitmap);
    const SIZE size = nwdraw::BitmapSize(kActiveBitmap);
    m_cxBitmap = size.cx;
    m_cyBitmap = size.cy;
    m_nInner = m_cxBitmap - 2 * m_nMargin;
    if (g_pens.plots++ == 0) createPens();
    // Assigning m_rect directly does not run OnRectChanged, so the layout is called by hand.
    m_rect = RECT{0, 0, m_cxBitmap, m_cyBitmap};
    LayoutPlot();
}

CNWEqPlotCtrl::~CNWEqPlotCtrl() {
    nwdraw::ReleaseRef(kActiveBitmap);
    nwdraw::ReleaseRef(kBypassedBitmap);
    if (--g_pens.plots == 0) deletePens();
}

void CNWEqPlotCtrl::OnRectChanged() { LayoutPlot(); }

// Insets the plot by 4 pixels and derives both scales. A plot 120 pixels high with a range of 12
// dB gets 120 / 24 = 5 pixels per dB.
void CNWEqPlotCtrl::LayoutPlot() {
    m_rcPlot = RECT{m_rect.left + 4, m_rect.top + 4, m_rect.right - 4, m_rect.bottom - 4};
    m_dPixPerHz = static_cast<double>(m_rcPlot.right - m_rcPlot.left) / (20000.0 - 20.0);
    m_dPixPerDb = static_cast<double>(m_rcPlot.bottom - m_rcPlot.top) / (2.0 * m_fRange);
}

BOOL CNWEqPlotCtrl::IsBypassed() const { return !m_pEq || m_pEq->IsEqActive() != S_OK; }

HRESULT CNWEqPlotCtrl::UpdateResponse() {
    if (!m_pEq) return 1;
    // A mark from a band control forces the fetch without asking the EQ. The gains go to a local
    // array first, so a failed fetch leaves the drawn curve and its scale as they were.
    if (m_bDirty || m_pEq->CheckClientDirty(m_nClientKey) == S_OK) {
        m_bDirty = FALSE;
        float response[kEqResponsePoints];
        float largest = m_fRange;
        const HRESULT hr = m_pEq->GetResponseCurve(response, kEqResponsePoints, &largest);
        if (FAILED(hr)) return hr;
        std::copy(response, response + kEqResponsePoints, m_response);
        m_fLargest = std::fabs(largest);
    }
    // Without settings the mode is 0, the automatic scale. It is read on each call, so a new mode
    // takes effect even when nothing is fetched.
    switch (m_pSettings ? m_pSettings->nEqRangeMode : 0) {
        case 1: m_fRange = 6.0f; break;
        case 2: m_fRange = 12.0f; break;
        case 3: m_fRange = 18.0f; break;
        default: {
            // The next multiple of 6 unless the gain lies within 0.6 dB above one; a flat
            // response would give 0 (and a division by zero below), so the scale keeps ±6 dB.
            const float r = std::min(m_fLargest, 24.0f);
            // A gain of 6.5 gives trunc(1.98) = 1 and a range of 6 dB; a gain of 7 gives
            // trunc(2.07) = 2 and 12 dB.
            m_fRange = std::max(6.0f, 6.0f * std::trunc(r / 6.0f + 0.9f));
            break;
        }
    }
    // LayoutPlot runs only when the rectangle changes, so a new range has to be carried into the
    // scale here.
    m_dPixPerDb = static_cast<double>(m_rcPlot.bottom - m_rcPlot.top) / (2.0 * m_fRange);
    m_pSite->InvalidateControl(this);
    return 0;
}

// The factors cancel to width * log10(hz / 20) / log10(999): 20 Hz falls on the left edge and
// 19980 Hz on the right. In a plot 200 pixels wide, 625 Hz lies 99 pixels in. hz must be above 0.
int CNWEqPlotCtrl::FrequencyToX(double hz) const {
    return static_cast<int>(m_rcPlot.left + (std::log10(hz) - m_dLogMin) * m_dLogScale * m_dPixPerHz);
}

// The second clamp is needed because the range can be smaller than the gain: with top 4, bottom
// 124 and 10 pixels per dB, 9 dB would land at 64 - 90 = -26 and is held at 4.
int CNWEqPlotCtrl::DbToY(double dB) const {
    const double v = std::clamp(dB, -24.0, 24.0);
    const int y = (m_rcPlot.top + m_rcPlot.bottom) / 2 - static_cast<int>(v * m_dPixPerDb);
    return std::clamp(y, static_cast<int>(m_rcPlot.top), static_cast<int>(m_rcPlot.bottom));
}

// Spreads points evenly by index, not through FrequencyToX. With n = 80 and a width of 160, the
// last point (79) is 158 pixels from the left, so the right edge itself is not reached.
int CNWEqPlotCtrl::PointToX(int i, int n) const {
    return static_cast<int>(static_cast<double>(i) / n * (m_rcPlot.right - m_rcPlot.left) + m_rcPlot.left + 0.5);
}

void CNWEqPlotCtrl::Draw(CDC* dc) {
    const BOOL bypassed = IsBypassed();
    nwdraw::ThreeSlice(dc, bypassed ? kBypassedBitmap : kActiveBitmap, m_rect, m_nMargin, m_cxBitmap, m_cyBitmap,
                       m_nInner);
    const int centre = (m_rcPlot.top + m_rcPlot.bottom) / 2;
    // The previous pen is put back at the end: the shared pens can be deleted by
    // RecreateEqPlotPens or the last plot, and GDI cannot delete a pen that is still selected.
    HGDIOBJ oldPen = dc->SelectObject(g_pens.centre);
    dc->MoveTo(m_rcPlot.left, centre);
    dc->LineTo(m_rcPlot.right, centre);
    dc->SelectObject(g_pens.grid);
    for (float v = 6.0f; v <= m_fRange; v += 6.0f) {
        const int offset = static_cast<int>(v * m_dPixPerDb);
        for (int y : {centre - offset, centre + offset}) {
            dc->MoveTo(m_rcPlot.left, y);
            dc->LineTo(m_rcPlot.right, y);
        }
    }
    for (double hz : {625.0, 2500.0, 10000.0}) {
        const int x = FrequencyToX(hz);
        dc->MoveTo(x, m_rcPlot.top + 1);
        dc->LineTo(x, m_rcPlot.bottom - 1);
    }
    dc->SelectObject(bypassed ? g_pens.bypassed : g_pens.active);
    for (int i = 0; i < kEqResponsePoints; ++i) {
        const int x = PointToX(i, kEqResponsePoints);
        // LineTo leaves out its end pixel, so a point of 0 dB, whose bar starts and ends at the
        // centre, draws nothing.
        dc->MoveTo(x, centre);
        dc->LineTo(x, DbToY(m_response[i]));
    }
    dc->SelectObject(oldPen);
    if (GetField(kNWStateFocus) != 0) DrawFrame(dc);
}

void CNWEqPlotCtrl::OnLButtonDblClk(UINT flags, POINT* point) {
    CNWControl::OnLButtonDblClk(flags, point);
    if (IsInputEnabled()) m_pSite->OnControlActivated(this);
}

void CNWEqPlotCtrl::OnRButtonUp(UINT flags, POINT* point) {
    CNWControl::OnRButtonUp(flags, point);
    if (!IsInputEnabled()) return;
    // The menu starts empty and is destroyed as soon as the site returns, so the site must fill
    // and track it within the call.
    HMENU menu = ::CreatePopupMenu();
    m_pSite->OnControlContextMenu(this, flags, menu);
    ::DestroyMenu(menu);
}

BOOL CNWEqPlotCtrl::StepValue(int command) {
    if (!IsInputEnabled()) return FALSE;
    if (command == kNWCmdActivate) {
        m_pSite->OnControlActivated(this);
        return TRUE;
    }
    return CNWControl::StepValue(command);
}

// ---- band controls

CNWEqHorizGradient::CNWEqHorizGradient(CNWControlSite* site, UINT bitmapId, int stretchBorder, int barMode,
                                       CNWEqPlotCtrl* plot, std::int32_t param)
    : CNWHorizGradientCtrl(site, bitmapId, stretchBorder, barMode), m_nParam(param), m_pPlot(plot) {}

void CNWEqHorizGradient::SetValue(double value, BOOL notify) {
    const double before = m_dValue;
    CNWHorizGradientCtrl::SetValue(value, notify);
    // Compares the stored value rather than the argument, so a call that leaves the control
    // unchanged causes no fetch.
    if (m_dValue != before && m_pPlot) {
        m_pPlot->MarkDirty();
        m_pPlot->MarkBandsChanged();
    }
}

void CNWEqHorizGradient::RefreshFromEq() {
    if (!m_pPlot || !m_pPlot->TakeBandsChanged()) return;
    IEqProxy* eq = m_pPlot->GetEq();
    float value = 0.0f;
    if (!eq || FAILED(eq->GetParamValue(m_nParam, &value))) return;
    if (static_cast<double>(value) != m_dValue) {
        // The EQ is the source here: nothing to mark for a new fetch.
        CNWHorizGradientCtrl::SetValue(value, FALSE);
        return;
    }
    // The value can be equal while its text is not, so the text is formatted anew and a redraw is
    // asked for only when it differs.
    CString text;
    m_pSite->FormatControlValue(this, &text);
    if (text != m_strValueText) {
        m_strValueText = text;
        m_pSite->InvalidateControl(this);
    }
}

CNWEqFilterTypeCtrl::CNWEqFilterTypeCtrl(IMixerEqStrip* owner, UINT bitmapId, int option, std::int32_t param)
    : CNWBitmapDropDownCtrl(owner->GetControlSite(), bitmapId, 0, 0, option), m_nParam(param), m_pOwner(owner) {
    // Here the value is the filter type itself, not a step signal, so it does not rest at the
    // middle of the range.
    m_dValue = 0.0;
}

void CNWEqFilterTypeCtrl::SetValue(double value, BOOL notify) {
    const double before = m_dValue;
    CNWBitmapDropDownCtrl::SetValue(value, notify);
    // A parameter of 0 keeps the change from the owner.
    if (m_dValue != before && m_nParam != 0) m_pOwner->OnEqTypeChanged(m_nParam, m_dValue);
}

// Quarters are exact in binary, so repeated steps do not drift. At 1.0 a step up gives min(1.0,
// 1.25) = 1.0: SetValue sees no change and the owner is not told, yet the command counts as
// handled. Minimum and maximum also move by one quarter.
BOOL CNWEqFilterTypeCtrl::StepValue(int command) {
    if (!IsInputEnabled()) return FALSE;
    switch (command) {
        case kNWCmdMinimum:
        case kNWCmdStepDown:
        case kNWCmdLargeStepDown: SetValue(std::max(0.0, m_dValue - 0.25), TRUE); return TRUE;
        case kNWCmdMaximum:
        case kNWCmdStepUp:
        case kNWCmdLargeStepUp: SetValue(std::min(1.0, m_dValue + 0.25), TRUE); return TRUE;
        case kNWCmdActivate: {
            HMENU menu = ::CreatePopupMenu();
            m_pSite->OnControlContextMenu(this, 0, menu);
            ::DestroyMenu(menu);
            return TRUE;
        }
        case kNWCmdContext:
        case kNWCmdInsert:
        case kNWCmdDelete:
        case kNWCmdPrevious:
        case kNWCmdNext: return FALSE;
        default: return CNWBitmapDropDownCtrl::StepValue(command);
    }
}

CNWEqBandEnableButton::CNWEqBandEnableButton(CNWControlSite* site, UINT bitmapId, UINT pressedId, CNWEqPlotCtrl* plot)
    : CNWBitmapButton(site, bitmapId, pressedId, 0, TRUE, 0), m_pPlot(plot) {}

void CNWEqBandEnableButton::SetValue(double value, BOOL notify) {
    const double before = m_dValue;
    CNWBitmapButton::SetValue(value, notify);
    // Switching a band alters the curve, so the plot is marked just as for an edited band
    // parameter.
    if (m_dValue != before && m_pPlot) {
        m_pPlot->MarkDirty();
        m_pPlot->MarkBandsChanged();
    }
}
