/*
 * Takes whole streams out of a project and puts them back by moving the same stream object between
 * its track and a cloned track in a private holding project. Because the object is moved and not
 * copied, its pointer stays valid across Undo and Redo. The records for creation and removal share
 * a base that makes the holding project, remembers the original track and keeps a counted clip
 * reference. The recording record handles a list of streams with one holding project, made on its
 * first Undo. Moves are framed by document notices, and the single-stream records also sync the
 * envelope and its connection.
 */
#include "model/undo/stream_records.h"

#include <algorithm>
#include <memory>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/automation.h"
#include "interfaces/stream_track.h"
#include "model/automation/param_connection_envelope.h"
#include "model/seq/recursive_lock_hold.h"
#include "model/seq/seq.h"
#include "model/seq/stream_midi_connections.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/undo/undo_records_support.h"
#include "model/undo/undo_services.h"
#include "platform/com/unknown.h"

namespace {

constexpr GUID kMuteParameter = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");

bool IsAutomation(CStream* stream) {
    return stream->GetStreamClass() == CStream::kClassAutomation;
}

// The sync runs first, while the envelope connection has not yet been released.
void AfterLeaving(CStream* stream) {
    stream->SyncEnvelopeToEngine(true);
    stream->ReleaseEnvelopeConnection();
}

}  // namespace

