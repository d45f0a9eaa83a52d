/*
 * Applies single-event edits to a stream and keeps what is needed to reverse them. Each Execute
 * builds a record, runs its Do and hands it to the document's history; a record whose Do fails is
 * deleted and not pushed. Inserting and modifying capture the stream bounds and the events outside
 * the window before they touch the stream, because the edit can change both. Undo and redo reuse
 * the indexes found by the first run, so the event list must be in the state the previous step
 * left. Removing the last event of a stream that may go is done through a change journal, where
 * undo and redo are the same swap.
 */
#include "model/undo/event_records.h"

#include <memory>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/streams/stream_imp.h"
#include "model/streams/stream_loop_remix.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_records_support.h"
#include "model/undo/undo_services.h"

using undo_records::DocOfStream;
using undo_records::NotifyEventChange;
using undo_records::SeqOfStream;

namespace {

// A guard on the stream's project when asked, else an inert one.
std::unique_ptr<CSeqEditGuard> GuardIf(bool take, CStream* stream) {
    CSeq* seq = take ? SeqOfStream(stream) : nullptr;
    return std::make_unique<CSeqEditGuard>(static_cast<IEditedProject*>(seq), 0);
}

// True only for a stream that has a loop remix marked as a loop clip; a stream without a remix
// counts as an ordinary one.
bool SliceFlag(CStream* stream) {
    const CStreamLoopRemix* remix = stream->GetLoopRemix();
    return remix && remix->IsLoopClip();
}

// Equality built from operator< alone: two times are the same when neither comes before the other.
bool SameTime(const CXTime& a, const CXTime& b) { return !(a < b) && !(b < a); }

// Copies of the events of [from, to) that the event's span would hide
// outside the stream's window, for an insertion at `t` ending at `end`.
void CollectCovered(CStream* stream, const CXTime& t, const CXTime& end,
                    std::vector<CEvent>* covered) {
    // Audio streams collect nothing, so undo has no events to put back for them.
    if (stream->GetStreamClass() == CStream::kClassAudio)
        return;
    const CXTime absStart = stream->GetAbsStart();
    const CXTime absEnd = stream->GetAbsEnd();
    // Both bounds go through the same index lookup and the loop stops before `last`, so an event
    // found at `to` is not copied. An empty range gives first == last and adds nothing.
    auto copyRange = [&](const CXTime& from, const CXTime& to) {
        const std::int32_t first = stream->FindEventIndex(from, false);
        const std::int32_t last = stream->FindEventIndex(to, false);
        for (std::int32_t i = first; i < last; ++i) {
            CEvent copy;
            stream->GetEventCopy(&copy, i);
            covered->push_back(copy);
        }
    };
    // The two sides are tested separately because a long event can stick out at both ends. With a
    // window of 960 to 1920 and an event from 900 to 2000, the ranges copied are 900 to 960 and
    // 1920 to 2000. An event wholly inside the window copies nothing.
    if (t < absStart)
        copyRange(t, absStart);
    if (absEnd < end)
        copyRange(absEnd, end);
}

void RestoreCovered(CStream* stream, const std::vector<CEvent>& covered) {
    if (covered.empty())
        return;
    // Each copy is appended at the end regardless of its time, which leaves the list out of order
    // until the single Resort after the loop.
    for (const CEvent& event : covered)
        stream->InsertEvent(stream->GetEventCount(), event);
    stream->Resort();
}

// Takes over a record that has already been applied. TRUE without a history still means that the
// edit was made, but it can't be undone and the record is gone, so callers must not use the
// pointer afterwards.
BOOL PushOntoHistory(IProjectDocument* doc, CUndoAction* record) {
    CUndoHistory* history = doc ? doc->GetUndoHistory() : nullptr;
    if (!history) {
        delete record;  // applied, but there is no history to keep it
        return TRUE;
    }
    return history->Push(record);
}

}  // namespace

// ---- CCropSnapshot

