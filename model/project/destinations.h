// CDestinations: a project's table of MIDI output destinations, each a pair
// of output port and channel with a bank and patch to send to it. Routing
// plug-ins report the pairs they write to; the table keeps one record per
// pair, re-routes the plug-ins' output events to their pairs and sends the
// stored patches. Saved with the project as its own chunk.
// Threads: everything but RouteEvents and RouteData runs on the
// user-interface thread. The two routing operations run on the play thread;
// they read an immutable picture of the plug-ins' pairs and the records that
// every change replaces whole, so they never see a half-made table. The set
// of pairs ever reported is shared by all tables and locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "interfaces/mfx_filters.h"

class CSeq;

class CDestinations : public CZrbPersistObject {
public:
    // Seven words: bank (-1 none), patch (0..127, -1 none), the output
    // device's availability word, four more kept with the record.
    static constexpr int kWords = 7;
    enum Word { kBank = 0, kPatch = 1, kDevice = 2 };
    struct Record {
        std::int32_t words[kWords] = {-1, -1, 0, 0, 0, 0, 0};
    };

    // owner: the project whose output devices are asked; may be null.
    explicit CDestinations(CSeq* owner);
    ~CDestinations() override;
    CDestinations(const CDestinations&) = delete;
    CDestinations& operator=(const CDestinations&) = delete;

    // Overwrites an existing record; E_FAIL when the pair has none (records
    // are only made by Rebuild), E_POINTER for null words.
    HRESULT SetDestination(std::int32_t port, std::int32_t channel, const std::int32_t* words);
    // The record of a pair; E_FAIL when it has none.
    HRESULT GetDestination(std::int32_t port, std::int32_t channel, std::int32_t* words) const;
    std::size_t GetDestinationCount() const;

    // Asks the plug-in for its router face and its (port, channel) outputs,
    // keeps them as the plug-in's list (holding a reference to the plug-in),
    // and rebuilds the table. E_FAIL when it has no router face.
    HRESULT ReportDestinations(IUnknown* plugin);
    // One record for every pair of every plug-in's list: the old record of
    // the pair or a new one, with the device word refreshed.
    HRESULT Rebuild();
    // The plug-in's port-word array (still the table's); S_FALSE when the
    // plug-in never reported, E_POINTER for null arguments.
    HRESULT Lookup(IUnknown* plugin, const std::uint32_t** ports, std::int32_t* count) const;
    // Play thread: the ports of Lookup's array, each once and in order (at
    // most `capacity`), copied while the table is locked, so that a report on
    // the user-interface thread cannot free the array under the reader.
    // S_FALSE (count 0) when the plug-in never reported; E_POINTER for null
    // arguments.
    HRESULT CopyPorts(IUnknown* plugin, std::uint32_t* ports, std::int32_t capacity,
                      std::int32_t* count) const;
    // Holds (with a reference) or, with null, releases the plug-in whose
    // destinations alone are saved; E_UNEXPECTED when there is already one,
    // or none to release.
    HRESULT SetSink(IUnknown* sink);
    // Sends every record's bank and patch (patch 0..127) to its pair at once.
    HRESULT SendPatches();

    // Play thread. Copies every event (or raw message) of `in` to `out`:
    // those on `port` once per pair of the plug-in's list with the pair's
    // port and channel, the others unchanged. A destination with a patch of
    // its own drops the plug-in's patch changes.
    HRESULT RouteEvents(IUnknown* plugin, std::int32_t port, IMfxEventQueue2* in,
                        IMfxEventQueue2* out);
    HRESULT RouteData(IUnknown* plugin, std::int32_t port, IMfxDataQueue2* in, IMfxDataQueue2* out);

    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    struct Pair {
        std::int32_t port = 0;
        std::int32_t channel = 0;
    };
    // Destinations are ordered by port x 16 + channel.
    struct PairOrder {
        bool operator()(const Pair& a, const Pair& b) const;
    };
    using RecordMap = std::map<Pair, Record, PairOrder>;
    struct Sink {
        std::vector<Pair> pairs;
        std::uint32_t* portWords = nullptr;  // task memory
        std::int32_t portCount = 0;
    };
    // What the routing operations read.
    struct Picture {
        std::map<IUnknown*, std::vector<Pair>> pairs;
        RecordMap records;
    };

    struct EventRouting;
    struct DataRouting;
    template <class Routing, class Queue>
    HRESULT Route(IUnknown* plugin, std::int32_t port, Queue* in, Queue* out) const;
    static HRESULT ExchangeRecord(CPersistDDX* ddx, std::int32_t* port, std::int32_t* channel,
                                  Record* record);

    std::int32_t DeviceWord(std::int32_t port) const;
    void Publish();  // with m_lock held
    std::shared_ptr<const Picture> Current() const;
    // Runs fn on the plug-in's sink under the lock; S_FALSE when it has none.
    template <class Fn>
    HRESULT WithSink(IUnknown* plugin, Fn&& fn) const;
    HRESULT RebuildLocked();

    CSeq* m_owner;
    mutable std::mutex m_lock;  // the user-interface side: sinks, records, held sink
    std::map<IUnknown*, Sink> m_sinks;
    RecordMap m_records;
    IUnknown* m_sink = nullptr;

    mutable std::mutex m_pictureLock;  // held only to copy or swap the pointer
    std::shared_ptr<const Picture> m_picture;
    // Pictures replaced while a routing call may still hold them (m_lock).
    // They are freed here, on the user-interface side, once nobody else
    // holds them, so that the play thread never frees a picture.
    std::vector<std::shared_ptr<const Picture>> m_retired;
};
