// The track view's time ruler: construction, the column's horizontal model, zoom, scrolling,
// the linked panes, the now time and the document's hints. Painting is in
// x_time_ruler_paint.cpp, the mouse and keys in x_time_ruler_input.cpp.
#include "ui/views/time/x_time_ruler_view.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "audio/data/aud_event.h"
#include "foundation/containers/ptr_set.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/engine_transport.h"
#include "foundation/text/colour.h"
#include "foundation/ui/drawing.h"
#include "interfaces/selection_holder.h"
#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/xtime.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/splitter.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/zoom_fader.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/track/mains_data_view.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// Keeps one left time and zoom in m_scale and carries each change of them to the scroll bar, the
// zoom fader, the state manager and the panes that share the ruler's splitter column. Times are
// 64-bit ticks with 16 fraction bits, while scroll bars hold rounded whole ticks. User input,
// document hints and stored state end in a change to m_scale, which must come before the linked
// panes are told, because they read the origin back from it. The now line is drawn in XOR, so
// m_nowTime has to match the line on screen until that line is erased.
const CRuntimeClass kXTimeRulerViewClass("CXTimeRulerView", []() -> CWnd* { return new CXTimeRulerView; });

// Rounds a time with 16 fraction bits to the nearest whole tick, adding the top fraction bit to
// the shifted value. 0x18000 (1.5 ticks) gives 1 + 1 = 2, and 0x14000 (1.25 ticks) gives 1 + 0 =
// 1.
std::int64_t WholeTicks(std::int64_t t) { return (t >> 16) + ((t >> 15) & 1); }

// Scroll bars take a non-negative int here, so times before zero land on 0 and very long songs
// stop at 0x7FFFFFFF instead of wrapping.
int ClampScrollPos(std::int64_t ticks) { return static_cast<int>(std::clamp<std::int64_t>(ticks, 0, 0x7FFFFFFF)); }

}  // namespace

// Succeeds when the static kXTimeRulerViewClass can be found by its name, so it must run after
// this file's static initialisers.
BOOL RegisterXTimeRulerViewClass() {
    return CRuntimeClass::FromName(kXTimeRulerViewClass.m_lpszClassName) ? TRUE : FALSE;
}

// The snap face gets a callback instead of a track id, so the track is looked up when it is asked
// for and follows the clips pane's scrolling.
CXTimeRulerView::CXTimeRulerView() : m_snap(FALSE, FALSE), m_snapFace(m_snap, [this] { return FirstShownTrack(); }) {
    // The ids have to run in sequence from kCursorMarkerRow, because GetCursorHandle turns an id
    // back into an array index by subtraction.
    for (UINT i = 0; i < 8; ++i)
        m_cursors[i] = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(kCursorMarkerRow + i));
    m_nowPen = ::CreatePen(PS_SOLID, 0, RGB(192, 192, 192));
    CreateScalePens();
    onCommand(kCmdZoomIn, [this] { OnZoomIn(); });
    // The two zoom commands grey out at the limits of CXTimeScale, where another step could not
    // change anything.
    onUpdateCommandUI(kCmdZoomIn, [this](CCmdUI* ui) { ui->Enable(GetZoom() < CXTimeScale::kMaxZoom); });
    onCommand(kCmdZoomOut, [this] { OnZoomOut(); });
    onUpdateCommandUI(kCmdZoomOut, [this](CCmdUI* ui) { ui->Enable(GetZoom() > CXTimeScale::kMinZoom); });
    onCommand(kCmdSnapToggle, [this] { m_snap.SetEnabled(m_snap.IsEnabled() ? FALSE : TRUE); });
    onUpdateCommandUI(kCmdSnapToggle, [this](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(m_snap.IsEnabled() ? 1 : 0);
    });
    // Each format command carries the value it puts in m_format. The lambdas copy that value, so
    // each handler keeps its own after the loop ends, and the radio mark compares the same copy
    // with the current format.
    const std::pair<UINT, int> formats[] = {{kCmdFormatMbt, 0}, {kCmdFormatSamples, 1}, {kCmdFormatSmpte, 2}};
    for (const auto& [id, format] : formats) {
        onCommand(id, [this, format = format] {
            m_format = format;
            // The panes of the whole column are repainted, not just the ruler.
            InvalidateSplitterPanes();
        });
        onUpdateCommandUI(id, [this, format = format](CCmdUI* ui) {
            ui->Enable(TRUE);
            ui->SetRadio(m_format == format ? TRUE : FALSE);
        });
    }
    // The clips view handles this command itself. The ruler passes it on as a WM_COMMAND and does
    // nothing when there is no frame or the clips window does not exist yet.
    onCommand(kCmdClipsPane, [this] {
        CTrackViewFrame* frame = GetOwnerFrame();
        auto* clips = frame ? dynamic_cast<CWnd*>(frame->GetClipsView()) : nullptr;
        if (clips && clips->GetSafeHwnd())
            clips->SendMessage(WM_COMMAND, kCmdClipsPane, 0);
    });
    onCommand(kCmdSnapDialog, [this] { RunSnapDialog(nullptr); });
    onUpdateCommandUI(kCmdSnapDialog, [](CCmdUI* ui) { ui->Enable(TRUE); });
}

