/*
 * Passes the window's mouse, key and timer calls on to the staff forms when the window is a staff
 * view, and implements the eraser and the scrub tool. The eraser hit-tests on each move and
 * removes the note head it finds. The scrub captures the mouse on a press, follows it through
 * ScrubTo on moves and stops with a ScrubTo call that has no position. ScrubTo compares the new
 * time with the one in the file's globals, sends note starts and ends for the difference and moves
 * an inverted line. Because that state is shared by all staff views, it must be updated only after
 * the old values have been used.
 */
#include "ui/views/notation/tools/staff_tool.h"

#include <algorithm>
#include <climits>

#include "foundation/ui/drawing.h"
#include "interfaces/midi_out_ports.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "platform/ui/cdc.h"
#include "ui/views/notation/frame/staff_paint.h"
#include "ui/views/notation/layout/staff_view_settings.h"

#include "model/undo/event_records.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/notation/frame/staff_view.h"

namespace {

// The eraser's and the scrub tool's cursors in the program's resources.
constexpr UINT kEraseCursor = 1356;
constexpr UINT kScrubCursor = 1353;

// The scrub shared by all staff views: the time last sounded, where the last scan of notes
// began, and the client x of the line drawn.
std::int32_t g_scrubTick = INT_MAX;
std::int32_t g_scrubFrom = INT_MAX;
std::int32_t g_scrubLineX = INT_MIN;
// "Not enough memory" after an edit that failed.
constexpr UINT kIdsEditFailed = 17146;

// Null for any window that is not a staff view, which makes the forwarding methods below do
// nothing.
CStaffView* StaffViewOf(CWnd* wnd) { return dynamic_cast<CStaffView*>(wnd); }

}  // namespace

void CStaffTool::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    if (CStaffView* staff = StaffViewOf(view)) OnStaffLButtonDown(staff, flags, point.x, point.y);
}

void CStaffTool::OnMouseMove(CWnd* view, UINT flags, POINT point) {
    if (CStaffView* staff = StaffViewOf(view)) OnStaffMouseMove(staff, flags, point.x, point.y);
}

void CStaffTool::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    if (CStaffView* staff = StaffViewOf(view)) OnStaffLButtonUp(staff, flags, point.x, point.y);
}

void CStaffTool::OnCancel(CWnd* view) {
    if (CStaffView* staff = StaffViewOf(view)) OnStaffCancel(staff);
}

void CStaffTool::OnControlKey(CWnd* view, int down) {
    if (CStaffView* staff = StaffViewOf(view)) OnStaffControlKey(staff, down);
}

void CStaffTool::OnTimer(CWnd* view, UINT_PTR timerId) {
    if (CStaffView* staff = StaffViewOf(view)) OnStaffTimer(staff, timerId);
}

// The replayed move lets the new tool react to the pointer's present position without waiting for
// the user to move it.
void CStaffTool::OnActivate(CStaffView* view) {
    SetCursor();
    if (view) view->ReplayMouseMove();
}

CStaffToolErase::CStaffToolErase(CStaffView*)
    : CStaffTool(LoadCursorW(nullptr, MAKEINTRESOURCEW(kEraseCursor))) {}

void CStaffToolErase::OnStaffLButtonDown(CStaffView* view, UINT flags, int x, int y) {
    // The flag is added so that the move handler's button test passes for the press as well.
    OnStaffMouseMove(view, flags | MK_LBUTTON, x, y);
}

void CStaffToolErase::OnStaffMouseMove(CStaffView* view, UINT flags, int x, int y) {
    SetCursor();
    notation::StaffHit hit;
    const int code = view->HitTest(x, y, &hit, true, false);
    if (code != notation::kHitNote || !(flags & MK_LBUTTON) || !hit.Head.stream) return;
    auto* doc = dynamic_cast<CQuorvaneDoc*>(view->GetDocument());
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    // The selection may be null here, when the view has no document of the expected class.
    if (CRemoveEvent::Execute(hit.Head.stream, hit.Head.eventIndex, selection)) return;
    if (CBaseApp* app = GetBaseApp()) app->ShowMessageById(kIdsEditFailed, 0);
    view->RequestCloseNow();
}

