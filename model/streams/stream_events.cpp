// CStream: reading, searching and changing the events of a stream. Stored
// event times are relative to the stream's absolute offset O; the operations
// here take and give absolute times and keep the windows of every stream
// that shares the data wide enough to show each new event.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "interfaces/audio_event_payload.h"
#include "interfaces/mp_curve_type.h"
#include "interfaces/time_convert.h"
#include "model/events/shape_event.h"
#include "model/seq/recursive_lock_hold.h"
#include "model/seq/seq_load_state.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/time_math.h"

using vexil_time::SaturatingAdd;
using vexil_time::SaturatingSub;

namespace {

// Neighbouring automation values closer than this are snapped together so
// that the envelope has no tiny steps.
constexpr double kMergeSnap = 0.01;

// A key's whole tick (halves up), kept within the 32-bit range.
std::int32_t WholeTickOf(std::int64_t key) {
    // The shift rounds down and the added bit is the half below the tick: 1.5 ticks is 98304,
    // which gives 1 + 1 = 2, while -1.5 ticks gives -2 + 1 = -1, so halves go up for negative keys
    // too.
    return vexil_time::ClampToInt32((key >> 16) + ((key >> 15) & 1));
}

}  // namespace

// --- helpers ------------------------------------------------------------------

std::int64_t CStream::OffsetUTicks() {
    // Times here are 64-bit counts of 1/65536 tick, so one tick is 65536. This is the value to add
    // to a stored key to get an absolute time, and to subtract for the reverse.
    return GetAbsOffset().GetTicks64();
}

// Gives a key relative to the stream's offset, not an absolute time. The index is not checked, so
// callers keep it within 0 and the event count.
std::int64_t CStream::KeyAt(std::int32_t index) {
    return CStreamImp::KeyOf(*m_data->GetEventPtr(index), GetAbsOffset());
}

// The event's absolute start goes along with the length, because a length not held in ticks can
// only be turned into ticks from a known place.
std::int64_t CStream::DurationUTicks(const CEvent& event, std::int64_t absUTicks) {
    ITimeConvert* converter = GetConverter();
    const CXTime at(converter, absUTicks);
    return event.GetDuration(converter, true).GetTicks64(&at);
}

// A shape carries times of its own, so it must count them with the converter of the stream that is
// about to hold it. Events without a shape pass through unchanged.
void CStream::BindShape(CEvent& event) {
    if (event.GetShape())
        event.SetShapeConverter(GetConverter());
}

// --- classes ------------------------------------------------------------------

bool CStream::IsStreamClass(std::int32_t cls) const {
    // A class of -1 matches every stream.
    return cls == -1 || GetStreamClass() == cls;
}

// Audio events give 1, shapes 2 and everything else 0. A missing list or an index outside it gives
// -1 instead of failing, which GetMixState relies on when it asks for event 0 of an empty stream.
std::int32_t CStream::GetEventClass(std::int32_t index) const {
    if (!m_data || index < 0 || index >= m_data->GetCount())
        return -1;
    switch (m_data->GetEventPtr(index)->GetKind()) {
        case CEvent::WAVE:
            return 1;
        case CEvent::SHAPE:
            return 2;
        default:
            return 0;
    }
}

// m_mixState is 2 while unknown, 0 when all events are of one class and 1 when they differ. The
// insert and store operations set it to 2, and the scan runs again only when somebody asks. An
// empty stream, or one with a single event, counts as uniform.
std::int32_t CStream::GetMixState() {
    if (m_mixState == 2) {
        m_mixState = 0;
        const std::int32_t n = GetEventCount();
        const std::int32_t first = GetEventClass(0);
        for (std::int32_t i = 1; i < n; ++i) {
            if (GetEventClass(i) != first) {
                m_mixState = 1;
                break;
            }
        }
    }
    return m_mixState;
}

// --- reading --------------------------------------------------------------------

CEvent* CStream::GetEvent(std::int32_t index, std::int64_t* absUTicks) {
    // The writable record: the list drops its order marks.
    CEvent* event = m_data->GetEventPtr(index);
    // Called only to fill in the time; the pointer handed back is the writable one fetched above.
    ReadEvent(index, absUTicks);
    return event;
}

// The const view of the list is what keeps its order marks alive, so code that only looks at
// events should come through here rather than through GetEvent.
const CEvent* CStream::ReadEvent(std::int32_t index, std::int64_t* absUTicks) {
    const CEvent* event = std::as_const(*m_data).GetEventPtr(index);
    if (absUTicks)
        *absUTicks = SaturatingAdd(OffsetUTicks(), CStreamImp::KeyOf(*event, GetAbsOffset()));
    return event;
}

CEvent* CStream::GetEventAndTime(std::int32_t index, CXTime* out) {
    CEvent* event = m_data->GetEventPtr(index);
    ReadEventAndTime(index, out);
    return event;
}

// Like ReadEvent, but hands the time over as a CXTime that keeps the event's own form, ticks or
// seconds, instead of reducing it to a tick count.
const CEvent* CStream::ReadEventAndTime(std::int32_t index, CXTime* out) {
    const CEvent* event = std::as_const(*m_data).GetEventPtr(index);
    if (out) {
        const CXTime time = event->GetTime(GetConverter());
        CXTime absolute(GetAbsOffset());
        // The offset is brought to the form of the event's time before the two are added, so the
        // sum comes out in that form whatever form the offset had.
        if (time.IsTickForm())
            absolute.MakeTicks(nullptr);
        else
            absolute.MakeSeconds(nullptr);
        absolute += time;
        *out = absolute;
    }
    return event;
}

// The event is looked up even when no tick is wanted, so the returned pointer does not depend on
// `tick`.
CEvent* CStream::GetEventAndTick(std::int32_t index, std::int32_t* tick) {
    CXTime absolute(GetConverter(), std::int32_t{0});
    CEvent* event = GetEventAndTime(index, &absolute);
    if (tick)
        *tick = absolute.GetTick();
    return event;
}

// Start and end are absolute sample positions. The length is measured from the event's absolute
// start and added in 64 bits, and only the results are clamped to 32 bits, so a far position
// sticks at the limit instead of wrapping.
CEvent* CStream::GetEventSamples(std::int32_t index, std::int32_t* start, std::int32_t* end) {
    ITimeConvert* converter = GetConverter();
    CXTime absolute(converter, std::int32_t{0});
    CEvent* event = GetEventAndTime(index, &absolute);
    const std::int64_t s = absolute.GetSamples(nullptr, 0);
    const std::int64_t d = event->GetDuration(converter, true).GetSamples(&absolute, 0);
    if (start)
        *start = vexil_time::ClampToInt32(s);
    if (end)
        *end = vexil_time::ClampToInt32(s + d);
    return event;
}

void CStream::GetEventAbs(CEvent* out, std::int32_t index) {
    if (!out)
        return;
    // The copy is given its absolute time and so stands on its own, away from this stream's
    // offset. Before it is stored again through a call that takes relative times, the offset must
    // come off.
    CXTime absolute(GetConverter(), std::int32_t{0});
    *out = *GetEventAndTime(index, &absolute);
    out->SetTime(absolute);
}

void CStream::GetFirstEventTime(CXTime* out) {
    if (!out)
        return;
    *out = GetAbsOffset();
    // With no events the answer stays the stream's offset, set just above.
    if (GetEventCount() > 0)
        GetEventAndTime(0, out);
}

// --- searching ------------------------------------------------------------------

std::int32_t CStream::FindIndexImpl(std::int64_t timeUTicks, bool bounded, bool byTick) {
    // Shared by the searches below. The result is the first event at or after the time, and the
    // event count stands for "none". An empty stream gives 0, which is also its count, so callers
    // can test against the count in both cases.
    const std::int32_t n = GetEventCount();
    if (n == 0)
        return 0;
    const std::int64_t origin = OffsetUTicks();
    std::int64_t rel = SaturatingSub(timeUTicks, origin);
    std::int64_t absEnd = 0;
    if (bounded) {
        const std::int64_t absStart = GetAbsStart().GetTicks64();
        absEnd = GetAbsEnd().GetTicks64();
        // A time past the window's end finds nothing, even when events lie out there.
        if (timeUTicks > absEnd)
            return n;
        // A time at or before the window's start is moved up to it. With an offset of 100 ticks
        // and a window from 110 to 200, a search for 50 looks for a relative time of 10 and so
        // skips events hidden before the window.
        if (timeUTicks <= absStart)
            rel = SaturatingSub(absStart, origin);
    }
    // The tick search rounds the wanted time to a whole tick first; the other one compares at full
    // 1/65536 tick precision.
    const std::int32_t index =
        byTick ? m_data->FindFirstAtOrAfterTick(GetAbsOffset(), WholeTickOf(rel))
               : m_data->FindFirstAtOrAfter(GetAbsOffset(), rel);
    // An event found at or beyond the window's end is hidden, and so reported as none.
    if (bounded && index < n && KeyAt(index) >= SaturatingSub(absEnd, origin))
        return n;
    return index;
}