// The view owns its pens and its memory DC. The cursors are not destroyed, since LoadCursorW
// returns shared handles.
CXTimeRulerView::~CXTimeRulerView() {
    for (HGDIOBJ pen : {static_cast<HGDIOBJ>(m_nowPen), static_cast<HGDIOBJ>(m_scaleDarkPen),
                        static_cast<HGDIOBJ>(m_scaleLightPen)})
        if (pen)
            ::DeleteObject(pen);
    if (m_dcMem.GetSafeHdc())
        m_dcMem.DeleteDC();
}

// Runs from the constructor and again on hint 26, so old pens are deleted first to avoid leaking
// GDI handles. On the first run the members must already be null.
void CXTimeRulerView::CreateScalePens() {
    for (HPEN* pen : {&m_scaleDarkPen, &m_scaleLightPen})
        if (*pen) {
            ::DeleteObject(*pen);
            *pen = nullptr;
        }
    // Both pens come from one table colour: the light one is lightened from the darkened shade,
    // not from the table colour itself.
    const COLORREF dark = DarkenColor(GetColorFromTable(kColorScale), 0.2);
    m_scaleDarkPen = ::CreatePen(PS_SOLID, 0, dark);
    m_scaleLightPen = ::CreatePen(PS_SOLID, 0, LightenColor(dark, 0.5));
}

HCURSOR CXTimeRulerView::GetCursorHandle(UINT id) const {
    return id >= kCursorMarkerRow && id <= kCursorOverFlag ? m_cursors[id - kCursorMarkerRow] : nullptr;
}

// ---------------------------------------------------------------- the surroundings

CTrackViewFrame* CXTimeRulerView::GetOwnerFrame() const {
    // The result is null when the view does not sit inside a track view frame, so callers check it
    // before use.
    return dynamic_cast<CTrackViewFrame*>(const_cast<CXTimeRulerView*>(this)->GetParentFrame());
}

CQuorvaneDoc* CXTimeRulerView::Doc() const { return dynamic_cast<CQuorvaneDoc*>(GetDocument()); }

// An explicitly set m_projectDoc wins over the view's own document. Seq() goes through here, so
// the override also decides which sequence gives the ruler its times.
IProjectDocument* CXTimeRulerView::ProjectDoc() const {
    return m_projectDoc ? m_projectDoc : dynamic_cast<IProjectDocument*>(GetDocument());
}

CSeq* CXTimeRulerView::Seq() const {
    IProjectDocument* doc = ProjectDoc();
    return doc ? doc->GetSeq() : nullptr;
}

CTVStateManager* CXTimeRulerView::StateManager() const {
    CTrackViewFrame* frame = GetOwnerFrame();
    return frame ? frame->GetStateManager() : nullptr;
}

// Gives 0 before the window exists. Centring then subtracts the time of zero pixels, and the zoom
// calculations receive a width of 0.
int CXTimeRulerView::ClientWidth() const {
    RECT r{0, 0, 0, 0};
    if (GetSafeHwnd())
        ::GetClientRect(GetSafeHwnd(), &r);
    return r.right - r.left;
}

// The floors of 8 pixels here and 1 pixel in GetUnitWidth keep the layout from collapsing when the
// font metrics are tiny or zero.
int CXTimeRulerView::GetRowHeight() const { return std::max(GetDisplayFonts().lineHeight, 8); }

int CXTimeRulerView::GetUnitWidth() const { return std::max(GetDisplayFonts().avgCharWidth, 1); }

// The zoom is taken from m_scale but the left time from the argument, so set the new zoom on the
// scale before calling.
void CXTimeRulerView::StoreInStateManager(std::int64_t origin) {
    if (CTVStateManager* manager = StateManager()) {
        manager->SetZoom(m_scale.GetZoom());
        manager->SetLeftTime(origin);
    }
}

