/*
 * Tracks which events of one stream are selected, as index ranges with an exclusive end, and
 * answers questions about them by time or by event kind. The selection registers with its stream
 * as an advise sink, and the insert, remove, swap and reset callbacks adjust the ranges as the
 * event list changes. Time windows are turned into indexes through GetEventExtent, which decides
 * how long an event counts. Ranges mean nothing without the stream they index, so stream and
 * registration are changed together in RebindStream.
 */
#include "ui/commands/evt_sel.h"

#include <memory>
#include <new>

#include "model/automation/param_connection_envelope.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "ui/commands/selection_times.h"

using selection_times::kLargestUTicks;

namespace {

bool IsSpanKind(std::uint8_t kind) {
    return kind == CEvent::WAVE || kind == CEvent::HAIRPIN || kind == CEvent::SHAPE;
}

CXTime Ticks(ITimeConvert* converter, std::int64_t uticks) { return CXTime(converter, uticks); }

}  // namespace

// The result is cleared first, so the early exits leave GUID_NULL. The parameter pointer itself
// must not be null.
bool GetEnvelopeParameter(CStream* stream, GUID* parameter) {
    *parameter = GUID_NULL;
    if (!stream || stream->GetStreamClass() != CStream::kClassAutomation)
        return false;
    CParamConnectionEnvelope* envelope = stream->GetEnvelopeObject();
    if (!envelope)
        return false;
    INT number = 0;
    GUID id = GUID_NULL;
    return SUCCEEDED(envelope->GetContainerAttributes(parameter, &number, &id));
}

bool IsParameterEnvelope(CStream* stream) {
    GUID parameter = GUID_NULL;
    return GetEnvelopeParameter(stream, &parameter) && parameter != GUID_NULL &&
           parameter != selection_ids::kReservedEnvelope;
}

bool IsReservedEnvelope(CStream* stream) {
    GUID parameter = GUID_NULL;
    return GetEnvelopeParameter(stream, &parameter) && parameter == selection_ids::kReservedEnvelope;
}

// Waves, hairpins and shapes cover their duration, notes only when noteLengths is set; other
// events count as one tick. A note at tick 480 thus gives 480 to 481 without note lengths. Either
// output may be null, but the stream must not be and the index must be valid.
void GetEventExtent(CStream* stream, std::int32_t index, CXTime* start, CXTime* end,
                    bool noteLengths) {
    ITimeConvert* converter = stream->GetConverter();
    CXTime at(converter, std::int32_t{0});
    const CEvent* event = stream->ReadEventAndTime(index, &at);
    CXTime until(at);
    const std::uint8_t kind = event->GetKind();
    if (IsSpanKind(kind) || (kind == CEvent::NOTE && noteLengths)) {
        until += event->GetDuration(converter, false);
    } else {
        until.MakeTicks();
        until += Ticks(converter, std::int64_t{1});
    }
    // Both ends take the form of the stream's own start, ticks or seconds.
    if (stream->GetStart().IsTickForm()) {
        at.MakeTicks();
        until.MakeTicks();
    } else {
        at.MakeSeconds();
        until.MakeSeconds();
    }
    if (start)
        *start = at;
    if (end)
        *end = until;
}

CEvtSel::CEvtSel(CStream* stream) : m_stream(stream) {
    // Remembers whether the stream accepted the sink, so that it is removed only if it was added.
    m_registered = stream && stream->AddEventsAdviseSink(this) != 0;
}

CEvtSel::~CEvtSel() {
    if (m_stream && m_registered)
        m_stream->RemoveEventsAdviseSink(this);
}

// The copy is a sink of its own and follows later changes independently. Failed memory,
// registration or range copying gives null, and unique_ptr then destroys the half-made copy, which
// also removes its registration. A selection without a stream cannot be cloned.
CEvtSel* CEvtSel::Clone(void*) const {
    std::unique_ptr<CEvtSel> copy(new (std::nothrow) CEvtSel(m_stream));
    if (!copy || !copy->m_registered)
        return nullptr;
    copy->m_ranges = m_ranges;
    if (copy->m_ranges.GetCount() != m_ranges.GetCount())
        return nullptr;
    return copy.release();
}

HRESULT CEvtSel::OnEventsInserted(CStream* stream, std::int32_t index, std::int32_t count) {
    if (stream != m_stream)
        return S_OK;
    // A negative insertion is a removal and the other way round. Zero is handled here, so the two
    // callbacks cannot keep calling each other.
    if (count < 0)
        return OnEventsRemoved(stream, index, -count);
    m_ranges.InsertSpan(index, count);
    return S_OK;
}

HRESULT CEvtSel::OnEventsRemoved(CStream* stream, std::int32_t index, std::int32_t count) {
    if (stream != m_stream)
        return S_OK;
    if (count <= 0)
        return OnEventsInserted(stream, index, -count);
    m_ranges.RemoveSpan(index, -count);
    return S_OK;
}