void CCropSnapshot::Take(CStream* stream) {
    m_stream = stream;
    // Clearing first lets the snapshot be taken again. With a null stream it stays empty and
    // Restore does nothing.
    m_bounds.clear();
    if (!stream)
        return;
    auto keep = [this](CStream* s) {
        m_bounds[s] = StmBounds{s->GetAbsOffset(), s->GetStart(), s->GetLength()};
    };
    // Streams that share an event list are reached through its data owners. Without an owner set
    // only the stream itself is recorded, and owners that have no stream are skipped.
    const CSet<IStreamDataOwner*>* owners = stream->GetDataOwners();
    if (!owners) {
        keep(stream);
        return;
    }
    for (int i = 0; i < owners->GetCount(); ++i)
        if (CStream* s = owners->GetAt(i)->GetOwnerStream())
            keep(s);
}

void CCropSnapshot::Restore() {
    if (!m_stream)
        return;
    auto put = [this](CStream* s) {
        // The walk goes over the present owners and looks each one up. A stream that began sharing
        // after Take isn't in the map and keeps its bounds; one that stopped sharing isn't
        // visited, so its stored pointer is not followed.
        const auto found = m_bounds.find(s);
        if (found == m_bounds.end())
            return;
        s->SetOffset(found->second.offset);
        s->SetStart(found->second.start);
        s->SetLength(found->second.length, 0);
    };
    const CSet<IStreamDataOwner*>* owners = m_stream->GetDataOwners();
    if (!owners) {
        put(m_stream);
        return;
    }
    for (int i = 0; i < owners->GetCount(); ++i)
        if (CStream* s = owners->GetAt(i)->GetOwnerStream())
            put(s);
}

// ---- CInsertEvent

CInsertEvent::CInsertEvent(CStream* stream, std::int32_t index, const CEvent& event)
    : m_stream(stream), m_index(index), m_event(event) {
    // Taken in the constructor, before Do can move the stream's bounds.
    m_snapshot.Take(stream);
}

BOOL CInsertEvent::Execute(CStream* stream, std::int32_t index, const CEvent& event,
                           void* sender) {
    if (!stream)
        return FALSE;
    auto* record = new CInsertEvent(stream, index, event);
    if (!record->Do(sender)) {
        delete record;
        return FALSE;
    }
    return PushOntoHistory(DocOfStream(stream), record);
}

CString CInsertEvent::GetName() { return CString(LoadResString(kNameId)); }

// `eventsBefore` is the event count at which the edit crosses between an empty and a filled
// stream: Insert passes 0 (about to receive its first event), Undo passes 1 (about to lose its
// only one). Wave events take the guard at any count.
bool CInsertEvent::NeedsGuard(std::int32_t eventsBefore) const {
    return m_event.GetKind() == CEvent::WAVE || m_stream->GetEventCount() == eventsBefore;
}

BOOL CInsertEvent::Do(void* sender) {
    ITimeConvert* conv = m_stream->GetConverter();
    const CXTime t = m_event.GetTime(conv);
    // Signed distance from the stream's offset to the event, in ticks with 16 fraction bits. An
    // offset at tick 960 and an event at tick 480 give -480 * 65536 = -31457280; the negative sign
    // is what later makes Undo shift the events back.
    m_tickDistance = t.GetTicks64() - m_stream->GetAbsOffset().GetTicks64();
    m_covered.clear();
    // Has to run before Insert, since it compares the event's span with the window as it is now.
    // Redo skips this step and keeps the copies made here.
    CollectCovered(m_stream, t, t + m_event.GetDuration(conv, false), &m_covered);
    return Insert(sender);
}

BOOL CInsertEvent::Insert(void* sender) {
    {
        // The inner block ends the guard's life before the notification goes out. A failed
        // insertion returns from inside it, leaving m_state as it was and telling no one.
        auto guard = GuardIf(NeedsGuard(0), m_stream);
        // Loop clips go through the plain InsertEvent, which reports a BOOL; other streams use
        // InsertEventEx, which reports an HRESULT, hence the two different failure tests.
        if (SliceFlag(m_stream)) {
            if (!m_stream->InsertEvent(m_index, m_event))
                return FALSE;
        } else if (FAILED(m_stream->InsertEventEx(m_index, m_event, 1))) {
            return FALSE;
        }
    }
    if (m_notify)
        NotifyEventChange(m_stream, sender);
    m_state = 1;
    return TRUE;
}

