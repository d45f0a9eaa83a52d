#include "ui/shell/track_folder_commands.h"

#include <algorithm>
#include <memory>

#include "foundation/text/string_helpers.h"
#include "interfaces/project_document.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/ui/menu.h"
#include "platform/ui/win_app.h"

namespace {

ITrackFolderEdits*& EditsSlot() {
    static ITrackFolderEdits* edits = nullptr;
    return edits;
}

constexpr UINT kTrackOrderMenuCommand = 32932;

CFolderTrackColl* FoldersOf(IProjectDocument* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetFolderColl() : nullptr;
}

bool IsSelected(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t id) {
    return id == currentTrack || GetTrackFolderEdits()->IsTrackSelected(doc, id);
}

// Undoes and deletes what a failed operation made, and the composite.
HRESULT Abandon(CUndoComposite* composite, HRESULT status) {
    composite->Rollback();
    delete composite;
    return status;
}

}  // namespace

void SetTrackFolderEdits(ITrackFolderEdits* edits) { EditsSlot() = edits; }
ITrackFolderEdits* GetTrackFolderEdits() { return EditsSlot(); }

// ---------------------------------------------------------------------------------------------

CCmdTrackOrder::CCmdTrackOrder(IProjectDocument* doc, std::vector<std::int32_t> oldOrder,
                               std::vector<std::int32_t> newOrder, std::int32_t reorder, std::int32_t notify)
    : m_doc(doc), m_oldOrder(std::move(oldOrder)), m_newOrder(std::move(newOrder)), m_reorder(reorder), m_notify(notify) {}

CString CCmdTrackOrder::GetName() {
    CWnd* main = AfxGetMainWnd();
    HMENU menu = (main && main->GetSafeHwnd()) ? ::GetMenu(main->m_hWnd) : nullptr;
    WCHAR text[256] = {};
    if (menu && GetMenuStringW(menu, kTrackOrderMenuCommand, text, 256, MF_BYCOMMAND) > 0) return CString(text);
    return CString();
}

BOOL CCmdTrackOrder::ApplyOrder(const std::vector<std::int32_t>& order) {
    ITrackFolderEdits* edits = GetTrackFolderEdits();
    if (!edits || FAILED(edits->ApplyOrder(m_doc, order, m_reorder, m_notify))) return FALSE;
    m_state = kRecordDone;
    return TRUE;
}

BOOL CCmdTrackOrder::Undo() {
    if (!ApplyOrder(m_oldOrder)) return FALSE;
    m_state = kRecordUndone;
    return TRUE;
}

BOOL CCmdTrackOrder::Redo() { return ApplyOrder(m_newOrder); }

// ---------------------------------------------------------------------------------------------

CCmdMoveToFromFolder::CCmdMoveToFromFolder(std::set<std::int32_t> tracks, IProjectDocument* doc, std::int32_t from,
                                           std::int32_t to)
    : m_tracks(std::move(tracks)), m_doc(doc), m_from(from), m_to(to) {}

BOOL CCmdMoveToFromFolder::Move(std::int32_t from, std::int32_t to) {
    ITrackFolderEdits* edits = GetTrackFolderEdits();
    const std::vector<std::int32_t> tracks(m_tracks.begin(), m_tracks.end());
    return (edits && SUCCEEDED(edits->MoveTracks(m_doc, tracks, from, to))) ? TRUE : FALSE;
}

BOOL CCmdMoveToFromFolder::Apply() {
    if (m_state != kRecordNew || !Move(m_from, m_to)) return FALSE;
    m_state = kRecordDone;
    return TRUE;
}

BOOL CCmdMoveToFromFolder::Undo() {
    if (m_state != kRecordDone || !Move(m_to, m_from)) return FALSE;
    m_state = kRecordUndone;
    return TRUE;
}

