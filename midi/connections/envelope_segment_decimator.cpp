/*
 * Thins automation envelopes into a sparse stream of value reports. AddEnvelope puts segments,
 * timed in 100 ns units, on a sorted tape; Render is called with successive tick windows, converts
 * times through the active project's time server, walks the tape from its cursor and passes values
 * to Emit. Segment starts and ends are reported exactly, and values between them only when they
 * moved by more than one step. The last reported value, tick and time link one window to the next,
 * so the decimator's add, flush and render calls share one recursive lock.
 */
#include "midi/connections/envelope_segment_decimator.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <new>

#include "interfaces/time_map_project.h"
#include "interfaces/time_server.h"
#include "midi/core/seq_options.h"
#include "model/seq/active_seq.h"
#include "model/seq/base_seq_cont.h"
#include "model/seq/recursive_lock_hold.h"
#include "platform/com/unknown.h"
#include "platform/system/config_folder.h"

namespace {

using Held = CRecursiveLockHold;

// Both numbers are used as divisors in the constructor, so the lower clamping bounds must stay at
// 1 or more.
struct DecimationOptions {
    std::int32_t levels;
    std::int32_t frequency;
};

// The two options, read from the file once and again only when an option was stored since
// or the configuration folder is another: a project makes a decimator for every parameter
// connection of every track, and each read parses the whole file.
DecimationOptions ReadDecimationOptions() {
    static std::mutex lock;
    static bool read = false;
    static std::uint64_t writes = 0;
    static std::filesystem::path folder;
    static DecimationOptions options{};
    // The count is taken before the options are read. An option stored during the read raises the
    // count further, so the next call reads again and does not keep a stale value.
    const std::uint64_t nowWrites = SeqOptionWriteCount();
    std::filesystem::path nowFolder = platform::configFolder();
    std::lock_guard guard(lock);
    if (!read || writes != nowWrites || folder != nowFolder) {
        options.levels = std::clamp(
            GetSeqOptionInt(u"DecimationMaxLevels", CEnvelopeSegmentDecimator::kDefaultMaxLevels),
            CEnvelopeSegmentDecimator::kMinMaxLevels, CEnvelopeSegmentDecimator::kMaxMaxLevels);
        options.frequency = std::clamp(
            GetSeqOptionInt(u"DecimationMaxFrequency", CEnvelopeSegmentDecimator::kDefaultMaxFrequency),
            CEnvelopeSegmentDecimator::kMinMaxFrequency, CEnvelopeSegmentDecimator::kMaxMaxFrequency);
        read = true;
        writes = nowWrites;
        folder = std::move(nowFolder);
    }
    return options;
}

// The active project's time server, with a reference for the caller.
platform::com::ComPtr<ITimeServer> ActiveTimeServer() {
    // The cast gives null both when no sequence is active and when the active one is not a
    // project; callers test the result.
    auto* project = dynamic_cast<ITimeMapProject*>(GetActiveSeq());
    return project ? platform::com::ComPtr<ITimeServer>(project->GetTimeServer()) : nullptr;
}

// Reference time (100 ns) to the nearest tick, halves up.
std::int32_t RefToTick(ITimeConvert* time, std::int64_t rt) {
    // Time comes back with sixteen fractional bits, and adding bit 15 rounds it: 1.5 ticks is
    // 98304, giving 1 + 1 = 2, while -1.5 gives -2 + 1 = -1. The clamp keeps far-off times from
    // wrapping in the 32-bit tick.
    const std::int64_t uticks = time->ToUTicks(static_cast<double>(rt) * 1e-7, 0.0);
    const std::int64_t tick = (uticks >> 16) + ((uticks >> 15) & 1);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(tick, INT32_MIN, INT32_MAX));
}

// A tick to reference time, halves away from zero.
std::int64_t TickToRef(ITimeConvert* time, std::int32_t tick) {
    return std::llround(time->ToSeconds(std::int64_t{tick} * 65536, 0) * 1e7);
}

}  // namespace

