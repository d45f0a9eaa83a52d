/*
 * Adds up to two MIDI connections to a track and takes them out again for Undo. The record holds a
 * reference to each connection it was given, so the same objects can be re-added by Redo after the
 * track's set has let them go. Create applies the insertion at once through Add and returns a
 * record the caller owns. List changes run under an edit guard on the track's project.
 */
#include "model/undo/track_connection_records.h"

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/automation.h"
#include "interfaces/track_midi_connection_factory.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "platform/com/unknown.h"

namespace {

// The count is kept on the underlying IParamConnection, so ReleaseIfAny must release on that same
// object.
void Hold(ITrackMidiConnection* c) {
    if (c)
        c->GetParamConnection()->AddRef();
}

void ReleaseIfAny(ITrackMidiConnection* c) {
    if (c)
        c->GetParamConnection()->Release();
}

// Out of the list already: disabled and out of its group.
void Disable(ITrackMidiConnection* c) {
    c->SetSuspended(TRUE);
    IParamConnection* p = c->GetParamConnection();
    platform::com::ComPtr<IParamConnectionGroup> group;
    if (p->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
        group->Unadvise(p);
}

// Reverses Disable: the connection is resumed first and then joins its group again.
void Enable(ITrackMidiConnection* c) {
    c->SetSuspended(FALSE);
    c->GetParamConnection()->BindToConnectionGroup();
}

}  // namespace

// Either connection may be null. The references taken here are balanced in the destructor, whether
// or not the insertion succeeded.
CInsertTrackMidiConnection::CInsertTrackMidiConnection(CTrack* track, ITrackMidiConnection* second,
                                                       ITrackMidiConnection* first)
    : m_first(first), m_second(second), m_track(track) {
    Hold(m_first);
    Hold(m_second);
}

CInsertTrackMidiConnection::~CInsertTrackMidiConnection() {
    ReleaseIfAny(m_first);
    ReleaseIfAny(m_second);
}

CInsertTrackMidiConnection* CInsertTrackMidiConnection::Create(CTrack* track,
                                                               ITrackMidiConnection* second,
                                                               ITrackMidiConnection* first,
                                                               void*) {
    // One connection is enough, but a record with neither would have nothing to undo.
    if (!track || !track->GetMidiConnections() || (!first && !second))
        return nullptr;
    auto* record = new CInsertTrackMidiConnection(track, second, first);
    if (!record->Add()) {
        delete record;
        return nullptr;
    }
    return record;
}

CString CInsertTrackMidiConnection::GetName() { return CString(LoadResString(kNameId)); }

BOOL CInsertTrackMidiConnection::Add() {
    CTrackMidiConnections* set = m_track->GetMidiConnections();
    if (!set)
        return FALSE;
    CSeqEditGuard guard(m_track->GetSeq(), 0);
    // m_second goes through the MidiIn calls of the set and m_first through the plain ones; Undo
    // must keep the same pairing.
    if (m_second) {
        if (FAILED(set->AddTrackMidiInConnection(m_second)))
            return FALSE;
        // Enabled once the set has accepted it, so a refused connection is not resumed or bound.
        Enable(m_second);
    }
    if (m_first) {
        if (FAILED(set->AddTrackMidiConnection(m_first)))
            return FALSE;
        Enable(m_first);
    }
    m_state = 1;
    return TRUE;
}

BOOL CInsertTrackMidiConnection::Undo() {
    CTrackMidiConnections* set = m_track->GetMidiConnections();
    if (!set)
        return FALSE;
    CSeqEditGuard guard(m_track->GetSeq(), 0);
    if (m_second) {
        // Removal comes before Disable, which expects a connection already out of the list. The
        // record's reference keeps the object alive for Redo.
        if (FAILED(set->RemoveTrackMidiInConnection(m_second)))
            return FALSE;
        Disable(m_second);
    }
    if (m_first) {
        if (FAILED(set->RemoveTrackMidiConnection(m_first)))
            return FALSE;
        Disable(m_first);
    }
    m_state = 2;
    return TRUE;
}

BOOL CInsertTrackMidiConnection::Redo() { return Add(); }
