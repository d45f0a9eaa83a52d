/*
 * Mutes parts of clips by writing flat nodes into a mute envelope bound to each clip, where 0 is
 * heard and 1 is muted. RunClipMuteByTime gathers the selected clips on layered tracks, makes
 * their selected parts heard, then mutes the track's other clips over those same ranges. Each part
 * is one CCmdClipMuteByTime, applied at once and added to a composite. The caller receives that
 * composite even when a later step fails, and must push it or roll it back.
 */
#include "ui/commands/clip_mute_time.h"

#include <map>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "interfaces/envelope_manager.h"
#include "interfaces/mp_curve_type.h"
#include "interfaces/project_document.h"
#include "model/automation/param_connection_envelope.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/shape_records.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_services.h"
#include "ui/commands/clip_edit_common.h"
#include "ui/commands/selection.h"
#include "ui/shell/attributes/connection_attributes_ex.h"

namespace commands {

namespace {

// Used both to create the mute envelope and to look it up, so the two must keep the same number.
constexpr std::uint32_t kAnyParameter = 0xFFFFFFFFu;

CTrack* TrackOfStream(CStream* stream) {
    CBaseSeqCont* parent = stream ? stream->GetParent() : nullptr;
    return parent ? dynamic_cast<CTrack*>(parent) : nullptr;
}

// Start and end value are equal, so the node is flat whatever its curve kind.
CEvent ShapeNode(ITimeConvert* converter, std::uint32_t curve, const CXTime& start,
                 const CXTime& length, double value) {
    CShapeEvent shape(converter);
    shape.SetCurveKind(curve);
    shape.SetStart(start);
    shape.SetDuration(length);
    shape.SetStartValue(value);
    shape.SetEndValue(value);
    return CEvent(shape);
}

// Converts a copy and leaves the caller's time in its own unit.
CXTime InTicks(const CXTime& time) {
    CXTime t(time);
    t.MakeTicks();
    return t;
}

// The envelope's value in force at the time (absolute UTicks): the last node
// that starts at or before it, read inside its span or as the value it holds
// after its end. `found`, when given, tells whether any node starts that
// early.
double ValueAt(CStream* envelope, std::int64_t time, bool* found = nullptr) {
    ITimeConvert* converter = envelope->GetConverter();
    if (found)
        *found = false;
    // Looking up time + 1 and stepping back one keeps a node that starts exactly at the time. With
    // nodes at 0, 480 and 960 and time 480, the lookup of 481 gives index 2, and the search starts
    // at node 1.
    std::int32_t i = envelope->FindEventIndex(CXTime(converter, time + 1), false) - 1;
    // Walks back past events that are not shapes until a shape node turns up.
    for (; i >= 0; --i) {
        CEvent node;
        envelope->GetEventCopy(&node, i);
        const CShapeEvent* shape = node.GetKind() == CEvent::SHAPE ? node.GetShape() : nullptr;
        if (!shape)
            continue;
        if (found)
            *found = true;
        const std::int64_t end = shape->GetEndTime().GetTicks64();
        // A jump or a node without length has no span to read inside, so its start value holds
        // from there on.
        if (shape->IsJump() || end <= shape->GetStart().GetTicks64())
            return shape->GetStartValue();
        // The end is outside the span: for a node from 0 to 480, time 479 is read from the curve
        // and time 480 gets the end value.
        if (time < end) {
            double value = shape->GetStartValue();
            shape->GetRawValueAt(&value, CXTime(converter, time));
            return value;
        }
        return shape->GetEndValue();
    }
    // No node so early: 0.0 counts as heard, and only `found` tells this apart from a node that
    // holds 0.
    return 0.0;
}

// The halfway value itself counts as muted: 0.5 is muted, 0.49 is heard.
bool IsMuted(double value) { return value >= 0.5; }

// Whether a node of the envelope starts exactly at the time (absolute UTicks).
bool NodeStartsAt(CStream* envelope, std::int64_t time) {
    // The lookup can land past the last node or on a later one, hence the range check and then the
    // exact comparison.
    const std::int32_t k = envelope->FindEventIndex(CXTime(envelope->GetConverter(), time), false);
    if (k < 0 || k >= envelope->GetEventCount())
        return false;
    std::int64_t at = 0;
    envelope->ReadEvent(k, &at);
    return at == time;
}

// The clip's window as absolute times.
std::pair<CXTime, CXTime> WindowOf(CStream* stream) {
    return {stream->GetAbsStart(), stream->GetAbsEnd()};
}

}  // namespace

// Returns the first envelope stream of the track whose parameter type, number and container GUID
// all match. The container's kind and number are read but play no part in the match.
CStream* FindEnvelopeStream(CTrack* track, const GUID& parameterType, std::uint32_t parameterNum,
                            const GUID& containerGuid) {
    if (!track)
        return nullptr;
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
        CStream* stream = track->GetStreamAt(i);
        CParamConnectionEnvelope* envelope = stream ? stream->GetEnvelopeObject() : nullptr;
        if (!envelope)
            continue;
        GUID type = GUID_NULL, kind = GUID_NULL, guid = GUID_NULL;
        std::uint32_t number = 0;
        INT containerNum = 0;
        envelope->GetParameterAttributes(&type, &number);
        envelope->GetContainerAttributes(&kind, &containerNum, &guid);
        if (type == parameterType && number == parameterNum && guid == containerGuid)
            return stream;
    }
    return nullptr;
}