BOOL CCmdMoveToFromFolder::Redo() {
    if (m_state != kRecordUndone || !Move(m_from, m_to)) return FALSE;
    m_state = kRecordDone;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------

CCmdInsertFolder::CCmdInsertFolder(IProjectDocument* doc, std::int32_t row, const CString& name,
                                   const CString& description)
    : m_doc(doc), m_row(row), m_name(name), m_description(description) {}

CString CCmdInsertFolder::GetName() { return CString(LoadResString(kNameText)); }

BOOL CCmdInsertFolder::DoInsert() {
    m_folderId = -1;
    return Redo();
}

BOOL CCmdInsertFolder::Redo() {
    ITrackFolderEdits* edits = GetTrackFolderEdits();
    std::int32_t id = m_folderId;
    if (!edits || FAILED(edits->InsertFolder(m_doc, m_row, m_name, m_description, &id))) return FALSE;
    m_folderId = id;
    m_state = kRecordDone;
    return TRUE;
}

BOOL CCmdInsertFolder::Undo() {
    ITrackFolderEdits* edits = GetTrackFolderEdits();
    if (m_folderId == -1 || !edits || FAILED(edits->RemoveFolder(m_doc, m_folderId))) return FALSE;
    m_state = kRecordUndone;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------

HRESULT MoveTracksIntoFolder(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t folderId) {
    CFolderTrackColl* folders = FoldersOf(doc);
    if (!folders || !GetTrackFolderEdits() || !doc->GetUndoHistory()) return E_UNEXPECTED;
    auto* composite = new (std::nothrow) CUndoComposite(kMoveIntoFolderName);
    if (!composite) return E_OUTOFMEMORY;

    std::vector<std::int32_t> tracks;
    std::vector<std::int32_t> trackOrder;
    doc->GetSeq()->GetTrackIds(&trackOrder, FALSE);
    for (const std::int32_t id : trackOrder) {
        if (IsSelected(doc, currentTrack, id) && folders->FindFolderOfTrack(id, nullptr) != S_OK) tracks.push_back(id);
    }

    if (folderId == -1) {
        std::int32_t anchorTrack = (tracks.size() > 1 || currentTrack == -1) ? (tracks.empty() ? -1 : tracks.front())
                                                                            : currentTrack;
        std::int32_t row = -1;
        if (anchorTrack == -1 || FAILED(folders->RowToItem(&anchorTrack, &row, nullptr))) row = 0;
        auto* insert = new CCmdInsertFolder(doc, row);
        if (!insert->DoInsert()) {
            delete insert;
            delete composite;
            return E_FAIL;
        }
        composite->Add(insert);
        folderId = insert->GetFolderId();
    }

    CFolderTrack* folder = nullptr;
    if (const HRESULT hr = folders->GetFolder(folderId, &folder); FAILED(hr)) return Abandon(composite, hr);
    if (tracks.empty()) return Abandon(composite, E_FAIL);
    std::int32_t anchor = folderId;
    std::int32_t last = -1;
    if (folder->GetLastMember(&last, nullptr) == S_OK && last != -1) anchor = last;

    std::vector<std::int32_t> oldOrder;
    folders->GetRowItems(&oldOrder);
    std::vector<std::int32_t> newOrder;
    for (const std::int32_t item : oldOrder) {
        if (std::find(tracks.begin(), tracks.end(), item) == tracks.end()) newOrder.push_back(item);
    }
    auto at = std::find(newOrder.begin(), newOrder.end(), anchor);
    newOrder.insert(at == newOrder.end() ? at : at + 1, tracks.begin(), tracks.end());

    auto* order = new CCmdTrackOrder(doc, oldOrder, newOrder, 1, 1);
    if (!order->Redo()) {
        delete order;
        return Abandon(composite, E_FAIL);
    }
    composite->Add(order);
    auto* move = new CCmdMoveToFromFolder(std::set<std::int32_t>(tracks.begin(), tracks.end()), doc, -1, folderId);
    if (!move->Apply()) {
        delete move;
        return Abandon(composite, E_FAIL);
    }
    // A closed folder's rows in the track view's strip-state manager follow once the track view
    // exists; without one there is nothing to update.
    composite->Add(move);
    doc->GetUndoHistory()->Push(composite);
    return S_OK;
}

HRESULT MoveTracksOutOfFolder(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t folderId) {
    CFolderTrackColl* folders = FoldersOf(doc);
    if (!folders || !GetTrackFolderEdits() || !doc->GetUndoHistory()) return E_UNEXPECTED;
    CFolderTrack* folder = nullptr;
    if (const HRESULT hr = folders->GetFolder(folderId, &folder); FAILED(hr)) return hr;
    std::set<std::int32_t> members;
    folder->GetExistingMembers(&members);
    std::vector<std::int32_t> oldOrder;
    folders->GetRowItems(&oldOrder);
    std::vector<std::int32_t> tracks;
    for (const std::int32_t item : oldOrder) {
        if (members.count(item) && IsSelected(doc, currentTrack, item)) tracks.push_back(item);
    }
    if (tracks.empty()) return E_FAIL;
    std::vector<std::int32_t> newOrder;
    for (const std::int32_t item : oldOrder) {
        if (item == folderId) newOrder.insert(newOrder.end(), tracks.begin(), tracks.end());
        if (std::find(tracks.begin(), tracks.end(), item) == tracks.end()) newOrder.push_back(item);
    }
    auto* composite = new (std::nothrow) CUndoComposite(kMoveOutOfFolderName);
    if (!composite) return E_OUTOFMEMORY;
    auto* order = new CCmdTrackOrder(doc, oldOrder, newOrder, 1, 1);
    if (!order->Redo()) {
        delete order;
        return Abandon(composite, E_FAIL);
    }
    composite->Add(order);
    auto* move = new CCmdMoveToFromFolder(std::set<std::int32_t>(tracks.begin(), tracks.end()), doc, folderId, -1);
    if (!move->Apply()) {
        delete move;
        return Abandon(composite, E_FAIL);
    }
    composite->Add(move);
    doc->GetUndoHistory()->Push(composite);
    return S_OK;
}
