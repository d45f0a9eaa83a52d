/*
 * Keeps one pair of parallel arrays per stream, event indexes and whole ticks, and merges them on
 * demand instead of building a merged list. Each entry has its own offset into its arrays;
 * m_position is the sum of those offsets, and m_currentEntry names the entry whose next event
 * stands at that position, or is -1 at the end. Seek sets the offsets by binary search, while Next
 * and Prev move one of them by one. GetAt combines both, and the copying and tick queries go
 * through it. Changing a filter or a stream takes effect at the next Rebuild.
 */
#include "ui/views/midi/ev_cursor.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"

namespace {

// A jump shorter than this is walked step by step; a longer one is found by tick first.
constexpr std::int32_t kStepJumpLimit = 64;

}  // namespace

CMultiTrackEventCursor::CMultiTrackEventCursor(const TrackMap* tracks) : m_tracks(tracks) {}

CMultiTrackEventCursor::~CMultiTrackEventCursor() = default;

// Worked values: 98304 is 1.5 ticks and gives 2; -32768 is minus half a tick and gives 0.
std::int32_t CMultiTrackEventCursor::RoundTick(std::int64_t uticks) {
    // Floor of (uticks + half) / 65536: halves go up, also below zero.
    const std::int64_t t = (uticks + 32768) >> 16;
    // A time beyond the 32-bit range sticks at the limit; a bare cast would wrap and break the
    // ascending order of the ticks.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, INT32_MIN, INT32_MAX));
}

void CMultiTrackEventCursor::FillEntry(Entry& entry) {
    CStream* stream = entry.stream;
    const std::int32_t n = stream->GetEventCount();
    CXTime windowFirst;
    CXTime windowLast;
    stream->GetContentRange(&windowFirst, &windowLast, 1);
    const std::int64_t from = windowFirst.GetTicks64();
    const std::int64_t to = windowLast.GetTicks64();
    entry.indexes.reserve(static_cast<std::size_t>(n));
    entry.ticks.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        std::int64_t abs = 0;
        const CEvent* e = stream->ReadEvent(i, &abs);
        if (!e)
            continue;
        const std::uint8_t kind = e->GetKind();
        if (!m_hidden.empty() && m_hidden.count(kind))
            continue;
        const std::int32_t tick = RoundTick(abs);
        // The test is on the rounded tick, so an event up to half a tick before zero counts as
        // tick 0 and passes. Clips may start before zero and are let through.
        if (tick < 0 && kind != CEvent::WAVE)
            continue;
        // The window is half open and compared in unrounded time: an event exactly at its end is
        // left out.
        if (!m_allEvents && (abs < from || abs >= to))
            continue;
        // The two arrays grow together, so one offset reads both. The binary searches rely on the
        // ticks ascending, which follows from the stream holding its events in time order.
        entry.indexes.push_back(i);
        entry.ticks.push_back(tick);
    }
}

void CMultiTrackEventCursor::Rebuild() {
    m_entries.clear();
    m_count = 0;
    m_position = 0;
    m_currentEntry = -1;
    if (!m_tracks)
        return;
    // Counts the streams first, so that the entries are allocated once; null streams are counted
    // too, and the resize after the loop cuts off the places they left unused.
    std::size_t streams = 0;
    for (const auto& [id, track] : *m_tracks)
        if (track)
            streams += static_cast<std::size_t>(std::max(0, track->GetStreamCount()));
    m_entries.resize(streams);
    std::size_t k = 0;
    for (const auto& [id, track] : *m_tracks) {
        if (!track)
            continue;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (!stream)
                continue;
            Entry& entry = m_entries[k++];
            entry.stream = stream;
            FillEntry(entry);
            m_count += static_cast<std::int32_t>(entry.indexes.size());
        }
    }
    m_entries.resize(k);
    m_currentEntry = FirstCurrentEntry();
}

int CMultiTrackEventCursor::FirstCurrentEntry() const {
    int best = -1;
    std::int32_t bestTick = INT32_MAX;
    // From the last entry to the first with "at most": the lowest entry wins a tie.
    for (int e = static_cast<int>(m_entries.size()) - 1; e >= 0; --e) {
        const Entry& entry = m_entries[static_cast<std::size_t>(e)];
        if (entry.Exhausted())
            continue;
        const std::int32_t t = entry.ticks[entry.current];
        // Starting from INT32_MAX with "at most" still finds an event whose tick was clamped to
        // that limit.
        if (t <= bestTick) {
            bestTick = t;
            best = e;
        }
    }
    return best;
}

std::int32_t CMultiTrackEventCursor::PlaceAt(std::int32_t tick) {
    std::int32_t before = 0;
    for (Entry& entry : m_entries) {
        // With ticks 0, 480, 480, 960 and a tick of 480 the offset becomes 1: the first of the
        // equal events is current and one event lies before it.
        entry.current = static_cast<std::size_t>(
            std::lower_bound(entry.ticks.begin(), entry.ticks.end(), tick) - entry.ticks.begin());
        before += static_cast<std::int32_t>(entry.current);
    }
    return before;
}

std::int32_t CMultiTrackEventCursor::Seek(std::int32_t tick) {
    m_position = PlaceAt(tick);
    m_currentEntry = FirstCurrentEntry();
    if (m_currentEntry < 0)
        m_position = m_count;
    return m_position;
}

std::int32_t CMultiTrackEventCursor::RebuildAndSeek(std::int32_t tick) {
    Rebuild();
    return Seek(tick);
}

