/*
 * Two mouse tools: one erases at the points it is given, the other auditions notes under a moving
 * vertical line. The line is drawn by inverting pixels, so m_lineX must name the line now on
 * screen for the next ScrubTo to take it away. ScrubTo moves the line, stops the notes it has left
 * and then starts the ones it has entered; m_sounding carries those notes from one call to the
 * next. Mouse capture marks a running scrub: the press takes it, and moves and the release do
 * scrub work only while the grid holds it.
 */
#include "ui/views/midi/note_tool_erase_scrub.h"

#include <algorithm>
#include <climits>

#include "interfaces/midi_out_ports.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/midi/pr_frame.h"
#include "ui/views/midi/note_grid.h"

namespace {

HCURSOR nteCursor(std::uintptr_t id) {
    return ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(id));
}

void nteSend(CTrack* track, const CEvent& note) {
    if (IMidiOutPorts* ports = GetMidiOutPorts(); ports && track)
        ports->SendToTrackOutput(track, note);
}

// Length and velocity are not compared, so two notes of one track with equal tick, key and channel
// count as one and sound once.
bool nteSameNote(const CEvent& a, const CEvent& b) {
    return a.GetTick() == b.GetTick() && a.GetKey() == b.GetKey() && a.GetChannel() == b.GetChannel();
}

}  // namespace

// ---------------------------------------------------------------- erase

CNoteToolErase::CNoteToolErase() : CNoteTool(kEraseId, nteCursor(1356)) {}

void CNoteToolErase::OnLButtonDown(CWnd* wnd, UINT flags, POINT pt) {
    CNoteTool::OnLButtonDown(wnd, flags, pt);
    if (CNoteGridView* view = Grid(wnd))
        view->EraseNoteAt(pt.x, pt.y);
}

void CNoteToolErase::OnMouseMove(CWnd* wnd, UINT flags, POINT pt) {
    CNoteTool::OnMouseMove(wnd, flags, pt);
    SetCursor();
    if (flags & MK_LBUTTON) {
        if (CNoteGridView* view = Grid(wnd))
            view->EraseNoteAt(pt.x, pt.y);
    }
}

// ---------------------------------------------------------------- scrub

CNoteToolScrub::CNoteToolScrub() : CNoteTool(kScrubId, nteCursor(1353)) {}

CNoteToolScrub::~CNoteToolScrub() = default;

void CNoteToolScrub::OnLButtonDown(CWnd* wnd, UINT flags, POINT pt) {
    CNoteTool::OnLButtonDown(wnd, flags, pt);
    CNoteGridView* view = Grid(wnd);
    if (!view)
        return;
    ScrubTo(view, kNoLine, pt.x);
    m_lineX = pt.x;
    ::SetCapture(view->m_hWnd);
}

void CNoteToolScrub::OnMouseMove(CWnd* wnd, UINT flags, POINT pt) {
    CNoteTool::OnMouseMove(wnd, flags, pt);
    SetCursor();
    CNoteGridView* view = Grid(wnd);
    if (!view || ::GetCapture() != view->m_hWnd)
        return;
    // Only the left side is clamped. A pointer at -15 puts the line at 0, so further moves to the
    // left leave x unchanged and do not redraw it.
    const int x = std::max(0, pt.x);
    if (x != m_lineX) {
        ScrubTo(view, m_lineX, x);
        m_lineX = x;
    }
    RECT client{};
    ::GetClientRect(view->m_hWnd, &client);
    if (pt.x < 0 || pt.x > client.right || pt.y < 0 || pt.y > client.bottom) {
        // The picture moves under the line: take the line away while it scrolls.
        int dx = 0, dy = 0;
        const int line = m_lineX;
        ScrubTo(view, line, kNoLine);
        m_lineX = kNoLine;
        AutoScrollStep(view, client, pt.x, pt.y, &dx, &dy);
        ::UpdateWindow(view->m_hWnd);
        // The window is repainted before the line returns, since a later paint would wipe the
        // inverted pixels and the next removal would draw a line instead. Notes stopped for the
        // scroll start afresh if they lie under the line at the new position.
        ScrubTo(view, kNoLine, line);
        m_lineX = line;
        if (dx || dy)
            HoldForScroll(view);
    }
}

void CNoteToolScrub::OnLButtonUp(CWnd* wnd, UINT flags, POINT pt) {
    CNoteGridView* view = Grid(wnd);
    if (view && ::GetCapture() == view->m_hWnd) {
        // Takes the line off the screen and normally empties the list through ScrubTo;
        // stopAllSounding then ends whatever is left.
        ScrubTo(view, m_lineX, kNoLine);
        m_lineX = kNoLine;
        stopAllSounding(view);
        ::ReleaseCapture();
    }
    CNoteTool::OnLButtonUp(wnd, flags, pt);
}

void CNoteToolScrub::OnCancel(CWnd* view) {
    OnLButtonUp(view, kCancelCode, POINT{0, 0});
}