BOOL CInsertEvent::Undo() {
    {
        auto guard = GuardIf(NeedsGuard(1), m_stream);
        RestoreCovered(m_stream, m_covered);
        m_stream->DeleteEvents(m_index, 1);
        if (m_tickDistance < 0)
            m_stream->ShiftEventsBack(m_tickDistance);
        // Comes last so that the bounds left behind are the recorded ones, whatever the
        // reinsertion, deletion and shift above did to them.
        m_snapshot.Restore();
    }
    NotifyEventChange(m_stream, nullptr);
    m_state = 2;
    return TRUE;
}

// Goes straight to Insert, so the tick distance and covered events measured by Do stay valid for
// the next Undo.
BOOL CInsertEvent::Redo() { return Insert(nullptr); }

// ---- CModifyEvent

CModifyEvent::CModifyEvent(CStream* source, std::int32_t sourceIndex, CStream* target,
                           const CEvent& event, BOOL afterEqualTimes, const WCHAR* name)
    : m_source(source),
      m_sourceIndex(sourceIndex),
      m_target(target ? target : source),
      m_new(event),
      m_afterEqualTimes(afterEqualTimes),
      m_name(name ? CString(name) : CString()) {
    // A null target means the source stream, so m_target is never null here. The bounds recorded
    // are those of the target.
    m_snapshot.Take(m_target);
}

// Returns a record that is already applied but not on any history, so the caller owns it. Null
// means a bad index or a failed edit.
CModifyEvent* CModifyEvent::Create(CStream* source, std::int32_t sourceIndex, CStream* target,
                                   const CEvent& event, void* sender, BOOL afterEqualTimes,
                                   std::int32_t* targetIndex, const WCHAR* name) {
    if (!source || sourceIndex < 0 || sourceIndex >= source->GetEventCount())
        return nullptr;
    auto* record = new CModifyEvent(source, sourceIndex, target, event, afterEqualTimes, name);
    if (!record->Do(sender, targetIndex)) {
        delete record;
        return nullptr;
    }
    return record;
}

BOOL CModifyEvent::Execute(CStream* source, std::int32_t sourceIndex, CStream* target,
                           const CEvent& event, void* sender, BOOL afterEqualTimes,
                           std::int32_t* targetIndex, const WCHAR* name) {
    CModifyEvent* record =
        Create(source, sourceIndex, target, event, sender, afterEqualTimes, targetIndex, name);
    return record ? PushOntoHistory(DocOfStream(source), record) : FALSE;
}

CString CModifyEvent::GetName() {
    return m_name.IsEmpty() ? CString(LoadResString(kNameId)) : m_name;
}

// Both times are read with the target's converter so that they can be compared. Needs m_old, which
// Do fills in first.
bool CModifyEvent::TimeChanges() const {
    ITimeConvert* conv = m_target->GetConverter();
    return !SameTime(m_old.GetTime(conv), m_new.GetTime(conv));
}

CEvent CModifyEvent::RelativeTo(CStream* stream, const CEvent& event) const {
    CEvent copy(event);
    // Turns the event's project time into a time within the stream: an event at 1000 in a stream
    // with offset 960 becomes 40. It reads the stream's current offset, so any change of offset
    // must come before the call.
    copy.SetTime(event.GetTime(stream->GetConverter()) - stream->GetAbsOffset());
    return copy;
}

void CModifyEvent::NotifyBoth(void* sender) {
    // The sender goes with the source's notification only; a separate target is told with a null
    // sender.
    NotifyEventChange(m_source, sender);
    if (m_target != m_source)
        NotifyEventChange(m_target, nullptr);
}

