// The split and zoom tools of the clips pane, and what the four tools of clips_tools.h share.
#include "ui/views/clips/clips_tools.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "audio/data/aud_event.h"
#include "interfaces/project_document.h"
#include "interfaces/time_ruler.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/ui/input.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/wnd.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/clips_tools_common.h"
#include "ui/views/clips/clips_view.h"

namespace clips_tools {

HCURSOR ToolCursor(UINT id) { return ::LoadCursorW(nullptr, MAKEINTRESOURCEW(id)); }

// The flag is read afresh at each call, so a gesture notices recording that begins halfway
// through. Without an application object the answer is FALSE.
BOOL TransportRecording() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bRecording.load() ? TRUE : FALSE;
}

BOOL TransportPlaying() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bPlaying.load() ? TRUE : FALSE;
}

// The scroll bar counts rows, so its position is converted to pixels. Tools store this at the
// press and compare it later to learn how far the view has moved.
int ScrolledPixels(CToolView* toolView, CWnd* view) {
    if (!toolView || !view || !view->GetSafeHwnd())
        return 0;
    return toolView->RowsToPixels(::GetScrollPos(view->GetSafeHwnd(), SB_VERT));
}

// The start is the time stored at the press, so horizontal scrolling cannot shift it. The top is
// corrected for vertical scrolling: a press at y = 100 with 40 pixels scrolled, now 64, gives 100
// - (64 - 40) = 76. The ends may be reversed after a drag to the left or upward.
void FromHitToPoint(CToolView* toolView, const CToolHit& hit, CWnd* view, int pressScroll, SelectionRange* band,
                    POINT point) {
    band->tStart = hit.time;
    band->tEnd = toolView->PointToTime(point.x, FALSE);
    band->top = hit.y - (ScrolledPixels(toolView, view) - pressScroll);
    band->bottom = point.y;
}

// SnapRange works on two adjacent times, so the ends are copied out and back. Both may move, which
// is why the press handlers collapse the band again afterwards.
void Snap(CToolView* toolView, SelectionRange* band, UINT flags) {
    std::int64_t range[2] = {band->tStart, band->tEnd};
    toolView->SnapRange(range, flags);
    band->tStart = range[0];
    band->tEnd = range[1];
}

void Capture(CWnd* view) {
    if (view && view->GetSafeHwnd()) {
        ::SetCapture(view->GetSafeHwnd());
        // Pending painting is finished before the caller inverts the band, or a later repaint
        // would wipe part of it and the next inversion would leave traces.
        view->UpdateWindow();
    }
}

// Capture that has already passed to another window is left alone.
void Uncapture(CWnd* view) {
    if (view && view->GetSafeHwnd() && ::GetCapture() == view->GetSafeHwnd())
        ::ReleaseCapture();
}

// Each maker performs its change and returns the action that can undo it. Either all changes end
// up in one history entry or none remain: if the third maker returns null, the first two are
// rolled back and nothing is pushed. An empty list still pushes an empty group.
BOOL RunAsOneStep(IProjectDocument* document, std::uint32_t nameId,
                  const std::vector<std::function<CUndoAction*()>>& makers) {
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(nameId));
    // Checked before any maker runs, so no change is made that could not be recorded.
    if (!history || !group)
        return FALSE;
    for (const auto& make : makers) {
        CUndoAction* action = make();
        if (!action || !group->Add(action)) {
            // An action the group refused still belongs to this function. It is the newest change,
            // so it is undone before the group rolls back the earlier ones.
            if (action) {
                action->Undo();
                delete action;
            }
            group->Rollback();
            return FALSE;
        }
    }
    if (!history->Push(group.get())) {
        group->Rollback();
        return FALSE;
    }
    // After a successful push the history owns the group; on the failure path above, the
    // unique_ptr still deletes it.
    group.release();
    return TRUE;
}

}  // namespace clips_tools

using namespace clips_tools;

// --------------------------------------------------------------------------------------- split