// Points the record's own stream at the container, parameter and category named in its attributes,
// and passes on the result. E_FAIL without a record or a stream.
HRESULT MergeEnvelopes(ConnectionAttributesEx* record, std::int32_t flag) {
    (void)flag;
    if (!record || !record->Stream)
        return E_FAIL;
    const CONNECTION_ATTRIBUTES& a = record->attributes;
    return record->Stream->SetEnvelopeTarget(a.guidContainerID, a.nContainerNum,
                                             a.guidContainerGUID, a.guidParameterType,
                                             a.dwParameterNum, a.guidCategoryID,
                                             a.guidCategoryClsid, true);
}

CCmdClipMuteByTime::CCmdClipMuteByTime(CStream* stream, const CXTime& from, const CXTime& to,
                                       std::int32_t mode)
    : m_mode(mode), m_stream(stream), m_from(from), m_to(to) {}

// The action owns its two inner steps; either may be null when it was not needed or could not be
// made.
CCmdClipMuteByTime::~CCmdClipMuteByTime() {
    delete m_closing;
    delete m_range;
}

CString CCmdClipMuteByTime::GetName() { return ClipActionName(kStrClipMute); }

// Finds or creates the clip's mute envelope, cuts the range to the clip's window, picks the value
// and inserts a node for the range, followed by a closing jump where the old state would otherwise
// be lost. It runs only from state 0. On FALSE the state stays 0, so Undo refuses and the action
// can only be deleted.
BOOL CCmdClipMuteByTime::Apply(void* sender) {
    (void)sender;
    if (m_state != 0 || !m_stream)
        return FALSE;
    CTrack* track = TrackOfStream(m_stream);
    IProjectDocument* document = GetDocFromSeq(ProjectOfStream(m_stream));
    if (!track || !document)
        return FALSE;
    ConnectionAttributesEx record;
    // The clip's GUID is the container identity, which ties the envelope to this clip and not to
    // the whole track.
    record.attributes.guidContainerID = CONTAINER_CLIP;
    m_stream->GetClipGuid(&record.attributes.guidContainerGUID);
    record.attributes.guidCategoryID = kClipParameterCategory;
    record.attributes.guidParameterType = kClipMuteParameter;
    record.attributes.dwParameterNum = kAnyParameter;
    record.Name = ClipActionName(kStrClipMute);
    const GUID clipGuid = record.attributes.guidContainerGUID;

    // In a group of linked streams the primary one supplies the window; a stream without a primary
    // stands for itself.
    CStream* primary = m_stream->FindPrimaryLinkedStream();
    if (!primary)
        primary = m_stream;
    // The clip's window, read before an envelope joins the clip.
    const auto [clipStart, clipEnd] = WindowOf(primary);

    // Looked up before creating, so repeated edits of a clip go into one envelope.
    CStream* envelope = FindEnvelopeStream(track, kClipMuteParameter, kAnyParameter, clipGuid);
    bool created = false;
    if (!envelope) {
        IEnvelopeManager* manager = document->GetEnvelopeManager();
        envelope = manager ? manager->CreateEnvelope(track, nullptr, &record) : nullptr;
        if (!envelope)
            return FALSE;
        created = true;
    }
    ITimeConvert* converter = envelope->GetConverter();
    // The node also gives ValueAt something to find: without it `found` would be false and the
    // toggle mode would pick heard instead of muted.
    if (created || envelope->GetEventCount() == 0) {
        // The heard state over the whole clip; not part of the undo step.
        const CXTime start = InTicks(clipStart);
        const CXTime length = InTicks(clipEnd) - start;
        CContainerPin pin(envelope);
        envelope->InsertEvent(envelope->GetEventCount(),
                              ShapeNode(converter, MP_CURVE_JUMP, start, length, 0.0));
    }
    // The start is cut first and the length measured from it, so the range end stays put. With a
    // clip from 960 to 2880, a range from 0 to 1920 becomes start 960 and length 960. A range from
    // 1920 to 3840 has length 1920, then 960 once cut at the clip's end.
    CXTime start = InTicks(m_from);
    const CXTime clipStartTicks = InTicks(clipStart);
    if (start < clipStartTicks)
        start = clipStartTicks;
    CXTime length = InTicks(m_to) - start;
    const CXTime clipEndTicks = InTicks(clipEnd);
    if (clipEndTicks < start + length)
        length = clipEndTicks - start;

    // With the same clip, a range from 0 to 480 gives start 960 and length -480. Both inner steps
    // stay null, and Undo and Redo pass over them.
    if (length.GetTicks64() <= 0) {
        // Nothing of the clip lies in the range: a step that changes nothing.
        m_state = 1;
        return TRUE;
    }
    // The value at this end must be read before the insert; afterwards the lookup could meet the
    // new node and return the range's own value.
    const CXTime end = start + length;
    // What holds from the range end on before this edit: the range must
    // leave everything after it as it was.
    const double afterRange = ValueAt(envelope, end.GetTicks64());

    float value = 0.0f;
    if (m_mode == kMute) {
        // A mode other than kMute and kMakeHeard toggles by the state at the range start: a node
        // found there that says heard gives 1, anything else gives 0. The whole range gets that
        // one value, even if the state varies inside it.
        value = 1.0f;
    } else if (m_mode != kMakeHeard) {
        bool found = false;
        const double current = ValueAt(envelope, start.GetTicks64(), &found);
        value = found && !IsMuted(current) ? 1.0f : 0.0f;
    }
    // Inserted with merging, so that the nodes of earlier ranges inside the
    // new one go and those reaching into it are cut at its edges: the range
    // then says the one state over all of its span.
    m_range = CInsertShapeEvent::Create(document, envelope, envelope->FindEventIndexAfter(start, false),
                                        ShapeNode(converter, MP_CURVE_LINEAR, start, length, value),
                                        nullptr, TRUE, TRUE);
    if (!m_range)
        return FALSE;
    // A node that starts at the range end (one cut off an earlier range, or
    // one that was there) already gives what follows; otherwise the range's
    // value would carry on past its end, and a jump at the end brings back
    // the state that held there.
    CStream* same = FindEnvelopeStream(track, kClipMuteParameter, kAnyParameter, clipGuid);
    if (!same)
        same = envelope;
    const std::int64_t endTicks = end.GetTicks64();
    // Say a clip is heard throughout and 480 to 960 is muted: value is 1 and afterRange 0, so a
    // jump to 0 goes in at 960 unless a node already starts there. Had the clip been muted after
    // 960, both sides would agree and no jump is needed.
    if (!NodeStartsAt(same, endTicks) && IsMuted(value) != IsMuted(afterRange)) {
        m_closing = CInsertShapeEvent::Create(
            document, same, same->FindEventIndex(end, false),
            ShapeNode(converter, MP_CURVE_JUMP, end, CXTime(converter, std::int32_t{0}), afterRange),
            nullptr, TRUE, TRUE);
        if (!m_closing) {
            // The range node goes too: a failed step leaves nothing
            // behind without an undo entry.
            m_range->Undo();
            return FALSE;
        }
    }
    m_state = 1;
    return TRUE;
}

