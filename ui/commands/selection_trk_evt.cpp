// CTrkEvtSelection: construction, event sets, selecting and deselecting
// events, streams, clips and tracks, and the journal's share.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <set>
#include <new>

#include "interfaces/project_document.h"
#include "interfaces/stream_track.h"
#include "interfaces/time_server.h"
#include "model/automation/param_connection_envelope.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection.h"
#include "ui/commands/selection_lookup.h"
#include "ui/commands/selection_times.h"

using selection_times::InFormOf;
using selection_times::Sum;

// One flag serves every selection object: a lock set through any of them holds for all, and
// WriteRangeUpkeepKey counts it as part of each selection's state.
std::int32_t CTrkEvtSelection::s_timeRangeLocked = 0;

namespace {

using selection_lookup::FindTrack;
using selection_lookup::SharesData;
using selection_lookup::TrackIdOf;

// The project is cast to its CBaseSeqCont base before the comparison, so that both sides are
// addresses of the same kind of object. A null stream or project gives false.
bool InProject(CStream* stream, CSeq* seq) {
    return stream && seq && stream->GetGrandParent() == static_cast<CBaseSeqCont*>(seq);
}

// A shown envelope of a parameter (the reserved one and none excluded).
bool IsShownParameterEnvelope(CStream* stream) {
    if (!IsParameterEnvelope(stream))
        return false;
    CParamConnectionEnvelope* envelope = stream->GetEnvelopeObject();
    // A stream without an envelope object does not count as shown, and every answer other than
    // S_OK to the hidden question does.
    return envelope && envelope->IsEnvelopeHidden() != S_OK;
}

// Both results start as zero times with the stream's converter, so they hold defined values before
// GetContentRange is asked to fill them.
void ContentBounds(CStream* stream, CXTime* a, CXTime* b) {
    *a = CXTime(stream->GetConverter(), std::int32_t{0});
    *b = CXTime(stream->GetConverter(), std::int32_t{0});
    stream->GetContentRange(a, b, 1);
}


}  // namespace

// A new selection has no entries and an empty time range: both edges sit at the project's current
// time with zero offsets. Without a project the times get a null converter and stay at zero.
CTrkEvtSelection::CTrkEvtSelection(CSeq* seq, IProjectDocument* document)
    : CSelection(seq, document), m_trackIds(16), m_eventSets(16) {
    ITimeConvert* converter = seq ? seq->GetTimeServer() : nullptr;
    for (CXTime* t : {&m_fromBase, &m_fromOffset, &m_thruBase, &m_thruOffset})
        *t = CXTime(converter, std::int32_t{0});
    m_fromBase = ProjectNow();
    m_thruBase = m_fromBase;
}

// Entries go from last to first, so a removal does not shift those still to be visited. Each drop
// also unregisters this object, since a stream must not be left with an observer that no longer
// exists.
CTrkEvtSelection::~CTrkEvtSelection() {
    for (int i = m_eventSets.GetCount() - 1; i >= 0; --i)
        DropEntryAt(i);
    for (CXTime* t : {&m_fromBase, &m_fromOffset, &m_thruBase, &m_thruOffset})
        t->SetConverter(nullptr);
}

CXTime CTrkEvtSelection::ProjectNow() const {
    CXTime now(Converter(), std::int32_t{0});
    if (GetSeq())
        GetSeq()->GetNow(&now);
    return now;
}

// The end is brought to tick form first, then moved on by one unit of the 64-bit constructor. A
// project that ends at zero keeps zero, so its range stays empty.
CXTime CTrkEvtSelection::ProjectEndPlusOne() const {
    CXTime end(Converter(), std::int32_t{0});
    if (GetSeq())
        GetSeq()->GetEndTime(0, &end);
    end.MakeTicks();
    if (!end.IsZero())
        end += CXTime(Converter(), std::int64_t{1});
    return end;
}


// The edges are not stored as such but summed on each call. With a base of 1920 ticks and an
// offset of 480 ticks the selection starts at 2400, in the offset's form.
CXTime CTrkEvtSelection::GetFrom() const { return Sum(m_fromBase, m_fromOffset); }
CXTime CTrkEvtSelection::GetThru() const { return Sum(m_thruBase, m_thruOffset); }

// Only selected events count here. Selected track ids and entries whose ranges are empty still
// leave the selection empty.
bool CTrkEvtSelection::IsEmpty() const {
    for (int i = 0; i < m_eventSets.GetCount(); ++i)
        if (m_eventSets.GetAt(i)->HasRanges())
            return false;
    return true;
}

void CTrkEvtSelection::SelectNone() {
    for (int i = m_eventSets.GetCount() - 1; i >= 0; --i)
        DropEntryAt(i);
    m_trackIds.RemoveAll();
    m_fromBase = ProjectNow();
    m_thruBase = m_fromBase;
    m_fromOffset = CXTime(Converter(), std::int32_t{0});
    m_thruOffset = CXTime(Converter(), std::int32_t{0});
}

// The ids are added to those already selected. Without a project the list is empty, but
// SelectWholeTracks still resets the time range.
void CTrkEvtSelection::SelectAllTracks() {
    std::vector<std::int32_t> ids;
    if (GetSeq())
        GetSeq()->GetTrackIds(&ids, TRUE);
    SelectWholeTracks(ids);
}

// Returns the state just set, not the previous one.
bool CTrkEvtSelection::SetTimeRangeLocked(bool locked) {
    s_timeRangeLocked = locked ? 1 : 0;
    return locked;
}

bool CTrkEvtSelection::IsTimeRangeLocked() const { return s_timeRangeLocked != 0; }

