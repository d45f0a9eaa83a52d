// The clips pane's pointer: presses, clicks and their selection rules, rubber bands and time
// bands, release and cancel, hover, double-clicks that open a clip's editor, and the band
// selection. A press goes to the active mouse tools first (ascending identifiers); the pane's
// own handling runs only when none of them took it.
#include "ui/views/clips/clips_view.h"

#include "ui/shell/shell_state.h"
#include "ui/views/clips/envelope_tool.h"

#include <algorithm>
#include <set>

#include "interfaces/project_document.h"
#include "interfaces/time_ruler.h"
#include "interfaces/time_server.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "ui/commands/audio_edit_helpers.h"
#include "ui/commands/selection.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/app_view.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/quorvane_app.h"
#include "ui/views/clips/base/mouse_tool.h"
#include "ui/views/clips/base/pattern_rect.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/tv_options_dlg.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// A release closer than this to the press is a click; a band's clips may stick out this much.
constexpr int kClipsClickPixels = 4;
// The auto-scroll's edge inset while a band is dragged.
constexpr int kClipsBandScrollInset = 24;
// The ruler's state word during a press in the pane, and afterwards.
constexpr int kClipsRulerPressState = 7;
constexpr int kClipsRulerIdleState = 1;
// Commands the double-click sends.
constexpr UINT kClipsCmdShiftOpen = 33746;
// Named because `OpenClipEditor` treats it apart from the other editor commands: it is sent to the
// main window instead of opening a view.
constexpr UINT kClipsCmdClipProperties = 32789;
// Its argument is the now time in whole ticks, so the sender shifts out the 16 fraction bits
// first.
constexpr std::int32_t kClipsHintNowTime = 14;

// What "AudioViewer" and "MidiViewer" open, by value (0 and others: nothing).
UINT ClipsEditorCommand(std::int32_t viewer) {
    switch (viewer) {
        case 1: return 33434;  // loop construction
        case 2: return 32801;  // event list
        case 3: return 32876;  // lyrics
        case 4: return 32803;  // piano roll
        case 5: return 32875;  // staff
        case 6: return kClipsCmdClipProperties;
        default: return 0;
    }
}

}  // namespace

// ------------------------------------------------------------------------------------ helpers

CTrkEvtSelection* CClipsView::TrkSelection() { return dynamic_cast<CTrkEvtSelection*>(Selection()); }

void CClipsView::NotifySelection(void* sender) {
    if (m_doc)
        m_doc->NotifySelectionChanged(sender);
}

// With no track view frame above the pane there is no setting to ask, and the answer falls back to
// TRUE: a click then moves the now time.
BOOL CClipsView::SetNowOnLeftClick() {
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    return frame ? frame->GetSetNowOnLeftClick() : TRUE;
}

BOOL CClipsView::SetNowOnRightClick() {
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    return frame ? frame->GetSetNowOnRightClick() : TRUE;
}

BOOL CClipsView::IsPlaying() const {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bPlaying.load() ? TRUE : FALSE;
}

BOOL CClipsView::IsRecording() const { return shell::IsTransportRecording() ? TRUE : FALSE; }

BOOL CClipsView::IsAltDown() { return ::GetKeyState(VK_MENU) < 0 ? TRUE : FALSE; }

// Builds a band of no width and no height at the point and sends it through `AdjustBand`, so a
// click gets the same adjustment as the edge of a time band. An x left of the pane counts as 0.
std::int64_t CClipsView::ClickTime(int x, int y) {
    SelectionRange band;
    band.tStart = band.tEnd = PointToTime(std::max(x, 0), TRUE);
    band.top = band.bottom = y;
    AdjustBand(&band);
    return band.tStart;
}

// Skips the ruler when the sequence already stands at this time. Without a sequence there is
// nothing to compare, and the ruler is set regardless.
void CClipsView::MoveNowTo(std::int64_t time) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!m_pRuler || (seq && seq->GetNowTicks() == time))
        return;
    m_pRuler->SetNowTime(time);
}

void CClipsView::DeselectEnvelopeToolNodes() {
    // The envelope tool keeps its own node selection; the pane's envelope drawing has its marks.
    DeselectEnvelopePoints();
}

// Folder rows, rows with no known track and the track that is already current change nothing.
// While playing, the current track moves only if the caller passes `evenWhilePlaying`.
void CClipsView::SetCurrentTrackOfRow(int row, BOOL evenWhilePlaying) {
    auto* base = dynamic_cast<CBaseDocument*>(m_doc);
    BOOL folder = FALSE;
    const std::int32_t id = GetRowTrackId(row, &folder);
    if (!base || folder || id < 0 || !TrackById(id) || base->GetCurrentTrack() == id)
        return;
    if (!evenWhilePlaying && IsPlaying())
        return;
    base->SetCurrentTrack(id, TRUE);
}

// Works from the selection as it stands at the call, so callers that replace a selection call it
// twice: before the change, to repaint what loses its highlight, and after it, to paint what gains
// one. Dropping the first call would leave the old highlight on screen.
void CClipsView::InvalidateSelectedTracks() {
    CTrkEvtSelection* selection = TrkSelection();
    if (!selection || !GetSafeHwnd())
        return;
    const std::int64_t from = selection->GetFrom().GetTicks64();
    const std::int64_t thru = selection->GetThru().GetTicks64();
    const int count = GetRowCount();
    for (int row = 0; row < count; ++row) {
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(row, &folder);
        if (id < 0 || folder || !selection->CheckTrackSelected(id, FALSE))
            continue;
        RefreshShapeSelection(row, row + 1);
        RECT r = GetRowRect(row, -1);
        if (r.bottom <= r.top)
            continue;
        // A selection that starts left of the visible origin is cut at the origin. The extra pixel
        // on both sides, and the 2 right and 1 below when clip shadows are shown, cover what is
        // drawn just outside the range.
        r.left = X16(std::max<std::int64_t>(from - m_tOrigin, 0)) - 1;
        r.right = X16(thru - m_tOrigin) + 1;
        if (m_bShowClipShadow) {
            r.right += 2;
            r.bottom += 1;
        }
        InvalidateRect(&r, FALSE);
    }
}

