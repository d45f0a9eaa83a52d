// The topology's saved form and the steps that turn a stored graph back into
// a working one: the graph with its connections, buses and the renderer it
// was saved with, the solo set, the bus order, the surround configuration and
// the project's pan law. Stored counts are bounded by the bytes left, and a
// connection is kept only when both of its entries point at each other, so
// that a damaged file loads what it can without joining unrelated streams.
#include <algorithm>
#include <memory>
#include <new>

#include "audio/graph/audio_error_report.h"
#include "audio/graph/topology_manager.h"
#include "foundation/persist/persist_io.h"
#include "interfaces/audio_document.h"

namespace {

constexpr std::uint32_t kTopologyClass = 0x2002;
constexpr std::uint16_t kTopologyVersion = 6;

// One connection-map entry on disk: node, stream, peer node, peer stream.
constexpr std::uint64_t kConnectionBytes = 16;
// A bus entry is at least its id and an empty chunk header.
constexpr std::uint64_t kMinBusBytes = 4 + 12;


// True when `count` items of at least `each` bytes can still be read.
bool CountFits(CPersistDDX* ddx, std::uint32_t count, std::uint64_t each) {
    std::uint64_t left = 0;
    if (FAILED(persist_io::BytesLeft(ddx->GetStream(), &left)))
        return false;
    return static_cast<std::uint64_t>(count) * each <= left;
}

// A node's saved chunk as the exchange takes it.
HRESULT ExchangeNodeChunk(CPersistDDX* ddx, CAudioProcessor* node) {
    IPersistStreamInit* init = node ? node->GetPersistStream() : nullptr;
    if (!init)
        return E_UNEXPECTED;
    platform::com::ComPtr<IPersistStream> face;
    init->QueryInterface(platform::com::uuidof<IPersistStream>(),
                         platform::com::ppvArg(face.ReleaseAndGetAddressOf()));
    if (!face)
        return E_NOINTERFACE;
    return ddx->ExchangeObject(face.Get());
}

}  // namespace

CTopologyPersist::CTopologyPersist(CTopologyManager* owner)
    : CZrbPersistObject(kTopologyClass << 16 | kTopologyVersion, 0), m_owner(owner) {}

HRESULT CTopologyPersist::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    return m_owner->Persist(tag, ddx);
}

HRESULT CTopologyManager::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return ReportAudioError(E_POINTER);
    switch (tag & 0xFFFF) {
    case 0:
        return PersistGraph(ddx);
    case 1:
        return PersistGraphAndOrder(ddx);
    case 2:
        return PersistSoloSet(ddx);
    case 3:
        return PersistBusOrder(ddx);
    case 4:
        return S_OK;
    case 5:
        return PersistSurround(ddx);
    case 6:
        return PersistPanLaw(ddx);
    default:
        return ReportAudioError(E_INVALIDARG);
    }
}

// ---- Version 0: the graph

HRESULT CTopologyManager::PersistGraph(CPersistDDX* ddx) {
    if (!ddx->IsWriting())
        return LoadGraph(ddx);
    // The body names the hardware renderer and holds its state; a project
    // saved before it was ever played gets one now, so that its file loads.
    HRESULT hr = EnsureHardwareRenderer();
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = PurgeOrphanTrackBuses()))
        return hr;
    std::uint32_t connectionCount = static_cast<std::uint32_t>(m_connections.size());
    std::uint32_t nextId = m_nextNodeId;
    std::uint32_t busCount = static_cast<std::uint32_t>(m_buses.size());
    if (FAILED(hr = ExchangeU32(ddx, &connectionCount)) || FAILED(hr = ExchangeU32(ddx, &nextId)) ||
        FAILED(hr = ExchangeU32(ddx, &busCount)))
        return ReportAudioError(hr);
    // A damaged map is still saved as it is; its check only leaves a code.
    ValidateConnections(m_connections);
    std::uint32_t rendererId = m_hwRenderer->GetRendererId();
    if (FAILED(hr = ExchangeU32(ddx, &rendererId)) ||
        FAILED(hr = ExchangeNodeChunk(ddx, m_hwRenderer)))
        return ReportAudioError(hr);
    for (const auto& [key, peer] : m_connections) {
        std::int32_t words[4] = {key.first, key.second, peer.first, peer.second};
        if (FAILED(hr = ddx->ExchangeBytes(sizeof words, words)))
            return ReportAudioError(hr);
    }
    for (const auto& [id, bus] : m_buses) {
        std::int32_t busId = bus->GetId();
        if (FAILED(hr = ExchangeI32(ddx, &busId)) ||
            FAILED(hr = ExchangeNodeChunk(ddx, bus.get())))
            return ReportAudioError(hr);
    }
    return S_OK;
}