std::int32_t CStream::FindEventIndex(const CXTime& time, bool bounded) {
    return FindIndexImpl(time.GetTicks64(), bounded, false);
}

// The tick is widened before it is multiplied, because 65536 times a 32-bit tick does not fit in
// 32 bits.
std::int32_t CStream::FindEventIndexAtTick(std::int32_t tick, bool bounded) {
    return FindIndexImpl(std::int64_t{tick} * 65536, bounded, true);
}

// Steps over every event at exactly this time. With events at 0, 10, 10 and 20, a search for 10
// first lands on index 1 and then moves on to 3, the place where a new event goes behind its
// equals.
std::int32_t CStream::FindEventIndexAfter(const CXTime& time, bool bounded) {
    std::int32_t index = FindEventIndex(time, bounded);
    const std::int32_t n = GetEventCount();
    const std::int64_t rel = SaturatingSub(time.GetTicks64(), OffsetUTicks());
    while (index < n && KeyAt(index) == rel)
        ++index;
    return index;
}

// Ignores the window, and gives 0 when the stream has no list. InsertEventsFrom uses it to find
// the place for each copied event.
std::int32_t CStream::FindEventIndexAfterTick(std::int32_t tick) {
    if (!m_data)
        return 0;
    return m_data->FindFirstAfter(GetAbsOffset(),
                                  SaturatingSub(std::int64_t{tick} * 65536, OffsetUTicks()));
}

// Looks backwards from the time for an event that has already begun. The event count is again the
// answer for "none".
std::int32_t CStream::FindEventCovering(const CXTime& time, bool bounded) {
    const std::int32_t n = GetEventCount();
    const std::int64_t t = time.GetTicks64();
    const std::int64_t absStart = GetAbsStart().GetTicks64();
    const std::int64_t absEnd = GetAbsEnd().GetTicks64();
    if (bounded && t <= absStart)
        return n;
    // The search below finds events that start strictly before the probe. For a time past the
    // window's end the probe is one unit beyond that end, so an event starting exactly on the end
    // is still a candidate.
    const std::int64_t probe = bounded && t > absEnd ? SaturatingAdd(absEnd, 1) : t;
    const std::int32_t last = FindIndexImpl(probe, false, false) - 1;
    if (last < 0)
        return n;
    // Without the window the nearest earlier start is the answer, whether or not that event still
    // lasts at the given time.
    if (!bounded)
        return last;
    const std::int64_t origin = OffsetUTicks();
    const std::int64_t relStart = SaturatingSub(absStart, origin);
    const std::int64_t relEnd = SaturatingSub(absEnd, origin);
    for (std::int32_t k = last; k >= 0; --k) {
        const std::int64_t s = KeyAt(k);
        const std::int64_t e = SaturatingAdd(s, DurationUTicks(*m_data->GetEventPtr(k), SaturatingAdd(origin, s)));
        // The first half wants an event that reaches past the window's start or begins inside; the
        // second wants one that begins before the window's end. The e == relEnd case lets in an
        // event of no length that sits exactly on the end.
        if ((e > relStart || s >= relStart) && (s < relEnd || e == relEnd))
            return k;
    }
    return n;
}

// Events are counted as one unbroken run of indices starting at *first. The returns of 0 before
// the search leave *first unwritten, so a caller must look at the count before using it.
std::int32_t CStream::CountEventsInRange(const CXTime& from, const CXTime& to, bool clamp,
                                         std::int32_t* first) {
    const std::int32_t n = GetEventCount();
    if (n == 0)
        return 0;
    std::int64_t lo = from.GetTicks64();
    std::int64_t hi = to.GetTicks64();
    if (clamp) {
        const std::int64_t absStart = GetAbsStart().GetTicks64();
        const std::int64_t absEnd = GetAbsEnd().GetTicks64();
        lo = std::max(lo, absStart);
        if (hi < absStart)
            return 0;
        hi = std::min(hi, absEnd);
        if (lo > absEnd)
            return 0;
    }
    // No event from this index on can belong to the range, since all of them start after hi. An
    // event starting exactly at hi is still below it.
    const std::int32_t end = FindEventIndexAfter(CXTime(GetConverter(), hi), false);
    const std::int64_t origin = OffsetUTicks();
    std::int32_t i = end;
    for (std::int32_t k = 0; k < end; ++k) {
        const std::int64_t s = SaturatingAdd(origin, KeyAt(k));
        // The run opens with the first event that starts in the range or began earlier and lasts
        // past lo. If there is none, i stays at end and the count comes out as 0.
        if (s >= lo || SaturatingAdd(s, DurationUTicks(*m_data->GetEventPtr(k), s)) > lo) {
            i = k;
            break;
        }
    }
    // The opening event counts even when it starts exactly at hi, which makes a range of no length
    // find the event on it. The ones after it must start before hi. With events at 0 (length 5),
    // 10 and 20, the range 3 to 10 gives index 0 and a count of 1.
    std::int32_t j = std::min(i + 1, end);
    while (j < end && SaturatingAdd(origin, KeyAt(j)) < hi)
        ++j;
    if (first)
        *first = i;
    return j - i;
}

// --- extents --------------------------------------------------------------------

bool CStream::ContainsTime(const CXTime& time) {
    // The window includes its start and excludes its end, so a window of no length contains
    // nothing.
    const std::int64_t t = time.GetTicks64();
    return !(GetAbsStart().GetTicks64() > t) && t < GetAbsEnd().GetTicks64();
}

void CStream::GetEndTime(CXTime* out) {
    if (!out)
        return;
    CXTime end(GetAbsOffset());
    end += GetStart();
    end += GetLength();
    *out = end;
}

namespace {

// The signed word W1 of a note or hairpin, read in place.
std::int32_t NoteLengthTicks(const CEvent& event) {
    // The four bytes at 4 to 7 are put together lowest first and then taken as signed, so the
    // result does not depend on the machine's byte order or on alignment.
    const std::uint8_t* d = event.GetData();
    return static_cast<std::int32_t>(std::uint32_t{d[4]} | std::uint32_t{d[5]} << 8 | std::uint32_t{d[6]} << 16 |
                                     std::uint32_t{d[7]} << 24);
}

// The end of most records, whatever the origin: a tick-form time read in
// place (the key), a length of W1 ticks (notes, hairpins) or none. Both fit
// 48 bits: no overflow. False for audio events, shapes and times in seconds.
// The kind byte's part in that, looked up once per record: 0 no length,
// 1 a length of W1 ticks, 2 not such a record (audio events and shapes).
const std::array<std::uint8_t, 256> kTickFormEndKinds = [] {
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        // All 256 byte values are masked once here, so a raw kind byte can index the table without
        // being masked for every record.
        const std::uint8_t kind = CEvent::MaskKind(static_cast<std::uint8_t>(b));
        table[static_cast<std::size_t>(b)] = kind == CEvent::WAVE || kind == CEvent::SHAPE ? 2
                                             : kind == CEvent::NOTE || kind == CEvent::HAIRPIN ? 1
                                                                                               : 0;
    }
    return table;
}();

[[gnu::always_inline]] inline bool TickFormEnd(const CEvent& event, std::int64_t* end) {
    // Top 16 bits of all ones mark a time held in ticks; the lower 48 bits are a signed count.
    // Shifting left and back right by 16 spreads the sign: 0xFFFFFFFFFFFF0000 becomes -65536, one
    // tick before the origin. When the function returns false, *end is left as it was.
    const std::uint8_t how = kTickFormEndKinds[event.GetKindByte()];
    const std::uint64_t raw = event.GetOwnTimeValue();
    if ((raw >> 48) != 0xFFFF || how == 2)
        return false;
    const std::int64_t s = static_cast<std::int64_t>(raw << 16) >> 16;
    *end = s + (how == 1 ? std::int64_t{NoteLengthTicks(event)} * 65536 : 0);
    return true;
}