BOOL CCmdClipMuteByTime::Undo() {
    if (m_state != 1)
        return FALSE;
    // The reverse of the order of insertion: the closing node was placed in an envelope that
    // already held the range node.
    if (m_closing)
        m_closing->Undo();
    if (m_range)
        m_range->Undo();
    m_state = 2;
    return TRUE;
}

BOOL CCmdClipMuteByTime::Redo() {
    if (m_state != 2)
        return FALSE;
    // The order of Apply again: range first, closing jump second.
    if (m_range)
        m_range->Redo();
    if (m_closing)
        m_closing->Redo();
    m_state = 1;
    return TRUE;
}

// Returns an applied action that the caller owns, or null when allocation or Apply failed; in both
// cases no action is left to undo.
CCmdClipMuteByTime* NewClipMuteByTime(CStream* stream, const CXTime& from, const CXTime& to,
                                      std::int32_t mode, void* sender) {
    auto* action = new (std::nothrow) CCmdClipMuteByTime(stream, from, to, mode);
    if (action && !action->Apply(sender)) {
        delete action;
        return nullptr;
    }
    return action;
}

// One clip as its own history entry, where RunClipMuteByTime gathers many clips into one
// composite.
BOOL RunClipMuteByTimeOnStream(CStream* stream, const CXTime& from, const CXTime& to,
                               std::int32_t mode, void* sender) {
    return PushOrTakeBack(GetDocFromSeq(ProjectOfStream(stream)),
                          NewClipMuteByTime(stream, from, to, mode, sender));
}

