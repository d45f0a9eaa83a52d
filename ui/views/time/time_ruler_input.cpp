// The grid editors' time ruler: mouse and keys. The marker row's flags are hit and edited through
// the module both rulers share; the time row sets the now time or selects a range over the host
// frame's tracks.
#include <algorithm>
#include <cstdlib>
#include <cstdint>

#include "foundation/containers/ptr_set.h"
#include "foundation/ui/drawing.h"
#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "model/time/xtime.h"
#include "model/undo/marker_records.h"
#include "platform/ui/cdc.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/time/marker_dlg.h"
#include "ui/views/time/ruler_edits.h"
#include "ui/views/time/time_ruler_view.h"

namespace {

// Mouse and key input on the two-row ruler runs as a state machine in m_dragKind: 0 is idle, 1 is
// a range swept in the time row, 2, 4, 6 and 8 are a press on the aux flag, a marker, a loop point
// or a punch point, and the next odd number is that item being dragged. A press picks the kind and
// takes the capture, moves draw feedback, and the release or OnCancelMode ends it. Feedback
// inverts pixels, so a mark has to be drawn again at the same place, before the origin changes, to
// vanish.
constexpr int kRulerDragThreshold = 3;

// Model times carry 16 fraction bits below the whole tick, so tick 960 becomes 62914560. The cast
// comes before the shift because from tick 32768 on the result no longer fits 32 bits.
std::int64_t UTicksOf(std::int32_t tick) { return static_cast<std::int64_t>(tick) << 16; }

}  // namespace

std::int32_t CTimeRulerView::SnapTick(std::int32_t tick) {
    return static_cast<std::int32_t>(m_snap.SnapTime(UTicksOf(tick), FALSE) >> 16);
}

// A result left of the window is held at 0, so the drag line stays visible at the edge.
int CTimeRulerView::SnappedX(int x) { return std::max(0, X(SnapTick(PixelToTick(x)))); }

// Both edges count as inside. The flag hit tests ask this first, since a captured pointer outside
// the window still yields a tick.
bool CTimeRulerView::InView(std::int32_t tick) const {
    return tick >= m_originTick && tick <= m_originTick + WidthTicks();
}

// ---------------------------------------------------------------- XOR feedback

void CTimeRulerView::DrawDragLine(int x) {
    // Snapping happens here, so callers keep the raw pointer x in m_lastLineX. Drawing and erasing
    // meet the same pixel as long as origin, zoom and snap setting stay put between the two calls.
    if (m_snap.IsEnabled())
        x = SnappedX(x);
    CClientDC dc(this);
    const HDC hdc = dc.GetSafeHdc();
    if (!hdc)
        return;
    // R2_NOT inverts the pixels, so a second call with the same x restores them.
    const int old = ::SetROP2(hdc, R2_NOT);
    ::MoveToEx(hdc, x, 0, nullptr);
    ::LineTo(hdc, x, 2 * GetRowHeight());
    ::SetROP2(hdc, old);
}

// Toggles the time row's band between two x positions, in either order because a sweep may run
// leftwards. The rectangle's top and bottom are not read. A second call with the same values
// restores the screen.
void CTimeRulerView::InvertRangeBand(const RECT& band, bool snap) {
    std::int32_t t1 = PixelToTick(std::min(band.left, band.right));
    std::int32_t t2 = PixelToTick(std::max(band.left, band.right));
    if (snap) {
        // The start is held at tick 0 before snapping, just as OnLButtonUp does, so the band shows
        // the range that the release will select.
        t1 = SnapTick(std::max(0, t1));
        t2 = SnapTick(t2);
    }
    int x1 = X(t1);
    if (x1 < 1)
        x1 = 0;
    const RECT r{x1, GetRowHeight(), X(t2), 2 * GetRowHeight()};
    CClientDC dc(this);
    if (dc.GetSafeHdc() && r.right > r.left)
        ::InvertRect(dc.GetSafeHdc(), &r);
}

void CTimeRulerView::InvalidateBelowMarkerRow() {
    if (!GetSafeHwnd())
        return;
    RECT r{};
    ::GetClientRect(GetSafeHwnd(), &r);
    r.top = GetRowHeight();
    ::InvalidateRect(GetSafeHwnd(), &r, TRUE);
}

// ---------------------------------------------------------------- selection and now time

