/*
 * Merges the events of several streams into one time-ordered sequence by keeping a cursor per
 * stream and picking the earliest pending event. Build makes the cursors but selects none, so a
 * seek has to follow before stepping; Reset does both. After a seek the position is the sum of the
 * cursor indices, and Next and Prev keep it so by moving one cursor per step. FindPatchAtTick
 * walks this sequence backwards and uses its cache to shorten repeated lookups.
 */
#include "model/streams/track_event_iterator.h"

#include <new>

#include "interfaces/stream_track.h"
#include "model/events/event.h"
#include "model/streams/stream.h"

CTrackEventIterator::CTrackEventIterator(const TrackMap& tracks) : m_tracks(tracks) {}

// Keeps the pending event's time in the cursor, so EarliestCursor can compare cursors without
// calling their streams. It has to follow a change of index, unless nextTime is set directly as
// Prev does.
void CTrackEventIterator::Refresh(Cursor& cursor) {
    if (cursor.index >= cursor.count) {
        cursor.nextTime = kNoEvent;
        return;
    }
    std::int64_t t = 0;
    cursor.stream->GetEvent(cursor.index, &t);
    cursor.nextTime = t;
}

void CTrackEventIterator::Build() {
    m_cursors.clear();
    m_total = 0;
    m_position = 0;
    m_current = -1;
    try {
        for (const auto& entry : m_tracks) {
            IStreamTrack* track = entry.second;
            if (!track)
                continue;
            const std::int32_t n = track->GetStreamCount();
            for (std::int32_t s = 0; s < n; ++s) {
                CStream* stream = track->GetStreamAt(s);
                if (!stream)
                    continue;
                const std::int32_t count = stream->GetEventCount();
                m_cursors.push_back(Cursor{stream, 0, count, kNoEvent});
                m_total += count;
            }
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory part-way drops the partial list, which leaves an empty iterator
        // with total 0 instead of a sequence lacking some streams.
        m_cursors.clear();
        m_total = 0;
    }
    m_streamCount = static_cast<std::int32_t>(m_cursors.size());
    for (Cursor& c : m_cursors)
        Refresh(c);
}

std::int32_t CTrackEventIterator::Reset(std::int32_t tick) {
    Build();
    return SeekToTick(tick);
}

std::int32_t CTrackEventIterator::EarliestCursor() const {
    std::int32_t best = -1;
    std::int64_t bestTime = kNoEvent;
    for (std::int32_t i = 0; i < m_streamCount; ++i) {
        const std::int64_t t = m_cursors[static_cast<std::size_t>(i)].nextTime;
        // An exhausted cursor holds kNoEvent, which is not below the starting bestTime, so it is
        // never picked.
        if (t < bestTime) {
            bestTime = t;
            best = i;
        }
    }
    return best;
}

std::int32_t CTrackEventIterator::SeekToTick(std::int32_t tick) {
    m_position = 0;
    for (Cursor& c : m_cursors) {
        if (tick == kBeforeAll)
            c.index = 0;
        else if (tick == kAfterAll)
            c.index = c.count;
        else
            c.index = c.stream->FindEventIndexAtTick(tick, false);
        Refresh(c);
        // For streams with events at ticks 0, 10, 20 and 5, 10, seeking 10 gives indices 1 and 1,
        // so position 2: the events at 0 and 5 lie before it.
        m_position += c.index;
    }
    m_current = EarliestCursor();
    if (m_current < 0)
        m_position = m_total;
    return m_position;
}

bool CTrackEventIterator::Next() {
    if (m_position >= m_total)
        return false;
    if (m_current >= 0) {
        Cursor& c = m_cursors[static_cast<std::size_t>(m_current)];
        if (c.index < c.count) {
            ++c.index;
            Refresh(c);
        }
    }
    ++m_position;
    m_current = m_position < m_total ? EarliestCursor() : -1;
    return true;
}

bool CTrackEventIterator::Prev() {
    if (m_position <= 0)
        return false;
    std::int32_t best = -1;
    std::int64_t bestTime = 0;
    for (std::int32_t i = 0; i < m_streamCount; ++i) {
        Cursor& c = m_cursors[static_cast<std::size_t>(i)];
        if (c.index <= 0)
            continue;
        std::int64_t t = 0;
        c.stream->GetEvent(c.index - 1, &t);
        // Ties go to the highest cursor, the reverse of EarliestCursor. If cursors 0 and 1 both
        // have an event at 10, Next passes cursor 0's first, so Prev has to return to cursor 1's
        // first.
        if (best < 0 || t >= bestTime) {
            best = i;
            bestTime = t;
        }
    }
    --m_position;
    m_current = best;
    if (best >= 0) {
        Cursor& c = m_cursors[static_cast<std::size_t>(best)];
        --c.index;
        // The event stepped back onto is now the earliest pending one, so the time just read
        // serves and no new scan is needed.
        c.nextTime = bestTime;
    }
    return true;
}

std::int32_t CTrackEventIterator::Seek(int mode, std::int32_t n) {
    std::int32_t delta = 0;
    switch (mode) {
        case 0:
            if (n == m_position)
                return m_position;
            if (n == 0)
                return SeekToTick(kBeforeAll);
            delta = n - m_position;
            break;
        case 1:
            delta = n;
            break;
        case 2:
            if (n == m_position)
                return m_position;
            SeekToTick(kAfterAll);
            delta = -n;
            break;
        default:
            return m_position;
    }
    // The sign of delta lets only one loop run. From position 3 of 5, an absolute seek to 7 gives
    // delta 4, but Next refuses after two steps and the position stays at 5.
    for (; delta > 0 && Next(); --delta) {
    }
    for (; delta < 0 && Prev(); ++delta) {
    }
    return m_position;
}

bool CTrackEventIterator::GetCurrent(CStream** stream, std::int32_t* index) const {
    if (m_position >= m_total || m_current < 0)
        return false;
    const Cursor& c = m_cursors[static_cast<std::size_t>(m_current)];
    *stream = c.stream;
    *index = c.index;
    return true;
}

bool CTrackEventIterator::GetCurrentTime(std::int64_t* time) const {
    if (m_position >= m_total || m_current < 0)
        return false;
    *time = m_cursors[static_cast<std::size_t>(m_current)].nextTime;
    return true;
}

// Moves the iterator itself. Reading neighbouring positions in turn is cheap, as each costs one
// step, while a distant one is walked event by event.
bool CTrackEventIterator::GetAt(std::int32_t position, CStream** stream, std::int32_t* index) {
    Seek(0, position);
    return GetCurrent(stream, index);
}

bool CTrackEventIterator::GetEventAt(CEvent* out, std::int32_t position) {
    CStream* stream = nullptr;
    std::int32_t index = 0;
    if (!GetAt(position, &stream, &index))
        return false;
    stream->GetEventCopy(out, index);
    return true;
}

bool CTrackEventIterator::GetTickAt(std::int32_t position, std::int32_t* tick) {
    CStream* stream = nullptr;
    std::int32_t index = 0;
    if (!GetAt(position, &stream, &index))
        return false;
    stream->GetEventAndTick(index, tick);
    return true;
}

std::int32_t CTrackEventIterator::SeekPastTick(std::int32_t tick) {
    SeekToTick(tick);
    CStream* stream = nullptr;
    std::int32_t index = 0;
    // With events at ticks 5, 10, 10, 15, passing 10 starts at position 1 and stops at 3.
    while (GetCurrent(&stream, &index)) {
        std::int32_t t = 0;
        stream->GetEventAndTick(index, &t);
        if (t != tick)
            break;
        Next();
    }
    return m_position;
}

void InitFlagPair(CFlagPair* pair) {
    pair->first = 1;
    pair->second = 0;
}

void FindPatchAtTick(CPatchLookupCache* cache, const std::int32_t defaults[2],
                     CTrackEventIterator* iterator, std::int32_t tick, std::int32_t out[2]) {
    const std::int32_t total = iterator->GetTotal();
    if (total < 1) {
        out[0] = defaults[0];
        out[1] = defaults[1];
        return;
    }
    // Being first in the chain, a reset also forces a search at tick 0, which would otherwise
    // match the cleared lastTick. The cache does not notice changed events, so reset must be set
    // again after an edit.
    if (cache->reset) {
        cache->reset = 0;
        cache->found = 0;
        cache->lastIndex = 0;
        cache->lastTick = 0;
        cache->bank = -1;
        cache->patch = -1;
    } else if (tick == cache->lastTick) {
        out[0] = cache->found ? cache->bank : defaults[0];
        out[1] = cache->found ? cache->patch : defaults[1];
        return;
    } else if (tick < cache->lastTick) {
        // Going back in time, the cached patch may lie after tick, so the walk must be able to
        // reach position 0 again.
        cache->found = 0;
        cache->lastIndex = 0;
    }
    cache->lastTick = tick;
    std::int32_t i = iterator->SeekPastTick(tick);
    if (i >= total)
        i = total - 1;
    // The old stopping index is searched again because its event may have been later than the old
    // tick. With events at 0, 5, 10, 20, 30 and patches at 0 and 20, asking at 10 stores index 3;
    // asking at 25 then walks 4 and 3 and finds the patch at 20.
    const std::int32_t lower = cache->lastIndex;
    cache->lastIndex = i;
    for (; i >= lower; --i) {
        CEvent event;
        if (!iterator->GetEventAt(&event, i))
            continue;
        // The walk starts on the first event after tick, if there is one, so the tick test is
        // needed to reject it.
        if (CEvent::MaskKind(event.GetKindByte()) == CEvent::PATCH && event.GetTick() <= tick) {
            cache->bank = event.GetBank();
            cache->patch = event.GetPatchNumber();
            cache->found = 1;
            break;
        }
    }
    // When the newly walked range has no patch, a result found at an earlier tick still holds.
    out[0] = cache->found ? cache->bank : defaults[0];
    out[1] = cache->found ? cache->patch : defaults[1];
}