// The latest end (start plus length, relative to the offset `offset`, whose
// time is `origin`) of the records from..to of a list, at least `latest`.
// Notes and hairpins last their signed word W1 in whole ticks, read in place
// with no converter; audio events and shapes last what `durationOf` says.
template <class DurationOf>
std::int64_t LatestEventEnd(const CStreamImp* data, std::int32_t from, std::int32_t to, const CXTime& offset,
                            std::int64_t origin, std::int64_t latest, DurationOf&& durationOf) {
    // An empty range returns before the list is touched, since there may be no record 0 to point
    // at.
    if (from >= to)
        return latest;
    // The records lie one after another, so one pointer serves the whole walk. The list is const
    // here, which selects the read-only access that keeps its order marks.
    const CEvent* const events = data->GetEventPtr(0);
    for (std::int32_t i = from; i < to; ++i) {
        const CEvent& event = events[i];
        std::int64_t end = 0;
        // The quick way handles notes, hairpins and events without length whose time is in ticks.
        // What remains below is audio, shapes and times in seconds, which need the slower key and
        // perhaps a converter.
        if (TickFormEnd(event, &end)) {
            latest = std::max(latest, end);
            continue;
        }
        const std::uint8_t kind = event.GetKind();
        const std::int64_t s = CStreamImp::KeyOf(event, offset);
        std::int64_t length = 0;
        if (kind == CEvent::WAVE || kind == CEvent::SHAPE) {
            length = durationOf(event, SaturatingAdd(origin, s));
        } else if (kind == CEvent::NOTE || kind == CEvent::HAIRPIN) {
            length = std::int64_t{NoteLengthTicks(event)} * 65536;
        }
        // This sum saturates, unlike the one in TickFormEnd, because a converted key and length
        // are not limited to 48 bits.
        latest = std::max(latest, SaturatingAdd(s, length));
    }
    return latest;
}

// The latest end a stream's cache holds (`cache`, fresh unless `stale`),
// when the events are counted in ticks (the stream's start is) with this
// converter: 0 for an empty list. A cache of another form or converter is not
// known, nor one that wrapped: the latest end is never negative, and one past
// the tick range reads back negative.
bool CachedLatestEnd(const CXTime& cache, std::uint32_t stale, ITimeConvert* converter, bool tickStart,
                     std::int32_t count, std::int64_t* latest) {
    // False means the caller must not build on the cache. The insert paths then leave it stale,
    // and GetContentEnd does the full walk when next asked.
    if (!tickStart)
        return false;
    // For an empty list the answer is known without the cache, so a batch put into a new stream
    // can start the cache off even while it is marked stale.
    if (count == 0) {
        *latest = 0;
        return true;
    }
    if (stale || cache.GetConverter() != converter || !cache.IsTickForm())
        return false;
    *latest = cache.GetTicks64();
    return *latest >= 0;
}

// Only the value is written; the caller clears the stale mark itself, and must do so after the
// change to the list, not before.
void StoreLatestEnd(CXTime& cache, ITimeConvert* converter, std::int64_t latest) {
    if (cache.GetConverter() != converter)
        cache.SetConverter(converter);
    // The tick-form value alone: no converter to hold while it is made.
    cache.SetRawValue(CXTime(nullptr, latest).GetRawValue());
}

}  // namespace

// The end of the last-lasting event, in absolute time. The cache holds it relative to the offset
// and starts from 0, so the result is never earlier than the offset, and equals it for an empty
// stream.
void CStream::GetContentEnd(CXTime* out, int, bool limit) {
    ITimeConvert* converter = GetConverter();
    if (m_contentEndStale || m_contentEndCache.GetConverter() != converter) {
        // Read through the list's read-only side: taking writable records
        // would drop its order marks, one store per record.
        const std::int64_t latest =
            LatestEventEnd(m_data, 0, GetEventCount(), GetAbsOffset(), OffsetUTicks(), 0,
                           [this](const CEvent& event, std::int64_t at) { return DurationUTicks(event, at); });
        StoreLatestEnd(m_contentEndCache, converter, latest);
        // The cache follows the form of the stream's start. Once it is in seconds CachedLatestEnd
        // refuses it, so the incremental updates serve only streams counted in ticks.
        if (!GetStart().IsTickForm()) {
            const CXTime origin(GetAbsOffset());
            m_contentEndCache.MakeSeconds(&origin);
        }
        m_contentEndStale = 0;
    }
    // A null `out` is allowed: the cache has been brought up to date by now.
    if (!out)
        return;
    CXTime end(GetAbsOffset());
    end += m_contentEndCache;
    // With `limit` the end is cut to the window, so events reaching past it do not count.
    if (limit) {
        const CXTime windowEnd = GetAbsEnd();
        if (windowEnd.GetTicks64() < end.GetTicks64())
            end = windowEnd;
    }
    *out = end;
}

// Mode 0 gives the span of the events, 1 the window and 2 the smallest span holding both. With
// events from 50 to 180 and a window from 100 to 200, mode 2 gives 50 to 200. Any other mode
// leaves both outputs untouched.
void CStream::GetContentRange(CXTime* first, CXTime* last, int mode) {
    if (!first || !last)
        return;
    CXTime eventsFirst(GetConverter(), std::int32_t{0});
    CXTime eventsLast(GetConverter(), std::int32_t{0});
    if (mode == 0 || mode == 2) {
        GetFirstEventTime(&eventsFirst);
        GetContentEnd(&eventsLast, 1, false);
    }
    CXTime windowFirst(GetAbsStart());
    CXTime windowLast(windowFirst);
    windowLast += GetLength();
    switch (mode) {
        case 0:
            *first = eventsFirst;
            *last = eventsLast;
            break;
        case 1:
            *first = windowFirst;
            *last = windowLast;
            break;
        case 2:
            *first = eventsFirst.GetTicks64() < windowFirst.GetTicks64() ? eventsFirst : windowFirst;
            *last = eventsLast.GetTicks64() > windowLast.GetTicks64() ? eventsLast : windowLast;
            break;
        default:
            break;
    }
}

// -1 means there is no such event. Without `visibleOnly` this is simply the last index and no
// cache is involved.
std::int32_t CStream::FindLastEventIndex(bool visibleOnly) {
    const std::int32_t n = GetEventCount();
    if (!visibleOnly || n == 0)
        return n - 1;
    if (m_lastIndexStale) {
        const std::int64_t end = GetAbsEnd().GetTicks64();
        const std::int64_t origin = OffsetUTicks();
        // Asked for the window's end itself, the bounded search answers the event count whether or
        // not an event starts there. The walk therefore begins at the last event and steps back
        // over those at or past the end, and the cache saves repeating it.
        std::int32_t i = FindIndexImpl(end, true, false) - 1;
        while (i >= 0 && SaturatingAdd(origin, KeyAt(i)) >= end)
            --i;
        m_lastIndexCache = i;
        m_lastIndexStale = 0;
    }
    return m_lastIndexCache;
}

void CStream::GetLastEventTick(std::int32_t* out, bool visibleOnly) {
    if (!out)
        return;
    // Where there is no event the tick is that of the window's start, or of the offset when the
    // window does not matter.
    const std::int32_t i = FindLastEventIndex(visibleOnly);
    if (i >= 0)
        GetEventAndTick(i, out);
    else
        *out = visibleOnly ? GetAbsStart().GetTick() : GetAbsOffset().GetTick();
}