void CTimeRulerView::SelectHostTracks() {
    CQuorvaneDoc* doc = Doc();
    // The ruler sits in a splitter, and the splitter's parent leads to the host view.
    CWnd* splitter = GetParent();
    CBaseAppView* host = splitter ? FindAppViewOfWindow(splitter->GetParent()) : nullptr;
    auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
    if (!host || !selection)
        return;
    CSet<std::int32_t> tracks;
    // Tracks are collected before the old selection is cleared, so a host without tracks leaves it
    // as it was.
    if (!host->CollectTracks(&tracks, TRUE) || tracks.GetCount() == 0)
        return;
    selection->SelectNone();
    for (int i = 0; i < tracks.GetCount(); ++i)
        selection->SelectTrack(tracks.GetAt(i), TRUE, 0, static_cast<std::uint32_t>(-1));
}

// Walks the document's track list and not the host's set, so the answer is the first match in
// document order, or -1 if there is none. The snap face built in the constructor calls this.
std::int32_t CTimeRulerView::FirstHostTrack() const {
    CQuorvaneDoc* doc = Doc();
    CWnd* splitter = GetParent();
    CBaseAppView* host = splitter ? FindAppViewOfWindow(splitter->GetParent()) : nullptr;
    CSet<std::int32_t> tracks;
    if (!doc || !host || !host->CollectTracks(&tracks, TRUE) || tracks.GetCount() == 0)
        return -1;
    const std::int32_t count = doc->GetTrackCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t id = doc->GetTrackIdAt(i, FALSE);
        if (tracks.Contains(id))
            return id;
    }
    return -1;
}

void CTimeRulerView::SelectRange(std::int32_t from, std::int32_t thru) {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = Seq();
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!seq || !selection)
        return;
    // SelectHostTracks clears the selection, so the time range has to be set after it.
    SelectHostTracks();
    const CXTime a(seq->GetTimeServer(), UTicksOf(from)), b(seq->GetTimeServer(), UTicksOf(thru));
    selection->SetTimeRange(&a, &b, 0);
    // The ruler names itself as the sender and repaints its own time row below.
    doc->NotifySelectionChanged(this);
    InvalidateBelowMarkerRow();
}

// The transport state is not checked here; the callers decide whether the now time may move.
void CTimeRulerView::SetNowAndAux(std::int32_t tick) {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = Seq();
    if (!doc || !seq)
        return;
    doc->SetNowTime(CXTime(seq->GetTimeServer(), UTicksOf(tick)));
    doc->SetAuxTime(UTicksOf(tick));
}

// ---------------------------------------------------------------- cursors