CStaffToolScrub::CStaffToolScrub(CStaffView*) : CStaffTool(LoadCursorW(nullptr, MAKEINTRESOURCEW(kScrubCursor))) {}

std::int32_t CStaffToolScrub::ScrubTick() { return g_scrubTick; }
std::int32_t CStaffToolScrub::ScrubLineX() { return g_scrubLineX; }

void CStaffToolScrub::OnStaffLButtonDown(CStaffView* view, UINT, int x, int) {
    ::SetCapture(view->GetSafeHwnd());
    view->SetScrubbing(true);
    // Capture comes first, since the move handler ignores moves while this view does not hold it.
    ScrubTo(view, x, false);
}

void CStaffToolScrub::OnStaffMouseMove(CStaffView* view, UINT, int x, int y) {
    SetCursor();
    if (!view->GetSafeHwnd() || ::GetCapture() != view->GetSafeHwnd()) return;
    RECT client{};
    view->GetClientRect(&client);
    int dx = 0, dy = 0;
    // The position is clamped to the edge so the scrub stays on a visible time, while dx and dy
    // remember the direction to scroll. Only x is clamped, because y plays no part in the scrubbed
    // time.
    if (x < 0) {
        x = 0;
        dx = -1;
    } else if (x >= client.right) {
        x = std::max<int>(client.right - 1, 0);
        dx = 1;
    }
    if (y < 0)
        dy = -1;
    else if (y >= client.bottom)
        dy = 1;
    bool scrolled = dx && view->ScrollForDrag(dx, 0);
    if (dy && view->ScrollForDrag(0, dy)) scrolled = true;
    if (scrolled) {
        // The scrolled row must be painted before ScrubTo inverts its line; a paint still pending
        // would wipe the line out later, and the next inversion would then draw it instead of
        // removing it.
        view->UpdateWindow();
        ScrubTo(view, x, true);
        // Held outside, the row keeps scrolling: a move follows after the hold interval.
        TrackMouseHold(view->GetSafeHwnd(), nullptr, kStaffDragHoldInterval);
        return;
    }
    ScrubTo(view, x, false);
}

void CStaffToolScrub::OnStaffLButtonUp(CStaffView* view, UINT, int, int) {
    if (!::GetCapture()) return;
    // INT_MIN stands for no position: it ends the sounding notes and takes the line away.
    ScrubTo(view, INT_MIN, false);
    view->SetScrubbing(false);
    ::ReleaseCapture();
}

