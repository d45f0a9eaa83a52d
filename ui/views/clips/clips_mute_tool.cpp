// The clips pane's mute tool: time-range gestures on one lane, clip clicks left to the pane's
// band, and double-clicks that mute or unmute the clips under the pointer at once.
#include <algorithm>
#include <functional>
#include <vector>
#include <cstdlib>
#include <set>

#include "foundation/settings/reg_key.h"
#include "interfaces/project_document.h"
#include "model/streams/stream.h"
#include "interfaces/undo_action.h"
#include "platform/ui/cdc.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/wnd.h"
#include "ui/commands/clip_mute.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/clips_tools.h"
#include "ui/views/clips/clips_tools_common.h"
#include "ui/views/clips/clips_view.h"

using namespace clips_tools;

namespace {

constexpr WCHAR kToolViewKey[] = u"ToolView";
constexpr WCHAR kTimeDragModeValue[] = u"TimeDragMode";
// Ordered in clip and range pairs for Ctrl, the upper half and the lower half. ApplyCursor
// computes its index from this order, so the two must change together.
constexpr UINT kMuteCursorIds[6] = {CMuteTool::kCursorLayersClip, CMuteTool::kCursorLayersRange,
                                    CMuteTool::kCursorUnmuteClip, CMuteTool::kCursorUnmuteRange,
                                    CMuteTool::kCursorMuteClip,   CMuteTool::kCursorMuteRange};
constexpr UINT kEscape = 27;

}  // namespace

CMuteTool::CMuteTool(CQuorvaneDoc* doc, CToolView* view)
    : CMouseTool(kMuteTool, ToolCursor(kCursorMuteClip), doc, view) {
    for (int i = 0; i < 6; ++i)
        m_hCursors[i] = ToolCursor(kMuteCursorIds[i]);
    CAppRegKey key(kToolViewKey, 0, kRegRootCurrentUser, FALSE);
    m_nTimeDragMode = static_cast<std::int32_t>(key.GetDWord(kTimeDragModeValue, 1));
}

// The cursors are the resource library's shared ones: nothing to free.
CMuteTool::~CMuteTool() = default;

// The member changes at once for this tool, and the stored value is what the constructor reads, so
// a tool created later starts in the mode chosen here.
void CMuteTool::SetTimeDragMode(std::int32_t mode) {
    m_nTimeDragMode = mode;
    CAppRegKey key(kToolViewKey, 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(kTimeDragModeValue, static_cast<std::uint32_t>(mode));
}

BOOL CMuteTool::IsRecording() const { return TransportRecording(); }

// Null when there is no view or the view is not a clips pane, so callers must test the result
// before using it.
CClipsView* CMuteTool::Pane() const { return dynamic_cast<CClipsView*>(m_pToolView); }

// Ctrl wins over the pointer's half of the clip, and range mode takes the odd index of a pair.
// Without Ctrl, the lower half in range mode gives 5, the mute range cursor. An inactive tool
// leaves the cursor alone.
BOOL CMuteTool::ApplyCursor(CWnd*) {
    if (!IsActive())
        return FALSE;
    const bool clipMode = !IsTimeRangeMode();
    int index = 0;
    if (m_bCtrl)
        index = clipMode ? 0 : 1;
    else if (m_bLowerHalf)
        index = clipMode ? 4 : 5;
    else
        index = clipMode ? 2 : 3;
    ::SetCursor(m_hCursors[index]);
    return TRUE;
}

// The base call fills the array and the half. The result only says whether an audio or class 0
// stream is among them; nothing is filtered out, so callers still meet null entries and other
// classes.
BOOL CMuteTool::CollectStreamsAt(CStreamPtrArray& streams, BOOL* lowerHalf, POINT point) {
    CMouseTool::CollectStreamsAt(streams, lowerHalf, point);
    return std::any_of(streams.begin(), streams.end(),
                       [](CStream* s) { return s && (s->IsStreamClass(CStream::kClassAudio) || s->IsStreamClass(0)); })
               ? TRUE
               : FALSE;
}

void CMuteTool::DrawMuteBand(CToolView* view, const SelectionRange* oldBand, const SelectionRange& band) {
    auto* window = dynamic_cast<CWnd*>(view);
    if (!view || !window || !window->GetSafeHwnd())
        return;
    // Both bands over the lane the range belongs to: only their times differ. The band's top
    // is that lane's only while the pointer stays at or below the press row.
    int row = m_nPressRow;
    if (row < 0)
        view->HitTestRow(band.top, &row, nullptr, nullptr);
    const RECT lane = view->GetRowRect(row, band.lane);
    // Works on copies, so the caller's band keeps its own top and bottom and only the drawn
    // rectangle is stretched to the lane.
    SelectionRange next = band;
    next.top = lane.top;
    next.bottom = lane.bottom;
    if (!oldBand) {
        view->InvertDragRect(window, nullptr, &next);
        return;
    }
    SelectionRange previous = *oldBand;
    previous.top = lane.top;
    previous.bottom = lane.bottom;
    view->InvertDragRect(window, &previous, &next);
}

BOOL CMuteTool::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    if (!m_pToolView || IsOverNonTrackRow(point) || IsRecording())
        return FALSE;
    m_bDragged = FALSE;
    CStreamPtrArray streams;
    // Called for the half of the clip under the pointer, which the cursor and the release use; the
    // streams themselves are not needed here.
    CollectStreamsAt(streams, &m_bLowerHalf, point);
    CMouseTool::OnLButtonDown(view, flags, point);
    m_bClipClick = FALSE;
    m_bBandDrawn = FALSE;
    m_nPressRow = -1;
    if (!IsTimeRangeMode()) {
        // The pane draws the band of a clip gesture; the release comes back to the tool.
        m_bPressed = FALSE;
        m_pToolView->m_nPressedToolId = 0;
        // Lets OnLButtonUp accept the release although m_bPressed is off, and makes it ask the
        // pane, not m_bBandDrawn, whether there is a band.
        m_bClipClick = TRUE;
        return FALSE;
    }
    ApplyCursor(view);
    int row = -1;
    int lane = 0;
    if (m_pToolView->HitTestRow(point.y, &row, &lane, nullptr) != 0)
        return FALSE;
    m_nPressRow = row;
    // The scroll position at the press lets later steps find the press point again after the view
    // has scrolled.
    m_nPressScroll = ScrolledPixels(m_pToolView, view);
    SelectionRange& band = m_pToolView->m_band;
    band.tStart = band.tEnd = m_pToolView->PointToTime(point.x, FALSE);
    band.top = band.bottom = point.y;
    band.lane = band.endLane = lane;
    band.laneCount = 1;
    m_pToolView->GetBandFromAnchor(&band, point.y, TRUE);
    Snap(m_pToolView, &band, 0);
    m_pToolView->AdjustBand(&band);
    // Collapses whatever snapping and adjusting made of the range, so a press alone starts with an
    // empty band.
    band.tEnd = band.tStart;
    Capture(view);
    if (view)
        view->SetFocus();
    DrawMuteBand(m_pToolView, nullptr, band);
    m_bBandDrawn = TRUE;
    return TRUE;
}