HRESULT CTopologyManager::LoadGraph(CPersistDDX* ddx) {
    std::uint32_t connectionCount = 0;
    std::uint32_t nextId = 0;
    std::uint32_t busCount = 0;
    std::uint32_t rendererId = 0;
    HRESULT hr = S_OK;
    if (FAILED(hr = ExchangeU32(ddx, &connectionCount)) || FAILED(hr = ExchangeU32(ddx, &nextId)) ||
        FAILED(hr = ExchangeU32(ddx, &busCount)) || FAILED(hr = ExchangeU32(ddx, &rendererId)))
        return ReportAudioError(hr);
    m_nextNodeId = nextId;

    // The renderer the graph was saved with: compared against, never entered.
    CHwRenderer* made = nullptr;
    if (FAILED(hr = CHwRenderer::CreateDetached(&made)))
        return ReportAudioError(hr);
    std::unique_ptr<CHwRenderer> legacy(made);
    if (FAILED(hr = ExchangeNodeChunk(ddx, legacy.get())) || FAILED(hr = legacy->SyncInputs()))
        return ReportAudioError(hr);
    legacy->SetNodeId(rendererId);

    // The stored enable state of each renderer input, by stream id: the live
    // renderer takes it over, so that a load changes nothing the file did
    // not say until the next rebuild works it out again.
    std::map<std::int32_t, std::uint32_t> storedEnabled;
    for (const CAudioProcessor::CStreamInfo& record : legacy->Inputs())
        storedEnabled[record.id] = record.enabled ? 1u : 0u;

    // Inputs past today's devices go before the buses are read, so that an
    // output bus feeding one of them is not loaded.
    IOutputDeviceSet* devices = GetOutputDeviceSet();
    const std::uint32_t enabled =
        devices ? static_cast<std::uint32_t>(std::max(0, devices->GetOutputDeviceCount())) : 0;
    std::uint32_t inputs = 0;
    legacy->GetInputCount(&inputs);
    for (std::uint32_t position = inputs; position > enabled + 1; --position) {
        std::int32_t id = 0;
        if (FAILED(hr = legacy->GetInputId(position - 1, &id)) ||
            FAILED(hr = legacy->RemoveInputStream(id)))
            return ReportAudioError(hr);
    }

    if (!CountFits(ddx, connectionCount, kConnectionBytes))
        return ReportAudioError(STG_E_READFAULT);
    m_connections.clear();
    for (std::uint32_t i = 0; i < connectionCount; ++i) {
        std::int32_t words[4] = {};
        if (FAILED(hr = ddx->ExchangeBytes(sizeof words, words)))
            return ReportAudioError(hr);
        try {
            m_connections.emplace(StreamKey{words[0], words[1]}, StreamKey{words[2], words[3]});
        } catch (const std::bad_alloc&) {
            return ReportAudioError(E_OUTOFMEMORY);
        }
    }
    // Each connection is stored under both ends. An entry whose peer does not
    // point back would let a later disconnect cut an unrelated connection.
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        const auto back = m_connections.find(it->second);
        if (back == m_connections.end() || back->second != it->first || it->second == it->first)
            it = m_connections.erase(it);
        else
            ++it;
    }

    DropPinLinks();
    m_buses.clear();
    m_mainBus = nullptr;
    for (auto& list : m_lists)
        list.clear();
    if (!CountFits(ddx, busCount, kMinBusBytes))
        return ReportAudioError(STG_E_READFAULT);
    if (FAILED(hr = LoadBuses(ddx, busCount, legacy.get())))
        return hr;
    RaiseNextNodeId();
    if (FAILED(hr = RebindHardwareRenderer(legacy.get())))
        return hr;
    std::uint32_t live = 0;
    m_hwRenderer->GetInputCount(&live);
    for (std::uint32_t i = 0; i < live; ++i) {
        std::int32_t id = 0;
        m_hwRenderer->GetInputId(i, &id);
        const auto stored = storedEnabled.find(id);
        if (stored != storedEnabled.end() &&
            FAILED(hr = m_hwRenderer->EnableInput(i, stored->second)))
            return ReportAudioError(hr);
    }
    return S_OK;
}