// Null entries are skipped. The result is 1 for a list that isn't empty, whether or not the
// selection changed, so it can't serve as a "changed" flag. Deselecting goes through
// `DeselectEnvelopeNodesInClip`, the same call `SelectClipsInBand` uses to toggle a clip off.
int CClipsView::SelectClipList(CTrkEvtSelection* selection, const std::vector<CStream*>& clips, BOOL select) {
    if (!selection || clips.empty())
        return 0;
    for (CStream* s : clips) {
        if (!s)
            continue;
        if (select)
            selection->SelectClip(s);
        else
            selection->DeselectEnvelopeNodesInClip(s);
    }
    return 1;
}

// ----------------------------------------------------------------------------- press

void CClipsView::OnLButtonDown(UINT flags, POINT point) {
    ResetAutoScroll();
    int row = 0;
    int layer = 0;
    const BOOL onRow = HitTestRow(point.y, &row, &layer, nullptr) == 0 && row < GetRowCount() ? TRUE : FALSE;
    // A press below the last row is recorded as row 0, layer 0, so the row fields stay valid
    // indexes for the band code. `onRow` keeps the difference for the snapping call further down.
    if (!onRow) {
        row = 0;
        layer = 0;
    }
    m_nDownX = point.x;
    m_tDown = PointToTime(point.x, FALSE);
    const int first = GetFirstVisibleRow();
    // Kept relative to the content, not the window, so the press point survives scrolling. With
    // the first visible row's top at 120, a press at y 50 is stored as 170; if the pane then
    // scrolls until that top is 200, `BandToPoint` gets 170 - 200 = -30, above the pane's edge.
    m_nDownContentY = point.y + (first > 0 ? GetRowTop(first) : 0);
    m_nDownRow = row;
    m_nDownLayer = layer;
    m_hit.x = point.x;
    m_hit.y = point.y;
    m_hit.time = m_tDown;
    m_hit.row = row;
    m_hit.anchorRow = row;
    m_hit.lane = layer;
    m_ptMouse = point;
    if (!m_pRuler)
        return;

    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame()))
        frame->SetActiveView(this, FALSE);  // the clips pane becomes the frame's active pane
    ::ReleaseCapture();
    // Snapping to one track's boundaries follows the gesture from the press's track or folder.
    m_pRuler->BeginSnapAt(onRow ? GetRowTrackId(row, nullptr) : -1);

    // The active tools first, in ascending identifier; the first that takes the press ends it
    // and holds the gesture until the release.
    m_nPressTool = 0;
    for (auto& [id, tool] : m_toolMap) {
        // Returning here leaves the ruler's state, the capture and the band untouched: from now on
        // the gesture belongs to the tool. `OnLButtonUp` finds it again through `m_nPressTool`.
        if (tool->IsActive() && tool->OnLButtonDown(this, flags, point)) {
            m_nPressTool = id;
            return;
        }
    }

    m_pRuler->SetInteractionMode(kClipsRulerPressState);
    CMouseTool* mute = GetTool(CMouseTool::kMuteTool);
    const BOOL muteActive = mute && mute->IsActive() ? TRUE : FALSE;
    // An active mute tool drops Ctrl and Shift, so a mute press never reaches the extension of the
    // time selection below; it starts a fresh time band.
    const BOOL ctrl = !muteActive && (flags & MK_CONTROL) ? TRUE : FALSE;
    const BOOL shift = !muteActive && (flags & MK_SHIFT) ? TRUE : FALSE;
    // Alt or the mute tool turns the press into a time-range press. The clip test is then skipped,
    // so a time band can start on top of a clip.
    m_bTimeRangeMode = muteActive || IsAltDown() ? TRUE : FALSE;

    if (!m_bTimeRangeMode) {
        int hitRow = -1;
        CStream* clip = nullptr;
        if (HitTestClip(point.x, point.y, &hitRow, &clip, 0, CStream::kClassAutomation, kFilterExcept) && clip) {
            OnPressOnClip(flags, point, clip, shift, ctrl);
            return;
        }
    }

    // Empty space (or a time-range press anywhere).
    if (CStream* previous = m_pCurrentClip) {
        m_pCurrentClip = nullptr;
        InvalidateClip(previous);
    }
    // Extending takes no capture and starts no band. The release therefore finds no capture and
    // ends in `OnCancelMode`, which clears the time-range mode again.
    if (m_bTimeRangeMode && shift) {
        ExtendTimeSelection(point);
        return;
    }
    CTrkEvtSelection* selection = TrkSelection();
    // A plain band with Shift or Ctrl keeps the selection so that it can add to it or toggle it. A
    // time band replaces the selection, with or without Ctrl.
    if (selection && (m_bTimeRangeMode || (!shift && !ctrl))) {
        InvalidateSelectedTracks();
        selection->SelectNone();
        DeselectEnvelopeToolNodes();
        NotifySelection(this);
    }
    StartBand(point);
}

// Settles the selection first, then prepares a drag, and only then decides when the click takes
// effect: at once for material that was not selected before, or on release for material that was.
// While recording it stops after the selection step, with no drag prepared and no capture taken.
void CClipsView::OnPressOnClip(UINT, POINT point, CStream* clip, BOOL shift, BOOL ctrl) {
    CTrkEvtSelection* selection = TrkSelection();
    BOOL folder = FALSE;
    const std::int32_t item = GetRowTrackId(m_nDownRow, &folder);
    std::vector<CStream*> barClips;
    const BOOL armed = SelectForDrag(m_doc, point.x, point.y, selection, clip, item, folder, shift, ctrl, &barClips);
    if (IsRecording()) {
        // Nothing happens to a press while recording beyond the selection of the press.
        m_pRuler->SetInteractionMode(kClipsRulerIdleState);
        if (CFrameWnd* frame = GetParentFrame())
            frame->SetFocus();
        return;
    }
    // The selected material may be dragged: the drag begins once the pointer moves past the drag
    // threshold with the button held. A press that grabbed selected material leaves its click to
    // the release, so that dragging does not first select the pressed clip alone.
    PrepareClipDrag(selection, point, m_nDownRow, folder, clip, shift);
    m_clipDrag.pending = TRUE;
    m_clipDrag.press = point;
    ::SetCapture(GetSafeHwnd());
    // The click is stored with the modifiers and bar clips of the press, since keys may have
    // changed by the time of the release. `FinishPendingClick` picks it up.
    if (armed) {
        m_pendingClick = PendingClick{TRUE, point, clip, armed, shift, ctrl, folder, barClips};
        return;
    }
    ApplyClickOnClip(point, clip, armed, shift, ctrl, barClips, folder);
}

