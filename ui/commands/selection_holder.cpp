/*
 * Ties one selection to a document and tells the document's views when it changes. An announcement
 * first rebuilds a pair of summaries, then sends the views a pointer to the pair, so they can
 * compare the state before with the state now. The other operations hand over to the selection,
 * and without one they do nothing or answer FALSE. The factory at the end builds and frees the
 * holders.
 */
#include "ui/commands/selection_holder.h"

#include <new>

#include "interfaces/project_document.h"
#include "interfaces/stream_track.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "ui/commands/command.h"

CTrkEvtSelectionHolder::CTrkEvtSelectionHolder(IProjectDocument* document,
                                               CTrkEvtSelection* selection)
    : m_document(document), m_selection(selection) {}

CTrkEvtSelectionHolder::~CTrkEvtSelectionHolder() {
    // The selection goes first: its observers (journals) hear of it while the holder is whole.
    m_selection.reset();
}

void CTrkEvtSelectionHolder::RefreshSelectionSummary(CTrkEvtSelection* selection) {
    CSelectionSummary& previous = m_summaries[0];
    CSelectionSummary& current = m_summaries[1];
    // The copy must come before the clear, because the same slot is refilled below. If track 3
    // joins a selection of track 1, previous holds {1} and current {1, 3}.
    previous = current;
    current.trackIds.clear();
    if (!selection) {
        current.fromTicks = 0;
        current.thruTicks = 0;
        return;
    }
    // An undo or redo leaves the range to be recomputed: the views must get the range of what is
    // selected now.
    selection->FlushDeferredRecompute();
    current.fromTicks = selection->GetFrom().GetTicks64();
    current.thruTicks = selection->GetThru().GetTicks64();
    CSeq* seq = selection->GetSeq();
    // Without a project the times are already set and the track list stays empty.
    if (!seq)
        return;
    // Every position, the bus track's included.
    const std::int32_t count = seq->GetTrackCount(TRUE);
    for (std::int32_t position = 0; position < count; ++position) {
        const std::int32_t id = seq->GetTrackIdAt(position);
        if (selection->IsTrackInSelection(id, FALSE))
            current.trackIds.push_back(id);
    }
}

// The hint carries the address of the holder's own array, which the next announcement overwrites:
// a view that needs the summaries later must copy them.
void CTrkEvtSelectionHolder::NotifySelectionChanged(void* sender) {
    RefreshSelectionSummary(m_selection.get());
    if (m_document)
        m_document->Notify(sender, kHintSelectionChanged, reinterpret_cast<std::intptr_t>(m_summaries));
}

void CTrkEvtSelectionHolder::ForwardTracksDeletedHint(std::int32_t hint, std::intptr_t) {
    // A holder whose selection could not be made has no tracks to drop.
    if (hint == kHintTracksDeleted && m_selection)
        m_selection->DropDeletedTracks();
}

void CTrkEvtSelectionHolder::SetTimeServer(ITimeServer* server) {
    if (m_selection)
        m_selection->SetTimeConverter(server);
}

void CTrkEvtSelectionHolder::DropContents() {
    if (!m_selection)
        return;
    for (CStream* stream : m_selection->GetStreams())
        m_selection->ForgetStream(stream);
}

BOOL CTrkEvtSelectionHolder::RunInteractive(CUndoAction* command) {
    // The cast gives null for a null command as well as for a record of another type, so both are
    // answered with FALSE.
    auto* edit = dynamic_cast<CCommand*>(command);
    return edit && m_selection ? edit->RunInteractive(m_selection.get()) : FALSE;
}

ISelectionHolder* CTrkEvtSelectionHolders::InitSelectionHolder(IProjectDocument* document) {
    if (!document)
        return nullptr;
    auto* selection = new (std::nothrow) CTrkEvtSelection(document->GetSeq(), document);
    auto* holder = new (std::nothrow) CTrkEvtSelectionHolder(document, selection);
    // The holder would have taken ownership; when it could not be allocated, the selection must be
    // freed here. A null selection alone does not fail the call.
    if (!holder)
        delete selection;
    return holder;
}

void CTrkEvtSelectionHolders::FreeSelectionHolder(ISelectionHolder* holder) {
    // Deletes through the concrete type, so only holders made by InitSelectionHolder may come
    // here.
    delete static_cast<CTrkEvtSelectionHolder*>(holder);
}

CTrkEvtSelectionHolders& GetSelectionHolders() {
    static CTrkEvtSelectionHolders holders;
    return holders;
}

// Answers for an empty selection too, unlike GetSelectedRange. Either pointer may be null.
BOOL CTrkEvtSelectionHolder::GetTimeRange(CXTime* from, CXTime* thru) {
    if (!m_selection)
        return FALSE;
    m_selection->FlushDeferredRecompute();
    if (from)
        *from = m_selection->GetFrom();
    if (thru)
        *thru = m_selection->GetThru();
    return TRUE;
}

BOOL CTrkEvtSelectionHolder::SetTimeRange(const CXTime& from, const CXTime& thru) {
    if (!m_selection)
        return FALSE;
    m_selection->SetTimeRange(&from, &thru, 0);
    return TRUE;
}

BOOL CTrkEvtSelectionHolder::GetSelectedRange(std::int64_t* from, std::int64_t* thru) {
    // On refusal the outputs stay untouched, so callers must test the result before reading them.
    if (!m_selection || m_selection->IsEmpty())
        return FALSE;
    m_selection->FlushDeferredRecompute();
    if (from)
        *from = m_selection->GetFrom().GetTicks64();
    if (thru)
        *thru = m_selection->GetThru().GetTicks64();
    return TRUE;
}
