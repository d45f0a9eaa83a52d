// CImmediateEventList: the events the engine sends at their tick outside the
// play packets: MCI commands, system-exclusive banks too large for a packet,
// and system-exclusive data a MIDI effect produced for a port. The pump adds
// entries on the play thread; the input thread services the due ones under
// its own lock. At most kCapacity entries; more are dropped.
// Threads: adding and servicing take the list's lock; the count and the head
// tick may be read without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "midi/playback/play_project.h"
#include "model/events/event.h"
#include "platform/com/unknown.h"

class CSeq;
struct IMfxBufferFactory;

class CImmediateEventList final : public IImmediateEvents {
public:
    static constexpr std::int32_t kCapacity = 511;

    CImmediateEventList();
    ~CImmediateEventList();
    CImmediateEventList(const CImmediateEventList&) = delete;
    CImmediateEventList& operator=(const CImmediateEventList&) = delete;

    // After every entry of the same or an earlier tick; dropped when full.
    void AddImmediateEvent(std::int32_t tick, const CEvent& event) override;
    // The factory keeps a reference until the entry is serviced or dropped.
    void AddImmediatePortData(std::int32_t tick, std::int32_t port, IMfxBufferFactory* factory,
                              std::uint32_t buffer) override;
    bool IsEmpty() override { return GetCount() == 0; }

    std::int32_t GetCount() const { return m_count.load(std::memory_order_acquire); }
    // The earliest tick waiting; false when the list is empty.
    bool GetHeadTick(std::int32_t* tick);

    // Sends the entries due at `now` (head tick not later), then removes
    // them; the project gives the banks and ports (null: the entries that
    // need one are dropped).
    void ServiceDue(std::int32_t now, CSeq* project);
    // Sends every entry (at playback stop).
    void ServiceAll(CSeq* project);
    // Drops every entry (at playback start).
    void DiscardAll();

private:
    struct Entry {
        std::int32_t tick = 0;
        bool portData = false;
        CEvent event;                                       // an event entry
        std::int32_t port = -1;                             // port data
        platform::com::ComPtr<IMfxBufferFactory> factory;   // port data
        std::uint32_t buffer = 0;
    };

    // The position for a new entry; -1 when the list is full.
    void Insert(Entry&& entry);
    static void Send(const Entry& entry, CSeq* project);
    template <class Due>
    void ServiceWhile(CSeq* project, Due due);

    std::recursive_mutex m_lock;
    std::vector<Entry> m_entries;  // reserved for kCapacity: adding never allocates it
    std::atomic<std::int32_t> m_count{0};
};