HRESULT CEvtSel::OnEventsSwapped(CStream* stream, std::int32_t a, std::int32_t b) {
    if (stream != m_stream)
        return S_OK;
    // Swapping two events that are both selected or both unselected changes no range; otherwise
    // the selected state moves to the other index.
    const bool aSelected = IsEventSelected(stream, a, nullptr, nullptr);
    const bool bSelected = IsEventSelected(stream, b, nullptr, nullptr);
    if (aSelected == bSelected)
        return S_OK;
    const std::int32_t from = aSelected ? a : b;
    const std::int32_t to = aSelected ? b : a;
    // Added first: a failed addition leaves the old index selected.
    if (m_ranges.AddRange(to, to + 1))
        m_ranges.RemoveRange(from, from + 1);
    return S_OK;
}

HRESULT CEvtSel::OnEventsReset(CStream*, std::int32_t keep) {
    // Any other value of keep leaves the ranges as they are.
    if (keep == 0)
        m_ranges.SetSize(0);
    return S_OK;
}

bool CEvtSel::SelectAll() {
    return m_stream && m_ranges.AddRange(0, m_stream->GetEventCount());
}

// A single range must run from 0 to the event count. An empty stream never counts as wholly
// selected.
bool CEvtSel::IsWholeStreamSelected() const {
    return m_stream && m_ranges.GetCount() == 1 && m_ranges[0].start == 0 &&
           m_ranges[0].end == m_stream->GetEventCount() && m_ranges[0].end > 0;
}

bool CEvtSel::IsEventSelected(CStream* stream, std::int32_t index, CXTime* start,
                              CXTime* end) const {
    if (!stream || stream != m_stream)
        return false;
    // With ranges 2..5 and 8..9, index 4 finds the first range and is inside it. Index 5 finds the
    // same range, whose exclusive end is 5, and is not selected.
    const int i = m_ranges.FindLastStartingAtOrBefore(index);
    if (i < 0 || m_ranges[i].end <= index)
        return false;
    if (start || end) {
        CXTime s;
        CXTime e;
        // Without note lengths, so a selected note reports an end one tick after its start.
        GetEventExtent(stream, index, &s, &e, false);
        if (start) {
            if (!start->GetConverter())
                start->SetConverter(stream->GetConverter());
            *start = s;
        }
        if (end) {
            if (!end->GetConverter())
                end->SetConverter(stream->GetConverter());
            *end = e;
        }
    }
    return true;
}

// Adds to the current selection the events that touch the span from `from` up to, but not
// including, `thru`.
void CEvtSel::AddEventsInRange(const CXTime& from, const CXTime& thru) {
    if (!m_stream)
        return;
    ITimeConvert* converter = m_stream->GetConverter();
    CXTime a(converter, std::int32_t{0});
    CXTime b(converter, std::int32_t{0});
    // A parameter envelope is not cut to the content range; its nodes count from time zero to the
    // largest time.
    if (IsParameterEnvelope(m_stream))
        b = Ticks(converter, kLargestUTicks);
    else
        m_stream->GetContentRange(&a, &b, 1);
    // Ranges that merely touch do not overlap: content ending at 960 gives nothing for a span
    // starting at 960.
    if (!(a < thru) || !b.IsAfter(from))
        return;
    const std::int32_t count = m_stream->GetEventCount();
    // The span covers the whole window, so all events are added without looking at each.
    if (!from.IsAfter(a) && !b.IsAfter(thru)) {
        m_ranges.AddRange(0, count);
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        CXTime start;
        CXTime end;
        GetEventExtent(m_stream, i, &start, &end, false);
        // Stopping here relies on events being ordered by start time.
        if (!(start < thru) || !(start < b))
            break;
        // An event starting before an edge is kept only if it reaches past it. For `from` at 480,
        // a wave over 0 to 480 is skipped and one over 0 to 481 is added. A note started earlier
        // is skipped even if it still sounds, as its extent is one tick.
        if ((start < a && !end.IsAfter(a)) || (start < from && !end.IsAfter(from)))
            continue;
        m_ranges.AddRange(i, i + 1);
    }
}

void CEvtSel::SelectInRange(const CXTime& from, const CXTime& thru) {
    m_ranges.SetSize(0);
    AddEventsInRange(from, thru);
}

void CEvtSel::ClipToRange(const CXTime& from, const CXTime& thru) {
    if (!m_stream)
        return;
    const std::int32_t count = m_stream->GetEventCount();
    // Events lying wholly before from: those starting before it whose extent
    // ends at or before it.
    const std::int32_t first = m_stream->FindEventIndex(from, true);
    for (std::int32_t i = 0; i < first && i < count; ++i) {
        CXTime start;
        CXTime end;
        GetEventExtent(m_stream, i, &start, &end, false);
        // For `from` at 960, a wave ending at 960 is deselected and one ending at 1000 stays.
        if (!end.IsAfter(from))
            m_ranges.RemoveRange(i, i + 1);
    }
    const std::int32_t j = m_stream->FindEventIndex(thru, true);
    // From this index on everything is deselected, whatever its length.
    if (j >= 0 && j < count)
        m_ranges.RemoveRange(j, count);
}

