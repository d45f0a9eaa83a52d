/*
 * Works out and changes how rows are stacked and scaled in the strip panes. The state manager is
 * passed in on each call and nothing is kept here between calls. Two kinds of index run through
 * the code: a row index, which also counts hidden rows, and a visible index, which RowToStrip
 * turns into a row index. Scales pass through TVClampRowScale before they are stored, so a set, a
 * drag step and a scale of all rows share the same limits.
 */
#include "ui/views/track/tv_frame_rows.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "interfaces/project_document.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "ui/commands/selection.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/tv_state_manager.h"

namespace {

constexpr std::int32_t kTracks = CTVStateManager::kTrackRows;

}  // namespace

// Adds up the row heights until the running bottom passes y. With two rows of 40 and 60 pixels, y
// 45 gives row 1, because 40 is not above 45 but 100 is. y 140 lies 40 pixels below the last row
// and gives 4: two steps of 18 fit and the last 4 pixels do not make a third.
int TVRowFromY(CTVStateManager* manager, int y) {
    if (!manager)
        return 0;
    const int count = std::min(manager->GetRowCount(kTracks), kTVMaxHitRows);
    std::int64_t bottom = 0;
    int row = 0;
    for (; row < count; ++row) {
        CStripSizeInfo info;
        const HRESULT hr = manager->GetRowState(kTracks, row, &info);
        if (FAILED(hr))
            return 0;
        // A row without a usable record adds no height either, but the loop still counts it, so
        // the rows after it keep their own index.
        if (hr != S_OK || info.IsHidden())
            continue;
        bottom += info.height;
        if (bottom > y)
            return row;
    }
    // Past the last row, one index per 18 pixels.
    while (row < kTVMaxHitRows && y - bottom >= kMinimizedStripHeight) {
        bottom += kMinimizedStripHeight;
        ++row;
    }
    return row;
}

double TVGetRowScale(CTVStateManager* manager, int row) {
    CStripSizeInfo info;
    if (!manager || manager->GetRowState(kTracks, row, &info) != S_OK)
        return 1.0;
    return info.scale;
}

double TVClampRowScale(double scale) {
    if (!(scale > kTVMinRowScale))  // also a NaN
        return kTVMinRowScale;
    return scale >= kTVMaxRowScale ? kTVMaxRowScale : scale;
}

HRESULT TVSetRowScale(CTVStateManager* manager, int row, double scale) {
    if (!manager)
        return E_UNEXPECTED;
    CStripSizeInfo info;
    // The whole record is read first, so that storing the scale leaves the row's other fields as
    // they were.
    if (HRESULT hr = manager->GetRowState(kTracks, row, &info); FAILED(hr))
        return hr;
    info.scale = TVClampRowScale(scale);
    return manager->SetRowState(kTracks, row, info);
}

