// The time range's upkeep: From..Thru widens when a stream or an event set
// joins the selection and is recomputed from the selected events when some
// leave. Bases always hold a stream's offset and offsets a stream-relative
// time, so that an edge inside a stream moves with the stream.
#include <algorithm>
#include <cstdint>
#include <set>

#include "model/events/event.h"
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

// The extent GetEventExtent gives (lengths of notes included), worked out on
// the raw tick values of a stream whose times are tick form, without a
// counted time per event. Get answers false for an event whose extent needs
// a conversion (a seconds-form time, an audio clip, a shape): the caller
// takes GetEventExtent for it.
class CoverTickExtents {
public:
    explicit CoverTickExtents(CStream* stream) : m_usable(stream->GetStart().IsTickForm()) {
        CXTime offset(stream->GetAbsOffset());
        offset.MakeTicks(nullptr);
        m_offset = offset.GetRawValue();
    }
    bool Usable() const { return m_usable; }
    bool Get(CStream* stream, std::int32_t index, std::uint64_t* start, std::uint64_t* end) const {
        if (!m_usable)
            return false;
        const CEvent* event = stream->ReadEvent(index);
        const std::uint8_t kind = event->GetKind();
        if (kind == CEvent::WAVE || kind == CEvent::SHAPE)
            return false;
        // Times without a converter: same-form sums need none, and they
        // saturate as the counted ones do.
        CXTime at;
        at.SetRawValue(event->GetOwnTimeValue());
        if (!at.IsTickForm())
            return false;
        CXTime sum;
        sum.SetRawValue(m_offset);
        sum += at;
        CXTime length;
        if (kind == CEvent::NOTE || kind == CEvent::HAIRPIN)
            event->GetDurationTime(length, false);
        else
            length.SetRawValue(CXTime(nullptr, std::int64_t{1}).GetRawValue());
        *start = sum.GetRawValue();
        sum += length;
        *end = sum.GetRawValue();
        return true;
    }

private:
    bool m_usable;
    std::uint64_t m_offset = 0;
};

std::int64_t CoverTickCount(std::uint64_t raw) {
    CXTime time;
    time.SetRawValue(raw);
    return time.GetTicks64();
}

using SelectedExtent = CTrkEvtSelection::SelectedExtent;

// Raw tick values a known extent may carry: far enough from the tick form's
// limits that neither a stream-relative time nor its sum with the offset can
// have wrapped or saturated.
constexpr std::int64_t kExtentLimit = std::int64_t{1} << 45;

bool WithinExtentLimit(std::int64_t value) { return value > -kExtentLimit && value < kExtentLimit; }

// The extent of the same events, each moved by shift.
SelectedExtent ShiftedExtent(const SelectedExtent& extent, std::int64_t shift) {
    SelectedExtent moved = extent;
    moved.usable = false;
    if (!extent.usable || !WithinExtentLimit(shift))
        return moved;
    for (std::int64_t* value : {&moved.minStart, &moved.maxStart, &moved.minEnd, &moved.maxEnd}) {
        if (!WithinExtentLimit(*value))
            return moved;
        *value += shift;
        if (!WithinExtentLimit(*value))
            return moved;
    }
    moved.usable = true;
    return moved;
}

