// CTrkEvtSelection: selecting whole tracks, narrowing the selection with
// event filter 0, the track, stream, event and kind tests that menus, views
// and commands ask, and the walks over the selected tracks, streams and
// events through which the edit commands change the project.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "interfaces/project_document.h"
#include "interfaces/stream_track.h"
#include "interfaces/time_convert.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "ui/commands/event_filters.h"
#include "ui/commands/evt_sel.h"
#include "ui/commands/selection.h"
#include "ui/commands/selection_lookup.h"
#include "ui/commands/stream_index.h"

using selection_lookup::FindTrack;
using selection_lookup::SharesData;
using selection_lookup::TrackIdOf;

namespace {

// The layer a stream's clip lies on while its track shows layers; 0 otherwise.
std::uint32_t WalkLayerOf(CStream* stream) { return static_cast<std::uint32_t>(std::max(StreamHasLayer(stream), 0)); }

// A MIDI track whose output port the engine reports as not usable (a device
// on the port that is not open).
bool WalkPortUnavailable(CTrack* track) {
    // Audio and special tracks are answered before the strip is asked, so they do not count as
    // having an unavailable port.
    if (track->IsAudioTrack() || track->IsSpecial())
        return false;
    std::int32_t availability = 0;
    // Only a query that succeeds with S_OK and reports 0 counts as unavailable. A failed query
    // leaves availability at 0 as well, so the result code has to be tested first.
    return track->GetStrip().GetOutputMidiDevice(&availability) == S_OK && availability == 0;
}

// A stream whose loop settings loop it or carry a second loop value.
bool WalkIsLoopClip(CStream* stream) {
    // Also establishes that the stream and its loop remix are not null, which the two tests below
    // rely on when they dereference GetLoopRemix().
    return stream && stream->GetLoopRemix() &&
           (stream->IsLoopEnabled() || stream->GetLoopValue() != 0);
}

// A loop clip whose remix does have audio. WalkIsMidiLoop is its complement among loop clips, so a
// stream that does not loop fails both tests.
bool WalkIsAudioLoop(CStream* stream) {
    return WalkIsLoopClip(stream) && !stream->GetLoopRemix()->HasNoAudio();
}

bool WalkIsMidiLoop(CStream* stream) {
    return WalkIsLoopClip(stream) && stream->GetLoopRemix()->HasNoAudio();
}

// Whether some entry (stream, event set) passes the test, in dictionary order.
template <typename EntryTest>
bool WalkAnyEntry(const CDict<CStream*, CEvtSel*>& sets, EntryTest test) {
    // Stops at the first entry that passes, and an empty dictionary gives false. Callers asking
    // whether all entries qualify therefore negate the opposite test and check for an empty
    // selection themselves.
    for (int i = 0; i < sets.GetCount(); ++i)
        if (test(sets.GetKeyAt(i), sets.GetAt(i)))
            return true;
    return false;
}

// Whether an event index lies in one of the runs, which are half-open. With runs [2,5) and [8,10),
// index 6 finds the run starting at 2 and fails because 6 is not below 5, while index 8 finds the
// second run and passes.
bool WalkHoldsIndex(const CRangeSet& ranges, std::int32_t index) {
    const int k = ranges.FindLastStartingAtOrBefore(index);
    return k >= 0 && index < ranges[k].end;
}

}  // namespace

// One event walk's state for the stream in hand.
struct CTrkEvtSelection::EventWalk {
    IForEachEvent* visitor = nullptr;
    bool locked = false;
    // When false, PassesBounds lets every event through and StartStream leaves the inside range
    // empty. It must be set before StartStream, which reads it.
    bool boundsTest = true;
    // Tells WalkEvents that the stream has to be sorted again once its walk is over.
    bool modified = false;
    // The stream's window in 1/65536 ticks.
    std::int64_t windowStart = 0;
    std::int64_t windowEnd = 0;
    // The events of [insideFirst, insideEnd) start inside the window (the
    // stream's events are in time order); empty once the visitor changed
    // the stream.
    std::int32_t insideFirst = 0;
    std::int32_t insideEnd = 0;