bool CMultiTrackEventCursor::Next() {
    if (m_position >= m_count || m_currentEntry < 0)
        return false;
    ++m_entries[static_cast<std::size_t>(m_currentEntry)].current;
    ++m_position;
    // After the last event the position equals the count and no entry is current, which makes
    // GetCurrent fail.
    m_currentEntry = m_position < m_count ? FirstCurrentEntry() : -1;
    return true;
}

// The exact reverse of Next. It looks at the offsets and not at m_currentEntry, so it also steps
// back from the end, where no entry is current.
bool CMultiTrackEventCursor::Prev() {
    if (m_position <= 0)
        return false;
    // The entry whose previous event is latest in the merged order: the largest tick, ties to
    // the highest entry.
    int best = -1;
    std::int32_t bestTick = INT32_MIN;
    for (std::size_t e = 0; e < m_entries.size(); ++e) {
        const Entry& entry = m_entries[e];
        if (entry.current == 0)
            continue;
        const std::int32_t t = entry.ticks[entry.current - 1];
        if (best < 0 || t >= bestTick) {
            bestTick = t;
            best = static_cast<int>(e);
        }
    }
    if (best < 0)
        return false;
    --m_entries[static_cast<std::size_t>(best)].current;
    --m_position;
    m_currentEntry = best;
    return true;
}

bool CMultiTrackEventCursor::GetAt(std::int32_t position, CStream** stream, std::int32_t* index) {
    if (position < 0 || position >= m_count)
        return false;
    if (position != m_position) {
        if (position == 0) {
            // No tick is below INT32_MIN, so every offset returns to 0.
            Seek(INT32_MIN);
        } else if (std::abs(position - m_position) > kStepJumpLimit) {
            // A far jump: the latest tick whose count of earlier events is at most the
            // position, then the rest step by step (ties of that tick).
            std::int64_t lo = INT32_MIN;
            std::int64_t hi = INT32_MAX;
            while (lo < hi) {
                // The middle is rounded up because lo may be set to it. With lo 4 and hi 5 it is
                // 5; rounded down it would be 4 and the loop could repeat without end.
                const std::int64_t mid = lo + (hi - lo + 1) / 2;
                std::int32_t before = 0;
                for (const Entry& entry : m_entries)
                    before += static_cast<std::int32_t>(
                        std::lower_bound(entry.ticks.begin(), entry.ticks.end(),
                                         static_cast<std::int32_t>(mid)) -
                        entry.ticks.begin());
                // Say 90 events lie before tick 480 and 20 on it. Position 100 then settles on
                // 480, since 481 has 110 before it; the seek lands on 90 and ten steps finish the
                // way.
                if (before <= position)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            Seek(static_cast<std::int32_t>(lo));
        }
        while (m_position < position && Next()) {
        }
        while (m_position > position && Prev()) {
        }
    }
    return GetCurrent(stream, index) && m_position == position;
}

bool CMultiTrackEventCursor::GetCurrent(CStream** stream, std::int32_t* index) const {
    if (m_currentEntry < 0 || m_position >= m_count)
        return false;
    const Entry& entry = m_entries[static_cast<std::size_t>(m_currentEntry)];
    if (entry.Exhausted())
        return false;
    if (stream)
        *stream = entry.stream;
    if (index)
        *index = entry.indexes[entry.current];
    return true;
}

bool CMultiTrackEventCursor::CopyEventAt(CEvent* out, std::int32_t position) {
    CStream* stream = nullptr;
    std::int32_t index = 0;
    // The arrays may be older than the stream, so the index is checked against the present event
    // count before reading.
    if (!out || !GetAt(position, &stream, &index) || index >= stream->GetEventCount())
        return false;
    stream->GetEventAbs(out, index);
    return true;
}

bool CMultiTrackEventCursor::GetTickAt(std::int32_t position, std::int32_t* tick) {
    CStream* stream = nullptr;
    std::int32_t index = 0;
    if (!GetAt(position, &stream, &index))
        return false;
    if (tick)
        *tick = m_entries[static_cast<std::size_t>(m_currentEntry)]
                    .ticks[m_entries[static_cast<std::size_t>(m_currentEntry)].current];
    return true;
}

// Moves the cursor as a side effect: on success it stands on the event that was asked for.
std::int32_t CMultiTrackEventCursor::PositionOf(CStream* stream, std::int32_t index) {
    if (!stream || index < 0 || index >= stream->GetEventCount())
        return m_count;
    std::int64_t abs = 0;
    stream->ReadEvent(index, &abs);
    // Rounded the same way as in FillEntry, so the seek lands on the first shown event of the tick
    // the event is filed under.
    const std::int32_t tick = RoundTick(abs);
    Seek(tick);
    CStream* s = nullptr;
    std::int32_t i = 0;
    // Only the events of that tick can be it; an event the cursor does not show ends the walk
    // there rather than at the end of the list.
    while (GetCurrent(&s, &i)) {
        if (s == stream && i == index)
            return m_position;
        const Entry& entry = m_entries[static_cast<std::size_t>(m_currentEntry)];
        if (entry.ticks[entry.current] > tick || !Next())
            break;
    }
    return m_count;
}

// Changes the filter set alone; the list and its count stay as they are until Rebuild.
void CMultiTrackEventCursor::ShowKind(std::uint8_t kind, bool show) {
    if (show)
        m_hidden.erase(kind);
    else
        m_hidden.insert(kind);
}
