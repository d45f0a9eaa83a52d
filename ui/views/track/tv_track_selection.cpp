// The track pane's selection gestures: clicks, Shift ranges, Ctrl toggles, sweeps over the
// strips' name areas with auto-scroll, and the double click that selects all tracks or none.
// A folder stands for its member tracks.
#include <algorithm>

#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/time/xtime.h"
#include "platform/system/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view.h"

namespace {

// The state the last Ctrl click gave its item, one for the whole program.
BOOL s_ctrlToggleValue = FALSE;

// The values equal MK_SHIFT and MK_CONTROL, so a mouse message's flags can be tested with them
// directly.
constexpr UINT kShiftFlag = 4;
constexpr UINT kCtrlFlag = 8;
// While the pointer stays outside the pane during a sweep, the pane scrolls a row this often.
constexpr UINT kSweepRepeatMs = 100;

// Gives null without a document, so callers that find a selection may use the document without
// testing it again.
CSelection* SelectionOf(CQuorvaneDoc* doc) { return doc ? doc->GetSelection() : nullptr; }

// The first number is 1 to select and 0 to deselect: TrackSelectText(1, 3) gives "(TrackSelect 1
// 3)".
CString TrackSelectText(int select, int which) {
    CString text;
    text.Format(u"(TrackSelect %d %d)", select, which);
    return text;
}

}  // namespace

void CTrackView::SelectionChanged() {
    if (CQuorvaneDoc* doc = GetProjectDocument())
        doc->NotifySelectionChanged(this);
}

// Works on a list of tracks, which is the folder's members for a folder and the track itself
// otherwise; an id that is neither leaves the list empty and nothing happens. It sends no
// notification, so callers that change several rows can do so once at the end.
void CTrackView::SetItemSelected(std::int32_t id, BOOL select) {
    CQuorvaneDoc* doc = GetProjectDocument();
    CSelection* selection = SelectionOf(doc);
    if (!selection)
        return;
    std::vector<std::int32_t> tracks;
    CFolderTrackColl* folders = Folders();
    if (folders && !folders->IsNotFolder(id))
        tracks = FolderMembers(id);
    else if (doc->GetTrackById(id))
        tracks.push_back(id);
    // Only tracks whose state differs are passed on, so setting a state twice is harmless. Both
    // sides are reduced to bool because a BOOL may hold other non-zero values than TRUE.
    for (std::int32_t track : tracks)
        if ((selection->CheckTrackSelected(track, FALSE) != FALSE) != (select != FALSE))
            selection->SelectTrack(track, select, 0, static_cast<std::uint32_t>(-1));
}

BOOL CTrackView::IsTrackStripSelected(std::int32_t trackId) {
    CQuorvaneDoc* doc = GetProjectDocument();
    CSelection* selection = SelectionOf(doc);
    if (!selection || !doc->GetTrackById(trackId))
        return FALSE;
    return selection->CheckTrackSelected(trackId, FALSE) ? TRUE : FALSE;
}

// One selected member is enough for the folder to count as selected; a folder without members does
// not.
BOOL CTrackView::IsFolderStripSelected(std::int32_t folderId) {
    for (std::int32_t id : FolderMembers(folderId))
        if (IsTrackStripSelected(id))
            return TRUE;
    return FALSE;
}

BOOL CTrackView::AnyOtherTrackSelected(std::int32_t trackId) {
    CQuorvaneDoc* doc = GetProjectDocument();
    const std::int32_t count = doc ? doc->GetTrackCount(FALSE) : 0;
    for (std::int32_t position = 0; position < count; ++position) {
        const std::int32_t id = doc->GetTrackIdAt(position, FALSE);
        if (id != trackId && IsTrackStripSelected(id))
            return TRUE;
    }
    return FALSE;
}

// A Ctrl click toggles, a Shift click adds, and a plain click leaves the item as the only selected
// one or clears it. With tracks A and B selected, a plain click on A leaves A alone, because
// another track was selected too; a second click on A then leaves none. A folder counts as
// selected when one member is, so clicking it then clears the selection.
void CTrackView::ClickSelect(CTVStripBase* strip, UINT flags) {
    if (!strip)
        return;
    const std::int32_t id = strip->GetObjectId();
    const int row = RowOfItem(id);
    std::int32_t mapped = -1;
    BOOL isFolder = FALSE;
    if (row < 0 || !RowItem(row, &mapped, &isFolder))
        return;
    // OnSweepMove goes on from this row, so it is set before the branches, some of which may
    // return early.
    m_lastSweepRow = row;
    m_sweeping = TRUE;
    if (flags & kCtrlFlag) {
        ToggleItemSelection(id, TRUE);
    } else if (flags & kShiftFlag) {
        SetItemSelected(id, TRUE);
        RecordScript(TrackSelectText(1, row));
    } else {
        CSelection* selection = SelectionOf(GetProjectDocument());
        if (!selection)
            return;
        BOOL wasSelected = FALSE;
        if (isFolder) {
            wasSelected = IsFolderStripSelected(id);
        } else if (IsTrackStripSelected(id)) {
            wasSelected = AnyOtherTrackSelected(id) ? FALSE : TRUE;
            RecordScript(TrackSelectText(0, row));
        }
        // The time range is read before SelectNone and handed back after it, so that choosing
        // other tracks keeps the range. CXTime is compared both ways round to test for inequality:
        // an empty range, with both ends equal, is not put back.
        const CXTime from = selection->GetFrom();
        const CXTime thru = selection->GetThru();
        selection->SelectNone();
        if (from < thru || thru < from)
            selection->ReselectInTimeRange(&from, &thru);
        if (!wasSelected) {
            SetItemSelected(id, TRUE);
            RecordScript(TrackSelectText(1, row));
        }
    }
    // 13 is the hint on which CTVTrackStrip::OnViewHint redraws its header band, where the
    // selection shows.
    NotifyStrips(13, -1);
    SelectionChanged();
}