CSplitTool::CSplitTool(CQuorvaneDoc* doc, CToolView* view)
    : CMouseTool(kSplitTool, ToolCursor(kCursor), doc, view) {}

CSplitTool::~CSplitTool() = default;

// Only recording blocks a split; playback does not.
BOOL CSplitTool::IsRecording() const { return TransportRecording(); }

BOOL CSplitTool::ApplyCursor(CWnd*) {
    if (!IsActive())
        return FALSE;
    ::SetCursor(m_hCursor);
    return TRUE;
}

BOOL CSplitTool::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    if (IsRecording() || !m_pToolView)
        return FALSE;
    // The selection has to be remembered before SelectNone empties it. This happens ahead of the
    // clip test, so a press on empty space also deselects although it starts no gesture.
    m_pToolView->RememberSelection();
    if (m_pDoc) {
        if (CSelection* selection = m_pDoc->GetSelection())
            selection->SelectNone();
        m_pDoc->NotifySelectionChanged(nullptr);
    }
    CStreamPtrArray streams;
    CMouseTool::CollectStreamsAt(streams, nullptr, point);
    // Null entries and streams of other classes do not count. Without a match the base never sees
    // the press, so later moves draw no band.
    const bool onClip = std::any_of(streams.begin(), streams.end(), [](CStream* s) {
        return s && (s->IsStreamClass(CStream::kClassAudio) || s->IsStreamClass(0));
    });
    if (!onClip)
        return FALSE;
    CMouseTool::OnLButtonDown(view, flags, point);
    m_nPressScroll = ScrolledPixels(m_pToolView, view);
    SelectionRange& band = m_pToolView->m_band;
    // The band starts as a single point, and the row fitting then gives it its height.
    band.tStart = band.tEnd = m_pToolView->PointToTime(point.x, FALSE);
    band.top = band.bottom = point.y;
    m_pToolView->GetBandFromAnchor(&band, point.y, FALSE);
    Snap(m_pToolView, &band, 0);
    m_pToolView->AdjustBand(&band);
    // Snapping and adjusting can pull the ends apart, so the band is collapsed again to mark one
    // split time.
    band.tEnd = band.tStart;
    Capture(view);
    m_pToolView->InvertDragRect(view, nullptr, &band);
    return TRUE;
}

void CSplitTool::BandToPoint(CWnd* view, SelectionRange* band, POINT point, BOOL normalize) {
    FromHitToPoint(m_pToolView, m_hit, view, m_nPressScroll, band, point);
    // Only the release asks for ordered ends; while dragging, the band may run backwards from the
    // press.
    if (normalize)
        CClipsView::NormalizeBand(band);
    m_pToolView->GetBandFromAnchor(band, point.y, FALSE);
    Snap(m_pToolView, band, 2);
    m_pToolView->AdjustBand(band);
    // A click with a little jitter stays a split at one time.
    if (std::abs(point.x - m_hit.x) < 2)
        band->tEnd = band->tStart;
}

BOOL CSplitTool::OnMouseMove(CWnd* view, UINT flags, POINT point) {
    CMouseTool::OnMouseMove(view, flags, point);
    if (!IsRecording())
        ::SetCursor(m_hCursor);
    if (!m_bPressed || !m_pToolView)
        return TRUE;
    // The old band is copied before it is overwritten, because the redraw needs both to invert the
    // right area.
    const SelectionRange old = m_pToolView->m_band;
    // Scrolling comes first, so the time under the pointer and the scroll correction are both
    // taken from the new position.
    m_pToolView->AutoScroll(view, point, FALSE, FALSE, 24);
    BandToPoint(view, &m_pToolView->m_band, point, FALSE);
    m_pToolView->InvertDragRect(view, &old, &m_pToolView->m_band);
    return TRUE;
}

