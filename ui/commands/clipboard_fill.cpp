/*
 * Fills the clipboard project with tracks, events, tempo and meter entries and markers, and cuts
 * cloned clips to the copied range. The helpers that write to the clipboard fetch its project
 * afresh at each call and give up when there is none. CCloneEvents gathers the events of one clone
 * between Start and Finish and hands them over in one call. Finish leaves clones in the collected
 * sets unsorted, so CollectClone has to run before it. Those sets are shared by the whole program,
 * and BeginDrag empties them.
 */
#include "ui/commands/clipboard_fill.h"

#include <algorithm>
#include <new>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "interfaces/automation.h"
#include "interfaces/time_server.h"
#include "model/automation/param_connection_envelope.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/ui/message_box.h"
#include "ui/shell/clipboard_seq.h"
#include "ui/shell/quorvane_app.h"

CSet<CStream*>& CollectedCloneStreams() {
    static CSet<CStream*> streams;
    return streams;
}

CSet<CClip*>& CollectedCloneClips() {
    static CSet<CClip*> clips;
    return clips;
}

namespace clipboard_fill {

namespace {

// Equals 2 to the 16th, which is why WholeTick can divide by it with a shift of 16.
constexpr std::int64_t kFillUTicksPerTick = 65536;

// A span that runs backwards counts as 0, so a fade length worked out here is never negative: from
// sample 500 to sample 300 gives 0.
std::int32_t SamplesBetween(const CXTime& a, const CXTime& b) {
    return static_cast<std::int32_t>(
        std::max<std::int64_t>(0, b.GetSamples(nullptr, 0) - a.GetSamples(nullptr, 0)));
}

}  // namespace

void EmptyCollectedClones() {
    CollectedCloneStreams().RemoveAll();
    CollectedCloneClips().RemoveAll();
}

// The filter is kept as a pointer, not copied, so the caller's set must outlive the walk that
// reads it.
void FillMode::BeginDrag(const CSet<std::int32_t>* filter, BOOL nonInteractiveRun) {
    EmptyCollectedClones();
    trackFilter = filter;
    collect = TRUE;
    nonInteractive = nonInteractiveRun;
}

void CollectClone(CStream* clone, bool collect) {
    if (!collect || !clone)
        return;
    CollectedCloneStreams().Add(clone);
    if (CClip* clip = clone->GetClipPtr())
        CollectedCloneClips().Add(clip);
}

void ResortUnlessCollected(CStream* clone) {
    if (clone && !CollectedCloneStreams().Contains(clone))
        clone->Resort();
}

// Adding half a tick before the shift rounds to nearest: 98304 (1.5 ticks) gives 2, while 98303
// gives 1.
std::int32_t WholeTick(const CXTime& t) {
    return static_cast<std::int32_t>((t.GetTicks64() + kFillUTicksPerTick / 2) >> 16);
}

bool CropMidiOn() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bCropMidi != 0;
}

GUID ContainerKindOf(CStream* stream) {
    GUID container = GUID_NULL;
    if (!stream->IsStreamClass(CStream::kClassAutomation))
        return container;
    if (CParamConnectionEnvelope* envelope = stream->GetEnvelopeObject()) {
        INT number = 0;
        GUID id = GUID_NULL;
        envelope->GetContainerAttributes(&container, &number, &id);
    }
    return container;
}

bool IsLoopedMidi(CStream* stream) {
    return stream->IsStreamClass(CStream::kClassMidi) && stream->GetLoopRemix() &&
           stream->IsLoopEnabled();
}

