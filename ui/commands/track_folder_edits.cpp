#include "ui/commands/track_folder_edits.h"

#include <algorithm>
#include <set>
#include <vector>

#include "interfaces/project_document.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/undo/dupe_swap_records.h"
#include "model/undo/undo_composite.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection.h"
#include "ui/commands/track_commands.h"
#include "ui/shell/track_folder_commands.h"

namespace {

CFolderTrackColl* FoldersOf(IProjectDocument* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetFolderColl() : nullptr;
}

}  // namespace

HRESULT CTrackFolderEdits::ApplyOrder(IProjectDocument* doc, const std::vector<std::int32_t>& order, BOOL reorder,
                                      BOOL notify) {
    CFolderTrackColl* folders = FoldersOf(doc);
    if (!folders) return E_UNEXPECTED;
    // A row order (folders among the tracks) goes through the folder collection; a plain track
    // order to the project's track reordering.
    // Rows laid out while a track was away (an undone insertion about to be redone) are laid out
    // again first, so that they hold every row the order names.
    std::int32_t rows = 0;
    if (reorder && SUCCEEDED(folders->GetRowCount(&rows)) && static_cast<std::size_t>(rows) == order.size()) {
        std::vector<std::int32_t> current;
        folders->GetRowItems(&current);
        if (current.size() != order.size()) folders->Changed(1);
    }
    const HRESULT hr = reorder ? folders->ApplyTrackOrder(order) : doc->GetSeq()->ReorderTracks(order);
    if (FAILED(hr)) return hr;
    // The rows follow the tracks' new order.
    if (!reorder) folders->Changed(1);
    if (notify) doc->Notify(nullptr, IProjectDocument::kHintTrackListChanged, -1);
    return S_OK;
}

HRESULT CTrackFolderEdits::MoveTracks(IProjectDocument* doc, const std::vector<std::int32_t>& tracks,
                                      std::int32_t from, std::int32_t to) {
    CFolderTrackColl* folders = FoldersOf(doc);
    if (!folders) return E_UNEXPECTED;
    CFolderTrack* source = nullptr;
    CFolderTrack* target = nullptr;
    HRESULT hr;
    if (from != -1 && FAILED(hr = folders->GetFolder(from, &source))) return hr;
    if (to != -1 && FAILED(hr = folders->GetFolder(to, &target))) return hr;
    // Every move is checked before any is made, so a refused move changes nothing.
    for (const std::int32_t id : tracks) {
        if (source && source->IsNotMember(id)) return E_INVALIDARG;
        if (target && !target->IsNotMember(id)) return E_UNEXPECTED;
    }
    for (const std::int32_t id : tracks) {
        if (source) source->RemoveTrack(id);
        if (target) target->AddTrack(id);
    }
    return folders->Changed(1);
}

HRESULT CTrackFolderEdits::InsertFolder(IProjectDocument* doc, std::int32_t row, const CString& name,
                                        const CString& description, std::int32_t* folderId) {
    CFolderTrackColl* folders = FoldersOf(doc);
    if (!folders) return E_UNEXPECTED;
    if (!folderId) return E_POINTER;
    std::int32_t id = *folderId;
    CFolderTrack* folder = nullptr;
    HRESULT hr = folders->CreateFolder(&id, &folder);
    if (FAILED(hr)) return hr;
    folder->SetName(name);
    folder->SetDescription(description);
    std::int32_t rows = 0;
    folders->GetRowCount(&rows);
    if (row >= 0 && row < rows && FAILED(hr = folders->MoveFolder(id, row))) {
        folders->DeleteFolder(id);
        return hr;
    }
    *folderId = id;
    return S_OK;
}

HRESULT CTrackFolderEdits::RemoveFolder(IProjectDocument* doc, std::int32_t folderId) {
    CFolderTrackColl* folders = FoldersOf(doc);
    return folders ? folders->DeleteFolder(folderId) : E_UNEXPECTED;
}

BOOL CTrackFolderEdits::IsTrackSelected(IProjectDocument* doc, std::int32_t trackId) {
    auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
    return selection ? selection->IsTrackSelected(trackId) : FALSE;
}

BOOL CTrackFolderEdits::IsAnyTrackSelected(IProjectDocument* doc) {
    auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
    return (selection && !selection->GetSelectedTracks().empty()) ? TRUE : FALSE;
}