HRESULT CTopologyManager::LoadBuses(CPersistDDX* ddx, std::uint32_t count, CHwRenderer* legacy) {
    const std::int32_t legacyId = static_cast<std::int32_t>(legacy->GetRendererId());
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t id = 0;
        HRESULT hr = ExchangeI32(ddx, &id);
        if (FAILED(hr))
            return ReportAudioError(hr);
        CAudioBus* raw = nullptr;
        if (FAILED(hr = CAudioBus::Create(&raw, m_document, id, IAudioBus::kAuxBus)))
            return ReportAudioError(hr);
        // Released on every path that does not enter it in the bus map.
        std::unique_ptr<CAudioBus> bus(raw);
        if (FAILED(hr = ExchangeNodeChunk(ddx, bus.get())))
            return ReportAudioError(hr);
        if (bus->GetKind() == IAudioBus::kOutputBus) {
            bool keep = false;
            if (bus->IsSurround() == S_OK) {
                keep = true;
            } else {
                std::int32_t output = 0;
                std::int32_t peer = 0;
                std::int32_t peerStream = 0;
                std::uint32_t position = 0;
                keep = FAILED(bus->GetOutputId(0, &output)) ||
                       (SUCCEEDED(GetConnection(bus->GetId(), output, &peer, &peerStream)) &&
                        peer == legacyId && SUCCEEDED(legacy->GetInputIndex(peerStream, &position)));
            }
            if (!keep) {
                if (FAILED(hr = DisconnectNode(bus->GetId())))
                    return hr;
                continue;
            }
        }
        const std::int32_t busId = bus->GetId();
        if (m_buses.count(busId)) {
            // Both copies claimed the same connections: none of them is sure.
            if (FAILED(hr = DisconnectNode(busId)))
                return hr;
            continue;
        }
        CAudioBus* entered = bus.get();
        try {
            m_buses.emplace(busId, std::move(bus));
        } catch (const std::bad_alloc&) {
            return ReportAudioError(E_OUTOFMEMORY);
        }
        // A surround output bus is the main bus; the last one read wins.
        if (entered->GetKind() == IAudioBus::kOutputBus && entered->IsSurround() == S_OK)
            m_mainBus = entered;
        if (FAILED(hr = AddBusToKindList(entered)))
            return hr;
    }
    return S_OK;
}

void CTopologyManager::RaiseNextNodeId() {
    // A loaded counter at or below an id in use would hand that id out again.
    std::int64_t highest = -1;
    if (m_source)
        highest = std::max<std::int64_t>(highest, m_source->GetNodeId());
    for (const auto& entry : m_renderers)
        highest = std::max<std::int64_t>(highest, entry.first);
    for (const auto& entry : m_buses)
        highest = std::max<std::int64_t>(highest, entry.first);
    for (const auto& entry : m_processorNodes)
        highest = std::max<std::int64_t>(highest, entry.first);
    for (const auto& entry : m_connections)
        highest = std::max<std::int64_t>({highest, entry.first.first, entry.second.first});
    if (highest >= 0 && static_cast<std::int64_t>(m_nextNodeId) <= highest &&
        highest < static_cast<std::int64_t>(UINT32_MAX))
        m_nextNodeId = static_cast<std::uint32_t>(highest + 1);
}

