// The grid editors' time ruler: the column's whole-tick model, zoom with its history, the
// editors' scroll rules, the document's hints, now-time following and painting.
#include "ui/views/time/time_ruler_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/containers/memory_utils.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "model/seq/seq_props.h"
#include "ui/framework/controls/zoom_fader.h"
#include "ui/framework/views/splitter_ex.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/time/ruler_flags.h"
#include "ui/views/time/x_time_scale.h"

namespace {

// Keeps the horizontal position and scale of a splitter column: m_originTick is the tick at the
// left edge, m_zoom the pixels for 960 ticks. Zooming, scrolling and now-time paging work out a
// new origin and end in ApplyOrigin, which updates fader, scroll bar and the column's panes.
// Document hints arrive in OnUpdate and lead to repainting, a new scroll range or FollowNowTime.
// The now line and the selection are inverted onto the finished picture, so the screen has to stay
// in step with m_nowTick and m_originTick. WindowProc passes mouse and keys to the drag handlers.
const CRuntimeClass kTimeRulerViewClass("CTimeRulerView", []() -> CWnd* { return new CTimeRulerView; });

}  // namespace

// Succeeds when the runtime class above can be found under its own name.
BOOL RegisterTimeRulerViewClass() {
    return CRuntimeClass::FromName(kTimeRulerViewClass.m_lpszClassName) ? TRUE : FALSE;
}

const CRuntimeClass* CTimeRulerView::Class() { return &kTimeRulerViewClass; }

// The snap face gets a callback and not a track, because the ruler has no parent window yet and
// the host's tracks can be looked up later, on demand.
CTimeRulerView::CTimeRulerView() : m_snap(FALSE, FALSE), m_snapFace(m_snap, [this] { return FirstHostTrack(); }) {
    // The eight cursor resources have consecutive ids starting at kCursorMarkerRow.
    for (UINT i = 0; i < 8; ++i)
        m_cursors[i] = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(kCursorMarkerRow + i));
    // A negative key state means that Shift is down when the command runs.
    onCommand(kCmdZoomIn, [this] { OnZoomIn(::GetKeyState(VK_SHIFT) < 0); });
    // The enabling conditions mirror the early returns in OnZoomIn and OnZoomOut.
    onUpdateCommandUI(kCmdZoomIn, [this](CCmdUI* ui) { ui->Enable(m_zoom < m_maxZoom); });
    onCommand(kCmdZoomOut, [this] { OnZoomOut(::GetKeyState(VK_SHIFT) < 0); });
    onUpdateCommandUI(kCmdZoomOut, [this](CCmdUI* ui) { ui->Enable(m_zoom >= 2); });
    onCommand(kCmdSnapToggle, [this] { m_snap.SetEnabled(m_snap.IsEnabled() ? FALSE : TRUE); });
    onUpdateCommandUI(kCmdSnapToggle, [this](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(m_snap.IsEnabled() ? 1 : 0);
    });
    onCommand(kCmdSnapDialog, [this] { RunSnapDialog(nullptr); });
    onUpdateCommandUI(kCmdSnapDialog, [](CCmdUI* ui) { ui->Enable(TRUE); });
}

CTimeRulerView::~CTimeRulerView() = default;

// Gives null both without a document and for one of another class, so callers have to test it.
CQuorvaneDoc* CTimeRulerView::Doc() const { return dynamic_cast<CQuorvaneDoc*>(GetDocument()); }

CSeq* CTimeRulerView::Seq() const {
    CQuorvaneDoc* doc = Doc();
    return doc ? doc->GetSeq() : nullptr;
}

// Gives 0 before the window exists, and WidthTicks is then 0 as well.
int CTimeRulerView::ClientWidth() const {
    RECT r{};
    if (GetSafeHwnd())
        ::GetClientRect(GetSafeHwnd(), &r);
    return r.right;
}

// The floor of 8 pixels also keeps the divisor in OnLButtonDown above zero.
int CTimeRulerView::GetRowHeight() const { return std::max(GetDisplayFonts().lineHeight, 8); }

int CTimeRulerView::GetUnitWidth() const { return std::max(GetDisplayFonts().avgCharWidth, 1); }

// ---------------------------------------------------------------- conversions

