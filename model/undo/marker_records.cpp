/*
 * Applies a change to the project's marker map and keeps what is needed to reverse it. The static
 * Execute methods make a record, let it do its change at once, and pass it to the history, so a
 * record arrives there already done. Undo and Redo then work on the live map. The map can be
 * re-sorted between calls, so a stored index is a hint to be checked against the marker's content,
 * and the content decides.
 */
#include "model/undo/marker_records.h"

#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"

namespace {

// Takes ownership of an already applied record. The result is TRUE without a history, because the
// change to the map still stands; with one, the result is that of Push, and the record is not
// touched here afterwards.
BOOL PushOrDelete(CSeq* seq, CUndoAction* record) {
    IProjectDocument* doc = seq ? GetDocFromSeq(seq) : nullptr;
    CUndoHistory* history = doc ? doc->GetUndoHistory() : nullptr;
    if (!history) {
        // Applied but nowhere to keep it: the change stays, the record goes.
        delete record;
        return TRUE;
    }
    return history->Push(record);
}

}  // namespace

CMarkerMap* CMarkerRecord::Map() { return m_seq ? m_seq->GetMarkerMap() : nullptr; }

void CMarkerRecord::NotifyMarkers(void* sender, std::int64_t argument) {
    IProjectDocument* doc = m_seq ? GetDocFromSeq(m_seq) : nullptr;
    if (doc)
        doc->Notify(sender, IProjectDocument::kHintMarkers, static_cast<std::intptr_t>(argument));
}

// ---- CAddMarker

BOOL CAddMarker::Execute(CSeq* seq, const CMarker& marker, void* sender) {
    auto* record = new CAddMarker(seq, marker);
    if (!record->Add(sender)) {
        delete record;
        return FALSE;
    }
    return PushOrDelete(seq, record);
}

CString CAddMarker::GetName() { return CString(LoadResString(kNameId)); }

BOOL CAddMarker::Add(void* sender) {
    CMarkerMap* map = Map();
    if (!map || !map->AddMarker(m_marker))
        return FALSE;
    // Sorting can move the marker just added, so no index is kept and Undo looks it up by content.
    map->Sort();
    m_state = 1;
    // The position goes out in whole ticks: 0x18000 is 1.5 ticks, the shift gives 1, the half bit
    // adds 1, and listeners get 2.
    NotifyMarkers(sender, WholeTicks(map->GetMarkerTicks(m_marker)));
    return TRUE;
}

BOOL CAddMarker::Undo() {
    CMarkerMap* map = Map();
    const int at = map ? map->FindMarker(m_marker) : -1;
    if (at < 0)
        return FALSE;
    // Read before the removal, while the map still has the marker; the notice below needs the
    // position.
    const std::int64_t ticks = WholeTicks(map->GetMarkerTicks(m_marker));
    map->RemoveMarker(at);
    m_state = 2;
    NotifyMarkers(nullptr, ticks);
    return TRUE;
}

BOOL CAddMarker::Redo() { return Add(nullptr); }

// ---- CRemoveMarker

CRemoveMarker* CRemoveMarker::Create(CSeq* seq, std::int32_t index, void* sender) {
    // On success the caller owns a record whose marker is already gone from the map, and it still
    // has to be pushed or deleted.
    auto* record = new CRemoveMarker(seq, index);
    if (!record->Remove(sender)) {
        delete record;
        return nullptr;
    }
    return record;
}

BOOL CRemoveMarker::Execute(CSeq* seq, std::int32_t index, void* sender) {
    CRemoveMarker* record = Create(seq, index, sender);
    return record ? PushOrDelete(seq, record) : FALSE;
}

CString CRemoveMarker::GetName() { return CString(LoadResString(kNameId)); }

BOOL CRemoveMarker::Remove(void* sender) {
    CMarkerMap* map = Map();
    const CMarker* at = map ? map->GetMarker(m_index) : nullptr;
    if (!at)
        return FALSE;
    // The copy must come before RemoveMarker, since the pointer refers to the map's own entry.
    // Undo adds the marker back from this copy.
    m_marker = *at;
    if (!map->RemoveMarker(m_index))
        return FALSE;
    m_state = 1;
    if (m_notify)
        NotifyMarkers(sender, -1);
    return TRUE;
}

BOOL CRemoveMarker::Undo() {
    CMarkerMap* map = Map();
    // The marker may come back at another place than m_index, which is left as it was; Redo
    // therefore checks the index before using it.
    if (!map || !map->AddMarker(m_marker))
        return FALSE;
    m_state = 2;
    if (m_notify)
        NotifyMarkers(nullptr, -1);
    return TRUE;
}

BOOL CRemoveMarker::Redo() {
    CMarkerMap* map = Map();
    if (!map)
        return FALSE;
    const CMarker* at = map->GetMarker(m_index);
    if (!at || !at->IsEqual(m_marker)) {
        // The map was re-sorted since: find the marker by its content.
        m_index = map->FindMarker(m_marker);
        if (m_index < 0)
            return FALSE;
    }
    // By now m_index points at an equal marker, so Remove takes out the right one and refreshes
    // the copy.
    return Remove(nullptr);
}

// ---- CModifyMarker

CModifyMarker* CModifyMarker::Create(CSeq* seq, std::int32_t index, const CMarker& marker,
                                     void* sender) {
    auto* record = new CModifyMarker(seq, index, marker);
    CMarkerMap* map = record->Map();
    const CMarker* at = map ? map->GetMarker(index) : nullptr;
    if (!at) {
        delete record;
        return nullptr;
    }
    // The old content is what Undo searches for and writes back, so it has to be saved before
    // SetMarker.
    record->m_old = *at;  // copied before the map changes it in place
    if (!map->SetMarker(index, marker, false)) {
        delete record;
        return nullptr;
    }
    record->m_state = 1;
    if (record->m_notify)
        record->NotifyMarkers(sender, -1);
    return record;
}

BOOL CModifyMarker::Execute(CSeq* seq, std::int32_t index, const CMarker& marker, void* sender) {
    CModifyMarker* record = Create(seq, index, marker, sender);
    return record ? PushOrDelete(seq, record) : FALSE;
}

CString CModifyMarker::GetName() { return CString(LoadResString(kNameId)); }

// Undo calls this with new and old, Redo with old and new. If index 2 no longer holds `from` but
// index 4 does, m_index becomes 4 and the marker there is replaced.
BOOL CModifyMarker::Exchange(const CMarker& from, const CMarker& to, void* sender) {
    CMarkerMap* map = Map();
    if (!map)
        return FALSE;
    const CMarker* at = map->GetMarker(m_index);
    if (!at || !at->IsEqual(from)) {
        m_index = map->FindMarker(from);
        if (m_index < 0)
            return FALSE;
    }
    if (!map->SetMarker(m_index, to, false))
        return FALSE;
    if (m_notify)
        NotifyMarkers(sender, -1);
    return TRUE;
}

BOOL CModifyMarker::Undo() {
    // The state test keeps the two directions alternating. A failed exchange leaves m_state as it
    // was.
    if (m_state != 1 || !Exchange(m_new, m_old, nullptr))
        return FALSE;
    m_state = 2;
    return TRUE;
}

BOOL CModifyMarker::Redo() {
    if (m_state != 2 || !Exchange(m_old, m_new, nullptr))
        return FALSE;
    m_state = 1;
    return TRUE;
}