// Ends the press on a clip. The stored click is moved out and the member reset before it is
// applied, so it can't run twice. A press whose click already ran has `waiting` unset; for it,
// just the ruler state and the focus are restored.
void CClipsView::FinishPendingClick(BOOL apply) {
    PendingClick click = std::move(m_pendingClick);
    m_pendingClick = PendingClick{};
    if (apply && click.waiting)
        ApplyClickOnClip(click.point, click.clip, click.armed, click.shift, click.ctrl, click.barClips, click.folder);
    if (m_pRuler)
        m_pRuler->SetInteractionMode(kClipsRulerIdleState);
    if (CFrameWnd* frame = GetParentFrame())
        frame->SetFocus();
}

// `armed` says whether the pressed material was selected before the press. Armed without modifiers
// leaves the pressed clip or folder bar as the sole selection; armed with Ctrl removes it; not
// armed with Ctrl adds it. Not armed without modifiers needs no step, because `SelectForDrag` has
// already selected it. Shift alone changes nothing here, and Shift with Ctrl acts like Ctrl.
void CClipsView::ApplyClickOnClip(POINT point, CStream* clip, BOOL armed, BOOL shift, BOOL ctrl,
                                  const std::vector<CStream*>& barClips, BOOL folder) {
    if (SetNowOnLeftClick() && !IsPlaying() && !shift && !ctrl)
        MoveNowTo(ClickTime(point.x, point.y));
    CTrkEvtSelection* selection = TrkSelection();
    if (!selection || (shift && !ctrl))
        return;
    const std::vector<CStream*> clips = folder ? barClips : std::vector<CStream*>{clip};
    if (armed && !ctrl) {
        selection->SelectNone();
        DeselectEnvelopeToolNodes();
        SelectClipList(selection, clips, TRUE);
    } else if (armed && ctrl) {
        SelectClipList(selection, clips, FALSE);
    } else if (!armed && ctrl) {
        SelectClipList(selection, clips, TRUE);
    }
    InvalidateSelectedTracks();
    NotifySelection(nullptr);
}

// Makes sure the pressed material is selected, so that a drag has something to carry, and returns
// TRUE if it already was. In that case the selection is left alone, so a drag can take all of it
// along. On a folder row `clips` receives the clips of the bar under the pointer, which the later
// click needs.
BOOL CClipsView::SelectForDrag(IProjectDocument* doc, int x, int, CTrkEvtSelection* selection, CStream* clip,
                               std::int32_t item, BOOL folder, BOOL shift, BOOL ctrl, std::vector<CStream*>* clips) {
    if (!doc || !selection || !clip || item == -1)
        return FALSE;
    const std::int64_t t = PointToTime(x, FALSE);
    // The start belongs to the range and the end does not: with a selection from 1000 to 2000, a
    // press at 1000 is inside and one at 2000 is outside.
    auto insideTimeSelection = [&] {
        return selection->GetFrom().GetTicks64() <= t && t < selection->GetThru().GetTicks64();
    };
    // A held stream is grabbed inside the time selection; any clip whose events are selected
    // whole within the range is grabbed too.
    auto grabbed = [&](CStream* s) {
        if (selection->IsStreamSelected(s) && insideTimeSelection())
            return true;
        return selection->IsStreamWhollySelected(s, TRUE) != FALSE;
    };
    BOOL armed = FALSE;
    if (!folder) {
        CStream* previous = m_pCurrentClip;
        m_pCurrentClip = clip;
        armed = grabbed(clip) ? TRUE : FALSE;
        // Without Shift or Ctrl the pressed clip replaces the selection; with either it joins it.
        // The tracks are invalidated before the clearing as well as after the selecting, because
        // the old rows can't be found once the selection is empty.
        if (!armed) {
            if (!shift && !ctrl) {
                InvalidateSelectedTracks();
                selection->SelectNone();
                DeselectEnvelopeToolNodes();
            }
            selection->SelectClip(clip);
            InvalidateSelectedTracks();
            doc->NotifySelectionChanged(this);
        }
        InvalidateClip(clip);
        if (previous && previous != clip)
            InvalidateClip(previous);
        return armed;
    }
    std::vector<CStream*> bar;
    HitTestFolderBar(x, item, nullptr, nullptr, &bar, nullptr, nullptr);
    if (clips)
        *clips = bar;
    InvalidateSelectedTracks();
    // One grabbed clip is enough to arm the whole bar. The click that follows then acts on all
    // clips of the bar, including those that were not selected.
    for (CStream* s : bar) {
        if (grabbed(s)) {
            armed = TRUE;
            break;
        }
    }
    if (!armed) {
        if (!shift && !ctrl)
            selection->SelectNone();
        SelectClipList(selection, bar, TRUE);
    }
    InvalidateSelectedTracks();
    doc->NotifySelectionChanged(this);
    return armed;
}