int CTimeRulerView::TickToPixel(std::int32_t ticks) { return MulDivInt(ticks, m_zoom, 960); }

// At zoom 96 a pixel is 10 ticks, so 800 pixels give 8000. The product is formed in 64 bits to
// avoid overflow, the fraction is cut off, and m_zoom must not be 0.
std::int32_t CTimeRulerView::TicksOfPixels(int pixels) const {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(pixels) * 960 / m_zoom);
}

std::int32_t CTimeRulerView::WidthTicks() const { return TicksOfPixels(ClientWidth()); }

// Holds the result within the signed 16-bit range, so a far-off time gives the limit and does not
// wrap around.
int CTimeRulerView::TimeToPixel16(std::int64_t uticks) {
    return std::clamp<std::int64_t>(TimeToPixel(uticks), -32768, 32767);
}

// ---------------------------------------------------------------- zoom

void CTimeRulerView::SetZoomPx(std::int32_t zoom, bool push) {
    // A zoom out of range is refused, not clamped, and an unchanged one returns before the history
    // grows.
    if (zoom < kMinZoomPx || zoom > m_maxZoom || zoom == m_zoom)
        return;
    if (push)
        PushZoom();
    // Width and visibility are measured at the old zoom, so this has to come before m_zoom
    // changes.
    const std::int32_t w = WidthTicks();
    const bool nowInView = m_nowTick >= m_originTick && m_nowTick <= m_originTick + w;
    m_zoom = zoom;
    std::int32_t origin = m_originTick;
    // A visible now time is centred, otherwise the left edge keeps its tick. With 800 pixels and a
    // new zoom of 192, half the width is 2000 ticks, so a now time of 6000 gives origin 4000.
    if (nowInView)
        origin = std::max(0, m_nowTick - TicksOfPixels(ClientWidth() / 2));
    ApplyOrigin(origin);
}

// The cap of 1.0e9 keeps the float within the 32-bit range. The current zoom is not adjusted to
// the new limit.
void CTimeRulerView::SetMaxZoom(float zoom) {
    // Whole pixels, at least 1 (a value that is no number gives 1).
    m_maxZoom = static_cast<std::int32_t>(zoom >= 1.0f ? std::min(zoom, 1.0e9f) : 1.0f);
}

void CTimeRulerView::PopZoom() {
    if (m_zoomHistory.empty())
        return;
    // The entry is copied out before it is removed. Zoom and origin are restored together, without
    // a new history entry.
    const auto [zoom, origin] = m_zoomHistory.back();
    m_zoomHistory.pop_back();
    m_zoom = zoom;
    ApplyOrigin(origin);
}

void CTimeRulerView::OnZoomIn(bool shift) {
    if (m_zoom >= m_maxZoom)
        return;
    if (shift) {
        SetZoomPx(m_maxZoom, true);
        return;
    }
    // Rounding up guarantees progress at small zooms: 1 grows to 1.25 and then to 2, where cutting
    // off would stay at 1.
    const float grown = std::min(static_cast<float>(m_zoom) * 1.25f, static_cast<float>(m_maxZoom));
    SetZoomPx(static_cast<std::int32_t>(std::ceil(grown)), true);
}

void CTimeRulerView::OnZoomOut(bool shift) {
    if (m_zoom < 2)
        return;
    if (shift) {
        SetZoomPx(1, true);
        return;
    }
    // Rounding down is the counterpart: 2 shrinks to 1.6 and then to 1, where rounding up would
    // stay at 2.
    const float shrunk = std::max(static_cast<float>(m_zoom) * 0.8f, 1.0f);
    SetZoomPx(static_cast<std::int32_t>(std::floor(shrunk)), true);
}

void CTimeRulerView::ZoomToRange(std::int32_t first, std::int32_t last) {
    // An empty range would divide by zero below.
    if (first == last)
        return;
    // 800 pixels for 8000 ticks give zoom 96. The division cuts off, so a forward range is not
    // made wider than the window.
    const std::int64_t zoom = static_cast<std::int64_t>(ClientWidth()) * 960 / (static_cast<std::int64_t>(last) - first);
    if (zoom < kMinZoomPx || zoom > m_maxZoom)
        return;
    // Saved once the new zoom is accepted, so a refused range leaves the history alone.
    PushZoom();
    m_zoom = static_cast<std::int32_t>(zoom);
    ApplyOrigin(std::max(0, first));
}