BOOL CModifyEvent::Do(void* sender, std::int32_t* targetIndex) {
    // Must be first: IsWave, TimeChanges and the choice of case all look at the old event.
    m_source->GetEventCopy(&m_old, m_sourceIndex);
    ITimeConvert* conv = m_target->GetConverter();
    const CXTime t = m_new.GetTime(conv);
    const CXTime end = t + m_new.GetDuration(conv, false);
    m_tickDistance = t.GetTicks64() - m_target->GetAbsOffset().GetTicks64();
    // The end test is strict, so an event that ends exactly at the window's end is still inside.
    // With a window of 960 to 1920, an event at 1880 lasting 40 fits, while one at 1900 lasting 40
    // ends at 1940 and is outside. Loop clips refuse the latter before anything has changed.
    const bool outside = t < m_target->GetAbsStart() || m_target->GetAbsEnd() < end;
    if (outside && SliceFlag(m_target))
        return FALSE;
    m_covered.clear();
    CollectCovered(m_target, t, end, &m_covered);
    {
        auto guard = GuardIf(IsWave() && TimeChanges(), m_source);
        if (!Apply(true))
            return FALSE;
    }
    if (targetIndex)
        *targetIndex = m_targetIndex;
    NotifyBoth(sender);
    m_state = 1;
    return TRUE;
}

BOOL CModifyEvent::Apply(bool first) {
    // The case is settled once, on the first run, and stored, so Reverse and Redo follow the same
    // path. A non-wave event sent to another stream is a Move even when its time stays the same.
    if (first) {
        if (m_target == m_source && !TimeChanges())
            m_case = Case::InPlace;
        else if (IsWave())
            m_case = Case::MoveStream;
        else
            m_case = Case::Move;
    }
    switch (m_case) {
        case Case::InPlace:
            m_targetIndex = m_sourceIndex;
            // Wave events are passed with a stream-relative time and 2 as the last argument, other
            // events with their own time and 1. The same pairing holds for every replacement in
            // this class.
            if (IsWave())
                return SUCCEEDED(
                    m_source->ReplaceEventEx(m_sourceIndex, RelativeTo(m_source, m_new), 2));
            return SUCCEEDED(m_source->ReplaceEventEx(m_sourceIndex, m_new, 1));
        case Case::MoveStream: {
            // An audio event moves only within its own stream, by moving
            // the stream.
            if (m_target != m_source)
                return FALSE;
            ITimeConvert* conv = m_source->GetConverter();
            if (first) {
                m_looped = m_source->GetLoopValue() != 0;
                // A looped stream is shifted by the distance the event moves, keeping the event's
                // place within it. With offset 960 and an event going from 1000 to 1480, the new
                // offset is 960 + 480 = 1440 and the event stays at 40. An unlooped stream instead
                // gets the event's own time as its offset.
                if (m_looped) {
                    m_oldOffset = m_source->GetAbsOffset();
                    m_newOffset = m_oldOffset + (m_new.GetTime(conv) - m_old.GetTime(conv));
                }
            }
            if (m_looped) {
                m_source->SetOffset(m_newOffset);
            } else {
                CXTime offset = m_new.GetTime(conv);
                offset.MakeTicks();
                m_source->SetOffset(offset);
            }
            m_targetIndex = m_sourceIndex;
            // Runs after SetOffset because RelativeTo subtracts the offset just set.
            return SUCCEEDED(
                m_source->ReplaceEventEx(m_sourceIndex, RelativeTo(m_source, m_new), 2));
        }
        case Case::Move: {
            // Deleting before the search matters when source and target are the same stream: the
            // index must count the list without the old event. With events at ticks 0, 480 and
            // 960, moving the first to 720 needs index 1, not 2.
            m_source->DeleteEvents(m_sourceIndex, 1);
            if (first) {
                // The shift by 16 drops the fraction, so the search works on whole ticks. Redo
                // skips it and inserts at the stored index.
                const std::int32_t tick = static_cast<std::int32_t>(
                    m_new.GetTime(m_target->GetConverter()).GetTicks64() >> 16);
                m_targetIndex = m_afterEqualTimes ? m_target->FindEventIndexAfterTick(tick)
                                                  : m_target->FindEventIndexAtTick(tick, false);
            }
            return SUCCEEDED(m_target->InsertEventEx(m_targetIndex, m_new, 1));
        }
    }
    return FALSE;
}