void CSplitTool::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    if (m_bPressed && m_pToolView) {
        // The band goes; the split repaints what it changed.
        m_pToolView->InvertDragRect(view, nullptr, &m_pToolView->m_band);
        // Nothing is split while recording; the gesture still ends.
        if (!IsRecording()) {
            // The band is computed again from the release point, which may differ from the last
            // move. SplitInBand takes no arguments, so m_band must hold the final range before the
            // call.
            BandToPoint(view, &m_pToolView->m_band, point, TRUE);
            if (auto* pane = dynamic_cast<CClipsView*>(m_pToolView))
                pane->SplitInBand();
        }
    }
    CMouseTool::OnLButtonUp(view, flags, point);
    Uncapture(view);
}

// ---------------------------------------------------------------------------------------- zoom

CZoomTool::CZoomTool(CQuorvaneDoc* doc, CToolView* view)
    : CMouseTool(kZoomTool, nullptr, doc, view),
      m_hCursorAlt(ToolCursor(kCursorAlt)),
      m_hCursorZoom(ToolCursor(kCursorZoom)) {}

// The cursors are the resource library's shared ones: nothing to free.
CZoomTool::~CZoomTool() = default;

// Here recording only keeps the cursor from changing; the zoom itself goes on.
BOOL CZoomTool::IsRecording() const { return TransportRecording(); }

namespace {

// The track of the row under a y; null on a folder row or a row without a track.
CTrack* TrackOfRowAt(CToolView* toolView, CQuorvaneDoc* doc, int y, BOOL* folderRow) {
    *folderRow = FALSE;
    // A null result has two meanings, and the folder flag separates them: set for a folder row,
    // clear when there is no row or no track.
    int row = -1;
    if (!toolView || !doc || toolView->HitTestRow(y, &row, nullptr, nullptr) < 0)
        return nullptr;
    BOOL folder = FALSE;
    const std::int32_t id = toolView->GetRowTrackId(row, &folder);
    *folderRow = folder;
    return folder || id < 0 ? nullptr : doc->GetTrackById(id);
}

}  // namespace

BOOL CZoomTool::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    // The base takes the press even when no band follows, so m_bBand, not m_bPressed alone, tells
    // later moves and the release whether there is something to draw or zoom.
    CMouseTool::OnLButtonDown(view, flags, point);
    m_bBand = FALSE;
    m_nWaveZoom = kBandZoom;
    BOOL folder = FALSE;
    CTrack* track = TrackOfRowAt(m_pToolView, m_pDoc, point.y, &folder);
    if (!track)
        return TRUE;  // a folder row or no track: consumed, nothing drawn
    m_nPressScroll = ScrolledPixels(m_pToolView, view);
    const std::int64_t t = m_pToolView->PointToTime(point.x, FALSE);
    CStreamPtrArray streams;
    track->CollectStreamsInRange(CXTime(track->GetProjectConverter(), t), &streams, 1, 1);
    // Over an empty part of a track m_nWaveZoom stays kBandZoom, so the drag is a plain zoom even
    // with Shift held.
    if (!streams.empty()) {
        CEvent* first = streams.back() ? streams.back()->GetEvent(0) : nullptr;
        IAudioEventPayload* payload = first ? first->GetAudioEvent() : nullptr;
        if (!payload)
            return FALSE;  // no audio under the press: no band, the gesture ends at the release
        if (m_pToolView->m_pRuler)
            m_pToolView->m_pRuler->SetInteractionMode(1);
        int row = -1;
        m_pToolView->HitTestRow(point.y, &row, nullptr, nullptr);
        const int top = m_pToolView->GetRowTop(row);
        const int height = m_pToolView->GetRowHeight(row);
        // A payload that is not a CAudEvent is treated as one channel and so scales all channels.
        auto* audio = dynamic_cast<CAudEvent*>(payload);
        const std::int32_t channels = audio ? audio->GetChannelCount() : 1;
        // With the row's top at 100 and a height of 60 the border is 130: a press at y = 129 picks
        // the upper channel, one at 130 the lower. Any count other than two takes all channels.
        if (channels == 2)
            m_nWaveZoom = point.y < top + height / 2 ? kUpperChannel : kLowerChannel;
        else
            m_nWaveZoom = kAllChannels;
    }
    SelectionRange& band = m_pToolView->m_band;
    band.tStart = band.tEnd = t;
    band.top = band.bottom = point.y;
    // A plain zoom is fitted to rows and snapped at once; a waveform band only follows the point
    // here and is first snapped in BandToPoint.
    if (!WaveZoomOn()) {
        m_pToolView->GetBandFromAnchor(&band, point.y, FALSE);
        Snap(m_pToolView, &band, 0);
    } else {
        m_pToolView->FitBandToPoint(&band, point);
    }
    // The band opens with no width; it widens as the pointer moves.
    band.tEnd = band.tStart;
    m_bBand = TRUE;
    Capture(view);
    m_pToolView->InvertDragRect(view, nullptr, &band);
    return TRUE;
}

