/*
 * Runs the mouse gestures that select notes, drag the selection and zoom to a rectangle. A press
 * on empty space starts a band; a press on a note waits as kPending until movement or the hold
 * timer turns it into a drag. Moves only redraw the band or ghost; OnLButtonUp ends the gesture
 * through endBand or endDrag, and cancel arrives there too, as a code in flags. Both shapes are
 * drawn by inversion, so the old one must be drawn again before its rectangle, the zoom axis or
 * the scroll position changes. The selection itself belongs to the document.
 */
#include "ui/views/midi/note_tool_select.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "interfaces/time_ruler.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "interfaces/time_server.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/cut_delete.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/drag_drop_edit.h"
#include "ui/commands/selection.h"
#include "ui/framework/controls/chk_bit.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/note_grid.h"

namespace {

HCURSOR ntsCursor(std::uintptr_t id) {
    return ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(id));
}

// A band dragged up or left has its edges swapped, while the tick and row tests need them in
// order. Corners (200, 80) and (50, 120) become left 50, top 80, right 200, bottom 120.
RECT ntsNormal(const RECT& r) {
    return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

// Null when there is no document or its selection is of another class; callers then leave the
// selection alone.
CTrkEvtSelection* ntsSelection(CNoteGridView* view) {
    CQuorvaneDoc* doc = view->GetProjectDocument();
    return doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
}

// The listed tracks the tools may touch (shown on the grid, not locked), still in the project.
// A listed track gone from the project is passed over.
template <typename Visit>
void ntsForEachNoteStream(CNoteGridView* view, Visit visit) {
    CPianoRollViewFrame* frame = view->GetFrame();
    CQuorvaneDoc* doc = view->GetProjectDocument();
    if (!frame || !doc)
        return;
    for (std::int32_t id : frame->GetTrackList()) {
        if (!view->IsToolTrack(id))
            continue;
        CTrack* track = doc->GetTrackById(id);
        if (!track)
            continue;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (stream && stream->IsStreamClass(0))
                visit(id, stream);
        }
    }
}

std::int32_t ntsDuration(const CEvent& e) {
    CXTime d;
    e.GetDurationTime(d, false);
    return d.GetTick();
}

}  // namespace

CNoteToolSelect::CNoteToolSelect()
    : CNoteTool(kSelectId, ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW))),
      m_moveCursor(ntsCursor(1342)),
      m_copyCursor(ntsCursor(1343)),
      m_zoomCursor(ntsCursor(1358)) {}

CNoteToolSelect::~CNoteToolSelect() = default;

// While the mouse is captured the drag's move or copy cursor has to stay. This is why OnLButtonUp
// releases the capture before it calls this.
void CNoteToolSelect::SetCursor() {
    if (!::GetCapture())
        CNoteTool::SetCursor();
}