    void StartStream(CStream* stream, const CXTime& a, const CXTime& b) {
        windowStart = a.GetTicks64();
        windowEnd = b.GetTicks64();
        modified = false;
        insideFirst = insideEnd = 0;
        // The two searches give an index range that spares most events a read of their time. The
        // max keeps the range from running backwards when the second search lands below the first.
        if (boundsTest) {
            insideFirst = stream->FindEventIndex(a, false);
            insideEnd = std::max(insideFirst, stream->FindEventIndex(b, false));
        }
    }
    // After an edit the cached indexes may name other events, so the range is emptied. From then
    // on PassesBounds decides by the times read from the stream, which is slower but does not
    // depend on old positions.
    void MarkModified() {
        modified = true;
        insideFirst = insideEnd = 0;
    }
    // The event lies in the window: audio and shape events by their whole
    // span, every other event by its time.
    bool PassesBounds(CStream* stream, std::int32_t index) const {
        // The index comparison comes first because it needs no event read. The fallback is still
        // needed in an unchanged stream, for a clip that starts before the window and extends into
        // it.
        return !boundsTest || (index >= insideFirst && index < insideEnd) ||
               ReachesIntoWindow(stream, index);
    }
    bool ReachesIntoWindow(CStream* stream, std::int32_t index) const {
        std::int64_t at = 0;
        const CEvent* event = stream->ReadEvent(index, &at);
        // For kinds without a span here the reach stays equal to the event's time, so the final
        // test becomes a plain check that the time lies from the window's start up to, but not
        // including, its end.
        std::int64_t reach = at;
        const std::uint8_t kind = event->GetKind();
        if (kind == CEvent::WAVE || kind == CEvent::SHAPE) {
            CXTime end(stream->GetConverter(), at);
            end += event->GetDuration(stream->GetConverter(), false);
            reach = end.GetTicks64();
        }
        // The start of the window is inclusive even for an event's end. In a window of 1000 to
        // 2000, a wave event from 800 to 1000 passes since 1000 >= 1000, while an event at 2000
        // fails.
        return reach >= windowStart && at < windowEnd;
    }
    // While the time-range lock is set, only events that pass filter 0.
    bool PassesFilter(CStream* stream, std::int32_t index) const {
        return !locked || EventPassesFilter(0, stream->ReadEvent(index));
    }
};

// --- selecting tracks ---------------------------------------------------------------

void CTrkEvtSelection::SelectTrack(std::int32_t trackId, BOOL select, std::uint32_t minLayer,
                                   std::uint32_t maxLayer) {
    // An unknown id returns before anything is touched, so a leftover id in m_trackIds is not
    // cleared here. CheckTrackSelected and ForEachSelectedTrack do that.
    CTrack* track = FindTrack(GetSeq(), trackId);
    if (!track)
        return;
    // Both directions take the id out first. Selecting adds it again as the last step, after the
    // event sets are filled, and deselecting leaves it out.
    m_trackIds.Remove(trackId);
    if (select) {
        const CXTime from = GetFrom();
        const CXTime thru = GetThru();
        // Neither time is before the other, so From and Thru coincide and the range is empty. It
        // is widened to run from 0 to one past the project end, because selecting events in an
        // empty range would not cover the track.
        if (!(from < thru) && !(thru < from)) {
            m_fromBase = CXTime(Converter(), std::int32_t{0});
            m_fromOffset = CXTime(Converter(), std::int32_t{0});
            m_thruBase = ProjectEndPlusOne();
            m_thruOffset = CXTime(Converter(), std::int32_t{0});
        }
    }
    // Read again because the widening above may have replaced both ends.
    const CXTime from = GetFrom();
    const CXTime thru = GetThru();
    for (std::int32_t s = track->GetStreamCount() - 1; s >= 0; --s) {
        CStream* stream = track->GetStreamAt(s);
        if (!stream || TrackIdOf(stream) != trackId)
            continue;
        const std::uint32_t layer = WalkLayerOf(stream);
        // A stream outside the layer limits loses its entry whether the track is being selected or
        // deselected. With both limits at 1, a stream on layer 0 is dropped, and so is one whose
        // track shows no layers, since that counts as layer 0.
        if (layer < minLayer || layer > maxLayer) {
            RemoveStreamEntry(stream);
            continue;
        }
        // The set is fetched or created for deselecting too, so a deselected stream can keep an
        // entry with no selected events. Tests that look at entries without asking for ranges
        // still see such a stream.
        CEvtSel* set = GetOrCreateEventSet(stream);
        if (!set)
            continue;
        if (select)
            set->SelectInRange(from, thru);
        else
            set->Clear();
    }
    if (select)
        m_trackIds.Add(trackId);
}

// A track counts through its own id or through selected events in one of its streams; eventsOnly
// leaves out the first way. An entry whose stream has become empty does not count, even if its set
// still holds ranges.
BOOL CTrkEvtSelection::IsTrackInSelection(std::int32_t trackId, BOOL eventsOnly) const {
    if (!eventsOnly && m_trackIds.Contains(trackId))
        return TRUE;
    for (int i = 0; i < m_eventSets.GetCount(); ++i) {
        CStream* stream = m_eventSets.GetKeyAt(i);
        if (TrackIdOf(stream) == trackId && stream->GetEventCount() > 0 &&
            m_eventSets.GetAt(i)->HasRanges())
            return TRUE;
    }
    return FALSE;
}

// Unlike IsTrackInSelection this may change the selection: an id the sequence no longer knows is
// removed before the question is answered. Without a sequence the id is removed as well.
BOOL CTrkEvtSelection::CheckTrackSelected(std::int32_t trackId, BOOL eventsOnly) {
    if (!GetSeq() || !GetSeq()->HasTrackId(trackId))
        m_trackIds.Remove(trackId);
    return IsTrackInSelection(trackId, eventsOnly);
}

// --- filter 0 -------------------------------------------------------------------------

