/*
 * Changes the project's folder and track rows through undo records that are applied first and
 * pushed onto the document's history afterwards. The simple edits each build one record, run it
 * and hand it to a shared push helper. A dragged move first works out the complete new row list,
 * then collects several applied records in a composite that is pushed as one entry. Sorting
 * computes a new row list from per-row keys and goes through the same order record as a plain
 * reorder. All of them read and write the folder collection of the document's CSeq, and the two
 * records implemented here find their folder by id on each step.
 */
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
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "foundation/settings/ui_hooks.h"
#include "platform/ui/message_box.h"
#include "interfaces/edit_command_prompts.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/track_folder_commands.h"

namespace {

// The row layout changed as a whole, so it is sent with -1 instead of an item id.
constexpr std::int32_t kHintRows = 20;
// A folder's name or description changed (with the folder id).
constexpr std::int32_t kHintFolderTexts = 5;

// Applies a fresh record and pushes it; a push the history refuses undoes it again.
template <class Record>
BOOL FolderPushApplied(IProjectDocument* document, std::unique_ptr<Record> record, BOOL applied) {
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    // A record that did not apply is destroyed with its unique_ptr here, so a failed edit leaves
    // no entry in the history.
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

// Null when the document, its project or the collection is absent. The steps below test this
// result first, which also covers their later use of m_document: a non-null collection implies a
// non-null document.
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
    // The order in this chain matters. Members, name and description must be read while the folder
    // still exists, because Undo rebuilds it from them, and a failing read stops the chain before
    // DeleteFolder runs.
    if (FAILED(folder->GetExistingMembers(&m_members)) || FAILED(folder->GetName(&m_name)) ||
        FAILED(folder->GetDescription(&m_description)) || FAILED(folders->DeleteFolder(m_folderId)))
        return FALSE;
    folders->Changed(1);
    m_document->Notify(nullptr, kHintRows, -1);
    m_state = 1;
    return TRUE;
}

// Deletes by id only and reads nothing again: the members and texts that Apply captured stay valid
// for the next Undo. It relies on Undo having brought the folder back under m_folderId.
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
    // The old id is requested for the new folder, since Redo looks the folder up by m_folderId.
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
    // The row count itself is a valid target, meaning behind the last row. With 5 rows, 0 to 5
    // pass, while -1 and 6 are refused.
    std::int32_t rows = 0;
    // A row past the end is refused rather than taken as the end.
    if (!folders || FAILED(folders->GetRowCount(&rows)) || row < 0 || row > rows)
        return FALSE;
    auto record = std::make_unique<CCmdInsertFolder>(document, row);
    // The step runs in its own statement because the order in which call arguments are evaluated
    // is not fixed. Inside the call below, the record could already have been moved out before it
    // was used.
    const BOOL applied = record->DoInsert();
    return FolderPushApplied(document, std::move(record), applied);
}

// --- CCmdFolderTexts ---

CString CCmdFolderTexts::GetName() { return CString(LoadResString(kNameString)); }

// The one writer behind Apply, Undo and Redo. A null name leaves the stored name alone, and the
// state changes only once the folder has been found and written, so a failed step keeps the
// previous state.
BOOL CCmdFolderTexts::Set(const CString* name, const CString& description, std::int32_t state) {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    CFolderTrack* folder = nullptr;
    if (!folders || folders->IsNotFolder(m_folderId) || FAILED(folders->GetFolder(m_folderId, &folder)) || !folder)
        return FALSE;
    if (name) folder->SetName(*name);
    folder->SetDescription(description);
    m_document->Notify(nullptr, kHintFolderTexts, m_folderId);
    m_state = state;
    return TRUE;
}

BOOL CCmdFolderTexts::Apply() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    CFolderTrack* folder = nullptr;
    if (!folders || folders->IsNotFolder(m_folderId) || FAILED(folders->GetFolder(m_folderId, &folder)) || !folder ||
        FAILED(folder->GetName(&m_oldName)) || FAILED(folder->GetDescription(&m_oldDescription)))
        return FALSE;
    // The dialog shows the display name, which an unnamed folder has too: it counts as a new name
    // only when it differs from that.
    CString shown;
    folders->GetFolderDisplayName(m_folderId, &shown);
    // Take a folder with an empty stored name that is displayed as X. Submitting X gives false
    // here, so Set gets a null name in every direction and the folder stays unnamed instead of
    // having X stored as its name.
    m_renames = m_newName != shown;
    // Returning FALSE with the state still 0 makes the push helper drop the record, so confirming
    // unchanged texts adds no undo entry.
    if (!m_renames && m_newDescription == m_oldDescription) return FALSE;
    return Set(m_renames ? &m_newName : nullptr, m_newDescription, 1);
}