// Decides between band and drag, and settles the selection at once. Pressing an already selected
// note keeps the others selected, so a group can be dragged by any of its notes. Shift, Ctrl and
// zoom mode also keep the existing selection.
void CNoteToolSelect::OnLButtonDown(CWnd* wnd, UINT flags, POINT pt) {
    CNoteTool::OnLButtonDown(wnd, flags, pt);
    CNoteGridView* view = Grid(wnd);
    CTrkEvtSelection* selection = view ? ntsSelection(view) : nullptr;
    if (!view || !selection)
        return;
    CStream* stream = nullptr;
    std::int32_t index = -1;
    std::int32_t tick = 0;
    const int hit = view->HitTestNote(pt.x, pt.y, &stream, &index, &tick);
    const bool addKeys = (flags & (MK_SHIFT | MK_CONTROL)) != 0;
    const bool zoom = view->IsZoomMode();
    bool changed = false;
    m_changed = false;
    m_ghostShown = false;
    if (hit == 0 || !stream) {
        m_state = kBand;
        ::SetCapture(view->m_hWnd);
        if (!addKeys && !zoom) {
            view->InvalidateSelectedNotes();
            selection->SelectNone();
            changed = true;
        }
        m_rect = RECT{pt.x, pt.y, pt.x, pt.y};
        ::UpdateWindow(view->m_hWnd);
    } else {
        // Kept for the release: a Ctrl click deselects only a note that was selected before the
        // press, otherwise it would undo the selection made just below.
        m_wasSelected = selection->IsEventSelectedIgnoringRange(stream, index);
        if (!m_wasSelected && !addKeys && !zoom) {
            view->InvalidateSelectedNotes();
            selection->SelectNone();
            changed = true;
        }
        if (!m_wasSelected) {
            selection->SelectEvent(stream, index);
            view->InvalidateEvent(stream, index);
            changed = true;
        }
        m_state = kPending;
        ::SetTimer(view->m_hWnd, kHoldTimer, kHoldMs, nullptr);
        ::SetCapture(view->m_hWnd);
        // The bounding box of the selected notes, searched from the look-back bound.
        RECT box{0, 0, 0, 0};
        bool any = false;
        const std::int32_t from = std::max(0, view->GetLeftTick() - view->GetScanBackTicks());
        ntsForEachNoteStream(view, [&](std::int32_t, CStream* s) {
            for (std::int32_t i = s->FindEventIndexAtTick(from, false); i < s->GetEventCount(); ++i) {
                if (s->ReadEvent(i)->GetKind() != CEvent::NOTE ||
                    !selection->IsEventSelectedIgnoringRange(s, i))
                    continue;
                RECT r{};
                if (!view->GetNoteRect(s, i, &r))
                    continue;
                // UnionRect ignores empty rectangles, so a note with no width or height would drop
                // out of the box. One with left and right both at 40 gets right 41.
                r.right = std::max(r.right, r.left + 1);
                r.bottom = std::max(r.bottom, r.top + 1);
                if (!any)
                    box = r;
                else
                    ::UnionRect(&box, &box, &r);
                any = true;
            }
        });
        m_rect = box;
        m_startLeft = box.left;
        m_startTop = box.top;
        // The distance in pixels from the snapped position to the real left edge: a box at 103
        // whose snapped tick is drawn at 96 gives 7. DrawDragGhost adds it back when grid snap is
        // off, and endDrag takes it out when grid snap is on.
        m_dragOffset = box.left - view->TickToX(view->SnappedTickAtX(box.left));
        // Where in the box the pointer holds it: a press at (130, 60) on a box at (100, 40) gives
        // (30, 20). Later moves subtract this to find the box's new corner.
        m_grab = POINT{pt.x - box.left, pt.y - box.top};
        ::UpdateWindow(view->m_hWnd);
        m_allowH = m_allowV = true;
        // Shift locks the drag to one direction, chosen by the part of the note that was hit:
        // parts 1 and 2 allow only time, part 3 only pitch.
        if (::GetKeyState(VK_SHIFT) & 0x8000) {
            if (hit == 1 || hit == 2)
                m_allowV = false;
            else if (hit == 3)
                m_allowH = false;
        }
    }
    if (changed) {
        // Remembered so that the release repaints and notifies once more, even if it changes
        // nothing itself.
        m_changed = true;
        if (CQuorvaneDoc* doc = view->GetProjectDocument())
            doc->NotifySelectionChanged(nullptr);
    }
}

void CNoteToolSelect::OnRButtonDown(CWnd* wnd, UINT flags, POINT pt) {
    CNoteTool::OnRButtonDown(wnd, flags, pt);
    CNoteGridView* view = Grid(wnd);
    if (!view || !(flags & MK_LBUTTON))
        return;
    // The band's shape depends on the zoom axis, so it is removed under the old axis and drawn
    // again under the new one. The axis cycles 0, 1, 2 and back to 0.
    if (m_state == kBand)
        DrawRubberBand(view, m_rect);
    view->SetZoomAxis((view->GetZoomAxis() + 1) % 3);
    if (m_state == kBand)
        DrawRubberBand(view, m_rect);
}

