// The track view's time ruler under the mouse and keys: clicks in the time row set the now time,
// drags there select a time range over the track view's tracks (Shift or Ctrl moves the nearer
// end), the marker row adds, moves, copies, edits and deletes markers, drags the loop, punch and
// aux flags, and selects the span between markers; Tab cycles between overlapping flags during a
// drag and Escape ends it. Every time a gesture makes goes through the ruler's snap grid. A press
// goes first to the clips pane's active tools that take presses from the ruler (the scrub tool);
// one that holds it gets the moves and the release with the ruler as the view, so dragging along
// the ruler scrubs the project with every shown track heard; Escape (or any other end of the
// ruler's drag) cancels such a gesture.
#include <algorithm>
#include <cstdint>

#include "foundation/ui/drawing.h"
#include "interfaces/project_document.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/time/marker_map.h"
#include "model/time/xtime.h"
#include "model/undo/marker_records.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/transport_commands.h"
#include "ui/views/clips/base/mouse_tool.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/time/marker_dlg.h"
#include "ui/views/time/ruler_edits.h"
#include "ui/views/time/x_time_ruler_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// Pixels of sideways movement that turn a press on a flag into a drag. OnMouseMove tests for at
// least this much, so a press at x 100 is still a click at 102 and becomes a drag at 103.
// Selection drags in the time row do not wait for it.
constexpr int kDragThreshold = 3;

// GetKeyState sets the top bit while the key is down, which makes the returned SHORT negative.
bool CtrlHeld() { return ::GetKeyState(VK_CONTROL) < 0; }

}  // namespace

bool CXTimeRulerView::IsPlaying() const { return shell::IsTransportPlaying() != FALSE; }
bool CXTimeRulerView::IsRecording() const { return shell::IsTransportRecording() != FALSE; }