HRESULT CTopologyManager::RebindHardwareRenderer(CHwRenderer* legacy) {
    if (!legacy)
        return ReportAudioError(E_INVALIDARG);
    HRESULT hr = ApplySurroundConfig();
    if (FAILED(hr))
        return hr;
    const std::int32_t legacyId = static_cast<std::int32_t>(legacy->GetRendererId());
    std::int32_t placeholder = 0;
    if (FAILED(hr = legacy->GetInputId(0, &placeholder)))
        return ReportAudioError(hr);
    std::int32_t peer = -1;
    std::int32_t peerStream = -1;
    if (FAILED(GetConnection(legacyId, placeholder, &peer, &peerStream))) {
        peer = -1;
        peerStream = -1;
    }
    CAudioBus* mixBus = FindBus(peer);
    if (!mixBus)
        return ReportAudioError(E_INVALIDARG);

    // The live renderer takes the stored renderer's id first, so that the
    // stored connections, and the surround connection made below, name it.
    if (!m_hwRenderer) {
        if (FAILED(hr = InstallHardwareRenderer(static_cast<std::uint32_t>(legacyId))))
            return hr;
    } else if (static_cast<std::int32_t>(m_hwRenderer->GetRendererId()) != legacyId) {
        m_renderers.erase(static_cast<std::int32_t>(m_hwRenderer->GetRendererId()));
        m_hwRenderer->SetNodeId(static_cast<std::uint32_t>(legacyId));
        try {
            m_renderers[legacyId] = m_hwRenderer;
        } catch (const std::bad_alloc&) {
            return ReportAudioError(E_OUTOFMEMORY);
        }
    }

    if (m_mainBus) {
        CAudioBus* main = FindBus(m_mainBus->GetId());
        std::int32_t output = 0;
        if (!main || FAILED(hr = main->GetOutputId(0, &output)))
            return ReportAudioError(main ? hr : E_UNEXPECTED);
        Disconnect(main->GetId(), output);
        std::int32_t surroundInput = 0;
        hr = m_hwRenderer->GetSurroundInputId(&surroundInput);
        if (hr == S_FALSE)
            hr = m_hwRenderer->AddInput(CHwRendererInput::kSurround, &surroundInput);
        if (FAILED(hr))
            return ReportAudioError(hr);
        if (FAILED(hr = Connect(main->GetId(), output, legacyId, surroundInput)))
            return hr;
    }

    if (FAILED(ValidateConnections(m_connections)) &&
        FAILED(hr = RepairConnections(m_connections)))
        return hr;

    std::vector<std::int32_t> ids;
    for (const auto& entry : m_buses)
        ids.push_back(entry.first);
    for (std::int32_t id : ids) {
        CAudioBus* bus = FindBus(id);
        if (bus && FAILED(hr = RebindBusOutputs(bus, legacy, mixBus)))
            return hr;
    }
    hr = SyncOutputBuses();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CTopologyManager::RebindBusOutputs(CAudioBus* bus, CHwRenderer* legacy, CAudioBus* mixBus) {
    const std::int32_t busId = bus->GetId();
    const std::int32_t legacyId = static_cast<std::int32_t>(legacy->GetRendererId());
    const std::uint32_t kind = bus->GetKind();
    if (kind > IAudioBus::kOutputBus)
        return ReportAudioError(E_UNEXPECTED);
    std::uint32_t outputs = 0;
    HRESULT hr = bus->GetOutputCount(&outputs);
    if (FAILED(hr))
        return ReportAudioError(hr);
    for (std::uint32_t j = 0; j < outputs; ++j) {
        std::int32_t output = 0;
        if (FAILED(hr = bus->GetOutputId(j, &output)))
            return ReportAudioError(hr);
        std::int32_t peer = -1;
        std::int32_t peerStream = -1;
        const bool connected = SUCCEEDED(GetConnection(busId, output, &peer, &peerStream));
        if (kind == IAudioBus::kOutputBus) {
            if (bus->IsSurround() == S_OK)
                continue;
            if (connected && FAILED(hr = Disconnect(busId, output)))
                return hr;
            std::uint32_t position = 0;
            std::int32_t liveInput = 0;
            if (connected && peer == legacyId &&
                SUCCEEDED(legacy->GetInputIndex(peerStream, &position)) &&
                SUCCEEDED(m_hwRenderer->GetInputId(position, &liveInput)) &&
                FAILED(hr = Connect(busId, output, legacyId, liveInput)))
                return hr;
            continue;
        }
        if (connected && FindBus(peer))
            continue;
        if (connected && FAILED(hr = Disconnect(busId, output)))
            return hr;
        // A bus cannot feed itself: the mix bus's own loose output stays
        // unrouted rather than closing a loop the round could never render.
        if (mixBus == bus)
            continue;
        std::int32_t input = 0;
        if (FAILED(hr = mixBus->AddInputStream(&input)))
            return ReportAudioError(hr);
        if (FAILED(hr = Connect(busId, output, mixBus->GetId(), input)))
            return hr;
    }
    if (kind == IAudioBus::kTrackBus)
        return S_OK;
    std::uint32_t inputs = 0;
    if (FAILED(hr = bus->GetInputCount(&inputs)))
        return ReportAudioError(hr);
    for (std::uint32_t position = inputs; position > 0; --position) {
        std::int32_t input = 0;
        if (FAILED(hr = bus->GetInputId(position - 1, &input)))
            return ReportAudioError(hr);
        std::int32_t peer = 0;
        std::int32_t peerStream = 0;
        if (FAILED(GetConnection(busId, input, &peer, &peerStream)) &&
            FAILED(hr = bus->RemoveInputStream(input)))
            return ReportAudioError(hr);
    }
    return S_OK;
}

HRESULT CTopologyManager::PurgeOrphanTrackBuses() {
    // Without a source nothing says which tracks exist: every bus stays.
    if (!m_source)
        return S_OK;
    std::vector<std::int32_t> orphans;
    for (const auto& [id, bus] : m_buses) {
        std::int32_t output = 0;
        if (bus->GetKind() == IAudioBus::kTrackBus && m_source->GetOutputIdForTrack(id, &output) != S_OK)
            orphans.push_back(id);
    }
    for (std::int32_t id : orphans) {
        HRESULT hr = SetBusSolo(id, FALSE);
        if (FAILED(hr))
            return hr;
        DisconnectNode(id);
        const auto it = m_buses.find(id);
        if (it == m_buses.end())
            continue;
        DropPinLinks();
        RemoveBusFromKindList(it->second.get());
        std::unique_ptr<CAudioBus> gone = std::move(it->second);
        m_buses.erase(it);
    }
    return S_OK;
}

HRESULT CTopologyManager::ValidateConnections(const std::map<StreamKey, StreamKey>& map) {
    auto check = [this](const StreamKey& end) -> HRESULT {
        IAudioProcessor* node = nullptr;
        HRESULT hr = GetNode(end.first, &node, nullptr);
        if (FAILED(hr))
            return ReportAudioError(hr);
        auto* graphNode = dynamic_cast<CAudioProcessor*>(node);
        if (!graphNode)
            return ReportAudioError(E_UNEXPECTED);
        std::uint32_t isOutput = 0;
        hr = graphNode->GetStreamDirection(end.second, &isOutput);
        return FAILED(hr) ? ReportAudioError(hr) : S_OK;
    };
    for (const auto& [key, peer] : map) {
        HRESULT hr = check(key);
        if (FAILED(hr) || FAILED(hr = check(peer)))
            return hr;
    }
    return S_OK;
}

HRESULT CTopologyManager::RepairConnections(const std::map<StreamKey, StreamKey>& map) {
    // 1: resolves with the stream, 0: gone, -1: a node that is no graph node.
    auto sound = [this](const StreamKey& end) -> int {
        IAudioProcessor* node = nullptr;
        if (FAILED(GetNode(end.first, &node, nullptr)))
            return 0;
        auto* graphNode = dynamic_cast<CAudioProcessor*>(node);
        if (!graphNode)
            return -1;
        std::uint32_t isOutput = 0;
        return SUCCEEDED(graphNode->GetStreamDirection(end.second, &isOutput)) ? 1 : 0;
    };
    std::set<StreamKey> broken;
    for (const auto& [key, peer] : map) {
        const int near = sound(key);
        const int far = near == 1 ? sound(peer) : 1;
        if (near < 0 || far < 0)
            return ReportAudioError(E_UNEXPECTED);
        if (near == 0 || far == 0) {
            broken.insert(key);
            broken.insert(peer);
        }
    }
    for (const StreamKey& pin : broken)
        Disconnect(pin.first, pin.second);
    return S_OK;
}

// ---- Version 1: a graph followed by the bus order, read only

HRESULT CTopologyManager::PersistGraphAndOrder(CPersistDDX* ddx) {
    if (ddx->IsWriting())
        return S_OK;
    const HRESULT hr = PersistGraph(ddx);
    return FAILED(hr) ? hr : PersistBusOrder(ddx);
}

// ---- Version 2: the solo bus set

HRESULT CTopologyManager::PersistSoloSet(CPersistDDX* ddx) {
    std::uint32_t count = static_cast<std::uint32_t>(m_soloBuses.size());
    HRESULT hr = ExchangeU32(ddx, &count);
    if (FAILED(hr))
        return ReportAudioError(hr);
    if (ddx->IsWriting()) {
        for (std::int32_t id : m_soloBuses) {
            std::int32_t word = id;
            if (FAILED(hr = ExchangeI32(ddx, &word)))
                return ReportAudioError(hr);
        }
        return S_OK;
    }
    if (!CountFits(ddx, count, 4))
        return ReportAudioError(STG_E_READFAULT);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t id = 0;
        if (FAILED(hr = ExchangeI32(ddx, &id)))
            return ReportAudioError(hr);
        // A soloed bus that did not load would silence every other bus.
        if (!FindBus(id))
            continue;
        if (FAILED(hr = SetBusSolo(id, TRUE)))
            return hr;
    }
    return S_OK;
}

