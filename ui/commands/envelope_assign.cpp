/*
 * Redirects an automation envelope by copying its nodes into the target parameter's stream and
 * destroying the source stream. Prepare has to succeed before DoIt, since it replaces the Stream
 * fields of both records with the journal's duplicates, and DoIt edits and deletes whatever those
 * fields point at. A target record without a stream is valid: Prepare passes over it and DoIt
 * creates the stream, with a first node whose value comes from InitialValue.
 */
#include "ui/commands/envelope_assign.h"

#include "interfaces/automation.h"
#include "interfaces/change_journal.h"
#include "interfaces/mp_curve_type.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "ui/commands/clip_edit_common.h"
#include "ui/commands/clip_mute_time.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection.h"
#include "ui/shell/attributes/connection_attributes_ex.h"

namespace commands {

namespace {

// The target parameter's value now: its neutral value, or the value of the
// first connection group of the project that the record names.
double InitialValue(CStream* stream, ConnectionAttributesEx* target) {
    // Three sources in rising priority: 0.5 when nothing answers, then the connection's neutral
    // value, then the current value of a matching group. A failing call leaves the value found so
    // far.
    double value = 0.5;
    if (IParamConnectionEnvelope* connection = stream->GetEnvelopeConnection()) {
        double neutral = 0.0;
        if (SUCCEEDED(connection->GetNeutralValue(&neutral)))
            value = neutral;
        connection->Release();
    }
    CSeq* seq = ProjectOfStream(stream);
    IParamConnectionGroups* groups = nullptr;
    if (!seq || FAILED(seq->GetParamConnectionGroups(&groups)) || !groups)
        return value;
    // The search takes addresses of single fields, so it is given those of a local copy and the
    // caller's record stays out of its reach.
    CONNECTION_ATTRIBUTES a = target->attributes;
    GUID type = GUID_NULL, categoryClass = GUID_NULL;
    IEnumParamConnectionGroups* found = nullptr;
    std::uint32_t count = 0;
    if (SUCCEEDED(groups->FindByAttribute(&type, &a.guidContainerID, a.nContainerNum,
                                          &a.guidContainerGUID, &a.guidCategoryID, &categoryClass,
                                          &a.guidParameterType, a.dwParameterNum, nullptr, &found,
                                          &count)) &&
        found) {
        IParamConnectionGroup* group = nullptr;
        std::uint32_t fetched = 0;
        // Only the first match is read, even if the search finds several.
        if (found->Next(1, &group, &fetched) == S_OK && fetched == 1 && group) {
            double current = 0.0;
            if (SUCCEEDED(group->GetValue(&current)))
                value = current;
            group->Release();
        }
        found->Release();
    }
    groups->Release();
    return value;
}

}  // namespace

CCmdAssignEnvelope::CCmdAssignEnvelope(CSeq* project, ConnectionAttributesEx* source,
                                       ConnectionAttributesEx* target)
    : m_source(source), m_target(target) {
    (void)project;
}

CString CCmdAssignEnvelope::GetName() { return ClipActionName(kStrAssignEnvelope); }

BOOL CCmdAssignEnvelope::CanSwapUnguarded(CSelection* selection) {
    (void)selection;
    return FALSE;
}

BOOL CCmdAssignEnvelope::RunInteractive(CSelection* selection) {
    auto* trackEvents = dynamic_cast<CTrkEvtSelection*>(selection);
    // A selection of another class, or none, is left as it is and still goes to Do.
    if (trackEvents && !trackEvents->HasOnlyEnvelopes())
        trackEvents->SelectNone();
    Do(selection);
    return IsDone();
}

// The source must have a stream, the target need not. A failure on the target comes after the
// source record was already pointed at its duplicate, so after FALSE the records may differ from
// what the caller passed in.
BOOL CCmdAssignEnvelope::Prepare(CSelection* selection, CDuperSwapper* journal) {
    (void)selection;
    if (!journal || !m_source || !m_source->Stream || !m_target)
        return FALSE;
    journal->SetNotifyDocument(TRUE);
    for (ConnectionAttributesEx* record : {m_source, m_target}) {
        if (!record->Stream)
            continue;
        CTrack* duplicateTrack = nullptr;
        CStream* duplicate = nullptr;
        // The track is duplicated before the stream that belongs to it.
        if (!journal->DupeTrack(TrackIdOfStream(record->Stream), &duplicateTrack) ||
            !journal->DupeStream(record->Stream, &duplicate) || !duplicate)
            return FALSE;
        record->Stream = duplicate;
    }
    return TRUE;
}

BOOL CCmdAssignEnvelope::DoIt(CSelection* working) {
    (void)working;
    CStream* source = m_source->Stream;
    // The source's track also becomes the parent of a newly created target stream, so without it
    // nothing can be done.
    auto* track = source ? dynamic_cast<CTrack*>(source->GetParent()) : nullptr;
    if (!track)
        return FALSE;
    ITimeConvert* converter = source->GetConverter();
    if (!m_target->Stream) {
        CStream* created = CStream::CreateStream(track, 1, 0);
        if (!created)
            return FALSE;
        JournalAddNewStream(created);
        // The record must hold the new stream before MergeEnvelopes, which receives only the
        // record.
        m_target->Stream = created;
        MergeEnvelopes(m_target, 0);
        created->SetOffset(CXTime(converter, std::int32_t{0}));
        const double value = InitialValue(created, m_target);
        // One jump node at time zero with equal start and end values, so the new envelope holds
        // the parameter's value from its beginning.
        CShapeEvent shape(converter);
        shape.SetCurveKind(MP_CURVE_JUMP);
        shape.SetStart(CXTime(converter, std::int32_t{0}));
        shape.SetStartValue(value);
        shape.SetEndValue(value);
        created->InsertEvent(created->GetEventCount(), CEvent(shape));
    }
    CStream* target = m_target->Stream;
    // When both records name the same stream there is nothing to move, and destroying the source
    // would destroy the target too.
    if (source != target) {
        CContainerPin pin(target);
        CXTime first(converter, std::int32_t{0}), last(converter, std::int32_t{0});
        source->GetContentRange(&first, &last, 0);
        // The copy takes what starts before its end: a jump at the very end of the content
        // (no length of its own) lies at `last` and needs the range to reach past it.
        const CXTime past(converter, last.GetTicks64() + 1);
        // With content ending at tick 1920 the range ends at 1921, so a jump starting at 1920 is
        // still copied.
        source->CopyEnvelopeTo(first, past, target, CXTime(converter, std::int32_t{0}));
        // The journal must learn of the source while it still exists, and its connection is
        // released before it is destroyed. Clearing the record afterwards keeps the caller from
        // following a dead pointer.
        JournalDropStream(source);
        source->ReleaseEnvelopeConnection();
        CStream::DestroyStream(source);
        m_source->Stream = nullptr;
    }
    return TRUE;
}

}  // namespace commands