bool CTrkEvtSelection::IsTrackSelected(std::int32_t id) const { return m_trackIds.Contains(id); }

// A stream without an entry is never selected, even on a selected track. An entry without ranges
// counts when its track is selected and its content overlaps the time range: with a range of 100
// to 200, content from 150 to 300 counts, content from 250 to 300 does not.
bool CTrkEvtSelection::IsStreamSelected(CStream* stream) {
    CEvtSel* set = FindEventSet(stream);
    if (!set)
        return false;
    if (set->HasRanges())
        return true;
    if (!m_trackIds.Contains(TrackIdOf(stream)))
        return false;
    CXTime a;
    CXTime b;
    ContentBounds(stream, &a, &b);
    return GetFrom() < b && GetThru().IsAfter(a);
}

void CTrkEvtSelection::SetTimeConverter(ITimeConvert* converter) {
    for (CXTime* t : {&m_fromBase, &m_fromOffset, &m_thruBase, &m_thruOffset})
        t->SetConverter(converter);
}

// The four parts must all be in place before the edges are summed, because the event sets are then
// clipped to the new range. CopyTimesFrom takes over the parts without touching the sets.
void CTrkEvtSelection::SetTimeRangeParts(const CXTime& fromBase, const CXTime& fromOffset,
                                         const CXTime& thruBase, const CXTime& thruOffset) {
    m_fromBase = fromBase;
    m_fromOffset = fromOffset;
    m_thruBase = thruBase;
    m_thruOffset = thruOffset;
    const CXTime from = GetFrom();
    const CXTime thru = GetThru();
    ClipEventSetsToRange(&from, &thru);
}

void CTrkEvtSelection::CopyTimesFrom(const CTrkEvtSelection& source) {
    source.GetTimeRangeParts(&m_fromBase, &m_fromOffset, &m_thruBase, &m_thruOffset);
}

// A null output is skipped, so a caller can ask for just the parts it needs.
void CTrkEvtSelection::GetTimeRangeParts(CXTime* fromBase, CXTime* fromOffset, CXTime* thruBase,
                                         CXTime* thruOffset) const {
    if (fromBase)
        *fromBase = m_fromBase;
    if (fromOffset)
        *fromOffset = m_fromOffset;
    if (thruBase)
        *thruBase = m_thruBase;
    if (thruOffset)
        *thruOffset = m_thruOffset;
}

// --- event sets ---------------------------------------------------------------

CEvtSel* CTrkEvtSelection::AddStreamEntry(CStream* stream, const CRangeSet* copyFrom) {
    // Registration as the stream's observer comes first, and every later failure takes it back.
    // The caller therefore gets either a complete entry, registered and stored, or null with
    // nothing left behind.
    if (!stream || !stream->AddAdviseSink(this))
        return nullptr;
    std::unique_ptr<CEvtSel> set(new (std::nothrow) CEvtSel(stream));
    // The map holds a plain pointer, so the set stays in the unique_ptr until the entry is certain
    // and is released only on the way out.
    if (set && set->IsRegistered() && m_eventSets.Add(stream, set.get())) {
        if (!copyFrom)
            return set.release();
        set->Ranges() = *copyFrom;
        // The assignment reports no failure itself, so an incomplete copy is recognised by its
        // count: three ranges in the source and two in the copy means the entry is given up.
        if (set->Ranges().GetCount() == copyFrom->GetCount())
            return set.release();
        // The key must leave the map before the set is destroyed, or the map would keep a pointer
        // to freed memory.
        m_eventSets.RemoveKey(stream);
    }
    set.reset();
    stream->RemoveAdviseSink(this);
    return nullptr;
}

CEvtSel* CTrkEvtSelection::FindEventSet(CStream* stream) const {
    CEvtSel* set = nullptr;
    return m_eventSets.Lookup(stream, &set) ? set : nullptr;
}

// Null means that no entry could be made, which includes a null stream, so callers must test the
// result.
CEvtSel* CTrkEvtSelection::GetOrCreateEventSet(CStream* stream) {
    CEvtSel* set = FindEventSet(stream);
    return set ? set : AddStreamEntry(stream, nullptr);
}

// Stream and set are read before the removal, since afterwards position i belongs to another entry
// or to none. The map forgets the set before it is deleted. Callers that walk the entries while
// dropping go backwards for the same reason.
void CTrkEvtSelection::DropEntryAt(int i) {
    CStream* stream = m_eventSets.GetKeyAt(i);
    CEvtSel* set = m_eventSets.GetAt(i);
    m_eventSets.RemoveAt(i);
    stream->RemoveAdviseSink(this);
    delete set;
}

int CTrkEvtSelection::RemoveStreamEntry(CStream* stream) {
    // FindIndex can give a position past the end or one held by another stream, so both are
    // checked before the entry is taken as a match.
    const int i = m_eventSets.FindIndex(stream);
    if (i >= m_eventSets.GetCount() || m_eventSets.GetKeyAt(i) != stream)
        return 0;
    DropEntryAt(i);
    return 1;
}

HRESULT CTrkEvtSelection::OnStreamDestroyed(CStream* stream) {
    const int i = m_eventSets.FindIndex(stream);
    if (i >= m_eventSets.GetCount() || m_eventSets.GetKeyAt(i) != stream)
        return S_OK;
    CEvtSel* set = m_eventSets.GetAt(i);
    m_eventSets.RemoveAt(i);
    // The set leaves the stream's event notices (the stream still sends
    // some while it empties); the stream observer stays registered, as the
    // stream refuses changes to that set while it tells it.
    delete set;
    return S_OK;
}