// With start set, the item's present state decides the value for the whole gesture: a selected
// track gives FALSE, an unselected one TRUE. Without start the kept value is applied, and a track
// that already has it is passed over with no script text or repaint.
void CTrackView::ToggleItemSelection(std::int32_t id, BOOL start) {
    CQuorvaneDoc* doc = GetProjectDocument();
    CFolderTrackColl* folders = Folders();
    if (!doc)
        return;
    if (!folders || folders->IsNotFolder(id)) {
        if (!doc->GetTrackById(id))
            return;
        if (start)
            s_ctrlToggleValue = IsTrackStripSelected(id) ? FALSE : TRUE;
        if (IsTrackStripSelected(id) == s_ctrlToggleValue)
            return;
    } else if (start) {
        s_ctrlToggleValue = IsFolderStripSelected(id) ? FALSE : TRUE;
    }
    RecordScript(TrackSelectText(s_ctrlToggleValue ? 1 : 0, id));
    SetItemSelected(id, s_ctrlToggleValue);
    doc->NotifySelectionChanged(this);
    Invalidate(TRUE);
    UpdateWindow();
}

// m_allSelected alone decides the direction and flips at each completed call. The selection is
// cleared either way, so selecting all starts from nothing.
void CTrackView::ToggleSelectAll() {
    CQuorvaneDoc* doc = GetProjectDocument();
    CSelection* selection = SelectionOf(doc);
    if (!selection)
        return;
    selection->SelectNone();
    if (!m_allSelected) {
        std::vector<std::int32_t> ids;
        for (int row = 0; m_manager && row < GetRowCount(TRUE); ++row) {
            CStripSizeInfo info;
            std::int32_t id = -1;
            BOOL isFolder = FALSE;
            if (FAILED(m_manager->GetRowState(0, row, &info)) || !RowItem(row, &id, &isFolder))
                break;
            // Rows inside a closed folder count; rows the user hid do not.
            if (!(info.hideFlags & CStripSizeInfo::kHiddenByUser) && !isFolder)
                ids.push_back(id);
        }
        RecordScript(u"(TrackSelect 1 -1)");
        if (auto* tracks = dynamic_cast<CTrkEvtSelection*>(selection))
            tracks->SelectWholeTracks(ids);
        else
            for (std::int32_t id : ids)
                selection->SelectTrack(id, TRUE, 0, static_cast<std::uint32_t>(-1));
    }
    m_allSelected = !m_allSelected;
    SelectionChanged();
}

// Searches downwards from the strip of the top row, passing over hidden ones; y is in the pane's
// client coordinates and the row returned is an index into m_strips.
BOOL CTrackView::HitRow(int y, int* row, int* zone) {
    if (!row || !m_manager)
        return FALSE;
    std::int32_t index = 0;
    if (m_manager->RowToStrip(0, m_topRow, nullptr, &index) != S_OK)
        return FALSE;
    for (std::size_t i = static_cast<std::size_t>(index); i < m_strips.size(); ++i) {
        CStripSizeInfo info;
        CTVStripBase* strip = m_strips[i];
        if (!StripRecord(i, &info))
            return FALSE;
        if (info.IsHidden())
            continue;
        const RECT r = StripRectInView(strip);
        // The bottom edge belongs to the next strip. For a strip from 20 to 60, y 28 gives zone 2,
        // y 29 gives zone 1 and y 60 is no longer in it.
        if (y >= r.top && y < r.bottom) {
            *row = static_cast<int>(i);
            if (zone)
                *zone = y < r.top + 9 ? 2 : 1;
            return TRUE;
        }
    }
    return FALSE;
}