// Holding the button still starts the drag without any movement. The timer works once, as each
// call that finds a grid kills it. The ghost is flagged as shown so that the next move removes it
// first.
void CNoteToolSelect::OnTimer(CWnd* wnd, UINT_PTR id) {
    CNoteGridView* view = Grid(wnd);
    if (!view)
        return;
    if (id == kHoldTimer) {
        if (view->IsZoomMode()) {
            if (m_zoomCursor)
                ::SetCursor(m_zoomCursor);
        } else if (m_state == kPending) {
            m_state = kDragging;
            HCURSOR c = (::GetKeyState(VK_CONTROL) & 0x8000) ? m_copyCursor : m_moveCursor;
            if (c)
                ::SetCursor(c);
            DrawDragGhost(view, m_rect);
            m_ghostShown = true;
        }
    }
    ::KillTimer(view->m_hWnd, kHoldTimer);
}

void CNoteToolSelect::OnMouseMove(CWnd* wnd, UINT flags, POINT pt) {
    CNoteTool::OnMouseMove(wnd, flags, pt);
    CNoteGridView* view = Grid(wnd);
    if (!view)
        return;
    if (::GetCapture() != view->m_hWnd) {
        if (view->IsZoomMode() && m_zoomCursor) {
            ::SetCursor(m_zoomCursor);
        } else if (::GetKeyState(VK_SHIFT) & 0x8000) {
            // Previews the direction a Shift drag from this point would be locked to.
            const int hit = view->HitTestNote(pt.x, pt.y, nullptr, nullptr, nullptr);
            if (hit == 1 || hit == 2)
                ::SetCursor(ntsCursor(IDC_SIZEWE));
            else if (hit == 3)
                ::SetCursor(ntsCursor(IDC_SIZENS));
            else
                SetCursor();
        } else {
            SetCursor();
        }
        return;
    }
    int x = pt.x;
    int y = pt.y;
    if (m_state == kPending || m_state == kDragging) {
        // Pins the locked coordinate to where the grab began, so the box comes out at its starting
        // edge whatever the pointer does.
        if (!m_allowH)
            x = m_startLeft + m_grab.x;
        if (!m_allowV)
            y = m_startTop + m_grab.y;
    }
    if (m_state == kPending) {
        // With snap on, small jitter during a click does not start a drag: both distances must
        // stay within kDragThreshold for the press to remain pending. With snap off the first move
        // starts it. No ghost is on screen yet, so this branch has none to remove.
        if (view->IsSnapOn() && std::abs(x - m_grab.x - m_rect.left) <= kDragThreshold &&
            std::abs(y - m_grab.y - m_rect.top) <= kDragThreshold)
            return;
        m_state = kDragging;
        HCURSOR c = (flags & MK_CONTROL) ? m_copyCursor : m_moveCursor;
        if (c)
            ::SetCursor(c);
    } else if (m_state == kBand) {
        // Removed before any scrolling below, because a scroll would carry the inverted pixels
        // away from m_rect. On the first move the band has no size yet.
        DrawRubberBand(view, m_rect);
    } else if (m_state == kDragging) {
        if (m_ghostShown)
            DrawDragGhost(view, m_rect);
        m_ghostShown = false;
    } else {
        return;
    }

    RECT client{};
    ::GetClientRect(view->m_hWnd, &client);
    int dx = 0;
    int dy = 0;
    if (x < 0) {
        x = 0;
        // dx and dy tell how far the picture moved, not the pointer: scrolling to earlier times
        // shifts the notes right, so dx is positive. They stay 0 when ScrollByLine reports no
        // scroll.
        if (view->ScrollByLine(0xFF00))
            dx = view->TicksToPixels(960);
    } else if (x > client.right) {
        x = client.right - 1;
        if (view->ScrollByLine(0xFF01))
            dx = -view->TicksToPixels(960);
    }
    if (y < 0) {
        y = 0;
        if (view->ScrollByLine(0x00FF))
            dy = view->RowsToPixels(1);
    } else if (y > client.bottom) {
        y = client.bottom - 1;
        if (view->ScrollByLine(0x01FF))
            dy = -view->RowsToPixels(1);
    }
    // Everything held in window pixels follows the picture, so the band's anchor and the drag's
    // origin stay on the same musical place. With dx 40 an anchor at 10 moves to 50. The repaint
    // comes before the new shape is drawn, or it would paint over the inverted pixels.
    if (dx || dy) {
        ::OffsetRect(&m_rect, dx, dy);
        m_startLeft += dx;
        m_startTop += dy;
        m_press.x += dx;
        m_press.y += dy;
        ::UpdateWindow(view->m_hWnd);
    }
    if (m_state == kBand) {
        m_rect.right = x;
        m_rect.bottom = y;
        DrawRubberBand(view, m_rect);
    } else {
        ::OffsetRect(&m_rect, x - m_grab.x - m_rect.left, y - m_grab.y - m_rect.top);
        // The box has just been moved so that the grabbed point lies under the pointer again;
        // drawing comes last, at the rectangle the next move will use to remove it.
        DrawDragGhost(view, m_rect);
        m_ghostShown = true;
        view->ShowPositionTip(ToolTickAtX(view, x), view->YToPitch(y), FALSE);
    }
    if (dx || dy)
        HoldForScroll(view);
}