// Ids without a track are passed over, and entries that exist keep their ranges, because
// GetOrCreateEventSet returns them as they are.
void CTrkEvtSelection::AddStreamsOfTracks(const std::vector<std::int32_t>& ids) {
    for (const std::int32_t id : ids) {
        CTrack* track = FindTrack(GetSeq(), id);
        if (!track)
            continue;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s)
            GetOrCreateEventSet(track->GetStreamAt(s));
    }
}

// The target is emptied first, so it must not be the same object as the source. On false it may
// hold only some of the ids; Clone and CreateJournal then discard the copy.
bool CTrkEvtSelection::CopyTrackIds(CSet<std::int32_t>* target, const CSet<std::int32_t>& source) {
    if (!target)
        return false;
    target->RemoveAll();
    for (int i = 0; i < source.GetCount(); ++i)
        if (!target->Add(source.GetAt(i)))
            return false;
    return true;
}

// --- selecting ------------------------------------------------------------------

int CTrkEvtSelection::SelectEvent(CStream* stream, std::int32_t index) {
    // An index outside the stream would later be read as an event.
    if (!stream || index < 0 || index >= stream->GetEventCount())
        return 0;
    // This has to be read before the event is added, since the event itself makes the selection
    // non-empty.
    const bool wasEmpty = IsEmpty();
    CEvtSel* set = GetOrCreateEventSet(stream);
    if (!set || !set->Ranges().AddRange(index, index + 1))
        return 0;
    // When this event completes the stream, the time range is taken from the stream as a whole
    // instead of from the single event.
    if (set->IsWholeStreamSelected()) {
        WidenRangeToStream(stream, wasEmpty ? TRUE : FALSE);
        return 1;
    }
    CXTime start;
    CXTime end;
    GetEventExtent(stream, index, &start, &end, true);
    // New edges are kept relative to the stream's offset. For a stream at 1920 and an event from
    // 2000 to 2120, the base is 1920 and the offsets are 80 and 200, which GetFrom and GetThru sum
    // back to 2000 and 2120.
    const CXTime base = stream->GetAbsOffset();
    if (wasEmpty) {
        m_fromBase = base;
        m_thruBase = base;
        m_fromOffset = start - base;
        m_thruOffset = end - base;
        // Sum answers in the offset's form, so putting both offsets into the form of the event's
        // start makes both edges come back in that form.
        InFormOf(&m_fromOffset, start);
        InFormOf(&m_thruOffset, start);
        return 1;
    }
    // Each edge moves only outwards and on its own. With a range of 2000 to 2120, an event from
    // 2050 to 2400 leaves the start alone and moves the end to 2400.
    if (start < GetFrom()) {
        m_fromBase = base;
        m_fromOffset = start - base;
    }
    if (end.IsAfter(GetThru())) {
        m_thruBase = base;
        m_thruOffset = end - base;
    }
    return 1;
}

int CTrkEvtSelection::DeselectEvent(CStream* stream, std::int32_t index) {
    if (!stream || index < 0 || index >= stream->GetEventCount())
        return 0;
    CEvtSel* set = GetOrCreateEventSet(stream);
    if (!set)
        return 0;
    // This must be decided before the event is removed, as it depends on the ranges still holding
    // it. The range is recomputed for wave and shape events, for a wholly selected stream and for
    // the first or last selected index. Range ends are exclusive: with 2 to 5 and 9 to 12
    // selected, indices 2 and 11 qualify by position and 3 does not.
    bool recompute = false;
    if (set->HasRanges()) {
        const CRangeSet& ranges = set->Ranges();
        const std::uint8_t kind = stream->GetEvent(index)->GetKind();
        recompute = kind == CEvent::WAVE || kind == CEvent::SHAPE || index == ranges[0].start ||
                    index == ranges[ranges.GetCount() - 1].end - 1 || set->IsWholeStreamSelected();
    }
    if (!set->Ranges().RemoveRange(index, index + 1))
        return 0;
    if (recompute)
        RecomputeTimeRange();
    return 1;
}

int CTrkEvtSelection::SelectStream(CStream* stream) {
    // Read before SelectAll, which fills the set; WidenRangeToStream is told whether this stream
    // is the first thing selected.
    const bool wasEmpty = IsEmpty();
    CEvtSel* set = GetOrCreateEventSet(stream);
    if (!set || !set->SelectAll())
        return 0;
    WidenRangeToStream(stream, wasEmpty ? TRUE : FALSE);
    return 1;
}

// The entry stays, only its ranges are emptied, and a stream without an entry already counts as
// done. The overlap with the time range is tested first, so a stream lying wholly outside it
// causes no recomputation. Content that ends exactly at the start edge still counts as
// overlapping.
int CTrkEvtSelection::DeselectStreamEvents(CStream* stream) {
    CEvtSel* set = FindEventSet(stream);
    if (!set)
        return 1;
    CXTime a;
    CXTime b;
    ContentBounds(stream, &a, &b);
    const bool overlapped = a < GetThru() && !(b < GetFrom());
    set->Clear();
    if (overlapped)
        RecomputeTimeRange();
    return 1;
}

// Entries and track ids stay. Whether a set had ranges is noted before it is cleared, and a
// selection that had none keeps its time range as it was.
int CTrkEvtSelection::ClearEvents() {
    bool any = false;
    for (int i = 0; i < m_eventSets.GetCount(); ++i) {
        any = any || m_eventSets.GetAt(i)->Ranges().GetCount() > 0;
        m_eventSets.GetAt(i)->Clear();
    }
    if (any)
        RecomputeTimeRange();
    return 1;
}