float CXTimeRulerView::GetSamplesPerPixelAt(std::int64_t t) { return m_scale.GetSamplesPerPixelAt(Seq(), t); }

// Without a sequence the previous values stay in place.
void CXTimeRulerView::RebuildSamplesPerPixel() {
    if (CSeq* seq = Seq())
        m_scale.RebuildSamplesPerPixel(seq);
}

// ---------------------------------------------------------------- start-up

void CXTimeRulerView::OnInitialUpdate() {
    CSeq* seq = Seq();
    const std::int64_t now = seq ? seq->GetNowTicks() : 0;
    m_nowTime = now;
    // Puts the now time in the middle of the view, but not with a left edge before zero. If the
    // view spans 4000 ticks and now is 10000, the origin is 8000; if now is 1000, it is 0.
    m_scale.SetOrigin(std::max<std::int64_t>(0, now - m_scale.PixelToTime(ClientWidth()) / 2));
    m_snap.SetOwner(ProjectDoc());
    // An amount of -1 on an enabled snap counts as not set and is replaced by 3840; other amounts
    // are kept.
    if (m_snap.IsEnabled() && m_snap.GetAmount() == -1)
        m_snap.SetAmount(3840);
    RebuildSamplesPerPixel();
    UpdateScrollRange();
    CView::OnInitialUpdate();
}

// ---------------------------------------------------------------- zoom

void CXTimeRulerView::SetZoom(float zoom) {
    if (!m_scale.SetZoom(zoom, ClientWidth(), m_nowTime))
        return;
    RebuildSamplesPerPixel();
    StoreInStateManager(m_scale.GetOrigin());
    UpdateLinkedPanes(m_scale.GetOrigin());
    UpdateScrollRange();
}

void CXTimeRulerView::ApplyStoredZoom() {
    CTVStateManager* manager = StateManager();
    const std::int32_t width = ClientWidth();
    const std::int64_t origin = m_scale.GetOrigin();
    // Has to be worked out before the stored zoom is applied, because it asks whether the now time
    // was visible at the old zoom.
    const bool keepNow = origin <= m_nowTime && m_nowTime <= origin + m_scale.PixelToTime(width);
    if (manager && manager->GetZoom() != m_scale.GetZoom()) {
        m_scale.SetZoomValue(manager->GetZoom());
        RebuildSamplesPerPixel();
    }
    // A now time that was in view is put at the centre again: in an 800 pixel view it lands at
    // pixel 400. If it was out of view, the origin stays where it was.
    if (keepNow)
        m_scale.SetOrigin(m_nowTime - m_scale.PixelToTime(width / 2));
    UpdateLinkedPanes(m_scale.GetOrigin());
    UpdateScrollRange();
}

// Fails without touching the view when no zoom can be found for the range. On success the new zoom
// also goes to the state manager.
BOOL CXTimeRulerView::ZoomToTimeRange(std::int64_t first, std::int64_t last) {
    float zoom = 0.0f;
    if (!CXTimeScale::ZoomForTimeRange(ClientWidth(), first, last, &zoom))
        return FALSE;
    ShowRangeAtZoom(zoom, first, true);
    return TRUE;
}

BOOL CXTimeRulerView::ZoomToTickRange(std::int32_t first, std::int32_t last) {
    float zoom = 0.0f;
    if (!CXTimeScale::ZoomForTickRange(ClientWidth(), first, last, &zoom))
        return FALSE;
    // Whole ticks are shifted up by 16 bits to become a time; the cast to 64 bits comes first so
    // that the shift cannot overflow.
    ShowRangeAtZoom(zoom, static_cast<std::int64_t>(first) << 16, false);  // the state manager keeps its zoom
    return TRUE;
}

// The zoom and its samples-per-pixel values are set before the scroll, since ScrollColumnTo
// converts between time and pixels with them. The scroll goes through whole ticks, so the left
// edge is first rounded to the nearest tick.
void CXTimeRulerView::ShowRangeAtZoom(float zoom, std::int64_t first, bool store) {
    m_scale.SetZoomValue(zoom);
    RebuildSamplesPerPixel();
    if (store)
        StoreInStateManager(m_scale.GetOrigin());
    ScrollColumnTo(first);
    Invalidate(TRUE);
}

// Holding Shift selects the scale's other step size. When the step gives back the current zoom,
// SetZoom is not called.
void CXTimeRulerView::OnZoomIn() {
    const float zoom = m_scale.ZoomInStep(::GetKeyState(VK_SHIFT) < 0);
    if (zoom != m_scale.GetZoom())
        SetZoom(zoom);
}