// The common end of every gesture, which does nothing unless the grid holds the capture. The order
// matters: endBand and endDrag still need m_rect, and endDrag also m_state and m_ghostShown, so
// the state is reset only at the end.
void CNoteToolSelect::OnLButtonUp(CWnd* wnd, UINT flags, POINT pt) {
    CNoteGridView* view = Grid(wnd);
    if (!view || ::GetCapture() != view->m_hWnd)
        return;
    const int x = std::max(0, static_cast<int>(pt.x));
    const int y = std::max(0, static_cast<int>(pt.y));
    const bool zoom = view->IsZoomMode();
    bool changed = m_changed;
    const State state = m_state;
    if (state == kBand) {
        endBand(view, flags, x, y, &changed);
    } else if (state == kPending && flags != kDeleteCode) {
        CTrkEvtSelection* selection = ntsSelection(view);
        CStream* stream = nullptr;
        std::int32_t index = -1;
        std::int32_t tick = 0;
        // A Ctrl click without a drag toggles the note off. The codes travel in flags, so
        // kCancelCode is excluded by name rather than left to the MK_CONTROL bit test.
        if ((flags & MK_CONTROL) && flags != kCancelCode && m_wasSelected && selection &&
            view->HitTestNote(x, y, &stream, &index, &tick) != 0 && stream) {
            selection->DeselectEvent(stream, index);
            view->InvalidateEvent(stream, index);
            changed = true;
        }
    } else if (state == kDragging || state == kPending) {
        endDrag(view, flags, x, y);
    }

    CPianoRollViewFrame* frame = view->GetFrame();
    if (zoom && frame) {
        // The zoom tool is used once: the frame's zoom button goes back to the tool before.
        if (CChkBit* button = dynamic_cast<CChkBit*>(frame->GetControl(ID_PR_ZOOM_TOOL)))
            button->SetCheck(0);
        if (CWnd* host = frame->GetHostWindow())
            ::PostMessageW(host->m_hWnd, WM_COMMAND, ID_PR_ZOOM_TOOL, 0);
    }
    if (changed) {
        if (frame) {
            if (auto* keys = dynamic_cast<CWnd*>(frame->GetKeyboardView()); keys && keys->m_hWnd)
                ::InvalidateRect(keys->m_hWnd, nullptr, FALSE);
        }
        ::InvalidateRect(view->m_hWnd, nullptr, FALSE);
        if (CQuorvaneDoc* doc = view->GetProjectDocument())
            doc->NotifySelectionChanged(nullptr);
    }
    // endDrag may have released the capture already, before running its edit command.
    if (::GetCapture() == view->m_hWnd)
        ::ReleaseCapture();
    if (!zoom)
        SetCursor();
    if (state == kPending)
        ::KillTimer(view->m_hWnd, kHoldTimer);
    m_state = kIdle;
    m_ghostShown = false;
    m_changed = false;
    CNoteTool::OnLButtonUp(wnd, flags, pt);
}

void CNoteToolSelect::endBand(CNoteGridView* view, UINT flags, int x, int y, bool* changed) {
    DrawRubberBand(view, m_rect);
    if (flags == kCancelCode || flags == kDeleteCode)
        return;
    // Built from m_press, which has followed any scrolling, and the release point, rather than
    // from the last band drawn.
    const RECT band = ntsNormal(RECT{m_press.x, m_press.y, x, y});
    if (view->IsZoomMode())
        zoomTo(view, band, changed);
    else
        selectInBand(view, band, (flags & MK_CONTROL) != 0, changed);
}

