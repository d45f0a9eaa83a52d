// CStreamImp: the event list behind one or more streams. One contiguous,
// time-ordered array of CEvent records, shared copy-on-write by the streams
// that use it (its owners), with per-kind counters, the audio side's WAVE
// registrations and a notification to every owner for each structural change.
// Used on the thread that edits the project; it takes no lock itself: the
// stream and track layers hold their busy guards around sorting and deletion.
#pragma once

#include <cstdint>

#include "foundation/persist/persist_object.h"
#include "foundation/containers/ptr_set.h"
#include "model/events/event.h"
#include "model/time/xtime.h"
#include "platform/system/cstring.h"

class CStream;
class ISeqAudBridge;

// What the event list needs of each stream that uses it. The stream passes
// the notifications on to its own observers and keeps its caches in step.
class IStreamDataOwner {
public:
    // The stream itself, as the audio side and observers know it.
    virtual CStream* GetOwnerStream() = 0;
    // 0 in a track's list, 1 pending, 2 a detached copy in no track.
    virtual std::int32_t GetStreamKind() const = 0;
    // The audio bridge of the stream's sequence; null when there is none.
    virtual ISeqAudBridge* GetSeqAudBridge() = 0;
    // Marks the cached total event count of the stream's track as stale.
    virtual void InvalidateTrackEventTotal() = 0;
    // Relays to the stream's event observers.
    virtual void NotifyEventsInserted(std::int32_t index, std::int32_t count) = 0;
    virtual void NotifyEventsRemoved(std::int32_t index, std::int32_t count) = 0;
    virtual void NotifyEventsSwapped(std::int32_t i, std::int32_t j) = 0;
    virtual void NotifyEventsReset(std::int32_t flag) = 0;
    // An event was overwritten in place.
    virtual void NotifyEventStored(std::int32_t index) = 0;
    // Event times may have changed: the stream's derived values are stale.
    virtual void MarkEventsChanged() = 0;

protected:
    ~IStreamDataOwner() = default;
};

class CStreamImp final : public IZrbPersist {
public:
    // The capacity reported grows and shrinks in steps of this many records.
    // The block behind it grows by half its size at least, so that a list
    // built by appends copies each record a bounded number of times; it
    // shrinks only once half of it is unused, or when the list empties.
    static constexpr std::int32_t kCapacityStep = 256;
    // Counts at or above this are refused.
    static constexpr std::int64_t kCountLimit = 0x7FFFFF00;

    // --- life and owners ---
    // New empty data with `owner` as its only owner and room for at least
    // capacityHint events (a negative hint counts as 0). Null on any failure,
    // with nothing left allocated.
    static CStreamImp* Create(IStreamDataOwner* owner, std::int32_t capacityHint);
    // As Create, but with no block (capacity 0) until events come: for a list
    // about to be read, whose reading reserves the room its count asks for,
    // so that a first block would only be zeroed to be thrown away.
    static CStreamImp* CreateUnreserved(IStreamDataOwner* owner);
    // The copy made before a shared list is changed: the same events, name and
    // attributes, with newOwner as its only owner. A detached (kind 2) owner
    // gets a silent copy: no counters, no audio registration, no
    // notifications. Refused (0, *out untouched) while the capacity is held;
    // on failure *out is null and 0 comes back.
    int CopyForOwner(IStreamDataOwner* newOwner, CStreamImp** out);
    // Adds an owner and registers its WAVE events with the owner's audio
    // bridge; 0 (nothing registered) when it already owns the data.
    int AddOwner(IStreamDataOwner* owner);
    // Takes an owner out. The last owner leaving empties and destroys the
    // data: the result is then 0 and this object is gone. A stream that is
    // not an owner changes nothing (result 1).
    int RemoveOwner(IStreamDataOwner* owner);
    // When a and b differ: a drops s1 and takes s2, b drops s2 and takes s1.
    // Used when two streams exchange contents; nothing is registered.
    static void ExchangeOwners(CStreamImp* a, IStreamDataOwner* s1, CStreamImp* b,
                               IStreamDataOwner* s2);
    const CSet<IStreamDataOwner*>& GetOwners() const { return m_owners; }