void CXTimeRulerView::OnZoomOut() {
    const float zoom = m_scale.ZoomOutStep(::GetKeyState(VK_SHIFT) < 0);
    if (zoom != m_scale.GetZoom())
        SetZoom(zoom);
}

// ---------------------------------------------------------------- scrolling and linked panes

BOOL CXTimeRulerView::HandleScroll(UINT code, UINT position, BOOL doScroll, std::int64_t* origin) {
    if (!origin)
        return FALSE;
    return m_scale.HandleScroll(code, static_cast<std::int32_t>(position), doScroll != FALSE, origin, ClientWidth(),
                                m_scrollLineFactor, Seq())
               ? TRUE
               : FALSE;
}

BOOL CXTimeRulerView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    const std::int64_t old = m_scale.GetOrigin();
    std::int64_t origin = old;
    const BOOL changed = HandleScroll(code, position, doScroll, &origin);
    // The new origin is set before ScrollContents, which paints the uncovered strip at once with
    // UpdateWindow and so needs the scale to be up to date.
    m_scale.SetOrigin(origin);
    if (changed && doScroll)
        ScrollContents(old, origin);
    return changed;
}

// Moves the pixels already on screen and lets only the uncovered strip be repainted, then sets the
// scroll bar to match.
void CXTimeRulerView::ScrollContents(std::int64_t oldOrigin, std::int64_t newOrigin) {
    const HWND hwnd = GetSafeHwnd();
    if (!hwnd)
        return;
    RECT r{};
    ::GetClientRect(hwnd, &r);
    // One pixel column at each side is kept out of the scrolled area, so what is drawn there does
    // not move.
    r.left += 1;
    r.right -= 1;
    // The shift is the difference of two pixel positions. If the old origin is at pixel 100 and
    // the new one at 150, dx is -50 and the contents move left. The clamp keeps a very long jump
    // within range.
    const auto dx = static_cast<int>(
        std::clamp<std::int64_t>(m_scale.TimeToPixel(oldOrigin) - m_scale.TimeToPixel(newOrigin), -32768, 32767));
    ::ScrollWindowEx(hwnd, dx, 0, &r, &r, nullptr, nullptr, SW_INVALIDATE);
    ::UpdateWindow(hwnd);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, ClampScrollPos(WholeTicks(newOrigin)), 0};
    ::SetScrollInfo(hwnd, SB_HORZ, &info, TRUE);
}

void CXTimeRulerView::OnHScroll(UINT code) {
    // The position in WM_HSCROLL has just 16 bits, too few for tick positions, so the 32-bit
    // values are read from the scroll bar. nTrackPos is the live thumb position during a drag;
    // other codes use nPos.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS | SIF_TRACKPOS, 0, 0, 0, 0, 0};
    ::GetScrollInfo(GetSafeHwnd(), SB_HORZ, &info);
    const UINT position = static_cast<UINT>(code == SB_THUMBTRACK ? info.nTrackPos : info.nPos);
    // OnScroll takes the horizontal code in the low byte and the vertical one in the high byte;
    // 0xFF there means no vertical scroll.
    OnScroll(0xFF00u | (code & 0xFF), position, TRUE);
    Invalidate(TRUE);
}

// Scrolls the ruler and the other views in its splitter column to the same whole tick, then brings
// the linked panes into line. A time before zero counts as zero.
void CXTimeRulerView::ScrollColumnTo(std::int64_t t) {
    const UINT position = static_cast<UINT>(ClampScrollPos(WholeTicks(std::max<std::int64_t>(t, 0))));
    auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent());
    // Outside a splitter there is no column to keep together, so the ruler scrolls alone and the
    // linked panes are not updated.
    if (!splitter) {
        OnScroll(0xFF00u | SB_THUMBPOSITION, position, TRUE);
        return;
    }
    int row = 0, col = 0;
    // If the splitter does not know this view as one of its panes, column 1 is taken as the time
    // column.
    if (!splitter->IsChildPane(this, &row, &col))
        col = 1;
    OnScroll(0xFF00u | SB_THUMBPOSITION, position, TRUE);
    for (int r = 0; r < splitter->GetRowCount(); ++r) {
        auto* pane = dynamic_cast<CView*>(splitter->GetPane(r, col));
        // The ruler has already scrolled above and is skipped here, and panes that are not views
        // have no OnScroll to call.
        if (pane && pane != this)
            pane->OnScroll(0xFF00u | SB_THUMBPOSITION, position, TRUE);
    }
    UpdateLinkedPanes(m_scale.GetOrigin());
}