void CTrackView::BeginNameSweep(CTVStripBase* strip, UINT flags, int screenX, int screenY) {
    if (!strip)
        return;
    POINT at{screenX, screenY};
    ::ScreenToClient(GetSafeHwnd(), &at);
    int row = -1;
    // Where the point meets no row, the strip that reported the click supplies it.
    if (!HitRow(at.y, &row, nullptr))
        row = RowOfItem(strip->GetObjectId());
    // The Shift range applies only while the anchor of the previous press is still a valid strip
    // and still selected; otherwise the selection is left to ClickSelect.
    if ((flags & kShiftFlag) && m_manager && m_sweepAnchor >= 0 &&
        static_cast<std::size_t>(m_sweepAnchor) < m_strips.size() && m_strips[m_sweepAnchor]) {
        CTVStripBase* anchor = m_strips[static_cast<std::size_t>(m_sweepAnchor)];
        const bool anchorSelected = anchor->GetStripKind() == kStripFolder ? IsFolderStripSelected(anchor->GetObjectId())
                                                                          : IsTrackStripSelected(anchor->GetObjectId());
        if (anchorSelected) {
            const int lo = std::min(m_sweepAnchor, row), hi = std::max(m_sweepAnchor, row);
            // The loop covers all rows, not just the range, so rows outside it are deselected.
            // With the anchor at 5 and a click on row 2, lo is 2 and hi is 5.
            for (int r = 0; r < GetRowCount(TRUE); ++r) {
                CStripSizeInfo info;
                std::int32_t id = -1;
                if (FAILED(m_manager->GetRowState(0, r, &info)) || !RowItem(r, &id, nullptr))
                    continue;
                SetItemSelected(id, !info.IsHidden() && r >= lo && r <= hi);
            }
        }
    }
    m_dragMode = kDragNone;
    m_sweeping = TRUE;
    // The pressed row becomes the anchor of this sweep and of the next Shift click. The capture
    // set below keeps mouse moves coming from outside the pane and is what OnSweepTimer tests.
    m_sweepAnchor = row;
    m_lastSweepRow = row;
    ::SetCapture(GetSafeHwnd());
}

// The sweep starts first because its Shift range tests whether the old anchor is selected, which
// the click could change.
void CTrackView::OnStripBottomClick(CTVStripBase* strip, UINT flags, int screenX, int screenY) {
    BeginNameSweep(strip, flags, screenX, screenY);
    ClickSelect(strip, flags);
}

void CTrackView::OnStripBottomDblClk(CTVStripBase*) { ToggleSelectAll(); }

void CTrackView::OnSweepMove(POINT client) {
    CStripSizeInfo top;
    if (!m_manager || m_manager->RowToStrip(0, m_topRow, &top, nullptr) != S_OK)
        return;
    bool scrolled = false;
    // The row is looked up with the y that AutoScroll returns, not with the pointer's own.
    const int y = AutoScroll(client.y, &scrolled);
    int row = -1;
    // Read again after AutoScroll, which may have moved the top row.
    const int topIndex = [&] {
        std::int32_t index = 0;
        m_manager->RowToStrip(0, m_topRow, nullptr, &index);
        return index;
    }();
    if (HitRow(y, &row, nullptr) && row >= topIndex && row < GetRowCount(TRUE) && row != m_lastSweepRow) {
        const int last = m_lastSweepRow;
        BOOL select;
        int end;
        int step;
        if (row > last) {
            // Moving away from the anchor selects and moving back deselects. From anchor 2, going
            // from row 2 to 5 selects rows 2 to 5; going back to row 3 then gives select FALSE and
            // end 4, so rows 5 and 4 are deselected and row 3 stays.
            select = last >= m_sweepAnchor ? TRUE : FALSE;
            end = select ? row : row - 1;
            step = 1;
        } else {
            select = last <= m_sweepAnchor ? TRUE : FALSE;
            end = select ? row : row + 1;
            step = -1;
        }
        bool changed = false;
        for (int r = last;; r += step) {
            CStripSizeInfo info;
            std::int32_t id = -1;
            BOOL isFolder = FALSE;
            if (SUCCEEDED(m_manager->GetRowState(0, r, &info)) && !info.IsHidden() && RowItem(r, &id, &isFolder)) {
                const BOOL state = isFolder ? IsFolderStripSelected(id) : IsTrackStripSelected(id);
                if (state != select)
                    changed = true;
                SetItemSelected(id, select);
            }
            // Tested after the row was handled, so the end row is included.
            if (r == end)
                break;
        }
        m_lastSweepRow = row;
        if (changed)
            SelectionChanged();
    }
    // Holding the pointer outside the pane keeps scrolling: the same move again after a while,
    // on the platform clock, while the sweep goes on.
    m_lastSweepPoint = client;
    if (scrolled)
        SetTimer(kSweepTimerId, kSweepRepeatMs);
}

void CTrackView::OnSweepTimer() {
    // Makes the timer a single shot: the repeated move below starts it again only if it scrolled.
    // A lost capture ends the repetition. Drags and sweeps share the timer and the stored point.
    KillTimer(kSweepTimerId);
    if (::GetCapture() != GetSafeHwnd())
        return;
    if (m_dragMode == kDragMoving)
        OnDragMove(m_lastSweepPoint);
    else if (m_sweeping)
        OnSweepMove(m_lastSweepPoint);
}
