/*
 * Makes edits undoable by preparing duplicates in a change journal and exchanging them with the
 * project's own data. A factory builds the record, the caller edits the duplicate, and Commit
 * swaps it in and pushes the record; Undo and Redo swap again. The two tempo commands build on
 * this, but change the project's tempo map directly when no journal can be created. m_state is 0
 * before the change, 1 while it is applied and 2 while it is undone, and whether m_journal is set
 * decides which path a tempo command takes.
 */
#include "model/undo/dupe_swap_records.h"

#include <memory>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/automation.h"
#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "model/time/time_server.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_records_support.h"
#include "model/undo/undo_services.h"
#include "platform/com/unknown.h"

namespace {
void (*g_tempoDrawingHook)(CSeq*, IChangeJournal*) = nullptr;
}  // namespace

// Passing null switches the hook off again, since ApplyTempoDrawing tests it on each call.
void SetTempoDrawingHook(void (*hook)(CSeq* seq, IChangeJournal* journal)) {
    g_tempoDrawingHook = hook;
}

void ApplyTempoDrawing(CSeq* seq, IChangeJournal* journal) {
    if (g_tempoDrawingHook && seq && journal)
        g_tempoDrawingHook(seq, journal);
}

BOOL RetimeAudioForTempo(CTempoMap*, CTempoMap*, CSeq*) { return TRUE; }

// ---- CUndoDupeAndSwap

CUndoDupeAndSwap::~CUndoDupeAndSwap() {
    if (m_journal)
        m_journal->Destroy();
}

// The common first step of the factories. A null seq is accepted and gives null, so they can pass
// on a lookup that failed. The record owns its journal from here on, and deleting it is the whole
// clean-up after a later failure.
CUndoDupeAndSwap* CUndoDupeAndSwap::Start(std::uint32_t nameId, CSelection* selection, CSeq* seq) {
    if (!seq)
        return nullptr;
    auto* record = new CUndoDupeAndSwap(GetDocFromSeq(seq), nameId);
    record->m_journal = CreateChangeJournal(seq, selection);
    if (!record->m_journal) {
        delete record;
        return nullptr;
    }
    return record;
}

CUndoDupeAndSwap* CUndoDupeAndSwap::CreateForStreams(std::uint32_t nameId, CSelection* selection,
                                                     CStream* stream, std::int32_t) {
    CUndoDupeAndSwap* record = Start(nameId, selection, undo_records::SeqOfStream(stream));
    if (record && !record->m_journal->DupeStream(stream, nullptr)) {
        delete record;
        return nullptr;
    }
    return record;
}

CUndoDupeAndSwap* CUndoDupeAndSwap::Create(std::uint32_t nameId, CSelection* selection,
                                           CTrack* track, std::int32_t) {
    CSeq* seq = track ? dynamic_cast<CSeq*>(track->GetParent()) : nullptr;
    // A null track leaves seq null and Start then returns null, so the track is not dereferenced
    // further down.
    CUndoDupeAndSwap* record = Start(nameId, selection, seq);
    if (!record)
        return nullptr;
    bool ok = record->m_journal->DupeTrack(track->GetIndex(), nullptr);
    // ok stops the loop at the first stream that cannot be duplicated; a record covering part of
    // the track is not handed out.
    for (std::int32_t i = 0; ok && i < track->GetStreamCount(); ++i)
        ok = record->m_journal->DupeStream(track->GetStreamAt(i), nullptr);
    if (!ok) {
        delete record;
        return nullptr;
    }
    return record;
}

namespace {

// A journal with a duplicated time server, whose maps the caller edits.
CSeq* TimeServerDuplicate(CUndoDupeAndSwap* record) {
    // Takes the result of Start untested: a null record gives null, just like a failed
    // duplication, and the callers' delete does nothing on a null pointer.
    if (!record || !record->GetJournal()->DupeTimeServer())
        return nullptr;
    return record->GetJournal()->GetPrivateSeq();
}

}  // namespace