BOOL CModifyEvent::Reverse() {
    RestoreCovered(m_target, m_covered);
    switch (m_case) {
        case Case::InPlace:
            if (IsWave())
                return SUCCEEDED(
                    m_source->ReplaceEventEx(m_sourceIndex, RelativeTo(m_source, m_old), 2));
            return SUCCEEDED(m_source->ReplaceEventEx(m_sourceIndex, m_old, 1));
        case Case::MoveStream: {
            if (m_looped) {
                m_source->SetOffset(m_oldOffset);
            } else {
                // Mirrors the unlooped branch of Apply with the old event's time, again before
                // RelativeTo reads the offset.
                CXTime offset = m_old.GetTime(m_source->GetConverter());
                offset.MakeTicks();
                m_source->SetOffset(offset);
            }
            return SUCCEEDED(
                m_source->ReplaceEventEx(m_sourceIndex, RelativeTo(m_source, m_old), 2));
        }
        case Case::Move:
            // The new event leaves before the old one returns, because m_sourceIndex was valid for
            // the list that held the old event and not the new one.
            m_target->DeleteEvents(m_targetIndex, 1);
            return SUCCEEDED(m_source->InsertEventEx(m_sourceIndex, m_old, 1));
    }
    return FALSE;
}

BOOL CModifyEvent::Undo() {
    // Works only on an applied record. If Reverse fails, m_state stays 1 and neither the bounds
    // nor the listeners are touched by the steps below.
    if (m_state != 1)
        return FALSE;
    {
        auto guard = GuardIf(IsWave() && TimeChanges(), m_source);
        if (!Reverse())
            return FALSE;
        // Wave events are left out because their cases set the stream's offset or replace the
        // event in place instead of inserting it into the list.
        if (m_tickDistance < 0 && !IsWave())
            m_target->ShiftEventsBack(m_tickDistance);
        m_snapshot.Restore();
    }
    if (m_notify)
        NotifyBoth(nullptr);
    m_state = 2;
    return TRUE;
}

BOOL CModifyEvent::Redo() {
    if (m_state != 2)
        return FALSE;
    {
        auto guard = GuardIf(IsWave() && TimeChanges(), m_source);
        if (!Apply(false))
            return FALSE;
    }
    NotifyBoth(nullptr);
    m_state = 1;
    return TRUE;
}

// ---- CRemoveEvent

CRemoveEvent::CRemoveEvent(CStream* stream, std::int32_t index, BOOL deleteEmptyStream,
                           BOOL notify)
    : m_stream(stream), m_index(index), m_notify(notify), m_deleteEmptyStream(deleteEmptyStream) {}

CRemoveEvent::~CRemoveEvent() {
    // The record owns its journal. It must live as long as the record, since each later Undo and
    // Redo swaps it again.
    if (m_journal)
        m_journal->Destroy();
}

CRemoveEvent* CRemoveEvent::Create(CStream* stream, std::int32_t index, CSelection* selection,
                                   BOOL deleteEmptyStream, BOOL notify) {
    if (!stream || index < 0 || index >= stream->GetEventCount())
        return nullptr;
    auto* record = new CRemoveEvent(stream, index, deleteEmptyStream, notify);
    if (!record->Do(selection)) {
        delete record;
        return nullptr;
    }
    return record;
}

BOOL CRemoveEvent::Execute(CStream* stream, std::int32_t index, CSelection* selection) {
    // Read before Create, because the removal may destroy the stream and the document could then
    // no longer be found through it.
    IProjectDocument* doc = DocOfStream(stream);
    CRemoveEvent* record = Create(stream, index, selection, TRUE, TRUE);
    return record ? PushOntoHistory(doc, record) : FALSE;
}

CString CRemoveEvent::GetName() { return CString(LoadResString(kNameId)); }

BOOL CRemoveEvent::Do(CSelection* selection) {
    // A stream about to become empty takes the journal path only if it may be deleted. Otherwise
    // it stays in the project without events, and the record keeps its own copy of the event.
    if (m_stream->GetEventCount() <= 1 && m_deleteEmptyStream) {
        m_journalUsed = TRUE;
        return DoThroughJournal(selection);
    }
    m_journalUsed = FALSE;
    m_stream->GetEventCopy(&m_event, m_index);
    BOOL removed;
    {
        auto guard = GuardIf(m_event.GetKind() == CEvent::WAVE, m_stream);
        removed = Remove(nullptr);
    }
    m_stream->SyncEnvelopeToEngine(false);
    return removed;
}