void CXTimeRulerView::ShowCursor(UINT id) {
    // With no handle for the id the arrow is shown, so the shape set before does not linger.
    HCURSOR cursor = GetCursorHandle(id);
    ::SetCursor(cursor ? cursor : ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
}

// ---------------------------------------------------------------- hit tests

bool CXTimeRulerView::InTimeView(std::int64_t t) {
    // Both edges count as inside. The hit tests ask this first, so a flag scrolled out of view
    // cannot be caught by its tolerance alone.
    const std::int64_t origin = m_scale.GetOrigin();
    return t >= origin && t <= origin + m_scale.PixelToTime(ClientWidth());
}

bool CXTimeRulerView::HitAux(std::int64_t t) {
    // The reach is given in pixels and turned into time at the current zoom, so a flag is as easy
    // to grab zoomed out as zoomed in. The marker and loop tests use the same two unit widths.
    return InTimeView(t) && ruler_edits::HitsAux(Seq(), t, m_scale.PixelToTime(2 * GetUnitWidth()));
}

bool CXTimeRulerView::HitMarker(std::int64_t t) {
    return InTimeView(t) && ruler_edits::HitsMarker(Seq(), t, m_scale.PixelToTime(2 * GetUnitWidth()));
}

bool CXTimeRulerView::HitLoop(std::int64_t t) {
    if (!InTimeView(t))
        return false;
    // The handle returned tells which end was caught and goes into m_handle, from where
    // SetLoopEdge passes it on at release. A miss leaves m_handle as it was. A caller that merely
    // probes, such as the hover test in OnMouseMove, has to put the old value back itself.
    const int handle = ruler_edits::HitLoopHandle(Seq(), t, m_scale.PixelToTime(2 * GetUnitWidth()));
    if (handle)
        m_handle = handle;
    return handle != 0;
}

bool CXTimeRulerView::HitPunch(std::int64_t t) {
    if (!InTimeView(t))
        return false;
    // The punch ends are caught within one unit width, half the reach of the other flags.
    const int handle = ruler_edits::HitPunchHandle(Seq(), t, m_scale.PixelToTime(GetUnitWidth()));
    if (handle)
        m_handle = handle;
    return handle != 0;
}

// ---------------------------------------------------------------- XOR feedback

void CXTimeRulerView::DrawDragLine(int x) {
    // With snapping on, the line stands where a release would land rather than under the pointer.
    // Its pixels are inverted, so a second call with the same x removes it. That works only while
    // the origin and the grid stay the same, which is why OnMouseMove erases the line before it
    // scrolls.
    if (m_snap.IsEnabled())
        x = std::max(0, X(m_snap.SnapTime(PointerTime(x), FALSE)));
    CClientDC dc(this);
    HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    const HGDIOBJ old = dc.SelectObject(pen);
    // R2_NOT inverts what is on the window and ignores the pen's colour, so the line shows on any
    // background and needs no saved pixels.
    const int rop = dc.SetROP2(R2_NOT);
    dc.MoveTo(x, 0);
    dc.LineTo(x, 2 * GetRowHeight());
    dc.SetROP2(rop);
    dc.SelectObject(old);
    ::DeleteObject(pen);
}

void CXTimeRulerView::InvertSelectionBand(const RECT& band, bool snap) {
    // A drag can run leftwards, so the band's left may lie right of its right; the ends are sorted
    // here and the caller's rectangle keeps its fixed end. Inverting twice restores the pixels, so
    // each draw must be matched by one erase with the same rectangle at the same origin.
    std::int64_t left = PointerTime(std::min(band.left, band.right));
    std::int64_t right = PointerTime(std::max(band.left, band.right));
    if (snap) {
        // A time before zero is cut off ahead of the snap. OnLButtonUp does the same with its left
        // end, so the range selected on release is the one that was shown.
        left = m_snap.SnapTime(std::max<std::int64_t>(left, 0), FALSE);
        right = m_snap.SnapTime(right, FALSE);
    }
    const int rowH = GetRowHeight();
    const RECT r{std::max(0, X(left)), rowH, X(right), 2 * rowH};
    if (r.right <= r.left)
        return;
    CClientDC dc(this);
    dc.InvertRect(&r);
}

void CXTimeRulerView::InvalidateBelowMarkerRow() {
    RECT r{};
    ::GetClientRect(GetSafeHwnd(), &r);
    r.top = GetRowHeight();
    ::InvalidateRect(GetSafeHwnd(), &r, TRUE);
}

// ---------------------------------------------------------------- the clips pane's tools

bool CXTimeRulerView::OfferPressToPaneTools(UINT flags, POINT point) {
    // Cleared first, so that a press no tool keeps leaves no id behind for PressTool to find.
    m_pressToolId = 0;
    CTrackViewFrame* frame = GetOwnerFrame();
    auto* clips = frame ? dynamic_cast<CClipsView*>(frame->GetClipsView()) : nullptr;
    if (!clips)
        return false;
    for (CMouseTool* tool : clips->GetActiveTools()) {
        if (!tool->TakesLinkedPanePresses())
            continue;
        // A tool has no return value to say whether it wants the press: it is handed the press and
        // then asked if it holds it. The first one that does wins, and the tools after it are not
        // offered the press.
        tool->OnLButtonDown(this, flags, point);
        if (tool->IsPressed()) {
            // The id is kept instead of the pointer. PressTool looks the tool up again at every
            // use, so a clips view or tool that has gone in the meantime gives null, not a
            // dangling pointer.
            m_pressToolId = tool->GetId();
            return true;
        }
    }
    return false;
}

CMouseTool* CXTimeRulerView::PressTool() const {
    if (m_pressToolId == 0)
        return nullptr;
    CTrackViewFrame* frame = GetOwnerFrame();
    auto* clips = frame ? dynamic_cast<CClipsView*>(frame->GetClipsView()) : nullptr;
    CMouseTool* tool = clips ? clips->GetTool(m_pressToolId) : nullptr;
    // A tool that has let go of its press by itself counts as none, even while m_pressToolId is
    // still set.
    return tool && tool->IsPressed() ? tool : nullptr;
}

// ---------------------------------------------------------------- the left button

void CXTimeRulerView::OnLButtonDown(UINT flags, POINT point) {
    // The clips pane's active tools have the press first; one that then holds it keeps the
    // gesture (the scrub tool, unless the transport runs). A tool that leaves it unheld lets the
    // ruler handle the press as usual.
    if (OfferPressToPaneTools(flags, point))
        return;
    // The grid is rebuilt before the first SnapTime of the gesture; the moves and the release use
    // it without building it again, so that drawing and erasing agree.
    m_snap.Rebuild();
    // OnLButtonUp puts this back to 1 before it tests the capture, which also covers the branches
    // below that return without capturing the mouse.
    m_scrollLineFactor = 4;
    const int rowH = GetRowHeight();
    // Row 0 is the marker row and row 1 the time row; a press further down does nothing.
    const int row = point.y / rowH;
    const std::int64_t pointer = PointerTime(point.x);
    const bool shift = (flags & MK_SHIFT) != 0, ctrl = (flags & MK_CONTROL) != 0;
    IProjectDocument* doc = ProjectDoc();
    if (row == 1) {
        const std::int64_t t = m_snap.SnapTime(pointer, FALSE);
        CSelection* selection = doc ? doc->GetSelection() : nullptr;
        if (!shift && !ctrl) {
            // The band painted for the current selection goes while the new one is dragged.
            if (selection) {
                RECT band{X(selection->GetFrom().GetTicks64()), rowH, X(selection->GetThru().GetTicks64()), 2 * rowH};
                RECT client{};
                ::GetClientRect(GetSafeHwnd(), &client);
                // The same clamping as in OnDraw. The two must agree to the pixel, or this
                // inversion would leave slivers of the old band behind.
                band.left = std::clamp<int>(band.left, 0, client.right);
                band.right = std::clamp<int>(band.right, band.left, client.right);
                if (band.right > band.left) {
                    CClientDC dc(this);
                    dc.InvertRect(&band);
                }
            }
            // The left is the end that stays put and the right follows the pointer. The band
            // starts with no width, which InvertSelectionBand does not draw, so the erase at the
            // first move has nothing to undo.
            m_dragRect = RECT{X(t), rowH, X(t), 2 * rowH};
            m_dragKind = kSelecting;
            ::SetCapture(GetSafeHwnd());
            SetFocus();
        } else if (selection) {
            std::int64_t from = selection->GetFrom().GetTicks64(), thru = selection->GetThru().GetTicks64();
            // The midpoint decides which end moves. With a range of 100 to 200, a click at 140 or
            // 150 moves the start and one at 160 the end. Clicks outside widen the range: 50
            // becomes the new start, 250 the new end.
            if (t <= (from + thru) / 2)
                from = t;
            else
                thru = t;
            SelectTimeRange(from, thru);
            InvalidateBelowMarkerRow();
        }
        return;
    }
    if (row != 0)
        return;
    // Forgets the end caught by an earlier gesture; HitLoop or HitPunch below sets it again when
    // one of them is hit.
    m_handle = 0;
    // The order of the tests settles which flag takes a press where several overlap; Tab can
    // change the choice later through CycleHit. The raw pointer time is tested, not the snapped
    // one, because flags need not lie on the grid.
    if (HitMarker(pointer)) {
        CMarkerMap* markers = Seq()->GetMarkerMap();
        m_selMarker = markers->FindMarkerAtOrBefore(pointer);
        // Where the aux flag overlaps a marker, aux gets the press, but m_selMarker already names
        // the marker, so cycling to it during the drag has an index to move.
        m_dragKind = HitAux(pointer) ? kAuxPressed : kMarkerPressed;
    } else if (HitAux(pointer)) {
        if (!IsPlaying())
            m_dragKind = kAuxPressed;
    } else if (HitLoop(pointer)) {
        if (!IsRecording())
            m_dragKind = kLoopPressed;
    } else if (HitPunch(pointer)) {
        if (!IsRecording())
            m_dragKind = kPunchPressed;
    } else if (ctrl) {
        // No marker is selected, which makes the release add a new one whether or not the mouse
        // was dragged.
        m_selMarker = -1;
        m_dragKind = kMarkerPressed;
    } else {
        // A plain click between flags is finished here. Nothing is captured, so the release that
        // follows only runs EndDrag.
        SelectSpan(pointer);
        m_selMarker = -1;
        m_dragKind = kIdle;
        return;
    }
    ::SetCapture(GetSafeHwnd());
    SetFocus();
    // Both start at the press: m_downX for measuring the threshold and for placing a clicked
    // marker, m_lastLineX as the place of the drag line, which is not drawn yet.
    m_lastLineX = m_downX = point.x;
    ShowCursor(m_selMarker == -1 || ctrl ? kCursorAddMarker : kCursorMarkerPressed);
    // Brings pending painting to the window now. A repaint between two inversions would wipe the
    // first, and the second would then draw the line instead of erasing it.
    UpdateWindow();
}

void CXTimeRulerView::SelectSpan(std::int64_t t) {
    CSeq* seq = Seq();
    IProjectDocument* doc = ProjectDoc();
    if (!seq || !doc)
        return;
    std::int64_t a = 0, b = 0;
    // The span's ends come from the flags around the click and are selected as found, without
    // snapping. If there is no span, the user hears a beep and the selection stays.
    if (!ruler_edits::FindClickSpan(seq, t, &a, &b)) {
        ::MessageBeep(0);
        return;
    }
    if (CSelection* selection = doc->GetSelection()) {
        ITimeServer* server = seq->GetTimeServer();
        const CXTime from(server, a), thru(server, b);
        selection->SetTimeRange(&from, &thru, 0);
    }
    Invalidate(TRUE);
    doc->NotifySelectionChanged(this);
}

void CXTimeRulerView::OnMouseMove(UINT flags, POINT point) {
    const std::int64_t pointer = PointerTime(point.x);
    if (CTrackViewFrame* frame = GetOwnerFrame())
        frame->ShowCursorTimeTip(pointer);
    const HWND hwnd = GetSafeHwnd();
    if (::GetCapture() != hwnd) {
        if (point.y / GetRowHeight() == 0) {
            // HitLoop and HitPunch overwrite m_handle on a hit. Hovering must not change it, so it
            // is saved and put back around the tests.
            const std::int32_t handle = m_handle;
            const bool flag = HitAux(pointer) || HitMarker(pointer) || HitLoop(pointer) || HitPunch(pointer);
            m_handle = handle;
            ShowCursor(flag ? kCursorOverFlag : kCursorMarkerRow);
        } else {
            ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
        }
        return;
    }
    // A gesture held by a tool ends here, before the ruler's own drag lines and edge scrolling
    // come into play.
    if (CMouseTool* tool = PressTool()) {
        tool->OnMouseMove(this, flags, point);
        return;
    }
    const bool moved = std::abs(point.x - m_downX) >= kDragThreshold;
    switch (m_dragKind) {
        case kSelecting:
            InvertSelectionBand(m_dragRect, true);
            break;
        case kAuxPressed:
            ShowCursor(kCursorAuxDrag);
            if (!moved)
                return;
            m_dragKind = kAuxDragging;
            break;
        case kMarkerPressed:
            // The key is read afresh at each move, so the cursor switches between moving and
            // adding as Ctrl goes down or up. What really happens is decided by Ctrl at the
            // release.
            ShowCursor(!CtrlHeld() && m_selMarker != -1 ? kCursorMoveMarker : kCursorAddMarker);
            if (!moved)
                return;
            // The pressed kinds leave the switch without erasing, since no line is on the window
            // yet; the first one is drawn at the bottom of this method.
            m_dragKind = kMarkerDragging;
            break;
        case kLoopPressed:
            ShowCursor(kCursorLoopDrag);
            if (!moved)
                return;
            m_dragKind = kLoopDragging;
            break;
        case kPunchPressed:
            ShowCursor(kCursorPunchDrag);
            if (!moved)
                return;
            m_dragKind = kPunchDragging;
            break;
        case kAuxDragging:
        case kMarkerDragging:
        case kLoopDragging:
        case kPunchDragging:
            // Removes the line at its old place before any scrolling, because afterwards the same
            // x would stand for another time.
            DrawDragLine(m_lastLineX);
            break;
        default:
            return;
    }
    // Past an edge the column scrolls a line (four times the usual while the button is held).
    std::int64_t dx = 0;
    RECT client{};
    ::GetClientRect(hwnd, &client);
    auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent());
    const std::int64_t before = m_scale.GetOrigin();
    // Scrolling left stops at time zero. In the scroll code the low byte is the horizontal
    // command, and 0xFF in the high byte asks for no vertical scrolling.
    if (splitter && before > 0 && point.x < 0)
        splitter->DoScroll(this, 0xFF00u | SB_LINELEFT, TRUE);
    else if (splitter && point.x > client.right)
        splitter->DoScroll(this, 0xFF00u | SB_LINERIGHT, TRUE);
    dx = m_scale.TimeToPixel16(m_scale.GetOrigin() - before);
    if (dx != 0) {
        UpdateLinkedPanes(m_scale.GetOrigin());
        // The fixed end is held in pixels, so it has to move against the scroll to stay at its
        // time: if the origin advances by 40 pixels, a left of 200 becomes 160. The right end is
        // set from the pointer just below.
        if (m_dragKind == kSelecting)
            m_dragRect.left -= static_cast<int>(dx);
    }
    if (m_dragKind == kSelecting) {
        m_dragRect.right = point.x;
        InvertSelectionBand(m_dragRect, true);
    } else {
        m_lastLineX = std::max(0, static_cast<int>(point.x));
        DrawDragLine(m_lastLineX);
    }
    if (dx != 0)
        TrackMouseHold(hwnd, nullptr, 100);
}