// Moves the nearer edge of the time selection to the press and fits the selected rows to the press
// row. It can shrink the selection as well as enlarge it. The old range and rows are read before
// `SelectNone`, since the new ones are worked out from them.
void CClipsView::ExtendTimeSelection(POINT point) {
    CTrkEvtSelection* selection = TrkSelection();
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!selection || !seq)
        return;
    std::int64_t from = selection->GetFrom().GetTicks64();
    std::int64_t thru = selection->GetThru().GetTicks64();
    const std::int64_t middle = (from + thru) / 2;
    const std::int64_t t = PointToTime(point.x, FALSE);
    std::int64_t h = 0;
    // Half a snap step to each side turns the press into the grid cell around it. If the step is
    // 960 ticks and `SnapTime` rounds to the nearest multiple, a press at tick 1000 gives a =
    // snap(520) = 960 and b = snap(1480) = 1920. The step is asked for in whole ticks, hence the
    // rounding shift by 16; with snapping off, h stays 0.
    if (m_pRuler->GetSnapOn())
        h = (static_cast<std::int64_t>(m_pRuler->GetSnapStepAt(static_cast<std::int32_t>((t + 0x8000) >> 16))) << 16) / 2;
    const std::int64_t a = m_pRuler->SnapTime(t - h, FALSE);
    const std::int64_t b = m_pRuler->SnapTime(t + h, FALSE);
    // The cell must end at or before the middle of the old range to move the start; otherwise the
    // end moves. For a range of 1920 to 5760 the middle is 3840: the cell 960 to 1920 sets the
    // start to 960, while the cell 3840 to 4800 pulls the end back to 4800.
    if (b <= middle) {
        if (a < middle)
            from = a;
    } else {
        thru = b;
    }
    // The rows: from the first to the last selected track, stretched to the press row.
    int firstRow = 0;
    int lastRow = 0;
    const int count = GetRowCount();
    if (selection->HasAnySelectedEvents()) {
        // A high start value lets `std::min` find the first selected row. If no row matches,
        // `firstRow` stays above `lastRow`, and the check after the loop sends both to 0.
        firstRow = 2048;
        for (int row = 0; row < count; ++row) {
            BOOL folder = FALSE;
            const std::int32_t id = GetRowTrackId(row, &folder);
            if (id >= 0 && !folder && selection->CheckTrackSelected(id, FALSE)) {
                firstRow = std::min(firstRow, row);
                lastRow = std::max(lastRow, row);
            }
        }
        if (firstRow > lastRow)
            firstRow = lastRow = 0;
    }
    // The press row replaces the edge on its side of the middle row. With rows 2 to 6 selected the
    // middle is 4: a press on row 9 gives 2 to 9, on row 5 gives 2 to 5, on row 1 gives 1 to 6,
    // and on row 4 itself gives 4 to 6.
    if ((firstRow + lastRow) / 2 < m_nDownRow)
        lastRow = m_nDownRow;
    else
        firstRow = m_nDownRow;
    InvalidateSelectedTracks();
    selection->SelectNone();
    DeselectEnvelopeToolNodes();
    const CXTime fromTime(seq->GetTimeServer(), from);
    const CXTime thruTime(seq->GetTimeServer(), thru);
    selection->SetFromThru(fromTime, thruTime);
    for (int row = firstRow; row <= lastRow && row < count; ++row) {
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(row, &folder);
        if (id >= 0 && !folder)
            selection->SelectTrack(id, TRUE, 0, 0xFFFFFFFFu);
    }
    // Set once more after the rows, so the selection ends with exactly this range whatever
    // `SelectTrack` does to it.
    selection->SetFromThru(fromTime, thruTime);
    InvalidateSelectedTracks();
    NotifySelection(this);
}

// ------------------------------------------------------------------------------ bands