// Tries to fit the whole range into the view, and when no zoom can do that keeps the current zoom
// and just brings the start to the left edge.
void CXTimeRulerView::SyncScroll(std::int64_t from, std::int64_t to) {
    if (!ZoomToTimeRange(from, to))
        ScrollColumnTo(from);
}

void CXTimeRulerView::CenterOnTime(std::int64_t uticks) {
    const std::int64_t old = m_scale.GetOrigin();
    // Near the start of the song the time cannot reach the middle, because the left edge stops at
    // zero.
    const std::int64_t origin = std::max<std::int64_t>(0, uticks - m_scale.PixelToTime(ClientWidth()) / 2);
    if (origin == old)
        return;
    ScrollContents(old, origin);
    m_scale.SetOrigin(origin);
    UpdateLinkedPanes(origin);
}

// Call this after the scale has its new origin: newOrigin moves the scroll bars, but the panes'
// m_tOrigin is read from m_scale. The fader is looked up in the parent window, so it follows
// whichever way the zoom was changed.
void CXTimeRulerView::UpdateLinkedPanes(std::int64_t newOrigin) {
    CWnd* parent = GetParent();
    if (!parent)
        return;
    if (auto* fader = dynamic_cast<CZoomFader*>(parent->GetDlgItem(kTimeFaderId)))
        fader->SetPos(m_scale.GetZoom(), TRUE);
    CTrackViewFrame* frame = GetOwnerFrame();
    auto* clips = frame ? dynamic_cast<CClipsView*>(frame->GetClipsView()) : nullptr;
    if (auto* splitter = dynamic_cast<CSplitterWndEx*>(parent)) {
        splitter->SyncColumnScroll(this, SB_HORZ, ClampScrollPos(WholeTicks(newOrigin)));
        InvalidateSplitterPanes();
        // The clips pane and the bus lanes beside the bus strips keep the column's left time.
        if (clips)
            clips->m_tOrigin = m_scale.GetOrigin();
        if (auto* buses = frame ? dynamic_cast<CMainsDataView*>(frame->GetInnerPane(3, 1)) : nullptr)
            buses->m_tOrigin = m_scale.GetOrigin();
    }
    // Comes last, so the clips pane already has the new left time when it is told of the scroll.
    if (clips)
        clips->NotifyScroll(1, 1);
}

void CXTimeRulerView::InvalidateSplitterPanes() {
    auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent());
    if (!splitter)
        return;
    int row = 0, col = 1;
    if (!splitter->IsChildPane(this, &row, &col))
        col = 1;
    for (int r = 0; r < splitter->GetRowCount(); ++r)
        if (CWnd* pane = splitter->GetPane(r, col); pane && pane->GetSafeHwnd())
            ::InvalidateRect(pane->GetSafeHwnd(), nullptr, TRUE);
}

// The splitter's row bars have ids counted up from kFirstVScroll, so the row of this pane finds
// the bar beside it. Gives null when the view is not a splitter pane.
HWND CXTimeRulerView::VerticalScrollBarCtrl() {
    auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent());
    int row = 0, col = 0;
    if (!splitter || !splitter->IsChildPane(this, &row, &col))
        return nullptr;
    CWnd* bar = splitter->GetDlgItem(static_cast<int>(CSplitterWnd::kFirstVScroll + static_cast<UINT>(row)));
    return bar ? bar->GetSafeHwnd() : nullptr;
}

void CXTimeRulerView::UpdateScrollRange() {
    const HWND hwnd = GetSafeHwnd();
    if (!hwnd)
        return;
    // The ruler has nothing to scroll vertically: a vertical bar of its row is emptied and
    // disabled.
    if (const HWND bar = VerticalScrollBarCtrl(); bar && ::IsWindowEnabled(bar)) {
        ::SendMessageW(bar, SBM_SETRANGE, 0, 0);
        ::EnableWindow(bar, FALSE);
    }
    CSeq* seq = Seq();
    const std::int64_t end = seq ? seq->GetEndTicks(1) : 0;
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS, 0, 0, 0, 0, 0};
    // The range runs half a view past the end of the song. With an end at 10000 ticks and a view
    // 4000 ticks wide, the maximum is 12000. The end is already in whole ticks, so only the half
    // width is rounded.
    info.nMax = ClampScrollPos(end + WholeTicks(m_scale.PixelToTime(ClientWidth()) / 2));
    info.nPos = ClampScrollPos(WholeTicks(m_scale.GetOrigin()));
    ::SetScrollInfo(hwnd, SB_HORZ, &info, TRUE);
}

