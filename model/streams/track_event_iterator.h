// CTrackEventIterator: walks the events of an ordered set of tracks as one
// time-ordered sequence, positions 0 .. total-1, without copying events.
// Every stream of every track (tracks in key order, streams in track order)
// gets a cursor; the cursor of the event at the current position is the
// current one. Events of equal time come in cursor order. The caller keeps
// the map and its tracks alive and unchanged while the iterator is used, and
// calls Build (or Reset) after a change. User-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

class CEvent;
class CStream;
class IStreamTrack;

class CTrackEventIterator {
public:
    using TrackMap = std::map<std::int32_t, IStreamTrack*>;

    // Ticks that place the iterator before, or after, every event.
    static constexpr std::int32_t kBeforeAll = INT32_MIN;
    static constexpr std::int32_t kAfterAll = INT32_MAX;

    explicit CTrackEventIterator(const TrackMap& tracks);

    // Rebuilds the cursors from the tracks, all at their stream's start.
    void Build();
    // Build, then SeekToTick.
    std::int32_t Reset(std::int32_t tick);
    // Every cursor on its stream's first event at or after tick; the current
    // one holds the earliest of those. Returns the position (total at the end).
    std::int32_t SeekToTick(std::int32_t tick);
    std::int32_t SeekTo(std::int32_t tick) { return SeekToTick(tick); }
    // One step; false at the end (Next) or at position 0 (Prev).
    bool Next();
    bool Prev();
    // Mode 0 absolute, 1 relative, 2 from the end (n steps back from the
    // end). Relative moves stop at the first refused step. Returns the
    // position.
    std::int32_t Seek(int mode, std::int32_t n);
    // The stream and index of the current event; false when there is none.
    bool GetCurrent(CStream** stream, std::int32_t* index) const;
    // The absolute time (UTicks) of the current event, as its cursor read it; false when none.
    bool GetCurrentTime(std::int64_t* time) const;
    bool GetAt(std::int32_t position, CStream** stream, std::int32_t* index);
    // A copy of the event at a position (absolute time); false when none.
    bool GetEventAt(CEvent* out, std::int32_t position);
    bool GetTickAt(std::int32_t position, std::int32_t* tick);
    // SeekToTick, then past every event at exactly that tick.
    std::int32_t SeekPastTick(std::int32_t tick);

    std::int32_t GetPosition() const { return m_position; }
    std::int32_t GetTotal() const { return m_total; }
    std::int32_t GetStreamCount() const { return m_streamCount; }

private:
    struct Cursor {
        CStream* stream;
        std::int32_t index;
        std::int32_t count;
        // Absolute time (UTicks) of the event at index; kNoEvent past the end.
        std::int64_t nextTime;
    };
    static constexpr std::int64_t kNoEvent = INT64_MAX;

    void Refresh(Cursor& cursor);
    // The cursor whose event at its index is earliest, ties to the lowest;
    // -1 when every cursor is at its end.
    std::int32_t EarliestCursor() const;

    std::int32_t m_position = 0;
    std::int32_t m_total = 0;
    std::vector<Cursor> m_cursors;
    std::int32_t m_streamCount = 0;
    std::int32_t m_current = -1;
    const TrackMap& m_tracks;
};

// The last patch change found by FindPatchAtTick, kept between calls so that
// asking again at the same or a later tick does not walk from the end again.
struct CPatchLookupCache {
    std::int32_t reset = 1;
    std::int32_t found = 0;
    std::int32_t lastIndex = 0;
    std::int32_t lastTick = 0;
    std::int32_t bank = -1;
    std::int32_t patch = -1;

    void Init() { *this = CPatchLookupCache{}; }
};

// A pair of words the views keep beside an iterator: (1, 0) when fresh.
struct CFlagPair {
    std::int32_t first;
    std::int32_t second;
};
void InitFlagPair(CFlagPair* pair);

// The bank and program of the last patch change at or before tick over the
// iterated tracks (bank -1 when the event names none), else the defaults.
// out[0] bank, out[1] program.
void FindPatchAtTick(CPatchLookupCache* cache, const std::int32_t defaults[2],
                     CTrackEventIterator* iterator, std::int32_t tick, std::int32_t out[2]);