// Centres the tick by zooming to a range as wide as the present one. Going through ZoomToRange
// also puts the former view into the zoom history.
void CTimeRulerView::ScrollToTick(std::int32_t tick) {
    const std::int32_t w = WidthTicks();
    const std::int32_t origin = std::max(0, tick - w / 2);
    ZoomToRange(origin, origin + w);
}

// The zoom and scroll paths end here. m_zoom must already hold its new value, because the fader
// and the scroll range are set from it.
void CTimeRulerView::ApplyOrigin(std::int32_t origin) {
    CWnd* parent = GetParent();
    if (parent)
        if (auto* fader = dynamic_cast<CZoomFader*>(parent->GetDlgItem(kZoomFaderId)))
            fader->SetPos(static_cast<float>(m_zoom), TRUE);
    // The origin is stored before the other panes are synced and repainted, so anything reading it
    // sees the new position.
    m_originTick = std::max(0, origin);
    if (auto* splitter = dynamic_cast<CSplitterWndEx*>(parent))
        splitter->SyncColumnScroll(this, SB_HORZ, m_originTick);
    InvalidateSplitterPanes();
    UpdateScrollBar();
}

// The panes in the other rows share this time axis, so the whole column is repainted along with
// the ruler.
void CTimeRulerView::InvalidateSplitterPanes() {
    if (GetSafeHwnd())
        Invalidate(TRUE);
    auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent());
    if (!splitter)
        return;
    int row = 0, col = 1;
    // Column 1 is assumed when the ruler is not found among the panes.
    if (!splitter->IsChildPane(this, &row, &col))
        col = 1;
    for (int r = 0; r < splitter->GetRowCount(); ++r)
        if (CWnd* pane = splitter->GetPane(r, col); pane && pane->GetSafeHwnd())
            pane->Invalidate(TRUE);
}

// ---------------------------------------------------------------- scrolling

BOOL CTimeRulerView::HandleScrollTicks(UINT code, UINT position, BOOL doScroll, std::int32_t* origin) {
    // A line is 960 ticks, or 3840 while a button press has set the factor to 4.
    const std::int32_t line = m_scrollLineQuarters * 960;
    const std::int32_t page = WidthTicks();
    std::int32_t o = *origin;
    // The low byte holds the horizontal scroll code; callers in the ruler put 0xFF into the byte
    // above it.
    switch (code & 0xFF) {
        case SB_LINELEFT:
            if (o <= 0)
                return FALSE;
            o = std::max(0, o - line);
            break;
        case SB_LINERIGHT:
            // Scrolling right by line or page has no upper limit, so the view can pass the end of
            // the sequence.
            o += line;
            break;
        case SB_PAGELEFT:
            // Less than a page from the start the origin goes to 0: with a page of 8000, origin
            // 5000 becomes 0 and not -3000.
            if (page <= o) {
                o -= page;
                break;
            }
            if (o <= 0)
                return FALSE;
            o = 0;
            break;
        case SB_PAGERIGHT:
            o += page;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // A thumb that has not moved reports no change, which spares the caller a repaint.
            if (o == static_cast<std::int32_t>(position))
                return FALSE;
            o = static_cast<std::int32_t>(position);
            break;
        case SB_LEFT:
            if (o <= 0)
                return FALSE;
            o = 0;
            break;
        case SB_RIGHT: {
            CSeq* seq = Seq();
            const std::int32_t end = seq ? seq->GetEndTicks(1) : 0;
            if (o == end)
                return FALSE;
            o = end;
            break;
        }
        default:
            return FALSE;
    }
    // Without doScroll the call is a query: the result says whether the scroll would move and
    // *origin stays untouched.
    if (doScroll)
        *origin = o;
    return TRUE;
}

// The same rules for an origin with 16 fraction bits. With doScroll the fraction is dropped even
// if nothing else changes.
BOOL CTimeRulerView::HandleScroll(UINT code, UINT position, BOOL doScroll, std::int64_t* origin) {
    std::int32_t ticks = static_cast<std::int32_t>(*origin >> 16);
    const BOOL changed = HandleScrollTicks(code, position, doScroll, &ticks);
    if (doScroll)
        *origin = static_cast<std::int64_t>(ticks) << 16;
    return changed;
}