namespace {

// A selected clip of a layered track and the tracks they lie on.
struct LayeredSelection {
    // The map below is ordered by pointer value, so this list is what keeps the tracks in
    // selection order.
    std::vector<CTrack*> tracks;  // in the order first met
    std::map<CTrack*, std::vector<CStream*>> selected;
    // Starts as all non-automation streams of those tracks, selected ones included;
    // RunClipMuteByTime strikes out clips as it deals with them.
    std::set<CStream*> others;
};

LayeredSelection CollectLayered(CTrkEvtSelection* selection) {
    LayeredSelection out;
    for (std::int32_t i = 0; i < selection->GetStreamCount(); ++i) {
        CStream* stream = selection->GetStreamAt(i);
        if (!stream || stream->GetStreamClass() == CStream::kClassAutomation ||
            !selection->IsStreamInSelection(stream))
            continue;
        CTrack* track = TrackOfStream(stream);
        // Without layers the track has no other takes to mute, so its clips are passed over.
        if (!track || track->LayersOn() == 0)
            continue;
        // The track's streams are gathered only once, when its first selected clip turns up.
        if (!out.selected.count(track)) {
            out.tracks.push_back(track);
            for (std::int32_t k = 0; k < track->GetStreamCount(); ++k) {
                CStream* other = track->GetStreamAt(k);
                if (other && other->GetStreamClass() != CStream::kClassAutomation)
                    out.others.insert(other);
            }
        }
        out.selected[track].push_back(stream);
    }
    return out;
}

// Takes over the action: it ends up in the composite or is undone and deleted. A null action means
// its Apply failed and counts as a failure here.
BOOL AddStep(CUndoComposite* composite, CCmdClipMuteByTime* action) {
    if (!action)
        return FALSE;
    if (!composite->Add(action)) {
        action->Undo();
        delete action;
        return FALSE;
    }
    return TRUE;
}

// Builds the time on the stream's own converter from a position in samples.
CXTime SamplesOn(CStream* stream, std::int64_t samples) {
    CXTime t(stream->GetConverter(), std::int32_t{0});
    t.SetSamples(samples, 0);
    return t;
}

}  // namespace

BOOL SelectionHasLayeredTrack(CSelection* selection) {
    auto* s = dynamic_cast<CTrkEvtSelection*>(selection);
    // Uses the same collection as the command, so the command is enabled only when it would find a
    // layered track.
    return s && !CollectLayered(s).tracks.empty() ? TRUE : FALSE;
}