namespace {
// The streams of the clip that owns the stream, the stream itself included.
std::vector<CStream*> ClipStreams(CStream* stream) {
    std::vector<CStream*> streams = stream->GetLinkedStreams();
    if (std::find(streams.begin(), streams.end(), stream) == streams.end())
        streams.push_back(stream);
    return streams;
}

// The streams are copied into a list of their own, with null ones left out. A stream without a
// track gives an empty list.
std::vector<CStream*> TrackStreams(CStream* stream) {
    std::vector<CStream*> streams;
    IStreamTrack* track = stream->GetTrack();
    for (std::int32_t i = 0; track && i < track->GetStreamCount(); ++i)
        if (CStream* s = track->GetStreamAt(i))
            streams.push_back(s);
    return streams;
}
}  // namespace

// All streams of the clip are selected first, each widening the time range. Then, if the document
// asks for it, the nodes of the track's shown parameter envelopes within the clip's bounds join
// in.
int CTrkEvtSelection::SelectClip(CStream* stream) {
    if (!stream)
        return 0;
    for (CStream* linked : ClipStreams(stream))
        SelectStream(linked);
    if (!GetDocument() || !GetDocument()->GetSelectEnvelopesWithClips())
        return 1;
    CXTime a;
    CXTime b;
    ContentBounds(stream, &a, &b);
    for (CStream* envelope : TrackStreams(stream)) {
        if (!IsShownParameterEnvelope(envelope) || !InProject(envelope, GetSeq()))
            continue;
        CEvtSel* set = GetOrCreateEventSet(envelope);
        if (!set)
            continue;
        // The span starts as the clip's bounds and is stretched to reach nodes already selected.
        // For a clip from 100 to 200 and selected nodes from 150 to 300, AddEventsInRange is asked
        // for 100 to 300.
        CXTime first(a);
        CXTime last(b);
        if (set->HasRanges()) {
            const CXTime selectedFirst = set->FirstSelectedTime();
            const CXTime selectedLast = set->LastSelectedEnd();
            if (selectedFirst < first)
                first = selectedFirst;
            if (selectedLast.IsAfter(last))
                last = selectedLast;
        }
        set->AddEventsInRange(first, last);
    }
    return 1;
}

int CTrkEvtSelection::DeselectEnvelopeNodesInClip(CStream* stream) {
    if (!stream)
        return 0;
    if (GetDocument() && GetDocument()->GetSelectEnvelopesWithClips()) {
        CXTime a;
        CXTime b;
        ContentBounds(stream, &a, &b);
        for (CStream* envelope : TrackStreams(stream)) {
            CEvtSel* set = IsShownParameterEnvelope(envelope) ? FindEventSet(envelope) : nullptr;
            if (!set)
                continue;
            // Indices are gathered first and removed afterwards, because removing one inside the
            // loop would change the very ranges being walked.
            std::vector<std::int32_t> inside;
            const CRangeSet& ranges = set->Ranges();
            for (int r = 0; r < ranges.GetCount(); ++r) {
                for (std::int32_t i = ranges[r].start; i < ranges[r].end; ++i) {
                    CXTime start;
                    CXTime end;
                    GetEventExtent(envelope, i, &start, &end, true);
                    // A node is taken when it overlaps the clip. For a clip from 100 to 200, a
                    // node that starts at 200 stays selected.
                    if (end.IsAfter(a) && start < b)
                        inside.push_back(i);
                }
            }
            for (const std::int32_t i : inside)
                set->Ranges().RemoveRange(i, i + 1);
        }
    }
    // The clip's own streams come last, so a recomputation started here finds the envelope sets
    // already without these nodes.
    for (CStream* linked : ClipStreams(stream))
        DeselectStreamEvents(linked);
    return 1;
}

// Entries are made first, since only streams with an entry can be selected below. The ids join
// those selected before, but the time range is replaced, not widened: it runs from zero to just
// past the project's end, even for an empty list.
int CTrkEvtSelection::SelectWholeTracks(const std::vector<std::int32_t>& ids) {
    AddStreamsOfTracks(ids);
    const std::set<std::int32_t> wanted(ids.begin(), ids.end());
    for (int i = 0; i < m_eventSets.GetCount(); ++i)
        if (wanted.count(TrackIdOf(m_eventSets.GetKeyAt(i))))
            m_eventSets.GetAt(i)->SelectAll();
    for (const std::int32_t id : ids)
        m_trackIds.Add(id);
    m_fromBase = CXTime(Converter(), std::int32_t{0});
    m_fromOffset = CXTime(Converter(), std::int32_t{0});
    m_thruBase = ProjectEndPlusOne();
    m_thruOffset = CXTime(Converter(), std::int32_t{0});
    return 1;
}

int CTrkEvtSelection::SyncTracksFromFocusedView() {
    // Without a document or a focused view's answer the selection is left as it is. Otherwise the
    // old ids and ranges are cleared before the view's tracks are taken over, and the edges of the
    // time range are not set here.
    IProjectDocument* document = GetDocument();
    std::vector<std::int32_t> viewIds;
    if (!document || !document->GetFocusedViewSelectedTrackIds(&viewIds))
        return 1;
    CSet<std::int32_t> ids(16);
    for (const std::int32_t id : viewIds)
        ids.Add(id);
    m_trackIds.RemoveAll();
    for (int i = 0; i < m_eventSets.GetCount(); ++i)
        m_eventSets.GetAt(i)->Clear();
    for (int k = 0; k < ids.GetCount(); ++k) {
        CTrack* track = FindTrack(GetSeq(), ids.GetAt(k));
        if (!track)
            return 1;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CEvtSel* set = GetOrCreateEventSet(track->GetStreamAt(s));
            if (!set)
                return 1;
            set->SelectAll();
        }
        m_trackIds.Add(ids.GetAt(k));
    }
    return 1;
}