// A band with both width and height is fitted to the window; one lacking either counts as a click
// and zooms by one step. Axis 1 leaves time alone and axis 2 leaves the rows alone. Ticks and rows
// are read first, since zooming changes what the pixels mean.
void CNoteToolSelect::zoomTo(CNoteGridView* view, const RECT& band, bool* changed) {
    CPianoRollViewFrame* frame = view->GetFrame();
    CQuorvaneDoc* doc = view->GetProjectDocument();
    ITimeRuler* ruler = view->GetRuler();
    if (!frame || !doc)
        return;
    const std::int32_t t1 = view->TickAtX(band.left);
    const std::int32_t t2 = view->TickAtX(band.right);
    const int top = view->GetTopRow();
    const int r1 = view->RowFromY(band.top) + top;
    const int r2 = view->RowFromY(band.bottom) + top;
    const int axis = view->GetZoomAxis();
    // With the transport stopped, the current time moves to the middle of the band: ticks 960 and
    // 2880 give 1920. A running transport is not disturbed.
    if (axis != 1 && !shell::IsTransportRunning() && doc->GetSeq())
        doc->SetNowTime(CXTime(doc->GetSeq()->GetTimeServer(), (t1 + t2) / 2));
    if (band.right > band.left && band.bottom > band.top) {
        if (axis != 1 && ruler && t2 > t1) {
            RECT client{};
            ::GetClientRect(view->m_hWnd, &client);
            // The zoom is pixels per 960 ticks. A window 800 wide showing 3840 ticks needs 800 *
            // 960 / 3840 = 200. Outside the ruler's limits neither zoom nor scroll changes.
            const float zoom = static_cast<float>(client.right) * 960.0f / static_cast<float>(t2 - t1);
            if (zoom >= ITimeRuler::kMinZoom && zoom <= ITimeRuler::kMaxZoom) {
                ruler->SetZoom(zoom);
                ruler->SyncScroll(std::int64_t{t1} << 16, std::int64_t{t2} << 16);
            }
        }
        if (axis != 2) {
            RECT client{};
            ::GetClientRect(view->m_hWnd, &client);
            frame->ZoomToRect(view->GetGridKind(), top, top + view->PixelsToRows(client.bottom),
                              r1, r2);
            frame->ScrollToPitch(view->GetGridKind(), (r1 + r2) / 2);
        }
    } else if (CWnd* host = frame->GetHostWindow()) {
        // Alt at the release turns the click into a zoom out. The commands are posted, so they run
        // after this method has returned, while the scrolling below happens right away.
        const bool out = (::GetKeyState(VK_MENU) & 0x8000) != 0;
        ::PostMessageW(host->m_hWnd, WM_COMMAND, out ? ID_PR_ZOOM_OUT : ID_PR_ZOOM_IN, 0);
        ::PostMessageW(host->m_hWnd, WM_COMMAND, out ? ID_PR_TIME_ZOOM_OUT : ID_PR_TIME_ZOOM_IN, 0);
        frame->ScrollToPitch(view->GetGridKind(), r2);
        if (ruler && doc->GetSeq()) {
            const std::int32_t now = static_cast<std::int32_t>(doc->GetSeq()->GetNowTicks() >> 16);
            // The view is centred on the current time only if that lies outside the visible ticks;
            // the right edge already counts as outside.
            if (now < view->GetLeftTick() || now >= view->GetRightTick())
                ruler->CenterOnTime(std::int64_t{now} << 16);
        }
    }
    *changed = true;
}