void CTrkEvtSelection::SelectByFilter() {
    IEventFilters* filters = GetEventFilters();
    // When the sheet returns false the selection stays as it was and no notice is sent.
    if (!filters || !filters->RunSelectionFilterSheet(GetDocument()))
        return;
    for (int k = 0; k < m_eventSets.GetCount(); ++k) {
        CStream* stream = m_eventSets.GetKeyAt(k);
        CRangeSet& ranges = m_eventSets.GetAt(k)->Ranges();
        // Only narrows the selection, since an unselected event is skipped even if it passes the
        // filter. Removing an index may split a run in two, which does no harm because
        // WalkHoldsIndex searches the runs again for each index.
        for (std::int32_t i = stream->GetEventCount() - 1; i >= 0; --i)
            if (WalkHoldsIndex(ranges, i) && !EventPassesFilter(0, stream->ReadEvent(i)))
                ranges.RemoveRange(i, i + 1);
    }
    if (GetDocument())
        GetDocument()->NotifySelectionChanged(0);
}

// Makes the selection agree with filter 0 in both directions: selected events that fail are
// dropped, and passing events inside From..Thru are added. It works only on streams that already
// have an entry, and it sends no selection notice itself.
void CTrkEvtSelection::ApplyFilterInTimeRange() {
    if (IsEmpty())
        return;
    const CXTime from = GetFrom();
    const CXTime thru = GetThru();
    for (int k = 0; k < m_eventSets.GetCount(); ++k) {
        CStream* stream = m_eventSets.GetKeyAt(k);
        // A track selected by its id is enough here, so a stream whose set is still empty is also
        // processed and can gain events.
        if (!IsTrackInSelection(TrackIdOf(stream), FALSE))
            continue;
        CRangeSet& ranges = m_eventSets.GetAt(k)->Ranges();
        const std::int32_t first = stream->FindEventIndex(from, true);
        const std::int32_t last = stream->FindEventIndex(thru, true);
        for (std::int32_t i = stream->GetEventCount() - 1; i >= 0; --i) {
            const bool passes = EventPassesFilter(0, stream->ReadEvent(i));
            // An event that is already selected is judged by the filter alone, so one outside
            // From..Thru stays selected if it passes. The time range limits additions only: with
            // first 4 and last 9, index 4 can be added and index 9 cannot.
            if (WalkHoldsIndex(ranges, i)) {
                if (!passes)
                    ranges.RemoveRange(i, i + 1);
            } else if (passes && first <= i && i < last) {
                ranges.AddRange(i, i + 1);
            }
        }
    }
}

// --- track tests ---------------------------------------------------------------------

bool CTrkEvtSelection::IsAnyTrackSelected() {
    CSeq* seq = GetSeq();
    if (!seq)
        return false;
    // The track ids behind selected events are gathered once, so the loop over tracks needs a
    // lookup for each track and not a pass over all entries.
    std::set<std::int32_t> withEvents;
    for (int i = 0; i < m_eventSets.GetCount(); ++i)
        if (m_eventSets.GetAt(i)->HasRanges())
            withEvents.insert(TrackIdOf(m_eventSets.GetKeyAt(i)));
    // Goes through the sequence's own tracks and not the id list, so an id left behind by a
    // deleted track does not make the answer true.
    const std::int32_t count = seq->GetTrackCount(TRUE);
    for (std::int32_t p = 0; p < count; ++p) {
        const std::int32_t id = seq->GetTrackIdAt(p);
        if (m_trackIds.Contains(id) || withEvents.count(id))
            return true;
    }
    return false;
}

BOOL CTrkEvtSelection::ForEachSelectedTrack(IForEachTrack* visitor) {
    if (!visitor)
        return FALSE;
    // The ids are copied before the first visit, so a visitor may change the selection without
    // disturbing the walk. The set also merges a track selected both by id and by its events into
    // one visit.
    std::set<std::int32_t> ids;
    for (int i = 0; i < m_eventSets.GetCount(); ++i)
        if (m_eventSets.GetAt(i)->HasRanges())
            ids.insert(TrackIdOf(m_eventSets.GetKeyAt(i)));
    for (int i = 0; i < m_trackIds.GetCount(); ++i)
        ids.insert(m_trackIds.GetAt(i));
    // Tracks are visited from the highest id to the lowest. Each is looked up just before its
    // visit, so a track deleted by an earlier visit is passed over and its id dropped.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        CTrack* track = FindTrack(GetSeq(), *it);
        if (!track) {
            m_trackIds.Remove(*it);
            continue;
        }
        // FALSE tells the caller that the visitor stopped the walk, or that there was no visitor.
        // An empty selection returns TRUE.
        if (visitor->Visit(this, track) == IForEachTrack::kStop)
            return FALSE;
    }
    return TRUE;
}

bool CTrkEvtSelection::HasSelectedAudioTracks() {
    if (CSeq* seq = GetSeq()) {
        const std::int32_t count = seq->GetTrackCount(FALSE);
        for (std::int32_t p = 0; p < count; ++p) {
            CTrack* track = nullptr;
            // A failed fetch ends only this first search, by track id. The search through selected
            // events below still runs.
            if (FAILED(seq->GetTrack(p, &track)) || !track)
                break;
            if (track->IsAudioTrack() && m_trackIds.Contains(track->GetTrackId()))
                return true;
        }
    }
    // A track whose id is not selected still counts when one of its streams has selected events.
    // Entries without ranges and streams without a track are passed over.
    return WalkAnyEntry(m_eventSets, [](CStream* stream, const CEvtSel* set) {
        return set->HasRanges() && stream->GetTrack() && stream->GetTrack()->IsAudioTrack();
    });
}