// A note-off is the stored note with velocity 0. The entry is the scrub's own copy, so the
// project's note keeps its velocity. With neither a track nor a port of 0 or more, nothing is
// sent.
void CNoteToolScrub::stopNote(CNoteGridView* view, Sounding& s) {
    CQuorvaneDoc* doc = view ? view->GetProjectDocument() : nullptr;
    s.note.SetVelocity(0);
    if (CTrack* track = doc ? doc->GetTrackById(s.trackId) : nullptr)
        nteSend(track, s.note);
    else if (IMidiOutPorts* ports = GetMidiOutPorts(); ports && s.port >= 0)
        ports->SendToPortNow(s.port, s.channel, s.note);
}

void CNoteToolScrub::stopAllSounding(CNoteGridView* view) {
    for (Sounding& s : m_sounding)
        stopNote(view, s);
    m_sounding.clear();
}

void CNoteToolScrub::ScrubTo(CNoteGridView* view, int oldX, int newX) {
    RECT client{};
    ::GetClientRect(view->m_hWnd, &client);
    HDC dc = ::GetDC(view->m_hWnd);
    // R2_NOT inverts the screen, so drawing at oldX a second time restores the picture there.
    const int rop = ::SetROP2(dc, R2_NOT);
    for (int x : {oldX, newX}) {
        if (x == kNoLine)
            continue;
        ::MoveToEx(dc, x, 0, nullptr);
        ::LineTo(dc, x, client.bottom);
    }
    ::SetROP2(dc, rop);
    ::ReleaseDC(view->m_hWnd, dc);

    // INT_MAX stands for no line: a note ending at or before it fails the test below and is
    // stopped.
    const std::int32_t tNew = newX == kNoLine ? INT_MAX : view->TickAtX(newX);
    CPianoRollViewFrame* frame = view->GetFrame();
    CQuorvaneDoc* doc = view->GetProjectDocument();

    // Notes the scrub started and the line no longer lies inside stop first, wherever they are.
    for (auto it = m_sounding.begin(); it != m_sounding.end();) {
        CXTime d;
        it->note.GetDurationTime(d, false);
        const std::int32_t s = it->note.GetTick();
        const std::int64_t e = std::int64_t{s} + view->GetDisplayLength(d.GetTick());
        // The end is exclusive. A note at 960 with display length 480 sounds from 960 to 1439 and
        // stops at 1440. The end is 64 bits wide so that a late start plus a long length can't
        // overflow.
        if (s <= tNew && tNew < e) {
            ++it;
            continue;
        }
        stopNote(view, *it);
        it = m_sounding.erase(it);
    }
    if (!frame || !doc || newX == kNoLine)
        return;

    const std::int32_t left = view->GetLeftTick();
    // The scan starts before the left edge to find notes that begin off screen and reach into the
    // picture. With left 3840, a look-back of 1920 and a width of 7680 ticks, it runs from 1920 to
    // 13440.
    const std::int32_t from = std::max(0, left - view->GetScanBackTicks());
    const std::int32_t to = left + view->PixelsToTicks(client.right) + view->GetScanBackTicks();
    for (std::int32_t id : frame->GetTrackList()) {
        // The piano roll sounds every shown track, the drum grid those it shows.
        const bool sounds = view->GetGridKind() == CPianoRollViewFrame::kNoteKind
                                ? frame->Tracks().IsShown(id)
                                : view->ShowsTrack(id);
        if (!sounds)
            continue;
        CTrack* track = doc->GetTrackById(id);
        if (!track)
            continue;  // a track gone from the project: the others still sound
        for (std::int32_t si = 0; si < track->GetStreamCount(); ++si) {
            CStream* stream = track->GetStreamAt(si);
            if (!stream || !stream->IsStreamClass(0))
                continue;
            for (std::int32_t i = stream->FindEventIndexAtTick(from, false);
                 i < stream->GetEventCount(); ++i) {
                CEvent e;
                stream->GetEventAbs(&e, i);
                // Ending the loop here relies on the stream keeping its events in tick order.
                if (e.GetTick() > to)
                    break;
                if (e.GetKind() != CEvent::NOTE ||
                    !stream->ContainsTime(CXTime(nullptr, std::int64_t{e.GetTick()} << 16)))
                    continue;
                CXTime d;
                e.GetDurationTime(d, false);
                const std::int32_t s = e.GetTick();
                const std::int64_t end = std::int64_t{s} + view->GetDisplayLength(d.GetTick());
                if (end > to)
                    continue;
                const bool inNew = s <= tNew && tNew < end;
                if (!inNew)
                    continue;
                // The line usually stays inside a note for several mouse moves; without this test
                // each of them would start the note again.
                const bool already = std::any_of(m_sounding.begin(), m_sounding.end(),
                                                 [&](const Sounding& k) {
                                                     return k.trackId == id && nteSameNote(k.note, e);
                                                 });
                if (already)
                    continue;
                nteSend(track, e);
                // Port and channel are stored now because stopNote needs them once the track can
                // no longer be found.
                m_sounding.push_back({id, track->GetStrip().port, track->GetStrip().channel, e});
            }
        }
    }
}
