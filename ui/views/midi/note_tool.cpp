/*
 * Gives the note grid tools their shared mouse handling, audition note, snapping and auto-scroll.
 * Button presses record the press point before going on to CTool, and moves reach CTool only while
 * the mouse is captured. The audition note doubles as its own state: a velocity other than 0 means
 * it is sounding, and both AuditionNote and StopAudition rely on that.
 */
#include "ui/views/midi/note_tool.h"

#include "foundation/ui/drawing.h"
#include "interfaces/midi_out_ports.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/views/midi/note_grid.h"

// Velocity 0 marks the audition note as silent, so a StopAudition before any audition sends
// nothing.
CNoteTool::CNoteTool(std::int32_t id, HCURSOR cursor)
    : CTool(id, cursor), m_audition(CEvent::NOTE) {
    m_audition.SetChannel(0);
    m_audition.SetVelocity(0);
}

CNoteTool::~CNoteTool() = default;

CNoteGridView* CNoteTool::Grid(CWnd* view) {
    return dynamic_cast<CNoteGridView*>(view);
}

bool CNoteTool::AltDown() {
    return (::GetKeyState(VK_MENU) & 0x8000) != 0;
}

void CNoteTool::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    m_press = point;
    if (CNoteGridView* grid = Grid(view))
        grid->ShowPositionTip(ToolTickAtX(grid, point.x), grid->YToPitch(point.y), FALSE);
    CTool::OnLButtonDown(view, flags, point);
}

void CNoteTool::OnRButtonDown(CWnd* view, UINT flags, POINT point) {
    m_press = point;
    CTool::OnRButtonDown(view, flags, point);
}

void CNoteTool::OnLButtonDblClk(CWnd* view, UINT flags, POINT point) {
    m_press = point;
    CTool::OnLButtonDblClk(view, flags, point);
}

void CNoteTool::OnMouseMove(CWnd* view, UINT flags, POINT point) {
    // Hovering only shows the position, at the unsnapped tick; a press shows the tick the tool
    // would work at.
    if (!::GetCapture()) {
        if (CNoteGridView* grid = Grid(view))
            grid->ShowPositionTip(grid->TickAtX(point.x), grid->YToPitch(point.y), FALSE);
        return;
    }
    CTool::OnMouseMove(view, flags, point);
}

void CNoteTool::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    CTool::OnLButtonUp(view, flags, point);
}

void CNoteTool::OnRButtonUp(CWnd* view, UINT flags, POINT point) {
    CTool::OnRButtonUp(view, flags, point);
}

void CNoteTool::SendNote(CTrack* track, const CEvent& note) {
    if (IMidiOutPorts* ports = GetMidiOutPorts())
        ports->SendToTrackOutput(track, note);
}

void CNoteTool::AuditionNote(CTrack* track, const CEvent& note) {
    if (!track)
        return;
    // The earlier note has to end before m_audition is overwritten, because its note-off is made
    // from that copy.
    StopAudition(track);
    m_audition = note;
    m_auditionPort = track->GetStrip().port;
    m_auditionChannel = track->GetStrip().channel;
    SendNote(track, m_audition);
}

void CNoteTool::StopAudition(CTrack* track) {
    if (m_audition.GetVelocity() == 0)
        return;
    // Velocity 0 turns the copy into the note-off and also marks it as silent, so a second call
    // does nothing.
    m_audition.SetVelocity(0);
    if (track)
        SendNote(track, m_audition);
    else if (IMidiOutPorts* ports = GetMidiOutPorts(); ports && m_auditionPort >= 0)
        ports->SendToPortNow(m_auditionPort, m_auditionChannel, m_audition);
}

std::int32_t CNoteTool::ToolTickAtX(CNoteGridView* view, int x) const {
    const std::int32_t snapped = view->SnapTick(view->TickAtX(x));
    if (view->IsSnapToGrid())
        return snapped;
    // A snapped tick of 960 with an offset worth 40 ticks gives 1000.
    return snapped + view->PixelsToTicks(m_dragOffset);
}

bool CNoteTool::WithinDragThreshold(CNoteGridView* view, POINT from, int x, int y) {
    // With snapping off the slightest movement counts as a drag. With it on and a press at (100,
    // 50), the point (103, 47) is still within the threshold and (104, 50) is not.
    if (!view->IsSnapOn())
        return false;
    const int dx = x - from.x;
    const int dy = y - from.y;
    return dx >= -kDragThreshold && dx <= kDragThreshold && dy >= -kDragThreshold &&
           dy <= kDragThreshold;
}

void CNoteTool::AutoScrollStep(CNoteGridView* view, const RECT& client, int x, int y, int* dx,
                               int* dy) {
    *dx = 0;
    *dy = 0;
    // Scrolling left shifts the picture right, hence the positive dx here and the negative one at
    // the other edge. The axes are handled separately, so a point beyond a corner can scroll both
    // ways.
    if (x < 0) {
        if (view->ScrollByLine(0xFF00))
            *dx = view->TicksToPixels(960);
    } else if (x > client.right) {
        if (view->ScrollByLine(0xFF01))
            *dx = -view->TicksToPixels(960);
    }
    if (y < 0) {
        if (view->ScrollByLine(0x00FF))
            *dy = view->RowsToPixels(1);
    } else if (y > client.bottom) {
        if (view->ScrollByLine(0x01FF))
            *dy = -view->RowsToPixels(1);
    }
}

void CNoteTool::HoldForScroll(CNoteGridView* view) {
    if (view && view->m_hWnd)
        TrackMouseHold(view->m_hWnd, nullptr, 100);
}