void CClipsView::DrawRubberBand(const SelectionRange& band) {
    if (!GetSafeHwnd())
        return;
    CClientDC dc(this);
    CPen pen;
    pen.CreatePen(PS_DOT, 0, RGB(0, 0, 0));
    HGDIOBJ oldPen = dc.SelectObject(pen.m_hObject);
    HGDIOBJ oldBrush = dc.SelectObject(::GetStockObject(NULL_BRUSH));
    // `R2_NOT` inverts the pixels, so drawing the same rectangle a second time removes it. Callers
    // must pair their calls with an unchanged band and an unchanged time origin, or a ghost
    // outline stays on screen.
    const int oldRop = dc.SetROP2(R2_NOT);
    dc.Rectangle(X16(band.tStart - m_tOrigin), std::max(band.top, 0), X16(band.tEnd - m_tOrigin), band.bottom);
    dc.SetROP2(oldRop);
    // The old objects go back before the function ends: `pen` is destroyed before `dc`, and GDI
    // can't delete a pen that is still selected into a device context.
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

// `old` counts just in time-range mode; null means no earlier band is on screen. In the other mode
// the caller must have erased the earlier rubber band itself.
void CClipsView::DrawBand(const SelectionRange* old, const SelectionRange& band) {
    if (m_bTimeRangeMode)
        InvertDragRect(this, old, &band);
    else
        DrawRubberBand(band);
}

void CClipsView::FitBandToLayers(SelectionRange* band, int y) {
    GetBandFromAnchor(band, y, TRUE);
}

void CClipsView::StartBand(POINT point) {
    // Mode 3 means that a band is on screen. `MoveBand`, `OnLButtonUp` and `OnCancelMode` test it
    // to know whether there is something to erase.
    m_nMouseMode = 3;
    ::SetCapture(GetSafeHwnd());
    SetFocus();
    m_band.Clear();
    m_band.tStart = m_band.tEnd = m_tDown;
    m_band.top = m_band.bottom = point.y;
    m_dragAnchor.range.lane = m_nDownLayer;
    FitBandToLayers(&m_band, point.y);
    CMouseTool* mute = GetTool(CMouseTool::kMuteTool);
    if (m_bTimeRangeMode && !(mute && mute->IsActive())) {
        std::int64_t range[2] = {m_band.tStart, m_band.tEnd};
        SnapRange(range, 3);
        m_band.tStart = range[0];
        m_band.tEnd = range[1];
        AdjustBand(&m_band);
    }
    // Paints the pending invalidations, such as those from clearing the selection, before the band
    // is inverted onto the pane. In the other order the late paint would wipe the band, and the
    // next inverting draw would leave marks instead of erasing it.
    UpdateWindow();
    DrawBand(nullptr, m_band);
}

void CClipsView::BandToPoint(SelectionRange* band, POINT point) {
    // From the press (its content y kept across vertical scrolls) to the point, put in order.
    const int first = GetFirstVisibleRow();
    band->tStart = m_tDown;
    band->tEnd = PointToTime(point.x, FALSE);
    band->top = m_nDownContentY - (first > 0 ? GetRowTop(first) : 0);
    band->bottom = point.y;
    if (band->tEnd < band->tStart)
        std::swap(band->tStart, band->tEnd);
    if (band->bottom < band->top)
        std::swap(band->top, band->bottom);
}

// Tests on a copy whether the band would change at all, then erases the old band, scrolls if
// needed, rebuilds the band from the press point and draws it. The copy serves that test alone;
// the new band comes from `BandToPoint`.
void CClipsView::MoveBand(POINT point, BOOL xChanged, BOOL yChanged) {
    SelectionRange copy = m_band;
    if (yChanged && point.y >= 0 && point.y <= m_rcClient.bottom)
        GetBandFromAnchor(&copy, point.y, FALSE);
    if (xChanged) {
        if (point.x < 0)
            copy.tEnd = 0;
        else if (point.x <= m_rcClient.right)
            copy.tEnd = m_tOrigin + XToTime(point.x);
    }
    const bool same = copy.tStart == m_band.tStart && copy.tEnd == m_band.tEnd && copy.top == m_band.top &&
                      copy.bottom == m_band.bottom;
    // With the pointer on or beyond the top or bottom edge the work goes on even for an unchanged
    // band, so that auto-scrolling continues.
    if (same && point.y > m_rcClient.top && point.y < m_rcClient.bottom)
        return;
    const bool shown = m_nMouseMode == 3;
    // The rubber band must go before `AutoScroll`, because its outline is removed by inverting the
    // same pixels, and scrolling would shift them.
    if (shown && !m_bTimeRangeMode)
        DrawRubberBand(m_band);
    const SelectionRange old = m_band;
    bool forgetOld = false;
    if (AutoScroll(this, point, FALSE, FALSE, kClipsBandScrollInset)) {
        // After a scroll the strip holding the old time band is repainted at once, which removes
        // the inverted pixels. `forgetOld` then passes null for the old band; otherwise pixels
        // that are already back to normal would be inverted again.
        RECT strip{m_rcClient.left, old.top, m_rcClient.right, old.bottom + 1};
        InvalidateRect(&strip, FALSE);
        UpdateWindow();
        forgetOld = true;
    }
    SelectionRange next = m_band;
    BandToPoint(&next, point);
    if (m_bTimeRangeMode) {
        FitBandToLayers(&next, point.y);
        if (xChanged) {
            std::int64_t range[2] = {next.tStart, next.tEnd};
            SnapRange(range, 3);
            next.tStart = range[0];
            next.tEnd = range[1];
        }
        AdjustBand(&next);
    }
    m_band = next;
    if (!shown)
        return;
    if (m_bTimeRangeMode)
        InvertDragRect(this, forgetOld ? nullptr : &old, &m_band);
    else
        DrawRubberBand(m_band);
}

// Both rows stay -1 if the hit test sets nothing. The bottom edge is exclusive: with rows 20
// pixels high, a band from 40 to 60 tests y 59 and ends in row 2, not row 3. The `std::max` keeps
// a band of no height on the row of its top edge.
void CClipsView::BandRowRange(const SelectionRange& band, int* firstRow, int* firstLayer, int* lastRow,
                              int* lastLayer) {
    *firstRow = *lastRow = -1;
    *firstLayer = *lastLayer = 0;
    HitTestRow(band.top, firstRow, firstLayer, nullptr);
    HitTestRow(std::max(band.bottom - 1, band.top), lastRow, lastLayer, nullptr);
}

// Turns the band's pixels into a range of rows and layers for `SelectClipsInBand`. A row or layer
// counts if the band covers it but for 4 pixels at either end. The first layer is included in the
// range, the last one is excluded.
void CClipsView::CommitClipBand(BOOL ctrl) {
    const int count = GetRowCount();
    if (count <= 0)
        return;
    auto layersOf = [this](int row) {
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(row, &folder);
        CTrack* track = folder ? nullptr : TrackById(id);
        return track ? LayerBands(track) : 1;
    };
    auto isFolderRow = [this](int row) {
        BOOL folder = FALSE;
        GetRowTrackId(row, &folder);
        return folder != FALSE;
    };
    // The first row and layer: the band's top edge may lie up to 4 pixels above a boundary.
    const int top = m_band.top - kClipsClickPixels;
    int firstRow = 0;
    int firstLayer = 0;
    HitTestRow(std::max(top, 0), &firstRow, top >= 0 ? &firstLayer : nullptr, nullptr);
    if (top < 0)
        firstLayer = 0;
    // Moves on when the band starts too deep inside a layer. For a row at 100 to 160 with three
    // layers, the second spans 120 to 140: a band top of 124 gives 120 and keeps it, a band top of
    // 125 gives 121 and skips to the third. Past the last layer, or in a row of one layer, the
    // next row comes first.
    if (firstRow < count) {
        const RECT r = GetRowRect(firstRow, -1);
        const int h = r.bottom - r.top;
        if (!isFolderRow(firstRow)) {
            const int n = layersOf(firstRow);
            if (n > 1 && r.top + (h / n) * firstLayer < top)
                ++firstLayer;
            if (r.top < top && (firstLayer >= n || n == 1)) {
                ++firstRow;
                firstLayer = 0;
            }
        } else if (r.top < top) {
            ++firstRow;
        }
    }
    // The last row and layer: the bottom edge may lie up to 4 pixels below a boundary.
    const int bottom = m_band.bottom + kClipsClickPixels;
    int lastRow = 0;
    int lastLayer = 0;
    // In the same row at 100 to 160, a band bottom of 136 gives 140 and hits layer 2, so layers 0
    // and 1 are taken; a bottom of 135 gives 139, hits layer 1, and takes just layer 0. Landing in
    // layer 0 drops the row, and the one above it is taken with all its layers.
    HitTestRow(bottom, &lastRow, &lastLayer, nullptr);
    // The band ends below the last row, so that row is taken with all its layers; the count works
    // as the excluded upper limit.
    if (lastRow >= count) {
        lastRow = count - 1;
        lastLayer = layersOf(lastRow);
    } else {
        const RECT r = GetRowRect(lastRow, -1);
        const int h = r.bottom - r.top;
        const int n = isFolderRow(lastRow) ? 1 : layersOf(lastRow);
        // The layer under bottom + 4 is the first left out; its top layer leaves the row out.
        if (bottom < r.top + h * (lastLayer + 1) / n && lastLayer == 0) {
            --lastRow;
            lastLayer = lastRow >= 0 ? layersOf(lastRow) : 0;
        }
    }
    // Happens when the band lies within one row or layer without covering it: in a single-layer
    // row at 100 to 160, a band from 110 to 150 moves the first row down and the last row up, and
    // nothing is selected.
    if (lastRow < firstRow)
        return;
    if (SelectClipsInBand(firstRow, firstLayer, lastRow, lastLayer, m_band.tStart, m_band.tEnd, ctrl))
        InvalidateSelectedTracks();
}

// Unlike a clip band, this takes the rows its edges land in, covered or not. The band is fitted to
// the layers, snapped and adjusted again because the release has just rebuilt it from the raw
// pointer position. The range is set before the rows are selected; telling the document is left to
// `OnLButtonUp`.
void CClipsView::CommitTimeBand() {
    CTrkEvtSelection* selection = TrkSelection();
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!selection || !seq)
        return;
    FitBandToLayers(&m_band, m_ptMouse.y);
    std::int64_t range[2] = {m_band.tStart, m_band.tEnd};
    SnapRange(range, 3);
    m_band.tStart = range[0];
    m_band.tEnd = range[1];
    AdjustBand(&m_band);
    int firstRow = 0, firstLayer = 0, lastRow = 0, lastLayer = 0;
    BandRowRange(m_band, &firstRow, &firstLayer, &lastRow, &lastLayer);
    const CXTime from(seq->GetTimeServer(), m_band.tStart);
    const CXTime thru(seq->GetTimeServer(), m_band.tEnd);
    selection->SetFromThru(from, thru);
    SelectBandRows(selection, firstRow, firstLayer, lastRow, lastLayer, FALSE);
    InvalidateSelectedTracks();
}