void CTimeRulerView::ShowCursor(UINT id) {
    // Id 0 asks for the arrow, and an id without a cursor handle falls back to it too.
    HCURSOR cursor = id ? GetCursorHandle(id) : nullptr;
    ::SetCursor(cursor ? cursor : ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
}

void CTimeRulerView::HoverCursor(POINT point) {
    CSeq* seq = Seq();
    if (point.y < 0 || point.y >= GetRowHeight() || !seq) {
        ShowCursor(0);
        return;
    }
    const std::int32_t tick = PixelToTick(point.x);
    const std::int64_t t = UTicksOf(tick);
    // The reach is two character widths for aux, marker and loop and one for punch, the same as
    // for a press. Converting it through the zoom keeps it about equal on screen at different
    // zooms.
    const std::int64_t w2 = UTicksOf(TicksOfPixels(2 * GetUnitWidth()));
    const std::int64_t w1 = UTicksOf(TicksOfPixels(GetUnitWidth()));
    const bool overFlag = InView(tick) && (ruler_edits::HitsAux(seq, t, w2) || ruler_edits::HitsMarker(seq, t, w2) ||
                                           ruler_edits::HitLoopHandle(seq, t, w2) != 0 ||
                                           ruler_edits::HitPunchHandle(seq, t, w1) != 0);
    ShowCursor(overFlag ? kCursorOverFlag : kCursorMarkerRow);
}

// ---------------------------------------------------------------- mouse

void CTimeRulerView::OnLButtonDown(UINT flags, POINT point) {
    CSeq* seq = Seq();
    CQuorvaneDoc* doc = Doc();
    if (!seq || !doc)
        return;
    m_snap.EndSnap();
    // While the button is down a line scroll covers 3840 ticks and not 960; the release and
    // OnCancelMode set the factor back to 1.
    m_scrollLineQuarters = 4;
    m_handle = 0;
    const int rowH = GetRowHeight();
    // GetRowHeight gives at least 8, so the division is defined. Row 0 holds the flags, row 1 the
    // time scale.
    const int row = point.y / rowH;
    const bool shift = (flags & MK_SHIFT) != 0, ctrl = (flags & MK_CONTROL) != 0;
    if (row == 1) {
        const std::int32_t tick = SnapTick(PixelToTick(point.x));
        CSelection* selection = doc->GetSelection();
        if (!shift && !ctrl) {
            // The current band is erased; a new one starts at the pointer.
            if (selection) {
                const RECT old{X(static_cast<std::int32_t>(selection->GetFrom().GetTicks64() >> 16)), rowH,
                               X(static_cast<std::int32_t>(selection->GetThru().GetTicks64() >> 16)), 2 * rowH};
                // No snapping here: the painted band stands at the selection's true ends, and a
                // snapped rectangle could leave strips inverted.
                InvertRangeBand(old, false);
            }
            // From here on OnDraw leaves out the document's selection, so a repaint during the
            // sweep does not bring the old band back.
            m_dragKind = 1;
            // Left is the anchor and right the moving end.
            m_dragRect = RECT{X(tick), 0, X(tick), 0};
            ::SetCapture(GetSafeHwnd());
            ::SetFocus(GetSafeHwnd());  // Escape and Ctrl reach the drag
            return;
        }
        if (!selection)
            return;
        std::int32_t from = static_cast<std::int32_t>(selection->GetFrom().GetTicks64() >> 16);
        std::int32_t thru = static_cast<std::int32_t>(selection->GetThru().GetTicks64() >> 16);
        // Shift or Ctrl moves the nearer end. With a range of 960 to 2880 the middle is 1920, so a
        // click at 2000 moves the end and one at 1900 the start.
        if (tick > from + (thru - from) / 2)
            thru = tick;
        else
            from = tick;
        SelectRange(from, thru);
        return;
    }
    if (row != 0)
        return;
    const std::int32_t tick = PixelToTick(point.x);
    if (!InView(tick))
        return;
    const std::int64_t t = UTicksOf(tick);
    const std::int64_t w2 = UTicksOf(TicksOfPixels(2 * GetUnitWidth()));
    const std::int64_t w1 = UTicksOf(TicksOfPixels(GetUnitWidth()));
    const bool playing = shell::IsTransportPlaying() != FALSE, recording = shell::IsTransportRecording() != FALSE;
    // Where items overlap, the first match in this chain wins; CycleHit can switch to another one
    // while the button is down.
    if (ruler_edits::HitsMarker(seq, t, w2)) {
        m_selMarker = seq->GetMarkerMap()->FindMarkerAtOrBefore(t);
        m_dragKind = ruler_edits::HitsAux(seq, t, w2) ? 2 : 4;
    } else if (ruler_edits::HitsAux(seq, t, w2)) {
        if (!playing)
            m_dragKind = 2;
    } else if (const int loop = ruler_edits::HitLoopHandle(seq, t, w2)) {
        // While recording, the kind and the handle are left alone, so a press from idle takes no
        // capture below.
        if (!recording) {
            m_handle = loop;
            m_dragKind = 6;
        }
    } else if (const int punch = ruler_edits::HitPunchHandle(seq, t, w1)) {
        if (!recording) {
            m_handle = punch;
            m_dragKind = 8;
        }
    } else if (ctrl) {
        // Ctrl on an empty spot counts as a marker press without a marker, which the release turns
        // into a new one.
        m_selMarker = -1;
        m_dragKind = 4;
    } else {
        std::int64_t from = 0, thru = 0;
        // A plain click between the flags sets the time range to the span found there and does not
        // call SelectHostTracks.
        if (ruler_edits::FindClickSpan(seq, t, &from, &thru)) {
            if (CSelection* selection = doc->GetSelection()) {
                const CXTime a(seq->GetTimeServer(), from), b(seq->GetTimeServer(), thru);
                selection->SetTimeRange(&a, &b, 0);
            }
            Invalidate(TRUE);
            doc->NotifySelectionChanged(this);
        } else {
            ::MessageBeep(0);
        }
        m_selMarker = -1;
        m_dragKind = 0;
        return;
    }
    if (m_dragKind == 2 || m_dragKind == 4 || m_dragKind == 6 || m_dragKind == 8) {
        ::SetCapture(GetSafeHwnd());
        ::SetFocus(GetSafeHwnd());
        // m_downX serves the drag threshold and places a marker that is added without dragging.
        m_lastLineX = m_downX = point.x;
        ShowCursor(m_selMarker < 0 || ctrl ? kCursorAddMarker : kCursorMarkerPressed);
        // Pending painting is done now, before any drag line is inverted onto the window.
        UpdateWindow();
    }
}

void CTimeRulerView::OnMouseMove(UINT flags, POINT point) {
    if (::GetCapture() != GetSafeHwnd() || m_dragKind == 0) {
        HoverCursor(point);
        return;
    }
    const bool ctrl = (flags & MK_CONTROL) != 0;
    switch (m_dragKind) {
        case 2:
        case 3:
            ShowCursor(kCursorAuxDrag);
            break;
        case 4:
        case 5:
            ShowCursor(ctrl || m_selMarker < 0 ? kCursorAddMarker : kCursorMoveMarker);
            break;
        case 6:
        case 7:
            ShowCursor(kCursorLoopDrag);
            break;
        case 8:
        case 9:
            ShowCursor(kCursorPunchDrag);
            break;
        default:
            break;
    }
    // The old feedback is removed first, then the window may scroll, then the new feedback is
    // drawn. Removing it after a scroll would invert other pixels and leave traces.
    switch (m_dragKind) {
        case 1:
            InvertRangeBand(m_dragRect, true);
            break;
        case 2:
        case 4:
        case 6:
        case 8:
            // A press becomes a drag after a few pixels; no line stands yet.
            if (std::abs(point.x - m_downX) >= kRulerDragThreshold)
                ++m_dragKind;
            break;
        default:
            DrawDragLine(m_lastLineX);
            break;
    }
    // Past either edge the column scrolls a line and the anchor keeps its time.
    RECT client{};
    ::GetClientRect(GetSafeHwnd(), &client);
    const std::int32_t before = m_originTick;
    if (point.x < 0 && m_originTick >= 1)
        OnScroll(0xFF00u | SB_LINELEFT, 0, TRUE);
    else if (point.x > client.right)
        OnScroll(0xFF00u | SB_LINERIGHT, 0, TRUE);
    if (m_originTick != before) {
        // ApplyOrigin has invalidated the column; painting it now keeps a later paint from wiping
        // out the feedback drawn below.
        UpdateWindow();
        // At zoom 96 a step of 3840 ticks to the right is 384 pixels, so the anchor moves 384
        // pixels left and still marks the same time.
        const int shift = TickToPixel(m_originTick - before);
        m_dragRect.left -= shift;
    }
    // A press that has just become a drag gets its first line here.
    if (m_dragKind == 3 || m_dragKind == 5 || m_dragKind == 7 || m_dragKind == 9) {
        m_lastLineX = std::max<int>(0, point.x);
        DrawDragLine(m_lastLineX);
    } else if (m_dragKind == 1) {
        m_dragRect.right = point.x;
        InvertRangeBand(m_dragRect, true);
    }
    // While the button stays down past the edge a move comes again in 100 ms and scrolls on.
    if (m_originTick != before)
        TrackMouseHold(GetSafeHwnd(), nullptr, 100);
}

void CTimeRulerView::OnLButtonUp(UINT flags, POINT point) {
    m_scrollLineQuarters = 1;
    if (::GetCapture() != GetSafeHwnd())
        return;
    const bool ctrl = (flags & MK_CONTROL) != 0;
    const int x = std::max<int>(0, point.x);
    CSeq* seq = Seq();
    const int kind = m_dragKind;
    switch (kind) {
        case 1: {
            const int l = std::min(m_dragRect.left, m_dragRect.right), r = std::max(m_dragRect.left, m_dragRect.right);
            const std::int32_t from = SnapTick(std::max(0, PixelToTick(l)));
            const std::int32_t thru = SnapTick(PixelToTick(r));
            InvertRangeBand(m_dragRect, true);
            // Cleared before selecting, so that OnDraw paints the new selection again and
            // OnCancelMode below finds no feedback to undo.
            m_dragKind = 0;
            // Ends that snap to the same tick make this a click, which moves the now time unless
            // recording is on or it is already there.
            if (from != thru) {
                SelectRange(from, thru);
            } else if (seq && !shell::IsTransportRecording() && UTicksOf(from) != seq->GetNowTicks()) {
                SetNowAndAux(from);
            }
            break;
        }
        case 3:
            DrawDragLine(m_lastLineX);
            // With an odd kind still set, OnCancelMode would invert the erased line once more and
            // leave it on screen.
            m_dragKind = 0;
            SetNowAndAux(SnapTick(PixelToTick(x)));
            break;
        case 4:
            m_dragKind = 0;
            // Without a drag, Ctrl or an empty spot adds a marker at the press position; a plain
            // click on a marker changes nothing.
            if (ctrl || m_selMarker < 0) {
                // The capture goes first, so the edit runs while this window no longer holds the
                // mouse.
                ReleaseCapture();
                ruler_edits::AddMarkerAt(seq, Doc(), this, m_selMarker, shell::IsTransportPlaying() != FALSE,
                                         UTicksOf(SnapTick(PixelToTick(m_downX))), this);
            }
            break;
        case 5:
            DrawDragLine(m_lastLineX);
            m_dragKind = 0;
            ReleaseCapture();
            // Ctrl is read at the release, so the choice between moving and adding stays open
            // until then.
            if (!ctrl && m_selMarker >= 0)
                ruler_edits::MoveMarkerTo(seq, m_selMarker, UTicksOf(SnapTick(PixelToTick(x))), this);
            else
                ruler_edits::AddMarkerAt(seq, Doc(), this, m_selMarker, shell::IsTransportPlaying() != FALSE,
                                         UTicksOf(SnapTick(PixelToTick(x))), this);
            break;
        case 7:
            DrawDragLine(m_lastLineX);
            m_dragKind = 0;
            ruler_edits::DragLoopHandle(seq, Doc(), &m_handle, UTicksOf(SnapTick(PixelToTick(x))));
            break;
        case 9:
            DrawDragLine(m_lastLineX);
            m_dragKind = 0;
            ruler_edits::DragPunchHandle(seq, &m_handle, UTicksOf(SnapTick(PixelToTick(x))));
            break;
        // Kinds 2, 6 and 8 end here: a press that never became a drag edits nothing.
        default:
            m_dragKind = 0;
            break;
    }
    OnCancelMode();
}

void CTimeRulerView::OnKeyDown(UINT key) {
    // Ctrl changes just the cursor here; the release reads the key from its own flags.
    if (key == VK_CONTROL && (m_dragKind == 4 || m_dragKind == 5)) {
        ShowCursor(kCursorAddMarker);
        return;
    }
    if (key != VK_DELETE)
        return;
    // The marker under the pointer goes, and any drag ends.
    POINT pointer{};
    ::GetCursorPos(&pointer);
    ::ScreenToClient(GetSafeHwnd(), &pointer);
    CSeq* seq = Seq();
    const std::int32_t tick = PixelToTick(pointer.x);
    const std::int64_t t = UTicksOf(tick);
    if (seq && pointer.y >= 0 && pointer.y < GetRowHeight() && InView(tick) &&
        ruler_edits::HitsMarker(seq, t, UTicksOf(TicksOfPixels(2 * GetUnitWidth())))) {
        // The drag ends before the marker goes, so its line is erased and m_selMarker is out of
        // use when the marker list changes.
        OnCancelMode();
        CRemoveMarker::Execute(seq, seq->GetMarkerMap()->FindMarkerAtOrBefore(t), this);
        return;
    }
    OnCancelMode();
}

// During a drag Delete is taken before dispatch, and TRUE reports it as handled.
BOOL CTimeRulerView::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_DELETE && msg->hwnd == GetSafeHwnd() &&
        ::GetCapture() == GetSafeHwnd()) {
        OnKeyDown(VK_DELETE);
        return TRUE;
    }
    return CView::PreTranslateMessage(msg);
}