BOOL CTimeRulerView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    // The scroll works on a copy, and ApplyOrigin stores it together with the updates that belong
    // to a new origin.
    std::int32_t origin = m_originTick;
    const BOOL changed = HandleScrollTicks(code, position, doScroll, &origin);
    if (changed && doScroll)
        ApplyOrigin(origin);
    return changed;
}

void CTimeRulerView::UpdateScrollBar() {
    const HWND hwnd = GetSafeHwnd();
    if (!hwnd)
        return;
    CSeq* seq = Seq();
    const std::int32_t end = seq ? seq->GetEndTicks(1) : 0;
    // The range runs one window width past the end. No page size is set, so the thumb can reach
    // the maximum itself.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS, 0, end + WidthTicks(), 0, m_originTick, 0};
    ::SetScrollInfo(hwnd, SB_HORZ, &info, TRUE);
}

// Runs the same actions as the handlers registered in the constructor, for callers that hand over
// an id; the two lists have to agree. FALSE means the id is not the ruler's.
BOOL CTimeRulerView::OnRulerCommand(UINT id) {
    switch (id) {
        case kCmdZoomIn:
            OnZoomIn(::GetKeyState(VK_SHIFT) < 0);
            return TRUE;
        case kCmdZoomOut:
            OnZoomOut(::GetKeyState(VK_SHIFT) < 0);
            return TRUE;
        case kCmdSnapToggle:
            m_snap.SetEnabled(m_snap.IsEnabled() ? FALSE : TRUE);
            return TRUE;
        case kCmdSnapDialog:
            RunSnapDialog(nullptr);
            return TRUE;
        default:
            return FALSE;
    }
}

// Accepting the dialog switches snapping on; cancelling leaves the switch as it was. The anchor
// may be null, as the commands pass it.
BOOL CTimeRulerView::RunSnapDialog(const POINT* anchor) {
    if (!m_snap.RunSnapDialog(-1, -1, &m_snapPlacement, anchor, FALSE, this))
        return FALSE;
    m_snap.SetEnabled(TRUE);
    return TRUE;
}

// ---------------------------------------------------------------- start-up and hints

void CTimeRulerView::OnInitialUpdate() {
    CSeq* seq = Seq();
    m_nowTick = seq ? static_cast<std::int32_t>(seq->GetNowTicks() >> 16) : 0;
    // Centres the now time: at tick 20000 with a width of 8000 ticks the origin is 16000. The
    // member is set directly, so the other panes are not synced here.
    m_originTick = std::max(0, m_nowTick - WidthTicks() / 2);
    m_snap.SetOwner(Doc());
    // An amount of -1 is replaced by 3840 ticks, four times 960, when snapping is already on.
    if (m_snap.IsEnabled() && m_snap.GetAmount() == -1)
        m_snap.SetAmount(3840);
    UpdateScrollBar();
    CView::OnInitialUpdate();
}