BOOL CCmdFolderTexts::Undo() { return Set(m_renames ? &m_oldName : nullptr, m_oldDescription, 2); }

BOOL CCmdFolderTexts::Redo() { return Set(m_renames ? &m_newName : nullptr, m_newDescription, 1); }

BOOL DoFolderTexts(IProjectDocument* document, std::int32_t folderId, const CString& name,
                   const CString& description) {
    auto record = std::make_unique<CCmdFolderTexts>(document, folderId, name, description);
    const BOOL applied = record->Apply();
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


namespace {

// Applies a fresh record of a compound move and adds it; FALSE when it did not apply.
template <class Record>
bool AddAppliedMoveStep(CUndoComposite* composite, std::unique_ptr<Record> record, BOOL applied) {
    // The record must also report itself done, not just return success. One that fails either test
    // is destroyed here and never joins the composite; otherwise the composite takes over
    // ownership.
    if (!applied || !record->IsDone())
        return false;
    composite->Add(record.release());
    return true;
}

}  // namespace

// Works in stages: find the landing item and target folder, compute the complete new row order in
// local lists, then apply the membership and order records one by one. The plain FALSE returns
// near the top come before the first record, so they need no rollback.
BOOL MoveTrackOrFolder(IProjectDocument* document, std::int32_t itemId, std::int32_t position, BOOL isRow,
                       std::int32_t targetFolder) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    std::vector<std::int32_t> rows;
    if (!folders || !history || FAILED(folders->GetRowItems(&rows)))
        return FALSE;
    const bool isFolder = !folders->IsNotFolder(itemId);
    // -1 means no folder. It stands for a track outside any folder and also for a moved folder
    // itself.
    std::int32_t sourceFolder = -1;
    if (!isFolder && FAILED(folders->FindFolderOfTrack(itemId, &sourceFolder)))
        sourceFolder = -1;
    // The item the move lands at.
    std::int32_t anchor = -1;
    if (isRow) {
        if (position >= 0 && static_cast<std::size_t>(position) < rows.size())
            anchor = rows[static_cast<std::size_t>(position)];
    } else if (position < seq->GetTrackCount(FALSE)) {
        // Here the position counts tracks only, not display rows, so it is turned into an id
        // before it can be located among the rows.
        anchor = seq->GetTrackIdAt(position);
    }
    // A target given by the caller wins; only -1 is derived from the landing item. When that item
    // is a folder's own row, nothing is derived and the target stays -1.
    if (targetFolder == -1 && anchor != -1 && folders->IsNotFolder(anchor) &&
        FAILED(folders->FindFolderOfTrack(anchor, &targetFolder)))
        targetFolder = -1;
    // The moved rows: the item and, for a folder, its members, in display order.
    std::set<std::int32_t> moved{itemId};
    if (isFolder) {
        CFolderTrack* folder = nullptr;
        std::set<std::int32_t> members;
        if (FAILED(folders->GetFolder(itemId, &folder)) || !folder || FAILED(folder->GetExistingMembers(&members)))
            return FALSE;
        moved.insert(members.begin(), members.end());
    }
    std::vector<std::int32_t> movedRows, remaining;
    int itemRow = -1;
    // Splits the rows into the moved block and the rest, both in display order, so the block can
    // be put back in one piece.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == itemId)
            itemRow = static_cast<int>(i);
        (moved.count(rows[i]) ? movedRows : remaining).push_back(rows[i]);
    }
    std::ptrdiff_t at;
    if (isRow) {
        // The position refers to the full row list, but the insertion index refers to the list
        // without the moved rows. A folder going down is corrected so that its last row lands at
        // the position. Take rows A F a b C D with F moved to position 4: three rows move, 4 - 3 +
        // 1 = 2, and A C D becomes A C F a b D, with b at row 4.
        at = position;
        if (isFolder && itemRow < position)
            at = position - static_cast<std::ptrdiff_t>(movedRows.size()) + 1;
        // Keeps the insertion iterator within the list. A position past the last row becomes an
        // append.
        at = std::clamp<std::ptrdiff_t>(at, 0, static_cast<std::ptrdiff_t>(remaining.size()));
    } else {
        // An anchor of -1, left by a position at or past the track count, is not found, so the
        // index equals the size and the item goes to the end.
        const auto it = std::find(remaining.begin(), remaining.end(), anchor);
        at = it - remaining.begin();
    }
    std::vector<std::int32_t> order = remaining;
    order.insert(order.begin() + at, movedRows.begin(), movedRows.end());
    // Dropped right after a closed folder's last member: the item stays out of the folder.
    if (targetFolder != -1) {
        // For a closed folder whose last position is 4, a drop at 5 clears the target, while an
        // expanded folder still takes the item in.
        CFolderTrack* target = nullptr;
        if (SUCCEEDED(folders->GetFolder(targetFolder, &target)) && target && !target->GetExpanded() &&
            position == target->GetLastPosition() + 1)
            targetFolder = -1;
    }
    auto composite = std::make_unique<CUndoComposite>(16547);
    // The membership records get track ids only. A moved folder's own id is filtered out, while
    // its member tracks stay in.
    std::set<std::int32_t> tracks;
    for (std::int32_t id : moved)
        if (folders->IsNotFolder(id))
            tracks.insert(id);
    bool ok = true;
    // With the same folder on both sides, including none on both, only the order changes.
    // Otherwise the tracks leave the old folder, enter the new one and are ordered last, because a
    // membership change can itself shift a folder's row. A side that is -1 is skipped: a track
    // coming from outside needs no leaving step.
    if (sourceFolder == targetFolder) {
        auto step = std::make_unique<CCmdTrackOrder>(document, rows, order, 1, 1);
        const BOOL applied = step->ApplyOrder(order);
        ok = AddAppliedMoveStep(composite.get(), std::move(step), applied);
    } else {
        if (sourceFolder != -1) {
            auto out = std::make_unique<CCmdMoveToFromFolder>(tracks, document, sourceFolder, -1);
            const BOOL applied = out->Apply();
            ok = AddAppliedMoveStep(composite.get(), std::move(out), applied);
        }
        if (ok && targetFolder != -1) {
            auto in = std::make_unique<CCmdMoveToFromFolder>(tracks, document, -1, targetFolder);
            const BOOL applied = in->Apply();
            ok = AddAppliedMoveStep(composite.get(), std::move(in), applied);
        }
        if (ok) {
            auto step = std::make_unique<CCmdTrackOrder>(document, rows, order, 1, 0);
            const BOOL applied = step->ApplyOrder(order);
            ok = AddAppliedMoveStep(composite.get(), std::move(step), applied);
        }
    }
    // The collection puts a folder's row right above its first member: when that changes the
    // order given (a track dropped into a folder's row), the order it ends with is a step of its
    // own, so that a redo ends with the same rows as the move.
    std::vector<std::int32_t> settled;
    if (ok && SUCCEEDED(folders->RebuildLayout()) && SUCCEEDED(folders->GetRowItems(&settled)) && settled != order) {
        auto step = std::make_unique<CCmdTrackOrder>(document, order, settled, 1, 1);
        const BOOL applied = step->ApplyOrder(settled);
        ok = AddAppliedMoveStep(composite.get(), std::move(step), applied);
    }
    // The step that failed was never added, so the rollback covers exactly the steps that took
    // effect.
    if (!ok) {
        composite->Rollback();
        return FALSE;
    }
    folders->RebuildLayout();
    document->Notify(nullptr, kHintRows, -1);
    return history->Push(composite.release());
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr UINT kSortFailedText = 17146;