// Rebuilds the band from the press point to the pointer. otherY sets its vertical end: moves pass
// the pointer's y, the release passes the press y to stay on the pressed row.
void CMuteTool::BandToPoint(CWnd* view, SelectionRange* band, POINT point, int otherY) {
    FromHitToPoint(m_pToolView, m_hit, view, m_nPressScroll, band, point);
    band->bottom = otherY;
    CClipsView::NormalizeBand(band);
    m_pToolView->GetBandFromAnchor(band, otherY, TRUE);
    // The band snaps only once the pointer has really moved.
    if (m_bDragged) {
        Snap(m_pToolView, band, 2);
        m_pToolView->AdjustBand(band);
    }
    // Runs after snapping, so a nearly vertical drag still selects no time. Pressed at x 100, a
    // pointer at 101 gives an empty range, while 102 keeps it.
    if (std::abs(point.x - m_hit.x) < 2)
        band->tEnd = band->tStart;
}

BOOL CMuteTool::OnMouseMove(CWnd* view, UINT flags, POINT point) {
    if (IsOverNonTrackRow(point)) {
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_NO)));
        return FALSE;
    }
    if (IsRecording() || !m_pToolView)
        return FALSE;
    // Three pixels on either axis make a drag, and moving back does not undo it. From (100, 50),
    // (102, 52) is still a click and (103, 50) is a drag.
    if (!m_bDragged && (std::abs(point.x - m_hit.x) >= 3 || std::abs(point.y - m_hit.y) >= 3))
        m_bDragged = TRUE;
    CMouseTool::OnMouseMove(view, flags, point);
    if (!IsTimeRangeMode()) {
        ApplyCursor(view);
        return FALSE;
    }
    if (m_bPressed) {
        // Copied before the band is rebuilt, because the old rectangle is needed to take the drawn
        // one off the screen.
        const SelectionRange old = m_pToolView->m_band;
        bool forgetOld = false;
        if (m_pToolView->AutoScroll(view, point, FALSE, FALSE, 24) && view && view->GetSafeHwnd()) {
            RECT client{};
            view->GetClientRect(&client);
            RECT strip{client.left, old.top, client.right, old.bottom + 1};
            // After a scroll the inverted pixels are no longer where the old band says. The strip
            // is repainted at once and the old band forgotten, since inverting it again would
            // leave a mark.
            view->InvalidateRect(&strip, FALSE);
            view->UpdateWindow();
            forgetOld = true;
        }
        BandToPoint(view, &m_pToolView->m_band, point, point.y);
        DrawMuteBand(m_pToolView, forgetOld ? nullptr : &old, m_pToolView->m_band);
        return TRUE;
    }
    if (!IsActive())
        return FALSE;
    CStreamPtrArray streams;
    const BOOL found = CollectStreamsAt(streams, &m_bLowerHalf, point);
    ApplyCursor(view);
    return found;
}