// Expects four times with 16 fraction bits, two from and thru pairs, and repaints just the strips
// that the scale derives from them.
void CTimeRulerView::RepaintSelectionChange(const std::int64_t* ranges) {
    const HWND hwnd = GetSafeHwnd();
    if (!hwnd)
        return;
    RECT client{};
    ::GetClientRect(hwnd, &client);
    // The track view's ruler's band rule, at this ruler's zoom and origin.
    CXTimeScale scale;
    scale.SetZoomValue(static_cast<float>(m_zoom));
    scale.SetOrigin(static_cast<std::int64_t>(m_originTick) << 16);
    for (const CXTimeScale::Band& band : scale.SelectionBands(ranges[0], ranges[1], ranges[2], ranges[3], client.right)) {
        // Each strip is filled and inverted again by OnDraw within its clip, so the rest of the
        // inverted band stays correct. RDW_UPDATENOW paints before the next strip.
        const RECT r{band.left, GetRowHeight(), band.right, client.bottom};
        ::RedrawWindow(hwnd, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

void CTimeRulerView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    switch (hint) {
        case 1:
        case 2:
            Invalidate(TRUE);
            return;
        case 13:
            if (object) {
                // The object pointer really carries an array of two selection summaries, so a
                // sender of hint 13 has to pass both or null.
                const auto* summaries = reinterpret_cast<const CSelectionSummary*>(object);
                const std::int64_t ranges[4] = {summaries[0].fromTicks, summaries[0].thruTicks, summaries[1].fromTicks,
                                                summaries[1].thruTicks};
                RepaintSelectionChange(ranges);
            } else {
                Invalidate(TRUE);
            }
            return;
        case 14:
            if (CSeq* seq = Seq())
                FollowNowTime(static_cast<std::int32_t>(seq->GetNowTicks() >> 16));
            return;
        case 15:
        case 20:
            UpdateScrollBar();
            return;
        case 16:
        case 36:
            Invalidate(TRUE);
            return;
        case 5: case 6: case 9: case 10: case 11: case 12: case 17: case 18:
        case 24: case 29: case 30: case 31: case 38: case 39: case 40:
            return;
        // Hints not listed above refresh both the range and the picture.
        default:
            UpdateScrollBar();
            Invalidate(TRUE);
    }
}

// ---------------------------------------------------------------- now time

void CTimeRulerView::FollowNowTime(std::int32_t now) {
    const std::int32_t w = WidthTicks();
    // Adding 0.5 rounds to the nearest tick: a width of 8000 and a fraction of 0.1 give 800.
    const std::int32_t margin = static_cast<std::int32_t>(w * m_followMarginFraction + 0.5f);
    std::int32_t right = m_originTick + w;
    const bool playing = shell::IsTransportPlaying() != FALSE;
    if (playing) {
        // During playback the page turns this margin before the right edge, so the time ahead
        // stays visible.
        right = m_originTick + w - margin;
        if (CSeq* seq = Seq()) {
            const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
            const std::int32_t loopEnd = static_cast<std::int32_t>(shuttle.thru >> 16);
            // With both flags set and the loop end in view ahead of the now time, the full width
            // is used, so the page does not turn shortly before that end.
            if (shuttle.flag1 && shuttle.flag3 && now <= loopEnd && loopEnd <= m_originTick + w)
                right = m_originTick + w;
        }
    }
    const HWND hwnd = GetSafeHwnd();
    CClientDC dc(this);
    if (now >= m_originTick && now < right) {
        // Redrawn only when the pixel changes; at zoom 96 a step from 1001 to 1003 stays on one
        // pixel. The first call erases the old line, the second draws the new one.
        if (hwnd && TickToPixel(now) != TickToPixel(m_nowTick)) {
            DrawNowLine(&dc, m_nowTick);
            DrawNowLine(&dc, now);
        }
        m_nowTick = now;
        return;
    }
    // The line leaves the followed part of the window, so it is inverted away while m_nowTick
    // still holds its position.
    if (hwnd && m_nowTick >= m_originTick && m_nowTick < right)
        DrawNowLine(&dc, m_nowTick);
    // The low bit is the toggle state of Scroll Lock, not whether the key is held.
    const bool scrollLock = (::GetKeyState(VK_SCROLL) & 1) != 0;
    CWnd* frame = GetParentFrame();
    const HWND capture = ::GetCapture();
    // A capture held anywhere in the frame means that a mouse drag is under way, and paging during
    // playback would move the view beneath it.
    const bool hostHoldsCapture = capture && frame && frame->GetSafeHwnd() &&
                                  (capture == frame->GetSafeHwnd() || ::IsChild(frame->GetSafeHwnd(), capture));
    // Stored even if the view does not follow, so later paints and calls start from the true now
    // time.
    m_nowTick = now;
    if (scrollLock || (playing && hostHoldsCapture))
        return;
    // The new page puts the now time this fraction of the width from the left edge. ApplyOrigin
    // repaints the column, so no line is drawn here.
    ApplyOrigin(std::max(0, now - static_cast<std::int32_t>(w * m_pageBackFraction + 0.5f)));
}

// ---------------------------------------------------------------- painting

void CTimeRulerView::DrawNowLine(CDC* dc, std::int32_t tick) {
    const HDC hdc = dc ? dc->GetSafeHdc() : nullptr;
    if (!hdc)
        return;
    RECT client{};
    ::GetClientRect(GetSafeHwnd(), &client);
    const int x = X(tick);
    // Inverting makes the call a toggle: OnDraw draws the line once on a fresh background and
    // FollowNowTime erases it with a second call.
    const int old = ::SetROP2(hdc, R2_NOT);
    ::MoveToEx(hdc, x, 0, nullptr);
    ::LineTo(hdc, x, client.bottom);
    ::SetROP2(hdc, old);
}

void CTimeRulerView::DrawMeasureScale(CDC* dc, const RECT& clip) {
    CSeq* seq = Seq();
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    if (!meters)
        return;
    const HDC hdc = dc->GetSafeHdc();
    const int rowH = GetRowHeight();
    SIZE digits{};
    ::GetTextExtentPoint32W(hdc, u"0000", 4, &digits);
    // Estimates a measure as 3840 ticks whatever the meter, and at least 1 pixel so that the
    // division below is defined.
    const int mPx = std::max(1, TickToPixel(3840));
    // Labels as many measures apart as four digits need: digits 28 pixels wide and 10 pixels per
    // measure give 38 / 10 = 3, a cell of 30 pixels.
    const int every = std::max(1, (static_cast<int>(digits.cx) + mPx) / mPx);
    const std::int32_t m0 = meters->TicksToMeasure(m_originTick);
    // Starts on a multiple of the step counted from measure 1, so labels do not change while
    // scrolling. Measure 8 with a step of 3 starts at 7, left of the origin.
    std::int32_t m = ((m0 - 1) / every) * every + 1;
    std::int32_t t = 0;
    meters->MbtToTicks(&t, m, 1, 0);
    if (m < 0 || t < 0)
        return;
    const std::int32_t end = m_originTick + TicksOfPixels(clip.right);
    ::SetTextColor(hdc, ::GetSysColor(COLOR_BTNTEXT));
    ::SetBkColor(hdc, ::GetSysColor(COLOR_BTNFACE));
    HPEN shadow = ::CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ oldPen = ::SelectObject(hdc, shadow);
    while (t < end) {
        const std::int32_t next = m + every;
        std::int32_t nextTick = 0;
        meters->MbtToTicks(&nextTick, next, 1, 0);
        // A next label that does not lie later would keep the loop from ending.
        if (nextTick <= t)
            break;
        RECT cell{X(t), rowH, X(nextTick), 2 * rowH};
        const std::string digitsOfM = std::to_string(m);
        // The digits are plain ASCII, so widening them one by one gives valid UTF-16.
        const std::u16string label(digitsOfM.begin(), digitsOfM.end());
        ::TextOutW(hdc, cell.left + 1, rowH, label.c_str(), static_cast<int>(label.size()));
        // Measures without a label get a short tick in the lower half of the row; with a step of 1
        // there are none.
        for (std::int32_t k = m + 1; k < next; ++k) {
            std::int32_t kt = 0;
            meters->MbtToTicks(&kt, k, 1, 0);
            ::MoveToEx(hdc, X(kt), rowH + rowH / 2, nullptr);
            ::LineTo(hdc, X(kt), 2 * rowH);
        }
        ::DrawEdge(hdc, &cell, BDR_RAISEDINNER, BF_RECT);
        m = next;
        t = nextTick;
    }
    ::SelectObject(hdc, oldPen);
    ::DeleteObject(shadow);
}

void CTimeRulerView::OnDraw(CDC* dc) {
    const HDC hdc = dc ? dc->GetSafeHdc() : nullptr;
    if (!hdc)
        return;
    RECT clip{};
    if (::GetClipBox(hdc, &clip) == NULLREGION || ::IsRectEmpty(&clip))
        return;
    const int rowH = GetRowHeight();
    // The clip is split at the row border because the two rows have different backgrounds. Either
    // part may be empty and is then skipped.
    RECT markerRow{clip.left, clip.top, clip.right, std::min<LONG>(clip.bottom, rowH)};
    RECT rest{clip.left, std::max<LONG>(clip.top, rowH), clip.right, clip.bottom};
    HBRUSH back = ::CreateSolidBrush(GetColorFromTable(20));
    if (!::IsRectEmpty(&markerRow))
        ::FillRect(hdc, &markerRow, back);
    ::DeleteObject(back);
    if (!::IsRectEmpty(&rest))
        ::FillRect(hdc, &rest, ::GetSysColorBrush(COLOR_BTNFACE));
    if (CSeq* seq = Seq()) {
        CRulerFlagPainter flags(dc, clip, rowH, static_cast<std::int64_t>(m_originTick) << 16,
                                static_cast<std::int64_t>(m_originTick + TicksOfPixels(clip.right)) << 16,
                                [this](std::int64_t t) { return X(static_cast<std::int32_t>(t >> 16)); });
        flags.Markers(seq);
        flags.Loop(seq);
        flags.Punch(seq);
        DrawMeasureScale(dc, clip);
        // The aux flag is drawn after the scale and so lies on top of it.
        flags.Aux(seq);
    }
    if (CQuorvaneDoc* doc = Doc()) {
        // During a range sweep the mouse code inverts its own band, and the document's selection
        // would interfere with it.
        if (CSelection* selection = doc->GetSelection(); selection && m_dragKind != 1) {
            RECT band{X(static_cast<std::int32_t>(selection->GetFrom().GetTicks64() >> 16)), rowH,
                      X(static_cast<std::int32_t>(selection->GetThru().GetTicks64() >> 16)), 2 * rowH};
            if (band.right > band.left)
                ::InvertRect(hdc, &band);
        }
    }
    // Drawn last, over the inverted selection, and under the condition that the line lies in view.
    if (m_nowTick >= m_originTick && m_nowTick <= m_originTick + WidthTicks())
        DrawNowLine(dc, m_nowTick);
}

LRESULT CTimeRulerView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // TRUE for the cursor message keeps the cursor that ShowCursor chose. Erasing is skipped
        // because OnDraw fills the whole clip itself.
        case WM_SETCURSOR:
        case WM_ERASEBKGND:
            return TRUE;
        case WM_SIZE: {
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            // The scroll range includes the window's width, so it follows the new size.
            UpdateScrollBar();
            return r;
        }
        case WM_HSCROLL: {
            // The message itself carries just 16 bits of the position, too few for ticks, so the
            // full value is read from the scroll bar.
            SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS | SIF_TRACKPOS, 0, 0, 0, 0, 0};
            ::GetScrollInfo(GetSafeHwnd(), SB_HORZ, &info);
            const UINT code = LOWORD(wParam);
            OnScroll(0xFF00u | (code & 0xFF), static_cast<UINT>(code == SB_THUMBTRACK ? info.nTrackPos : info.nPos), TRUE);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP: {
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            // The coordinates are read as signed: a captured pointer left of the window gives -5
            // and not 65531, which the edge scrolling relies on.
            const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            const UINT flags = static_cast<UINT>(wParam);
            if (message == WM_LBUTTONDOWN)
                OnLButtonDown(flags, point);
            else if (message == WM_MOUSEMOVE)
                OnMouseMove(flags, point);
            else
                OnLButtonUp(flags, point);
            return r;
        }
        // The base is not called, since default handling would send a context menu message for the
        // same click.
        case WM_RBUTTONUP: {
            POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::ClientToScreen(GetSafeHwnd(), &screen);
            OnContextMenu(screen);
            return 0;
        }
        case WM_KEYDOWN:
            OnKeyDown(static_cast<UINT>(wParam));
            break;
        case WM_KEYUP:
            // Tab cycles on release, and only while the ruler holds the capture, so its normal use
            // is left alone.
            if (wParam == VK_TAB && ::GetCapture() == GetSafeHwnd()) {
                POINT pointer{};
                ::GetCursorPos(&pointer);
                ::ScreenToClient(GetSafeHwnd(), &pointer);
                CycleHit(pointer);
                return 0;
            }
            if (wParam == VK_ESCAPE) {
                OnCancelMode();
                return 0;
            }
            // Releasing Ctrl during a marker drag undoes the cursor change made in OnKeyDown.
            if (wParam == VK_CONTROL && (m_dragKind == 4 || m_dragKind == 5))
                ShowCursor(m_selMarker < 0 ? kCursorAddMarker : kCursorMoveMarker);
            break;
        case WM_CANCELMODE:
            OnCancelMode();
            break;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}