// Gives 1 for empty and 0 otherwise. Audio streams are judged by the sound that event 0 covers,
// other streams by where their events start.
int CStream::IsWindowEmpty() {
    const CXTime a = GetAbsStart();
    const CXTime b = GetAbsEnd();
    const std::int32_t n = GetEventCount();
    if (GetStreamClass() == kClassAudio) {
        if (GetLength().GetSamples(&a, 0) <= 0)
            return 1;
        // With a loop value set, a window of some length counts as filled without a look at the
        // events.
        if (GetLoopValue() != 0)
            return 0;
        std::int32_t s = 0, e = 0;
        GetEventSamples(0, &s, &e);
        // Touching is not overlapping: with a window of samples 1000 to 2000, audio from 2000 to
        // 3000 leaves it empty, and so does audio that ends at 1000.
        return s >= b.GetSamples(nullptr, 0) || e <= a.GetSamples(nullptr, 0) ? 1 : 0;
    }
    const std::int64_t lo = a.GetTicks64();
    const std::int64_t hi = b.GetTicks64();
    const std::int64_t origin = OffsetUTicks();
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int64_t t = SaturatingAdd(origin, KeyAt(i));
        // Only the start counts. A note that begins before the window and lasts into it does not
        // fill it.
        if (t >= lo && t < hi)
            return 0;
    }
    return 1;
}

// --- window growth --------------------------------------------------------------

void CStream::GrowOwnersToEvent(CEvent& event) {
    // Takes the event with an absolute time and leaves it with one relative to the offset, ready
    // to be stored. Calling it twice on the same event would take the offset off twice.
    ITimeConvert* converter = GetConverter();
    const CXTime time = event.GetTime(converter);
    CXTime d(converter, std::int32_t{0});
    bool before = false;
    // The distance from the offset is measured in the stream's own unit, ticks or samples, because
    // the stored times are counted that way.
    if (GetStart().IsTickForm()) {
        const std::int64_t delta = SaturatingSub(time.GetTicks64(), OffsetUTicks());
        d = CXTime(converter, delta);
        before = delta < 0;
    } else {
        const std::int64_t delta =
            time.GetSamples(nullptr, 0) - GetAbsOffset().GetSamples(nullptr, 0);
        d.SetSamples(delta, 0);
        before = delta < 0;
    }
    // An event before the origin pulls the origin back to itself and then sits at 0. Automation
    // streams and shapes are exempt: there the origin stays and the event keeps a negative
    // relative time.
    if (before && !IsAutomationStream() && event.GetKind() != CEvent::SHAPE) {
        MoveOriginKeepEvents(time);
        d = CXTime(converter, std::int32_t{0});
    }
    // Read again because the origin may have just moved. The distance is then put back into the
    // event's own form, with the origin as the place to measure from.
    const CXTime origin(GetAbsOffset());
    if (time.IsTickForm())
        d.MakeTicks(&origin);
    else
        d.MakeSeconds(&origin);
    event.SetTime(d);

    if (!m_data)
        return;
    // An event of no length is treated as one unit long, so that a window made to end after it
    // really contains it; the window's end is exclusive.
    const bool zeroLength = event.HasZeroLength();
    // The owners are gathered first, so the walk below does not depend on the list's owner set
    // while windows are being changed.
    std::vector<CStream*> owners;
    for (int i = 0; i < m_data->GetOwners().GetCount(); ++i)
        owners.push_back(m_data->GetOwners().GetAt(i)->GetOwnerStream());
    const bool loading = GetSeqBeingLoaded() != nullptr;
    for (CStream* s : owners) {
        // The relative time is the same for every owner, but each adds its own offset and so has
        // its own window to check.
        CXTime a(s->GetAbsOffset());
        a += d;
        const std::int64_t aU = a.GetTicks64();
        const std::int64_t bU =
            zeroLength ? SaturatingAdd(aU, 1)
                       : SaturatingAdd(aU, event.GetDuration(converter, true).GetTicks64(&a));
        // The new length runs from the window's present start, before a possible move below. With
        // an offset of 10, a window from 12 to 14 and an event at relative 4 lasting 3, the event
        // covers 14 to 17 and the length becomes 5.
        if (bU > s->GetAbsEnd().GetTicks64()) {
            const CXTime length(converter, SaturatingSub(bU, s->GetAbsStart().GetTicks64()));
            s->SetLength(length, 0);
        }
        if (aU < s->GetAbsStart().GetTicks64()) {
            s->SetAbsStart(a);
        } else if (!loading) {
            // Outside a load SetStart is called even though the value does not change; during a
            // load this call is left out.
            const CXTime start(s->GetStart());
            s->SetStart(start);
        }
    }
}

// --- inserting and replacing -----------------------------------------------------

bool CStream::MergeShape(CEvent& event, std::int32_t* index) {
    // Sorting comes first, because the neighbours are found by index and must also be neighbours
    // in time. The event still has its absolute time here, while shapes in the list are relative,
    // so their times get the origin added before comparing. True tells the caller that nothing is
    // left to insert.
    Resort();
    CShapeEvent* shape = event.GetShape();
    const std::int64_t t0 = shape->GetStart().GetTicks64();
    const std::int64_t t1 = shape->GetEndTime().GetTicks64();
    const std::int32_t at =
        ClearEnvelopeRange(shape->GetStart(), CXTime(GetConverter(), t1));
    *index = at;
    const std::int32_t n = GetEventCount();
    const std::int64_t origin = OffsetUTicks();
    const CXTime originTime(GetAbsOffset());

    // Looked up only after the range was cleared, since clearing can cut, split or delete records.
    // A neighbour takes part only if it meets the new shape exactly; across a gap its value is
    // left alone.
    CShapeEvent* prev = at > 0 ? m_data->GetEventPtr(at - 1)->GetShape() : nullptr;
    if (prev && SaturatingAdd(origin, prev->GetEndTime().GetTicks64(&originTime)) != t0)
        prev = nullptr;
    CShapeEvent* next = at < n ? m_data->GetEventPtr(at)->GetShape() : nullptr;
    if (next && SaturatingAdd(origin, next->GetStart().GetTicks64(&originTime)) != t1)
        next = nullptr;

    const double newStart = shape->GetStartValue();
    if (prev) {
        // A jump has no ramp, so it is its start value that holds up to its end. If the shape
        // before ends on 0.500 and the new one begins on 0.505, the difference of 0.005 is below
        // the limit and the earlier end becomes 0.505.
        const double prevValue = prev->IsJump() ? prev->GetStartValue() : prev->GetEndValue();
        if (prevValue != newStart && std::fabs(prevValue - newStart) < kMergeSnap)
            prev->SetEndValue(newStart);
    }
    // The same on the other side: the new shape's closing value wins and the next shape's start is
    // moved to it.
    if (next) {
        const double newEnd = shape->IsJump() ? newStart : shape->GetEndValue();
        const double nextValue = next->GetStartValue();
        if (nextValue != newEnd && std::fabs(nextValue - newEnd) < kMergeSnap)
            next->SetStartValue(newEnd);
        // A segment of no length that meets the next one only edits it.
        if (t0 == t1)
            return true;
    }
    return false;
}

// The main way in: takes an absolute time, converts it to the stream's form, merges automation,
// grows the windows and stores the event relative to the offset. Returns 1 for success, which
// includes a shape that was merged away without a new record.
int CStream::InsertEvent(std::int32_t index, const CEvent& in) {
    CStreamEditLock edit(this);
    if (!m_data)
        return 0;
    ITimeConvert* converter = GetConverter();
    CEvent event(in);
    const CXTime origin(GetAbsOffset());
    if (IsLoopEnabled()) {
        CXTime t = event.GetTime(converter);
        t -= origin;
        event.SetTime(t);
    }
    // During an import or with a loop value the event goes straight to InsertEventAt: no merging,
    // no anchoring and no window growth. Its time is taken as already relative, which is why the
    // conversion below is given the origin only in this case.
    const bool raw = GetImportNesting() != 0 || GetLoopValue() != 0;
    if (event.IsTickTime() != GetStart().IsTickForm())
        event.ConvertTimeBase(GetStart(), raw ? &origin : nullptr);
    if (raw)
        return InsertEventAt(index, event);

    BindShape(event);
    // Done before the merge and the window changes, so a refusal here leaves the list and the
    // windows as they were.
    if (!SplitSharingByProject())
        return 0;
    if (GetPinCount() == 0 && !GetSeqBeingLoaded() && IsAutomationStream() && event.GetShape()) {
        // `index` is passed by address because clearing the range can shift positions; the value
        // given by the caller no longer holds afterwards.
        if (MergeShape(event, &index))
            return 1;
    }
    m_mixState = 2;
    if (GetEventCount() == 0) {
        if (event.GetKind() == CEvent::SHAPE) {
            AlignToPrimaryStream();
        } else if (GetStart().IsTickForm() && GetStart().GetTicks64() == 0) {
            // The first event anchors the stream.
            CXTime anchor = event.GetTime(converter);
            anchor.MakeTicks(nullptr);
            // An event at absolute tick 960 put into such an empty stream moves the offset to 960
            // and is then stored at 0. Only a stream whose start is exactly 0 ticks is anchored
            // like this.
            SetOffset(anchor);
        }
    }
    // Must come before the insert, because it turns the absolute time into the relative one that
    // the list stores. The index is clamped right after, against the count as it is now.
    GrowOwnersToEvent(event);
    index = std::clamp(index, 0, GetEventCount());
    return m_data->InsertEvents(index, event, 1, m_kind == kDetached);
}

