#include "ui/commands/folder_commands.h"

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/text/string_helpers.h"
#include "interfaces/project_document.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/undo/undo_history.h"
#include "foundation/settings/ui_hooks.h"
#include "platform/ui/message_box.h"
#include "ui/commands/selection.h"
#include "ui/shell/track_folder_commands.h"

namespace {

constexpr std::int32_t kHintRows = 20;

// Applies a fresh record and pushes it; a push the history refuses undoes it again.
template <class Record>
BOOL FolderPushApplied(IProjectDocument* document, std::unique_ptr<Record> record, BOOL applied) {
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    if (!applied || !history)
        return FALSE;
    Record* kept = record.get();
    if (!history->Push(record.release())) {
        kept->Undo();
        return FALSE;
    }
    return TRUE;
}

}  // namespace

CFolderTrackColl* CCmdDeleteFolder::Folders() const {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    return seq ? seq->GetFolderColl() : nullptr;
}

// --- CCmdDeleteFolder ---

CString CCmdDeleteFolder::GetName() { return CString(LoadResString(kNameString)); }

BOOL CCmdDeleteFolder::Apply() {
    CFolderTrackColl* folders = Folders();
    if (!folders)
        return FALSE;
    std::int32_t id = m_folderId, row = -1;
    BOOL isFolder = FALSE;
    CFolderTrack* folder = nullptr;
    if (FAILED(folders->RowToItem(&id, &row, &isFolder)) || FAILED(folders->GetFolder(m_folderId, &folder)) ||
        !folder)
        return FALSE;
    m_row = row;
    m_members.clear();
    if (FAILED(folder->GetExistingMembers(&m_members)) || FAILED(folder->GetName(&m_name)) ||
        FAILED(folder->GetDescription(&m_description)) || FAILED(folders->DeleteFolder(m_folderId)))
        return FALSE;
    folders->Changed(1);
    m_document->Notify(nullptr, kHintRows, -1);
    m_state = 1;
    return TRUE;
}

BOOL CCmdDeleteFolder::Redo() {
    CFolderTrackColl* folders = Folders();
    if (!folders || FAILED(folders->DeleteFolder(m_folderId)))
        return FALSE;
    folders->Changed(1);
    m_document->Notify(nullptr, kHintRows, -1);
    m_state = 1;
    return TRUE;
}

BOOL CCmdDeleteFolder::Undo() {
    CFolderTrackColl* folders = Folders();
    if (!folders)
        return FALSE;
    std::int32_t id = m_folderId;
    CFolderTrack* folder = nullptr;
    if (FAILED(folders->CreateFolder(&id, &folder)) || !folder)
        return FALSE;
    folder->SetName(m_name);
    folder->SetDescription(m_description);
    CSeq* seq = folders->GetSeq();
    for (const std::int32_t member : m_members) {
        // A member deleted since is left out rather than failing the whole undo.
        if (seq && !seq->HasTrackId(member))
            continue;
        if (FAILED(folder->AddTrack(member)))
            return FALSE;
    }
    folders->Changed(1);
    m_document->Notify(nullptr, kHintRows, -1);
    m_state = 2;
    return TRUE;
}

// --- the operations ---

BOOL DoInsertFolder(IProjectDocument* document, std::int32_t row) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    std::int32_t rows = 0;
    // A row past the end is refused rather than taken as the end.
    if (!folders || FAILED(folders->GetRowCount(&rows)) || row < 0 || row > rows)
        return FALSE;
    auto record = std::make_unique<CCmdInsertFolder>(document, row);
    const BOOL applied = record->DoInsert();
    return FolderPushApplied(document, std::move(record), applied);
}

BOOL DoDeleteFolder(IProjectDocument* document, std::int32_t folderId) {
    auto record = std::make_unique<CCmdDeleteFolder>(document, folderId);
    const BOOL applied = record->Apply();
    return FolderPushApplied(document, std::move(record), applied);
}

BOOL DoTrackOrder(IProjectDocument* document, const std::vector<std::int32_t>& oldOrder,
                  const std::vector<std::int32_t>& newOrder, bool throughFolders) {
    auto record = std::make_unique<CCmdTrackOrder>(document, oldOrder, newOrder, throughFolders ? 1 : 0, 1);
    const BOOL applied = record->ApplyOrder(newOrder);
    return FolderPushApplied(document, std::move(record), applied);
}

