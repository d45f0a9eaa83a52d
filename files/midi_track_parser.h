// The reading of one track chunk of a Standard MIDI File into a project, and
// the state a whole MIDI-file read shares between its chunks: the file's
// time unit, the loop information, the table of notes still sounding and the
// tracks by position. A format-0 file is split into one track per channel;
// each track's set-up part (first controllers, patch and reset messages)
// becomes track and project settings; system-exclusive messages are grouped
// into banks; texts become the project's title, notes, markers, names and
// lyrics; meta events this program does not use are kept for writing back.
// User-interface thread; one MIDI-file read at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "model/events/event.h"
#include "model/seq/seq.h"

class CStream;
class CTrack;

// The bytes of a MIDI file being read, with a read position.
class MidiByteSource {
public:
    MidiByteSource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::size_t Position() const { return m_pos; }
    std::size_t Size() const { return m_size; }
    std::size_t Left() const { return m_size - m_pos; }
    const std::uint8_t* At(std::size_t position) const { return m_data + position; }
    // False (position unchanged) past the end.
    bool Seek(std::size_t position);
    bool Skip(std::uint64_t count);
    bool ReadByte(std::uint8_t* out) {
        if (m_pos >= m_size)
            return false;
        *out = m_data[m_pos++];
        return true;
    }
    bool Read(void* out, std::size_t count);

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Events read for streams and not yet handed to them. The channel messages
// that make up most of a file wait here and go to their stream in batches,
// each under one edit lock, instead of one locked insertion each: built
// straight into the room a stream's list has past its end where it has some
// (CStream::EventRoomAtEnd, taken in with AdoptEventsAtEnd along with what
// the queue kept of the batch as it was built: its controllers and its
// latest end), else in the queue's own room and moved over
// (CStream::TakeEventsAtEnd). A stream's waiting events follow its stored
// ones: Count and CloseWaiting see both, and anything else that reads or
// changes the stream hands its waiting events over first (Flush).
// The lists of the streams a chunk's reader names (PlanRoom) take their room
// from the queue as their events come: when a batch finds too little, room
// for what the rest of the chunk seems to hold at the rate of events to
// bytes read so far, so that a long list is neither counted in a pass of its
// own first nor grown step by step.
class CMidiFileEventQueue {
    struct Entry;

public:
    // The events one stream keeps waiting at most.
    static constexpr std::size_t kBatch = 1024;

    // A run of events held on one stream's batch: its records go straight to
    // the batch's next slot and its counts stay here, out of the queue, until
    // Settle puts them back. Only the cursor's own Append and CloseWaiting
    // may use the queue while it holds a batch; anything else settles first.
    struct Cursor {
        CStream* stream = nullptr;
        Entry* entry = nullptr;
        // The batch's records: its first, the next free slot and past its room.
        CEvent* events = nullptr;
        CEvent* next = nullptr;
        CEvent* stop = nullptr;
        std::int32_t base = 0;
        std::uint32_t controllers = 0;
        std::int64_t latestEnd = 0;
        // The time of the last event appended through the cursor, which
        // takes them in order: the latest of their starts.
        std::int32_t lastTick = 0;
    };

    CMidiFileEventQueue() = default;
    ~CMidiFileEventQueue();
    CMidiFileEventQueue(const CMidiFileEventQueue&) = delete;
    CMidiFileEventQueue& operator=(const CMidiFileEventQueue&) = delete;