// Common end of the drags: it removes the feedback, resets the state and edits nothing itself.
// When idle it just resets and shows the arrow.
void CTimeRulerView::OnCancelMode() {
    m_scrollLineQuarters = 1;
    if (GetSafeHwnd() && ::GetCapture() == GetSafeHwnd()) {
        ::ReleaseCapture();
        // Invalidating only queues the paint, so OnDraw runs once the kind is 0 and shows the
        // document's selection again.
        if (m_dragKind == 1)
            InvalidateBelowMarkerRow();
        if (m_dragKind == 3 || m_dragKind == 5 || m_dragKind == 7 || m_dragKind == 9)
            DrawDragLine(m_lastLineX);
    }
    m_dragKind = 0;
    m_handle = 0;
    ShowCursor(0);
}

// ---------------------------------------------------------------- flag cycling and the context menu

void CTimeRulerView::CycleHit(POINT point) {
    CSeq* seq = Seq();
    if (!seq || m_dragKind < 2 || m_dragKind > 9)
        return;
    const std::int32_t tick = PixelToTick(point.x);
    if (!InView(tick))
        return;
    const std::int64_t t = UTicksOf(tick);
    const std::int64_t w2 = UTicksOf(TicksOfPixels(2 * GetUnitWidth()));
    const std::int64_t w1 = UTicksOf(TicksOfPixels(GetUnitWidth()));
    const bool playing = shell::IsTransportPlaying() != FALSE, recording = shell::IsTransportRecording() != FALSE;
    // Items in cycle order: aux 0, marker 1, loop point 2, punch point 3. An item its own press
    // would refuse (the aux flag while playing, the loop and punch points while recording) is
    // passed over here too.
    const int current = (m_dragKind - 2) / 2;
    const int dragging = (m_dragKind - 2) % 2;
    static constexpr UINT kDragCursors[4] = {kCursorAuxDrag, kCursorMoveMarker, kCursorLoopDrag, kCursorPunchDrag};
    // Three steps try each of the other items once; without a hit the drag goes on unchanged.
    for (int step = 1; step < 4; ++step) {
        const int item = (current + step) % 4;
        int handle = 0;
        bool hit = false;
        switch (item) {
            case 0:
                hit = !playing && ruler_edits::HitsAux(seq, t, w2);
                break;
            case 1:
                hit = ruler_edits::HitsMarker(seq, t, w2);
                break;
            case 2:
                handle = recording ? 0 : ruler_edits::HitLoopHandle(seq, t, w2);
                hit = handle != 0;
                break;
            default:
                handle = recording ? 0 : ruler_edits::HitPunchHandle(seq, t, w1);
                hit = handle != 0;
                break;
        }
        if (!hit)
            continue;
        if (item == 1)
            m_selMarker = seq->GetMarkerMap()->FindMarkerAtOrBefore(t);
        if (handle != 0)
            m_handle = handle;
        // Keeping the odd or even part carries over whether a line stands, so the next move erases
        // just what was drawn.
        m_dragKind = 2 + 2 * item + dragging;
        ShowCursor(kDragCursors[item]);
        return;
    }
}