// A note has to start inside the band and, except in drum style, end inside it too. For a band
// from 960 to 1920, a note from 1200 to 1680 is taken, while one from 1680 to 2160 is taken only
// in drum style.
void CNoteToolSelect::selectInBand(CNoteGridView* view, const RECT& band, bool ctrl, bool* changed) {
    CTrkEvtSelection* selection = ntsSelection(view);
    if (!selection)
        return;
    const bool hitsOnly = view->IsDrumStyle();
    const std::int32_t t1 = view->TickAtX(band.left);
    const std::int32_t t2 = view->TickAtX(band.right);
    const int top = view->GetTopRow();
    const int r1 = view->RowFromY(band.top) + top;
    const int r2 = view->RowFromY(band.bottom) + top;
    ntsForEachNoteStream(view, [&](std::int32_t, CStream* stream) {
        CXTime first;
        CXTime last;
        stream->GetContentRange(&first, &last, 1);
        const std::int32_t streamEnd = last.GetTick();
        for (std::int32_t i = stream->FindEventIndexAtTick(t1, false); i < stream->GetEventCount(); ++i) {
            CEvent e;
            stream->GetEventAbs(&e, i);
            if (e.GetTick() > t2)
                break;
            if (e.GetKind() != CEvent::NOTE || e.GetTick() < t1)
                continue;
            const int row = view->PitchRow(e.GetKey() & 0x7F);
            if (row < r1 || row > r2)
                continue;
            // The end is cut at the stream's content end, so a tail beyond it does not keep a note
            // out: with the content ending at 1800, the note from 1680 to 2160 counts as ending at
            // 1800.
            const std::int32_t end =
                std::min(e.GetTick() + view->GetDisplayLength(ntsDuration(e)), streamEnd);
            if (end > t2 && !hitsOnly)
                continue;
            // With Ctrl the band inverts each note it takes; without Ctrl it only adds.
            if (selection->IsEventSelectedIgnoringRange(stream, i)) {
                if (!ctrl)
                    continue;
                selection->DeselectEvent(stream, i);
            } else {
                selection->SelectEvent(stream, i);
            }
            view->InvalidateEvent(stream, i);
            *changed = true;
        }
    });
}

// Finishes a drag, or deletes the selection when flags is kDeleteCode. The ghost goes first, while
// the picture it was drawn on is unchanged. A pending press gets here only with the delete code.
void CNoteToolSelect::endDrag(CNoteGridView* view, UINT flags, int x, int y) {
    if (m_ghostShown)
        DrawDragGhost(view, m_rect);
    m_ghostShown = false;
    if (::GetCapture() == view->m_hWnd)
        ::ReleaseCapture();
    CQuorvaneDoc* doc = view->GetProjectDocument();
    CTrkEvtSelection* selection = ntsSelection(view);
    if (flags == kCancelCode || !doc || !selection)
        return;
    if (flags == kDeleteCode) {
        // Nothing is deleted while Ctrl is down or when the selection range is empty.
        if (!(::GetKeyState(VK_CONTROL) & 0x8000) && commands::SelectionStartsBeforeEnd(selection))
            DoDeleteSelection(selection, TRUE);
        return;
    }
    if (m_state != kDragging)
        return;
    ::OffsetRect(&m_rect, x - m_grab.x - m_rect.left, y - m_grab.y - m_rect.top);
    const std::int32_t s = selection->GetFrom().GetTick();
    const std::int32_t a = view->SnappedTickAtX(m_rect.left);
    const std::int32_t b = view->SnappedTickAtX(m_startLeft);
    // With grid snap the selection's start lands on the grid, otherwise it keeps its distance from
    // it. Start 990, an offset worth 30 ticks, b 960 and a 1920: the first form snaps 990 + 1920 -
    // 30 - 960 = 1920 and gives 930, the second gives 960.
    std::int32_t dt = view->IsSnapToGrid()
                          ? view->SnapTick(s + a - view->PixelsToTicks(m_dragOffset) - b) - s
                          : a - b;
    // The selection can't start before tick 0: a start of 480 moved by -960 is moved by -480
    // instead.
    if (dt < 0 && s + dt < 0)
        dt = -s;
    std::int32_t dp = view->YToPitch(m_rect.top + m_grab.y) - view->YToPitch(m_startTop + m_grab.y);
    // The release point arrives without the pinning done in OnMouseMove, so the locked direction
    // is dropped here.
    if (!m_allowH)
        dt = 0;
    if (!m_allowV)
        dp = 0;
    // A drag that ends where it began runs no edit command.
    if (dt == 0 && dp == 0)
        return;
    CPianoRollViewFrame* frame = view->GetFrame();
    std::vector<std::int32_t> order;
    if (frame) {
        for (std::int32_t id : frame->GetTrackList())
            if (frame->Tracks().IsShown(id) && doc->GetTrackById(id))
                order.push_back(id);
    }
    // Ctrl counts as it is at the release, so a drag can turn from move to copy on the way.
    const std::uint32_t dropFlags = DragChromatic | DragWholeClips | ((flags & MK_CONTROL) ? DragCopy : 0);
    DoDragDropEdit(selection, &order, CXTime(doc->GetSeq()->GetTimeServer(), dt), 0, dp, dropFlags, 0,
                   FALSE, 0, 0);
}