void CXTimeRulerView::OnLButtonUp(UINT flags, POINT point) {
    m_scrollLineFactor = 1;
    if (::GetCapture() != GetSafeHwnd()) {
        EndDrag();
        return;
    }
    if (CMouseTool* tool = PressTool()) {
        // The release ends the tool's gesture (a scrub moves the now time to where it stopped).
        m_pressToolId = 0;
        // The id is already cleared, so if the tool's release leads to EndDrag, PressTool finds
        // nothing there and the finished gesture is not cancelled.
        tool->OnLButtonUp(this, flags, point);
        return;
    }
    // Taken at the release, so Ctrl pressed or let go during a drag still changes a move into a
    // copy or back.
    const bool ctrl = (flags & MK_CONTROL) != 0;
    const int x = std::max(0, static_cast<int>(point.x));
    const std::int64_t T = m_snap.SnapTime(PointerTime(x), FALSE);
    const std::int32_t kind = m_dragKind;
    // EndDrag erases the line of a dragging kind. The line is erased just below, and a second
    // inversion would bring it back, so the kind is made idle first. A selection keeps its kind,
    // which makes EndDrag repaint the time row.
    if (kind != kSelecting)
        m_dragKind = kIdle;
    if (kind == kAuxDragging || kind == kMarkerDragging || kind == kLoopDragging || kind == kPunchDragging)
        DrawDragLine(m_lastLineX);  // erased
    switch (kind) {
        case kSelecting: {
            RECT band = m_dragRect;
            if (band.left > band.right)
                std::swap(band.left, band.right);
            std::int64_t t1 = PointerTime(band.left);
            t1 = m_snap.SnapTime(t1 > 0 ? t1 : 0, FALSE);
            const std::int64_t t2 = m_snap.SnapTime(PointerTime(band.right), FALSE);
            InvertSelectionBand(m_dragRect, true);
            // Ends that snap to the same time count as a click, even if the mouse moved a little.
            // A click sets the now time, but not while recording and not when it is there already.
            if (t1 != t2) {
                SelectTimeRange(t1, t2);
                InvalidateBelowMarkerRow();
            } else if (!IsRecording() && t1 != m_nowTime) {
                SetNowTime(t1);
            }
            break;
        }
        case kAuxDragging:
            SetNowTime(T);  // the aux time follows
            break;
        case kMarkerPressed:
            // A click without Ctrl on an existing marker changes nothing.
            if (ctrl || m_selMarker == -1) {
                ::ReleaseCapture();
                // Placed at the press, not at the release, which may be up to two pixels away.
                AddMarkerAt(m_snap.SnapTime(PointerTime(m_downX), FALSE));
            }
            break;
        case kMarkerDragging:
            if (!ctrl && m_selMarker != -1) {
                MoveMarkerTo(T);
            } else {
                ::ReleaseCapture();
                AddMarkerAt(T);  // a copy of the pressed marker
            }
            break;
        case kLoopDragging:
            SetLoopEdge(T);
            break;
        case kPunchDragging:
            SetPunchEdge(T);
            break;
        default:
            break;
    }
    EndDrag();
}