BOOL CRemoveEvent::Remove(void* sender) {
    m_stream->DeleteEvents(m_index, 1);
    if (m_notify)
        NotifyEventChange(m_stream, sender);
    m_state = 1;
    return TRUE;
}

// The edit runs on duplicates in the journal's private project and reaches
// the project by one swap, so that a destroyed stream (and the streams of
// its clip) come back whole when the journal swaps again.
BOOL CRemoveEvent::DoThroughJournal(CSelection* selection) {
    CSeq* seq = SeqOfStream(m_stream);
    m_journal = seq ? CreateChangeJournal(seq, selection) : nullptr;
    // Every failure from here to the swap leaves the project as it was, since only duplicates are
    // edited; Create then deletes the record, and its destructor disposes of the journal.
    if (!m_journal)
        return FALSE;
    CStream* duplicate = nullptr;
    if (!m_journal->DupeStream(m_stream, &duplicate) || !duplicate)
        return FALSE;
    // From here on m_stream is the journal's copy, so the edits below don't reach the project
    // until Swap.
    m_stream = duplicate;
    m_journal->SetNotifyDocument(m_notify);
    m_stream->GetEventCopy(&m_event, m_index);
    m_stream->DeleteEvents(m_index, 1);
    m_stream->SyncEnvelopeToEngine(false);
    if (m_stream->GetEventCount() == 0) {
        const std::int32_t cls = m_stream->GetStreamClass();
        const bool clipStreams = cls == CStream::kClassMidi || cls == CStream::kClassAudio ||
                                 cls == CStream::kClassEmpty;
        if (clipStreams) {
            CSeq* privateSeq = m_journal->GetPrivateSeq();
            // A copy of the list, so that destroying streams inside the loop can't disturb the
            // iteration.
            const std::vector<CStream*> linked = m_stream->GetLinkedStreams();
            for (CStream* other : linked) {
                if (other == m_stream)
                    continue;
                CStream* victim = other;
                // A linked stream still in the project is duplicated first,
                // so that only the journal's copies are ever destroyed.
                if (SeqOfStream(other) != privateSeq &&
                    (!m_journal->DupeStream(other, &victim) || !victim))
                    return FALSE;
                m_journal->DropStreamDuplicate(victim);
                CStream::DestroyStream(victim);
            }
        }
        m_journal->DropStreamDuplicate(m_stream);
        CStream::DestroyStream(m_stream);
        // The duplicate is gone. Undo and Redo of a journal removal use only the journal and must
        // not touch m_stream.
        m_stream = nullptr;
    }
    m_journal->Swap(FALSE, TRUE);
    m_state = 1;
    return TRUE;
}

BOOL CRemoveEvent::Undo() {
    if (m_journalUsed) {
        // Refused while recording, with the state unchanged.
        if (IsTransportRecordingFlag() || !m_journal)
            return FALSE;
        m_journal->Swap(FALSE, TRUE);
        m_state = 2;
        return TRUE;
    }
    {
        // The pin covers only the insertion and is released before listeners are notified.
        CContainerPin pin(m_stream);
        if (!m_stream->InsertEvent(m_index, m_event))
            return FALSE;
    }
    if (m_notify)
        NotifyEventChange(m_stream, nullptr);
    m_state = 2;
    m_stream->SyncEnvelopeToEngine(false);
    return TRUE;
}

BOOL CRemoveEvent::Redo() {
    if (m_journalUsed) {
        if (IsTransportRecordingFlag() || !m_journal)
            return FALSE;
        m_journal->Swap(FALSE, TRUE);
        m_state = 1;
        return TRUE;
    }
    // Reads the event again before deleting it, so the next Undo puts back what the stream held at
    // this moment rather than the copy from the first removal.
    m_stream->GetEventCopy(&m_event, m_index);
    return Remove(nullptr);
}
