/*
 * Records edits to a stream's events by copying the whole event list before the edit, and changes
 * to a clip's snap offset by keeping the one value not in use. For event edits, Apply takes the
 * snapshot, runs the derived class's ApplyEdit, and tells listeners and the engine. Undo and Redo
 * then swap the snapshot with the live events, so derived classes supply just the forward edit.
 * Create returns an applied record that the caller owns, while Execute also hands it to the
 * document's history.
 */
#include "model/undo/shape_records.h"

#include "foundation/text/string_helpers.h"
#include "model/automation/param_connection_envelope.h"
#include "model/seq/recursive_lock_hold.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_records_support.h"

using undo_records::NotifyEventChange;

// ---- CUndoShapeEdit

CUndoShapeEdit* CUndoShapeEdit::Create(IProjectDocument* document, CStream* stream, void* sender,
                                       BOOL notify) {
    if (!stream)
        return nullptr;
    // For the plain record ApplyEdit does nothing, so the record counts as done before the caller
    // has edited. That works because Undo reads the live events when it runs and so picks up
    // whatever the caller changed in between.
    auto* record = new CUndoShapeEdit(document, stream, notify);
    if (!record->Apply(sender)) {
        delete record;
        return nullptr;
    }
    return record;
}

// Without a history the record is deleted and the edit stays in the stream, which still counts as
// success.
BOOL CUndoShapeEdit::PushOrDelete(IProjectDocument* document, CUndoShapeEdit* record) {
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    if (!history) {
        delete record;
        return TRUE;
    }
    return history->Push(record);
}

void CUndoShapeEdit::TakeSnapshot(std::vector<CEvent>* out) {
    // Clearing first lets the same vector be filled again without keeping older events.
    out->clear();
    out->reserve(static_cast<std::size_t>(m_stream->GetEventCount()));
    for (std::int32_t i = 0; i < m_stream->GetEventCount(); ++i) {
        CEvent copy;
        m_stream->GetEventCopy(&copy, i);
        out->push_back(copy);
    }
}

BOOL CUndoShapeEdit::Apply(void* sender) {
    // Must precede ApplyEdit: an insertion may merge with neighbouring events, so the single shape
    // would not be enough to restore the stream.
    TakeSnapshot(&m_snapshot);
    if (!ApplyEdit())
        return FALSE;
    m_state = 1;
    if (m_notify)
        NotifyEventChange(m_stream, sender, m_document);
    m_stream->SyncEnvelopeToEngine(false);
    return TRUE;
}

// Undo and redo are the same exchange of the stream's events with the
// snapshot, so that each step returns exactly the events of the other.
BOOL CUndoShapeEdit::Exchange(std::int32_t newState) {
    std::vector<CEvent> current;
    // Taken before the events are deleted; this copy becomes the snapshot for the opposite step.
    TakeSnapshot(&current);
    {
        // Held over both the deletion and the refill, so that code taking the same lock does not
        // meet an empty or half-filled stream.
        CRecursiveLockHold hold(m_stream->GetLock());
        m_stream->DeleteAllEvents();
        // While pinned, the events are stored as they are. Without it, neighbours could merge
        // during the refill and the stream would differ from the snapshot.
        CContainerPin pin(m_stream);
        for (const CEvent& event : m_snapshot)
            m_stream->InsertEvent(m_stream->GetEventCount(), event);
    }
    // If the edit took the stream from 2 events to 3, Undo puts the 2 back and keeps the 3 here;
    // Redo swaps them again.
    m_snapshot.swap(current);
    m_stream->SyncEnvelopeToEngine(false);
    // One notice per track that shares the envelope's events.
    NotifyEventChange(m_stream, nullptr, m_document);
    // Sent for automation streams while the transport is stopped, after the restored events have
    // been passed to the engine.
    if (m_stream->GetStreamClass() == CStream::kClassAutomation && !IsTransportPlayingFlag())
        NotifyEnvelopeValueAtNow(m_stream);
    m_state = newState;
    return TRUE;
}

BOOL CUndoShapeEdit::Undo() { return m_state == 1 ? Exchange(2) : FALSE; }
BOOL CUndoShapeEdit::Redo() { return m_state == 2 ? Exchange(1) : FALSE; }

// ---- CInsertShapeEvent