// A row's sort key: a text for the names, else a number.
struct RowKey {
    CString text;
    std::int64_t number = 0;
};

// Keys 3, 5 and 6 have no folder value and leave the number at 0, as does a folder that cannot be
// fetched. In those sorts a folder ties with tracks whose value is 0; sorted by selection in
// descending order, it comes after the selected tracks outside folders.
RowKey FolderKey(CFolderTrackColl* folders, std::int32_t folderId, std::int32_t key) {
    RowKey k;
    CFolderTrack* folder = nullptr;
    if (FAILED(folders->GetFolder(folderId, &folder)) || !folder)
        return k;
    switch (key) {
    case 0: folders->GetFolderDisplayName(folderId, &k.text); break;
    // Only S_FALSE counts as 1. S_OK and a failure code both give 0.
    case 1: k.number = folder->IsNoneMuted() == S_FALSE ? 1 : 0; break;
    case 2: k.number = folder->IsNoneArchived() == S_FALSE ? 1 : 0; break;
    case 4: {
        std::int32_t tracks = 0, events = 0;
        // The call fills both counts, but only the event count serves as the key.
        if (SUCCEEDED(folder->GetStats(&tracks, &events)))
            k.number = events;
        break;
    }
    default: break;
    }
    return k;
}

RowKey TrackKey(IProjectDocument* document, CTrack* track, std::int32_t key) {
    RowKey k;
    // A track that could not be looked up gets the default key, so its row still takes part in the
    // sort and no id is lost from the new order.
    if (!track)
        return k;
    CStrip& strip = track->GetStrip();
    switch (key) {
    case 0: k.text = track->GetName(TRUE); break;
    case 1: k.number = strip.GetStatusFlags() & CStrip::kMutedByUser; break;
    case 2: k.number = strip.archived ? 1 : 0; break;
    case 3: {
        CSelection* selection = document->GetSelection();
        k.number = selection && selection->IsTrackSelected(track->GetIndex()) ? 1 : 0;
        break;
    }
    case 4: k.number = track->GetTotalEventCount(); break;
    case 5: k.number = strip.GetOutputPort(); break;
    case 6: k.number = strip.channel.load(); break;
    default: break;
    }
    return k;
}