bool CTrkEvtSelection::HasSelectedMidiTracks() {
    if (CSeq* seq = GetSeq()) {
        const std::int32_t count = seq->GetTrackCount(TRUE);
        for (std::int32_t p = 0; p < count; ++p) {
            CTrack* track = nullptr;
            if (FAILED(seq->GetTrack(p, &track)) || !track)
                break;
            if (!track->IsAudioTrack() && m_trackIds.Contains(track->GetTrackId()))
                return true;
        }
    }
    // The counterpart of the second search in HasSelectedAudioTracks. A stream without a track
    // counts as neither audio nor MIDI, so both tests check the track pointer first.
    return WalkAnyEntry(m_eventSets, [](CStream* stream, const CEvtSel* set) {
        return set->HasRanges() && stream->GetTrack() && !stream->GetTrack()->IsAudioTrack();
    });
}

bool CTrkEvtSelection::HasSelectedTracksWithUnavailablePort() {
    CSeq* seq = GetSeq();
    const std::int32_t count = seq ? seq->GetTrackCount(TRUE) : 0;
    for (std::int32_t p = 0; p < count; ++p) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(p, &track)) || !track)
            break;
        // Only tracks selected by id count; selected events alone do not make this true, unlike in
        // the two tests above.
        if (WalkPortUnavailable(track) && m_trackIds.Contains(track->GetTrackId()))
            return true;
    }
    return false;
}

BOOL CTrkEvtSelection::HasSynthInputTrack() {
    CSeq* seq = GetSeq();
    const std::int32_t count = seq ? seq->GetTrackCount(FALSE) : 0;
    for (std::int32_t p = 0; p < count; ++p) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(p, &track)) || !track)
            break;
        // Goes through IsTrackInSelection, so selected events on the track are enough even when
        // its id is not selected.
        if (track->IsSynthInput() && IsTrackInSelection(track->GetTrackId(), FALSE))
            return TRUE;
    }
    return FALSE;
}

// --- stream and event tests ------------------------------------------------------------

bool CTrkEvtSelection::HasSelectedAutomation() {
    // Having an entry is enough here, with or without selected events. HasOnlyAutomationSelected
    // counts entries the same way.
    return WalkAnyEntry(m_eventSets, [](CStream* stream, const CEvtSel*) {
        return stream->GetStreamClass() == CStream::kClassAutomation;
    });
}

bool CTrkEvtSelection::HasOnlyAutomationSelected() {
    // The count check is needed because an empty dictionary has no entry that contradicts the
    // claim and would otherwise give true.
    return m_eventSets.GetCount() > 0 && !WalkAnyEntry(m_eventSets, [](CStream* stream, const CEvtSel*) {
        return stream->GetStreamClass() != CStream::kClassAutomation;
    });
}

bool CTrkEvtSelection::HasSelectedAudioLoops() {
    return WalkAnyEntry(m_eventSets, [](CStream* stream, const CEvtSel* set) {
        return set->HasRanges() && WalkIsAudioLoop(stream);
    });
}

bool CTrkEvtSelection::HasOnlyAudioLoops() {
    // Entries without selected events or without a primary stream do not
    // count against it.
    return m_eventSets.GetCount() > 0 && !WalkAnyEntry(m_eventSets, [](CStream* stream, const CEvtSel* set) {
        // Judged by the primary linked stream, whereas HasSelectedAudioLoops looks at the entry's
        // own stream.
        CStream* primary = set->HasRanges() ? stream->FindPrimaryLinkedStream() : nullptr;
        return primary && !WalkIsAudioLoop(primary);
    });
}

bool CTrkEvtSelection::HasSelectedMidiLoops() {
    return WalkAnyEntry(m_eventSets, [](CStream* stream, const CEvtSel* set) {
        return set->HasRanges() && WalkIsMidiLoop(stream);
    });
}

bool CTrkEvtSelection::HasOnlyMidiLoops() {
    if (m_eventSets.GetCount() == 0)
        return false;
    const bool otherSelected = WalkAnyEntry(m_eventSets, [](CStream* stream, const CEvtSel* set) {
        CStream* primary = set->HasRanges() ? stream->FindPrimaryLinkedStream() : nullptr;
        return primary && !WalkIsMidiLoop(primary);
    });
    // The first pass only shows that nothing speaks against the claim. This second one asks for at
    // least one entry whose primary stream has a loop remix without audio, so entries that the
    // first pass ignored cannot make the answer true by themselves. It does not look at selected
    // events.
    return !otherSelected && WalkAnyEntry(m_eventSets, [](CStream* stream, const CEvtSel*) {
        CStream* primary = stream->FindPrimaryLinkedStream();
        return primary && primary->GetLoopRemix() && primary->GetLoopRemix()->HasNoAudio();
    });
}

bool CTrkEvtSelection::HasSelectedAudioEvents() {
    return WalkAnyEntry(m_eventSets,
                        [](CStream*, const CEvtSel* set) { return set->HasSelectedAudioEvents(); });
}