CInsertShapeEvent* CInsertShapeEvent::Create(IProjectDocument* document, CStream* stream,
                                             std::int32_t index, const CEvent& shape,
                                             void* sender, BOOL notify, BOOL merge) {
    if (!stream)
        return nullptr;
    auto* record = new CInsertShapeEvent(document, stream, index, shape, notify, merge);
    if (!record->Apply(sender)) {
        delete record;
        return nullptr;
    }
    return record;
}

BOOL CInsertShapeEvent::Execute(IProjectDocument* document, CStream* stream, std::int32_t index,
                                const CEvent& shape, void* sender, BOOL merge) {
    CInsertShapeEvent* record = Create(document, stream, index, shape, sender, TRUE, merge);
    return record ? PushOrDelete(document, record) : FALSE;
}

CString CInsertShapeEvent::GetName() { return CString(LoadResString(kNameId)); }

BOOL CInsertShapeEvent::ApplyEdit() {
    CStream* stream = GetStream();
    // With m_merge set the stream may join the new shape to its neighbours. The snapshot covers
    // either outcome, so Undo needs no separate case.
    if (m_merge)
        return stream->InsertEvent(m_index, m_shape) ? TRUE : FALSE;
    // Pinned: the new shape is stored as it is, not merged with its
    // neighbours.
    CContainerPin pin(stream);
    return stream->InsertEvent(m_index, m_shape) ? TRUE : FALSE;
}

// ---- CModifyShapeEvent

CModifyShapeEvent* CModifyShapeEvent::Create(IProjectDocument* document, CStream* stream,
                                             std::int32_t index, const CEvent& shape,
                                             void* sender) {
    // ApplyEdit deletes at this index without a test of its own, so the range is checked here:
    // with 3 events, 0 to 2 are accepted.
    if (!stream || index < 0 || index >= stream->GetEventCount())
        return nullptr;
    auto* record = new CModifyShapeEvent(document, stream, index, shape);
    if (!record->Apply(sender)) {
        delete record;
        return nullptr;
    }
    return record;
}

BOOL CModifyShapeEvent::Execute(IProjectDocument* document, CStream* stream, std::int32_t index,
                                const CEvent& shape, void* sender) {
    CModifyShapeEvent* record = Create(document, stream, index, shape, sender);
    return record ? PushOrDelete(document, record) : FALSE;
}

CString CModifyShapeEvent::GetName() { return CString(LoadResString(kNameId)); }

BOOL CModifyShapeEvent::ApplyEdit() {
    CStream* stream = GetStream();
    // Delete, then insert at the same index: A B C with index 1 becomes A C, then A X C. The pin
    // keeps X from merging with A or C.
    stream->DeleteEvents(m_index, 1);
    CContainerPin pin(stream);
    return stream->InsertEvent(m_index, m_shape) ? TRUE : FALSE;
}

// ---- CModifySnapOffset

CModifySnapOffset* CModifySnapOffset::Create(IProjectDocument* document, CStream* stream,
                                             std::int64_t offset, void* sender) {
    // The offset belongs to the clip, so a stream without one gets no record.
    if (!stream || !stream->GetClipPtr())
        return nullptr;
    auto* record = new CModifySnapOffset(document, stream, offset);
    if (!record->Apply(sender)) {
        delete record;
        return nullptr;
    }
    return record;
}

CString CModifySnapOffset::GetName() { return CString(LoadResString(kNameId)); }

// Swaps the clip's offset with m_other. With 0 in the clip and 480 requested, Apply leaves 480 in
// the clip and 0 in m_other, and Undo reverses that. The direction lies in the swap and not in
// newState, so Undo and Redo must be called in turn.
BOOL CModifySnapOffset::Exchange(void* sender, std::int32_t newState) {
    CClip* clip = m_stream->GetClipPtr();
    if (!clip)
        return FALSE;
    const std::int64_t read = clip->GetSnapOffset();
    clip->SetSnapOffset(m_other);
    m_other = read;
    NotifyEventChange(m_stream, sender, m_document);
    m_state = newState;
    return TRUE;
}

BOOL CModifySnapOffset::Apply(void* sender) { return Exchange(sender, 1); }
BOOL CModifySnapOffset::Undo() { return Exchange(nullptr, 2); }
BOOL CModifySnapOffset::Redo() { return Exchange(nullptr, 1); }