// Goes through the release so that shape, capture and hold timer are cleaned up in one place; the
// code keeps endBand and endDrag from applying anything.
void CNoteToolSelect::OnCancel(CWnd* view) {
    OnLButtonUp(view, kCancelCode, POINT{0, 0});
}

// Changes only the cursor.
void CNoteToolSelect::OnControlKey(CWnd*, int ctrlDown) {
    if (m_state != kDragging)
        return;
    HCURSOR wanted = ctrlDown ? m_copyCursor : m_moveCursor;
    if (wanted && ::GetCursor() != wanted) {
        ::SetCursor(wanted);
        RepostCursorPos();
    }
}

// Repeats the hover logic at the pointer's present position with no buttons set. It stays out
// while the mouse is captured, since a made-up move would disturb the running gesture.
void CNoteToolSelect::RefreshFromCursor(CWnd* wnd, int) {
    if (::GetCapture() || !wnd || !wnd->m_hWnd)
        return;
    POINT at{0, 0};
    if (!::GetCursorPos(&at))
        return;
    ::ScreenToClient(wnd->m_hWnd, &at);
    OnMouseMove(wnd, 0, at);
}

// Calling it twice with the same rectangle, axis and scroll position restores the picture. When
// the band has no size, each pair of guide lines falls on one place and cancels out.
void CNoteToolSelect::DrawRubberBand(CNoteGridView* view, const RECT& band) {
    const RECT r = ntsNormal(band);
    RECT client{};
    ::GetClientRect(view->m_hWnd, &client);
    HDC dc = ::GetDC(view->m_hWnd);
    HPEN pen = ::CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    const int rop = ::SetROP2(dc, R2_NOT);
    auto line = [&](int x1, int y1, int x2, int y2) {
        ::MoveToEx(dc, x1, y1, nullptr);
        ::LineTo(dc, x2, y2);
    };
    // -1 means plain selection, drawn as a rectangle alone. Axis 2 draws two full-height lines,
    // axis 1 two full-width ones, and axis 0 the rectangle with 10-pixel marks at the window's top
    // and left edges.
    const int axis = view->IsZoomMode() ? view->GetZoomAxis() : -1;
    if (axis == 2) {
        line(r.left, 0, r.left, client.bottom);
        line(r.right, 0, r.right, client.bottom);
    } else if (axis == 1) {
        line(0, r.top, client.right, r.top);
        line(0, r.bottom, client.right, r.bottom);
    } else {
        ::Rectangle(dc, r.left, r.top, r.right, r.bottom);
        if (axis == 0) {
            line(0, r.top, 10, r.top);
            line(0, r.bottom, 10, r.bottom);
            line(r.left, 0, r.left, 10);
            line(r.right, 0, r.right, 10);
        }
    }
    ::SetROP2(dc, rop);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(pen);
    ::ReleaseDC(view->m_hWnd, dc);
}

// Only the left edge is snapped; width, top and bottom come from r, so the ghost jumps between
// snap positions while m_rect follows the pointer smoothly. Removing it needs the same r, snap
// settings and scroll position as drawing it.
void CNoteToolSelect::DrawDragGhost(CNoteGridView* view, const RECT& r) {
    int left = view->TickToX(view->SnappedTickAtX(r.left));
    if (!view->IsSnapToGrid())
        left += m_dragOffset;
    HDC dc = ::GetDC(view->m_hWnd);
    HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    const int rop = ::SetROP2(dc, R2_NOT);
    ::Rectangle(dc, left, r.top, left + (r.right - r.left), r.bottom);
    ::SetROP2(dc, rop);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(pen);
    ::ReleaseDC(view->m_hWnd, dc);
}