void CTimeRulerView::OnContextMenu(POINT screen) {
    POINT point = screen;
    ::ScreenToClient(GetSafeHwnd(), &point);
    // A right click while the left button drags switches the item and opens no menu.
    if (::GetCapture() == GetSafeHwnd()) {
        CycleHit(point);
        return;
    }
    CSeq* seq = Seq();
    if (!seq)
        return;
    const std::int32_t tick = PixelToTick(point.x);
    const std::int64_t t = UTicksOf(tick);
    if (point.y >= 0 && point.y < GetRowHeight() && InView(tick) &&
        ruler_edits::HitsMarker(seq, t, UTicksOf(TicksOfPixels(2 * GetUnitWidth())))) {
        CMarkerMap* markers = seq->GetMarkerMap();
        const int index = markers->FindMarkerAtOrBefore(t);
        // The dialog edits a copy, and the map changes through CModifyMarker once the dialog is
        // accepted.
        CMarker marker = *markers->GetMarker(index);
        if (EditMarkerDialog(markers, &marker, Doc(), this))
            CModifyMarker::Execute(seq, index, marker, this);
        return;
    }
    CMenu menu;
    if (!menu.Attach(::LoadMenuW(nullptr, MAKEINTRESOURCEW(kContextMenu))))
        return;
    // TrackPopupMenu needs the popup inside the loaded menu. The main window, if there is one,
    // owns it and receives the chosen command.
    if (HMENU popup = ::GetSubMenu(menu.GetSafeHmenu(), 0)) {
        CWnd* main = AfxGetMainWnd();
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, main ? main->GetSafeHwnd() : GetSafeHwnd(),
                         nullptr);
    }
    menu.DestroyMenu();
}