// Lowers (min) or raises (max) an edge held as base + offset to cover the
// selected events of one set. With gather, the events' tick extent is
// written there; a usable known extent of the same events stands in for
// visiting them when it shows that none lies outside the stream's content.
void Cover(CEvtSel* set, CXTime* minBase, CXTime* minOffset, CXTime* maxBase, CXTime* maxOffset,
           SelectedExtent* gather = nullptr, const SelectedExtent* known = nullptr) {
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
    CXTime e0(stream->GetConverter(), std::int32_t{0});
    CXTime e1(stream->GetConverter(), std::int32_t{0});
    // Every comparison below has a tick-form left operand when the extent
    // is tick form, so the right operands are read once as tick counts.
    const CoverTickExtents ticks(stream);
    const std::int64_t aTicks = span.a.GetTicks64();
    const std::int64_t bTicks = span.b.GetTicks64();
    std::int64_t highestTicks = highest.GetTicks64();
    std::int64_t lowestTicks = lowest.GetTicks64();
    // The edges move to the latest end and the earliest start; with no event
    // outside the content those are the known extent's.
    auto coverEnds = [&](std::int64_t startTicks, std::int64_t endTicks) {
        if (endTicks <= highestTicks && startTicks >= lowestTicks)
            return;
        e0.SetRawValue(CXTime(nullptr, startTicks).GetRawValue());
        e1.SetRawValue(CXTime(nullptr, endTicks).GetRawValue());
        if (e1.IsAfter(highest)) {
            *maxBase = span.offset;
            *maxOffset = e1 - span.offset;
            if (Sum(*maxBase, *maxOffset).IsAfter(span.b))
                *maxOffset = span.end;
            InFormOf(maxOffset, e1);
        }
        if (e0 < lowest) {
            *minBase = span.offset;
            *minOffset = e0 - span.offset;
            if (Sum(*minBase, *minOffset) < span.a)
                *minOffset = span.start;
            InFormOf(minOffset, e0);
        }
    };
    if (known && known->usable && ticks.Usable() && WithinExtentLimit(span.offset.GetTicks64())) {
        if (known->events == 0)
            return;
        if (known->maxStart < bTicks && known->minEnd > aTicks) {
            coverEnds(known->minStart, known->maxEnd);
            return;
        }
    }
    SelectedExtent seen;
    seen.usable = ticks.Usable() && WithinExtentLimit(span.offset.GetTicks64());
    seen.minStart = seen.minEnd = INT64_MAX;
    seen.maxStart = seen.maxEnd = INT64_MIN;
    for (int r = 0; r < ranges.GetCount(); ++r) {
        for (std::int32_t i = ranges[r].start; i < ranges[r].end && i < count; ++i) {
            std::uint64_t start = 0;
            std::uint64_t end = 0;
            if (ticks.Get(stream, i, &start, &end)) {
                const std::int64_t s = CoverTickCount(start);
                const std::int64_t e = CoverTickCount(end);
                if (gather) {
                    ++seen.events;
                    seen.minStart = std::min(seen.minStart, s);
                    seen.maxStart = std::max(seen.maxStart, s);
                    seen.minEnd = std::min(seen.minEnd, e);
                    seen.maxEnd = std::max(seen.maxEnd, e);
                }
                if (s >= bTicks || e <= aTicks || (e <= highestTicks && s >= lowestTicks))
                    continue;
                e0.SetRawValue(start);
                e1.SetRawValue(end);
            } else {
                seen.usable = false;
                GetEventExtent(stream, i, &e0, &e1, true);
                if (!(e0 < span.b) || !e1.IsAfter(span.a))
                    continue;
            }
            if (e1.IsAfter(highest)) {
                *maxBase = span.offset;
                *maxOffset = e1 - span.offset;
                if (Sum(*maxBase, *maxOffset).IsAfter(span.b))
                    *maxOffset = span.end;
                InFormOf(maxOffset, e1);
                highest = Sum(*maxBase, *maxOffset);
                highestTicks = highest.GetTicks64();
            }
            if (e0 < lowest) {
                *minBase = span.offset;
                *minOffset = e0 - span.offset;
                if (Sum(*minBase, *minOffset) < span.a)
                    *minOffset = span.start;
                InFormOf(minOffset, e0);
                lowest = Sum(*minBase, *minOffset);
                lowestTicks = lowest.GetTicks64();
            }
        }
    }
    if (gather) {
        if (seen.events == 0)
            seen.minStart = seen.maxStart = seen.minEnd = seen.maxEnd = 0;
        *gather = seen;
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

BOOL CTrkEvtSelection::WidenRangeToEventSet(CEvtSel* set, SelectedExtent* gather,
                                            const SelectedExtent* known) {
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
    Cover(set, &m_fromBase, &m_fromOffset, &m_thruBase, &m_thruOffset, gather, known);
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
        const SelectedExtent* known = nullptr;
        for (const auto& [knownSet, extent] : m_knownExtents)
            if (knownSet == set)
                known = &extent;
        Cover(set, &minBase, &minOffset, &maxBase, &maxOffset, nullptr, known);
    }
    m_knownExtents.clear();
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

void CTrkEvtSelection::ExchangeShiftedStreamEntries(CSelection* other, CStream* a, CStream* b,
                                                    std::int64_t shiftUTicks) {
    auto* peer = dynamic_cast<CTrkEvtSelection*>(other);
    CEvtSel* x = a ? FindEventSet(a) : nullptr;
    CEvtSel* y = peer && peer != this && b ? peer->FindEventSet(b) : nullptr;
    if (!x || !y) {
        ExchangeStreamEntries(other, a, b, TRUE);
        return;
    }
    x->SwapContents(y, a, true);
    // The peer's set now holds the events as they were, this one's the same
    // events moved: one visit of the old ones gives both extents.
    SelectedExtent old;
    if (peer->WidenRangeToEventSet(y, &old))
        peer->m_recomputePending = 1;
    const SelectedExtent moved = ShiftedExtent(old, shiftUTicks);
    if (WidenRangeToEventSet(x, nullptr, &moved))
        m_recomputePending = 1;
    if (moved.usable)
        m_knownExtents.emplace_back(x, moved);
}