    // The stream's events, stored and waiting.
    std::int32_t Count(CStream* stream) const;
    // The chunk now read: the positions of its first byte and past its last.
    void StartChunk(std::size_t begin, std::size_t end);
    // The stream's list, held at its capacity by the caller until EndChunk,
    // takes its room as the chunk's events come.
    void PlanRoom(CStream* stream);
    void EndChunk();
    // The position of the event being read.
    void SetPosition(std::size_t position) { m_position = position; }
    // Raw room for one more event at the end of the stream's waiting events,
    // for the caller to build a finished channel record in (its flag 1, as
    // BuildMidiChannelRecord makes it) at `tick`, a controller or wheel move
    // when `controller`, read at `position`; and the index that event takes
    // in the stream. Null when handing a full batch over failed.
    void* Append(CStream* stream, std::int32_t* index, std::int32_t tick, bool controller, std::size_t position) {
        Entry* entry = Room(stream, position);
        if (!entry)
            return nullptr;
        *index = entry->base + entry->count;
        entry->latestEnd = std::max(entry->latestEnd, std::int64_t{tick} * kTickUnits);
        entry->controllers += controller ? 1u : 0u;
        return entry->Events() + entry->count++;
    }
    // As Append, through the cursor, the events in the order of their
    // times: moved to the stream's batch (the one it held settled) when it
    // holds another stream or its room is used up.
    [[gnu::always_inline]] void* Append(Cursor& cursor, CStream* stream, std::int32_t* index, std::int32_t tick,
                                        bool controller, std::size_t position) {
        if (stream != cursor.stream || cursor.next == cursor.stop) [[unlikely]] {
            if (!Reopen(cursor, stream, position))
                return nullptr;
        }
        *index = cursor.base + static_cast<std::int32_t>(cursor.next - cursor.events);
        cursor.lastTick = tick;
        cursor.controllers += controller ? 1u : 0u;
        return cursor.next++;
    }
    // Puts the cursor's counts back into its batch and lets it go.
    void Settle(Cursor& cursor) {
        if (Entry* entry = cursor.entry) {
            entry->count = static_cast<std::int32_t>(cursor.next - cursor.events);
            entry->controllers = cursor.controllers;
            entry->latestEnd = std::max(cursor.latestEnd, std::int64_t{cursor.lastTick} * kTickUnits);
        }
        cursor = Cursor{};
    }
    // As CloseWaiting, with the cursor's batch seen as the cursor has it.
    [[gnu::always_inline]] bool CloseWaiting(Cursor& cursor, CStream* stream, std::int32_t index, std::int32_t start,
                                             std::int32_t tick) {
        if (stream != cursor.stream)
            return CloseWaiting(stream, index, start, tick);
        const std::int32_t at = index - cursor.base;
        if (at < 0 || at >= cursor.next - cursor.events)
            return false;
        const std::int32_t ticks = tick > start ? tick - start : 0;
        cursor.latestEnd = std::max(cursor.latestEnd, SetWaitingLength(cursor.events[at], start, ticks));
        return true;
    }
    // Gives the note waiting at this index of the stream, which started at
    // `start`, its length up to `tick`: false when that note is stored
    // already (or there is none). Each closed note asks: inline.
    bool CloseWaiting(CStream* stream, std::int32_t index, std::int32_t start, std::int32_t tick) {
        Entry* entry = Find(stream);
        if (!entry || index < entry->base || index - entry->base >= entry->count)
            return false;
        const std::int32_t ticks = tick > start ? tick - start : 0;
        entry->latestEnd = std::max(entry->latestEnd, SetWaitingLength(entry->Events()[index - entry->base], start, ticks));
        return true;
    }
    // Hands every waiting event over; false when a stream refused its batch
    // (the other streams still take theirs).
    bool Flush();

private:
    // Room for kBatch records; the events in it are handed over (which
    // leaves their records empty) or destroyed with the queue. While a batch
    // is built in the stream's own list, `window` points at it instead.
    struct Entry {
        CStream* stream = nullptr;
        // The stream's stored count when its first waiting event came.
        std::int32_t base = 0;
        std::int32_t count = 0;
        // The events this batch may hold.
        std::int32_t limit = static_cast<std::int32_t>(kBatch);
        CEvent* window = nullptr;
        // Of this batch: its controllers and its latest end (see
        // CStream::BuiltRecords).
        std::uint32_t controllers = 0;
        std::int64_t latestEnd = 0;
        // The list takes its room as PlanRoom says; until the first batch
        // has shown the rate of events (`rated`), in the queue's room.
        bool planned = false;
        bool rated = false;
        std::unique_ptr<std::byte[]> room;
        // The batch's records: the window, else the queue's room.
        CEvent* events = nullptr;
        CEvent* Events() { return events; }
        const CEvent* Events() const { return events; }
        void SetWindow(CEvent* in) {
            window = in;
            events = in ? in : reinterpret_cast<CEvent*>(room.get());
        }
    };
    // Writes a waiting note's length; answers the note's end.
    static std::int64_t SetWaitingLength(CEvent& note, std::int32_t start, std::int32_t ticks) {
        // A note record's length is W1, stored as CEvent::SetDuration stores
        // it: little-endian, as the records are built.
        const auto word = static_cast<std::uint32_t>(ticks);
        std::memcpy(const_cast<std::uint8_t*>(note.GetData()) + 4, &word, 4);
        return (std::int64_t{start} + ticks) * kTickUnits;
    }
    // Settles the cursor and holds it on the stream's batch with room for
    // one more event; false (the cursor holding none) as Append's null.
    bool Reopen(Cursor& cursor, CStream* stream, std::size_t position);
    const Entry* Find(const CStream* stream) const {
        if (m_last->stream == stream)
            return m_last;
        return FindOther(stream);
    }
    Entry* Find(const CStream* stream) {
        return const_cast<Entry*>(static_cast<const CMidiFileEventQueue*>(this)->Find(stream));
    }
    const Entry* FindOther(const CStream* stream) const;
    // The stream's entry with room for one more event; null when a full
    // batch could not be handed over.
    Entry* Room(CStream* stream, std::size_t position) {
        Entry* entry = Find(stream);
        if (entry && entry->count > 0 && entry->count < entry->limit)
            return entry;
        m_position = position;
        return RoomSlow(stream, entry);
    }
    Entry* RoomSlow(CStream* stream, Entry* entry);
    Entry& EntryOf(CStream* stream);
    // Room in a planned stream's list for `records` and what the rest of the
    // chunk seems to hold, when it has too little.
    void PlanFor(Entry& entry, std::int64_t records);
    // A tick-form time's units per tick.
    static constexpr std::int64_t kTickUnits = 65536;
    bool HandOver(Entry& entry);