// Every gesture of the ruler's own ends here, finished or broken off. Whatever is still inverted
// is removed according to m_dragKind, and nothing is applied, so Escape leaves the flags where
// they were. Calling it again when idle only resets the fields and the focus.
void CXTimeRulerView::EndDrag() {
    m_scrollLineFactor = 1;
    // A tool's gesture ended this way (Escape, Delete, a cancelled mode) is cancelled: a scrub
    // stops without moving the now time and gives every track its sound back.
    if (CMouseTool* tool = PressTool())
        tool->CancelDrag(this);
    m_pressToolId = 0;
    if (::GetCapture()) {
        ::ReleaseCapture();
        if (m_dragKind == kSelecting)
            InvalidateBelowMarkerRow();
        else if (m_dragKind == kAuxDragging || m_dragKind == kMarkerDragging || m_dragKind == kLoopDragging ||
                 m_dragKind == kPunchDragging)
            DrawDragLine(m_lastLineX);
        m_dragKind = kIdle;
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
    }
    m_dragKind = kIdle;
    m_handle = 0;
    // The press gave the ruler the focus; the frame gets it back if its window still exists.
    if (CTrackViewFrame* frame = GetOwnerFrame(); frame && frame->GetSafeHwnd())
        frame->SetFocus();
}

// ---------------------------------------------------------------- markers, loop and punch