CUndoDupeAndSwap* CUndoDupeAndSwap::CreateForTempoMap(std::uint32_t nameId, CSelection* selection,
                                                      CSeq* seq, CTempoMap** tempoMap) {
    CUndoDupeAndSwap* record = Start(nameId, selection, seq);
    CSeq* duplicate = TimeServerDuplicate(record);
    if (!duplicate) {
        delete record;
        return nullptr;
    }
    // This map belongs to the duplicate. What the caller changes in it reaches the project when
    // Commit swaps the journal.
    if (tempoMap)
        *tempoMap = duplicate->GetTempoMap();
    record->m_noPause = FALSE;
    return record;
}

CUndoDupeAndSwap* CUndoDupeAndSwap::CreateForMeterMap(std::uint32_t nameId, CSelection* selection,
                                                      CSeq* seq, CMeterMap** meterMap) {
    CUndoDupeAndSwap* record = Start(nameId, selection, seq);
    CSeq* duplicate = TimeServerDuplicate(record);
    if (!duplicate) {
        delete record;
        return nullptr;
    }
    if (meterMap)
        *meterMap = duplicate->GetMeterMap();
    record->m_noPause = FALSE;
    return record;
}

CUndoDupeAndSwap* CUndoDupeAndSwap::CreateForObjects(std::uint32_t nameId, CSelection* selection,
                                                     CSeq* seq, CSeq** duplicate) {
    // Nothing is duplicated here; the caller fills the private project itself before committing.
    // On failure *duplicate is not written.
    CUndoDupeAndSwap* record = Start(nameId, selection, seq);
    if (record && duplicate)
        *duplicate = record->m_journal->GetPrivateSeq();
    return record;
}

CString CUndoDupeAndSwap::GetName() {
    return CString(LoadResString(m_nameId));
}

CSeq* CUndoDupeAndSwap::JournalProject() const {
    return m_journal ? m_journal->GetProjectSeq() : nullptr;
}

void CUndoDupeAndSwap::SwapJournal(bool paused) {
    const bool pause = paused && !IsUnpaused();
    // The pauser lives to the end of the function and so spans the swap. It gets null when the
    // caller or IsUnpaused rules pausing out. The callers have already checked m_journal.
    CTransportPauser pauser(pause ? static_cast<IEditedProject*>(JournalProject()) : nullptr);
    m_journal->Swap(FALSE, TRUE);
}

BOOL CUndoDupeAndSwap::Commit() {
    if (IsTransportRecordingFlag() || m_state != 0 || !m_journal)
        return FALSE;
    SwapJournal(true);
    m_state = 1;
    CUndoHistory* history = m_document ? m_document->GetUndoHistory() : nullptr;
    // At this point the change is in the project and the state is 1, but nobody has taken the
    // record. The caller still owns it and has to delete it; the edit stays, without a way to undo
    // it.
    if (!history)
        return FALSE;
    history->Push(this);
    return TRUE;
}

// Applies the change without pausing the transport, testing for recording or pushing to a history,
// so the caller keeps the record. Undo works afterwards, as the state is 1.
BOOL CUndoDupeAndSwap::ApplyOnce() {
    if (m_state != 0 || !m_journal)
        return FALSE;
    m_journal->Swap(FALSE, TRUE);
    m_state = 1;
    return TRUE;
}

BOOL CUndoDupeAndSwap::Undo() {
    if (IsTransportRecordingFlag() || m_state != 1 || !m_journal)
        return FALSE;
    SwapJournal(true);
    m_state = 2;
    return TRUE;
}

BOOL CUndoDupeAndSwap::Redo() {
    if (IsTransportRecordingFlag() || m_state != 2 || !m_journal)
        return FALSE;
    SwapJournal(true);
    m_state = 1;
    return TRUE;
}

// ---- CAddTempo

BOOL CAddTempo::Execute(CSeq* seq, const CTempoEntry& entry, void* sender) {
    if (!seq)
        return FALSE;
    auto* record = new CAddTempo(GetDocFromSeq(seq), seq, entry);
    if (!record->Do(sender)) {
        delete record;
        return FALSE;
    }
    // With a journal, Do has edited just the duplicate and Commit makes the change real. Without
    // one, the project has already changed and the record merely needs a place in the history.
    if (record->m_journal) {
        // Commit pushes the record; without a document it cannot be kept.
        if (!record->Commit()) {
            if (!record->m_document || !record->m_document->GetUndoHistory())
                delete record;
            return FALSE;
        }
        return TRUE;
    }
    CUndoHistory* history = record->m_document ? record->m_document->GetUndoHistory() : nullptr;
    // The new entry remains in the project and the call succeeds; it just cannot be undone.
    if (!history) {
        delete record;
        return TRUE;
    }
    return history->Push(record);
}