    // A deque, so that entries stay where they are as streams are added.
    std::deque<Entry> m_entries;
    // The entry found last; at first one that names no stream.
    Entry m_none;
    mutable const Entry* m_last = &m_none;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_position = 0;
};

// Notes whose note-off has not come yet, per channel and key, oldest first.
// A note still waiting in the queue is closed where it waits. The notes of
// all keys share one pool, each key's notes linked oldest to newest and the
// closed ones reused, so that a note costs no allocation and the table stays
// small enough to be read from the nearest cache.
class CPendingNoteTable {
public:
    explicit CPendingNoteTable(CMidiFileEventQueue* queue = nullptr);
    // Registers the note stored at `index` of the stream (started at `tick`).
    // Every note-on: inline.
    [[gnu::always_inline]] void NoteOn(CStream* stream, std::int32_t channel, std::int32_t key, std::int32_t index,
                                       std::int32_t tick) {
        std::int32_t node = m_free;
        if (node != kNone) {
            m_free = m_nodes[static_cast<std::size_t>(node)].next;
            m_nodes[static_cast<std::size_t>(node)] = {stream, index, tick, kNone};
        } else {
            node = static_cast<std::int32_t>(m_nodes.size());
            m_nodes.push_back({stream, index, tick, kNone});
        }
        Slot& slot = SlotOf(channel, key);
        if (slot.tail != kNone)
            m_nodes[static_cast<std::size_t>(slot.tail)].next = node;
        else
            slot.head = node;
        slot.tail = node;
        ++m_count;
    }
    // Closes the oldest pending note of the channel and key at `tick`;
    // false when none is pending. Every note-off asks: inline.
    [[gnu::always_inline]] bool NoteOff(std::int32_t tick, std::int32_t channel, std::int32_t key) {
        return TakeOldest(channel, key, [&](const Pending& note) { Close(note, tick); });
    }
    // As NoteOff, a note waiting in the cursor's batch closed there.
    [[gnu::always_inline]] bool NoteOff(CMidiFileEventQueue::Cursor& cursor, std::int32_t tick, std::int32_t channel,
                                        std::int32_t key) {
        return TakeOldest(channel, key, [&](const Pending& note) {
            if (!m_queue || !m_queue->CloseWaiting(cursor, note.stream, note.index, note.tick, tick))
                CloseStored(note, tick > note.tick ? tick - note.tick : 0);
        });
    }
    // Closes every pending note of the channel at `tick`.
    void CloseChannel(std::int32_t channel, std::int32_t tick);
    std::int32_t GetCount() const { return m_count; }

private:
    static constexpr std::int32_t kNone = -1;
    struct Pending {
        CStream* stream;
        std::int32_t index;
        std::int32_t tick;
        // The next note of the same key, or the next free node.
        std::int32_t next;
    };
    struct Slot {
        std::int32_t head = kNone;
        std::int32_t tail = kNone;
    };
    // Closes the channel and key's oldest pending note with `close` and
    // frees its node; false when none is pending.
    template <class CloseNote>
    [[gnu::always_inline]] bool TakeOldest(std::int32_t channel, std::int32_t key, CloseNote&& close) {
        Slot& slot = SlotOf(channel, key);
        const std::int32_t node = slot.head;
        if (node == kNone)
            return false;
        Pending& note = m_nodes[static_cast<std::size_t>(node)];
        close(note);
        slot.head = note.next;
        if (slot.head == kNone)
            slot.tail = kNone;
        note.next = m_free;
        m_free = node;
        --m_count;
        return true;
    }
    Slot& SlotOf(std::int32_t channel, std::int32_t key) {
        return m_slots[static_cast<std::size_t>((channel & 0x0F) * 128 + (key & 0x7F))];
    }
    void Close(const Pending& note, std::int32_t tick) {
        if (!m_queue || !m_queue->CloseWaiting(note.stream, note.index, note.tick, tick))
            CloseStored(note, tick > note.tick ? tick - note.tick : 0);
    }
    void CloseStored(const Pending& note, std::int32_t duration);