// ---- Version 3: the bus order of each kind

HRESULT CTopologyManager::PersistBusOrder(CPersistDDX* ddx) {
    for (std::int32_t kind = 0; kind < kListCount; ++kind) {
        const HRESULT hr = PersistBusIdList(ddx, kind);
        if (FAILED(hr))
            return hr;
    }
    if (ddx->IsWriting())
        return S_OK;
    // Buses the lists left out keep their place after the stored ones.
    for (const auto& [id, bus] : m_buses) {
        std::int32_t position = 0;
        const std::int32_t kind = static_cast<std::int32_t>(bus->GetKind());
        if (kind < kListCount && FAILED(GetBusIndex(kind, id, &position))) {
            const HRESULT hr = AddBusToKindList(bus.get());
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT CTopologyManager::PersistBusIdList(CPersistDDX* ddx, std::int32_t kind) {
    std::vector<std::uint32_t>* list = List(kind);
    if (!list)
        return ReportAudioError(E_INVALIDARG);
    std::uint32_t count = static_cast<std::uint32_t>(list->size());
    HRESULT hr = ExchangeU32(ddx, &count);
    if (FAILED(hr))
        return ReportAudioError(hr);
    if (ddx->IsWriting()) {
        for (std::uint32_t id : *list) {
            if (FAILED(hr = ExchangeU32(ddx, &id)))
                return ReportAudioError(hr);
        }
        return S_OK;
    }
    list->clear();
    if (!CountFits(ddx, count, 4))
        return ReportAudioError(STG_E_READFAULT);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t id = UINT32_MAX;
        if (FAILED(hr = ExchangeU32(ddx, &id)))
            return ReportAudioError(hr);
        // Only a bus of this kind, once: the lists index the buses by kind.
        CAudioBus* bus = FindBus(static_cast<std::int32_t>(id));
        if (!bus || bus->GetKind() != static_cast<std::uint32_t>(kind) ||
            std::find(list->begin(), list->end(), id) != list->end())
            continue;
        try {
            list->push_back(id);
        } catch (const std::bad_alloc&) {
            return ReportAudioError(E_OUTOFMEMORY);
        }
    }
    return S_OK;
}

// ---- Versions 5 and 6: surround configuration and pan law

HRESULT CTopologyManager::PersistSurround(CPersistDDX* ddx) {
    if (m_document)
        m_surround.SetPanLaw(m_document->GetPanLawMode());
    platform::com::ComPtr<IPersistStream> face;
    static_cast<IPersistStreamInit*>(&m_surround)
        ->QueryInterface(platform::com::uuidof<IPersistStream>(),
                         platform::com::ppvArg(face.ReleaseAndGetAddressOf()));
    if (!face)
        return ReportAudioError(E_NOINTERFACE);
    const HRESULT hr = ddx->ExchangeObject(face.Get());
    if (FAILED(hr))
        return ReportAudioError(hr);
    if (!ddx->IsWriting())
        ApplySurroundConfig();
    return S_OK;
}

HRESULT CTopologyManager::PersistPanLaw(CPersistDDX* ddx) {
    std::uint32_t law = m_document ? m_document->GetPanLawMode() : 0;
    const HRESULT hr = ExchangeU32(ddx, &law);
    if (FAILED(hr))
        return ReportAudioError(hr);
    if (!ddx->IsWriting() && m_document)
        m_document->SetPanLawMode(law);
    return S_OK;
}