int CompareKeys(const RowKey& a, const RowKey& b, std::int32_t key) {
    if (key == 0)
        return a.text.Compare(b.text);
    // Compares instead of subtracting, because a 64-bit difference could overflow or lose its sign
    // when narrowed to int.
    return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
}

void ShowSortFailed() {
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessageById(kSortFailedText, 0);
}

}  // namespace

SortTrackOptions& GetSortTrackOptions() {
    static SortTrackOptions options;
    return options;
}

void SortTracks(IProjectDocument* document) {
    IEditCommandPrompts* prompts = GetEditCommandPrompts();
    if (!document || !prompts)
        return;
    SortTrackOptions& options = GetSortTrackOptions();
    // The dialog edits copies, so cancelling leaves the remembered options as they were. They are
    // stored before the sort runs, which keeps the choice even when the reorder fails.
    std::int32_t key = options.key, order = options.order;
    if (prompts->RunSortTracks(&key, &order) != IDOK)
        return;
    options.key = key;
    options.order = order;
    SortTrackRows(document, key, order);
}

BOOL SortTrackRows(IProjectDocument* document, std::int32_t key, std::int32_t order) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    if (!folders)
        return FALSE;
    std::vector<std::int32_t> rows;
    if (FAILED(folders->GetRowItems(&rows)))
        return FALSE;
    CWaitCursorScope wait;
    // Each row with its key and starting place; a track in a folder takes its folder's key.
    struct Row {
        std::int32_t id;
        std::size_t start;
        RowKey key;
    };
    std::vector<Row> sorted;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int32_t id = rows[i];
        std::int32_t folderId = -1;
        // Members share their folder's key and stand behind it in the starting rows, so the tie
        // rule below keeps the group together and in order without any special handling.
        if (!folders->IsNotFolder(id)) {
            sorted.push_back({id, i, FolderKey(folders, id, key)});
        } else if (folders->FindFolderOfTrack(id, &folderId) == S_OK) {
            sorted.push_back({id, i, FolderKey(folders, folderId, key)});
        } else {
            CTrack* track = nullptr;
            seq->GetTrackById(id, &track);
            sorted.push_back({id, i, TrackKey(document, track, key)});
        }
    }
    // A selection sort whose ties go to the earlier starting place in either order, so that
    // equal keys (a folder and its members among them) keep their order.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // The starting place is needed because swapping can carry a row past its equals. With keys
        // A=2, B=2, C=1 ascending, the first swap gives C B A; in the second round A ties with B
        // but started earlier, so it is chosen and the result is C A B.
        std::size_t best = i;
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            int c = CompareKeys(sorted[j].key, sorted[best].key, key);
            // The descending flip applies to unequal keys only. Reversing ties as well would turn
            // a folder F with members a and b into b a F.
            if (c == 0)
                c = sorted[j].start < sorted[best].start ? -1 : 1;
            else if (!order)
                c = -c;
            if (c < 0)
                best = j;
        }
        std::swap(sorted[i], sorted[best]);
    }
    std::vector<std::int32_t> newRows;
    for (const Row& row : sorted)
        newRows.push_back(row.id);
    // Sorting worked on copies, so rows still holds the starting order and can serve as the old
    // order of the undo record.
    if (!DoTrackOrder(document, rows, newRows, true)) {
        ShowSortFailed();
        return FALSE;
    }
    return TRUE;
}