void CXTimeRulerView::AddMarkerAt(std::int64_t t) {
    ruler_edits::AddMarkerAt(Seq(), static_cast<CBaseDocument*>(Doc()), this, m_selMarker, IsPlaying(), t, this);
}

void CXTimeRulerView::MoveMarkerTo(std::int64_t t) {
    ruler_edits::MoveMarkerTo(Seq(), m_selMarker, t, this);
}

void CXTimeRulerView::DeleteMarker(int index) {
    if (CSeq* seq = Seq())
        CRemoveMarker::Execute(seq, index, this);
}

void CXTimeRulerView::SetLoopEdge(std::int64_t t) {
    // m_handle names the end being dragged. It goes by address, so the helper can change which end
    // that is.
    ruler_edits::DragLoopHandle(Seq(), ProjectDoc(), &m_handle, t);
}

void CXTimeRulerView::SetPunchEdge(std::int64_t t) {
    ruler_edits::DragPunchHandle(Seq(), &m_handle, t);
}

// ---------------------------------------------------------------- flag cycling and keys

void CXTimeRulerView::CycleHit(POINT point) {
    if (m_dragKind < kAuxPressed || m_dragKind > kPunchDragging)
        return;
    const std::int64_t t = PointerTime(point.x);
    // Kinds in cycle order: aux 0, marker 1, loop 2, punch 3.
    const int current = (m_dragKind - kAuxPressed) / 2;
    // This counts on the kinds lying in pairs, pressed then dragging, in the order aux, marker,
    // loop, punch. A dragged marker has offset 3, so current is 1 and parity 1; if the loop is hit
    // next, the offset becomes 2 * 2 + 1 = 5, a dragged loop. The parity carries the state of the
    // drag over.
    const int parity = (m_dragKind - kAuxPressed) % 2;
    static constexpr UINT kCursors[4] = {kCursorAuxDrag, kCursorMoveMarker, kCursorLoopDrag, kCursorPunchDrag};
    // The three other kinds are tried in turn, and the first one under the pointer takes over. If
    // none is there, the drag goes on unchanged.
    for (int step = 1; step < 4; ++step) {
        const int kind = (current + step) % 4;
        const std::int32_t handle = m_handle;
        const bool hit = kind == 0 ? HitAux(t) : kind == 1 ? HitMarker(t) : kind == 2 ? HitLoop(t) : HitPunch(t);
        if (!hit) {
            m_handle = handle;
            continue;
        }
        m_dragKind = kAuxPressed + 2 * kind + parity;
        ShowCursor(kCursors[kind]);
        return;
    }
}