    CMidiFileEventQueue* m_queue;
    std::vector<Slot> m_slots;
    std::vector<Pending> m_nodes;
    std::int32_t m_free = kNone;
    std::int32_t m_count = 0;
};
std::unique_ptr<CPendingNoteTable> CreatePendingNoteTable(CMidiFileEventQueue* queue = nullptr);

// Builds in `slot` (raw room for one record) the event of a channel message
// whose record holds only data bytes: a note (as read, of no length yet), key
// or channel pressure, a controller or a wheel move, the channel in the kind
// byte, `first` and `second` its data bytes as the file has them. The record
// is the one CEvent's constructor and setters make for the message with the
// flag 1 a stored event carries, built byte by byte for the many messages of
// a large file.
CEvent* BuildMidiChannelRecord(void* slot, std::uint8_t kindByte, std::int32_t tick, std::uint8_t first,
                               std::uint8_t second);

struct MidiLoopInfo {
    std::int32_t present = 0;
    std::int32_t beats = 0;
    std::int32_t bitSetting = 0;
    std::int32_t fourBitSetting = -1;
};

// What one MIDI-file read keeps from chunk to chunk.
struct MidiReadState {
    // File ticks to internal ticks (960 per quarter): ticks × num / den.
    std::int64_t tickNum = 960;
    std::int64_t tickDen = 960;
    // num / den when it is whole (every event's time is converted), else 0.
    std::int64_t tickScale = 1;
    // A file timed in frames: its tempo events do not time it.
    bool frameTimed = false;
    bool titleTaken = false;
    MidiLoopInfo loop;
    std::unique_ptr<CPendingNoteTable> pending;
    // The events of this read waiting for their streams; empty between
    // chunks.
    std::unique_ptr<CMidiFileEventQueue> queue;
    // The project's tracks by position, as found and created by this read.
    std::vector<CTrack*> tracks;
    // Tracks whose set-up volume, pan or send levels were already taken
    // (controller number × track).
    std::vector<std::pair<CTrack*, std::int32_t>> controlsTaken;
    // Records of meta events the conductor chunk held and this program does
    // not use, for the project's "UnhandledMIDIEvents_-1" record.
    std::vector<std::uint8_t> unhandled;
};
MidiReadState& GetMidiReadState();
// A fresh state for a read of a file of this division (ticks per quarter,
// or frames and subframes when the top bit is set) into the project; false
// for a division that times nothing.
bool StartMidiRead(CSeq* seq, std::uint16_t division);

void SetMidiFileLoopInfo(std::int32_t present, std::int32_t beats, std::int32_t bitSetting,
                         std::int32_t fourBitSetting);
std::int32_t HasMidiFileLoopInfo();

// File ticks to internal ticks; false when the result leaves 32 bits.
bool FileTicksToTicks(std::int64_t fileTicks, std::int32_t* ticks);

// Chunk kinds of ReadMidiChunkHeader.
inline constexpr std::int32_t kMidiChunkOther = 0;
inline constexpr std::int32_t kMidiChunkHeader = 1;
inline constexpr std::int32_t kMidiChunkTrack = 2;
// 1 "MThd", 2 "MTrk", 0 any other code; a short read sets result 4 and
// answers 0.
std::int32_t ReadMidiChunkHeader(MidiByteSource& in, std::uint32_t* length, CSeq::FileResult* result);

// The track at a position (created up to it with `create`); null when it
// cannot be had.
CTrack* GetOrCreateTrack(CSeq* seq, std::int32_t position, bool create);
CStream* GetFirstStream(CTrack* track, bool create);
// The track and stream taking an event: format 0 by channel, others by
// chunk (the conductor chunk, -1, goes to position 0).
CTrack* GetTrackForChannel(CSeq* seq, std::int32_t format, std::int32_t chunk, std::int32_t channel, bool create);
CStream* GetStreamForChannel(CSeq* seq, std::int32_t format, std::int32_t chunk, std::int32_t channel,
                             bool create);

// Whether what follows the position is the end of the data (or one pad
// byte before it) or a track chunk whose length fits; the position stays.
bool IsAtTrackChunkEnd(const MidiByteSource& in);

// Reads one track chunk from the position after its header: 1, or 0 with
// the reason in *result (4 short read, 2 a time past the range, else the
// project refused a track, stream, event, marker or bank).
std::int32_t ParseMidiTrack(MidiByteSource& in, CSeq* seq, std::int32_t chunk, std::int32_t* bankCounter,
                            std::int32_t format, std::uint32_t chunkLength, CSeq::FileResult* result);
// Stores the conductor's unhandled meta events kept so far into the
// project's record; 0 when the record cannot be made.
std::int32_t FlushUnhandledMidiEvents(CSeq* seq);

// Line breaks (CR LF, LF CR, lone CR or LF) become CR LF.
std::u16string NormalizeMidiLineEnds(std::u16string_view text);
