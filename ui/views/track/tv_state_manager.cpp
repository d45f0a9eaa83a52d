/*
 * Keeps a size, position and visibility record for track and bus strips, with undo and redo of
 * whole layouts. Records are stored by object id, while the row order is read from the folder
 * collection or the topology, so a method given a row number first turns it into an id. Changes to
 * height or visibility end in RelayoutRows, which derives the tops again from order, heights and
 * hide flags. An interactive change is bracketed by BeginChange and CommitChange or CancelChange;
 * a single step calls RecordUndoStep before it changes anything.
 */
#include "ui/views/track/tv_state_manager.h"

#include <algorithm>
#include <new>

#include "interfaces/audio_bus.h"
#include "interfaces/project_document.h"
#include "interfaces/topology_manager.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "ui/commands/selection.h"

namespace {

// The hint a document's views hear when the selection changed.
constexpr std::int32_t kSelectionHint = 13;

}  // namespace

CFolderTrackColl* CTVStateManager::Folders() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    return seq ? seq->GetFolderColl() : nullptr;
}

ITopologyManager* CTVStateManager::Topology() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    return seq ? seq->GetTopology() : nullptr;
}

// Appends to the lists without clearing them, one entry per row, with ids and folders running in
// parallel. ids may be null only for track rows, where the call then just refreshes the kept list.
// A missing document or folder collection gives E_UNEXPECTED and a missing topology E_FAIL; some
// callers rely on that difference.
HRESULT CTVStateManager::RowIds(std::int32_t kind, std::vector<std::int32_t>* ids, std::vector<BOOL>* folders) {
    if (!IsKind(kind))
        return E_INVALIDARG;
    if (!m_document)
        return E_UNEXPECTED;
    if (kind == kTrackRows) {
        CFolderTrackColl* coll = Folders();
        if (!coll)
            return E_UNEXPECTED;
        TrackRowCache& cache = m_trackRows;
        // The kept list holds only for the same collection at the same layout version; a change of
        // either forces a new walk.
        if (!cache.valid || cache.coll != coll || cache.version != coll->GetLayoutVersion()) {
            // Cleared before the walk so that a walk that fails halfway is not taken for a
            // complete list next time.
            cache.valid = false;
            cache.ids.clear();
            cache.folders.clear();
            std::int32_t count = 0;
            HRESULT hr = coll->GetRowCount(&count);
            for (std::int32_t row = 0; SUCCEEDED(hr) && row < count; ++row) {
                std::int32_t id = -1;
                // The row is passed by address, so a copy goes in and the loop counter cannot be
                // changed by the call.
                std::int32_t at = row;
                BOOL folder = FALSE;
                hr = coll->RowToItem(&id, &at, &folder);
                if (SUCCEEDED(hr)) {
                    cache.ids.push_back(id);
                    cache.folders.push_back(folder);
                }
            }
            if (FAILED(hr)) {
                // The rows read before the failure still count; nothing is kept for next time.
                if (ids)
                    ids->insert(ids->end(), cache.ids.begin(), cache.ids.end());
                if (folders)
                    folders->insert(folders->end(), cache.folders.begin(), cache.folders.end());
                return hr;
            }
            cache.coll = coll;
            cache.version = coll->GetLayoutVersion();
            cache.valid = true;
        }
        if (ids)
            ids->insert(ids->end(), cache.ids.begin(), cache.ids.end());
        if (folders)
            folders->insert(folders->end(), cache.folders.begin(), cache.folders.end());
        return S_OK;
    }
    ITopologyManager* topology = Topology();
    if (!topology)
        return E_FAIL;
    std::uint32_t count = 0;
    if (HRESULT hr = topology->GetBusCount(&count, 0); FAILED(hr))
        return hr;
    for (std::uint32_t i = 0; i < count; ++i) {
        IAudioBus* bus = nullptr;
        const bool read = SUCCEEDED(topology->GetBusByIndex(i, 0, &bus)) && bus;
        // A bus that cannot be read still takes its place as kNoId, so a position in the list
        // stays equal to the bus index.
        ids->push_back(read ? bus->GetId() : kNoId);
        if (folders)
            folders->push_back(FALSE);
    }
    return S_OK;
}