void CTrkEvtSelection::ReselectInTimeRange(const CXTime* from, const CXTime* thru) {
    if (!from || !thru)
        return;
    std::vector<std::int32_t> all;
    if (GetSeq())
        GetSeq()->GetTrackIds(&all, TRUE);
    // Every stream of the project gets an entry, so that streams of a chosen track which had none
    // can take part in the new range.
    AddStreamsOfTracks(all);
    // The tracks are settled before any set is changed: those selected by id and those with
    // selected events. Reselecting can empty a set, and its track would then be missed.
    std::set<std::int32_t> tracks = GetSelectedTracks();
    for (int i = 0; i < m_eventSets.GetCount(); ++i)
        if (m_eventSets.GetAt(i)->HasRanges())
            tracks.insert(TrackIdOf(m_eventSets.GetKeyAt(i)));
    for (int i = 0; i < m_eventSets.GetCount(); ++i)
        if (tracks.count(TrackIdOf(m_eventSets.GetKeyAt(i))))
            m_eventSets.GetAt(i)->SelectInRange(*from, *thru);
    // The sets have just been selected against this same range, so clipping them again is turned
    // off.
    SetTimeRange(from, thru, 0);
}

// Changes only the stream's set and leaves the time range alone. The entry is made even when a
// missing time then makes the call fail.
int CTrkEvtSelection::SelectStreamInRange(CStream* stream, const CXTime* from, const CXTime* thru) {
    CEvtSel* set = GetOrCreateEventSet(stream);
    if (!set || !from || !thru)
        return 0;
    set->SelectInRange(*from, *thru);
    return 1;
}

// Each edge goes wholly into its base, with a zero offset. The offset still has to take the base's
// form, because Sum answers in the offset's form: an edge given in seconds would otherwise come
// back in the form of the plain zero.
void CTrkEvtSelection::SetTimeRange(const CXTime* from, const CXTime* thru, int clip) {
    if (!from || !thru)
        return;
    m_fromBase = *from;
    m_fromOffset = CXTime(Converter(), std::int32_t{0});
    InFormOf(&m_fromOffset, m_fromBase);
    m_thruBase = *thru;
    m_thruOffset = CXTime(Converter(), std::int32_t{0});
    InFormOf(&m_thruOffset, m_thruBase);
    if (clip) {
        const CXTime f = GetFrom();
        const CXTime t = GetThru();
        ClipEventSetsToRange(&f, &t);
    }
}

// Both pointers must be valid, as they are used without a test.
void CTrkEvtSelection::ClipEventSetsToRange(const CXTime* from, const CXTime* thru) {
    for (int i = 0; i < m_eventSets.GetCount(); ++i)
        m_eventSets.GetAt(i)->ClipToRange(*from, *thru);
}

// Exchanging entries only raises the pending flag, so a run of exchanges costs one recomputation
// here. The extents kept meanwhile are dropped in either case.
void CTrkEvtSelection::FlushDeferredRecompute() {
    if (m_recomputePending)
        RecomputeTimeRange();
    m_recomputePending = 0;
    m_knownExtents.clear();
}

int CTrkEvtSelection::DropDeletedTracks() {
    // The position advances only past ids that stay. With ids 3, 5 and 8 and track 5 gone,
    // removing 5 at position 1 brings 8 there. Without a project every id counts as gone.
    for (int k = 0; k < m_trackIds.GetCount();) {
        const std::int32_t id = m_trackIds.GetAt(k);
        if (GetSeq() && GetSeq()->HasTrackId(id)) {
            ++k;
            continue;
        }
        // The next id moves into position k and is examined next.
        m_trackIds.Remove(id);
        for (int i = m_eventSets.GetCount() - 1; i >= 0; --i)
            if (TrackIdOf(m_eventSets.GetKeyAt(i)) == id)
                DropEntryAt(i);
    }
    RecomputeTimeRange();
    return 1;
}

// --- linked clips ------------------------------------------------------------------

bool CTrkEvtSelection::IsOneLinkedDataSelected() {
    // The first selected stream sets the data that all others must have, compared by address. It
    // must itself share its data, and a selection without selected streams gives false.
    CStreamImp* data = nullptr;
    for (int i = 0; i < m_eventSets.GetCount(); ++i) {
        CStream* stream = m_eventSets.GetKeyAt(i);
        if (!IsStreamSelected(stream))
            continue;
        if (!data) {
            if (!SharesData(stream))
                return false;
            data = stream->GetData();
        } else if (stream->GetData() != data) {
            return false;
        }
    }
    return data != nullptr;
}

// One selected stream with shared data is enough, whatever else is selected.
bool CTrkEvtSelection::IsAnyLinkedClipSelected() {
    for (int i = 0; i < m_eventSets.GetCount(); ++i) {
        CStream* stream = m_eventSets.GetKeyAt(i);
        if (SharesData(stream) && IsStreamSelected(stream))
            return true;
    }
    return false;
}

void CTrkEvtSelection::SelectLinkedClips() {
    CStream* first = nullptr;
    for (int i = 0; i < m_eventSets.GetCount() && !first; ++i)
        if (IsStreamSelected(m_eventSets.GetKeyAt(i)))
            first = m_eventSets.GetKeyAt(i);
    if (!first || !SharesData(first))
        return;
    // The owners are gathered before any is selected, so the data's own set is no longer being
    // walked when SelectStream begins to add entries. Owners without a stream, in another project
    // or already selected are left out.
    std::vector<CStream*> owners;
    const CSet<IStreamDataOwner*>* set = first->GetDataOwners();
    for (int i = 0; i < set->GetCount(); ++i)
        if (CStream* owner = set->GetAt(i)->GetOwnerStream())
            owners.push_back(owner);
    for (CStream* owner : owners)
        if (InProject(owner, GetSeq()) && !IsStreamSelected(owner))
            SelectStream(owner);
}