    // --- the array ---
    std::int32_t GetCount() const { return m_count; }
    std::int32_t GetCapacity() const { return m_capacity; }
    // Records carried from an old block into a new one by every reallocation
    // in the process so far: what an allocator that copies on each
    // reallocation moves. Lets a test check that building a list stays
    // linear in its length without timing it.
    static std::uint64_t CarriedRecordCount();
    // The record at index; indexes are not checked. A writable record may
    // be changed behind the list's back, so taking one drops the order marks.
    CEvent* GetEventPtr(std::int32_t index) {
        m_orderMarks = 0;
        return m_events + index;
    }
    const CEvent* GetEventPtr(std::int32_t index) const { return m_events + index; }
    // The index of the first record at or after `from` whose kind is `kind`, a kind without a
    // channel, or the count when there is none: a look over the records as they lie, leaving the
    // order marks as they are.
    std::int32_t FindKind(std::uint8_t kind, std::int32_t from) const {
        for (std::int32_t i = from < 0 ? 0 : from; i < m_count; ++i)
            if (m_events[i].GetKindByte() == kind)
                return i;
        return m_count;
    }
    // Sets the number of records in use, reallocating to the smallest
    // multiple of kCapacityStep above n, or keeping a larger block while the
    // capacity is held. Records beyond n must own nothing (callers free their
    // payloads first); they are zeroed. 0, with nothing changed, for n outside
    // [0, kCountLimit) or when the block cannot grow.
    int SetCount(std::int64_t n);
    // Room for n records past the count made at once, for a reader about to
    // append about that many: an empty list takes a kept spare block or a
    // fresh one, others grow their block; the new slots are zero. The room
    // outlasts the next SetCount only while the capacity is held. False when
    // the block cannot grow.
    bool ReserveAppend(std::int64_t n);
    std::uint32_t GetHoldCapacity() const { return m_holdCapacity; }
    // While the flag is exactly 1 the array never shrinks. Setting 0 shrinks
    // it to its step at once and gives SetCount's result; otherwise the flag
    // comes back.
    std::uint32_t SetHoldCapacity(std::uint32_t flag);

    // --- edits; `quiet` leaves the owners untold but for their caches of what the list
    // holds (content end, last index), which go stale as after any edit ---
    // Inserts n copies of event at index (0 <= index <= count); 1/0.
    int InsertEvents(std::int32_t index, const CEvent& event, std::int32_t n, bool quiet);
    // Moves n records to the end of the list, as n InsertEvents at the end
    // would add copies of them, with one notification for all of them; the
    // records are left all zero, owning nothing. The records must not lie in
    // this list's block. 1, or 0 (nothing moved) when the list cannot grow.
    int AppendTaken(CEvent* records, std::int32_t n, bool quiet);
    // Room for up to `most` records past the count in the block as it is,
    // for a reader to build records in place (*room of them, zero slots);
    // null with *room 0 when there is none. Until AdoptAppended takes them
    // in, nothing else may change the list.
    CEvent* RoomAtEnd(std::int32_t most, std::int32_t* room);
    // Takes in the first n records built in that room, as AppendTaken would
    // have moved them in. 1, or 0 (nothing changed) when n exceeds the room.
    int AdoptAppended(std::int32_t n, bool quiet);
    // As AdoptAppended, for records their reader built finished: each with
    // its flag 1 already, none an audio event, `controllers` of them of the
    // counted controller kinds. Nothing is read back from the records.
    int AdoptBuilt(std::int32_t n, std::uint32_t controllers, bool quiet);
    // Removes n events from index, freeing what they own.
    void RemoveEvents(std::int32_t index, std::int32_t n, bool quiet);
    void RemoveAll(bool quiet);
    // Removes the events at the n ascending, distinct indexes in one pass,
    // freeing what they own; the owners hear of each run of removed events,
    // the last run first.
    void RemoveEventsAt(const std::int32_t* ascending, std::int32_t n, bool quiet);
    // Overwrites the record at index. Uncounted: neither the counters, the
    // audio side nor the owners hear of it, but for their caches as above.
    void StoreEvent(std::int32_t index, const CEvent& event, bool uncounted);
    // Adds a copy at the end without sorting, counting or registering it
    // (recording appends this way and sorts afterwards); 1/0.
    int AppendEvent(const CEvent& event);
    // Exchanges two records and tells the owners.
    void SwapEvents(std::int32_t i, std::int32_t j);
    // Has every owner tell its observers that held indexes are unreliable.
    void NotifyReset(std::int32_t flag);