// Returns 1 only if all n events went in. Except for a negative n, the caller's events are used up
// whatever the result, so they must not be read afterwards.
int CStream::TakeEventsAtEnd(CEvent* events, std::int32_t n) {
    if (n < 0)
        return 0;
    int taken = 0;
    bool moved = false;
    {
        CStreamEditLock edit(this);
        if (m_data && GetImportNesting() == 0 && GetLoopValue() == 0) {
            // Outside a load each event may merge or grow the windows.
            for (std::int32_t i = 0; i < n; ++i) {
                // Stops at the first failure. The events inserted before it stay in the stream
                // although the result is then 0.
                if (InsertEvent(GetEventCount(), events[i]) != 1)
                    break;
                ++taken;
            }
            // Turns the number of events taken into the yes-or-no result; n = 0 counts as success.
            taken = taken == n ? 1 : 0;
        } else if (m_data) {
            // What InsertEvent does to each event of a load, with the
            // stream's settings read once.
            ITimeConvert* converter = GetConverter();
            const CXTime origin(GetAbsOffset());
            const bool loop = IsLoopEnabled();
            const bool tickStart = GetStart().IsTickForm();
            for (std::int32_t i = 0; i < n; ++i) {
                CEvent& event = events[i];
                const bool shape = event.GetKindByte() == CEvent::SHAPE;
                if (loop) {
                    CXTime t = event.GetTime(converter);
                    t -= origin;
                    event.SetTime(t);
                }
                // For anything but a shape the form can be read from the top 16 bits of the time
                // value; a shape is asked through IsTickTime.
                const bool tick = shape ? event.IsTickTime() : (event.GetOwnTimeValue() >> 48) == 0xFFFF;
                if (tick != tickStart)
                    event.ConvertTimeBase(GetStart(), &origin);
                if (shape)
                    BindShape(event);
            }
            if (SplitSharingByProject()) {
                m_mixState = 2;
                // A known content end takes the new records in, as a batch
                // adopted in place does.
                const std::int32_t from = m_data->GetCount();
                std::int64_t latest = 0;
                // Read before the append, since the list and its stale mark change with it. `from`
                // marks where the new records will begin.
                const bool known = CachedLatestEnd(m_contentEndCache, m_contentEndStale, converter, tickStart, from,
                                                   &latest);
                const std::uint64_t offset = origin.GetRawValue();
                taken = m_data->AppendTaken(events, n, m_kind == kDetached);
                moved = taken == 1;
                // The old end may be extended only if the append left the converter, the offset
                // and the tick form alone, because the cached value is relative to all three. Then
                // only the new records are walked: an old end of 100 ticks and a new note at 98
                // lasting 10 give 108.
                if (moved && known && GetConverter() == converter && GetAbsOffset().GetRawValue() == offset &&
                    GetStart().IsTickForm()) {
                    StoreLatestEnd(m_contentEndCache, converter,
                                   LatestEventEnd(m_data, from, m_data->GetCount(), GetAbsOffset(), OffsetUTicks(),
                                                  latest, [this](const CEvent& event, std::int64_t at) {
                                                      return DurationUTicks(event, at);
                                                  }));
                    m_contentEndStale = 0;
                }
            }
        }
    }
    // Whatever was not moved into the list is emptied here, after the edit lock has gone with its
    // block.
    if (!moved)
        for (std::int32_t i = 0; i < n; ++i)
            events[i] = CEvent();
    return taken;
}

CEvent* CStream::EventRoomAtEnd(std::int32_t most, std::int32_t* room) {
    *room = 0;
    // Lends space at the end of the list for records to be written in place, which
    // AdoptEventsAtEnd then counts in. A null result with *room at 0 means the events must go in
    // another way.
    CStreamEditLock edit(this);
    // What TakeEventsAtEnd does to each record of such a load is nothing.
    if (!m_data || GetImportNesting() == 0 || GetLoopValue() != 0 || IsLoopEnabled() || !GetStart().IsTickForm())
        return nullptr;
    // The list must belong to this stream alone, as records written straight into it would
    // otherwise appear in the other owners too.
    if (!SplitSharingByProject() || m_data->GetOwners().GetCount() != 1)
        return nullptr;
    return m_data->RoomAtEnd(most, room);
}

int CStream::AdoptEventsAtEnd(std::int32_t n) {
    CStreamEditLock edit(this);
    if (!m_data)
        return 0;
    m_mixState = 2;
    // A reader hands over thousands of records a batch: a known content end
    // takes them in while they are in the caches, instead of a walk over the
    // whole list the next time it is asked for.
    const std::int32_t from = m_data->GetCount();
    std::int64_t latest = 0;
    ITimeConvert* converter = GetConverter();
    const bool known = CachedLatestEnd(m_contentEndCache, m_contentEndStale, converter, GetStart().IsTickForm(),
                                       from, &latest);
    const std::uint64_t offset = GetAbsOffset().GetRawValue();
    const int taken = m_data->AdoptAppended(n, m_kind == kDetached);
    // As in TakeEventsAtEnd, the known end is carried on only if nothing it is measured against
    // has changed. Otherwise the cache stays as the list left it and the next GetContentEnd
    // decides.
    if (taken == 1 && known && GetConverter() == converter && GetAbsOffset().GetRawValue() == offset &&
        GetStart().IsTickForm()) {
        StoreLatestEnd(m_contentEndCache, converter,
                       LatestEventEnd(m_data, from, m_data->GetCount(), GetAbsOffset(), OffsetUTicks(), latest,
                                      [this](const CEvent& event, std::int64_t at) { return DurationUTicks(event, at); }));
        m_contentEndStale = 0;
    }
    return taken;
}

// The variant for a batch whose latest end was worked out while it was built, so no record is read
// again. That end must be relative to this stream's offset, in 1/65536 tick, as it is compared
// directly with the cached one.
int CStream::AdoptEventsAtEnd(const BuiltRecords& built) {
    CStreamEditLock edit(this);
    if (!m_data || built.count < 0)
        return 0;
    m_mixState = 2;
    std::int64_t latest = 0;
    ITimeConvert* converter = GetConverter();
    const bool known = CachedLatestEnd(m_contentEndCache, m_contentEndStale, converter, GetStart().IsTickForm(),
                                       m_data->GetCount(), &latest);
    const std::uint64_t offset = GetAbsOffset().GetRawValue();
    const int taken = m_data->AdoptBuilt(built.count, built.controllers, m_kind == kDetached);
    if (taken == 1 && known && GetConverter() == converter && GetAbsOffset().GetRawValue() == offset &&
        GetStart().IsTickForm()) {
        // For an empty batch latestEnd is ignored and the old end stays.
        StoreLatestEnd(m_contentEndCache, converter, built.count > 0 ? std::max(latest, built.latestEnd) : latest);
        m_contentEndStale = 0;
    }
    return taken;
}

// Stores the event with the time it comes with, so the caller must supply a relative one in the
// stream's form. Neither windows nor neighbouring shapes are touched. An index out of range is
// moved to the nearest end, so -1 inserts at the front.
int CStream::InsertEventAt(std::int32_t index, const CEvent& in) {
    CStreamEditLock edit(this);
    if (!m_data)
        return 0;
    CEvent event(in);
    BindShape(event);
    if (!SplitSharingByProject())
        return 0;
    m_mixState = 2;
    index = std::clamp(index, 0, GetEventCount());
    return m_data->InsertEvents(index, event, 1, m_kind == kDetached);
}

