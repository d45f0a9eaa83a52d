#include "model/project/destinations.h"

#include <algorithm>

#include <cstring>
#include <new>
#include <set>
#include <utility>

#include "foundation/persist/persist_ids.h"
#include "interfaces/midi_out_ports.h"
#include "model/events/event.h"
#include "model/seq/seq_services.h"
#include "platform/com/task_mem.h"

namespace {

// Every (port, channel) pair any table was ever told about, in (port,
// channel) order. Shared by all projects.
std::mutex g_reportedLock;
std::set<std::pair<std::int32_t, std::int32_t>> g_reported;

bool IsPatchNumber(std::int32_t patch) {
    return patch >= 0 && patch <= 127;
}

}  // namespace

bool CDestinations::PairOrder::operator()(const Pair& a, const Pair& b) const {
    const std::int64_t ka = std::int64_t{a.port} * 16 + a.channel;
    const std::int64_t kb = std::int64_t{b.port} * 16 + b.channel;
    if (ka != kb)
        return ka < kb;
    return a.port < b.port;  // only pairs with channels outside 0..15 get here
}

CDestinations::CDestinations(CSeq* owner)
    : CZrbPersistObject(persist_ids::kDestinations.tag()), m_owner(owner) {
    m_picture = std::make_shared<const Picture>();
}

CDestinations::~CDestinations() {
    for (auto& [plugin, sink] : m_sinks) {
        CoTaskMemFree(sink.portWords);
        plugin->Release();
    }
    if (m_sink)
        m_sink->Release();
}

std::int32_t CDestinations::DeviceWord(std::int32_t port) const {
    IMidiOutPorts* ports = GetMidiOutPorts();
    std::int32_t availability = 0;
    if (!ports || ports->GetMidiOutDevice(m_owner, port, &availability) != S_OK)
        return 0;
    return availability;
}

void CDestinations::Publish() {
    std::shared_ptr<const Picture> next;
    try {
        auto picture = std::make_shared<Picture>();
        for (const auto& [plugin, sink] : m_sinks)
            picture->pairs.emplace(plugin, sink.pairs);
        picture->records = m_records;
        next = std::move(picture);
    } catch (const std::bad_alloc&) {
        return;  // the routing keeps the previous picture
    }
    {
        std::lock_guard<std::mutex> hold(m_pictureLock);
        m_picture.swap(next);
    }
    // A replaced picture is no longer handed out: once only this list holds
    // it, no routing call can take it again, so it is freed here.
    std::erase_if(m_retired, [](const auto& picture) { return picture.use_count() == 1; });
    if (next.use_count() > 1) {
        try {
            m_retired.push_back(std::move(next));
        } catch (const std::bad_alloc&) {
            // Without room to keep it, the last routing call frees it.
        }
    }
}

std::shared_ptr<const CDestinations::Picture> CDestinations::Current() const {
    std::lock_guard<std::mutex> hold(m_pictureLock);
    return m_picture;
}

HRESULT CDestinations::SetDestination(std::int32_t port, std::int32_t channel,
                                      const std::int32_t* words) {
    if (!words)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_records.find(Pair{port, channel});
    if (it == m_records.end())
        return E_FAIL;
    std::memcpy(it->second.words, words, sizeof it->second.words);
    Publish();
    return S_OK;
}

HRESULT CDestinations::GetDestination(std::int32_t port, std::int32_t channel,
                                      std::int32_t* words) const {
    if (!words)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_records.find(Pair{port, channel});
    if (it == m_records.end())
        return E_FAIL;
    std::memcpy(words, it->second.words, sizeof it->second.words);
    return S_OK;
}

std::size_t CDestinations::GetDestinationCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_records.size();
}