    // --- order marks ---
    // What a pass over every record found, kept until anything may change a
    // record: set by a read from an empty list and by a sort that found the
    // list in order, dropped by insertions, stores, shifts and writable
    // records (removals keep them). Readers of long lists use them to skip
    // their own checking pass.
    // Every event is in tick form, none is a SHAPE, and times never go down.
    static constexpr std::uint8_t kMarkTickOrder = 1;
    // Set only with kMarkTickOrder: no PATCH and no LYRIC event either.
    static constexpr std::uint8_t kMarkNoSpreadKinds = 2;
    std::uint8_t GetOrderMarks() const { return m_orderMarks & ~kMarkDataRecordsOnly; }
    // The marks a single record allows.
    static std::uint8_t RecordOrderMarks(const CEvent& event);

    // --- counters and attributes ---
    // WAVE events.
    std::int32_t GetAudioCount() const { return m_audioCount; }
    // RPN, NRPN, CONTROL, PATCH and WHEEL events.
    std::uint32_t GetControllerCount() const { return m_controllerCount; }
    const CString& GetName() const { return m_name; }
    void SetName(const CString& name) { m_name = name; }
    std::int32_t GetAttribute1() const { return m_attribute1; }
    void SetAttribute1(std::int32_t value) { m_attribute1 = value; }
    std::int32_t GetAttribute2() const { return m_attribute2; }
    void SetAttribute2(std::int32_t value) { m_attribute2 = value; }
    std::int32_t GetRenderedLoopCount() const { return m_renderedLoopCount; }
    void SetRenderedLoopCount(std::int32_t count) { m_renderedLoopCount = count; }
    // The origin of the last stable sort.
    const CXTime& GetTimeBase() const { return m_timeBase; }

    // --- searching by time ---
    // An event's key: its time in UTicks measured from origin (events in
    // seconds convert through the origin's converter).
    static std::int64_t KeyOf(const CEvent& event, const CXTime& origin) {
        // Searches probe many records: a tick-form time of a record that
        // is not a SHAPE is read in place.
        if (event.GetKindByte() != CEvent::SHAPE) {
            const std::uint64_t raw = event.GetOwnTimeValue();
            if ((raw >> 48) == 0xFFFF)
                return static_cast<std::int64_t>(raw << 16) >> 16;
        }
        return KeyOfSlow(event, origin);
    }
    // A key's whole tick, halves rounded up.
    static std::int32_t WholeTick(std::int64_t key) {
        return static_cast<std::int32_t>((key >> 16) + ((key >> 15) & 1));
    }
    // First index whose key is >= key (count when none).
    std::int32_t FindFirstAtOrAfter(const CXTime& origin, std::int64_t key) const;
    // First index whose key is > key (count when none).
    std::int32_t FindFirstAfter(const CXTime& origin, std::int64_t key) const;
    // First index whose whole tick is >= tick (count when none).
    std::int32_t FindFirstAtOrAfterTick(const CXTime& origin, std::int32_t tick) const;

    // --- sorting and shifting ---
    // Orders by key with Shell's halving gaps, telling the owners of each
    // exchange; equal keys may change order. 1 when anything moved.
    int ShellSort(const CXTime& origin);
    // Orders by key keeping the order of equal keys, in place; the origin is
    // kept as the time base. 1 when anything moved.
    int StableSort(const CXTime& origin);
    // Moves every event whose key is >= key by delta UTicks (seconds-form
    // events by delta's length in seconds from the origin).
    void ShiftEventsFrom(const CXTime& origin, std::int64_t key, std::int64_t delta);
    // Moves every event by delta UTicks; never sorts.
    void ShiftAllEvents(const CXTime& origin, std::int64_t delta);