bool CTrkEvtSelection::HasSelectedAudioClipEvents() {
    return WalkAnyEntry(m_eventSets, [](CStream*, const CEvtSel* set) {
        return set->HasSelectedUnloopedAudioEvents();
    });
}

bool CTrkEvtSelection::HasSelectedMidiEvents() {
    return WalkAnyEntry(m_eventSets,
                        [](CStream*, const CEvtSel* set) { return set->HasSelectedMidiEvents(); });
}

bool CTrkEvtSelection::HasSelectedReservedEnvelopeNodes() {
    return WalkAnyEntry(m_eventSets, [](CStream*, const CEvtSel* set) {
        return set->HasSelectedReservedEnvelopeNodes();
    });
}

bool CTrkEvtSelection::HasSelectedParameterEnvelopeNodes() {
    return WalkAnyEntry(m_eventSets, [](CStream*, const CEvtSel* set) {
        return set->HasSelectedParameterEnvelopeNodes();
    });
}

bool CTrkEvtSelection::HasSelectionInSeveralStreams() {
    int withRanges = 0;
    // Stops at the second stream with selected events, since more would not change the answer.
    // Entries with an empty set are not counted.
    for (int i = 0; i < m_eventSets.GetCount(); ++i)
        if (m_eventSets.GetAt(i)->HasRanges() && ++withRanges == 2)
            return true;
    return false;
}

bool CTrkEvtSelection::HasSeveralSelectedStreamsInOneTrack() {
    std::set<std::int32_t> tracks;
    // The insert fails when the track id was already there, which means a second stream on that
    // track has selected events. For streams on tracks 3, 5 and 3 the third insert fails and the
    // answer is true.
    for (int i = 0; i < m_eventSets.GetCount(); ++i)
        if (m_eventSets.GetAt(i)->HasRanges() &&
            !tracks.insert(TrackIdOf(m_eventSets.GetKeyAt(i))).second)
            return true;
    return false;
}

bool CTrkEvtSelection::IsEventSelectedInRange(CStream* stream, std::int32_t index, CXTime* start,
                                              CXTime* end) {
    // The output times are written only when the answer is true, and either pointer may be null.
    // WalkSharedData passes null for both because it needs only the yes or no.
    CEvtSel* set = FindEventSet(stream);
    if (!set)
        return false;
    CXTime s(stream->GetConverter(), std::int32_t{0});
    CXTime e(stream->GetConverter(), std::int32_t{0});
    if (!set->IsEventSelected(stream, index, &s, &e))
        return false;
    const CXTime from = GetFrom();
    const CXTime thru = GetThru();
    // Touching the range is enough: an event ending exactly at From, or starting exactly at Thru,
    // still counts.
    if (e < from || s.IsAfter(thru))
        return false;
    if (IsTimeRangeLocked() && !EventPassesFilter(0, stream->ReadEvent(index)))
        return false;
    // The reported span is clipped to the range. With From 960 and Thru 1920, an event from 900 to
    // 1000 is reported as 960 to 1000.
    if (start)
        *start = s < from ? from : s;
    if (end)
        *end = thru < e ? thru : e;
    return true;
}

BOOL CTrkEvtSelection::IsEventSelectedIgnoringRange(CStream* stream, std::int32_t index) {
    const CEvtSel* set = FindEventSet(stream);
    if (!set || !set->IsEventSelected(stream, index, nullptr, nullptr))
        return FALSE;
    // Leaves out the From..Thru test of IsEventSelectedInRange but keeps the filter, which applies
    // only while the time range is locked.
    return !IsTimeRangeLocked() || EventPassesFilter(0, stream->ReadEvent(index)) ? TRUE : FALSE;
}

BOOL CTrkEvtSelection::IsStreamWhollySelected(CStream* stream, BOOL checkRange) {
    const CEvtSel* set = FindEventSet(stream);
    // While the time range is locked the answer is FALSE even for a complete set, because filter 0
    // may then exclude some of the stream's events.
    if (!set || IsTimeRangeLocked() || !set->IsWholeStreamSelected())
        return FALSE;
    if (!checkRange)
        return TRUE;
    const CXTime s = stream->GetAbsStart();
    const CXTime e = stream->GetAbsEnd();
    const CXTime from = GetFrom();
    const CXTime thru = GetThru();
    // Both ends are compared in the unit the stream's start is kept in, ticks or samples. The
    // limits are inclusive, so a stream that fills From..Thru exactly counts as inside.
    if (s.IsTickForm())
        return s.GetTick() >= from.GetTick() && e.GetTick() <= thru.GetTick() ? TRUE : FALSE;
    return s.GetSamples(nullptr, 0) >= from.GetSamples(nullptr, 0) &&
                   e.GetSamples(nullptr, 0) <= thru.GetSamples(nullptr, 0)
               ? TRUE
               : FALSE;
}