void ReportOutOfMemory() {
    MessageBoxW(nullptr, LoadResString(17146), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

CCloneEvents::CCloneEvents() : m_events(new std::vector<CEvent>()) {}

// Events still gathered here are dropped, not handed over; Finish must have run before.
CCloneEvents::~CCloneEvents() {
    delete m_events;
}

// The result tells whether the previous clone took its events, not whether this one is ready. A
// null clone leaves the object idle, and Add and AddFrom then return FALSE.
BOOL CCloneEvents::Start(CStream* clone, std::int32_t expected) {
    const BOOL finished = Finish();
    m_clone = clone;
    try {
        // A negative count is raised to 0 first, since the cast to an unsigned size would turn it
        // into a huge request.
        m_events->reserve(static_cast<std::size_t>(std::max(expected, std::int32_t{0})));
    } catch (const std::bad_alloc&) {
        // The events are gathered without the room made ahead.
    }
    if (clone) {
        m_originUTicks = clone->GetAbsOffset().GetTicks64();
        m_tickStart = clone->GetStart().IsTickForm();
    }
    return finished;
}

BOOL CCloneEvents::Add(const CEvent& absolute) {
    if (!m_clone)
        return FALSE;
    try {
        m_events->push_back(absolute);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // Times go in relative to the clone's origin and in its form; a tick
    // time of a clone counting in ticks needs no converter.
    CEvent& event = m_events->back();
    // With the origin at 10 ticks (655360), an event at 12 ticks (786432) is stored as 131072,
    // which is 2 ticks. Shape events take the longer way below even when timed in ticks.
    if (m_tickStart && event.IsTickTime() && event.GetKind() != CEvent::SHAPE) {
        event.SetTickValue(event.GetTicks64() - m_originUTicks);
    } else {
        ITimeConvert* converter = m_clone->GetConverter();
        const CXTime origin(m_clone->GetAbsOffset());
        CXTime relative = event.GetTime(converter);
        relative -= origin;
        event.SetTime(relative);
        // The origin is subtracted before the form is changed, and the conversion is given that
        // origin because the time is by now relative to it.
        if (event.IsTickTime() != m_tickStart)
            event.ConvertTimeBase(m_clone->GetStart(), &origin);
    }
    return TRUE;
}

BOOL CCloneEvents::AddFrom(CStream* source, std::int32_t index) {
    if (!m_clone)
        return FALSE;
    const CEvent* raw = source->ReadEvent(index);
    // When all of this holds, the raw event's time is already relative to the clone's origin and
    // can be copied as it is. Otherwise it is made absolute and goes through Add, which rebases
    // it.
    const bool sameOrigin = m_tickStart && source->GetStart().IsTickForm() &&
                            raw->IsTickTime() && raw->GetKind() != CEvent::SHAPE &&
                            !source->IsLoopEnabled() &&
                            source->GetAbsOffset().GetTicks64() == m_originUTicks;
    if (!sameOrigin) {
        CEvent event;
        source->GetEventAbs(&event, index);
        return Add(event);
    }
    try {
        m_events->push_back(*raw);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

bool CCloneEvents::FinishOrReport() {
    if (Finish())
        return true;
    ReportOutOfMemory();
    return false;
}

BOOL CCloneEvents::Finish() {
    CStream* clone = m_clone;
    // Cleared before the hand-over, so a second Finish finds no clone and returns TRUE without
    // doing anything. Start relies on this when nothing was being gathered.
    m_clone = nullptr;
    if (!clone)
        return TRUE;
    int taken = 1;
    if (!m_events->empty()) {
        // Stored as a load stores them: moved in, the owners told once.
        CImportNestingScope bulk;
        CContainerPin pin(clone);
        taken = clone->TakeEventsAtEnd(m_events->data(), static_cast<std::int32_t>(m_events->size()));
    }
    m_events->clear();
    ResortUnlessCollected(clone);
    return taken ? TRUE : FALSE;
}

CTrack* ClipboardTrackFor(CTrack* source) {
    CSeq* clip = GetClipboardSeqRecord().project;
    if (!clip || !source)
        return nullptr;
    // An existing track is looked up first, so repeated calls for one source track share a single
    // clipboard track.
    CTrack* track = nullptr;
    if (SUCCEEDED(clip->GetTrackById(source->GetIndex(), &track)) && track)
        return track;
    return source->Clone(clip, 0, 1, 1, 0, FALSE, nullptr, 0, TRUE);
}

BOOL AddTempoInForce(CSeq* source, const CXTime& from) {
    CSeq* clip = GetClipboardSeqRecord().project;
    CTempoMap* sourceTempo = source ? source->GetTempoMap() : nullptr;
    CTempoMap* clipTempo = clip ? clip->GetTempoMap() : nullptr;
    if (!sourceTempo || !clipTempo || sourceTempo->GetEntryCount() == 0)
        return FALSE;
    // The clamp keeps the index within the map whatever the search returns; the empty map, which
    // has no valid index, was turned away above.
    const int inForce = std::clamp(sourceTempo->FindEntryByTick(WholeTick(from)), 0,
                                   sourceTempo->GetEntryCount() - 1);
    int at = 0;
    return clipTempo->InsertEntry(clip, *sourceTempo->GetEntry(inForce), &at) ? TRUE : FALSE;
}

BOOL CopyTempoEntry(CSeq* source, int index) {
    CSeq* clip = GetClipboardSeqRecord().project;
    const CTempoEntry* entry = source->GetTempoMap()->GetEntry(index);
    int at = 0;
    return entry && clip && clip->GetTempoMap()->InsertEntry(clip, *entry, &at) ? TRUE : FALSE;
}

BOOL CopyMeterEntry(CSeq* source, int index, const CXTime& from) {
    CSeq* clip = GetClipboardSeqRecord().project;
    CMeterMap* meter = source->GetMeterMap();
    const CMeterEntry* entry = meter->GetEntry(index);
    if (!entry || !clip)
        return FALSE;
    CMeterEntry copy = *entry;
    // With From in measure 5, an entry at measure 7 lands in measure 3, and one at measure 5 in
    // measure 1.
    copy.measure = entry->measure + 1 - meter->TicksToMeasure(WholeTick(from));
    return clip->GetMeterMap()->InsertEntry(copy) ? TRUE : FALSE;
}

BOOL CopyMarker(CSeq* source, int index, const CXTime& from) {
    CSeq* clip = GetClipboardSeqRecord().project;
    CMarkerMap* markers = source->GetMarkerMap();
    const CMarker* marker = markers->GetMarker(index);
    if (!marker || !clip)
        return FALSE;
    CMarker copy = *marker;
    CMarkerMap* target = clip->GetMarkerMap();
    // From is rounded to a whole tick before it is subtracted: with From at 960 ticks, a marker at
    // 1200 ticks lands at 240 ticks, or 15728640 units.
    const std::int64_t relative =
        markers->GetMarkerTicks(*marker) - std::int64_t{WholeTick(from)} * kFillUTicksPerTick;
    target->SetMarkerTime(&copy, CXTime(clip->GetTimeServer(), relative));
    return target->AddMarker(copy) ? TRUE : FALSE;
}

void TrimCloneToRange(CStream* source, CStream* clone, const CXTime& from, const CXTime& thru) {
    CXTime cs;
    CXTime ce;
    // The bounds come from the source, because the clone's own change as it is trimmed below.
    source->GetContentRange(&cs, &ce, 1);
    const CXTime offset(source->GetAbsOffset());
    // Both tests are strict, so an edge that falls exactly on the clip's start or end trims
    // nothing there.
    const bool fromInside = cs < from && from < ce;
    const bool thruInside = cs < thru && thru < ce;
    CClip* clip = clone->GetClipPtr();
    std::int32_t fadeIn = 0;
    std::int32_t fadeOut = 0;
    if (clip)
        clip->GetFades(&fadeIn, &fadeOut);
    fadeIn = std::max(fadeIn, 0);
    fadeOut = std::max(fadeOut, 0);
    if (fromInside && thruInside) {
        // The fade edges are noted as absolute positions before the clone is cut. For a clip over
        // samples 0 to 1000 with fades of 300 and 200, the edges are 300 and 800; a range of 100
        // to 900 leaves fades of 200 and 100. For 400 to 600 both edges are held at the range's
        // bounds, and both fades become 0.
        CXTime fadeInEnd(cs);
        CXTime fadeOutStart(ce);
        fadeInEnd.SetSamples(cs.GetSamples(nullptr, 0) + fadeIn, 0);
        fadeOutStart.SetSamples(ce.GetSamples(nullptr, 0) - fadeOut, 0);
        clone->SetStart(from - offset);
        clone->SetLength(thru - from, 0);
        CXTime rs;
        CXTime re;
        clone->GetContentRange(&rs, &re, 1);
        const auto hold = [&](CXTime& t) {
            if (t < rs)
                t = rs;
            if (t.IsAfter(re))
                t = re;
        };
        hold(fadeInEnd);
        hold(fadeOutStart);
        if (clip)
            clip->SetFades(SamplesBetween(rs, fadeInEnd), SamplesBetween(fadeOutStart, re));
    } else if (fromInside) {
        clone->SetStart(from - offset);
        clone->SetLength(ce - from, 0);
        // With the clip's end 100 samples past From, a fade-out of 200 is shortened to 100.
        if (clip)
            clip->SetFades(0, std::min(fadeOut, SamplesBetween(from, ce)));
    } else if (thruInside) {
        // The start stays put, so the length is counted from the content start rather than from
        // From.
        clone->SetLength(thru - cs, 0);
        if (clip)
            clip->SetFades(std::min(fadeIn, SamplesBetween(cs, thru)), 0);
    } else {
        // Neither edge cuts the clip, so the clone keeps its length and fades, and the origin step
        // below is skipped too.
        return;
    }
    // A start held in seconds past the data's origin becomes the origin.
    if (!clone->GetStart().IsTickForm()) {
        const CXTime absStart = clone->GetAbsStart();
        if (absStart.IsAfter(clone->GetAbsOffset())) {
            // Detaching comes before the start is moved, so that the move works on the clone's own
            // data.
            clone->DetachSharedData();
            clone->SetStartKeepEvents(absStart);
        }
    }
}

void OrderClipboardTracksLike(CSeq* source) {
    CSeq* clip = GetClipboardSeqRecord().project;
    if (!clip || !source)
        return;
    std::vector<std::int32_t> sourceOrder;
    source->GetTrackIds(&sourceOrder, FALSE);
    const std::vector<std::int32_t> clipIds = clip->GetAllTrackIds();
    // Sorting the positions the clipboard's ids have in the source gives their new order: with
    // source order 7, 3, 9 and clipboard ids 3, 7, the positions 1, 0 become 0, 1 and the order 7,
    // 3.
    std::vector<std::size_t> positions;
    for (const std::int32_t id : clipIds) {
        const auto it = std::find(sourceOrder.begin(), sourceOrder.end(), id);
        if (it != sourceOrder.end())
            positions.push_back(static_cast<std::size_t>(it - sourceOrder.begin()));
    }
    std::sort(positions.begin(), positions.end());
    std::vector<std::int32_t> order;
    for (const std::size_t p : positions)
        order.push_back(sourceOrder[p]);
    // An id the source does not list leaves the order short, and the tracks then stay as they are.
    if (order.size() == clipIds.size())
        clip->ReorderTracks(order);
}

}  // namespace clipboard_fill