void CXTimeRulerView::UpdateMarkerCursor(bool ctrlDown) {
    if (m_dragKind != kMarkerPressed && m_dragKind != kMarkerDragging)
        return;
    const UINT id = !ctrlDown && m_selMarker != -1 ? kCursorMoveMarker : kCursorAddMarker;
    HCURSOR cursor = GetCursorHandle(id);
    // A held key repeats its message, so nothing is done when the cursor is already right.
    if (cursor && cursor != ::GetCursor()) {
        ::SetCursor(cursor);
        POINT p{};
        ::GetCursorPos(&p);
        ::SetCursorPos(p.x, p.y);
    }
}

void CXTimeRulerView::OnKeyDown(UINT key) {
    if (key == VK_CONTROL) {
        UpdateMarkerCursor(true);
    } else if (key == VK_DELETE) {
        POINT p{};
        ::GetCursorPos(&p);
        ::ScreenToClient(GetSafeHwnd(), &p);
        const std::int64_t t = PointerTime(p.x);
        if (p.y / GetRowHeight() == 0 && HitMarker(t))
            DeleteMarker(Seq()->GetMarkerMap()->FindMarkerAtOrBefore(t));
        // Delete also ends a drag in progress, whether or not a marker was removed.
        EndDrag();
    }
}