BOOL CTrkEvtSelection::IsStreamInSelection(CStream* stream) {
    if (!stream)
        return FALSE;
    const CEvtSel* set = FindEventSet(stream);
    // A wholly selected stream counts wherever it lies. The time range matters only for the other
    // way in, through a selected track.
    if (set && set->IsWholeStreamSelected())
        return TRUE;
    IStreamTrack* track = stream->GetTrack();
    if (!track || !IsTrackSelected(track->GetTrackId()))
        return FALSE;
    const std::int64_t start = stream->GetAbsStart().GetSamples(nullptr, 0);
    const std::int64_t end = stream->GetAbsEnd().GetSamples(nullptr, 0);
    // The stream has to overlap the range, not merely touch it. With From at sample 1000, a stream
    // from 500 to 1000 is out because its end is not greater than 1000.
    return start < GetThru().GetSamples(nullptr, 0) && end > GetFrom().GetSamples(nullptr, 0)
               ? TRUE
               : FALSE;
}

BOOL CTrkEvtSelection::HasSelectedEventsInRange(CStream* stream) {
    const CEvtSel* set = FindEventSet(stream);
    if (!set || !set->HasRanges())
        return FALSE;
    const CRangeSet& ranges = set->Ranges();
    const std::int32_t first = ranges[0].start;
    const std::int32_t last = ranges[ranges.GetCount() - 1].end - 1;
    // Guards the two reads below against ranges that no longer fit the stream's event count.
    if (first < 0 || last >= stream->GetEventCount())
        return FALSE;
    std::int64_t firstAt = 0, lastAt = 0;
    stream->ReadEvent(first, &firstAt);
    stream->ReadEvent(last, &lastAt);
    // Checking the first and last selected events covers those between them, as the events are in
    // time order. Only start times are compared, so an event may last beyond Thru and still count.
    return firstAt >= GetFrom().GetTicks64() && lastAt <= GetThru().GetTicks64() ? TRUE : FALSE;
}

BOOL CTrkEvtSelection::HasOnlyEnvelopes() const {
    if (GetStreamCount() == 0)
        return FALSE;
    for (std::int32_t i = 0; i < GetStreamCount(); ++i) {
        CStream* stream = GetStreamAt(i);
        // A single missing stream or one of another class settles the answer. An empty selection
        // was already answered FALSE, so TRUE means at least one automation stream.
        if (!stream || stream->GetStreamClass() != CStream::kClassAutomation)
            return FALSE;
    }
    return TRUE;
}

std::int32_t CTrkEvtSelection::GetLastSelectedIndex(CStream* stream) const {
    const CEvtSel* set = FindEventSet(stream);
    if (!set || !set->HasRanges())
        return -1;
    const CRangeSet& ranges = set->Ranges();
    // Run ends are exclusive, so a last run of [8,12) gives 11. Without selected events the result
    // is -1.
    return ranges[ranges.GetCount() - 1].end - 1;
}

BOOL CTrkEvtSelection::IsStreamSelectionExact(CStream* stream) const {
    const CEvtSel* set = FindEventSet(stream);
    return set && set->IsExactRunForWindow(GetFrom(), GetThru()) ? TRUE : FALSE;
}

// --- walks ---------------------------------------------------------------------------

BOOL CTrkEvtSelection::ForEachSelectedStream(IForEachStream* visitor, BOOL eachStream, int mode) {
    if (!visitor)
        return FALSE;
    // Holds the stream data already dealt with, so linked streams sharing data get one visit
    // between them. With eachStream nothing is recorded and every such stream gets its own.
    std::set<CStreamImp*> done;
    CSelectedStreamIterator streams(GetSeq(), m_eventSets, mode);
    CStream* stream = nullptr;
    CEvtSel* set = nullptr;
    while (streams.Next(&stream, &set)) {
        // An empty stream is visited whenever it has an entry.
        if (stream->GetEventCount() > 0 && !set->HasRanges())
            continue;
        if (done.count(stream->GetData()))
            continue;
        // Taken before the visit so that the data recorded is the data the visitor saw, even if
        // the visit gives the stream other data.
        CStreamImp* data = stream->GetData();
        const int answer = visitor->Visit(this, stream);
        // An answer of kDataNotDone leaves the data open, so the next selected stream that shares
        // it is visited too.
        if (!eachStream && answer != IForEachStream::kDataNotDone)
            done.insert(data);
        if (answer == IForEachStream::kStop)
            return FALSE;
    }
    return TRUE;
}

BOOL CTrkEvtSelection::ForEachSelectedEvent(IForEachEvent* visitor, BOOL eachStream,
                                            BOOL includeHidden, int mode) {
    return WalkEvents(visitor, eachStream, includeHidden, mode, false);
}

BOOL CTrkEvtSelection::ForEachSelectedEventReverse(IForEachEvent* visitor, BOOL eachStream,
                                                   BOOL includeHidden, int mode) {
    return WalkEvents(visitor, eachStream, includeHidden, mode, true);
}