// Overwrites one record as it is, with a relative time and no window growth. An index outside the
// list does nothing.
void CStream::SetEventAt(std::int32_t index, const CEvent& in) {
    CStreamEditLock edit(this);
    if (!m_data || index < 0 || index >= GetEventCount())
        return;
    ITimeConvert* converter = GetConverter();
    // A known content end stays known when the event's end does not move
    // earlier (a note given its length, say): the latest of the others is no
    // later than it was.
    std::int64_t latest = 0;
    bool known = CachedLatestEnd(m_contentEndCache, m_contentEndStale, converter, GetStart().IsTickForm(),
                                 GetEventCount(), &latest);
    std::int64_t oldEnd = 0;
    // The old record's end has to be readable without a converter, or there is nothing to compare
    // the new end with. It is read before the store, which overwrites it.
    known = known && TickFormEnd(*std::as_const(*m_data).GetEventPtr(index), &oldEnd);
    const std::uint64_t offset = known ? GetAbsOffset().GetRawValue() : 0;
    const auto store = [&](const CEvent& event) {
        if (!SplitSharingByProject())
            return;
        m_mixState = 2;
        m_data->StoreEvent(index, event, m_kind == kDetached);
        std::int64_t newEnd = 0;
        // If the replaced event was the latest one and now ends earlier, some other event decides,
        // and which one is not known without a walk. So with an old end of 100 and a new one of 90
        // the cache is not renewed, while going from 60 to 120 with a latest of 100 gives 120.
        if (!known || GetConverter() != converter || !GetStart().IsTickForm() ||
            !TickFormEnd(*std::as_const(*m_data).GetEventPtr(index), &newEnd) || newEnd < oldEnd ||
            GetAbsOffset().GetRawValue() != offset)
            return;
        StoreLatestEnd(m_contentEndCache, converter, std::max(latest, newEnd));
        m_contentEndStale = 0;
    };
    // An event without a shape, or whose shape already counts time with this stream's converter,
    // is stored as it comes unless it is the very record it replaces: no working copy to make.
    const CShapeEvent* shape = in.GetShape();
    if ((!shape || (shape->GetStart().GetConverter() == converter &&
                    shape->GetDuration().GetConverter() == converter)) &&
        &in != m_data->GetEventPtr(index)) {
        store(in);
        return;
    }
    CEvent event(in);
    BindShape(event);
    store(event);
}

// The counterpart of SetEventAt for absolute times: it converts the form, then either stores the
// event with grown windows or, for automation, removes and inserts it again.
void CStream::ReplaceEvent(std::int32_t index, const CEvent& in) {
    CStreamEditLock edit(this);
    if (!m_data || index < 0 || index >= GetEventCount())
        return;
    CEvent event(in);
    if (event.IsTickTime() != GetStart().IsTickForm())
        event.ConvertTimeBase(GetStart(), nullptr);
    if (GetImportNesting() != 0) {
        SetEventAt(index, event);
        return;
    }
    BindShape(event);
    // Split once for both halves of the automation case: a delete must not
    // go ahead without its insert.
    if (!SplitSharingByProject())
        return;
    // A changed shape may now overlap or meet other shapes, so it goes through InsertEvent and its
    // merging instead of being written over the old record.
    if (IsAutomationStream()) {
        DeleteEvents(index, 1);
        InsertEvent(index, event);
        return;
    }
    m_mixState = 2;
    // Makes the time relative and so has to run before the store.
    GrowOwnersToEvent(event);
    m_data->StoreEvent(index, event, false);
}

// Deletes the events that lie under the parts of the new event outside the window. With a window
// from 100 to 200 and an event from 90 to 230, first the events from 200 to 230 go and then those
// from 90 to 100. The caller's index is lowered for each one deleted before it.
void CStream::ClearExposed(std::int32_t* index, const CEvent& event) {
    ITimeConvert* converter = GetConverter();
    const CXTime a = GetAbsStart();
    const CXTime b = GetAbsEnd();
    const CXTime t0 = event.GetTime(converter);
    CXTime t1(t0);
    t1 += event.GetDuration(converter, true);
    if (b.GetTicks64() < t1.GetTicks64())
        DeleteEventsInRange(index, b, t1);
    if (t0.GetTicks64() < a.GetTicks64())
        DeleteEventsInRange(index, t0, a);
}

// Mode 0 replaces, mode 1 first clears what lies hidden under the event, and mode 2 stores the
// event unchanged with its relative time. S_OK does not prove that a record was replaced, since
// both calls below quietly ignore an index outside the list.
HRESULT CStream::ReplaceEventEx(std::int32_t index, const CEvent& event, std::int32_t mode) {
    if (mode < 0 || mode > 2)
        return E_INVALIDARG;
    CSeqContBusyGuard guard(&m_busy);
    // Refused before the overwrite's deletions: a stream that cannot stop
    // sharing with another project changes nothing.
    if ((mode == 1 || (index >= 0 && index < GetEventCount())) && !SplitSharingByProject())
        return E_FAIL;
    if (mode == 1)
        ClearExposed(&index, event);
    if (mode == 2)
        SetEventAt(index, event);
    else
        ReplaceEvent(index, event);
    return S_OK;
}

HRESULT CStream::InsertEventEx(std::int32_t index, const CEvent& event, std::int32_t mode) {
    if (mode < 0 || mode > 2)
        return E_INVALIDARG;
    CSeqContBusyGuard guard(&m_busy);
    // Only mode 1 needs the early check, because it deletes before it inserts; the inserts of the
    // other modes refuse by themselves.
    if (mode == 1 && !SplitSharingByProject())
        return E_FAIL;
    if (mode == 1)
        ClearExposed(&index, event);
    const int inserted = mode == 2 ? InsertEventAt(index, event) : InsertEvent(index, event);
    return inserted ? S_OK : E_FAIL;
}

// Takes an absolute time and adds the event at the end, without merging or growing the window. The
// first event sets the offset to its own time: events at 500 and 740 in an empty stream are stored
// at 0 and 240.
int CStream::AppendEvent(const CEvent& in) {
    CStreamEditLock edit(this);
    if (!m_data)
        return 0;
    CSeqContBusyGuard guard(&m_busy);
    ITimeConvert* converter = GetConverter();
    CEvent event(in);
    BindShape(event);
    if (GetEventCount() == 0)
        SetOffset(event.GetTime(converter));
    m_mixState = 2;
    // The offset is read only now, after the first event may have set it.
    CXTime t = event.GetTime(converter);
    t -= GetAbsOffset();
    event.SetTime(t);
    return m_data->AppendEvent(event);
}

// --- deleting ---------------------------------------------------------------------

void CStream::DeleteEvents(std::int32_t index, std::int32_t count) {
    CStreamEditLock edit(this);
    const std::int32_t n = GetEventCount();
    if (index < 0 || index >= n || count <= 0)
        return;
    CSeqContBusyGuard guard(&m_busy);
    if (!SplitSharingByProject())
        return;
    // The count is cut to what is left: with 5 events, index 3 and a count of 10, two are removed.
    m_data->RemoveEvents(index, std::min(count, n - index), m_kind == kDetached);
}

// The result is 0 on every path, so it says nothing about whether events were removed.
int CStream::DeleteAllEvents() {
    CStreamEditLock edit(this);
    if (!m_data)
        return 0;
    CSeqContBusyGuard guard(&m_busy);
    if (!SplitSharingByProject())
        return 0;
    m_data->RemoveAll(m_kind == kDetached);
    return 0;
}

int CStream::TransferEventsLocked(CStream* source) {
    if (!source || source == this)
        return 0;
    // The source is copied out in full before this stream's lock is taken and before its list is
    // emptied, so the two streams may even share one list.
    std::vector<CEvent> events;
    events.reserve(static_cast<std::size_t>(source->GetEventCount()));
    for (std::int32_t i = 0; i < source->GetEventCount(); ++i) {
        CEvent copy;
        source->GetEventAbs(&copy, i);
        events.push_back(copy);
    }
    CRecursiveLockHold hold(GetLock());
    CStreamEditLock edit(this);
    if (!m_data || !SplitSharingByProject())
        return 0;
    CContainerPin pin(this);
    m_data->RemoveAll(m_kind == kDetached);
    // A failure partway returns 0 with the events inserted so far left in place; the old ones are
    // already gone.
    for (const CEvent& event : events)
        if (!InsertEventAt(GetEventCount(), event))
            return 0;
    return 1;
}