// --- copies and the journal's share -----------------------------------------------

CSelection* CTrkEvtSelection::Clone(CSeq* seq) {
    if (!seq)
        return nullptr;
    // The copy is held by a unique_ptr until it is complete, so each failing return destroys it
    // together with the entries it already has. Its entries have the same streams as keys,
    // whichever project it is made for.
    std::unique_ptr<CTrkEvtSelection> copy(new (std::nothrow) CTrkEvtSelection(seq, GetDocument()));
    if (!copy || !CopyTrackIds(&copy->m_trackIds, m_trackIds))
        return nullptr;
    copy->CopyTimesFrom(*this);
    copy->m_recomputePending = m_recomputePending;
    for (int i = 0; i < m_eventSets.GetCount(); ++i) {
        CStream* stream = m_eventSets.GetKeyAt(i);
        std::unique_ptr<CEvtSel> set(m_eventSets.GetAt(i)->Clone());
        if (!set || !copy->m_eventSets.Add(stream, set.get()))
            return nullptr;
        // From here the copy's map owns the set; before, a failed Add would have left it to the
        // unique_ptr.
        set.release();
        if (!stream->AddAdviseSink(copy.get()))
            return nullptr;
    }
    return copy.release();
}

// The two outputs are written only on success. The working copy belongs to the journal's private
// project, and its entries refer to the duplicated streams instead of the originals.
BOOL CTrkEvtSelection::CreateJournal(CDuperSwapper** journalOut, CSelection** workingOut) {
    if (!journalOut || !workingOut)
        return FALSE;
    CSeq* seq = GetSeq();
    CDuperSwapper* journal = CDuperSwapper::Create(seq, this);
    if (!journal)
        return FALSE;
    std::unique_ptr<CTrkEvtSelection> working(
        new (std::nothrow) CTrkEvtSelection(journal->GetPrivateSeq(), GetDocument()));
    // The working copy keeps every id, also those the project lost meanwhile.
    bool ok = working && CopyTrackIds(&working->m_trackIds, m_trackIds);
    // Ids without a track in the project are also removed from this selection here, and that stays
    // so even if a later step fails.
    for (int k = 0; ok && k < m_trackIds.GetCount();) {
        const std::int32_t id = m_trackIds.GetAt(k);
        if (!seq->HasTrackId(id)) {
            // The next id moves into position k.
            m_trackIds.Remove(id);
            continue;
        }
        ok = journal->DupeTrack(id, nullptr) != FALSE;
        ++k;
    }
    // Only streams with selected events are duplicated; duplicating moves the
    // journal's own copy of this selection, never this selection's sets.
    CSelectedStreamIterator streams(seq, m_eventSets, 0);
    CStream* stream = nullptr;
    CEvtSel* set = nullptr;
    while (ok && streams.Next(&stream, &set)) {
        if (!set->HasRanges())
            continue;
        CStream* duplicate = nullptr;
        ok = journal->DupeStream(stream, &duplicate) && duplicate &&
             working->AddStreamEntry(duplicate, &set->Ranges()) != nullptr;
    }
    if (!ok) {
        // The working copy goes first: its destructor unregisters it from the duplicated streams,
        // which must still exist then, so the journal that made them is destroyed after it.
        working.reset();
        CDuperSwapper::Destroy(journal);
        return FALSE;
    }
    // Values are copied; the working times keep the private project's
    // converter. A pending recomputation stays with this selection.
    working->CopyTimesFrom(*this);
    *journalOut = journal;
    *workingOut = working.release();
    return TRUE;
}

void CTrkEvtSelection::ReplaceStream(CStream* oldStream, CStream* newStream) {
    if (!oldStream || !newStream || oldStream == newStream)
        return;
    // An old stream without an entry gets an empty one, so on success the new stream always ends
    // up with a set.
    CEvtSel* set = GetOrCreateEventSet(oldStream);
    if (!set)
        return;
    // A set the new stream had is replaced, not leaked beside the moved one.
    RemoveStreamEntry(newStream);
    // The set is entered under the new stream before the old key goes, so a failure leaves it with
    // the old stream. RemoveKey is used instead of dropping the entry, because the set lives on
    // under its new key.
    if (!newStream->AddAdviseSink(this))
        return;
    if (!m_eventSets.Add(newStream, set)) {
        newStream->RemoveAdviseSink(this);
        return;
    }
    oldStream->RemoveAdviseSink(this);
    m_eventSets.RemoveKey(oldStream);
    set->RebindStream(oldStream, newStream);
}

// Hands over the set itself, not a copy. The target must have no entry for the receiving stream.
// This selection lets go only after the target has registered and stored the set, so on false the
// set still belongs here.
bool CTrkEvtSelection::HandEntryTo(CTrkEvtSelection* target, CStream* from, CStream* to) {
    const int i = m_eventSets.FindIndex(from);
    if (i >= m_eventSets.GetCount() || m_eventSets.GetKeyAt(i) != from)
        return false;
    CEvtSel* set = m_eventSets.GetAt(i);
    if (!to->AddAdviseSink(target))
        return false;
    if (!target->m_eventSets.Add(to, set)) {
        to->RemoveAdviseSink(target);
        return false;
    }
    m_eventSets.RemoveAt(i);
    from->RemoveAdviseSink(this);
    if (from != to)
        set->RebindStream(from, to);
    return true;
}