BOOL CClipsView::SelectClipsInBand(int firstRow, int firstLayer, int lastRow, int lastLayer, std::int64_t from,
                                   std::int64_t thru, BOOL toggle) {
    CTrkEvtSelection* selection = TrkSelection();
    if (!m_strips || !selection)
        return FALSE;
    // The 4-pixel tolerance converted to time, so it grows as the view is zoomed out. Without a
    // ruler there is none.
    const std::int64_t slack = m_pRuler ? m_pRuler->PixelToTime(kClipsClickPixels) : 0;
    BOOL changed = FALSE;
    auto consider = [&](CStream* s, int row) {
        // The clip must lie inside the band, and each end may stick out by the slack. With a slack
        // of 40 and a band from 1000 to 2000, a clip from 970 to 2030 passes, while one from 950
        // to 1500 is left out.
        if (GetClipStartTicks(s) + slack < from || GetClipEndTicks(s) - slack > thru)
            return;
        const int layer = ClipLayer(s);
        // The layer limits hold on the two end rows; rows between them are taken with all layers.
        if (row == firstRow && layer < firstLayer)
            return;
        if (row == lastRow && layer >= lastLayer)
            return;
        // A clip that is already selected stays so, unless the band was released with Ctrl, which
        // toggles it off.
        if (!selection->IsStreamSelected(s)) {
            selection->SelectClip(s);
            changed = TRUE;
        } else if (toggle) {
            selection->DeselectEnvelopeNodesInClip(s);
            changed = TRUE;
        }
    };
    const int count = GetRowCount();
    for (int row = std::max(firstRow, 0); row <= lastRow && row < count; ++row) {
        CStripSizeInfo info;
        if (FAILED(m_strips->GetRowState(CTVStateManager::kTrackRows, row, &info)))
            break;
        if (info.IsHidden())
            continue;
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(row, &folder);
        if (!folder) {
            CTrack* track = TrackById(id);
            if (!track)
                return FALSE;
            // Several streams can share one clip object, which is considered once. Without this, a
            // Ctrl band could select the clip through its first stream and deselect it again
            // through the second.
            std::set<const void*> met;
            for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
                CStream* s = track->GetStreamAt(i);
                if (!s)
                    continue;
                const void* owner = s->GetClipPtr() ? static_cast<const void*>(s->GetClipPtr()) : s;
                if (!met.insert(owner).second)
                    continue;
                consider(s, row);
            }
            continue;
        }
        auto it = m_folderRows.find(id);
        if (it == m_folderRows.end())
            continue;
        // A folder row stands for the clips of its member tracks. They are tested with the
        // folder's row number, so the band's layer limits apply if the folder is an end row of the
        // band.
        for (std::int32_t member : it->second.tracks) {
            const int memberRow = GetRowOfTrack(member);
            CStripSizeInfo memberInfo;
            CTrack* track = TrackById(member);
            if (!track || memberRow < 0 ||
                FAILED(m_strips->GetRowState(CTVStateManager::kTrackRows, memberRow, &memberInfo)))
                continue;
            for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
                if (CStream* s = track->GetStreamAt(i))
                    consider(s, row);
        }
    }
    return changed;
}

// ---------------------------------------------------------------------------- release