// Sends the value 0.0 to the connection group of a mute envelope. An envelope for another
// parameter, or one whose attributes cannot be read, gives S_FALSE and is left alone.
HRESULT ResetEnvelopeParameter(CStream* stream) {
    if (!stream || !IsAutomation(stream))
        return E_UNEXPECTED;
    CParamConnectionEnvelope* envelope = stream->GetEnvelopeObject();
    if (!envelope)
        return E_FAIL;
    GUID type = GUID_NULL;
    std::uint32_t number = 0;
    if (FAILED(envelope->GetParameterAttributes(&type, &number)) || type != kMuteParameter)
        return S_FALSE;
    platform::com::ComPtr<IParamConnectionGroup> group;
    if (envelope->GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
        return E_FAIL;
    return group->NotifyEx(nullptr, 0.0, 0.0);
}

// ---- common part

CStreamRecord::CStreamRecord(CStream* stream)
    : m_stream(stream),
      m_track(stream ? dynamic_cast<CTrack*>(stream->GetParent()) : nullptr),
      m_seq(undo_records::SeqOfStream(stream)) {}

// If the stream is in its real track when the record dies, the holding project goes without it;
// otherwise the stream goes too. The clip reference is independent of both and is released
// separately.
CStreamRecord::~CStreamRecord() {
    if (m_holdSeq)
        CSeq::Destroy(m_holdSeq);  // with a stream still waiting in it
    if (m_clip)
        m_clip->Release();
}

// Needs the stream, its track and its project, all looked up in the constructor. The clone of the
// track inside the holding project is where the stream waits.
BOOL CStreamRecord::MakeHolding() {
    if (!m_stream || !m_track || !m_seq)
        return FALSE;
    m_holdSeq = CSeq::Create(m_seq, FALSE, 0);
    if (!m_holdSeq)
        return FALSE;
    m_holdTrack = m_track->Clone(m_holdSeq, 0, 1, 1, 0, FALSE, nullptr, 0, TRUE);
    if (!m_holdTrack) {
        CSeq::Destroy(m_holdSeq);
        // Cleared so that the destructor does not destroy the holding project a second time.
        m_holdSeq = nullptr;
        return FALSE;
    }
    return TRUE;
}

IProjectDocument* CStreamRecord::Document() const { return m_seq ? GetDocFromSeq(m_seq) : nullptr; }

void CStreamRecord::Tell(void* sender, std::int32_t hint, std::intptr_t argument) {
    if (IProjectDocument* doc = Document())
        doc->Notify(sender, hint, argument);
}

void CStreamRecord::DropSelection() {
    if (IProjectDocument* doc = Document())
        doc->DropSelectionContents();
}

// Callers pass a null project to CSeqEditGuard when this is false. Automation streams are left out
// here; on the way back they get a second guard if the engine sync returns S_OK.
bool CStreamRecord::NeedsSeqGuard() const {
    return m_stream->GetEventCount() > 0 && !IsAutomation(m_stream);
}

void CStreamRecord::RebindEnvelope() {
    CParamConnectionEnvelope* envelope = m_stream->GetEnvelopeObject();
    if (!envelope)
        return;
    GUID type = GUID_NULL;
    // Connections of another type are left unbound.
    if (SUCCEEDED(envelope->GetConnectionType(&type)) && type == CONNTYPE_ENVELOPE)
        envelope->BindToConnectionGroup();
}

// ---- CCreateStream

BOOL CCreateStream::Record(void* sender) {
    // The stream already sits in its track, so nothing moves; the holding place is prepared now so
    // that Undo can rely on it.
    if (!MakeHolding())
        return FALSE;
    Tell(sender, IProjectDocument::kHintTrackTouched, m_track->GetIndex());
    m_state = 1;
    return TRUE;
}

BOOL CCreateStream::Undo() {
    CSeqEditGuard guard(NeedsSeqGuard() ? m_seq : nullptr, 0);
    // Listeners get the stream pointer before the move, while the stream is still in its old
    // track, and the selection is dropped before the move as well.
    Tell(nullptr, IProjectDocument::kHintStreamLeaves, reinterpret_cast<std::intptr_t>(m_stream));
    DropSelection();
    {
        CRecursiveLockHold hold(m_stream->GetLock());
        // The move, the clip hand-over and the new clip happen under one hold of the stream's
        // lock, so code taking that lock does not see a half-done state.
        m_stream->MoveToTrack(m_holdTrack, true);
        if (m_clip)
            m_clip->Release();
        // The record keeps the original clip for Redo, and CreateOwnClip then gives the waiting
        // stream another one. A reference left from an earlier round is released first so that it
        // does not leak.
        m_clip = m_stream->GetClip();  // counted
        m_stream->CreateOwnClip();
    }
    if (m_stream->GetEventCount() > 0) {
        m_stream->SyncEnvelopeToEngine(true);
        if (IsAutomation(m_stream) && !IsTransportPlayingFlag())
            NotifyEnvelopeValueAtNow(m_stream);
    }
    m_stream->ReleaseEnvelopeConnection();
    Tell(nullptr, IProjectDocument::kHintTrackTouched, m_track->GetIndex());
    m_state = 2;
    return TRUE;
}

BOOL CCreateStream::Redo() {
    CSeqEditGuard guard(NeedsSeqGuard() ? m_seq : nullptr, 0);
    {
        CRecursiveLockHold hold(m_stream->GetLock());
        // The clip goes back before the stream returns to its track. Once SetClip succeeds, the
        // record gives up its reference and clears the pointer, so the destructor does not release
        // it again. If it fails, the record keeps the clip.
        if (m_clip && SUCCEEDED(m_stream->SetClip(m_clip))) {
            m_clip->Release();
            m_clip = nullptr;
        }
        m_stream->MoveToTrack(m_track, true);
    }
    RebindEnvelope();
    if (m_stream->GetEventCount() > 0) {
        const HRESULT changed = m_stream->SyncEnvelopeToEngine(false);
        // Covers the case NeedsSeqGuard leaves out: automation streams, and then just when the
        // sync returned S_OK.
        CSeqEditGuard second(changed == S_OK && IsAutomation(m_stream) ? m_seq : nullptr, 0);
        if (!IsTransportPlayingFlag())
            NotifyEnvelopeValueAtNow(m_stream);
    }
    Tell(nullptr, IProjectDocument::kHintTrackTouched, m_track->GetIndex());
    m_state = 1;
    return TRUE;
}

// ---- CDestroyStream

CDestroyStream::CDestroyStream(CStream* stream) : CStreamRecord(stream) {
    // Kept for the record's whole life, unlike in CCreateStream, because Undo may run many times
    // and sets this same clip each time.
    if (stream)
        m_clip = stream->GetClip();  // counted; stays with the record
}

// Shared by Record and Redo; m_state is 0 on the first removal and 2 when Undo has run before.
BOOL CDestroyStream::MoveOut(void* sender) {
    CSeqEditGuard guard(NeedsSeqGuard() ? m_seq : nullptr, 0);
    Tell(sender, IProjectDocument::kHintStreamLeaves, reinterpret_cast<std::intptr_t>(m_stream));
    // Done while the stream is still in its track and its envelope connection has not been
    // released.
    if (IsAutomation(m_stream))
        ResetEnvelopeParameter(m_stream);
    DropSelection();
    {
        CRecursiveLockHold hold(m_stream->GetLock());
        // The track swap is skipped the first time. Undo swaps m_track with the holding track, and
        // the swap in the other branch reverses that, so the two must stay paired.
        if (m_state == 0) {
            m_stream->CreateOwnClip();
            m_stream->MoveToTrack(m_holdTrack, true);
        } else {
            m_stream->MoveToTrack(m_holdTrack, true);
            m_stream->CreateOwnClip();
            m_track->SwapForJournal(m_holdTrack);
        }
    }
    AfterLeaving(m_stream);
    Tell(nullptr, IProjectDocument::kHintTrackTouched, m_track->GetIndex());
    // The old track is passed explicitly, since the stream's parent is the holding track by now.
    DetachStreamMidiConnections(m_stream, m_track);
    m_state = 1;
    return TRUE;
}

BOOL CDestroyStream::Record(void* sender) {
    if (!MakeHolding())
        return FALSE;
    return MoveOut(sender);
}

BOOL CDestroyStream::Redo() { return MoveOut(nullptr); }

BOOL CDestroyStream::Undo() {
    {
        CSeqEditGuard guard(NeedsSeqGuard() ? m_seq : nullptr, 0);
        {
            CRecursiveLockHold hold(m_stream->GetLock());
            m_stream->MoveToTrack(m_track, true);
            // The record keeps its reference, so a later Undo can set the clip again.
            if (m_clip)
                m_stream->SetClip(m_clip);
            m_track->SwapForJournal(m_holdTrack);
        }
        // The connection is bound before the sync that follows.
        RebindEnvelope();
        const HRESULT changed = m_stream->SyncEnvelopeToEngine(false);
        CSeqEditGuard second(changed == S_OK && IsAutomation(m_stream) ? m_seq : nullptr, 0);
        Tell(nullptr, IProjectDocument::kHintTrackTouched, m_track->GetIndex());
        // A connection that cannot be made leaves the stream restored.
        AttachStreamMidiConnection(m_stream);
        m_state = 2;
    }
    // Sent after the block has closed, so both edit guards have ended by then.
    if (IsAutomation(m_stream) && !IsTransportPlayingFlag())
        NotifyEnvelopeValueAtNow(m_stream);
    return TRUE;
}

// ---- CUndoRecording

CUndoRecording::CUndoRecording(IProjectDocument* document, const std::vector<CStream*>& streams)
    : m_document(document), m_streams(streams) {}

CUndoRecording::~CUndoRecording() {
    if (m_holdSeq)
        CSeq::Destroy(m_holdSeq);
}

CString CUndoRecording::GetName() { return CString(LoadResString(kNameId)); }

BOOL CUndoRecording::Undo() {
    // State 0 means done here, unlike in the other records: the streams exist when the record is
    // made, so it needs no first application.
    if (m_state != 0 || !m_document)
        return FALSE;
    CSeq* seq = m_document->GetSeq();
    CSeqEditGuard guard(seq, 0);
    // Made on the first Undo and reused by later ones; the destructor destroys it.
    if (!m_holdSeq) {
        m_holdSeq = CSeq::CreateDefault();
        if (!m_holdSeq)
            return FALSE;
    }
    for (CStream* stream : m_streams) {
        auto* track = dynamic_cast<CTrack*>(stream->GetParent());
        if (!track)
            return FALSE;
        const std::int32_t id = track->GetIndex();
        CTrack* holding = nullptr;
        // Streams of one track share a holding track. If two streams come from track 3, the first
        // makes the clone and the second finds it under the same number.
        if (FAILED(m_holdSeq->GetTrackById(id, &holding)) || !holding) {
            holding = track->Clone(m_holdSeq, 0, 1, 1, 0, FALSE, nullptr, 0, TRUE);
            if (!holding)
                return FALSE;
        }
        m_document->DropSelectionContents();
        m_document->Notify(nullptr, 13, 0);
        // Sent before the move, while the stream is still in its original track.
        m_document->Notify(nullptr, IProjectDocument::kHintStreamLeaves,
                           reinterpret_cast<std::intptr_t>(stream));
        stream->MoveToTrack(holding, true);
        m_document->Notify(nullptr, IProjectDocument::kHintTrackTouched, id);
    }
    m_state = 1;
    return TRUE;
}

BOOL CUndoRecording::Redo() {
    if (m_state != 1 || !m_holdSeq || !m_document)
        return FALSE;
    CSeq* seq = m_document->GetSeq();
    CSeqEditGuard guard(seq, 0);
    for (CStream* stream : m_streams) {
        // The way home is read from the holding track: its number selects the track in the real
        // project, so a clone has to carry the number of its original. A stream without a parent
        // gives -1.
        CBaseSeqCont* holding = stream->GetParent();
        const std::int32_t id = holding ? holding->GetIndex() : -1;
        CTrack* track = nullptr;
        if (!seq || FAILED(seq->GetTrackById(id, &track)) || !track)
            return FALSE;
        stream->MoveToTrack(track, true);
        m_document->Notify(nullptr, IProjectDocument::kHintTrackTouched, id);
    }
    m_state = 0;
    return TRUE;
}