// The set must be this selection's own entry and the target another selection. Unlike HandEntryTo
// this copies the ranges, and the old entry is removed only once the target has its own. The
// bounds are compared first, while the set still exists.
void CTrkEvtSelection::MoveStreamEntry(CTrkEvtSelection* target, CStream* stream, CEvtSel* set,
                                       BOOL recompute) {
    if (recompute) {
        CXTime a;
        CXTime b;
        ContentBounds(stream, &a, &b);
        if (a < GetThru() && b.IsAfter(GetFrom()))
            m_recomputePending = 1;
        if (target->WidenRangeToEventSet(set))
            target->m_recomputePending = 1;
    }
    // A stale set the target kept for the stream gives way to the moving one.
    target->RemoveStreamEntry(stream);
    if (target->AddStreamEntry(stream, &set->Ranges()))
        RemoveStreamEntry(stream);
}

void CTrkEvtSelection::ExchangeStreamEntries(CSelection* other, CStream* a, CStream* b,
                                             BOOL recompute) {
    // A selection of another type, this selection itself or a null first stream leaves everything
    // unchanged.
    auto* peer = dynamic_cast<CTrkEvtSelection*>(other);
    if (!peer || peer == this || !a)
        return;
    if (!b) {
        // One stream moved between the projects: its set follows it.
        if (CEvtSel* x = FindEventSet(a))
            MoveStreamEntry(peer, a, x, recompute);
        else if (CEvtSel* y = peer->FindEventSet(a))
            peer->MoveStreamEntry(this, a, y, recompute);
        return;
    }
    // The usual pairing is the first stream here and the second with the peer. Only when neither
    // has a set is the reverse tried, so the call works whichever way round the streams are given.
    CStream* keyThis = a;
    CStream* keyOther = b;
    CEvtSel* x = FindEventSet(a);
    CEvtSel* y = peer->FindEventSet(b);
    if (!x && !y) {
        keyThis = b;
        keyOther = a;
        x = FindEventSet(b);
        y = peer->FindEventSet(a);
        if (!x && !y)
            return;
    }
    if (x && y) {
        // The streams exchanged their events: the selected indices follow.
        x->SwapContents(y, keyThis, true);
        if (recompute && WidenRangeToEventSet(x))
            m_recomputePending = 1;
        if (recompute && peer->WidenRangeToEventSet(y))
            peer->m_recomputePending = 1;
    } else if (x) {
        // Only this side has a set, so it moves to the peer under the peer's stream. After the
        // handover the pointer is still valid, and the peer widens its own range with it.
        if (HandEntryTo(peer, keyThis, keyOther) && recompute && peer->WidenRangeToEventSet(x))
            peer->m_recomputePending = 1;
    } else if (peer->HandEntryTo(this, keyOther, keyThis) && recompute &&
               WidenRangeToEventSet(y)) {
        m_recomputePending = 1;
    }
}

void CTrkEvtSelection::SwapTimeRange(CSelection* other) {
    m_knownExtents.clear();
    auto* peer = dynamic_cast<CTrkEvtSelection*>(other);
    if (!peer || peer == this)
        return;
    // Bases and offsets are exchanged part by part, so each edge keeps its division into base and
    // offset.
    CXTime* mine[] = {&m_fromBase, &m_fromOffset, &m_thruBase, &m_thruOffset};
    CXTime* theirs[] = {&peer->m_fromBase, &peer->m_fromOffset, &peer->m_thruBase,
                        &peer->m_thruOffset};
    // Both fields end in the form the other selection's field had; each
    // converts with its own converter, which stays.
    for (int i = 0; i < 4; ++i) {
        if (theirs[i]->IsTickForm()) {
            // The own value is read before it is overwritten. If mine is 2 seconds, equal to 3840
            // ticks by its converter, and theirs is 960 ticks, mine becomes 960 ticks and theirs
            // 3840 ticks.
            const std::int64_t held = mine[i]->GetTicks64();
            mine[i]->SetRawValue(theirs[i]->GetRawValue());
            *theirs[i] = CXTime(theirs[i]->GetConverter(), held);
        } else {
            const double held = mine[i]->GetSeconds();
            mine[i]->SetRawValue(theirs[i]->GetRawValue());
            // A time in seconds form has the bits of its double as raw value, so the held seconds
            // are stored bit for bit, without conversion.
            theirs[i]->SetRawValue(std::bit_cast<std::uint64_t>(held));
        }
    }
}

namespace {

// Writes a range upkeep key, or compares one with a key written before.
struct UpkeepKeySink {
    void operator()(std::uint64_t value) {
        // One of out and expected must be set. While comparing, the first difference ends the
        // work: later values are ignored and the position stays put.
        if (out) {
            out->push_back(value);
        } else if (same) {
            same = at < expected->size() && (*expected)[at] == value;
            ++at;
        }
    }
    // A block of bytes, held in whole words.
    void operator()(const void* data, std::size_t bytes) {
        // Sizes are rounded up to whole words: 12 bytes take (12 + 7) / 8 = 2 words. The words are
        // zeroed before the copy, so the unused tail has a fixed value.
        const std::size_t words = (bytes + 7) / 8;
        if (out) {
            const std::size_t at0 = out->size();
            out->resize(at0 + words, 0);
            if (bytes)
                std::memcpy(out->data() + at0, data, bytes);
        } else if (same) {
            same = at + words <= expected->size() &&
                   (bytes == 0 || std::memcmp(expected->data() + at, data, bytes) == 0);
            at += words;
        }
    }
    std::vector<std::uint64_t>* out = nullptr;
    const std::vector<std::uint64_t>* expected = nullptr;
    std::size_t at = 0;
    bool same = true;
};

}  // namespace