// ---------------------------------------------------------------- selection and now time

void CXTimeRulerView::SelectTimeRange(std::int64_t from, std::int64_t thru) {
    CTrackViewFrame* frame = GetOwnerFrame();
    CQuorvaneDoc* doc = Doc();
    if (!frame || !doc || doc->GetTrackCount() <= 0)
        return;
    CSet<std::int32_t> tracks;
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc->GetSelection());
    // These checks come before SelectNone, so when the tracks cannot be collected the user's
    // present selection is left as it was.
    if (!selection || !frame->CollectTracks(&tracks, TRUE))
        return;
    selection->SelectNone();
    ITimeServer* server = doc->GetSeq() ? doc->GetSeq()->GetTimeServer() : nullptr;
    const CXTime a(server, from), b(server, thru);
    selection->SetTimeRange(&a, &b, 0);
    for (int i = 0; i < tracks.GetCount(); ++i)
        selection->SelectTrack(tracks.GetAt(i), TRUE, 0, static_cast<std::uint32_t>(-1));
    // Sent once after the range and the tracks are all set, so listeners do not see a half-built
    // selection.
    doc->NotifySelectionChanged(this);
}

// Moves the ruler first, then the document. Following is allowed for the direct call and
// suppressed while the document notifies, so a now time hint that comes back to this view during
// the notification or the idle call returns at once from FollowNowTime.
void CXTimeRulerView::SetNowTime(std::int64_t uticks) {
    m_followSuppressed = 0;
    FollowNowTime(uticks);
    m_followSuppressed = 1;
    if (CQuorvaneDoc* doc = Doc(); doc && doc->GetSeq()) {
        doc->SetNowTime(CXTime(doc->GetSeq()->GetTimeServer(), uticks));
        doc->SetAuxTime(uticks);
        doc->Notify(this, CQuorvaneDoc::kHintNowTime, static_cast<std::intptr_t>(WholeTicks(uticks)));
        if (CWinApp* app = AfxGetApp())
            app->OnIdle(0);
    }
    m_followSuppressed = 0;
}

// Draws in XOR mode, so a second call with the same time and the same origin removes the line
// again. The old pen and drawing mode are put back before returning.
void CXTimeRulerView::DrawNowLine(CDC* dc, std::int64_t t) {
    if (!dc)
        return;
    RECT r{};
    ::GetClientRect(GetSafeHwnd(), &r);
    const int x = static_cast<int>(std::clamp<std::int64_t>(
        m_scale.TimeToPixel(t) - m_scale.TimeToPixel(m_scale.GetOrigin()), -32768, 32767));
    const HGDIOBJ old = dc->SelectObject(m_nowPen);
    const int rop = dc->SetROP2(R2_XORPEN);
    dc->MoveTo(x, r.top);
    dc->LineTo(x, r.bottom);
    dc->SetROP2(rop);
    dc->SelectObject(old);
}

// Gathers what the scale needs to decide whether to move the line or turn the page, then carries
// out its plan. While suppressed it leaves even m_nowTime alone, so the stored time still matches
// the drawn line.
void CXTimeRulerView::FollowNowTime(std::int64_t now) {
    if (m_followSuppressed)
        return;
    CXTimeScale::FollowState state;
    state.playing = shell::IsTransportPlaying() != FALSE;
    if (CSeq* seq = Seq()) {
        const CSeqShuttleProps& loop = seq->GetShuttleProps();
        // Both flags must be set for the loop to count as active.
        state.loopActive = loop.flag1 && loop.flag3;
        state.loopEnd = loop.thru;
    }
    // The low bit of GetKeyState is the toggle state, so this reads whether Scroll Lock is on, not
    // whether the key is held down.
    state.scrollLock = (::GetKeyState(VK_SCROLL) & 1) != 0;
    if (const HWND capture = ::GetCapture()) {
        CTrackViewFrame* frame = GetOwnerFrame();
        // Mouse capture matters to the plan just when a linked pane or a scroll bar holds it; a
        // capture by another window is left out.
        bool linked = false;
        if (frame) {
            for (CWnd* pane : {dynamic_cast<CWnd*>(frame->GetClipsView()), frame->GetInnerPane(3, 1),
                               frame->GetMiniClipsView()})
                linked = linked || (pane && pane->GetSafeHwnd() == capture);
        }
        WCHAR name[32]{};
        ::GetClassNameW(capture, name, 32);
        CString cls(name);
        // A scroll bar is recognised by its window class name, ignoring case, as it need not
        // belong to one of the panes above.
        linked = linked || cls.CompareNoCase(u"scrollbar") == 0;
        state.captureHeld = linked;
    }
    const CXTimeScale::FollowPlan plan = m_scale.PlanFollow(m_nowTime, now, ClientWidth(), state);
    const HWND hwnd = GetSafeHwnd();
    if (hwnd && (plan.eraseOld || plan.drawNew)) {
        CClientDC dc(this);
        // Uses the old m_nowTime, which is why that member is not overwritten until the drawing is
        // done.
        if (plan.eraseOld)
            DrawNowLine(&dc, m_nowTime);
        // Before a page the line is drawn where the now time stands now; the scroll moves it.
        if (plan.drawNew)
            DrawNowLine(&dc, now);
    }
    // Stored before the page scroll, because scrolling paints at once and that painting should see
    // the new now time.
    m_nowTime = now;
    if (plan.page)
        ScrollColumnTo(plan.newOrigin);
}