// Rows before a failing one keep their new scale. Clamping each row also means that the opposite
// factor need not restore it: 100 times 2 is stored as 128, and half of that is 64.
HRESULT TVScaleAllRows(CTVStateManager* manager, double factor) {
    if (!manager)
        return E_UNEXPECTED;
    const int count = manager->GetRowCount(kTracks);
    for (int row = 0; row < count; ++row) {
        CStripSizeInfo info;
        if (HRESULT hr = manager->GetRowState(kTracks, row, &info); FAILED(hr))
            return hr;
        info.scale = TVClampRowScale(info.scale * factor);
        if (HRESULT hr = manager->SetRowState(kTracks, row, info); FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Dragging up enlarges. From y 200 to y 190 a scale of 1 becomes 1 + 10 x 0.42333335, about 5.23.
float TVRowZoomDragScale(double scale, int lastY, int currentY) {
    const float next = static_cast<float>(scale) + static_cast<float>(lastY - currentY) * kTVRowZoomPerPixel;
    return static_cast<float>(TVClampRowScale(next));
}

BOOL TVApplyRowZoomDrag(CTVStateManager* manager, int row, int lastY, int currentY) {
    if (!manager || row < 0)
        return FALSE;
    const double old = TVGetRowScale(manager, row);
    const float next = TVRowZoomDragScale(old, lastY, currentY);
    // At a limit the clamped result equals the old scale, for example 128 dragged further up, so
    // nothing is written.
    if (static_cast<double>(next) == old)
        return FALSE;
    return SUCCEEDED(TVSetRowScale(manager, row, next)) ? TRUE : FALSE;
}

BOOL TVFitRows(CTVStateManager* manager, std::int32_t kind, int clientHeight) {
    if (!manager)
        return FALSE;
    const int visible = manager->GetVisibleRowCount(kind);
    if (visible <= 0)
        return FALSE;
    // Whole pixels only: 500 pixels over 3 rows give 166 each, and 2 pixels stay uncovered.
    const int height = clientHeight / visible;
    for (int v = 0; v < visible; ++v) {
        std::int32_t row = -1;
        if (manager->RowToStrip(kind, v, nullptr, &row) != S_OK)
            break;
        manager->SetRowHeight(kind, row, height, kStripUserSized);
    }
    return TRUE;
}

BOOL TVFitRowRange(CTVStateManager* manager, int first, int last, int clientHeight) {
    // An open change is refused, so that the commit or cancel below closes the change begun here
    // and no other.
    if (!manager || manager->IsChangePending())
        return FALSE;
    if (FAILED(manager->BeginChange()))
        return FALSE;
    // The heights are gathered before the first one is written, because each new height depends on
    // the sum of the old ones.
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;  // (row, height)
    std::int64_t sum = 0;
    for (int v = std::max(first, 0); v <= last; ++v) {
        CStripSizeInfo info;
        std::int32_t row = -1;
        if (manager->RowToStrip(kTracks, v, &info, &row) != S_OK)
            break;
        rows.emplace_back(row, info.height);
        sum += info.height;
    }
    if (sum <= 0) {
        manager->CancelChange();
        return FALSE;
    }
    // Heights 50, 100 and 50 over a pane of 300 become 75, 150 and 75. Each row is rounded by
    // itself, so the total can miss the pane by a few pixels.
    for (const auto& [row, height] : rows) {
        const auto stretched = static_cast<std::int32_t>(
            std::floor(static_cast<double>(height) * clientHeight / static_cast<double>(sum) + 0.5));
        manager->SetRowHeight(kTracks, row, stretched, kStripUserSized);
    }
    manager->CommitChange();
    return TRUE;
}

int TVVisibleRowsHeight(CTVStateManager* manager, std::int32_t kind) {
    if (!manager)
        return 0;
    std::int64_t sum = 0;
    for (int v = 0;; ++v) {
        CStripSizeInfo info;
        if (manager->RowToStrip(kind, v, &info, nullptr) != S_OK)
            break;
        sum += info.height;
    }
    return static_cast<int>(std::min<std::int64_t>(sum, INT32_MAX));
}

BOOL TVToggleBusPane(TVPaneRowHeights* rows, int* rememberedBus, int busRowsHeight) {
    BOOL shown;
    if (rows->bus > 0) {
        rows->track += rows->bus;
        *rememberedBus = rows->bus + 1;
        rows->bus = 0;
        shown = FALSE;
    } else {
        // A remembered height of 0 means there is none yet. The first opening then uses the rows'
        // height: 350 opens at 200, and 0 opens at 19.
        const int open = *rememberedBus != 0
                             ? *rememberedBus
                             : std::clamp(busRowsHeight, kTVMinFirstBusPane, kTVMaxFirstBusPane);
        rows->bus = open;
        rows->track -= open + 1;
        shown = TRUE;
    }
    rows->track = std::max(rows->track, 0);
    return shown;
}

HRESULT TVHideUnselectedTracks(CTVStateManager* manager) {
    IProjectDocument* doc = manager ? manager->GetDocument() : nullptr;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!folders || !selection)
        return E_UNEXPECTED;
    std::int32_t rows = 0;
    if (HRESULT hr = folders->GetRowCount(&rows); FAILED(hr))
        return hr;
    struct Row {
        std::int32_t id;
        BOOL folder;
    };
    // The rows are mapped first and hidden afterwards, because whether a folder stays depends on
    // tracks found during the whole walk. Nothing is shown again here, and with no track selected
    // each mapped row is hidden.
    std::vector<Row> walk;
    std::set<std::int32_t> keptFolders;
    for (std::int32_t row = 0; row < rows; ++row) {
        std::int32_t id = -1, at = row;
        BOOL folder = FALSE;
        if (FAILED(folders->RowToItem(&id, &at, &folder)))
            break;
        walk.push_back({id, folder});
        std::int32_t folderId = -1;
        if (!folder && selection->IsTrackSelected(id) && folders->FindFolderOfTrack(id, &folderId) == S_OK)
            keptFolders.insert(folderId);
    }
    for (const Row& row : walk) {
        const bool hide = row.folder ? keptFolders.count(row.id) == 0 : !selection->IsTrackSelected(row.id);
        if (hide)
            manager->SetStripState(CTVStateManager::kTrackRows, row.id, FALSE);
    }
    return S_OK;
}

int TVPreviousTab(int i, int count) { return count <= 0 ? 0 : (i <= 0 ? count - 1 : i - 1); }

int TVNextTab(int i, int count) { return count <= 0 ? 0 : (i >= count - 1 ? 0 : i + 1); }