// Removes the events that start at or after `from` and before `to`, whatever the window. An event
// that starts earlier and lasts into the range stays.
void CStream::DeleteEventsInRange(std::int32_t* index, const CXTime& from, const CXTime& to) {
    CStreamEditLock edit(this);
    const std::int32_t first = FindEventIndex(from, false);
    const std::int32_t last = FindEventIndex(to, false) - 1;
    // All of the range or none of it.
    if (first <= last && !SplitSharingByProject())
        return;
    // Going backwards keeps the indices still to be visited valid. The caller's index follows its
    // event: with 5 and deletions at 3 and 2 it becomes 3.
    for (std::int32_t i = last; i >= first; --i) {
        DeleteEvents(i, 1);
        if (index && i < *index)
            --*index;
    }
}

// --- bulk edits ---------------------------------------------------------------------

int CStream::InsertEventsFrom(CStream* source, std::int32_t count, std::int32_t mode,
                              bool keepOutside, const CXTime* shift) {
    // Copies the first `count` events of the source, shifted by `shift` if given. A failed insert
    // returns 0 and keeps the copies made before it.
    CStreamEditLock edit(this);
    if (!source || !m_data)
        return 0;
    ITimeConvert* converter = GetConverter();
    CXTime by(converter, std::int32_t{0});
    if (shift)
        by = *shift;
    if (!SplitSharingByProject())
        return 0;
    m_mixState = 2;
    // If both streams use one list, this one gets its own first; otherwise each insert would also
    // change the source being read.
    if (source->m_data == m_data && !DetachSharedData())
        return 0;
    count = std::min(count, source->GetEventCount());
    for (std::int32_t i = 0; i < count; ++i) {
        CEvent event;
        source->GetEventCopy(&event, i);
        // The window test uses the time before the shift, and audio events pass it wherever they
        // start.
        if (!keepOutside && event.GetKind() != CEvent::WAVE &&
            !ContainsTime(event.GetTime(converter)))
            continue;
        if (!by.IsZero()) {
            CXTime t = event.GetTime(converter);
            t += by;
            event.SetTime(t);
        }
        // Placing each copy behind the events already at its tick keeps events of the same tick in
        // the source's order.
        const std::int32_t at = FindEventIndexAfterTick(event.GetTime(converter).GetTick());
        if (FAILED(InsertEventEx(at, event, mode)))
            return 0;
    }
    return 1;
}

int CStream::SlideEvents(std::int64_t at, std::int64_t delta) {
    CStreamEditLock edit(this);
    CSeqContBusyGuard guard(&m_busy);
    const std::int64_t origin = OffsetUTicks();
    // If the stream begins before `at`, its offset stays and only the events from there on are
    // shifted. Otherwise the whole stream lies at or after that point, so moving the offset alone
    // carries every event and no stored time changes.
    if (origin < at) {
        if (!SplitSharingByProject())
            return 1;
        if (m_data)
            m_data->ShiftEventsFrom(GetAbsOffset(), SaturatingSub(at, origin), delta);
    } else {
        // The anchor lands on at + delta.
        SetOffset(CXTime(GetConverter(), SaturatingAdd(at, delta)));
    }
    MarkEventsChanged();
    return 1;
}

// Changes the stored relative times and leaves the offset where it is.
void CStream::ShiftAllEvents(std::int64_t delta) {
    CStreamEditLock edit(this);
    if (!m_data)
        return;
    CSeqContBusyGuard guard(&m_busy);
    m_data->ShiftAllEvents(GetAbsOffset(), delta);
    MarkEventsChanged();
}

// Works only for a negative delta and touches events at relative time -delta or later, so none is
// pushed below 0. With -10, an event at 4 stays and one at 25 goes to 15. The result is the
// stream's offset.
CXTime CStream::ShiftEventsBack(std::int64_t delta) {
    CStreamEditLock edit(this);
    if (delta < 0 && m_data)
        m_data->ShiftEventsFrom(GetAbsOffset(), SaturatingSub(0, delta), delta);
    return GetAbsOffset();
}

int CStream::Resort() {
    CStreamEditLock edit(this);
    if (!m_data)
        return 1;
    // A list of its own marked in tick order is in order whatever the origin
    // and holds no shapes: no sort runs and nothing moves; the owners hear
    // what a sort that moved nothing tells them. The marks are read under the
    // lock: a reader that takes a writable record clears them.
    if (m_data->GetCount() > 0 && m_data->GetOwners().GetCount() < 2 &&
        (m_data->GetOrderMarks() & CStreamImp::kMarkTickOrder)) {
        if (m_data->GetCount() >= 2) {
            const CSet<IStreamDataOwner*>& owners = m_data->GetOwners();
            for (int k = 0; k < owners.GetCount(); ++k)
                owners.GetAt(k)->MarkEventsChanged();
        }
        return 1;
    }
    // The result is 1 even when sharing cannot be ended and no sort runs, so it is no proof of
    // order.
    if (!SplitSharingByProject())
        return 1;
    CSeqContBusyGuard guard(&m_busy);
    // Automation uses the stable sort so that shapes starting at the same time keep their order.
    if (IsAutomationStream())
        m_data->StableSort(GetAbsOffset());
    else
        m_data->ShellSort(GetAbsOffset());
    return 1;
}

// --- automation shapes ------------------------------------------------------------------

std::int32_t CStream::ClearEnvelopeRange(const CXTime& start, const CXTime& end) {
    // Empties start to end of shapes and returns the index where a new shape starting there
    // belongs. With a range of 10 to 20, a shape from 5 to 15 becomes 5 to 10, one from 12 to 30
    // becomes 20 to 30, one from 12 to 18 goes, and one from 5 to 30 is split in two.
    CStreamEditLock edit(this);
    if (!m_data)
        return 0;
    ITimeConvert* converter = GetConverter();
    const std::int64_t lo = start.GetTicks64();
    const std::int64_t hi = end.GetTicks64();
    const CXTime originTime(GetAbsOffset());
    const std::int64_t origin = originTime.GetTicks64();
    std::int32_t i = 0;
    while (i < GetEventCount()) {
        // Events without a shape are passed over, so they survive inside the range.
        CShapeEvent* shape = m_data->GetEventPtr(i)->GetShape();
        if (!shape) {
            ++i;
            continue;
        }
        const std::int64_t s = SaturatingAdd(origin, shape->GetStart().GetTicks64(&originTime));
        const std::int64_t e = SaturatingAdd(origin, shape->GetEndTime().GetTicks64(&originTime));
        if (s < lo) {
            if (e <= lo) {
                ++i;
                continue;
            }
            if (e > hi) {
                // The part past the range lives on as a shape of its own.
                CEvent tail(*m_data->GetEventPtr(i));
                CShapeEvent* back = tail.GetShape();
                // With `true` the shape keeps its end and loses its front. Its start has moved
                // then, so the event's own time must be set to match.
                if (back && back->TrimToLength(CXTime(converter, e - hi), true) == S_OK) {
                    tail.SetTime(CXTime(back->GetStart()));
                    CImportNestingScope nesting;
                    InsertEventAt(i + 1, tail);
                }
                // Fetched again because the insert may have moved the records in memory.
                shape = m_data->GetEventPtr(i)->GetShape();
            }
            // With `false` the start stays and the end is cut back to the start of the range. This
            // runs for shapes that were split as well; the tail at i + 1 starts at hi and is
            // skipped by the next round.
            shape->TrimToLength(CXTime(converter, lo - s), false);
            ++i;
            continue;
        }
        if (s >= hi) {
            ++i;
            continue;
        }
        if (e > hi) {
            if (shape->TrimToLength(CXTime(converter, e - hi), true) == S_OK)
                m_data->GetEventPtr(i)->SetTime(CXTime(shape->GetStart()));
            ++i;
            continue;
        }
        // The index stays put, because the next record moves into this slot.
        DeleteEvents(i, 1);
    }
    return FindIndexImpl(lo, false, false);
}

std::int32_t CStream::ClearEnvelopeRangeIfAny(const CXTime& start, const CXTime& end) {
    // -1 tells the caller that the stream had no events, which an index of 0 could not.
    return GetEventCount() == 0 ? -1 : ClearEnvelopeRange(start, end);
}