// Only kIdle has an effect, ending a drag in progress; other modes are ignored.
void CXTimeRulerView::SetInteractionMode(int mode) {
    if (mode == kIdle)
        EndDrag();
}

// Lets through the commands that the constructor registers and sends them to the same handlers.
// Other ids give FALSE, so the caller can pass them elsewhere.
BOOL CXTimeRulerView::OnRulerCommand(UINT id) {
    switch (id) {
        case kCmdZoomIn:
        case kCmdZoomOut:
        case kCmdSnapToggle:
        case kCmdFormatMbt:
        case kCmdFormatSamples:
        case kCmdFormatSmpte:
        case kCmdClipsPane:
        case kCmdSnapDialog:
            return OnCmdMsg(id, 0, nullptr, nullptr);
        default:
            return FALSE;
    }
}

// Looks for a zero crossing near the offset in the event's audio, in spite of its name. The offset
// comes back unchanged when there is no clip, the index is out of range or the event is not audio.
std::int64_t CXTimeRulerView::FindAudioPeakNear(CStream* clip, std::int32_t event, std::int64_t offset) {
    if (!clip || event < 0 || event >= clip->GetEventCount())
        return offset;
    const CEvent* e = clip->GetEventSamples(event, nullptr, nullptr);
    const auto* audio =
        e && e->GetKind() == CEvent::WAVE ? dynamic_cast<const CAudEvent*>(e->GetAudioEvent()) : nullptr;
    // FindZeroCrossing takes a 32-bit offset, so values the cast would damage are turned away
    // here.
    if (!audio || offset < 0 || offset > std::numeric_limits<std::int32_t>::max())
        return offset;
    return m_snap.FindZeroCrossing(audio, static_cast<std::int32_t>(offset));
}

// Accepting the dialog also switches snapping on, while cancelling leaves the switch as it was.
// The placement is kept in a member and handed to the next run of the dialog.
BOOL CXTimeRulerView::RunSnapDialog(const POINT* anchor) {
    if (!m_snap.RunSnapDialog(-1, -1, &m_snapPlacement, anchor, TRUE, this))
        return FALSE;
    m_snap.SetEnabled(TRUE);
    return TRUE;
}

// ---------------------------------------------------------------- the document's hints