HRESULT CTVStateManager::IdOfRow(std::int32_t kind, std::int32_t row, std::int32_t* id) {
    std::vector<std::int32_t> read;
    const std::vector<std::int32_t>* rows = &m_trackRows.ids;
    // Track rows are read from the kept list without copying it: a lookup per row stays cheap.
    if (kind != kTrackRows || !m_document || !Folders() || FAILED(RowIds(kind, nullptr)) || !m_trackRows.valid) {
        // Reached for bus rows and whenever the kept track list cannot be used; this walk also
        // supplies the error code to return.
        read.clear();
        if (HRESULT hr = RowIds(kind, &read); FAILED(hr))
            return hr;
        rows = &read;
    }
    const std::vector<std::int32_t>& ids = *rows;
    // With three rows, 0 to 2 are valid; -1 and 3 give E_INVALIDARG.
    if (row < 0 || static_cast<std::size_t>(row) >= ids.size())
        return E_INVALIDARG;
    *id = ids[static_cast<std::size_t>(row)];
    // A row that exists but whose object could not be read is told apart from a row out of range
    // by E_FAIL.
    return *id == kNoId ? E_FAIL : S_OK;
}

// The pointer leads into the current layout, so it must not be kept across anything that replaces
// or clears that layout, such as Undo, CancelChange or ResetStates.
HRESULT CTVStateManager::RecordOfRow(std::int32_t kind, std::int32_t row, CStripSizeInfo** record) {
    std::int32_t id = 0;
    if (HRESULT hr = IdOfRow(kind, row, &id); FAILED(hr))
        return hr;
    auto& map = m_current.Of(kind);
    const auto it = map.find(id);
    if (it == map.end())
        return E_FAIL;
    *record = &it->second;
    return S_OK;
}

// Gives a record to each row that has none and frees tracks that are in no folder from the
// collapsed-folder bit. Records whose objects are no longer among the rows are left in place.
HRESULT CTVStateManager::SyncStrips(std::int32_t kind) {
    std::vector<std::int32_t> ids;
    std::vector<BOOL> folders;
    if (HRESULT hr = RowIds(kind, &ids, &folders); FAILED(hr))
        return hr;
    CFolderTrackColl* coll = kind == kTrackRows ? Folders() : nullptr;
    auto& map = m_current.Of(kind);
    // The rows are laid out once at the end, not once per row the walk adds or opens.
    const RowBatch batch(this);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::int32_t id = ids[i];
        if (id == kNoId)
            continue;
        if (!map.count(id)) {
            CStripSizeInfo info;
            if (folders[i])
                info.folder = 1;
            AddStripState(kind, id, info);
        } else if (coll && !folders[i] && coll->FindFolderOfTrack(id, nullptr) != S_OK) {
            // A track outside every folder cannot be hidden by one. Without this, a track moved
            // out of a collapsed folder would keep the bit and stay invisible.
            SetStripExpanded(kTrackRows, id, TRUE);
        }
    }
    // Asked for even when nothing was added, because the row order may have changed since the last
    // layout.
    RelayoutRows();
    return S_OK;
}