HRESULT CTrackFolderEdits::InsertTrack(IProjectDocument* doc, CUndoComposite* composite, std::int32_t trackId,
                                       std::int32_t position, BOOL audio, std::int32_t folderId) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || !composite) return E_POINTER;
    if (trackId < 0 || trackId == CTrack::kSpecialId || seq->HasTrackId(trackId)) return E_INVALIDARG;
    CFolderTrackColl* folders = seq->GetFolderColl();
    CFolderTrack* folder = nullptr;
    if (folderId != -1) {
        if (!folders) return E_UNEXPECTED;
        if (const HRESULT hr = folders->GetFolder(folderId, &folder); FAILED(hr)) return hr;
    }
    // The track is made in the journal's private project; the swap brings it into the project at
    // its position, and each later swap takes it out and back again.
    CSeq* privateSeq = nullptr;
    const std::uint32_t nameId = audio ? 18225 : 18226;
    CUndoDupeAndSwap* record = CUndoDupeAndSwap::CreateForObjects(nameId, doc->GetSelection(), seq, &privateSeq);
    auto* journal = record ? dynamic_cast<CDuperSwapper*>(record->GetJournal()) : nullptr;
    if (!journal || !privateSeq) {
        delete record;
        return E_FAIL;
    }
    CTrack* track = CTrack::CreateTrack(privateSeq, trackId, audio ? -1 : 0, 1);
    if (!track) {
        delete record;
        return E_FAIL;
    }
    const std::int32_t count = seq->GetTrackCount(FALSE);
    journal->AddNewTrack(track, position >= 0 && position < count ? position : -1);
    if (!record->ApplyOnce()) {
        delete record;
        return E_FAIL;
    }
    CCmdMoveToFromFolder* move = nullptr;
    if (folder) {
        move = new CCmdMoveToFromFolder(std::set<std::int32_t>{trackId}, doc, -1, folderId);
        if (!move->Apply()) {
            delete move;
            // The track leaves the project again, and goes with the record.
            record->Undo();
            delete record;
            return E_FAIL;
        }
    }
    composite->Add(record);
    if (move) composite->Add(move);
    return S_OK;
}

HRESULT CTrackFolderEdits::InsertNewTrack(IProjectDocument* doc, CUndoComposite* composite, std::int32_t trackId,
                                          std::int32_t position, BOOL audio, std::int32_t folderId) {
    // Without a folder of the caller's, a track put at the place of a folder's member joins that
    // folder; one put at or past the end joins none.
    if (CSeq* before = doc ? doc->GetSeq() : nullptr; before && folderId == -1 && position >= 0 &&
                                                         position < before->GetTrackCount(FALSE)) {
        CFolderTrackColl* folders = before->GetFolderColl();
        std::int32_t found = -1;
        if (folders && folders->FindFolderOfTrack(before->GetTrackIdAt(position), &found) == S_OK) folderId = found;
    }
    if (const HRESULT hr = InsertTrack(doc, composite, trackId, position, audio, folderId); FAILED(hr)) return hr;
    CSeq* seq = doc->GetSeq();
    CTrack* track = nullptr;
    if (FAILED(seq->GetTrackById(trackId, &track)) || !track) {
        composite->Rollback();
        return E_FAIL;
    }
    // Outside folders the rows do not follow the track order by themselves: the new track's row
    // goes before the row of the track after it (the end when none follows), as an order step.
    if (CFolderTrackColl* folders = seq->GetFolderColl(); folders && folderId == -1) {
        std::vector<std::int32_t> rows;
        folders->GetRowItems(&rows);
        if (std::find(rows.begin(), rows.end(), trackId) == rows.end()) {
            folders->Changed(1);
            rows.clear();
            folders->GetRowItems(&rows);
        }
        const std::int32_t index = seq->GetTrackIndex(trackId);
        // A track the rows or the track order do not list has no row to place.
        const bool listed = index >= 0 && std::find(rows.begin(), rows.end(), trackId) != rows.end();
        std::int32_t next = index >= 0 && index + 1 < seq->GetTrackCount(FALSE) ? seq->GetTrackIdAt(index + 1) : -1;
        if (std::int32_t holder = -1; next != -1 && folders->FindFolderOfTrack(next, &holder) == S_OK && holder != -1)
            next = holder;
        std::vector<std::int32_t> wanted = rows;
        std::erase(wanted, trackId);
        wanted.insert(next == -1 ? wanted.end() : std::find(wanted.begin(), wanted.end(), next), trackId);
        if (listed && wanted != rows) {
            auto* order = new CCmdTrackOrder(doc, rows, wanted, 1, 1);
            if (!order->Redo()) {
                delete order;
                composite->Rollback();
                return E_FAIL;
            }
            composite->Add(order);
        }
    }
    // A new track takes the colour slot of its place; it has no colours of its own.
    TrackColors colors;
    colors.colorIndex = seq->GetTrackIndex(trackId) % 10;
    track->SetColors(colors);
    doc->Notify(nullptr, IProjectDocument::kHintTrackListChanged, -1);
    auto* current = new CCmdSetCurTrk(doc, trackId);
    current->Apply(trackId);
    composite->Add(current);
    return S_OK;
}