void CClipsView::OnLButtonUp(UINT flags, POINT point) {
    m_ptMouse = point;
    if (!m_pRuler)
        return;
    m_pRuler->EndSnap();
    if (CFrameWnd* frame = GetParentFrame())
        frame->SetFocus();
    // The tool inside the press's gesture takes the release and ends it; otherwise the active
    // mute tool hears it and the pane goes on. A tool that only looked at the press (the base
    // marks every press it sees) holds no gesture.
    const int pressTool = m_nPressTool;
    // Cleared before the tool is called, so the next release can't be sent to a tool whose gesture
    // is over.
    m_nPressTool = 0;
    for (auto& [id, tool] : m_toolMap) {
        const bool holdsGesture = id == pressTool && tool->IsPressed();
        const bool muteOn = id == CMouseTool::kMuteTool && tool->IsActive();
        if (holdsGesture || muteOn) {
            tool->OnLButtonUp(this, flags, point);
            // A tool that keeps its gesture after the release leaves the release to the pane.
            if (holdsGesture && !tool->IsPressed())
                return;
            break;
        }
    }
    m_pRuler->SetInteractionMode(kClipsRulerIdleState);
    if (m_clipDrag.pending) {
        // The press on a clip was a click after all.
        m_clipDrag.pending = FALSE;
        // The capture must go first, since `OpenClipEditor` returns at once while any capture is
        // held.
        if (::GetCapture() == GetSafeHwnd())
            ::ReleaseCapture();
        FinishPendingClick(TRUE);
        if (m_bOpenOnButtonUp) {
            OpenClipEditor(flags, point);
            m_bOpenOnButtonUp = FALSE;
        }
        return;
    }
    // Reached by gestures that took no capture, or lost it: the second press of a double-click, an
    // extended time selection, a press while recording. Without an editor to open, the cancel path
    // resets what is left of the press.
    if (::GetCapture() != GetSafeHwnd()) {
        if (m_bOpenOnButtonUp) {
            OpenClipEditor(flags, point);
            m_bOpenOnButtonUp = FALSE;
            return;
        }
        OnCancelMode();
        return;
    }
    const BOOL ctrl = flags & MK_CONTROL ? TRUE : FALSE;
    const BOOL shift = flags & MK_SHIFT ? TRUE : FALSE;
    point.x = std::max<LONG>(point.x, 0);
    point.y = std::max<LONG>(point.y, 0);
    CTrkEvtSelection* selection = TrkSelection();
    bool committed = false;
    // Measured in time alone, so a tall but narrow band still counts as a click. While playing, or
    // with Shift or Ctrl held, even such a narrow band goes on to be committed.
    const int width = std::abs(X16(m_band.tEnd - m_band.tStart));
    if (!IsPlaying() && !shift && !ctrl && width < kClipsClickPixels) {
        if (SetNowOnLeftClick())
            MoveNowTo(ClickTime(point.x, point.y));
        if (selection)
            selection->SelectNone();
    } else if (m_nMouseMode == 3) {
        // This draw erases the band and must precede `BandToPoint`, which changes the rectangle
        // needed to erase it. Leaving mode 3 right after keeps `OnCancelMode` from inverting it a
        // second time.
        DrawBand(nullptr, m_band);
        m_nMouseMode = 0;
        BandToPoint(&m_band, point);
        if (!m_bTimeRangeMode) {
            if (m_band.tStart != m_band.tEnd) {
                CommitClipBand(ctrl);
                committed = true;
            }
        } else {
            CommitTimeBand();
            committed = true;
        }
    }
    if (committed)
        NotifySelection(ctrl ? nullptr : this);
    OnCancelMode();
}

// The common end of a gesture, for an ordinary release as well as a cancel. The band is erased
// while `m_band`, the time origin and the mode flags still describe what was drawn, and the flags
// are cleared last. A click still waiting is dropped, not applied.
void CClipsView::OnCancelMode() {
    const BOOL bandShown = m_nMouseMode == 3;
    if (bandShown && m_bTimeRangeMode)
        InvertDragRect(this, nullptr, &m_band);
    if (m_pRuler)
        m_pRuler->SetInteractionMode(kClipsRulerIdleState);
    m_nToolMoves.store(0);
    m_clipDrag.pending = FALSE;
    m_pendingClick = PendingClick{};
    // The tools are told while the capture is still held, before the pane gives its own up below.
    // With no capture anywhere, no tool is asked to cancel.
    if (::GetCapture()) {
        for (auto& [id, tool] : m_toolMap)
            tool->CancelDrag(this);
    }
    ::ClipCursor(nullptr);
    if (::GetCapture() == GetSafeHwnd())
        ::ReleaseCapture();
    ClearDragItems();
    CMouseTool* mute = GetTool(CMouseTool::kMuteTool);
    if (bandShown && !m_bTimeRangeMode && !(mute && mute->IsActive()))
        DrawRubberBand(m_band);
    ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
    m_nMouseMode = 0;
    m_bOpenOnButtonUp = FALSE;
    m_bTimeRangeMode = FALSE;
    if (CFrameWnd* frame = GetParentFrame())
        frame->SetFocus();
}

// ------------------------------------------------------------------------ moves and hover

void CClipsView::EndToolMove() {
    // A tool that cancelled the gesture inside its move handler has had the count reset: the
    // count never goes below 0, or the row repaint would never rebuild its shape caches again.
    int current = m_nToolMoves.load();
    // A plain decrement could take a count that was just reset to 0 down to -1. A failed exchange
    // reloads `current`, so the test against 0 is repeated with the fresh value.
    while (current > 0 && !m_nToolMoves.compare_exchange_weak(current, current - 1)) {
    }
}

// Offers the move to the tools in order, then to a waiting clip drag, then to a band, and sets the
// hover cursor if none of them applies. Whether x or y changed is worked out first, because
// Windows also sends moves for a pointer that has not moved.
void CClipsView::OnMouseMove(UINT flags, POINT point) {
    const BOOL xChanged = point.x != m_ptLastMove.x ? TRUE : FALSE;
    const BOOL yChanged = point.y != m_ptLastMove.y ? TRUE : FALSE;
    m_ptLastMove = point;
    m_ptMouse = point;
    if (!m_pRuler)
        return;
    if (yChanged) {
        int row = -1;
        HitTestRow(point.y, &row, nullptr, nullptr);
        m_pRuler->MoveSnapAnchor(GetRowTrackId(row, nullptr));
    }
    // Windows drops a leave request once it has been delivered, so it is made again with each
    // move. `OnMouseLeave` depends on it to take down the envelope tool's tip.
    TRACKMOUSEEVENT leave{sizeof(TRACKMOUSEEVENT), TME_LEAVE, GetSafeHwnd(), 0};
    ::TrackMouseEvent(&leave);
    // The flag still holds the answer of the previous move here: if the fade or crop tool took
    // that one, the time tip is left alone. It is cleared below and set again if one of them takes
    // this move too.
    if (!m_bToolHandledMove && xChanged)
        if (IToolViewFrame* frame = GetFrame())
            frame->ShowCursorTimeTip(m_tOrigin + XToTime(std::max<LONG>(point.x, 0)));
    m_bToolHandledMove = FALSE;
    for (auto& [id, tool] : m_toolMap) {
        // Raised around the call so that code running inside the handler can see that a tool move
        // is under way. Each raise is matched by `EndToolMove`, before the early return.
        m_nToolMoves.fetch_add(1);
        const BOOL took = tool->IsActive() && tool->OnMouseMove(this, flags, point);
        EndToolMove();
        if (took) {
            if (id == CMouseTool::kFadeTool || id == CMouseTool::kCropTool)
                m_bToolHandledMove = TRUE;
            return;
        }
    }
    if (m_clipDrag.pending && ::GetCapture() == GetSafeHwnd()) {
        // Below the threshold the move is swallowed, so a slightly shaky click neither starts a
        // drag nor falls through to the band code.
        if ((flags & MK_LBUTTON) && PastDragThreshold(point)) {
            const DROPEFFECT effect = RunClipDrag();
            // A drag that ended nowhere (and was not cancelled) still clicks.
            FinishPendingClick(effect == DROPEFFECT_NONE && !m_clipDrag.cancelled ? TRUE : FALSE);
            if (::GetCapture() == GetSafeHwnd())
                ::ReleaseCapture();
        }
        return;
    }
    if (::GetCapture() == GetSafeHwnd()) {
        MoveBand(point, xChanged, yChanged);
        return;
    }
    int row = -1;
    CStream* clip = nullptr;
    const BOOL overClip = HitTestClip(point.x, point.y, &row, &clip, kClipsClickPixels, -1, kFilterOnly);
    CMouseTool* mute = GetTool(CMouseTool::kMuteTool);
    if (mute && mute->IsActive())
        return;
    if (overClip && clip && !IsAltDown() && !IsRecording())
        ::SetCursor(m_hDefaultCursor);
    else
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
}