HRESULT CDestinations::ReportDestinations(IUnknown* plugin) {
    if (!plugin)
        return E_POINTER;
    IMfxRouter* router = nullptr;
    if (FAILED(plugin->QueryInterface(IID_PPV_ARGS(&router))) || !router)
        return E_FAIL;
    // Asked before the table is locked: a plug-in may call back into its host.
    std::int32_t count = 0;
    MfxRouterOutput* reported = nullptr;
    const HRESULT asked = router->GetOutputs(&count, &reported);
    router->Release();

    std::vector<Pair> pairs;
    try {
        if (SUCCEEDED(asked) && reported) {
            for (std::int32_t i = 0; i < count; ++i)
                pairs.push_back(Pair{reported[i].port, reported[i].channel});
        }
    } catch (const std::bad_alloc&) {
        CoTaskMemFree(reported);
        return E_OUTOFMEMORY;
    }
    CoTaskMemFree(reported);

    // The plug-in's port words come from every pair any table was told about,
    // not from its own list.
    std::uint32_t* words = nullptr;
    std::int32_t wordCount = 0;
    {
        std::lock_guard<std::mutex> hold(g_reportedLock);
        try {
            for (const Pair& p : pairs)
                g_reported.emplace(p.port, p.channel);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (!g_reported.empty()) {
            words = static_cast<std::uint32_t*>(
                CoTaskMemAlloc(g_reported.size() * sizeof(std::uint32_t)));
            if (!words)
                return E_OUTOFMEMORY;
            for (const auto& [port, channel] : g_reported)
                words[wordCount++] = static_cast<std::uint32_t>(port);
        }
    }

    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_sinks.find(plugin);
    if (it == m_sinks.end()) {
        try {
            it = m_sinks.emplace(plugin, Sink{}).first;
        } catch (const std::bad_alloc&) {
            CoTaskMemFree(words);
            return E_OUTOFMEMORY;
        }
        plugin->AddRef();
    }
    Sink& sink = it->second;
    CoTaskMemFree(sink.portWords);
    sink.pairs = std::move(pairs);
    sink.portWords = words;
    sink.portCount = wordCount;
    const HRESULT rebuilt = RebuildLocked();
    return FAILED(asked) ? asked : rebuilt;
}

HRESULT CDestinations::Rebuild() {
    std::lock_guard<std::mutex> hold(m_lock);
    return RebuildLocked();
}

HRESULT CDestinations::RebuildLocked() {
    RecordMap next;
    try {
        for (const auto& [plugin, sink] : m_sinks) {
            for (const Pair& p : sink.pairs) {
                if (next.count(p))
                    continue;
                const auto old = m_records.find(p);
                Record record = old != m_records.end() ? old->second : Record{};
                record.words[kDevice] = DeviceWord(p.port);
                next.emplace(p, record);
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_records.swap(next);
    Publish();
    return S_OK;
}

template <class Fn>
HRESULT CDestinations::WithSink(IUnknown* plugin, Fn&& fn) const {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_sinks.find(plugin);
    if (it == m_sinks.end())
        return S_FALSE;
    fn(it->second);
    return S_OK;
}

HRESULT CDestinations::Lookup(IUnknown* plugin, const std::uint32_t** ports,
                              std::int32_t* count) const {
    if (!plugin || !ports || !count)
        return E_POINTER;
    return WithSink(plugin, [&](const Sink& sink) {
        *ports = sink.portWords;
        *count = sink.portCount;
    });
}

HRESULT CDestinations::CopyPorts(IUnknown* plugin, std::uint32_t* ports, std::int32_t capacity,
                                 std::int32_t* count) const {
    if (!plugin || !ports || !count)
        return E_POINTER;
    *count = 0;
    return WithSink(plugin, [&](const Sink& sink) {
        for (std::int32_t i = 0; i < sink.portCount && *count < capacity; ++i)
            if (std::find(ports, ports + *count, sink.portWords[i]) == ports + *count)
                ports[(*count)++] = sink.portWords[i];
    });
}

HRESULT CDestinations::SetSink(IUnknown* sink) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!sink) {
        if (!m_sink)
            return E_UNEXPECTED;
        m_sink->Release();
        m_sink = nullptr;
        return S_OK;
    }
    if (m_sink)
        return E_UNEXPECTED;
    sink->AddRef();
    m_sink = sink;
    return S_OK;
}

HRESULT CDestinations::SendPatches() {
    RecordMap records;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        records = m_records;
    }
    IMidiOutPorts* ports = GetMidiOutPorts();
    if (!ports)
        return S_OK;
    for (const auto& [pair, record] : records) {
        const std::int32_t patch = record.words[kPatch];
        if (!IsPatchNumber(patch))
            continue;
        CEvent event(CEvent::PATCH, static_cast<std::int32_t>(record.words[kBank] & 0xFFFF), patch);
        event.SetPatchMethod(static_cast<std::uint8_t>(record.words[kDevice] & 0xFF));
        ports->SendToPortNow(pair.port, pair.channel, event);
    }
    return S_OK;
}

// How routing reads and writes one kind of queue: MIDI-effect events or raw
// short messages.
struct CDestinations::EventRouting {
    using Item = MfxEvent;
    static HRESULT Count(IMfxEventQueue2* q, std::int32_t* n) { return q->GetCount(n); }
    static HRESULT Get(IMfxEventQueue2* q, std::int32_t i, Item* item) { return q->GetAt(i, item); }
    static HRESULT Add(IMfxEventQueue2* q, const Item* item) { return q->Add(item); }
    static std::int32_t Port(const Item& item) { return item.port; }
    // False when the destination drops the item.
    static bool Retarget(Item* item, const Pair& p, const Record* record) {
        item->port = static_cast<std::uint8_t>(p.port);
        item->channel = static_cast<std::uint8_t>(p.channel);
        if (item->type != kMfxPatch || !record)
            return true;
        if (record->words[kPatch] != -1)
            return false;
        if (record->words[kBank] != -1) {
            item->patch.bank = -1;
        }
        return true;
    }
};

struct CDestinations::DataRouting {
    using Item = MfxDataRecord;
    static HRESULT Count(IMfxDataQueue2* q, std::int32_t* n) { return q->GetMessageCount(n); }
    static HRESULT Get(IMfxDataQueue2* q, std::int32_t i, Item* item) { return q->GetRecord(i, item); }
    static HRESULT Add(IMfxDataQueue2* q, const Item* item) { return q->AddRecord(item); }
    static std::int32_t Port(const Item& item) { return item.port; }
    static bool Retarget(Item* item, const Pair& p, const Record* record) {
        const std::uint8_t status = item->status;
        if ((status & 0xF0) == 0xC0 && record && record->words[kPatch] != -1)
            return false;
        item->port = static_cast<std::uint8_t>(p.port);
        // Only channel messages carry a channel; a system message keeps its status.
        if (status >= 0x80 && status < 0xF0)
            item->status = static_cast<std::uint8_t>((status & 0xF0) | (p.channel & 0x0F));
        return true;
    }
};

template <class Routing, class Queue>
HRESULT CDestinations::Route(IUnknown* plugin, std::int32_t port, Queue* in, Queue* out) const {
    if (!in || !out)
        return E_POINTER;
    const std::shared_ptr<const Picture> picture = Current();
    const auto list = picture->pairs.find(plugin);
    std::int32_t n = 0;
    HRESULT hr = Routing::Count(in, &n);
    if (FAILED(hr))
        return hr;
    for (std::int32_t i = 0; i < n; ++i) {
        typename Routing::Item item;
        if (FAILED(hr = Routing::Get(in, i, &item)))
            return hr;
        if (Routing::Port(item) != port) {
            if (FAILED(hr = Routing::Add(out, &item)))
                return hr;
            continue;
        }
        if (list == picture->pairs.end())
            continue;
        for (const Pair& p : list->second) {
            const auto found = picture->records.find(p);
            const Record* record = found != picture->records.end() ? &found->second : nullptr;
            typename Routing::Item copy = item;
            if (!Routing::Retarget(&copy, p, record))
                continue;
            if (FAILED(hr = Routing::Add(out, &copy)))
                return hr;
        }
    }
    return hr;
}

HRESULT CDestinations::RouteEvents(IUnknown* plugin, std::int32_t port, IMfxEventQueue2* in,
                                   IMfxEventQueue2* out) {
    return Route<EventRouting>(plugin, port, in, out);
}

HRESULT CDestinations::RouteData(IUnknown* plugin, std::int32_t port, IMfxDataQueue2* in,
                                 IMfxDataQueue2* out) {
    return Route<DataRouting>(plugin, port, in, out);
}

// One stored record: channel, port, bank, device word, patch, four more.
HRESULT CDestinations::ExchangeRecord(CPersistDDX* ddx, std::int32_t* port, std::int32_t* channel,
                                      Record* record) {
    std::int32_t* w = record->words;
    HRESULT hr;
    if (FAILED(hr = ddx->ExchangeBytes(4, channel)) || FAILED(hr = ddx->ExchangeBytes(4, port)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &w[kBank])) ||
        FAILED(hr = ddx->ExchangeBytes(4, &w[kDevice])) ||
        FAILED(hr = ddx->ExchangeBytes(4, &w[kPatch])) ||
        FAILED(hr = ddx->ExchangeBytes(16, &w[3])))
        return hr;
    return S_OK;
}

HRESULT CDestinations::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    if (ddx->IsWriting()) {
        RecordMap records;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_sink) {
                const auto it = m_sinks.find(m_sink);
                if (it == m_sinks.end())
                    return E_FAIL;
                for (const Pair& p : it->second.pairs) {
                    const auto record = m_records.find(p);
                    if (record != m_records.end())
                        records.insert(*record);
                }
            } else {
                records = m_records;
            }
        }
        std::uint32_t count = static_cast<std::uint32_t>(records.size());
        if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
            return hr;
        for (auto& [pair, record] : records) {
            std::int32_t port = pair.port;
            std::int32_t channel = pair.channel;
            if (FAILED(hr = ExchangeRecord(ddx, &port, &channel, &record)))
                return hr;
        }
        return S_OK;
    }

    std::uint32_t count = 0;
    if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    // Record by record; a record for a pair no plug-in reported is dropped.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t port = 0;
        std::int32_t channel = 0;
        Record record;
        if (FAILED(hr = ExchangeRecord(ddx, &port, &channel, &record)))
            return hr;
        record.words[kDevice] = -1;
        SetDestination(port, channel, record.words);
    }
    return Rebuild();
}
