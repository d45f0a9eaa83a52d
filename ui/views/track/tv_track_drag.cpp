// Dragging strips in the track pane: a press on a strip's handle, a move of 3 pixels to start,
// a drop mark on the row (and zone) the strip would land at, and the drop that moves the track
// or folder as one undo step; Escape, Delete or a lost capture cancel.
#include <algorithm>
#include <cstdlib>

#include "model/seq/folder_tracks.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/commands/folder_commands.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_folder_track_strip.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view.h"

namespace {

// Moves shorter than this on both axes are still a click.
constexpr int kDragThreshold = 3;
// Milliseconds between timer ticks once a drag has scrolled the pane.
constexpr UINT kDragRepeatMs = 100;

}  // namespace

// Only arms the drag: the mode stays kDragStrip until OnDragMove sees enough movement. The point
// is kept in client coordinates because HitRow is later asked about it. The capture keeps moves
// coming when the pointer leaves the window, which AutoScroll depends on.
void CTrackView::BeginStripDrag(CTVStripBase*, int screenX, int screenY) {
    POINT at{screenX, screenY};
    ::ScreenToClient(GetSafeHwnd(), &at);
    m_dragMode = kDragStrip;
    m_pressPoint = at;
    ::SetCapture(GetSafeHwnd());
}

void CTrackView::ShowDragCursor() { ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZEALL))); }

// Row -1 equals no strip index, so SetDropMark(-1, 0) turns off every highlight.
void CTrackView::SetDropMark(int row, int zone) {
    m_dropRow = row;
    // Callers may pass any zone with row -1; it is stored as 0.
    m_dropZone = row < 0 ? 0 : zone;
    for (std::size_t i = 0; i < m_strips.size(); ++i)
        if (CTVStripBase* strip = m_strips[i]) {
            // Zone 0 records the row but highlights no strip.
            const BOOL marked = static_cast<int>(i) == row && zone != 0;
            if (strip->IsHighlighted() != marked)
                strip->SetHighlighted(marked);
        }
}

// Scrolls one row when y lies outside the client area and returns y clamped to its edge, so that
// HitRow still finds the outermost visible row. With a height of 400, y = 430 scrolls down and
// returns 399.
int CTrackView::AutoScroll(int y, bool* scrolled) {
    const int bottom = ClientHeight();
    const int before = m_topRow;
    if (y < 0) {
        ScrollByRows(-1);
        y = 0;
    } else if (y >= bottom) {
        ScrollByRows(1);
        y = bottom - 1;
    }
    *scrolled = m_topRow != before;
    if (*scrolled)
        UpdateWindow();
    return y;
}

void CTrackView::OnDragMove(POINT client) {
    if (m_dragMode == kDragStrip) {
        // Both axes must stay under the threshold to remain a click: (2, 2) does, (3, 0) starts
        // the drag.
        if (std::abs(client.x - m_pressPoint.x) < kDragThreshold && std::abs(client.y - m_pressPoint.y) < kDragThreshold)
            return;
        // The source comes from the press point, not the current one, so a fast move that has
        // already left the strip still drags the strip that was pressed.
        int source = -1;
        if (!HitRow(m_pressPoint.y, &source, nullptr))
            return;
        m_dragSourceRow = source;
        m_dragMode = kDragMoving;
        std::int32_t id = -1;
        BOOL isFolder = FALSE;
        m_draggedFolder = RowItem(source, &id, &isFolder) && isFolder ? id : -1;
    }
    if (m_dragMode != kDragMoving || !m_manager)
        return;
    bool scrolled = false;
    const int y = AutoScroll(client.y, &scrolled);
    int row = -1, zone = 0;
    if (!HitRow(y, &row, &zone) || row == m_dragSourceRow) {
        SetDropMark(-1, 0);
    } else if (m_draggedFolder != -1) {
        // A folder lands before a folder or on a row outside every folder, never inside one.
        std::int32_t id = -1;
        BOOL isFolder = FALSE;
        std::int32_t holder = -1;
        CFolderTrackColl* folders = Folders();
        if (!RowItem(row, &id, &isFolder))
            SetDropMark(-1, 0);
        else if (isFolder)
            SetDropMark(zone == 2 ? row : -1, zone);
        else if (folders && SUCCEEDED(folders->FindFolderOfTrack(id, &holder)) && holder == -1)
            SetDropMark(row, zone);
        else
            SetDropMark(-1, 0);
    } else {
        SetDropMark(row, zone);
    }
    m_lastSweepPoint = client;
    if (scrolled)
        SetTimer(kSweepTimerId, kDragRepeatMs);
}

// The drag state is copied and cleared before any check, so a refused drop also ends the drag.
void CTrackView::OnDrop(POINT client) {
    SetDropMark(-1, 0);
    m_dragMode = kDragNone;
    const int source = m_dragSourceRow;
    const std::int32_t dragged = m_draggedFolder;
    m_dragSourceRow = -1;
    m_draggedFolder = -1;
    int target = -1, zone = 0;
    if (source < 0 || !HitRow(client.y, &target, &zone) || target == source)
        return;
    std::int32_t id = -1;
    BOOL isFolder = FALSE;
    if (!RowItem(target, &id, &isFolder))
        return;
    CFolderTrackColl* folders = Folders();
    // A dragged folder may not go into a folder: zone 1 of a folder row and tracks that a folder
    // holds are both refused.
    if (dragged != -1) {
        std::int32_t holder = -1;
        if ((isFolder && zone == 1) ||
            (!isFolder && folders && SUCCEEDED(folders->FindFolderOfTrack(id, &holder)) && holder != -1))
            return;
    }
    // Zone 1 of a folder row means into that folder; -1 means outside every folder.
    const std::int32_t folder = isFolder && zone == 1 ? id : -1;
    // Onto a closed folder's top from above: after the folder's hidden members, not among them.
    CFolderTrack* closed = nullptr;
    // If the closed folder's last member is at position 9, the target becomes 10.
    if (isFolder && zone == 2 && target > source && folders && SUCCEEDED(folders->GetFolder(id, &closed)) && closed &&
        !closed->GetExpanded())
        target = closed->GetLastPosition() + 1;
    MoveRow(source, target, folder);
}

// Takes the source as a row but moves by the id found there; when the move fails, the strips are
// left as they are.
void CTrackView::MoveRow(int source, int target, std::int32_t folderId) {
    if (target < 0 || target >= kBusTrackId)
        return;
    std::int32_t id = -1;
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc || !RowItem(source, &id, nullptr))
        return;
    if (!MoveTrackOrFolder(doc, id, target, TRUE, folderId))
        return;
    CFolderTrackColl* folders = Folders();
    CFolderTrack* folder = nullptr;
    // A track dropped into a closed folder must vanish with the other members, so its strip is
    // collapsed before the scroll range and layout are worked out again.
    if (folderId != -1 && folders && SUCCEEDED(folders->GetFolder(folderId, &folder)) && folder &&
        !folder->GetExpanded() && m_manager) {
        m_manager->SetStripExpanded(0, id, FALSE);
        UpdateScrollRange();
        LayoutStrips(TRUE, 0, FALSE, FALSE);
    }
}