LRESULT CClipsView::OnMouseLeave() {
    // The leave is the envelope tool's alone: its value tip goes.
    if (auto* envelope = dynamic_cast<CEnvelopeTool*>(GetTool(CMouseTool::kEnvelopeTool)))
        envelope->HideTip(this);
    return 0;
}

// ------------------------------------------------------------------------ double-click

void CClipsView::OnLButtonDblClk(UINT flags, POINT point) {
    // Records the press much as `OnLButtonDown` does, then offers it to the tools. The envelope
    // tool is asked first, active or not, and ends the matter just if it accepts; an active mute
    // or scrub tool ends it whatever it answers. If none does, the clip's editor opens on the
    // release.
    m_nDownX = point.x;
    m_tDown = PointToTime(point.x, FALSE);
    int row = 0;
    int layer = 0;
    HitTestRow(point.y, &row, &layer, nullptr);
    m_nDownRow = row;
    m_nDownLayer = layer;
    if (::GetCapture())
        return;
    if (CMouseTool* envelope = GetTool(CMouseTool::kEnvelopeTool))
        if (envelope->OnLButtonDblClk(this, flags, point))
            return;
    CMouseTool* mute = GetTool(CMouseTool::kMuteTool);
    CMouseTool* scrub = GetTool(CMouseTool::kScrubTool);
    if (mute && mute->IsActive()) {
        mute->OnLButtonDblClk(this, flags, point);
        return;
    }
    if (scrub && scrub->IsActive()) {
        scrub->OnLButtonDblClk(this, flags, point);
        return;
    }
    m_bOpenOnButtonUp = TRUE;
}

void CClipsView::OpenClipEditor(UINT flags, POINT point) {
    if (::GetCapture())
        return;
    const BOOL ctrl = flags & MK_CONTROL ? TRUE : FALSE;
    const BOOL shift = flags & MK_SHIFT ? TRUE : FALSE;
    int row = -1;
    HitTestRow(point.y, &row, nullptr, nullptr);
    if (row < 0 || row >= GetRowCount())
        return;
    int hitRow = -1;
    CStream* clip = nullptr;
    // An audio clip under the pointer wins over a MIDI clip; with neither, nothing opens.
    if (!HitTestClip(point.x, point.y, &hitRow, &clip, 0, CStream::kClassAudio, kFilterOnly) || !clip) {
        clip = nullptr;
        if (!HitTestClip(point.x, point.y, &hitRow, &clip, 0, CStream::kClassMidi, kFilterOnly) || !clip)
            return;
    }
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    if (shift && !ctrl) {
        if (frame)
            ::PostMessageW(frame->GetSafeHwnd(), WM_COMMAND, kClipsCmdShiftOpen, 0);
        return;
    }
    CTrkEvtSelection* selection = TrkSelection();
    // Narrows the selection to the clicked clip. The viewer chosen below depends on what the
    // selection contains, so this has to come first.
    if (selection) {
        if (selection->HasAnySelectedEvents()) {
            InvalidateSelectedTracks();
            selection->SelectNone();
        }
        if (!selection->IsStreamSelected(clip)) {
            selection->SelectStream(clip);
            InvalidateSelectedTracks();
            NotifySelection(this);
        }
    }
    SetCurrentTrackOfRow(row, FALSE);
    // The selection decides, not the clip's own class. Without a selection object the MIDI viewer
    // is used.
    const std::int32_t viewer =
        selection && SelectionContainsAudio(selection, nullptr) ? m_nAudioViewer : m_nMidiViewer;
    const UINT command = ClipsEditorCommand(viewer);
    if (command == kClipsCmdClipProperties) {
        if (CWnd* main = AfxGetMainWnd())
            main->SendMessage(WM_COMMAND, kClipsCmdClipProperties, 0);
        return;
    }
    if (command == 0)
        return;
    // Ctrl alone asks for a new view. Shift alone has already returned above, so Shift can be set
    // here just along with Ctrl, and that pair reuses an open view like a plain double-click.
    const BOOL reuse = ctrl && !shift ? FALSE : TRUE;
    CAppView* view = OpenAppView(GetDocument(), command, reuse);
    if (reuse && view)
        view->ShowCurrentContent();
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    // Gives the document's listeners the now time once the editor is open. The shift turns the
    // fixed-point value into whole ticks: 62914560 >> 16 = 960.
    if (m_doc && seq)
        m_doc->Notify(this, kClipsHintNowTime, static_cast<std::intptr_t>(seq->GetNowTicks() >> 16));
}

// ------------------------------------------------------------------------------ options

void CClipsView::OnTrackViewOptions() {
    // Runs the dialog just for a pane that sits directly in the frame's inner splitter; a clips
    // pane placed elsewhere ignores the command.
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    if (!frame || GetParent() != static_cast<CWnd*>(&frame->GetInnerSplitter()))
        return;
    RunTrackViewOptions(frame, this);
}