BOOL CTrkEvtSelection::WalkEvents(IForEachEvent* visitor, BOOL eachStream, BOOL includeHidden,
                                  int mode, bool reverse) {
    if (!visitor)
        return FALSE;
    std::set<CStreamImp*> done;
    CSelectedStreamIterator streams(GetSeq(), m_eventSets, mode);
    EventWalk walk;
    walk.visitor = visitor;
    // Read once, so the whole walk treats the lock the same way even if a visitor changes it.
    walk.locked = IsTimeRangeLocked();
    CStream* stream = nullptr;
    CEvtSel* set = nullptr;
    while (streams.Next(&stream, &set)) {
        CXTime a(stream->GetConverter(), std::int32_t{0});
        CXTime b(stream->GetConverter(), std::int32_t{0});
        stream->GetContentRange(&a, &b, 1);
        // Events outside the content range are visited only if the caller asked for hidden ones
        // and the whole stream is selected. A partly selected stream keeps the window test even
        // with includeHidden.
        walk.boundsTest = !(includeHidden && set->IsWholeStreamSelected());
        walk.StartStream(stream, a, b);
        bool goOn = true;
        // The insert fails when another stream with the same data has already been walked, and
        // this one is then skipped.
        if (!eachStream && !done.insert(stream->GetData()).second)
            continue;
        // For shared data the selection may be spread over several owners, so looking at this
        // stream's set alone could miss events. With eachStream each stream is walked by its own
        // set instead.
        if (!eachStream && SharesData(stream))
            goOn = WalkSharedData(walk, stream, reverse);
        else if (reverse)
            goOn = WalkStreamReverse(walk, stream, set);
        else
            goOn = WalkStreamForward(walk, stream, set);
        // Sorting waits until the stream's walk is over, since reordering events in the middle
        // would put other events under the walk's indexes. It comes before the check of goOn, so a
        // walk the visitor stopped also leaves its edited stream sorted.
        if (walk.modified)
            stream->Resort();
        // A change may have moved this project's owners of shared data to a copy of their own:
        // the copy is the same data, already walked.
        if (!eachStream)
            done.insert(stream->GetData());
        if (!goOn)
            return FALSE;
    }
    return TRUE;
}

// Each selected event of data that several streams share, visited once
// through the first owner in this project that has it selected in From..Thru.
bool CTrkEvtSelection::WalkSharedData(EventWalk& walk, CStream* stream, bool reverse) {
    auto ownerOf = [this, stream](std::int32_t i) -> CStream* {
        const CSet<IStreamDataOwner*>* owners = stream->GetDataOwners();
        for (int k = 0; owners && k < owners->GetCount(); ++k) {
            CStream* owner = owners->GetAt(k)->GetOwnerStream();
            // Owners without a stream or under a different grandparent are passed over, so the
            // visitor is not handed a stream of another project.
            if (owner && owner->GetGrandParent() == stream->GetGrandParent() &&
                IsEventSelectedInRange(owner, i, nullptr, nullptr))
                return owner;
        }
        return nullptr;
    };
    // Returns false when the visitor was not called, leaving the answer at kNext. The window is
    // that of the stream in hand, while the visitor receives the owner that has the event
    // selected.
    auto visit = [&](std::int32_t i, int* answer) {
        *answer = IForEachEvent::kNext;
        if (!walk.PassesBounds(stream, i) || !walk.PassesFilter(stream, i))
            return false;
        CStream* owner = ownerOf(i);
        if (!owner)
            return false;
        *answer = walk.visitor->Visit(this, owner, i);
        return true;
    };
    if (!reverse) {
        // The limit n falls with each removal but does not grow with insertions, so a visitor that
        // adds events cannot prolong the walk without end. The second condition covers a stream
        // that shrank by more than the answers told.
        std::int32_t n = stream->GetEventCount();
        for (std::int32_t i = 0; i < n && i < stream->GetEventCount(); ++i) {
            int answer = IForEachEvent::kNext;
            if (!visit(i, &answer))
                continue;
            if (answer == IForEachEvent::kRemoved) {
                // The removed event's successor now has this index.
                --i;
                // With 5 events and index 2 removed, i goes back to 1 and n becomes 4. The loop
                // step then returns to index 2, which now holds the former index 3.
                --n;
                walk.MarkModified();
            } else if (answer == IForEachEvent::kStop) {
                return false;
            } else if (answer == IForEachEvent::kSkipStream) {
                break;
            } else if (answer == IForEachEvent::kChanged) {
                walk.MarkModified();
            }
        }
        return true;
    }
    CStreamIndexReverse position(stream, stream->GetEventCount() - 1);
    // Without a registered observer the position would not follow edits, so nothing is visited.
    // The false result ends the whole walk as if the visitor had stopped it.
    if (!position.IsRegistered())
        return false;
    bool goOn = true;
    for (; position.index >= 0; --position.index) {
        const std::int32_t i = position.index;
        // The stream has shrunk below the position. With 4 events left and a position of 6, it is
        // set to 4 and the loop step takes it to 3, the last event.
        if (i >= stream->GetEventCount()) {
            position.index = stream->GetEventCount();
            continue;
        }
        int answer = IForEachEvent::kNext;
        if (!visit(i, &answer))
            continue;
        // A removal needs no index correction going down: the event that moves into the gap comes
        // from above and was already passed.
        if (answer == IForEachEvent::kRemoved || answer == IForEachEvent::kChanged)
            walk.MarkModified();
        if (answer == IForEachEvent::kStop)
            goOn = false;
        if (answer == IForEachEvent::kStop || answer == IForEachEvent::kSkipStream)
            break;
    }
    // Catches edits that the visitor made without reporting them in its answer, so that the stream
    // is still sorted afterwards.
    if (position.WasChanged())
        walk.MarkModified();
    return goOn;
}