void CAddTempo::Tell(void* sender) {
    if (m_document)
        m_document->Notify(sender, IProjectDocument::kHintTempoMap, m_entry.tick);
}

BOOL CAddTempo::Do(void* sender) {
    if (IsTransportRecordingFlag())
        return FALSE;
    CSelection* selection = m_document ? m_document->GetSelection() : nullptr;
    m_journal = CreateChangeJournal(m_seq, selection);
    if (m_journal) {
        // Failures in this branch leave the journal in m_journal, and Execute's delete destroys it
        // along with the record.
        if (!m_journal->DupeTimeServer())
            return FALSE;
        m_noPause = FALSE;
        CSeq* duplicate = m_journal->GetPrivateSeq();
        int index = -1;
        if (!duplicate->GetTempoMap()->InsertEntry(duplicate, m_entry, &index))
            return FALSE;
        m_index = index;
        // Called after the insertion, so the hook finds the new entry in the duplicate, and before
        // Commit swaps the journal.
        ApplyTempoDrawing(m_seq, m_journal);
        return TRUE;
    }
    {
        // The braces end the guard before Tell notifies the document, so listeners do not run
        // inside the edit.
        CSeqEditGuard guard(m_seq, 0);
        if (!ExchangeTimeServer())
            return FALSE;
        int index = -1;
        if (!m_seq->GetTempoMap()->InsertEntry(m_seq, m_entry, &index))
            return FALSE;
        m_index = index;
    }
    Tell(sender);
    m_state = 1;
    return TRUE;
}

// Readers that still hold the old server (the engine, a view mid-draw) keep
// a consistent map while the new entry goes into the fresh copy, which the
// project, the selection and the automation document all convert with.
BOOL CAddTempo::ExchangeTimeServer() {
    CTimeServer* copy = CTimeServer::CreateCopy(m_seq);
    if (!copy)
        return FALSE;
    const HRESULT hr = m_seq->SetTimeServer(copy);
    if (SUCCEEDED(hr)) {
        // The selection and the automation document are switched along with the project; otherwise
        // they would go on converting times with the map that lacks the new entry.
        if (m_document)
            m_document->SetSelectionTimeServer(copy);
        platform::com::ComPtr<IAutomationDoc> automation;
        if (SUCCEEDED(m_seq->GetAutomationDoc(automation.GetAddressOf())) && automation)
            automation->SetTimeServer(copy);
    }
    // Gives up the reference obtained from CreateCopy, whether or not the project accepted the
    // copy.
    copy->Release();
    return SUCCEEDED(hr);
}

BOOL CAddTempo::Undo() {
    if (m_journal)
        return CUndoDupeAndSwap::Undo();
    if (m_state != 1)
        return FALSE;
    {
        CSeqEditGuard guard(m_seq, 0);
        // m_index is the place InsertEntry reported. It still fits because the history undoes
        // later changes to the map first.
        if (!m_seq->GetTempoMap()->RemoveEntry(m_seq, m_index))
            return FALSE;
    }
    Tell(nullptr);
    m_state = 2;
    return TRUE;
}

BOOL CAddTempo::Redo() {
    if (m_journal)
        return CUndoDupeAndSwap::Redo();
    if (m_state != 2)
        return FALSE;
    {
        CSeqEditGuard guard(m_seq, 0);
        int index = -1;
        if (!m_seq->GetTempoMap()->InsertEntry(m_seq, m_entry, &index))
            return FALSE;
        // The place is taken afresh from each insertion, for the next Undo to use.
        m_index = index;
    }
    Tell(nullptr);
    m_state = 1;
    return TRUE;
}

// ---- CModifyTempo