// TRUE with a null composite means there was nothing to do. FALSE with a composite means a step
// failed, and the composite still holds the ones applied before it.
BOOL RunClipMuteByTime(CSelection* base, CUndoComposite** composite) {
    if (composite)
        *composite = nullptr;
    auto* selection = dynamic_cast<CTrkEvtSelection*>(base);
    if (!selection || !composite)
        return FALSE;
    LayeredSelection layered = CollectLayered(selection);
    if (layered.tracks.empty())
        return TRUE;
    const CXTime from = selection->GetFrom();
    const CXTime thru = selection->GetThru();
    *composite = new (std::nothrow) CUndoComposite(kStrClipMute);
    if (!*composite)
        return FALSE;
    for (CTrack* track : layered.tracks) {
        // One set per track, so what is heard on one track mutes nothing on another.
        CRangeSet heard;
        for (CStream* clip : layered.selected[track]) {
            // Done before the skip below, so that a selected clip which gets no step is not muted
            // in the second pass either.
            layered.others.erase(clip);
            const auto [cs, ce] = WindowOf(clip);
            CXTime a(cs), b(ce);
            const bool fromAtOrBefore = !from.IsAfter(cs);
            const bool thruAtOrAfter = !(thru < ce);
            // Selected events inside the clip make the whole clip heard, whatever the time range.
            // Otherwise, for a clip from 1000 to 5000, a range of 2000 to 6000 gives 2000 to 5000,
            // 0 to 3000 gives 1000 to 3000, and 2000 to 3000 stays as it is.
            if (selection->HasSelectedEventsInRange(clip)) {
                a = cs;
                b = ce;
            } else if (fromAtOrBefore && thruAtOrAfter) {
                // The range covers the clip entirely, as 0 to 6000 would: the clip gets no step
                // and adds nothing to the heard ranges.
                continue;
            } else if (thruAtOrAfter) {
                a = from;
                b = ce;
            } else if (fromAtOrBefore) {
                a = cs;
                b = thru;
            } else {
                a = from;
                b = thru;
            }
            // The steps already added stay in the composite for the caller to roll back.
            if (!AddStep(*composite, NewClipMuteByTime(clip, a, b, kMakeHeard, nullptr)))
                return FALSE;
            heard.AddRange(static_cast<std::int32_t>(a.GetSamples(nullptr, 0)),
                           static_cast<std::int32_t>(b.GetSamples(nullptr, 0)));
        }
        // Second pass, only after all selected clips of the track have added their ranges, so each
        // other clip meets the full set.
        for (std::int32_t k = 0; k < track->GetStreamCount(); ++k) {
            CStream* other = track->GetStreamAt(k);
            // The erase fails for selected clips, automation streams and envelopes that the steps
            // above may have added, so these are skipped.
            if (!layered.others.erase(other))
                continue;
            const auto [ws, we] = WindowOf(other);
            const std::int64_t a = ws.GetSamples(nullptr, 0);
            const std::int64_t b = we.GetSamples(nullptr, 0);
            for (std::int32_t r = 0; r < heard.GetCount(); ++r) {
                const std::int64_t r0 = heard[r].start;
                const std::int64_t r1 = heard[r].end;
                // A range that ends where the clip begins is skipped. One that starts exactly at
                // the clip's end gets through, but its length comes out as 0 and Apply makes it a
                // step without change.
                if (!(r1 > a && r0 <= b))
                    continue;
                // Cuts the heard range to this clip: with a clip from 1000 to 5000 and a range
                // from 2000 to 6000, it is muted from 2000 to 5000. An edge that falls on or
                // outside the window uses the clip's own time, with no detour through samples.
                const CXTime muteFrom = r0 <= a ? ws : SamplesOn(other, r0);
                const CXTime muteTo = r1 >= b ? we : SamplesOn(other, r1);
                if (!AddStep(*composite, NewClipMuteByTime(other, muteFrom, muteTo, kMute, nullptr)))
                    return FALSE;
            }
        }
    }
    return TRUE;
}

}  // namespace commands