    // --- persistence: the list's part of its stream's body ---
    HRESULT BeforeExchange(CPersistDDX* ddx) override { return S_OK; }
    HRESULT AfterExchange(CPersistDDX* ddx) override { return S_OK; }
    // Version 0: attribute 1, the event count and the events; version 3:
    // attributes 1 and 2; other versions E_PERSIST_UNKNOWNVERSION. Loaded
    // events are appended unsorted.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    static std::int64_t KeyOfSlow(const CEvent& event, const CXTime& origin);

    CStreamImp();
    ~CStreamImp();
    CStreamImp(const CStreamImp&) = delete;
    CStreamImp& operator=(const CStreamImp&) = delete;

    // A block of `capacity` records whose slots from `raw` on are zero; the
    // first `raw` slots hold stale bytes for the caller to construct into.
    bool AllocateExact(std::int32_t capacity, std::int32_t raw = 0);
    // Moves the records into a block of `records` slots (the contents of the
    // slots past the old block's end are unspecified); false, with nothing
    // changed, when the allocator refuses.
    bool ResizeBlock(std::int64_t records);
    // ResizeBlock to fewer records; a large block given up goes to the
    // spare blocks.
    bool ShrinkBlock(std::int64_t records);
    // The block size to grow to for a capacity of `capacity`: at least half
    // as much again as the block held, rounded to the step.
    std::int64_t GrownBlockSize(std::int64_t capacity) const;
    // Grows the block to hold at least `capacity` records (never shrinks).
    // Unless `zeroed`, the new slots are left unwritten: the caller must fill
    // or zero every slot past the count before the list is used again.
    bool ReserveRecords(std::int64_t capacity, bool zeroed = true);
    void CountIn(const CEvent& event, std::int32_t index);
    // Marks, counts and announces the n records appended at `from`.
    void AdoptRecords(std::int32_t from, std::int32_t n, bool quiet);
    void CountOut(const CEvent& event, bool tellBridge);
    void TellInsertedOrRemoved(bool inserted, std::int32_t index, std::int32_t n);
    void TellSwapped(std::int32_t i, std::int32_t j);
    void TellChanged();
    void RebuildAudioOfOwners();
    void ShiftRange(const CXTime& origin, std::int32_t from, std::int64_t delta);
    HRESULT PersistEvents(CPersistDDX* ddx);
    HRESULT LoadEventRecords(CPersistDDX* ddx, std::uint32_t n);
    HRESULT SaveEventRecords(CPersistDDX* ddx);

    // Stable sort helpers over [first, last).
    void InsertionSort(const CXTime& origin, std::int32_t first, std::int32_t last, bool& moved);
    void MergeSort(const CXTime& origin, std::int32_t first, std::int32_t last, bool& moved,
                   bool& rotated);
    void MergeInPlace(const CXTime& origin, std::int32_t first, std::int32_t middle,
                      std::int32_t last, bool& moved, bool& rotated);
    void Rotate(std::int32_t first, std::int32_t middle, std::int32_t last);
    std::int32_t LowerBoundIn(const CXTime& origin, std::int32_t first, std::int32_t last,
                              std::int64_t key) const;
    std::int32_t UpperBoundIn(const CXTime& origin, std::int32_t first, std::int32_t last,
                              std::int64_t key) const;
    void SwapRecords(std::int32_t i, std::int32_t j);

    // Most lists have one owner, a shared one a few: those need no block.
    CInlineSet<IStreamDataOwner*, 2> m_owners{16};
    std::int32_t m_count = 0;
    // The capacity reported; the block holds m_allocated >= m_capacity
    // records, and every slot from the count to the block's end is zero
    // whenever no edit is under way.
    std::int32_t m_capacity = 0;
    std::int32_t m_allocated = 0;
    std::uint32_t m_holdCapacity = 0;
    std::uint8_t m_orderMarks = 0;
    // Kept with the order marks, for the list itself: set by the block reader
    // when every record read holds data bytes only (nothing owned, no audio),
    // so that emptying the list needs no look at each record.
    static constexpr std::uint8_t kMarkDataRecordsOnly = 0x40;
    CEvent* m_events = nullptr;
    std::int32_t m_audioCount = 0;
    std::uint32_t m_controllerCount = 0;
    CString m_name;
    std::int32_t m_attribute1 = -1;
    std::int32_t m_attribute2 = -1;
    std::int32_t m_renderedLoopCount = 1;
    CXTime m_timeBase;
};