// Makes neighbouring shapes end before the next one begins, leaving one unit of 1/65536 tick
// between them. Expects the list in time order, since it compares only direct neighbours. Gives 1
// if an overlap was found and 0 if not.
HRESULT CStream::ResolveShapeOverlaps() {
    CStreamEditLock edit(this);
    if (!IsAutomationStream())
        return E_UNEXPECTED;
    if (!SplitSharingByProject())
        return 0;
    ITimeConvert* converter = GetConverter();
    const std::int64_t origin = OffsetUTicks();
    auto span = [&](std::int32_t i, std::int64_t* s, std::int64_t* e) {
        *s = KeyAt(i);
        *e = SaturatingAdd(*s, DurationUTicks(*m_data->GetEventPtr(i), SaturatingAdd(origin, *s)));
    };
    bool changed = false;
    std::int32_t i = 0;
    while (i < GetEventCount() - 1) {
        CShapeEvent* a = m_data->GetEventPtr(i)->GetShape();
        CShapeEvent* b = m_data->GetEventPtr(i + 1)->GetShape();
        if (!a || !b) {
            ++i;
            continue;
        }
        std::int64_t sa, ea, sb, eb;
        span(i, &sa, &ea);
        span(i + 1, &sb, &eb);
        if (sa == sb) {
            changed = true;
            // Two shapes with the same start and end: the earlier record goes, and the later one
            // is compared with its next neighbour.
            if (ea == eb) {
                DeleteEvents(i, 1);
                continue;
            }
            // The shorter one goes first and the longer one loses the front they share. With ends
            // of 10 and 30 from a start of 0, the longer keeps 30 - 10 - 1 = 19 units and now
            // starts at 11.
            if (eb < ea) {
                m_data->SwapEvents(i, i + 1);
                std::swap(ea, eb);
            }
            CEvent& longer = *m_data->GetEventPtr(i + 1);
            // If the front cannot be cut the pair is left and passed over; trying the same pair
            // again would never end.
            if (longer.GetShape()->TrimToLength(CXTime(converter, eb - ea - 1), true) != S_OK) {
                ++i;
                continue;
            }
            longer.SetTime(CXTime(longer.GetShape()->GetStart()));
            // With its later start the cut shape may belong further back, so it moves on until the
            // order is right. The same i is then checked again, as it may have a new neighbour.
            for (std::int32_t j = i + 1; j + 1 < GetEventCount() && KeyAt(j + 1) < KeyAt(j); ++j)
                m_data->SwapEvents(j, j + 1);
            continue;
        }
        if (ea > sb) {
            changed = true;
            // A shape from 0 to 20 before one starting at 10 is cut to 9 units, one short of that
            // start.
            a->TrimToLength(CXTime(converter, sb - sa - 1), false);
        }
        ++i;
    }
    return changed ? 1 : 0;
}

// --- trimming and slices -----------------------------------------------------------

int CStream::TrimAudioToWindow() {
    // Cuts the audio of event 0 to the window and makes the window fit it exactly, so that offset,
    // event and window all start together. An empty window or an event without audio changes
    // nothing and gives 0.
    if (IsWindowEmpty() != 0)
        return 0;
    ITimeConvert* converter = GetConverter();
    std::int32_t s = 0, e = 0;
    CEvent* first = GetEventSamples(0, &s, &e);
    if (!first->GetAudioEvent())
        return 0;
    const std::int64_t windowStart = GetAbsStart().GetSamples(nullptr, 0);
    const std::int64_t windowEnd = GetAbsEnd().GetSamples(nullptr, 0);
    const std::int64_t from = std::max<std::int64_t>(windowStart, s);
    const std::int64_t to = std::min<std::int64_t>(windowEnd, e);
    // Both cuts are made on a copy: a failed cut leaves window and audio as
    // they were.
    CEvent trimmed(*first);
    IAudioEventPayload* audio = trimmed.GetAudioEvent();
    if (!audio)
        return 0;
    // The tail goes first, while positions still count from the old beginning. With audio from
    // 1000 to 5000 and a window from 2000 to 4000, samples 3000 to 4000 of the audio are deleted,
    // then 0 to 1000.
    if (to < e && !audio->DeleteRange(static_cast<std::int32_t>(to - s),
                                      static_cast<std::int32_t>(e - s)))
        return 0;
    if (from > s && !audio->DeleteRange(0, static_cast<std::int32_t>(from - s)))
        return 0;
    CXTime anchor(converter, std::int32_t{0});
    anchor.SetSamples(from, 0);
    // The event's new time is zero relative to the new offset, but in the form its old time had;
    // the window's start below is treated the same way with the stream's form.
    CXTime zero(converter, std::int32_t{0});
    if (!first->IsTickTime())
        zero.MakeSeconds(nullptr);
    trimmed.SetTime(zero);
    SetOffset(anchor);
    SetEventAt(0, trimmed);
    CXTime start(converter, std::int32_t{0});
    if (!GetStart().IsTickForm())
        start.MakeSeconds(nullptr);
    SetStart(start);
    CXTime length(converter, std::int32_t{0});
    length.SetSamples(to - from, 0);
    SetLength(length, 0);
    return 1;
}

int CStream::TrimToWindow() {
    CStreamEditLock edit(this);
    if (!SplitSharingByProject())
        return 0;
    if (GetStreamClass() == kClassAudio)
        return TrimAudioToWindow();
    // The window is read once, because the deletes and inserts below may change it while it is
    // still the measure for the remaining events.
    const std::int64_t lo = GetAbsStart().GetTicks64();
    const std::int64_t hi = GetAbsEnd().GetTicks64();
    // Each event is taken out with its absolute time and put back only if it starts inside the
    // window. Going from the end keeps the lower indices valid. A note that starts before the
    // window is dropped even if it lasts into it.
    for (std::int32_t i = GetEventCount() - 1; i >= 0; --i) {
        CEvent kept;
        GetEventAbs(&kept, i);
        DeleteEvents(i, 1);
        const std::int64_t t = (kept.GetTime(GetConverter())).GetTicks64();
        if (t < lo || t >= hi)
            continue;
        if (kept.GetKind() == CEvent::NOTE) {
            const std::int64_t end = SaturatingAdd(t, DurationUTicks(kept, t));
            // The length is cut to whole ticks but never below one: with 2.5 ticks left, 163840 >>
            // 16 gives 2, and with half a tick left the note still gets 1.
            if (end > hi)
                kept.SetDuration(vexil_time::ClampToInt32(std::max<std::int64_t>((hi - t) >> 16, 1)));
        }
        if (GetEventCount() == 0) {
            // Back into an emptied stream the event would anchor the stream
            // on itself and move the window being trimmed to; it lies inside
            // the window, so it is stored as it is, relative to the offset.
            CXTime rel = kept.GetTime(GetConverter());
            rel -= GetAbsOffset();
            kept.SetTime(rel);
            InsertEventAt(i, kept);
            continue;
        }
        InsertEvent(i, kept);
    }
    return 1;
}

void CStream::PropagateSliceEdit(std::int32_t index) {
    CStreamEditLock edit(this);
    // Acts only on a looped stream and only for an event that carries audio; everything else
    // returns without a change.
    if (!IsLoopEnabled() || index < 0 || index >= GetEventCount())
        return;
    const CEvent& edited = *m_data->GetEventPtr(index);
    const IAudioEventPayload* audio =
        edited.GetKind() == CEvent::WAVE ? edited.GetAudioEvent() : nullptr;
    if (!audio)
        return;
    const std::int32_t n = m_loopRemix->GetEventCountAt(1);
    if (n < 1)
        return;
    // Repeats of a slice lie n events apart, so index % n finds the first. Editing event 7 with n
    // = 3 updates 1, 4 and 10 and leaves out 7 itself.
    for (std::int32_t k = index % n; k < GetEventCount(); k += n) {
        IAudioEventPayload* other = k != index ? m_data->GetEventPtr(k)->GetAudioEvent() : nullptr;
        // A repeat using the very same payload object already has the edit, and copying it onto
        // itself is avoided.
        if (other && other != audio)
            other->CopyFrom(*audio);
    }
}