BOOL CModifyTempo::Execute(CSeq* seq, std::int32_t index, const CTempoEntry& entry, void* sender,
                           std::uint32_t nameId) {
    if (!seq)
        return FALSE;
    auto* record = new CModifyTempo(GetDocFromSeq(seq), seq, index, entry, nameId);
    if (!record->Do(sender)) {
        delete record;
        return FALSE;
    }
    if (record->m_journal) {
        // Covers the commit and the repositioning below, so the transport does not resume between
        // them.
        CTransportPauser pauser(seq);
        // Worked out before Commit, because once the record is pushed it belongs to the history.
        const bool kept = record->m_document && record->m_document->GetUndoHistory();
        const BOOL committed = record->Commit();
        if (!committed && !kept)
            delete record;
        // The engine follows the new tempo from the current position.
        CXTime now;
        if (SUCCEEDED(seq->GetNow(&now)))
            seq->SetNow(now);
        return committed;
    }
    CUndoHistory* history = record->m_document ? record->m_document->GetUndoHistory() : nullptr;
    if (!history) {
        delete record;
        return TRUE;
    }
    return history->Push(record);
}

BOOL CModifyTempo::Do(void* sender) {
    if (IsTransportRecordingFlag())
        return FALSE;
    CSelection* selection = m_document ? m_document->GetSelection() : nullptr;
    m_journal = CreateChangeJournal(m_seq, selection);
    if (m_journal) {
        if (!m_journal->DupeTimeServer())
            return FALSE;
        m_noPause = FALSE;
        CSeq* duplicate = m_journal->GetPrivateSeq();
        CTempoMap* map = duplicate->GetTempoMap();
        if (const CTempoEntry* at = map->GetEntry(m_index))
            m_old = *at;
        if (!map->SetEntry(m_index, m_new, duplicate))
            return FALSE;
        ApplyTempoDrawing(m_seq, m_journal);
        return TRUE;
    }
    const CTempoEntry* at = m_seq->GetTempoMap()->GetEntry(m_index);
    if (!at)
        return FALSE;
    // A copy is needed: `at` points to the map's entry, which SetEntry is about to overwrite.
    m_old = *at;
    {
        CSeqEditGuard guard(m_seq->GetPendingRefresh() != 0 ? m_seq : nullptr, 0);
        if (!m_seq->GetTempoMap()->SetEntry(m_index, m_new, m_seq))
            return FALSE;
    }
    if (m_document)
        m_document->Notify(sender, IProjectDocument::kHintTempoMap, -1);
    m_state = 1;
    return TRUE;
}

// Exchanges the entry in place for records without a journal. If A was replaced by B, undoing
// (newState 2) reads B into m_new and writes A; redoing reads A into m_old and writes B. Since the
// current entry is read each time, a change made to it in between is carried along. m_state moves
// on after success, so a failed exchange can be tried again.
BOOL CModifyTempo::ExchangeDirect(std::int32_t newState) {
    CTempoMap* map = m_seq->GetTempoMap();
    const CTempoEntry* at = map->GetEntry(m_index);
    if (!at)
        return FALSE;
    {
        CSeqEditGuard guard(m_seq->GetPendingRefresh() != 0 ? m_seq : nullptr, 0);
        if (newState == 2) {
            m_new = *at;
            if (!map->SetEntry(m_index, m_old, m_seq))
                return FALSE;
        } else {
            m_old = *at;
            if (!map->SetEntry(m_index, m_new, m_seq))
                return FALSE;
        }
    }
    if (m_document)
        m_document->Notify(nullptr, IProjectDocument::kHintTempoMap, -1);
    m_state = newState;
    return TRUE;
}

BOOL CModifyTempo::Undo() {
    if (m_journal)
        return CUndoDupeAndSwap::Undo();
    return m_state == 1 ? ExchangeDirect(2) : FALSE;
}

// As in Undo, a journal hands the work to the base class, which tests the state itself; the direct
// path has to test it here.
BOOL CModifyTempo::Redo() {
    if (m_journal)
        return CUndoDupeAndSwap::Redo();
    return m_state == 2 ? ExchangeDirect(1) : FALSE;
}