void CMuteTool::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    if (!m_pToolView)
        return;
    // A time-range click that did not move sideways is the pane's (it moves the now time).
    if (m_bPressed && !m_bClipClick && IsTimeRangeMode() && m_pToolView->m_band.tStart == m_pToolView->m_band.tEnd)
        return;
    // Brings the band and its picture up to the release point first, so the inversion below erases
    // exactly what is shown.
    OnMouseMove(view, flags, point);
    CClipsView* pane = Pane();
    const BOOL hasBand = m_bClipClick ? (pane && pane->GetMouseMode() == 3) : m_bBandDrawn;
    if ((!m_bPressed && !m_bClipClick) || !hasBand) {
        m_bClipClick = FALSE;
        return;
    }
    const BOOL timeRange = m_bClipClick ? FALSE : IsTimeRangeMode();
    SelectionRange& band = m_pToolView->m_band;
    if (timeRange) {
        // Erases by inverting the same band again, which must happen before BandToPoint changes
        // it.
        DrawMuteBand(m_pToolView, nullptr, band);
        m_bBandDrawn = FALSE;
        // The band covers the press row only.
        const int pressY = m_hit.y - (ScrolledPixels(m_pToolView, view) - m_nPressScroll);
        // pressY is the press row's present position: pressed at y 200 with scroll 40 and released
        // at scroll 100, it is 200 - (100 - 40) = 140.
        BandToPoint(view, &band, point, pressY);
        if (band.tStart == band.tEnd)
            m_bDragged = FALSE;
    }
    // Ctrl decides first, then a clip gesture gives 2 whichever half was pressed. Only a time
    // range tells the halves apart, 0 for lower and 1 for upper.
    const int kind = m_bCtrl ? 3 : !timeRange ? 2 : m_bLowerHalf ? 0 : 1;
    if (pane)
        pane->MuteInBand(point.x, point.y, timeRange, kind, m_bDragged);
    m_bClipClick = FALSE;
    CMouseTool::OnLButtonUp(view, flags, point);
    Uncapture(view);
}

BOOL CMuteTool::OnLButtonDblClk(CWnd*, UINT, POINT point) {
    if (IsRecording())
        return FALSE;
    CStreamPtrArray collected;
    if (!CollectStreamsAt(collected, &m_bLowerHalf, point))
        return FALSE;
    // One action a clip: envelopes share their clip's mute bit.
    CStreamPtrArray streams;
    // Keyed by the clip, or by the stream itself when it has no clip, so the first stream met
    // stands for its clip and later ones are dropped.
    std::set<const void*> met;
    for (CStream* s : collected) {
        if (!s || s->GetStreamClass() == CStream::kClassAutomation)
            continue;
        const void* owner = s->GetClipPtr() ? static_cast<const void*>(s->GetClipPtr()) : s;
        if (met.insert(owner).second)
            streams.push_back(s);
    }
    if (streams.empty())
        return FALSE;
    // The half sets the state outright, lower mutes and upper unmutes, so repeating the
    // double-click does not toggle it.
    const std::int32_t mute = m_bLowerHalf ? 1 : 0;
    if (streams.size() == 1)
        return commands::RunClipMute(m_pDoc, streams.front(), mute, nullptr);
    std::vector<std::function<CUndoAction*()>> makers;
    // The stream is captured by value because each maker builds its action only when called, after
    // the loop has moved on.
    for (CStream* s : streams)
        makers.emplace_back([this, s, mute] { return commands::NewClipMuteUndoAction(m_pDoc, s, mute, nullptr); });
    return RunAsOneStep(m_pDoc, kGroupName, makers);
}

// Takes Escape only during a time-range press; a clip gesture has m_bPressed off, so the key is
// left unhandled.
BOOL CMuteTool::OnKeyDown(CWnd* view, UINT nChar, UINT, UINT) {
    if (!view || nChar != kEscape || !m_bPressed || !m_pToolView)
        return FALSE;
    CancelDrag(view);
    if (m_bBandDrawn)
        DrawMuteBand(m_pToolView, nullptr, m_pToolView->m_band);
    // With the flag off, a later release finds no band and mutes nothing.
    m_bBandDrawn = FALSE;
    return TRUE;
}
