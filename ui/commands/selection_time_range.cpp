// The time range's upkeep: From..Thru widens when a stream or an event set
// joins the selection and is recomputed from the selected events when some
// leave. Bases always hold a stream's offset and offsets a stream-relative
// time, so that an edge inside a stream moves with the stream.
#include <set>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "ui/commands/selection.h"
#include "ui/commands/selection_times.h"

using selection_times::InFormOf;
using selection_times::Sum;
// The recomputation's sentinels are this many ticks either way.
using selection_times::kLargestUTicks;

namespace {



bool SameTime(const CXTime& a, const CXTime& b) { return !(a < b) && !a.IsAfter(b); }

// Offset, start, end (start + length) and content bounds of a stream.
struct StreamSpan {
    explicit StreamSpan(CStream* stream)
        : offset(stream->GetAbsOffset()), start(stream->GetStart()), end(stream->GetStart()) {
        end += stream->GetLength();
        a = CXTime(stream->GetConverter(), std::int32_t{0});
        b = CXTime(stream->GetConverter(), std::int32_t{0});
        stream->GetContentRange(&a, &b, 1);
    }
    CXTime offset;
    CXTime start;
    CXTime end;
    CXTime a;
    CXTime b;
};

bool IsTrackOrBusEnvelope(CStream* stream) {
    GUID parameter = GUID_NULL;
    return GetEnvelopeParameter(stream, &parameter) &&
           (parameter == selection_ids::kTrackEnvelope || parameter == selection_ids::kBusEnvelope);
}

// Lowers (min) or raises (max) an edge held as base + offset to cover the
// selected events of one set.
void Cover(CEvtSel* set, CXTime* minBase, CXTime* minOffset, CXTime* maxBase, CXTime* maxOffset) {
    CStream* stream = set->GetStream();
    const StreamSpan span(stream);
    if (set->IsWholeStreamSelected()) {
        if (Sum(span.offset, span.start) < Sum(*minBase, *minOffset)) {
            *minBase = span.offset;
            *minOffset = span.start;
            InFormOf(minOffset, span.a);
        }
        if (Sum(span.offset, span.end).IsAfter(Sum(*maxBase, *maxOffset))) {
            *maxBase = span.offset;
            *maxOffset = span.end;
        }
        return;
    }
    const std::int32_t count = stream->GetEventCount();
    const CRangeSet& ranges = set->Ranges();
    // The two edges as times, taken again only when an edge moves.
    CXTime highest = Sum(*maxBase, *maxOffset);
    CXTime lowest = Sum(*minBase, *minOffset);
    CXTime e0;
    CXTime e1;
    for (int r = 0; r < ranges.GetCount(); ++r) {
        for (std::int32_t i = ranges[r].start; i < ranges[r].end && i < count; ++i) {
            GetEventExtent(stream, i, &e0, &e1, true);
            if (!(e0 < span.b) || !e1.IsAfter(span.a))
                continue;
            if (e1.IsAfter(highest)) {
                *maxBase = span.offset;
                *maxOffset = e1 - span.offset;
                if (Sum(*maxBase, *maxOffset).IsAfter(span.b))
                    *maxOffset = span.end;
                InFormOf(maxOffset, e1);
                highest = Sum(*maxBase, *maxOffset);
            }
            if (e0 < lowest) {
                *minBase = span.offset;
                *minOffset = e0 - span.offset;
                if (Sum(*minBase, *minOffset) < span.a)
                    *minOffset = span.start;
                InFormOf(minOffset, e0);
                lowest = Sum(*minBase, *minOffset);
            }
        }
    }
}

}  // namespace

void CTrkEvtSelection::WidenRangeToStream(CStream* stream, BOOL replace) {
    if (!stream)
        return;
    const StreamSpan span(stream);
    if (replace) {
        m_fromBase = span.offset;
        m_fromOffset = span.start;
        m_thruBase = span.offset;
        m_thruOffset = span.end;
        return;
    }
    if (span.a < GetFrom()) {
        m_fromBase = span.offset;
        m_fromOffset = span.start;
        InFormOf(&m_fromOffset, span.a);
    }
    if (span.b.IsAfter(GetThru())) {
        m_thruBase = span.offset;
        m_thruOffset = span.end;
    }
}

BOOL CTrkEvtSelection::WidenRangeToEventSet(CEvtSel* set) {
    if (!set || !set->HasRanges() || !set->GetStream())
        return FALSE;
    // Track and bus envelopes do not move the range.
    if (IsTrackOrBusEnvelope(set->GetStream()))
        return FALSE;
    if (IsEmpty()) {
        m_fromBase = CXTime(Converter(), kLargestUTicks);
        m_fromOffset = CXTime(Converter(), std::int32_t{0});
        m_thruBase = CXTime(Converter(), -kLargestUTicks);
        m_thruOffset = CXTime(Converter(), std::int32_t{0});
    }
    const CXTime oldFrom = GetFrom();
    const CXTime oldThru = GetThru();
    Cover(set, &m_fromBase, &m_fromOffset, &m_thruBase, &m_thruOffset);
    const StreamSpan span(set->GetStream());
    if (m_fromBase.IsTickForm() && m_fromBase.GetTicks64() == kLargestUTicks) {
        m_fromBase = span.offset;
        m_fromOffset = span.start;
    }
    if (m_thruBase.IsTickForm() && m_thruBase.GetTicks64() == -kLargestUTicks) {
        m_thruBase = span.offset;
        m_thruOffset = span.end;
    }
    return SameTime(GetFrom(), oldFrom) && SameTime(GetThru(), oldThru) ? FALSE : TRUE;
}

BOOL CTrkEvtSelection::RecomputeTimeRange() {
    if (IsTimeRangeLocked())
        return FALSE;
    CXTime minBase(Converter(), kLargestUTicks);
    CXTime minOffset(Converter(), std::int32_t{0});
    CXTime maxBase(Converter(), -kLargestUTicks);
    CXTime maxOffset(Converter(), std::int32_t{0});
    bool found = false;
    std::set<std::int32_t> tracksWithEvents;
    for (int i = 0; i < m_eventSets.GetCount(); ++i) {
        CEvtSel* set = m_eventSets.GetAt(i);
        if (!set->HasRanges())
            continue;
        found = true;
        CStream* stream = m_eventSets.GetKeyAt(i);
        if (IStreamTrack* track = stream->GetTrack())
            tracksWithEvents.insert(track->GetTrackId());
        Cover(set, &minBase, &minOffset, &maxBase, &maxOffset);
    }
    if (!found)
        return TRUE;
    // The range only shrinks here, towards the selected events.
    if (GetFrom() < Sum(minBase, minOffset)) {
        m_fromBase = minBase;
        m_fromOffset = minOffset;
    }
    if (GetThru().IsAfter(Sum(maxBase, maxOffset))) {
        m_thruBase = maxBase;
        m_thruOffset = maxOffset;
    }
    // A whole track without selected events leaves, unless it has no
    // streams or the project no longer knows it.
    for (int k = 0; k < m_trackIds.GetCount();) {
        const std::int32_t id = m_trackIds.GetAt(k);
        CTrack* track = nullptr;
        if (!tracksWithEvents.count(id) && GetSeq() &&
            SUCCEEDED(GetSeq()->GetTrackById(id, &track)) && track && track->GetStreamCount() > 0)
            m_trackIds.Remove(id);
        else
            ++k;
    }
    return FALSE;
}