void CZoomTool::BandToPoint(CWnd* view, SelectionRange* band, POINT point, BOOL adjust) {
    FromHitToPoint(m_pToolView, m_hit, view, m_nPressScroll, band, point);
    // Unlike the split tool, the ends are put in order on every move, so a drag to the left is
    // fitted like one to the right.
    CClipsView::NormalizeBand(band);
    if (!WaveZoomOn()) {
        m_pToolView->GetBandFromAnchor(band, point.y, FALSE);
        Snap(m_pToolView, band, 3);
        // The final adjustment is left to the release; moves show the band without it.
        if (adjust)
            m_pToolView->AdjustBand(band);
    } else {
        m_pToolView->FitBandToPoint(band, point);
        Snap(m_pToolView, band, 3);
    }
    // A press at x = 200 and a point at 201 give an empty time range; at 202 the width is kept.
    if (std::abs(point.x - m_hit.x) < 2)
        band->tEnd = band->tStart;
}

BOOL CZoomTool::OnMouseMove(CWnd* view, UINT flags, POINT point) {
    CMouseTool::OnMouseMove(view, flags, point);
    BOOL folder = FALSE;
    CTrack* track = TrackOfRowAt(m_pToolView, m_pDoc, point.y, &folder);
    // Over a folder row, or where there is no track, the band stays as last drawn until the
    // pointer returns to a track row.
    if (folder) {
        if (!IsRecording() && m_bBand)
            ::SetCursor(m_hCursorZoom);
        return TRUE;
    }
    if (!track)
        return TRUE;
    // The alternative cursor needs both Shift and an audio track under the pointer; it follows the
    // current row, not the pressed one.
    if (!IsRecording())
        ::SetCursor(m_bShift && track->IsAudioTrack() ? m_hCursorAlt : m_hCursorZoom);
    if (!m_bPressed || !m_bBand)
        return TRUE;
    const SelectionRange old = m_pToolView->m_band;
    m_pToolView->AutoScroll(view, point, FALSE, FALSE, 24);
    BandToPoint(view, &m_pToolView->m_band, point, FALSE);
    m_pToolView->InvertDragRect(view, &old, &m_pToolView->m_band);
    return TRUE;
}

void CZoomTool::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    if (m_bPressed && m_bBand && m_pToolView) {
        // The drawn band is inverted away before BandToPoint changes it, while its coordinates
        // still match the screen.
        m_pToolView->InvertDragRect(view, nullptr, &m_pToolView->m_band);
        BandToPoint(view, &m_pToolView->m_band, point, TRUE);
        if (auto* pane = dynamic_cast<CClipsView*>(m_pToolView)) {
            // Shift counts as it stands at the release: let go by then, the same drag zooms the
            // pane instead of the waveform.
            if (WaveZoomOn())
                pane->ZoomRowToBand();
            else
                pane->ZoomToBand(point, m_bAlt);
        }
    }
    // The base ends the gesture only after the modifier and press data have been used above.
    CMouseTool::OnLButtonUp(view, flags, point);
    Uncapture(view);
    // Reset whether or not a band was drawn, so a press that found no audio leaves nothing behind
    // for the next gesture.
    m_nWaveZoom = kBandZoom;
    m_bBand = FALSE;
}