template <typename Sink>
void CTrkEvtSelection::WriteRangeUpkeepKey(Sink& sink) const {
    // Writing and comparing share this one walk, so their order cannot drift apart. Each list is
    // preceded by its count, which keeps lists of different lengths from being read as one
    // another. Streams and converters enter by address, so a key means something only while those
    // objects live.
    const CXTime* times[] = {&m_fromBase, &m_fromOffset, &m_thruBase, &m_thruOffset};
    for (const CXTime* time : times) {
        sink(time->GetRawValue());
        sink(reinterpret_cast<std::uintptr_t>(time->GetConverter()));
    }
    sink(static_cast<std::uint32_t>(m_recomputePending));
    sink(static_cast<std::uint32_t>(s_timeRangeLocked));
    sink(static_cast<std::uint64_t>(m_trackIds.GetCount()));
    for (int i = 0; i < m_trackIds.GetCount(); ++i)
        sink(static_cast<std::uint32_t>(m_trackIds.GetAt(i)));
    sink(static_cast<std::uint64_t>(m_eventSets.GetCount()));
    for (int i = 0; i < m_eventSets.GetCount(); ++i) {
        CStream* stream = m_eventSets.GetKeyAt(i);
        const CEvtSel* set = m_eventSets.GetAt(i);
        sink(reinterpret_cast<std::uintptr_t>(stream));
        sink(reinterpret_cast<std::uintptr_t>(set->GetStream()));
        sink(static_cast<std::uint32_t>(stream->GetEventCount()));
        sink(stream->GetAbsOffset().GetRawValue());
        sink(stream->GetStart().GetRawValue());
        sink(stream->GetLength().GetRawValue());
        const CRangeSet& ranges = set->Ranges();
        sink(static_cast<std::uint64_t>(ranges.GetCount()));
        // The ranges go in as one block of memory, starting at the first element, which an empty
        // set does not have.
        if (ranges.GetCount() > 0)
            sink(ranges.ElementAt(0),
                 static_cast<std::size_t>(ranges.GetCount()) * ranges.GetElementSize());
    }
}

void CTrkEvtSelection::GetRangeUpkeepKey(std::vector<std::uint64_t>* key) const {
    key->clear();
    UpkeepKeySink sink;
    sink.out = key;
    WriteRangeUpkeepKey(sink);
}

bool CTrkEvtSelection::MatchesRangeUpkeepKey(const std::vector<std::uint64_t>& key) const {
    UpkeepKeySink sink;
    sink.expected = &key;
    WriteRangeUpkeepKey(sink);
    // The position is checked as well, since a longer key could begin with the same words: 20
    // matching words against a key of 25 is no match.
    return sink.same && sink.at == key.size();
}

// Holds the times, the track ids and the pending flag. The event sets are not part of it.
CTrkEvtSelection::RangeUpkeepResult CTrkEvtSelection::GetRangeUpkeepResult() const {
    RangeUpkeepResult result;
    result.times[0] = m_fromBase;
    result.times[1] = m_fromOffset;
    result.times[2] = m_thruBase;
    result.times[3] = m_thruOffset;
    for (int i = 0; i < m_trackIds.GetCount(); ++i)
        result.trackIds.push_back(m_trackIds.GetAt(i));
    result.pending = m_recomputePending;
    return result;
}

// The event sets are left as they are. On false the times and the flag have already been replaced
// and the track ids are incomplete.
bool CTrkEvtSelection::SetRangeUpkeepResult(const RangeUpkeepResult& result) {
    m_fromBase = result.times[0];
    m_fromOffset = result.times[1];
    m_thruBase = result.times[2];
    m_thruOffset = result.times[3];
    m_recomputePending = result.pending;
    m_trackIds.RemoveAll();
    for (const std::int32_t id : result.trackIds)
        if (!m_trackIds.Add(id))
            return false;
    return true;
}

// --- shorthands --------------------------------------------------------------------

std::set<std::int32_t> CTrkEvtSelection::GetSelectedTracks() const {
    std::set<std::int32_t> ids;
    for (int i = 0; i < m_trackIds.GetCount(); ++i)
        ids.insert(m_trackIds.GetAt(i));
    return ids;
}

// Changes the id list alone; entries, selected events and the time range stay as they are.
void CTrkEvtSelection::SelectTrackId(std::int32_t id, BOOL select) {
    if (select)
        m_trackIds.Add(id);
    else
        m_trackIds.Remove(id);
}

// The list is a copy, so a caller can change the selection while walking it.
std::vector<CStream*> CTrkEvtSelection::GetStreams() const {
    std::vector<CStream*> streams;
    streams.reserve(static_cast<std::size_t>(m_eventSets.GetCount()));
    for (int i = 0; i < m_eventSets.GetCount(); ++i)
        streams.push_back(m_eventSets.GetKeyAt(i));
    return streams;
}

// Asks for selected events only, whereas IsStreamSelected also accepts a stream through its track
// and the time range.
BOOL CTrkEvtSelection::HasSelectedEvents(CStream* stream) const {
    const CEvtSel* set = FindEventSet(stream);
    return set && set->HasRanges() ? TRUE : FALSE;
}

BOOL CTrkEvtSelection::IsEventInSelection(CStream* stream, std::int32_t index) const {
    const CEvtSel* set = FindEventSet(stream);
    return set && set->IsEventSelected(stream, index, nullptr, nullptr) ? TRUE : FALSE;
}

// Null means no entry; an entry without selected events gives an empty set. The pointer refers
// into the entry and is valid only until that entry is dropped.
const CRangeSet* CTrkEvtSelection::GetEventSet(CStream* stream) const {
    const CEvtSel* set = FindEventSet(stream);
    return set ? &set->Ranges() : nullptr;
}