// An empty selection gives a default time without the stream's converter, so callers should check
// for ranges first.
CXTime CEvtSel::FirstSelectedTime() const {
    if (!m_stream || m_ranges.GetCount() == 0)
        return CXTime();
    CXTime at(m_stream->GetConverter(), std::int32_t{0});
    m_stream->GetEventAndTime(m_ranges[0].start, &at);
    return at;
}

CXTime CEvtSel::LastSelectedEnd() const {
    if (!m_stream || m_ranges.GetCount() == 0)
        return CXTime();
    ITimeConvert* converter = m_stream->GetConverter();
    CXTime at(converter, std::int32_t{0});
    // The range end is exclusive: a last range 4..7 names event 6. Its own duration is added, so a
    // note counts in full here, unlike in GetEventExtent. An earlier, longer event may end later
    // than this.
    const CEvent* event = m_stream->GetEventAndTime(m_ranges[m_ranges.GetCount() - 1].end - 1, &at);
    at += event->GetDuration(converter, false);
    return at;
}

// Tests whether the single selected run cannot be extended within the window, by looking at the
// events just before and just after it. The selected events themselves are not compared with the
// window.
bool CEvtSel::IsExactRunForWindow(const CXTime& from, const CXTime& thru) const {
    if (!m_stream || m_ranges.GetCount() != 1)
        return false;
    ITimeConvert* converter = m_stream->GetConverter();
    CXTime a(converter, std::int32_t{0});
    CXTime b(converter, std::int32_t{0});
    m_stream->GetContentRange(&a, &b, 1);
    const std::int32_t s = m_ranges[0].start;
    const std::int32_t e = m_ranges[0].end;
    if (s > 0) {
        CXTime t(converter, std::int32_t{0});
        m_stream->GetEventAndTime(s - 1, &t);
        // The neighbour may be unselected only if it lies outside the window or before the
        // content. For a window of 480 to 960, one at 400 passes and one at 480 gives false.
        if (!(t < from || !(t < thru) || t < a))
            return false;
    }
    if (e < m_stream->GetEventCount()) {
        CXTime t(converter, std::int32_t{0});
        m_stream->GetEventAndTime(e, &t);
        if (!(t < from || !(t < thru) || !(t < b)))
            return false;
    }
    return true;
}

// Does nothing unless the selection is on oldStream. The ranges are kept, so the indexes must name
// the intended events in newStream too; a null newStream leaves the selection unregistered.
void CEvtSel::RebindStream(CStream* oldStream, CStream* newStream) {
    if (m_stream != oldStream || oldStream == newStream)
        return;
    if (m_stream && m_registered)
        m_stream->RemoveEventsAdviseSink(this);
    m_stream = newStream;
    m_registered = newStream && newStream->AddEventsAdviseSink(this) != 0;
}

void CEvtSel::SwapContents(CEvtSel* other, CStream* stream, bool keepStreams) {
    // At least one of the two selections must be on the given stream.
    if (!other || other == this || (m_stream != stream && other->m_stream != stream))
        return;
    m_ranges.SwapElements(other->m_ranges);
    if (keepStreams)
        return;
    // Both pointers are saved first, because the first rebinding overwrites m_stream.
    CStream* mine = m_stream;
    CStream* theirs = other->m_stream;
    RebindStream(mine, theirs);
    other->RebindStream(theirs, mine);
}

// Stops at the first match, and the event count guards against ranges that reach past the stream's
// end. Being defined here, the template can be instantiated only in this file.
template <typename KindTest>
bool CEvtSel::AnySelectedKind(KindTest test) const {
    if (!m_stream)
        return false;
    const std::int32_t count = m_stream->GetEventCount();
    for (int r = 0; r < m_ranges.GetCount(); ++r)
        for (std::int32_t i = m_ranges[r].start; i < m_ranges[r].end && i < count; ++i)
            if (test(m_stream->ReadEvent(i)->GetKind()))
                return true;
    return false;
}

bool CEvtSel::HasSelectedAudioEvents() const {
    return m_stream && m_stream->GetStreamClass() == CStream::kClassAudio &&
           AnySelectedKind([](std::uint8_t kind) { return kind == CEvent::WAVE; });
}

bool CEvtSel::HasSelectedUnloopedAudioEvents() const {
    return m_stream && m_stream->GetLoopValue() == 0 && HasSelectedAudioEvents();
}

bool CEvtSel::HasSelectedMidiEvents() const {
    return m_stream && m_stream->GetStreamClass() == CStream::kClassMidi &&
           AnySelectedKind([](std::uint8_t kind) { return kind != CEvent::WAVE && kind != CEvent::SHAPE; });
}

bool CEvtSel::IsAutomationStream() const {
    return m_stream && m_stream->GetStreamClass() == CStream::kClassAutomation;
}

bool CEvtSel::HasSelectedReservedEnvelopeNodes() const {
    return HasRanges() && IsReservedEnvelope(m_stream);
}

// Unlike IsParameterEnvelope, this accepts an envelope whose parameter is GUID_NULL.
bool CEvtSel::HasSelectedParameterEnvelopeNodes() const {
    GUID parameter = GUID_NULL;
    return HasRanges() && GetEnvelopeParameter(m_stream, &parameter) &&
           parameter != selection_ids::kReservedEnvelope;
}