// Enters the strip in the current layout, the pending one and each undo and redo step. It does not
// lay out the rows, so the new strip's top is settled by the next RelayoutRows.
HRESULT CTVStateManager::AddStripState(std::int32_t kind, std::int32_t id, const CStripSizeInfo& info) {
    if (!IsKind(kind))
        return E_INVALIDARG;
    try {
        // emplace leaves an existing record untouched, so adding an id twice fails and changes
        // nothing.
        if (!m_current.Of(kind).emplace(id, info).second)
            return E_FAIL;
        // A change under way must not lose the strip when it is cancelled.
        if (m_pending)
            m_pendingLayout.Of(kind).emplace(id, info);
        // Without a record in the older layouts, an undo to a time before the strip was added
        // would leave its row without one, and such rows are passed over as if hidden.
        for (auto* stack : {&m_undo, &m_redo})
            for (TVLayoutRecord& layout : *stack)
                if (!layout.Of(kind).emplace(id, info).second)
                    return E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Empties one kind in all layouts but keeps the steps themselves, since they also hold the other
// kind's records, the top rows and the name widths.
HRESULT CTVStateManager::ResetStates(std::int32_t kind) {
    if (!IsKind(kind))
        return E_INVALIDARG;
    m_current.Of(kind).clear();
    m_pendingLayout.Of(kind).clear();
    for (auto* stack : {&m_undo, &m_redo})
        for (TVLayoutRecord& layout : *stack)
            layout.Of(kind).clear();
    return S_OK;
}

std::int32_t CTVStateManager::GetRowCount(std::int32_t kind) {
    if (!IsKind(kind) || !m_document)
        return 0;
    if (kind == kTrackRows) {
        CFolderTrackColl* coll = Folders();
        if (!coll)
            return 0;
        std::int32_t count = 0;
        const HRESULT hr = coll->GetRowCount(&count);
        // A failure code is negative as a 32-bit integer, so a caller can meet a negative count
        // here; the bus branch answers 0 instead.
        return FAILED(hr) ? hr : count;
    }
    ITopologyManager* topology = Topology();
    std::uint32_t count = 0;
    if (!topology || FAILED(topology->GetBusCount(&count, 0)))
        return 0;
    return static_cast<std::int32_t>(count);
}

std::int32_t CTVStateManager::GetVisibleRowCount(std::int32_t kind) {
    std::vector<std::int32_t> ids;
    RowIds(kind, &ids);  // a failing walk counts the rows read so far
    auto& map = m_current.Of(kind);
    std::int32_t visible = 0;
    for (const std::int32_t id : ids) {
        const auto it = map.find(id);
        // A row counts only if its object was readable, it has a record and that record is not
        // hidden.
        if (id != kNoId && it != map.end() && !it->second.IsHidden())
            ++visible;
    }
    return IsKind(kind) ? visible : 0;
}

HRESULT CTVStateManager::GetRowState(std::int32_t kind, std::int32_t row, CStripSizeInfo* info) {
    if (!info)
        return E_POINTER;
    CStripSizeInfo* record = nullptr;
    if (HRESULT hr = RecordOfRow(kind, row, &record); FAILED(hr))
        return hr;
    *info = *record;
    return S_OK;
}

// A missing record is S_FALSE, which passes SUCCEEDED, so callers must compare with S_OK. A null
// info turns the call into a test for existence.
HRESULT CTVStateManager::FindStripState(std::int32_t kind, std::int32_t id, CStripSizeInfo* info) {
    if (!IsKind(kind))
        return E_INVALIDARG;
    auto& map = m_current.Of(kind);
    const auto it = map.find(id);
    if (it == map.end())
        return S_FALSE;
    if (info)
        *info = it->second;
    return S_OK;
}

// Finds the visible row with the given number, counting from 0, and answers its record and its
// place among all rows. When it answers S_FALSE, walk->seen is the number of visible rows and
// walk->last the lowest of them, which GetRowLayout builds on.
HRESULT CTVStateManager::WalkVisible(std::int32_t kind, const std::vector<std::int32_t>& ids,
                                     std::int32_t visibleRow, CStripSizeInfo* info, std::int32_t* row,
                                     VisibleWalk* walk) {
    auto& map = m_current.Of(kind);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto it = ids[i] == kNoId ? map.end() : map.find(ids[i]);
        if (it == map.end() || it->second.IsHidden())
            continue;
        // With three rows and the middle one hidden, visible row 1 is found at i 2: the first row
        // raises seen to 1 and the hidden one does not count.
        if (walk->seen++ == visibleRow) {
            if (info)
                *info = it->second;
            if (row)
                *row = static_cast<std::int32_t>(i);
            return S_OK;
        }
        walk->last = &it->second;
    }
    return S_FALSE;
}

HRESULT CTVStateManager::RowToStrip(std::int32_t kind, std::int32_t visibleRow, CStripSizeInfo* info,
                                    std::int32_t* row) {
    std::vector<std::int32_t> ids;
    const HRESULT hr = RowIds(kind, &ids);
    // Other failures go on with the rows read so far, so a missing topology ends as S_FALSE over
    // an empty list.
    if (hr == E_INVALIDARG || hr == E_UNEXPECTED)
        return hr;
    VisibleWalk walk;
    return WalkVisible(kind, ids, visibleRow, info, row, &walk);
}

HRESULT CTVStateManager::GetRowLayout(std::int32_t visibleRow, CStripSizeInfo* info, std::int32_t* row) {
    std::vector<std::int32_t> ids;
    if (HRESULT hr = RowIds(kTrackRows, &ids); hr == E_UNEXPECTED)
        return hr;
    VisibleWalk walk;
    if (WalkVisible(kTrackRows, ids, visibleRow, info, row, &walk) == S_OK)
        return S_OK;
    // Past the last visible row: empty rows of the default height below it.
    const std::int32_t past = std::max(0, visibleRow - walk.seen);
    // Example with a last visible row at top 40, height 20, and h 18: the first row past the end
    // has past 0 and top 60, the next has past 1 and top 78. With no visible row the default
    // record is the base. A negative visibleRow is held at past 0.
    const CStripSizeInfo base = walk.last ? *walk.last : CStripSizeInfo();
    const std::int32_t h = std::max(kMinimizedStripHeight, GetDefaultStripHeight());
    if (row)
        *row = static_cast<std::int32_t>(ids.size()) + past;
    if (info) {
        *info = base;
        info->height = h;
        info->top = base.top + base.height + past * h;
    }
    return S_FALSE;
}

// A row equal to the row count is allowed and answers the bottom edge of the last visible row;
// anything beyond that gives S_FALSE with y at 0.
HRESULT CTVStateManager::GetRowTop(std::int32_t kind, std::int32_t row, std::int32_t* y) {
    if (row < 0)
        return E_INVALIDARG;
    if (!y)
        return E_POINTER;
    *y = 0;
    if (!IsKind(kind))
        return E_INVALIDARG;
    // The topology is required for track rows as well, although their list comes from the folder
    // collection.
    if (!Topology())
        return E_FAIL;
    std::vector<std::int32_t> ids;
    if (HRESULT hr = RowIds(kind, &ids); FAILED(hr))
        return hr;
    auto& map = m_current.Of(kind);
    const auto count = static_cast<std::int32_t>(ids.size());
    if (row < count) {
        const auto it = map.find(ids[static_cast<std::size_t>(row)]);
        if (it == map.end())
            return E_INVALIDARG;
        *y = it->second.top;
        return S_OK;
    }
    if (row > count)
        return S_FALSE;
    // Walks upward because the last rows may be hidden and then take up no height. If none is
    // visible, y stays 0 and the answer is S_FALSE.
    for (std::int32_t r = count - 1; r >= 0; --r) {
        const auto it = map.find(ids[static_cast<std::size_t>(r)]);
        if (it != map.end() && !it->second.IsHidden()) {
            *y = it->second.top + it->second.height;
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT CTVStateManager::SetRowState(std::int32_t kind, std::int32_t row, const CStripSizeInfo& info) {
    std::int32_t id = 0;
    if (HRESULT hr = IdOfRow(kind, row, &id); FAILED(hr))
        return hr;
    return ReplaceStripState(kind, id, info);
}

HRESULT CTVStateManager::ReplaceStripState(std::int32_t kind, std::int32_t id, const CStripSizeInfo& info) {
    if (!IsKind(kind))
        return E_INVALIDARG;
    auto& map = m_current.Of(kind);
    const auto it = map.find(id);
    if (it == map.end())
        return E_FAIL;
    // The whole record is replaced, but for a strip among the rows the top in info does not last:
    // the layout that follows computes it again.
    it->second = info;
    RelayoutRows();
    return S_OK;
}

HRESULT CTVStateManager::SetRowHeight(std::int32_t kind, std::int32_t row, std::int32_t height, std::int32_t state) {
    CStripSizeInfo* record = nullptr;
    if (HRESULT hr = RecordOfRow(kind, row, &record); FAILED(hr))
        return hr;
    // True at the minimum height and below it, so a strip dragged exactly to the minimum also
    // counts as minimized. A maximized strip keeps its state and only has its height raised to the
    // minimum.
    if (height < kMinimizedStripHeight + 1) {
        height = kMinimizedStripHeight;
        if (state != kStripMaximized)
            state = kStripMinimized;
    }
    record->height = height;
    record->sizeState = state;
    RelayoutRows();
    return S_OK;
}

// clear TRUE removes the bit, so SetStripState and SetStripExpanded can pass their visible and
// expanded arguments straight through. Each works on its own bit: opening a folder does not show a
// track the user has hidden.
HRESULT CTVStateManager::SetHideBit(std::int32_t kind, std::int32_t id, std::uint16_t bit, BOOL clear) {
    if (!IsKind(kind))
        return E_INVALIDARG;
    if (!m_document)
        return E_UNEXPECTED;
    auto& map = m_current.Of(kind);
    const auto it = map.find(id);
    if (it == map.end())
        return E_FAIL;
    if (clear)
        it->second.hideFlags = static_cast<std::uint16_t>(it->second.hideFlags & ~bit);
    else
        it->second.hideFlags = static_cast<std::uint16_t>(it->second.hideFlags | bit);
    // A track that leaves the view leaves the selection too.
    if (kind == kTrackRows && it->second.IsHidden()) {
        CSelection* selection = m_document->GetSelection();
        // The selection is changed and announced only if the track was in it, so hiding an
        // unselected track sends no selection hint.
        if (selection && selection->IsTrackSelected(id)) {
            selection->SelectTrack(id, FALSE, 0, 0xFFFFFFFF);
            // Through the document's announcement, so that the views hear hint 13 with the
            // selection's summaries as its argument.
            m_document->NotifySelectionChanged(nullptr);
        }
    }
    RelayoutRows();
    return S_OK;
}

HRESULT CTVStateManager::SetStripState(std::int32_t kind, std::int32_t id, BOOL visible) {
    return SetHideBit(kind, id, CStripSizeInfo::kHiddenByUser, visible);
}

HRESULT CTVStateManager::SetStripExpanded(std::int32_t kind, std::int32_t id, BOOL expanded) {
    if (kind == kBusRows) {
        if (!m_document)
            return E_UNEXPECTED;
        // Buses lie in no folder, so there is no bit to change and the rows are just laid out
        // again.
        RelayoutRows();
        return S_OK;
    }
    return SetHideBit(kind, id, CStripSizeInfo::kInCollapsedFolder, expanded);
}

// The newest layout is at the front, so trimming from the back drops the oldest once kMaxLayouts
// is passed. When memory runs out the stack is unchanged.
HRESULT CTVStateManager::Push(std::deque<TVLayoutRecord>& stack, const TVLayoutRecord& layout) {
    try {
        stack.push_front(layout);
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    while (stack.size() > kMaxLayouts)
        stack.pop_back();
    return S_OK;
}

// Changes do not nest: a second call answers S_FALSE and keeps the first snapshot. The pending
// flag is set after the copy has succeeded, so a failed copy leaves no half-open change.
HRESULT CTVStateManager::BeginChange() {
    if (m_pending)
        return S_FALSE;
    try {
        m_pendingLayout = m_current;
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    m_pending = TRUE;
    return S_OK;
}

HRESULT CTVStateManager::CommitChange() {
    if (!m_pending)
        return S_FALSE;
    // The snapshot from BeginChange is stored, since the current layout already holds the new
    // state. If storing fails, the change stays pending and can still be committed or cancelled.
    if (HRESULT hr = Push(m_undo, m_pendingLayout); FAILED(hr))
        return hr;
    // The redo steps continued from a state that this change has replaced.
    m_redo.clear();
    m_pending = FALSE;
    return S_OK;
}

HRESULT CTVStateManager::CancelChange() {
    if (!m_pending)
        return S_FALSE;
    // Brings back the whole layout, top rows and name widths included. Strips added meanwhile
    // survive because AddStripState entered them in the pending layout too.
    m_current = m_pendingLayout;
    m_pending = FALSE;
    RelayoutRows();
    return S_OK;
}

// Stores the layout as it is now, so it has to be called before the change it is meant to undo.
// During a pending change it does nothing, as CommitChange records that step.
HRESULT CTVStateManager::RecordUndoStep() {
    if (m_pending)
        return S_FALSE;
    if (HRESULT hr = Push(m_undo, m_current); FAILED(hr))
        return hr;
    m_redo.clear();
    return S_OK;
}

HRESULT CTVStateManager::Step(std::deque<TVLayoutRecord>& from, std::deque<TVLayoutRecord>& to) {
    if (from.empty())
        return S_FALSE;
    // The current layout is saved on the other stack first, so a failure leaves all three as they
    // were. With C current and B, A on the undo stack, Undo makes B current, leaves A there and
    // puts C on the redo stack.
    if (HRESULT hr = Push(to, m_current); FAILED(hr))
        return hr;
    m_current = std::move(from.front());
    from.pop_front();
    // The stored tops may be out of date, because rows may have been added or reordered since the
    // layout was saved.
    RelayoutRows();
    return S_OK;
}

HRESULT CTVStateManager::Undo() { return Step(m_undo, m_redo); }
HRESULT CTVStateManager::Redo() { return Step(m_redo, m_undo); }

void CTVStateManager::SetTopRow(std::int32_t kind, std::int32_t row) {
    if (IsKind(kind))
        m_current.topRow[kind] = row;
}

std::int32_t CTVStateManager::GetTopRow(std::int32_t kind) { return IsKind(kind) ? m_current.topRow[kind] : 0; }

HRESULT CTVStateManager::SetNameWidth(std::int32_t kind, std::int32_t width) {
    if (!IsKind(kind))
        return E_INVALIDARG;
    // No new layout of the rows is needed: the width has no part in their tops. Being part of the
    // layout, it follows undo and redo.
    m_current.nameWidth[kind] = width;
    return S_OK;
}

HRESULT CTVStateManager::GetNameWidth(std::int32_t kind, std::int32_t* width) {
    if (!width)
        return E_POINTER;
    if (!IsKind(kind))
        return E_INVALIDARG;
    *width = m_current.nameWidth[kind];
    return S_OK;
}

// Sets each top to the sum of the visible heights above it, for both kinds. Inside a batch it just
// notes that a layout is due.
void CTVStateManager::RelayoutRows() {
    if (m_batchDepth > 0) {
        m_relayoutHeld = true;
        return;
    }
    m_relayoutHeld = false;
    for (const std::int32_t kind : {kTrackRows, kBusRows}) {
        std::vector<std::int32_t> ids;
        RowIds(kind, &ids);  // the walk stops silently where the collection fails
        auto& map = m_current.Of(kind);
        std::int32_t y = 0;
        for (const std::int32_t id : ids) {
            const auto it = id == kNoId ? map.end() : map.find(id);
            if (it == map.end())
                continue;
            // A hidden row gets a top but adds no height. Heights 20, 30 (hidden) and 25 give tops
            // 0, 20 and 20, so a hidden row shares its top with the next visible one.
            it->second.top = y;
            if (!it->second.IsHidden())
                y += it->second.height;
        }
    }
}
