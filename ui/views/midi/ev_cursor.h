// CMultiTrackEventCursor: the events of every stream of a set of tracks as one list in time
// order, addressed by an ordinal position. Each stream is an entry; the merged order is by whole
// tick (halves rounded up), then entry (tracks in the collection's order, streams in each
// track's order), then stream order. Events of hidden kinds, MIDI events before time zero and,
// unless the all-events flag is set, events outside their stream's window are left out. A
// position resolves to a stream and an event index; events are never copied into the cursor.
//
// Rebuild indexes the shown events of each stream (their indexes and ticks) so that a step, a
// seek and a far jump cost little; the index goes stale when a stream changes and the user of
// the cursor rebuilds it then. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class CEvent;
class CStream;
class CTrack;
class CXTime;

class CMultiTrackEventCursor {
public:
    using TrackMap = std::map<std::int32_t, CTrack*>;

    // The tracks are walked in the map's order; the map is not owned and must outlive the
    // cursor's use.
    explicit CMultiTrackEventCursor(const TrackMap* tracks);
    ~CMultiTrackEventCursor();
    CMultiTrackEventCursor(const CMultiTrackEventCursor&) = delete;
    CMultiTrackEventCursor& operator=(const CMultiTrackEventCursor&) = delete;

    // Recollects the streams of the tracks and positions every entry on its first shown event;
    // the count becomes the number of shown events.
    void Rebuild();
    // Positions the cursor at the first shown event whose tick is not before the tick (the
    // count when there is none); returns the position.
    std::int32_t Seek(std::int32_t tick);
    std::int32_t RebuildAndSeek(std::int32_t tick);
    // Moves to the position and reports its stream and event index; false past the end.
    bool GetAt(std::int32_t position, CStream** stream, std::int32_t* index);
    bool GetCurrent(CStream** stream, std::int32_t* index) const;
    // A copy of the event at the position, its time absolute; false past the end.
    bool CopyEventAt(CEvent* out, std::int32_t position);
    // The whole tick of the event at the position; false past the end.
    bool GetTickAt(std::int32_t position, std::int32_t* tick);
    // The position of an event of a stream; the count when the cursor does not show it.
    std::int32_t PositionOf(CStream* stream, std::int32_t index);
    // One step forward or backward in the merged order; false at the ends.
    bool Next();
    bool Prev();

    bool IsKindShown(std::uint8_t kind) const { return m_hidden.count(kind) == 0; }
    void ShowKind(std::uint8_t kind, bool show);
    void ToggleKind(std::uint8_t kind) { ShowKind(kind, !IsKindShown(kind)); }

    bool GetAllEvents() const { return m_allEvents; }
    void SetAllEvents(bool all) { m_allEvents = all; }

    std::int32_t GetCount() const { return m_count; }
    std::int32_t GetPosition() const { return m_position; }

    // The whole tick of an absolute 48.16 time, halves rounded up.
    static std::int32_t RoundTick(std::int64_t uticks);

private:
    struct Entry {
        CStream* stream = nullptr;
        std::vector<std::int32_t> indexes;  // shown events, stream order
        std::vector<std::int32_t> ticks;    // their whole ticks
        std::size_t current = 0;            // == indexes.size() when exhausted
        bool Exhausted() const { return current >= indexes.size(); }
    };

    void FillEntry(Entry& entry);
    // The entry whose current event comes first in the merged order; -1 when all are done.
    int FirstCurrentEntry() const;
    // Positions every entry at its first event at or after the tick; the count before it.
    std::int32_t PlaceAt(std::int32_t tick);

    const TrackMap* m_tracks;
    std::vector<Entry> m_entries;
    std::set<std::uint8_t> m_hidden;
    bool m_allEvents = false;
    std::int32_t m_position = 0;
    std::int32_t m_count = 0;
    int m_currentEntry = -1;
};