// A note is sent only when its state differs between the old and the new time, so notes held
// across both are not struck again. Moving back from tick 960 to 480, a note at 700 lasting 400
// ticks sounded at 960 but not at 480, and is sent with velocity 0.
void CStaffToolScrub::ScrubTo(CStaffView* view, int x, bool afterScroll) {
    const notation::CNotationLayout& layout = view->Layout();
    std::int32_t t = INT_MAX, from = INT_MAX;
    CMeterMap* meters = layout.Project ? layout.Project->GetMeterMap() : nullptr;
    if (x != INT_MIN) {
        t = view->XToTick(x, false);
        // Notes begun this many measures before the row may still sound in it.
        const std::int32_t m = view->StartMeasure();
        const std::int32_t p = GetPreScanMeasures();
        // Measure numbers start at 1, so the look-back stops there: with 4 measures of pre-scan,
        // row start 10 scans from measure 6 and row start 3 from measure 1.
        if (meters) meters->MbtToTicks(&from, m > p ? m - p : 1, 1, 0);
    }
    // The earlier of the old and new starts is taken, so notes begun before the current row's scan
    // range can still be ended after a scroll.
    const std::int32_t scanFrom = std::min(from, g_scrubFrom);
    // The scan runs to the later of the two times: to the new one on a first press or a move
    // forward, to the old one on a move back or a stop.
    const std::int32_t scanTo = (g_scrubLineX == INT_MIN || (x != INT_MIN && g_scrubTick <= t)) ? t : g_scrubTick;
    bool unchanged = true;
    IMidiOutPorts* ports = GetMidiOutPorts();
    // Within the same tick no note can change, so just the line moves.
    if (t != g_scrubTick && layout.Project) {
        const StaffViewSettings& settings = layout.Settings;
        // The least length a note counts as having, so that very short notes are not passed over.
        // With MinHiliteDur 0 and HalfResolutionTicks 60 it is 61, and a 10-tick note at 480
        // sounds up to tick 540.
        const std::int32_t least = settings.MinHiliteDur ? static_cast<std::int32_t>(settings.MinHiliteDur)
                                                          : static_cast<std::int32_t>(settings.HalfResolutionTicks) + 1;
        for (std::int32_t r = 0; r < layout.RowCount; ++r) {
            CTrack* track = nullptr;
            if (FAILED(layout.Project->GetTrackById(layout.Rows[r].trackId, &track)) || !track) continue;
            for (std::int32_t k = 0; k < track->GetStreamCount(); ++k) {
                CStream* stream = track->GetStreamAt(k);
                if (!stream || !stream->IsStreamClass(0)) continue;
                const std::int32_t first = stream->FindEventIndexAtTick(std::max(scanFrom, 0), false);
                const std::int32_t last =
                    scanTo == INT_MAX ? stream->GetEventCount() : stream->FindEventIndexAtTick(scanTo, false);
                for (std::int32_t i = std::max(first, 0); i < std::min(last, stream->GetEventCount()); ++i) {
                    std::int32_t tick = 0;
                    const CEvent* note = stream->GetEventAndTick(i, &tick);
                    if (!note || note->GetKind() != CEvent::NOTE) continue;
                    if (!stream->ContainsTime(CXTime(stream->GetConverter(), tick))) continue;
                    const std::int32_t length = std::max(
                        static_cast<std::int32_t>(note->GetDuration(stream->GetConverter(), false).GetTick()), least);
                    // The start is included and the end is not. INT_MAX means no time and matches
                    // nothing, so a first press only starts notes and a stop only ends them. The
                    // sum is 64-bit to avoid overflow near the top of the tick range.
                    const auto sounds = [&](std::int32_t at) {
                        return at != INT_MAX && tick <= at && static_cast<std::int64_t>(at) < std::int64_t{tick} + length;
                    };
                    const bool before = sounds(g_scrubTick), now = sounds(t);
                    if (before == now) continue;
                    // A copy is changed, leaving the stream's own note with its velocity.
                    CEvent copy = *note;
                    if (!now) copy.SetVelocity(0);
                    if (ports) ports->SendToTrackOutput(track, copy);
                    unchanged = false;
                }
            }
        }
    }
    if (view->GetSafeHwnd()) {
        CClientDC dc(view);
        HDC h = dc.GetSafeHdc();
        const POINT origin = view->ScrollOrigin();
        POINT old{};
        // With the origin moved to the scroll position, drawing uses layout coordinates, and
        // client x becomes origin.x + x.
        SetWindowOrgEx(h, origin.x, origin.y, &old);
        RECT client{};
        view->GetClientRect(&client);
        std::int64_t oldNow = g_scrubTick;
        if (!afterScroll) {
            // Inverting the same column twice restores it. The old line must go before RedrawScrub
            // paints and the new one must come after, or the second inversion would not match what
            // is on the screen.
            if (g_scrubLineX != INT_MIN) PatBlt(h, origin.x + g_scrubLineX, origin.y, 1, client.bottom, DSTINVERT);
        } else {
            // The repaint after the scroll removed the old line.
            oldNow = INT_MAX;
            g_scrubLineX = INT_MIN;
            // The row was painted afresh, so the notes are to be redrawn even if none started or
            // ended.
            unchanged = false;
        }
        view->RedrawScrub(h, oldNow, t, unchanged);
        if (x != INT_MIN) PatBlt(h, origin.x + x, origin.y, 1, client.bottom, DSTINVERT);
        SetWindowOrgEx(h, old.x, old.y, nullptr);
    }
    // Stored last, as everything above compares with the previous call. After a stop all three
    // hold their "none" values again.
    g_scrubLineX = x;
    g_scrubTick = t;
    g_scrubFrom = from;
}