// Answers -1 when there is no active time server.
std::int32_t CEnvelopeSegmentDecimator::ActiveTickOf(std::int64_t rt) {
    const auto time = ActiveTimeServer();
    return time ? RefToTick(time.Get(), rt) : -1;
}

// ------------------------------------------------------------------ tape

std::int32_t CEnvelopeDecimatorTape::FirstEndingFrom(std::int64_t time) const {
    // A binary search, valid only while the tape is ordered by end time. With ends at 10, 20 and
    // 30, a time of 20 gives index 1 and a time of 31 gives 3, the count.
    const auto it =
        std::partition_point(m_segments.begin(), m_segments.end(),
                             [time](const _MP_ENVELOPE_SEGMENT& s) { return s.rtEnd < time; });
    return static_cast<std::int32_t>(it - m_segments.begin());
}

// New segments replace what they overlap: the range they span is cleared and they go in at the
// index where it began. They must come sorted by time, as only the first and last are looked at to
// find the span.
HRESULT CEnvelopeDecimatorTape::AddSegments(const _MP_ENVELOPE_SEGMENT* segments,
                                            std::int32_t count) {
    if (count < 1 || !segments)
        return E_INVALIDARG;
    const _MP_ENVELOPE_SEGMENT& last = segments[count - 1];
    // A jump has no length, so its end time is not relied on here, and the loop below sets it
    // equal to the start to keep the tape ordered by end.
    const std::int64_t end = last.iCurve == MP_CURVE_JUMP ? last.rtStart : last.rtEnd;
    try {
        // Room first, so that a failure leaves the tape as it was.
        const std::size_t needed = m_segments.size() + static_cast<std::size_t>(count);
        // Capacity at least doubles, so a stream of small additions does not reallocate each time.
        // With the room reserved, the insertion further down cannot run out of memory after old
        // segments have been removed.
        if (needed > m_segments.capacity())
            m_segments.reserve(std::max<std::size_t>(needed, 2 * m_segments.capacity()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    std::int32_t at = 0;
    RemoveRange(segments[0].rtStart, end, &at);
    const auto first = m_segments.insert(m_segments.begin() + at, segments, segments + count);
    for (auto it = first; it != first + count; ++it) {
        if (it->iCurve == MP_CURVE_JUMP) {
            it->rtEnd = it->rtStart;
            it->valEnd = it->valStart;
        }
    }
    return S_OK;
}

// Removes whole segments, including those that only touch `start` or `end`; none is split. `index`
// receives the insertion point even when nothing is removed.
HRESULT CEnvelopeDecimatorTape::RemoveRange(std::int64_t start, std::int64_t end,
                                            std::int32_t* index) {
    const std::int32_t first = FirstEndingFrom(start);
    if (index)
        *index = first;
    if (m_segments.empty())
        return S_FALSE;
    // One past the last segment that starts at or before `end`.
    const auto stop =
        std::partition_point(m_segments.begin(), m_segments.end(),
                             [end](const _MP_ENVELOPE_SEGMENT& s) { return s.rtStart <= end; });
    const auto past = static_cast<std::int32_t>(stop - m_segments.begin());
    if (past <= first)
        return S_OK;
    m_segments.erase(m_segments.begin() + first, stop);
    // The cursor follows its segment. If indices 2 to 4 go, a cursor at 6 moves to 3; one at 3 has
    // lost its segment and returns to 0, from where RenderSegments seeks again if needed; one
    // below 2 stays.
    const std::int32_t removed = past - first;
    if (m_cursor >= past)
        m_cursor -= removed;
    else if (m_cursor >= first)
        m_cursor = 0;
    return S_OK;
}

// Drops segments that ended strictly before `time`; one ending exactly then stays.
HRESULT CEnvelopeDecimatorTape::TrimBefore(std::int64_t time) {
    if (m_segments.empty())
        return S_FALSE;
    const std::int32_t removed = FirstEndingFrom(time);
    m_segments.erase(m_segments.begin(), m_segments.begin() + removed);
    m_cursor = m_cursor < removed ? 0 : m_cursor - removed;
    return S_OK;
}

void CEnvelopeDecimatorTape::Seek(std::int64_t time) {
    m_cursor = FirstEndingFrom(time);
}

// Answers 0 on a further segment, 1 when the step passed the last one, and E_FAIL when the cursor
// was already past it.
HRESULT CEnvelopeDecimatorTape::Next() {
    if (m_cursor >= GetCount())
        return E_FAIL;
    ++m_cursor;
    return m_cursor >= GetCount() ? 1 : 0;
}

HRESULT CEnvelopeDecimatorTape::GetCurrent(_MP_ENVELOPE_SEGMENT* out) const {
    if (m_cursor < 0 || m_cursor >= GetCount())
        return S_FALSE;
    if (!out)
        return E_INVALIDARG;
    *out = m_segments[m_cursor];
    return S_OK;
}

// ------------------------------------------------------------- decimator

CEnvelopeSegmentDecimator::CEnvelopeSegmentDecimator() {
    const DecimationOptions options = ReadDecimationOptions();
    // The step is the smallest change worth reporting. The interval is an integer quotient, so a
    // frequency of 300 gives 3; the upper frequency bound must not exceed 1000, or the interval
    // becomes 0 and RenderSegments divides by it.
    m_step = 1.0 / options.levels;
    m_interval = 1000 / options.frequency;
}

// Discards the report. The arguments are the value, its tick, and a flag that is 1 for a segment's
// start or end and 0 for a sample in between.
void CEnvelopeSegmentDecimator::Emit(double, std::int32_t, BOOL) {}

// The window is half open, so tick 100 belongs to [100, 200) and not to [0, 100) and is reported
// once by adjoining windows.
BOOL CEnvelopeSegmentDecimator::IsInWindow(std::int32_t from, std::int32_t to,
                                           std::int32_t tick) {
    return from <= tick && tick < to ? 1 : 0;
}

HRESULT CEnvelopeSegmentDecimator::AddEnvelope(std::uint32_t count,
                                               const _MP_ENVELOPE_SEGMENT* segments) {
    Held held(m_lock);
    // Segments that begin before the last reported time mean the envelope went back. Resetting the
    // time keeps the trim below from discarding segments that will be played again.
    if (count >= 1 && segments && segments[0].rtStart < m_lastTime)
        m_lastTime = 0;
    m_tape.TrimBefore(m_lastTime);
    const auto n = static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX));
    // Losing segments is the one failure the sender must hear of.
    return m_tape.AddSegments(segments, n) == E_OUTOFMEMORY ? E_OUTOFMEMORY : S_OK;
}

HRESULT CEnvelopeSegmentDecimator::FlushEnvelope(std::int64_t start, std::int64_t end) {
    Held held(m_lock);
    // The state is reset even when the tape is empty, so the next samples are compared with the
    // reset value and not with one from the flushed envelope.
    m_lastValue = m_resetValue;
    m_lastTick = 0;
    m_lastTime = 0;
    if (m_tape.GetCount() == 0)
        return S_FALSE;
    m_tape.RemoveRange(start, end, nullptr);
    return S_OK;
}

double CEnvelopeSegmentDecimator::ValueAt(const _MP_ENVELOPE_SEGMENT& segment,
                                          std::int32_t tick) {
    const platform::com::ComPtr<ITimeServer> time = ActiveTimeServer();
    return time ? ValueAt(time.Get(), segment, tick) : segment.valStart;
}

double CEnvelopeSegmentDecimator::ValueAt(ITimeConvert* time, const _MP_ENVELOPE_SEGMENT& segment,
                                          std::int32_t tick) {
    const std::int64_t length = segment.rtEnd - segment.rtStart;
    // A segment of no length would divide by zero below; its start value stands for it.
    if (length == 0)
        return segment.valStart;
    // The position within the segment, 0 at its start and 1 at its end. Going from 0 to 1, halfway
    // gives 0.5 on the linear curve, 0.25 on the square and 0.75 on the inverse square.
    const double x = static_cast<double>(TickToRef(time, tick) - segment.rtStart) /
                     static_cast<double>(length);
    const double from = segment.valStart, to = segment.valEnd;
    switch (segment.iCurve) {
        case MP_CURVE_LINEAR:
            return from + (to - from) * x;
        case MP_CURVE_SQUARE:
            return from + (to - from) * x * x;
        case MP_CURVE_INVSQUARE:
            return to - (to - from) * (x - 1) * (x - 1);
        default:
            return 0.0;
    }
}

HRESULT CEnvelopeSegmentDecimator::Render(std::int32_t from, std::int32_t to) {
    if (from >= to)
        return S_FALSE;
    Held held(m_lock);
    const platform::com::ComPtr<ITimeServer> time = ActiveTimeServer();
    if (!time)
        return S_FALSE;
    if (m_tape.GetCount() == 0) {
        // Marks the window as passed. The next adjoining window starts at this tick, which makes
        // RenderSegments seek afresh.
        m_lastTick = to;
        return S_OK;
    }
    RenderSegments(time.Get(), from, to);
    return S_OK;
}

void CEnvelopeSegmentDecimator::RenderSegments(ITimeConvert* time, std::int32_t from,
                                               std::int32_t to) {
    // Playback started again or jumped back.
    if (m_lastTick >= from)
        m_tape.Seek(TickToRef(time, from));

    _MP_ENVELOPE_SEGMENT segment{};
    std::int32_t start = 0, end = 0;
    for (bool sought = false;;) {
        if (m_tape.GetCurrent(&segment) != S_OK)
            return;
        start = RefToTick(time, segment.rtStart);
        // A segment that starts after the window stays under the cursor for a later call.
        if (start >= to)
            return;
        end = RefToTick(time, segment.rtEnd);
        if (end >= from || sought)
            break;
        // Playback skipped ahead, so the cursor is moved once. Tick rounding may still place the
        // found segment's end before `from`; `sought` accepts it then, as seeking again would find
        // the same one forever.
        m_tape.Seek(TickToRef(time, from));
        sought = true;
    }

    for (;;) {
        // Picks the origin of the sample grid: the last reported tick if it lies inside this
        // segment, otherwise the segment's start, and never later than `from`.
        m_lastTick = m_lastTick < from ? std::max(m_lastTick, start) : from;
        if (IsInWindow(from, to, start)) {
            Emit(segment.valStart, start, 1);
            m_lastTick = start;
            m_lastValue = segment.valStart;
            m_lastTime = segment.rtStart;
        } else if (start >= to) {
            return;
        }
        if (segment.iCurve != MP_CURVE_JUMP && segment.iCurve != MP_CURVE_SINE) {
            // Samples stay on the grid from the last reported tick; those
            // outside [from, to) report nothing, so the walk is held to it.
            std::int64_t t = m_lastTick;
            // Rounds up to the first grid point in the window. With a last tick of 90, an interval
            // of 7 and `from` at 100, it adds 16 / 7 * 7 = 14 and starts at 104.
            if (t < from)
                t += (std::int64_t{from} - t + m_interval - 1) / m_interval * m_interval;
            for (; t <= end && t < to; t += m_interval) {
                const auto tick = static_cast<std::int32_t>(t);
                if (!IsInWindow(from, to, tick))
                    continue;
                const double v = ValueAt(time, segment, tick);
                // Compared with the last reported value, not the previous sample, so slow drifts
                // add up until they count. With a step of 0.01 and 0.500 reported, 0.508 is silent
                // and 0.511 goes out.
                if (std::fabs(v - m_lastValue) > m_step) {
                    Emit(v, tick, 0);
                    m_lastValue = v;
                    m_lastTick = tick;
                }
            }
            // The segment runs on past the window. Leaving without moving the cursor lets the next
            // window resume it.
            if (!IsInWindow(from, to, end))
                return;
            // The end value goes out whatever its distance from the last report, so the target is
            // met exactly. The time noted next lets AddEnvelope trim finished segments.
            Emit(segment.valEnd, end, 1);
            m_lastTime = segment.rtEnd;
            m_lastValue = segment.valEnd;
        }
        if (m_tape.Next() != 0 || m_tape.GetCurrent(&segment) != S_OK)
            return;
        start = RefToTick(time, segment.rtStart);
        end = RefToTick(time, segment.rtEnd);
    }
}