void CXTimeRulerView::RepaintSelectionChange(const std::int64_t* range) {
    const HWND hwnd = GetSafeHwnd();
    if (!hwnd)
        return;
    RECT client{};
    ::GetClientRect(hwnd, &client);
    for (const CXTimeScale::Band& band :
         m_scale.SelectionBands(range[0], range[1], range[2], range[3], client.right)) {
        const RECT r{band.left, GetRowHeight(), band.right, client.bottom};
        ::RedrawWindow(hwnd, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

// The default case updates the scroll range and repaints, so an unknown hint costs some work but
// cannot leave the ruler stale. A new hint that does not concern the ruler belongs in the list of
// ignored ones.
void CXTimeRulerView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    switch (hint) {
        case 0:
            RebuildSamplesPerPixel();
            return;
        case 1:
        case 2:
        case 27:
            // Markers are put in order before the repaint that follows.
            if (CSeq* seq = Seq(); seq && seq->GetMarkerMap())
                seq->GetMarkerMap()->Sort();
            RebuildSamplesPerPixel();
            Invalidate(TRUE);
            return;
        case 13:
            if (object) {
                // With this hint the pointer is not a CObject but an array of two selection
                // summaries, so it must not be used as an object. Without it the changed area is
                // unknown and the whole ruler is repainted.
                const auto* summaries = reinterpret_cast<const CSelectionSummary*>(object);
                const std::int64_t range[4] = {summaries[0].fromTicks, summaries[0].thruTicks, summaries[1].fromTicks,
                                               summaries[1].thruTicks};
                RepaintSelectionChange(range);
            } else {
                Invalidate(TRUE);
            }
            return;
        case 14: {
            CSeq* seq = Seq();
            std::int64_t now = m_nowTime;
            IRenderEngine* render = GetGuardRenderEngine();
            if (seq && seq->GetAudioBridge() && render && render->IsScrubbing()) {
                // While audio scrubs, the hint carries the scrubbed position in whole ticks.
                now = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(object)) << 16;
            } else if (seq) {
                CXTime t;
                // Falls back to the sequence's own tick count when GetNow fails. With no sequence
                // at all, now stays at m_nowTime.
                now = SUCCEEDED(seq->GetNow(&t)) ? t.GetTicks64() : seq->GetNowTicks();
            }
            FollowNowTime(now);
            return;
        }
        case 15:
        case 20:
            UpdateScrollRange();
            return;
        case 16:
        case 36:
            Invalidate(TRUE);
            return;
        case 26:
            // The pens hold a colour fixed at creation, so they must be made anew before the
            // repaint for a change in the colour table to show.
            CreateScalePens();
            Invalidate(TRUE);
            return;
        case 5: case 6: case 9: case 10: case 11: case 12: case 17: case 18: case 24: case 29: case 30:
        case 31: case 38: case 39: case 40:
            return;
        default:
            UpdateScrollRange();
            Invalidate(TRUE);
            return;
    }
}

// ---------------------------------------------------------------- the snap face

std::int32_t CXTimeRulerView::FirstShownTrack() const {
    CTrackViewFrame* frame = GetOwnerFrame();
    if (auto* clips = frame ? dynamic_cast<CClipsView*>(frame->GetClipsView()) : nullptr) {
        const int total = clips->GetRowCount();
        for (int row = std::max(clips->GetFirstVisibleRow(), 0); row < total; ++row) {
            BOOL folder = FALSE;
            const std::int32_t id = clips->GetRowTrackId(row, &folder);
            if (id >= 0 && !folder)
                return id;
        }
    }
    CQuorvaneDoc* doc = Doc();
    return doc && doc->GetTrackCount() > 0 ? doc->GetTrackIdAt(0, FALSE) : -1;
}

// ---------------------------------------------------------------- messages

LRESULT CXTimeRulerView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The macros keep the sign of the coordinates, which go negative when the mouse is captured
    // and leaves the window to the left or above.
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_SETCURSOR:
        case WM_ERASEBKGND:
            // Answering TRUE stops the default handling, so Windows neither sets the class cursor
            // nor erases the background.
            return TRUE;
        case WM_SIZE: {
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            // Follows the base class call, as the range depends on the client width.
            UpdateScrollRange();
            return r;
        }
        case WM_HSCROLL:
            // Only the code is taken from the message; OnHScroll reads the position from the
            // scroll bar.
            OnHScroll(LOWORD(wParam));
            return 0;
        case WM_LBUTTONDOWN: {
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            OnLButtonDown(static_cast<UINT>(wParam), point);
            return r;
        }
        case WM_MOUSEMOVE: {
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            OnMouseMove(static_cast<UINT>(wParam), point);
            return r;
        }
        case WM_LBUTTONUP: {
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            OnLButtonUp(static_cast<UINT>(wParam), point);
            return r;
        }
        case WM_RBUTTONUP: {
            POINT screen = point;
            ::ClientToScreen(GetSafeHwnd(), &screen);
            OnContextMenu(screen);
            // The base class is not called, so the default procedure does not send a second
            // context menu message for the same click.
            return 0;
        }
        case WM_KEYDOWN:
            OnKeyDown(static_cast<UINT>(wParam));
            break;
        case WM_KEYUP:
            OnKeyUp(static_cast<UINT>(wParam));
            break;
        case WM_CANCELMODE:
            // Windows sends this when something such as a dialog must take over the mouse, so a
            // drag is ended here instead of waiting for a button release that may not arrive.
            EndDrag();
            break;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}