BOOL CXTimeRulerView::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_DELETE && msg->hwnd == GetSafeHwnd()) {
        POINT p{};
        ::GetCursorPos(&p);
        ::ScreenToClient(GetSafeHwnd(), &p);
        // Delete is taken here, ahead of the normal key handling, only during a drag or over a
        // marker; elsewhere it goes on to the base class. The test for p.y >= 0 is needed because
        // integer division rounds towards zero: -5 / 16 is 0 and would pass for the marker row.
        if (::GetCapture() == GetSafeHwnd() || (p.y >= 0 && p.y / GetRowHeight() == 0 && HitMarker(PointerTime(p.x)))) {
            OnKeyDown(VK_DELETE);
            return TRUE;
        }
    }
    return CView::PreTranslateMessage(msg);
}

void CXTimeRulerView::OnKeyUp(UINT key) {
    if (key == VK_TAB) {
        if (::GetCapture()) {
            POINT p{};
            ::GetCursorPos(&p);
            ::ScreenToClient(GetSafeHwnd(), &p);
            CycleHit(p);
        }
    } else if (key == VK_CONTROL) {
        UpdateMarkerCursor(false);
    } else if (key == VK_ESCAPE) {
        EndDrag();
    }
}

void CXTimeRulerView::OnContextMenu(POINT screen) {
    POINT point = screen;
    ::ScreenToClient(GetSafeHwnd(), &point);
    // During a drag the right button does what Tab does, and no menu opens.
    if (::GetCapture()) {
        CycleHit(point);
        return;
    }
    CSeq* seq = Seq();
    if (!seq)
        return;
    const std::int64_t t = PointerTime(point.x);
    if (point.y / GetRowHeight() == 0 && HitMarker(t)) {
        CMarkerMap* markers = seq->GetMarkerMap();
        const int index = markers->FindMarkerAtOrBefore(t);
        // The dialog works on a copy, so cancelling it leaves the map untouched; an accepted copy
        // is applied through CModifyMarker.
        CMarker marker = *markers->GetMarker(index);
        if (EditMarkerDialog(markers, &marker, static_cast<CBaseDocument*>(Doc()), this))
            CModifyMarker::Execute(seq, index, marker, this);
        return;
    }
    CTrackViewFrame* frame = GetOwnerFrame();
    if (!IsPlaying() && frame && frame->GetSetNowOnRightClick()) {
        const std::int64_t T = m_snap.SnapTime(t, FALSE);
        // Compared in whole ticks, rounded by the top bit of the fraction, so a time that rounds
        // to the present now tick does not set it again.
        if (((T >> 16) + ((T >> 15) & 1)) != seq->GetNowWholeTicks())
            SetNowTime(T);
    }
    CMenu menu;
    if (!menu.Attach(::LoadMenuW(nullptr, MAKEINTRESOURCEW(kContextMenu))))
        return;
    if (HMENU popup = ::GetSubMenu(menu.GetSafeHmenu(), 0)) {
        // The menu's owner receives the chosen command, so that is the main window, or the ruler
        // if there is none.
        CWnd* main = AfxGetMainWnd();
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, main ? main->GetSafeHwnd() : GetSafeHwnd(),
                         nullptr);
    }
    // A loaded menu that belongs to no window has to be destroyed by hand; its popup goes with it.
    menu.DestroyMenu();
}