// The selected events of one stream, run by run; the set follows the
// visitor's edits, so the runs are read again after each one.
bool CTrkEvtSelection::WalkStreamForward(EventWalk& walk, CStream* stream, CEvtSel* set) {
    const CRangeSet& ranges = set->Ranges();
    int count = ranges.GetCount();
    // Fixed before the first visit, so a run that begins at or beyond the original end, such as
    // one made from events the visitor added, is not started.
    const std::int32_t lastEnd = count > 0 ? ranges[count - 1].end : 0;
    std::int32_t events = stream->GetEventCount();
    for (int r = 0; r < count; ++r) {
        std::int32_t i = ranges[r].start;
        if (i >= lastEnd)
            return true;
        std::int32_t runEnd = ranges[r].end;
        while (r < count && i < runEnd) {
            // The run reaches past the stream's last event, so the rest of it is skipped.
            if (i >= events)
                break;
            if (!walk.PassesBounds(stream, i) || !walk.PassesFilter(stream, i)) {
                ++i;
                continue;
            }
            const int answer = walk.visitor->Visit(this, stream, i);
            if (answer == IForEachEvent::kStop)
                return false;
            if (answer == IForEachEvent::kSkipStream)
                return true;
            if (answer != IForEachEvent::kRemoved && answer != IForEachEvent::kChanged) {
                // Any answer other than the five goes on as kNext: taken
                // literally it would examine the same index for ever.
                ++i;
                continue;
            }
            walk.MarkModified();
            // A visitor that dropped the stream's entry leaves nothing to walk.
            if (FindEventSet(stream) != set)
                return true;
            // The count, the runs and the run's end may all have changed with the edit, and each
            // is read anew before the next index is used.
            events = stream->GetEventCount();
            const int now = ranges.GetCount();
            if (r >= now)
                return true;
            // After a removal the next event already sits at i, so only a changed event is stepped
            // over.
            if (answer == IForEachEvent::kChanged)
                ++i;
            // The run in hand may be gone and its successor now at position r. If [3,4) loses its
            // event and the next run [7,9) becomes [6,8), i jumps from 3 to 6. The count is
            // lowered so the outer loop does not read past the last run.
            if (i < ranges[r].start) {
                i = ranges[r].start;
                if (now < count)
                    count = now;
            }
            runEnd = ranges[r].end;
        }
    }
    return true;
}

// From the highest selected index down; the position lives in an observer of
// the stream so that the visitor's insertions and removals keep it valid.
bool CTrkEvtSelection::WalkStreamReverse(EventWalk& walk, CStream* stream, CEvtSel* set) {
    // Starts at the stream's last event, and the first pass of the loop moves it down to a
    // selected one. An empty stream starts at -1 and is not walked.
    CStreamIndexReverse position(stream, stream->GetEventCount() - 1);
    if (!position.IsRegistered())
        return false;
    // The event count and the selected run holding the position, read again
    // whenever the visitor changed the stream.
    bool fresh = false;
    std::int32_t events = 0;
    std::int32_t runStart = 0;
    std::int32_t runEnd = 0;
    while (position.index >= 0) {
        const std::int32_t i = position.index;
        // The cached run is good while the position stays inside it and nothing was edited, which
        // saves a search of the runs for each event.
        if (!fresh || i < runStart || i >= runEnd) {
            events = stream->GetEventCount();
            // The position lies beyond the last event, so it moves there and is checked again.
            // With no events left it becomes -1 and the loop ends.
            if (i >= events) {
                position.index = events - 1;
                continue;
            }
            const CRangeSet& ranges = set->Ranges();
            const int k = ranges.FindLastStartingAtOrBefore(i);
            // No run starts at or below the position, so nothing is left to visit further down.
            if (k < 0)
                break;
            // With runs [2,5) and [8,10) and a position of 7, the search finds [2,5), whose end is
            // not above 7, so the position goes to 4. The continue skips the decrement, which
            // would pass over that event.
            if (ranges[k].end <= i) {
                // Straight to the highest selected index below.
                position.index = ranges[k].end - 1;
                continue;
            }
            runStart = ranges[k].start;
            runEnd = ranges[k].end;
            fresh = true;
        }
        if (walk.PassesBounds(stream, i) && walk.PassesFilter(stream, i)) {
            // The visitor runs with the position on i: removing i leaves it
            // there, inserting at or below i moves it up with the event.
            const int answer = walk.visitor->Visit(this, stream, i);
            if (answer == IForEachEvent::kStop)
                return false;
            if (answer == IForEachEvent::kSkipStream)
                break;
            // The observer is asked as well as the answer, so an edit the visitor did not report
            // also discards the cached run.
            if (answer == IForEachEvent::kRemoved || answer == IForEachEvent::kChanged ||
                position.WasChanged()) {
                walk.MarkModified();
                fresh = false;
                // The entry was dropped or replaced during the visit, so the set must not be read
                // again.
                if (FindEventSet(stream) != set)
                    break;
            }
        }
        // This step is also right after a removal: the position still names i, which now holds an
        // event from above that was already passed, and moves on to i - 1.
        --position.index;
    }
    return true;
}
