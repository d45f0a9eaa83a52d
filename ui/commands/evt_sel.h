// CEvtSel: which events of one stream are selected, as sorted half-open index
// ranges, kept right while the stream is edited: it observes the stream's
// event notifications and shifts, drops or moves the selected indices as
// events are inserted, removed or exchanged. GetEventExtent is the start and
// end of an event as every time-range operation of the selection sees it.
// User-interface thread only; streams notify synchronously.
#pragma once

#include <cstdint>

#include "foundation/containers/range_set.h"
#include "interfaces/stream_events_advise_sink.h"
#include "model/time/xtime.h"
#include "platform/com/guid.h"

class CStream;

namespace selection_ids {
// The container kind of clip envelopes: the reserved envelope parameter.
inline constexpr GUID kReservedEnvelope = platform::com::guidOf("6FA5C1CC-1C8D-11D4-854E-009027DC745A");
inline constexpr GUID kTrackEnvelope = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
inline constexpr GUID kBusEnvelope = platform::com::guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227");
}  // namespace selection_ids

// The parameter an automation stream's envelope connection reports; false
// for a stream without a connection or when the connection does not answer.
bool GetEnvelopeParameter(CStream* stream, GUID* parameter);
// An automation stream whose envelope drives a parameter: neither the
// reserved identifier nor the null GUID.
bool IsParameterEnvelope(CStream* stream);
// An automation stream whose envelope is the reserved parameter.
bool IsReservedEnvelope(CStream* stream);

// The extent [start, end) of event `index`, both in the stream's form (ticks
// when the stream's start is in tick form, else seconds). Audio, hairpin and
// shape events reach over their duration, notes too when noteLengths is set;
// every other event is a point one 1/65536 tick long.
void GetEventExtent(CStream* stream, std::int32_t index, CXTime* start, CXTime* end,
                    bool noteLengths);

class CEvtSel final : public IStreamEventsAdviseSink {
public:
    // Registers for the stream's event notifications; IsRegistered says
    // whether the stream took it.
    explicit CEvtSel(CStream* stream);
    // Leaves the stream it still has.
    virtual ~CEvtSel();
    CEvtSel(const CEvtSel&) = delete;
    CEvtSel& operator=(const CEvtSel&) = delete;

    // A new set on the same stream with a copy of the ranges; null when it
    // cannot be made or registered. The argument is not read.
    CEvtSel* Clone(void* unused = nullptr) const;

    HRESULT OnEventsInserted(CStream* stream, std::int32_t index, std::int32_t count) override;
    HRESULT OnEventsRemoved(CStream* stream, std::int32_t index, std::int32_t count) override;
    // Exactly one of the two selected: the selection moves to the other.
    HRESULT OnEventsSwapped(CStream* stream, std::int32_t a, std::int32_t b) override;
    // keep 0: the set is emptied.
    HRESULT OnEventsReset(CStream* stream, std::int32_t keep) override;

    CStream* GetStream() const { return m_stream; }
    bool IsRegistered() const { return m_registered; }
    CRangeSet& Ranges() { return m_ranges; }
    const CRangeSet& Ranges() const { return m_ranges; }
    bool HasRanges() const { return m_ranges.GetCount() > 0; }
    void Clear() { m_ranges.SetSize(0); }

    bool SelectAll();
    bool IsWholeStreamSelected() const;
    // false for another stream or an index the set does not hold; start and
    // end, when given, receive the extent without note lengths.
    bool IsEventSelected(CStream* stream, std::int32_t index, CXTime* start, CXTime* end) const;
    // Adds the events whose extent overlaps [from, thru) and reaches into the
    // stream's content.
    void AddEventsInRange(const CXTime& from, const CXTime& thru);
    // Empties the set, then AddEventsInRange.
    void SelectInRange(const CXTime& from, const CXTime& thru);
    // Drops the events lying wholly before from and those at or after thru.
    void ClipToRange(const CXTime& from, const CXTime& thru);
    CXTime FirstSelectedTime() const;
    CXTime LastSelectedEnd() const;
    bool IsExactRunForWindow(const CXTime& from, const CXTime& thru) const;

    // Kind queries over the selected events (audio: kind 4; MIDI: neither
    // audio nor shape) and the stream's class (0 MIDI, 1 audio, 2
    // automation).
    bool HasSelectedAudioEvents() const;
    // As HasSelectedAudioEvents, on a stream that does not loop.
    bool HasSelectedUnloopedAudioEvents() const;
    bool HasSelectedMidiEvents() const;
    bool IsAutomationStream() const;
    // Selected nodes of an envelope of the reserved parameter, or of any
    // other parameter.
    bool HasSelectedReservedEnvelopeNodes() const;
    bool HasSelectedParameterEnvelopeNodes() const;

    // The set follows from oldStream to newStream (registrations move too).
    void RebindStream(CStream* oldStream, CStream* newStream);
    // Exchanges the ranges with other when either set is on stream; unless
    // keepStreams, the streams (and their registrations) change sides too.
    void SwapContents(CEvtSel* other, CStream* stream, bool keepStreams);

private:
    // Whether a selected event's kind passes the test.
    template <typename KindTest>
    bool AnySelectedKind(KindTest test) const;

    CStream* m_stream;
    bool m_registered = false;
    CRangeSet m_ranges;
};
