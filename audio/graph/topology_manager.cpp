/*
 * Keeps the registry of graph nodes (the source, buses, renderers and processor nodes) and the map
 * of streams that joins them, and edits both while audio may be running. Edits are bracketed by
 * guards: the outermost one takes the graph lock when the engine runs this graph, and its release
 * seeks the source back into step, rebuilds if asked and then unlocks. A route edit changes the
 * map first, then carries it into the nodes, their automation controls and their meters. Nodes are
 * named by ids from one shared counter, so a route can join nodes of different kinds.
 */
#include "audio/graph/topology_manager.h"

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

#include "audio/graph/audio_error_report.h"
#include "audio/graph/click_node.h"
#include "audio/graph/graph_engine_values.h"
#include "audio/graph/mixer.h"
#include "audio/graph/rack_input_service.h"
#include "audio/graph/vu_meter.h"
#include "audio/graph/vu_meter_history.h"
#include "audio/graph/vu_meter_server.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "interfaces/time_convert.h"
#include "interfaces/topology_edit_guard.h"
#include "platform/com/unknown.h"
#include "platform/system/cstring.h"
#include "resources/string_table.h"

namespace {

constexpr HRESULT kAlreadyConnected = static_cast<HRESULT>(0x80040204);
// A failure code on purpose: FAILED(GetConnection(...)) is how the callers here ask whether a
// stream is unrouted. It is returned without ReportAudioError, since an unrouted stream is an
// ordinary answer.
constexpr HRESULT kNotConnected = static_cast<HRESULT>(0x80040209);
constexpr HRESULT kNodeNotFound = static_cast<HRESULT>(0x8004025F);

// The sample position that the closing outermost guard moves the graph to, or NO_RELOCATE. It is
// shared by the whole process, not kept per manager. The outermost AcquireGuard clears it on a
// running engine, so it has to be set while the guard is open, and Resync uses it once.
std::atomic<std::int32_t> g_pendingRelocate{NO_RELOCATE};
// Null until SetFileRendererMaker installs a maker; until then CreateRenderer answers E_NOTIMPL
// for the file renderer kinds.
std::atomic<FileRendererMaker> g_fileRendererMaker{nullptr};

// Default names of buses and outputs.
constexpr std::uint32_t kTrackBusNameId = 17563;
constexpr std::uint32_t kSurroundBusNameId = 27540;
constexpr std::uint32_t kOutputBusNameId = 27600;
constexpr std::uint32_t kMainOutputNameId = 27623;

constexpr std::uint32_t kNameCapacity = 1024;

}  // namespace

void SetFileRendererMaker(FileRendererMaker maker) {
    g_fileRendererMaker.store(maker);
}

void SetPendingRelocate(std::int32_t position) {
    g_pendingRelocate.store(position);
}

std::int32_t GetPendingRelocate() {
    return g_pendingRelocate.load();
}

// A counted hold on the graph's audio source: while one lives the source
// is kept out of the renderer.
class CTopologyManager::CSourceHold final : public IUnknown {
public:
    // The counter is shared, not borrowed, so a hold that outlives the manager still has a valid
    // counter to lower.
    explicit CSourceHold(std::shared_ptr<std::atomic<std::uint32_t>> count)
        : m_count(std::move(count)) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    // The last release lowers the hold count before the object goes. The remaining count is kept
    // in a local because no member may be read after the delete.
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            m_count->fetch_sub(1);
            delete this;
        }
        return left;
    }

private:
    // Private, so that a hold ends through Release and the count is lowered with it.
    ~CSourceHold() = default;
    std::shared_ptr<std::atomic<std::uint32_t>> m_count;
    // Starts at the one reference that HoldSource hands to its caller.
    ULONG m_refs = 1;
};

CTopologyManager::CTopologyManager() {
    // Guards nest only a few deep; the bracket never allocates after this.
    m_guards.reserve(16);
}

// The order matters: automation is detached while buses and routes still exist, then the source
// and buses go, and the renderers last. By then the map is empty, so the DisconnectNode inside
// RemoveRenderer finds no routes to cut.
CTopologyManager::~CTopologyManager() {
    m_clickGraph.reset();
    UninstallRackInputService();
    DropPinLinks();
    // Every attached bus leaves the automation as a detach would, while the
    // graph is still whole, so that the mixer pins its outputs feed let go
    // of its controls and its controls leave their groups: otherwise the
    // controls and groups keep each other, and the automation document, alive.
    for (const auto& [id, bus] : m_buses)
        if (bus && bus->IsAutomationAttached())
            AttachNodeAutomation(id, FALSE);
    m_source.reset();
    m_buses.clear();
    m_soloBuses.clear();
    m_mainBus = nullptr;
    m_connections.clear();
    // Takes the first entry each time instead of iterating, because RemoveRenderer erases from
    // this map. The fallback erase makes each pass shrink the map, so the loop ends even when a
    // renderer refuses.
    while (!m_renderers.empty()) {
        const std::int32_t id = m_renderers.begin()->first;
        // A renderer that cannot be removed is at least forgotten.
        if (FAILED(RemoveRenderer(id)))
            m_renderers.erase(id);
    }
    m_hwRenderer = nullptr;
    m_document = nullptr;
}

// On success the caller owns the manager. Until the final release the unique_ptr holds it, so a
// failed source destroys the half-made manager, and the output pointer is not written.
HRESULT CreateTopologyManager(ITopologyManager** topology, IAudioDocument* document,
                              std::uint32_t firstNodeId) {
    if (!topology || !document)
        return ReportAudioError(E_POINTER);
    std::unique_ptr<CTopologyManager> made(new (std::nothrow) CTopologyManager());
    if (!made)
        return ReportAudioError(E_OUTOFMEMORY);
    made->m_document = document;
    made->m_nextNodeId = firstNodeId;
    CAudioSource* source = nullptr;
    const HRESULT hr = CAudioSource::Create(made.get(), &source);
    if (FAILED(hr))
        return ReportAudioError(hr);
    made->m_source.reset(source);
    // The source always has the document's first id.
    source->SetNodeId(static_cast<std::int32_t>(made->m_nextNodeId));
    // With a first id of 1 the source is node 1 and the counter then stands at 2 for the next
    // node.
    ++made->m_nextNodeId;
    *topology = made.release();
    return S_OK;
}

// ---- Node ids and the bus registry

std::vector<std::uint32_t>* CTopologyManager::List(std::int32_t kind) {
    // The cast to an index comes after this check, so a negative or too large kind gives null
    // instead of a read outside the array. Callers either test the result or have checked the kind
    // themselves.
    if (kind < 0 || kind >= kListCount)
        return nullptr;
    return &m_lists[static_cast<std::size_t>(kind)];
}

const std::vector<std::uint32_t>* CTopologyManager::KindList(std::int32_t kind) const {
    if (kind < 0 || kind >= kListCount)
        return nullptr;
    return &m_lists[static_cast<std::size_t>(kind)];
}

// Null stands both for an unknown id and for an entry that holds no bus.
CAudioBus* CTopologyManager::FindBus(std::int32_t id) {
    const auto it = m_buses.find(id);
    return it == m_buses.end() ? nullptr : it->second.get();
}

HRESULT CTopologyManager::GetSampleRate(std::uint32_t* rate) {
    if (!rate)
        return ReportAudioError(E_POINTER);
    *rate = m_sampleRate;
    return S_OK;
}

// The rate is stored first, so nodes made later get it even if a present node refuses it. The
// hardware renderer is passed over while the graph is not in real time. The first failure ends the
// walk, and nodes already reached keep the new rate.
HRESULT CTopologyManager::SetSampleRate(std::uint32_t rate) {
    if (rate == 0)
        return ReportAudioError(E_INVALIDARG);
    m_sampleRate = rate;
    HRESULT hr = S_OK;
    if (m_source && FAILED(hr = m_source->SetSampleRate(rate)))
        return ReportAudioError(hr);
    hr = ForEachRenderer([rate](IAudioProcessor* node) { return node->SetSampleRate(rate); },
                         true);
    if (FAILED(hr))
        return ReportAudioError(hr);
    for (auto& entry : m_buses) {
        if (entry.second && FAILED(hr = entry.second->SetSampleRate(rate)))
            return ReportAudioError(hr);
    }
    return S_OK;
}

IAudioSource* CTopologyManager::GetAudioSource() {
    return m_source.get();
}

// Hands out the next id, or with consume 0 only shows it. A peek and the consuming call after it
// agree, which CreateRenderer relies on. With the counter at the reserved 2047, a peek answers
// 2048 and leaves the counter alone; consuming also answers 2048 and moves the counter to 2049.
HRESULT CTopologyManager::AllocNodeId(std::uint32_t* id, BOOL consume) {
    if (!id)
        return ReportAudioError(E_INVALIDARG);
    std::uint32_t value = m_nextNodeId;
    if (consume)
        ++m_nextNodeId;
    if (value == kReservedNodeId) {
        // The special track's bus id is never a node's.
        value = kReservedNodeId + 1;
        if (consume)
            ++m_nextNodeId;
    }
    *id = value;
    return S_OK;
}

std::int32_t CTopologyManager::GetSourceLead() {
    return m_source ? m_source->GetLead() : 0;
}

HRESULT CTopologyManager::GetNextTrackId(std::int32_t* id, BOOL reserve) {
    if (!id)
        return ReportAudioError(E_INVALIDARG);
    // A track's id is its bus's node id.
    std::uint32_t value = 0;
    const HRESULT hr = AllocNodeId(&value, reserve);
    if (SUCCEEDED(hr))
        *id = static_cast<std::int32_t>(value);
    return hr;
}

// kListAll is answered from the registry and a single kind from its order list, so the two agree
// only as long as each bus is entered in both, as CreateBus and DeleteBus do.
HRESULT CTopologyManager::GetBusCount(std::uint32_t* count, std::int32_t kind) {
    if (!count || kind < 0 || kind > kListAll)
        return ReportAudioError(E_INVALIDARG);
    *count = kind == kListAll ? static_cast<std::uint32_t>(m_buses.size())
                              : static_cast<std::uint32_t>(List(kind)->size());
    return S_OK;
}

// Appends, so a new bus comes last in its kind's order. Duplicates are not looked for here:
// CreateBus has already refused an id in use.
HRESULT CTopologyManager::AddBusToKindList(IAudioBus* bus) {
    std::vector<std::uint32_t>* list = bus ? List(static_cast<std::int32_t>(bus->GetKind()))
                                           : nullptr;
    if (!list)
        return ReportAudioError(E_INVALIDARG);
    try {
        list->push_back(static_cast<std::uint32_t>(bus->GetId()));
    } catch (const std::bad_alloc&) {
        return ReportAudioError(E_OUTOFMEMORY);
    }
    return S_OK;
}

// An id missing from its list answers S_FALSE, which is a success, so DeleteBus carries on.
HRESULT CTopologyManager::RemoveBusFromKindList(IAudioBus* bus) {
    std::vector<std::uint32_t>* list = bus ? List(static_cast<std::int32_t>(bus->GetKind()))
                                           : nullptr;
    if (!list)
        return ReportAudioError(E_INVALIDARG);
    const auto at = std::find(list->begin(), list->end(), static_cast<std::uint32_t>(bus->GetId()));
    if (at == list->end())
        return S_FALSE;
    list->erase(at);
    return S_OK;
}

// Makes a bus, registers it by id and in its kind's order list, and then binds its controls if
// asked. The registry owns the bus; the caller receives a plain pointer that stays valid until
// DeleteBus or the manager's end.
HRESULT CTopologyManager::CreateBus(std::int32_t kind, std::int32_t id, std::uint32_t flags,
                                    IAudioBus** bus) {
    if (!bus || !List(kind))
        return ReportAudioError(E_INVALIDARG);
    CAudioBus* raw = nullptr;
    HRESULT hr = CAudioBus::Create(&raw, m_document, id, static_cast<std::uint32_t>(kind));
    if (FAILED(hr))
        return ReportAudioError(hr);
    // Owns the bus until the registry takes it, so each early return before that destroys it. The
    // raw pointer stays usable afterwards because the map keeps the same object.
    std::unique_ptr<CAudioBus> made(raw);
    if (flags & kCreateSurround)
        made->SetSurround(1);
    made->SetSampleRate(m_sampleRate);
    // Asks the bus instead of testing the flag, so the surround layout goes to any bus that
    // reports itself as surround.
    if (made->IsSurround() == S_OK) {
        hr = made->ApplySurroundConfig(&m_surround);
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    // An id held by a renderer is no bus's either: the two would share their routes.
    if (m_buses.count(id) || GetRendererProcessor(id))
        return ReportAudioError(E_UNEXPECTED);
    try {
        m_buses.emplace(id, std::move(made));
    } catch (const std::bad_alloc&) {
        return ReportAudioError(E_OUTOFMEMORY);
    }
    hr = AddBusToKindList(raw);
    if (FAILED(hr)) {
        // Takes the registration back so that no bus exists outside its order list. This destroys
        // the bus, and raw must not be used after it.
        m_buses.erase(id);
        return hr;
    }
    // A bus made with an id of its own (a track's) keeps the counter past
    // it, so no later node is handed the same id.
    if (id >= 0 && static_cast<std::uint32_t>(id) >= m_nextNodeId && static_cast<std::uint32_t>(id) != kReservedNodeId)
        m_nextNodeId = static_cast<std::uint32_t>(id) + 1;
    IAutomationDoc* automation = nullptr;
    if ((flags & kCreateAttachAutomation) && m_document &&
        SUCCEEDED(m_document->GetAutomationDoc(&automation)) && automation) {
        // A project without an automation document makes its buses without
        // controls instead of refusing them.
        if (m_controlBypass[static_cast<std::size_t>(kind)] && raw->GetMixer())
            raw->GetMixer()->SetOutputParamBypass(1);
        hr = raw->AttachAutomation(this, automation, 1);
        // The document came with a reference of its own, given back here before the result is
        // tested so that a failed binding does not keep it.
        automation->Release();
        // The bus stays registered: the caller may retry the binding.
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    *bus = raw;
    return S_OK;
}

HRESULT CTopologyManager::GetBusByIndex(std::uint32_t index, std::int32_t kind, IAudioBus** bus) {
    if (!bus || kind < 0 || kind > kListAll)
        return ReportAudioError(E_INVALIDARG);
    std::int64_t id = -1;
    if (kind == kListAll) {
        // For kListAll the lists count as one, laid end to end in kind order. With 3 buses of the
        // first kind and 2 of the second, index 4 becomes 4 - 3 = 1 and picks the second bus of
        // the second kind.
        std::size_t rest = index;
        for (const auto& list : m_lists) {
            if (rest < list.size()) {
                id = static_cast<std::int32_t>(list[rest]);
                break;
            }
            rest -= list.size();
        }
        if (id == -1)
            return ReportAudioError(E_INVALIDARG);
    } else {
        const std::vector<std::uint32_t>* list = List(kind);
        if (index >= list->size())
            return ReportAudioError(E_INVALIDARG);
        id = static_cast<std::int32_t>((*list)[index]);
    }
    return GetBus(static_cast<std::int32_t>(id), bus);
}

// The position is zero-based and belongs to the kind's own order, so it changes when MoveBus or
// SetBusOrder rearranges that list.
HRESULT CTopologyManager::GetBusIndex(std::int32_t kind, std::int32_t id, std::int32_t* position) {
    if (!position)
        return ReportAudioError(E_POINTER);
    const std::vector<std::uint32_t>* list = List(kind);
    if (!list)
        return E_INVALIDARG;
    const auto it = std::find(list->begin(), list->end(), static_cast<std::uint32_t>(id));
    if (it == list->end())
        return E_INVALIDARG;
    *position = static_cast<std::int32_t>(it - list->begin());
    return S_OK;
}

// Moves one bus within its kind's order and shifts those between. Only the order list changes;
// routes and ids stay as they are. Both positions must already exist, so a move cannot append.
HRESULT CTopologyManager::MoveBus(std::int32_t kind, std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t>* list = List(kind);
    if (!list || from >= list->size() || to >= list->size())
        return E_INVALIDARG;
    const auto first = list->begin();
    // In A B C D, moving 0 to 2 rotates the first three and gives B C A D; moving 3 to 1 rotates
    // the last three and gives A D B C. Equal positions take the second branch, where the rotation
    // changes nothing.
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else
        std::rotate(first + to, first + from, first + from + 1);
    return S_OK;
}

// The pointer is borrowed: the registry keeps ownership and no reference is added.
HRESULT CTopologyManager::GetBus(std::int32_t id, IAudioBus** bus) {
    if (!bus)
        return E_INVALIDARG;
    const auto it = m_buses.find(id);
    if (it == m_buses.end())
        return E_INVALIDARG;
    *bus = it->second.get();
    return S_OK;
}

// Works from the outside in: solo state, automation and routes go while the id can still be looked
// up, then the registry entry, and finally the bus itself.
HRESULT CTopologyManager::DeleteBus(std::int32_t id) {
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    m_soloBuses.erase(id);
    // Grouped controls and their groups refer to each other: the controls
    // leave their groups while the automation document is still there.
    if (CAudioBus* attached = FindBus(id); attached && attached->IsAutomationAttached())
        AttachNodeAutomation(id, FALSE);
    // Must come before the registry entry is erased: it propagates the cut to the neighbours, so
    // that none of them keeps the dying bus as a target.
    HRESULT hr = DisconnectNode(id);
    if (FAILED(hr))
        return hr;
    const auto it = m_buses.find(id);
    if (it == m_buses.end())
        return ReportAudioError(E_INVALIDARG);
    DropPinLinks();
    // Moved out of the map but kept alive, because the order list and the main-bus test below
    // still need the object. It is declared after the guard, so it is destroyed before the guard
    // closes.
    std::unique_ptr<CAudioBus> bus = std::move(it->second);
    m_buses.erase(it);
    if (bus) {
        hr = RemoveBusFromKindList(bus.get());
        if (FAILED(hr))
            return hr;
        if (m_mainBus == bus.get()) {
            m_mainBus = nullptr;
            // The renderer's surround input has nothing left to carry.
            std::int32_t surroundId = 0;
            if (m_hwRenderer && m_hwRenderer->GetSurroundInputId(&surroundId) == S_OK) {
                hr = m_hwRenderer->RemoveInputStream(surroundId);
                if (FAILED(hr))
                    return ReportAudioError(hr);
            }
        }
    }
    return S_OK;
}

// Copies the first count ids in order, replacing what the caller's vector held. A count of 0 is
// valid and leaves it empty.
HRESULT CTopologyManager::GetBusOrder(std::int32_t kind, std::vector<std::uint32_t>* order,
                                      std::uint32_t count) {
    const std::vector<std::uint32_t>* list = List(kind);
    // A count past the list would read past its end: refused, nothing written.
    if (!order || !list || count > list->size())
        return ReportAudioError(E_INVALIDARG);
    try {
        order->clear();
        order->reserve(count);
        order->insert(order->end(), list->begin(), list->begin() + count);
    } catch (const std::bad_alloc&) {
        return ReportAudioError(E_OUTOFMEMORY);
    }
    return S_OK;
}

// Answers the same ids as GetBusOrder, but as a set: sorted by id, with the kind's order lost.
HRESULT CTopologyManager::GetBusIdSet(std::int32_t kind, std::set<std::int32_t>* ids,
                                      std::uint32_t count) {
    const std::vector<std::uint32_t>* list = List(kind);
    if (!ids || !list || count > list->size())
        return ReportAudioError(E_INVALIDARG);
    try {
        ids->clear();
        for (std::uint32_t i = 0; i < count; ++i)
            ids->insert(static_cast<std::int32_t>((*list)[i]));
    } catch (const std::bad_alloc&) {
        return ReportAudioError(E_OUTOFMEMORY);
    }
    return S_OK;
}

HRESULT CTopologyManager::SetBusOrder(std::int32_t kind, const std::vector<std::uint32_t>& order) {
    std::vector<std::uint32_t>* list = List(kind);
    // The sizes must match before the permutation test, which reads as many ids from the list as
    // the new order holds.
    if (!list || order.size() != list->size())
        return ReportAudioError(E_INVALIDARG);
    // Only a new order of the same ids: anything else would lose or invent buses.
    if (!std::is_permutation(order.begin(), order.end(), list->begin()))
        return ReportAudioError(E_INVALIDARG);
    std::copy(order.begin(), order.end(), list->begin());
    return S_OK;
}

// Follows the routing from one stream and gathers the buses it leads to, in the stream's own
// direction: downstream from an output, upstream from an input. A null kind accepts all buses. Ids
// are added to the set without clearing it first.
HRESULT CTopologyManager::CollectBusIds(std::int32_t nodeId, std::int32_t streamId,
                                        const std::int32_t* kind, std::set<std::int32_t>* ids) {
    if (!ids)
        return ReportAudioError(E_INVALIDARG);
    std::set<StreamKey> visited;
    return CollectBusIdsFrom(nodeId, streamId, kind, ids, &visited);
}

// Depth-first step over one route. Starting at the output of bus 5 that feeds bus 8, whose output
// feeds a renderer, the set gains 8: the far bus is what gets added, not the one the walk starts
// from.
HRESULT CTopologyManager::CollectBusIdsFrom(std::int32_t nodeId, std::int32_t streamId,
                                            const std::int32_t* kind, std::set<std::int32_t>* ids,
                                            std::set<StreamKey>* visited) {
    // Each stream is followed once, so a cyclic map read from a file ends.
    if (!visited->insert({nodeId, streamId}).second)
        return S_OK;
    std::int32_t farNode = 0;
    std::int32_t farStream = 0;
    // S_FALSE ends this branch alone. It is a success code, so the loop in the calling step goes
    // on with the bus's other streams.
    if (FAILED(GetConnection(nodeId, streamId, &farNode, &farStream)))
        return S_FALSE;
    IAudioProcessor* processor = nullptr;
    std::int32_t nodeKind = 0;
    HRESULT hr = GetNode(farNode, &processor, &nodeKind);
    if (FAILED(hr))
        return ReportAudioError(hr);
    auto* node = dynamic_cast<CAudioProcessor*>(processor);
    if (!node)
        return ReportAudioError(E_UNEXPECTED);
    std::uint32_t isOutput = 0;
    hr = node->GetStreamDirection(farStream, &isOutput);
    if (FAILED(hr))
        return ReportAudioError(hr);
    // A renderer's input and the source's output are the ends of the graph, so there is nothing
    // further to follow.
    if ((nodeKind == kNodeRenderer && !isOutput) || (nodeKind == kNodeSource && isOutput))
        return S_FALSE;
    CAudioBus* bus = nodeKind == kNodeBus ? FindBus(farNode) : nullptr;
    if (!bus)
        return ReportAudioError(E_UNEXPECTED);
    if (!kind || static_cast<std::uint32_t>(*kind) == bus->GetKind())
        ids->insert(bus->GetId());
    // Onwards through the bus: out of every output when reached at an
    // input, back through every input when reached at an output.
    const auto& streams = isOutput ? bus->Inputs() : bus->Outputs();
    // The stream ids are copied before the recursion, so the steps below do not run inside a loop
    // over the bus's own records.
    std::vector<std::int32_t> next;
    for (const auto& record : streams)
        next.push_back(record.id);
    for (std::int32_t stream : next) {
        hr = CollectBusIdsFrom(farNode, stream, kind, ids, visited);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// ---- The connection map

HRESULT CTopologyManager::GetNode(std::int32_t id, IAudioProcessor** node, std::int32_t* kind) {
    // Ids are looked up among buses, then the source, renderers and processor nodes. Both outputs
    // are optional, and with two nulls this is the plain test for a known id. An entry holding no
    // bus still succeeds with a null node, so callers that use the pointer test it too.
    if (CAudioBus* bus = FindBus(id); bus || m_buses.count(id)) {
        if (node)
            *node = bus;
        if (kind)
            *kind = kNodeBus;
        return S_OK;
    }
    if (m_source && m_source->GetNodeId() == id) {
        if (node)
            *node = m_source.get();
        if (kind)
            *kind = kNodeSource;
        return S_OK;
    }
    if (const auto it = m_renderers.find(id); it != m_renderers.end()) {
        if (node)
            *node = it->second;
        if (kind)
            *kind = kNodeRenderer;
        return S_OK;
    }
    if (const auto it = m_processorNodes.find(id); it != m_processorNodes.end()) {
        if (node)
            *node = it->second;
        if (kind)
            *kind = kNodeProcessor;
        return S_OK;
    }
    return E_INVALIDARG;
}

// Checks everything that can refuse the route before touching the map. Once the map holds the
// route, a later failure of controls, propagation or meters is reported but does not take the
// route out again.
HRESULT CTopologyManager::Connect(std::int32_t sourceNode, std::int32_t sourceOutput,
                                  std::int32_t targetNode, std::int32_t targetInput) {
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    IAudioProcessor* source = nullptr;
    IAudioProcessor* target = nullptr;
    if (FAILED(GetNode(sourceNode, &source, nullptr)) ||
        FAILED(GetNode(targetNode, &target, nullptr)) || !source || !target)
        return ReportAudioError(kNodeNotFound);
    // The position is not used; the two lookups only prove that the streams exist and that one is
    // an input and the other an output.
    std::uint32_t position = 0;
    if (FAILED(target->GetInputIndex(targetInput, &position)) ||
        FAILED(source->GetOutputIndex(sourceOutput, &position)))
        return ReportAudioError(E_INVALIDARG);
    const StreamKey from{sourceNode, sourceOutput};
    const StreamKey to{targetNode, targetInput};
    if (m_connections.count(from) || m_connections.count(to))
        return ReportAudioError(kAlreadyConnected);
    // A bus feeding itself, directly or through buses downstream of it,
    // would make every walk over the routing endless.
    CAudioBus* sourceBus = FindBus(sourceNode);
    CAudioBus* targetBus = FindBus(targetNode);
    // The question is asked from the target: with 5 feeding 8 in place, connecting 8 to 5 asks
    // whether 5 already reaches 8, and is refused.
    if (sourceBus && targetBus && ReachesBus(targetNode, sourceNode))
        return ReportAudioError(E_INVALIDARG);
    // A route is stored under both ends so that either finds the other in one lookup. If the
    // second entry cannot be stored the first is taken back; a route known from one end only could
    // not be cut from the other.
    try {
        m_connections.emplace(from, to);
        try {
            m_connections[to] = from;
        } catch (const std::bad_alloc&) {
            m_connections.erase(from);
            throw;
        }
    } catch (const std::bad_alloc&) {
        return ReportAudioError(E_OUTOFMEMORY);
    }
    // Route controls follow the connection to the mixer input it feeds.
    if (sourceBus && targetBus) {
        // The lookup succeeded above and nothing since has changed the streams, so its result is
        // not tested again.
        std::uint32_t sourcePosition = 0;
        source->GetOutputIndex(sourceOutput, &sourcePosition);
        if (const HRESULT hr = LinkConnectionControls(sourceBus, sourceOutput, sourcePosition,
                                                      targetBus, targetInput);
            FAILED(hr))
            return ReportAudioError(hr);
    }
    // The mixer input takes on the feeding output's pre-fader flag.
    std::uint32_t outputPosition = 0;
    std::uint32_t inputPosition = 0;
    if (sourceBus && targetBus && targetBus->GetMixer() &&
        SUCCEEDED(sourceBus->GetOutputIndex(sourceOutput, &outputPosition)) &&
        SUCCEEDED(targetBus->GetInputIndex(targetInput, &inputPosition)))
        targetBus->GetMixer()->SetInputChannelGains(
            inputPosition, sourceBus->IsOutputPreFader(outputPosition) == S_OK ? 1u : 0u);
    if (sourceBus && targetBus) {
        // A track bus's new route takes the track's solo, gain and phase;
        // these are best effort, the connection stands either way.
        if (sourceBus->GetKind() == IAudioBus::kTrackBus)
            ApplyTrackStateToNewRoute(sourceBus);
        if (const HRESULT hr = PropagateFrom(sourceBus, nullptr); FAILED(hr))
            return hr;
        if (const HRESULT hr = UpdateHardwareRendererInputs(); FAILED(hr))
            return hr;
    }
    for (CAudioBus* bus : {sourceBus, targetBus}) {
        if (!bus || OweMeterRestart(bus->GetId()))
            continue;
        if (const HRESULT hr = bus->RefreshMeterFormats(); FAILED(hr))
            return ReportAudioError(hr);
    }
    return S_OK;
}

// True tells the caller to skip the restart because ReleaseRouteSteps will do it. Owed buses form
// a set, so one touched by ten routes restarts once. Without a hold, or without memory to note the
// bus, the answer is false and the caller restarts the meters at once.
bool CTopologyManager::OweMeterRestart(std::int32_t busId) {
    if (m_routeStepHolds <= 0)
        return false;
    try {
        m_metersOwed.insert(busId);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Holds nest: of two, the first release only counts down and the second does the owed work. The
// solo pass comes before the meter restarts.
HRESULT CTopologyManager::ReleaseRouteSteps() {
    if (m_routeStepHolds <= 0 || --m_routeStepHolds > 0)
        return S_OK;
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    // The owed set is emptied before the work starts, so a failing step is not tried again by a
    // later release. A failure does not stop the rest either: the first one is remembered and
    // returned at the end.
    const std::set<std::int32_t> owed = std::exchange(m_metersOwed, {});
    HRESULT first = S_OK;
    if (std::exchange(m_soloOwed, false))
        first = ApplySolo();
    // A bus deleted since its route was made has no meters left to restart.
    for (const std::int32_t id : owed)
        if (CAudioBus* bus = FindBus(id))
            if (const HRESULT hr = bus->RefreshMeterFormats(); FAILED(hr) && SUCCEEDED(first))
                first = hr;
    return FAILED(first) ? ReportAudioError(first) : S_OK;
}

// Either end of the route may be named, since the map holds both. The input is switched off at
// whichever end it lies: the helper does that part only for a bus stream that is an input.
HRESULT CTopologyManager::Disconnect(std::int32_t node, std::int32_t stream) {
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    // A bus input loses its signal even when nothing turns out to feed it.
    auto disableInput = [this](std::int32_t id, std::int32_t streamId) {
        CAudioBus* bus = FindBus(id);
        if (bus && bus->IsAutomationAttached())
            bus->LinkInputControls(streamId, {}, 0);
        std::uint32_t isOutput = 1;
        std::uint32_t index = 0;
        if (bus && SUCCEEDED(bus->GetStreamDirection(streamId, &isOutput)) && !isOutput &&
            SUCCEEDED(bus->GetInputIndex(streamId, &index)))
            bus->EnableInput(index, 0);
    };
    disableInput(node, stream);
    const auto it = m_connections.find({node, stream});
    if (it == m_connections.end())
        return kNotConnected;
    // Copied before the erase, which invalidates the iterator it is read from.
    const StreamKey other = it->second;
    m_connections.erase(it);
    m_connections.erase(other);
    disableInput(other.first, other.second);
    return PropagateAfterEdit(node);
}

// Scans the whole map because routes are keyed by stream, and a node may own many. Erasing through
// the returned iterator removes both entries of each route in the one pass.
HRESULT CTopologyManager::DisconnectNode(std::int32_t node) {
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    // The nodes that fed this one still name it as the target of their
    // outputs; they are propagated again below so that a node about to be
    // deleted is never pushed into.
    std::set<std::int32_t> feeders;
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (it->first.first == node || it->second.first == node) {
            // Entries keyed by another node name this one's neighbours. Since routes are stored
            // both ways, that covers both sides: with 5 feeding 8 and 8 feeding 3, cutting off 8
            // gathers 5 and 3.
            if (it->first.first != node)
                feeders.insert(it->first.first);
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
    HRESULT hr = PropagateAfterEdit(node);
    // Each neighbour is propagated even after a failure, so none is left with a stale route; the
    // first failure is what the caller gets.
    for (const std::int32_t feeder : feeders) {
        const HRESULT fed = PropagateAfterEdit(feeder);
        if (SUCCEEDED(hr) && FAILED(fed))
            hr = fed;
    }
    return hr;
}

HRESULT CTopologyManager::GetConnection(std::int32_t node, std::int32_t stream,
                                        std::int32_t* otherNode, std::int32_t* otherStream) {
    if (!otherNode || !otherStream)
        return E_INVALIDARG;
    const auto it = m_connections.find({node, stream});
    if (it == m_connections.end())
        return kNotConnected;
    *otherNode = it->second.first;
    *otherStream = it->second.second;
    return S_OK;
}

// The parameter is looked up as a stream id of the container. A routed stream is owned by the node
// at its far end; an unrouted one by the container itself, answered with S_FALSE so that callers
// can tell the two apart.
HRESULT CTopologyManager::FindParamOwner(std::int32_t container, std::uint32_t parameter,
                                         std::int32_t* owner) {
    if (!owner)
        return E_POINTER;
    *owner = container;
    if (FAILED(GetNode(container, nullptr, nullptr)))
        return E_INVALIDARG;
    const auto it = m_connections.find({container, static_cast<std::int32_t>(parameter)});
    if (it == m_connections.end())
        return S_FALSE;
    *owner = it->second.first;
    return S_OK;
}

// Gathers both map entries of each route, so a node with one route adds two keys: its own and its
// partner's. The keys are added to the caller's set, and one already present is an error, so the
// set must not hold this node's keys beforehand.
HRESULT CTopologyManager::CollectNodeConnections(std::int32_t nodeId,
                                                 std::set<std::pair<std::int32_t, std::int32_t>>* keys) {
    if (!keys)
        return ReportAudioError(E_INVALIDARG);
    for (const auto& entry : m_connections) {
        if (entry.first.first != nodeId && entry.second.first != nodeId)
            continue;
        if (!keys->insert(entry.first).second)
            return ReportAudioError(E_UNEXPECTED);
    }
    return S_OK;
}

// Common frame for the four stream edits: the node is resolved first, and the guard is opened only
// if there is something to edit. Success codes of the edit, S_FALSE included, pass through
// unchanged.
HRESULT CTopologyManager::EditNodeStreams(std::int32_t node,
                                          const std::function<HRESULT(IAudioProcessor*)>& edit) {
    IAudioProcessor* processor = nullptr;
    if (FAILED(GetNode(node, &processor, nullptr)) || !processor)
        return E_FAIL;
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    const HRESULT hr = edit(processor);
    return FAILED(hr) ? ReportAudioError(hr) : hr;
}

HRESULT CTopologyManager::AddNodeInput(std::int32_t node, std::int32_t* stream) {
    return EditNodeStreams(node, [stream](IAudioProcessor* p) { return p->AddInputStream(stream); });
}

HRESULT CTopologyManager::RemoveNodeInput(std::int32_t node, std::int32_t stream) {
    return EditNodeStreams(node, [this, stream](IAudioProcessor* p) {
        // Done inside the edit so that the guard covers it, and before the input is removed.
        DropPinLinks();
        return p->RemoveInputStream(stream);
    });
}

HRESULT CTopologyManager::AddNodeOutput(std::int32_t node, std::int32_t* stream) {
    return EditNodeStreams(node, [stream](IAudioProcessor* p) { return p->AddOutputStream(stream); });
}

HRESULT CTopologyManager::RemoveNodeOutput(std::int32_t node, std::int32_t stream) {
    return EditNodeStreams(node,
                           [stream](IAudioProcessor* p) { return p->RemoveOutputStream(stream); });
}

// Saves a full copy of the map. The copies form a stack, so saves may nest and each PopConnections
// restores the latest one.
HRESULT CTopologyManager::PushConnections() {
    try {
        m_connectionStack.push_back(m_connections);
    } catch (const std::bad_alloc&) {
        return ReportAudioError(E_OUTOFMEMORY);
    }
    return S_OK;
}

// Replaces the current map whole, so routes made since the matching push are dropped. The map
// alone does not carry solo, gain or control links, which is why track state and automation are
// applied again afterwards. Without a saved map it is refused and nothing changes.
HRESULT CTopologyManager::PopConnections() {
    if (m_connectionStack.empty())
        return E_ACCESSDENIED;
    m_connections = std::move(m_connectionStack.back());
    m_connectionStack.pop_back();
    // Whatever the restored routes feed takes the tracks' state again.
    RefreshTrackInputs();
    // The restored routes take their controls back.
    for (std::int32_t kind = 0; kind < kListCount; ++kind) {
        // A copy, so attaching controls does not run inside a loop over the manager's own list.
        const std::vector<std::uint32_t> ids = *List(kind);
        for (std::uint32_t id : ids) {
            CAudioBus* bus = FindBus(static_cast<std::int32_t>(id));
            if (!bus || !bus->IsAutomationAttached())
                continue;
            if (const HRESULT hr = AttachNodeAutomation(static_cast<std::int32_t>(id), TRUE);
                FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

// FALSE is kept for an output that feeds a surround bus or the hardware renderer's surround input.
// An unrouted output and one that feeds another kind of node count as stereo.
BOOL CTopologyManager::IsOutputStereo(std::int32_t node, std::int32_t stream) {
    std::int32_t target = 0;
    std::int32_t targetStream = 0;
    if (FAILED(GetConnection(node, stream, &target, &targetStream)))
        return TRUE;
    std::int32_t kind = 0;
    const HRESULT hr = GetNode(target, nullptr, &kind);
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return hr;
    }
    if (kind == kNodeBus) {
        CAudioBus* bus = FindBus(target);
        return bus && bus->IsSurround() == S_OK ? FALSE : TRUE;
    }
    if (kind == kNodeRenderer && m_hwRenderer &&
        target == static_cast<std::int32_t>(m_hwRenderer->GetRendererId())) {
        std::int32_t surroundId = 0;
        const HRESULT found = m_hwRenderer->GetSurroundInputId(&surroundId);
        if (FAILED(found))
            return found;
        return found == S_OK && surroundId == targetStream ? FALSE : TRUE;
    }
    return TRUE;
}

HRESULT CTopologyManager::GetSurroundConfig(CSurroundConfig* config) {
    if (!config)
        return ReportAudioError(E_POINTER);
    *config = m_surround;
    return S_OK;
}

// ---- Chase suspension and the edit guard

HRESULT CTopologyManager::SuspendChase() {
    // Suspensions are counted, so they may nest. While the count is above zero, guards closing
    // without a relocation skip the resync, and requests for a meter source are refused.
    m_chaseSuspend.fetch_add(1);
    return S_OK;
}

HRESULT CTopologyManager::ResumeChase(BOOL chase, BOOL relocate, std::int32_t position) {
    // A resume without its suspend leaves the count at 0: below it, no edit
    // would chase again and every meter request would be refused.
    std::int32_t count = m_chaseSuspend.load();
    do {
        if (count <= 0)
            return S_OK;
    } while (!m_chaseSuspend.compare_exchange_weak(count, count - 1));
    // Only the resume that ends the last suspension goes on, and only for the topology the engine
    // is using. With two suspensions, the first resume returns here with the count at 1.
    if (m_chaseSuspend.load() != 0 || !IsCurrentTopology())
        return S_OK;
    CTopologyEditGuard guard(this, chase ? 0x1Fu : TOPO_EDIT_DEFAULT);
    if (relocate) {
        // Set after the guard is open, because opening the outermost guard clears the pending
        // position. The guard's release then picks it up. The engine needs no null test:
        // IsCurrentTopology has just proved it exists.
        SetPendingRelocate(position);
        GetGuardRenderEngine()->Relocate(position);
    }
    // The batch may have moved clips: the document's end follows.
    if (m_document)
        m_document->ComputeEndTime();
    return S_OK;
}

// A true answer also proves that the engine exists, which lets the guard code use it without a
// test of its own.
bool CTopologyManager::IsCurrentTopology() {
    IRenderEngine* engine = GetGuardRenderEngine();
    return engine != nullptr && engine->GetTopology() == this;
}

void CTopologyManager::BeginEdit(std::uint32_t reason) {
    GuardWords words;
    words.reason = reason;
    AcquireGuard(words);
    m_guards.push_back(words);
}

// Closes the guards in reverse order of opening; a call without an open guard does nothing.
void CTopologyManager::EndEdit() {
    if (m_guards.empty())
        return;
    GuardWords words = m_guards.back();
    m_guards.pop_back();
    ReleaseGuard(words);
}

// An empty edit: when no other guard is open and the engine runs, closing it performs the resync
// of a real edit.
void CTopologyManager::RefreshEngine() {
    BeginEdit(TOPO_EDIT_DEFAULT);
    EndEdit();
}

// Lets the closing caller choose the kind of resync, which BeginEdit had to fix in advance. A
// nested close changes nothing, since the resync belongs to the outermost guard.
void CTopologyManager::CloseProjectEdit(std::uint32_t mode, BOOL resync,
                                        std::int64_t samplePosition) {
    if (m_guards.empty())
        return;
    // A reference, so that the new reason is in the stack when EndEdit copies the words from it.
    GuardWords& words = m_guards.back();
    // The project's outermost close asks for its rebuild mode, and a
    // relocation when the now time moved while playing.
    if (words.active && m_editDepth.load() == 1) {
        words.reason = mode & 0x1F;
        if (resync && words.renderStateSeen == IRenderEngine::kRunRunning)
            SetPendingRelocate(static_cast<std::int32_t>(samplePosition));
    }
    EndEdit();
}

// Counts the edit and, for the outermost one on a running engine, enters the lock and notes the
// state the release will need. Words left inactive, because the engine uses another topology, make
// the matching release a no-op.
void CTopologyManager::AcquireGuard(GuardWords& words) {
    if (!IsCurrentTopology())
        return;
    words.active = true;
    const std::int32_t depth = m_editDepth.fetch_add(1) + 1;
    // Raised before the lock is taken, so GetMeter already refuses while this edit is still
    // waiting.
    if (words.reason & TOPO_EDIT_REBUILD)
        m_rebuildPending.store(true);
    IRenderEngine* engine = GetGuardRenderEngine();
    // A stopped engine needs no lock and no resync. The state noted as 0 makes the release skip
    // the resync, though the edit still counts in the depth.
    if (engine->GetRunState() != IRenderEngine::kRunRunning) {
        words.renderStateSeen = 0;
        return;
    }
    // Buses may take samples again while the engine runs, so the next ReleaseGraphSamples has to
    // do its work anew.
    m_buffersReleased.store(0);
    if (depth != 1)
        return;
    SetPendingRelocate(NO_RELOCATE);
    // Above zero exactly while an edit is waiting to enter the lock.
    m_lockWanted.fetch_add(1);
    m_lock.Enter();
    m_lockWanted.fetch_sub(1);
    words.locked = 1;
    // Read again under the lock: the engine may have stopped while this thread waited, and then
    // the release has nothing to bring back into step.
    words.renderStateSeen = engine->GetRunState();
    if (m_source)
        m_source->GetState(&words.sourcePlayingSeen);
}

// Brings the source, effects and synths to the engine's position after an edit. The result tells
// ReleaseGuard how it went: above zero the graph kept up, zero or less means it could not and the
// engine is to be stopped. It starts at 2, so a chase that falls behind is tried once more.
std::int32_t CTopologyManager::Resync(const GuardWords& words) {
    IRenderEngine* engine = GetGuardRenderEngine();
    const std::int32_t pending = GetPendingRelocate();
    const bool relocating = pending != NO_RELOCATE;
    const std::int32_t lead = GetSourceLead();
    const std::int32_t engineTime = engine->GetEngineTime();
    // A relocation aims ahead of its position by the source's lead: pending 48000 with a lead of
    // 2000 gives 46000. Otherwise the target is where the engine stands now. It is fixed before
    // the loop, so a retry aims at the same place.
    const std::int32_t target = relocating ? pending - lead : engineTime;
    std::int32_t retries = 2;
    while (true) {
        // Without a relocation there is nothing to do while chasing is suspended or when the
        // source was not playing as the guard opened. Leaving here keeps the count at 2, which
        // reads as success.
        if (!relocating && (m_chaseSuspend.load() != 0 || !words.sourcePlayingSeen))
            break;
        const std::int64_t startMs = GetTimeMsec();
        const bool chase = (words.reason & TOPO_EDIT_CHASE) ||
                           ((words.reason & TOPO_EDIT_CHASE_IF_AHEAD) && lead != 0);
        std::int32_t position = target;
        if (m_source && (chase || (words.reason & TOPO_EDIT_RESYNC))) {
            std::int32_t loopStart = -1;
            std::int32_t loopEnd = -1;
            // While scrubbing the bounds stay at -1, so the position is not wrapped.
            if (!engine->IsScrubbing())
                engine->GetEngineLoopRange(&loopStart, &loopEnd);
            // An empty or inverted loop has nothing to wrap into.
            const std::int64_t length = std::int64_t(loopEnd) - loopStart;
            // For a loop from 1000 to 5000, position 9500 becomes 1000 + 8500 % 4000 = 1500, while
            // 5000 itself is left alone. The differences are taken in 64 bits so that distant
            // positions cannot overflow.
            if (loopStart >= 0 && length > 0 && position > loopEnd)
                position = static_cast<std::int32_t>(loopStart +
                                                     (std::int64_t(position) - loopStart) % length);
            m_source->Seek(position);
            if (relocating) {
                m_source->SetStreamedSinceStart(0);
                m_source->SetStreamedTotal(engineTime);
            }
            m_source->GetDiskReader().RequestRelocate(lead, relocating ? pending : NO_RELOCATE);
            // Ask the audio thread for a fresh lead although the edit goes
            // on; while it has not taken the request, take the lead off here.
            std::int32_t expected = 0;
            // The exchange posts a request only when the slot is 0, so a value already there is
            // not overwritten. The read below then shows whether a request is still waiting.
            m_source->LeadUpdateRequest().compare_exchange_strong(expected, 1);
            if (m_source->LeadUpdateRequest().load() == 1)
                m_source->SetStreamedTotal(m_source->GetStreamedTotal() - lead);
        }
        if (m_source && (words.reason & TOPO_EDIT_DISCONTINUITY))
            m_source->SetDiscontinuity(TRUE);
        if (chase || relocating) {
            // The chains and the rack's synths learn the song position in
            // ticks: a chase restarts them there, a relocation alone only
            // re-times the synths.
            std::int64_t ticks = 0;
            if (SamplesToTicks(target, engine->GetEngineSampleRate(), &ticks)) {
                if (chase) {
                    ChaseBusEffects(ticks);
                    ChasePlugIns(ticks);
                } else {
                    RetimePlugIns(ticks);
                }
            }
        }
        // Cleared so that the request serves one guard only. The retry still treats the pass as a
        // relocation, because that was decided before the loop.
        SetPendingRelocate(NO_RELOCATE);
        // A chase counts as in step only if the engine's clock still stands at the target; if it
        // moved on meanwhile, the work was done for a position already passed.
        if (!chase || engine->GetEngineTime() == target)
            break;
        const std::int64_t elapsedMs = GetTimeMsec() - startMs;
        const std::int64_t elapsedSamples =
            elapsedMs * static_cast<std::int64_t>(engine->GetEngineSampleRate()) / 1000;
        // A pass longer than two blocks gives up at once, since a second one would hardly be
        // faster. At 48000 Hz with blocks of 256, 10 ms is 480 samples and may be tried again,
        // while 20 ms is 960, above the limit of 512.
        if (elapsedSamples > 2 * static_cast<std::int64_t>(engine->GetEngineBlockSize())) {
            retries = -1;
            break;
        }
        if (--retries <= 0)
            break;
    }
    return retries;
}

// Only the guard that finds the depth at 1 does the closing work, and the resync comes before the
// rebuild, both still under the lock. Nested guards just count down.
void CTopologyManager::ReleaseGuard(GuardWords& words) {
    if (!words.active)
        return;
    if (m_editDepth.load() != 1) {
        m_editDepth.fetch_sub(1);
        return;
    }
    IRenderEngine* engine = GetGuardRenderEngine();
    if (words.renderStateSeen == IRenderEngine::kRunRunning && IsCurrentTopology()) {
        // Read before Resync, which clears the pending position.
        const bool relocating = GetPendingRelocate() != NO_RELOCATE;
        const std::int32_t retries = Resync(words);
        if (words.reason & TOPO_EDIT_REBUILD)
            RebuildGraphWith(words.sourcePlayingSeen, FALSE);
        if (engine->DevicesOutOfStep() || retries <= 0)
            engine->StopForEdit();
        if (relocating)
            engine->NotifyRelocated();
    }
    if (words.locked) {
        m_lock.Leave();
        words.locked = 0;
    }
    // Lowered last: a guard opened during the resync or rebuild sees a depth above 1, so it
    // neither enters the lock again nor starts a resync of its own.
    m_editDepth.fetch_sub(1);
}

// ---- Holds

BOOL CTopologyManager::NeedsNoHold(std::int32_t /*trackIndex*/, std::int32_t /*side*/) {
    // A source that does not stream needs no hold to keep it quiet.
    BOOL playing = FALSE;
    // Without a source the flag stays FALSE, and the answer is that no hold is needed.
    if (m_source)
        m_source->GetState(&playing);
    return playing ? FALSE : TRUE;
}

// Succeeds with a null hold when the graph has no source, so callers must test the pointer before
// releasing it.
HRESULT CTopologyManager::HoldSource(std::int32_t /*trackIndex*/, std::int32_t /*side*/,
                                     IUnknown** hold) {
    if (!hold)
        return ReportAudioError(E_INVALIDARG);
    *hold = nullptr;
    if (!m_source)
        return S_OK;
    CSourceHold* made = new (std::nothrow) CSourceHold(m_holds);
    if (!made)
        return ReportAudioError(E_OUTOFMEMORY);
    // Raised only once the hold exists, so a failed allocation leaves no count behind. The hold's
    // last Release lowers it.
    m_holds->fetch_add(1);
    *hold = made;
    return S_OK;
}

// ---- Chase

bool CTopologyManager::SamplesToTicks(std::int32_t samples, std::uint32_t rate,
                                      std::int64_t* ticks) {
    // On false the ticks are not written, and Resync then leaves the effects and synths where they
    // are.
    if (!m_document || rate == 0)
        return false;
    IAutomationDoc* automation = nullptr;
    if (FAILED(m_document->GetAutomationDoc(&automation)) || !automation)
        return false;
    ITimeConvert* converter = nullptr;
    const HRESULT hr = automation->GetTimeServer(&converter);
    // Released before the result is tested, so that no path keeps the document's reference.
    automation->Release();
    if (FAILED(hr) || !converter)
        return false;
    const double seconds = static_cast<double>(samples) / static_cast<double>(rate);
    // The converter answers in fixed point with 16 fraction bits. Below, 0x28000, which is 2.5
    // ticks, rounds up to 3, and 0x27FFF rounds down to 2.
    const std::int64_t uticks = converter->ToUTicks(seconds, 0.0);
    converter->Release();
    // Whole ticks, rounded: the fraction is 16 bits.
    *ticks = (uticks + 0x8000) >> 16;
    return true;
}

void CTopologyManager::ChaseBusEffects(std::int64_t ticks) {
    for (auto& entry : m_buses) {
        // A bus that hears nothing has nothing to catch up with.
        if (!entry.second || entry.second->AnyInputEnabled() == 0)
            continue;
        if (IBusEffectsChain* chain = entry.second->GetChainQueries())
            chain->ChaseTo(ticks);
    }
}

// ---- Names, saved form and surround

HRESULT CTopologyManager::GetBusName(std::int32_t id, std::u16string* name) {
    // A name given to the bus wins. Otherwise one is built from a text for its kind and its
    // one-based position, cut to 32 characters. If that cannot be built, the name stays empty and
    // the call still succeeds.
    if (!name)
        return ReportAudioError(E_POINTER);
    CAudioBus* bus = FindBus(id);
    if (!bus)
        return ReportAudioError(E_INVALIDARG);
    CString own;
    bus->GetName(&own);
    *name = own.str();
    if (!name->empty())
        return S_OK;
    // The built name is not stored in the bus, so it follows the order: a bus moved from position
    // 0 to 2 changes its number from 1 to 3.
    const std::uint32_t textId = bus->GetKind() == IAudioBus::kTrackBus ? kTrackBusNameId
                                 : bus->IsSurround() == S_OK          ? kSurroundBusNameId
                                                                      : kOutputBusNameId;
    std::int32_t position = 0;
    if (FAILED(GetBusIndex(static_cast<std::int32_t>(bus->GetKind()), id, &position)))
        return S_OK;
    const std::u16string* format = resources::strings().find(textId);
    if (!format)
        return S_OK;
    CString text;
    text.Format(format->c_str(), position + 1);
    *name = text.str().substr(0, 32);
    return S_OK;
}

// The object is a member of the manager, so the pointer must not be used after the manager is
// gone, whatever references are held.
HRESULT CTopologyManager::GetPersist(IPersistStreamInit** persist) {
    if (!persist)
        return E_INVALIDARG;
    *persist = &m_persist;
    m_persist.AddRef();
    return S_OK;
}

// The layout is kept even if applying it fails part way. Surround buses and renderers made later
// take it from here.
HRESULT CTopologyManager::SetSurroundConfig(const CSurroundConfig* config) {
    if (!config)
        return E_INVALIDARG;
    m_surround = *config;
    return ApplySurroundConfig();
}

// One guard spans the whole walk, so a running graph is not heard with some nodes on the old
// layout. The first node that refuses ends it.
HRESULT CTopologyManager::ApplySurroundConfig() {
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    for (std::int32_t kind = 0; kind < kListCount; ++kind) {
        // A copy: applying never changes the lists, but stays safe if it did.
        const std::vector<std::uint32_t> ids = m_lists[static_cast<std::size_t>(kind)];
        for (std::uint32_t id : ids) {
            CAudioBus* bus = FindBus(static_cast<std::int32_t>(id));
            if (!bus)
                return ReportAudioError(E_INVALIDARG);
            const HRESULT hr = bus->ApplySurroundConfig(&m_surround);
            if (FAILED(hr))
                return hr;
        }
    }
    if (m_hwRenderer) {
        const HRESULT hr = m_hwRenderer->SetSurroundConfig(&m_surround);
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    return S_OK;
}

// ---- Renderers

HRESULT CTopologyManager::GetRendererCount(std::uint32_t* count) {
    if (!count)
        return ReportAudioError(E_INVALIDARG);
    *count = static_cast<std::uint32_t>(m_renderers.size());
    return S_OK;
}

// Kind 1 makes nothing: it answers the present hardware renderer, which may be null with a success
// code. Kinds 2 to 4 are built by the installed maker and registered here, and they live until
// RemoveRenderer deletes them.
HRESULT CTopologyManager::CreateRenderer(std::uint32_t kind, IAudioRenderer** renderer) {
    if (!renderer)
        return ReportAudioError(E_INVALIDARG);
    if (kind < 1 || kind > 4)
        return E_NOTIMPL;
    IAudioRenderer* made = nullptr;
    if (kind == 1) {
        made = m_hwRenderer;
    } else {
        const FileRendererMaker maker = g_fileRendererMaker.load();
        if (!maker)
            return ReportAudioError(E_NOTIMPL);
        IFileRendererNode* node = nullptr;
        HRESULT hr = maker(kind, &node);
        if (FAILED(hr))
            return ReportAudioError(hr);
        std::unique_ptr<IFileRendererNode> file(node);
        auto* asRenderer = dynamic_cast<IAudioRenderer*>(node);
        if (!asRenderer || !dynamic_cast<CAudioProcessor*>(node))
            return ReportAudioError(E_UNEXPECTED);
        // The id the counter will hand out next (never 2047), consumed once
        // the renderer is registered under it.
        std::uint32_t id = 0;
        AllocNodeId(&id, FALSE);
        file->SetRendererId(static_cast<std::int32_t>(id));
        hr = file->SetOutputTarget(&m_surround);
        // Only the MP3 renderer's binding decides; the others render stereo
        // or their own layout without it.
        if (kind == 3 && FAILED(hr))
            return ReportAudioError(hr);
        try {
            if (!m_renderers.emplace(static_cast<std::int32_t>(id), asRenderer).second)
                return ReportAudioError(E_UNEXPECTED);
        } catch (const std::bad_alloc&) {
            return ReportAudioError(E_OUTOFMEMORY);
        }
        AllocNodeId(&id, TRUE);
        ++m_fileRendererCount;
        // From here the registry is responsible for the node; on each earlier return the
        // unique_ptr deletes it.
        file.release();
        made = asRenderer;
    }
    *renderer = made;
    if (made)
        made->SetSampleRate(m_sampleRate);
    return S_OK;
}

// Positions follow the registry's iteration order and may shift when a renderer is added or
// removed; the id is the lasting name.
HRESULT CTopologyManager::GetRendererByIndex(std::uint32_t position, IAudioRenderer** renderer) {
    if (!renderer || position >= m_renderers.size())
        return ReportAudioError(E_INVALIDARG);
    auto it = m_renderers.begin();
    std::advance(it, position);
    *renderer = it->second;
    return S_OK;
}

HRESULT CTopologyManager::GetRenderer(std::int32_t id, IAudioRenderer** renderer) {
    if (!renderer)
        return E_INVALIDARG;
    const auto it = m_renderers.find(id);
    if (it == m_renderers.end())
        return E_INVALIDARG;
    *renderer = it->second;
    return S_OK;
}

// Null for an unknown id and also for a renderer that is not a CAudioProcessor. CreateBus uses it
// to refuse an id that a renderer holds.
CAudioProcessor* CTopologyManager::GetRendererProcessor(std::int32_t id) {
    const auto it = m_renderers.find(id);
    return it == m_renderers.end() ? nullptr : dynamic_cast<CAudioProcessor*>(it->second);
}

// The registry stores plain pointers, so the object is deleted here by hand before its entry is
// erased. Routes are cut first, while the id still resolves, and a failure in that does not stop
// the removal.
HRESULT CTopologyManager::RemoveRenderer(std::int32_t id) {
    const auto it = m_renderers.find(id);
    if (it == m_renderers.end())
        return E_INVALIDARG;
    DisconnectNode(id);
    IAudioRenderer* renderer = it->second;
    const std::uint32_t kind = renderer ? renderer->GetRendererType() : 0;
    if (kind == 1) {
        if (renderer == m_hwRenderer) {
            // Cleared before the delete, so the manager never holds a pointer to a destroyed
            // renderer.
            m_hwRenderer = nullptr;
            delete static_cast<CHwRenderer*>(renderer);
        }
    } else if (kind >= 2 && kind <= 4) {
        auto* node = dynamic_cast<IFileRendererNode*>(renderer);
        if (!node)
            return E_UNEXPECTED;
        delete node;
        if (m_fileRendererCount > 0)
            --m_fileRendererCount;
    } else {
        // A null entry or an unlisted kind stays registered; the destructor handles this refusal
        // by dropping the entry.
        return E_NOTIMPL;
    }
    m_renderers.erase(id);
    return S_OK;
}

// S_FALSE means the renderer was already there, and its output buses are then left as they are. A
// new one gets its buses at once.
HRESULT CTopologyManager::EnsureHardwareRenderer() {
    if (m_hwRenderer)
        return S_FALSE;
    // Through the counter's own rule: 2047 is the special track's bus id.
    std::uint32_t id = 0;
    AllocNodeId(&id, TRUE);
    const HRESULT hr = InstallHardwareRenderer(id);
    return FAILED(hr) ? hr : SyncOutputBuses();
}

HRESULT CTopologyManager::InstallHardwareRenderer(std::uint32_t id) {
    CHwRenderer* made = nullptr;
    HRESULT hr = CHwRenderer::Create(&made);
    if (FAILED(hr))
        return ReportAudioError(hr);
    std::unique_ptr<CHwRenderer> owned(made);
    hr = owned->SetSurroundConfig(&m_surround);
    if (FAILED(hr))
        return ReportAudioError(hr);
    try {
        // The map stores a borrowed pointer while the unique_ptr still owns the renderer. No
        // return lies between a successful insert and the release below, so the entry cannot be
        // left pointing at a destroyed object.
        if (!m_renderers.emplace(static_cast<std::int32_t>(id), owned.get()).second)
            return ReportAudioError(E_UNEXPECTED);
    } catch (const std::bad_alloc&) {
        return ReportAudioError(E_OUTOFMEMORY);
    }
    owned->SetNodeId(id);
    owned->SetSampleRate(m_sampleRate);
    m_hwRenderer = owned.release();
    return S_OK;
}

// Gives each input of the hardware renderer, except the surround one, an output bus that feeds it
// and bears its name. Inputs already fed keep their bus and are only renamed, so running this
// again adds no second bus.
HRESULT CTopologyManager::SyncOutputBuses() {
    if (!m_hwRenderer)
        return ReportAudioError(E_UNEXPECTED);
    const std::int32_t rendererId = static_cast<std::int32_t>(m_hwRenderer->GetRendererId());
    const std::uint32_t inputs = m_hwRenderer->InputCount();
    for (std::uint32_t i = 0; i < inputs; ++i) {
        const CHwRendererInput* input = m_hwRenderer->Input(i);
        if (!input || input->kind == CHwRendererInput::kSurround)
            continue;
        WCHAR name[kNameCapacity] = {};
        // Input 0 is the main output, named from the string table. The device outputs are numbered
        // from 0 after it, so input 3 takes the name of output 2.
        if (i == 0) {
            const std::u16string* text = resources::strings().find(kMainOutputNameId);
            if (!text)
                return ReportAudioError(E_FAIL);
            // At most 1023 characters are copied, so the last element of the zeroed buffer remains
            // as the terminator.
            const std::size_t length = std::min<std::size_t>(text->size(), kNameCapacity - 1);
            std::copy_n(text->begin(), length, name);
        } else {
            const HRESULT hr = GetGraphEngineValues().GetOutputName(i - 1, name, kNameCapacity);
            if (FAILED(hr))
                return ReportAudioError(hr);
            name[kNameCapacity - 1] = 0;
        }
        std::int32_t inputId = 0;
        HRESULT hr = m_hwRenderer->GetInputId(i, &inputId);
        if (FAILED(hr))
            return ReportAudioError(hr);
        std::int32_t feeder = 0;
        std::int32_t feederStream = 0;
        IAudioBus* bus = nullptr;
        // A failure here means that nothing feeds the input yet.
        if (FAILED(GetConnection(rendererId, inputId, &feeder, &feederStream))) {
            std::uint32_t busId = 0;
            AllocNodeId(&busId, TRUE);
            hr = CreateBus(IAudioBus::kOutputBus, static_cast<std::int32_t>(busId), 0, &bus);
            if (FAILED(hr))
                return hr;
            std::int32_t outputId = 0;
            hr = FindBus(static_cast<std::int32_t>(busId))->GetOutputId(0, &outputId);
            if (SUCCEEDED(hr))
                hr = Connect(static_cast<std::int32_t>(busId), outputId, rendererId, inputId);
            if (FAILED(hr))
                return ReportAudioError(hr);
        } else {
            hr = GetBus(feeder, &bus);
            if (FAILED(hr))
                return ReportAudioError(hr);
        }
        hr = FindBus(bus->GetId())->SetName(name);
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    std::int32_t surroundId = 0;
    std::int32_t feeder = 0;
    std::int32_t feederStream = 0;
    // The main bus is whichever bus feeds the surround input. If none does, the present value is
    // left alone.
    if (m_hwRenderer->GetSurroundInputId(&surroundId) == S_OK &&
        SUCCEEDED(GetConnection(rendererId, surroundId, &feeder, &feederStream))) {
        if (CAudioBus* main = FindBus(feeder))
            m_mainBus = main;
    }
    return S_OK;
}

// ---- Meters

HRESULT CTopologyManager::GetMeterSource(std::int32_t busId, std::uint32_t point,
                                         CVUMeterServer** server) {
    // Finds the meter for a measuring point of a bus: 0 at its own output, 1 and 2 at the far end
    // of its first output, 3 at the track's stream in the source.
    if (!server)
        return E_INVALIDARG;
    if (m_chaseSuspend.load() != 0)
        return E_ACCESSDENIED;
    *server = nullptr;
    CAudioBus* bus = FindBus(busId);
    if (!bus)
        return E_INVALIDARG;
    CVUMeterServer* found = nullptr;
    // An output bus answers points 1 and 2 with its own output meter as well, instead of following
    // its route.
    if (point == 0 || ((point == 1 || point == 2) && bus->GetKind() == IAudioBus::kOutputBus)) {
        found = bus->GetOutputMeter(0);
    } else if (point == 1 || point == 2) {
        std::int32_t outputId = 0;
        HRESULT hr = bus->GetOutputId(0, &outputId);
        if (FAILED(hr))
            return hr;
        std::int32_t farNode = 0;
        std::int32_t farStream = 0;
        if (FAILED(GetConnection(busId, outputId, &farNode, &farStream)))
            return kNotConnected;
        std::int32_t farKind = 0;
        hr = GetNode(farNode, nullptr, &farKind);
        if (FAILED(hr))
            return hr;
        std::uint32_t position = 0;
        // A target bus keeps two meters for each input, and the point picks between them; the
        // hardware renderer has one, so points 1 and 2 give the same meter there.
        if (CAudioBus* target = farKind == kNodeBus ? FindBus(farNode) : nullptr) {
            hr = target->GetInputIndex(farStream, &position);
            if (FAILED(hr))
                return hr;
            found = target->GetInputMeter(position, point == 1 ? 1 : 0);
        } else if (m_hwRenderer && farKind == kNodeRenderer &&
                   farNode == static_cast<std::int32_t>(m_hwRenderer->GetRendererId())) {
            hr = m_hwRenderer->GetInputIndex(farStream, &position);
            if (FAILED(hr))
                return hr;
            found = m_hwRenderer->GetInputMeter(position);
        } else {
            return E_UNEXPECTED;
        }
    } else if (point == 3) {
        if (bus->GetKind() != IAudioBus::kTrackBus)
            return E_NOTIMPL;
        // The track bus's id is its track's: the meter of that track's stream.
        found = m_source ? m_source->GetTrackMeter(busId) : nullptr;
    } else {
        return E_NOTIMPL;
    }
    *server = found;
    // Success promises a server that is not null, which is why CreateMeter and the calls after it
    // use the pointer untested.
    return found ? S_OK : E_FAIL;
}

HRESULT CTopologyManager::CreateMeter(std::int32_t busId, std::uint32_t point, IVUMeter** meter) {
    if (!meter)
        return E_INVALIDARG;
    // Asked here although GetMeterSource asks again: a refusal during suspension is expected, and
    // returning now keeps it from going through ReportAudioError.
    if (m_chaseSuspend.load() != 0)
        return E_ACCESSDENIED;
    *meter = nullptr;
    CVUMeterServer* server = nullptr;
    const HRESULT hr = GetMeterSource(busId, point, &server);
    if (FAILED(hr))
        return ReportAudioError(hr);
    return server->CreateClient(meter);
}

HRESULT CTopologyManager::GetMeter(std::int32_t nodeId, std::uint32_t point, IVUMeter** meter) {
    if (!meter)
        return E_POINTER;
    *meter = nullptr;
    // A graph waiting for its rebuild may drop the meter's node at any moment.
    if (m_rebuildPending.load())
        return E_ACCESSDENIED;
    return CreateMeter(nodeId, point, meter);
}

HRESULT CTopologyManager::GetMeterHistory(std::int32_t busId, std::uint32_t point,
                                          IVUMeterHistory** history) {
    if (!history)
        return E_INVALIDARG;
    if (m_chaseSuspend.load() != 0)
        return E_ACCESSDENIED;
    *history = nullptr;
    CVUMeterServer* server = nullptr;
    const HRESULT hr = GetMeterSource(busId, point, &server);
    if (FAILED(hr))
        return ReportAudioError(hr);
    return server->QueryInterface(platform::com::uuidof<IVUMeterHistory>(),
                                  reinterpret_cast<void**>(history));
}

// A meter that cannot be found counts as inactive. Both answers are success codes, so compare with
// S_OK; SUCCEEDED would be true either way.
HRESULT CTopologyManager::IsMeterActive(std::int32_t busId, std::uint32_t point) {
    CVUMeterServer* server = nullptr;
    if (FAILED(GetMeterSource(busId, point, &server)) || !server)
        return S_FALSE;
    return server->IsActive() ? S_OK : S_FALSE;
}

HRESULT CTopologyManager::SetMeterLookupMode(std::int32_t busId, std::uint32_t point,
                                             std::uint32_t mode) {
    CVUMeterServer* server = nullptr;
    HRESULT hr = GetMeterSource(busId, point, &server);
    if (FAILED(hr))
        return ReportAudioError(hr);
    hr = server->SetLookupMode(static_cast<std::int32_t>(mode));
    return FAILED(hr) ? ReportAudioError(hr) : hr;
}

// Visits the source, then the hardware renderer, then the buses, and stops at the first failure,
// leaving the later nodes untouched.
HRESULT CTopologyManager::ForEachMeteredNode(const std::function<HRESULT(CAudioSource*)>& source,
                                             const std::function<HRESULT(CHwRenderer*)>& renderer,
                                             const std::function<HRESULT(CAudioBus*)>& bus) {
    // The source's track meters come first. Meters are prepared only once
    // the hardware renderer exists.
    if (!m_source || !m_hwRenderer)
        return ReportAudioError(E_UNEXPECTED);
    HRESULT hr = source(m_source.get());
    if (FAILED(hr))
        return ReportAudioError(hr);
    hr = renderer(m_hwRenderer);
    if (FAILED(hr))
        return ReportAudioError(hr);
    for (auto& entry : m_buses) {
        if (!entry.second)
            continue;
        hr = bus(entry.second.get());
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    return S_OK;
}

// The source's meters are released here, while the renderer and buses refresh theirs in place.
HRESULT CTopologyManager::RefreshGraphMeterFormats() {
    return ForEachMeteredNode(
        [](CAudioSource* s) {
            s->ReleaseMeters();
            return S_OK;
        },
        [](CHwRenderer* r) { return r->RefreshMeterFormats(); },
        [](CAudioBus* b) { return b->RefreshMeterFormats(); });
}

HRESULT CTopologyManager::ResetGraphMeterAccumulators() {
    return ForEachMeteredNode([](CAudioSource* s) { return s->ResetMeterAccumulators(); },
                              [](CHwRenderer* r) { return r->ResetMeterAccumulators(); },
                              [](CAudioBus* b) { return b->ResetMeters(); });
}

// Does the same resets as ResetGraphMeterAccumulators, but accepts a graph that has no source or
// hardware renderer yet.
HRESULT CTopologyManager::ResetNodes() {
    HRESULT hr = m_source ? m_source->ResetMeterAccumulators() : S_OK;
    if (SUCCEEDED(hr) && m_hwRenderer)
        hr = m_hwRenderer->ResetMeterAccumulators();
    for (auto it = m_buses.begin(); SUCCEEDED(hr) && it != m_buses.end(); ++it)
        if (it->second)
            hr = it->second->ResetMeters();
    return FAILED(hr) ? ReportAudioError(hr) : S_OK;
}

// ---- Whole-graph queries

HRESULT CTopologyManager::CountEffects(std::uint32_t* total) {
    if (!total)
        return ReportAudioError(E_INVALIDARG);
    // Adds to the value passed in, so the caller must set it first; CountLoopStreams, by contrast,
    // overwrites its output.
    for (auto& entry : m_buses) {
        if (entry.second)
            *total += entry.second->CountChainEffects();
    }
    return S_OK;
}

HRESULT CTopologyManager::CountLoopStreams(std::uint32_t* count) {
    if (!count)
        return ReportAudioError(E_INVALIDARG);
    // Counts the source's streams of kind 1 and steps over empty slots. A graph without a source
    // has none.
    std::uint32_t loops = 0;
    if (m_source) {
        for (std::int32_t i = 0; i < m_source->GetStreamCount(); ++i) {
            const CBaseAudioStream* stream = m_source->GetStream(i);
            if (stream != nullptr && stream->GetKind() == 1)
                ++loops;
        }
    }
    *count = loops;
    return S_OK;
}

BOOL CTopologyManager::HasNoSoftSynthEffects() {
    for (auto& entry : m_buses) {
        IBusEffectsChain* chain = entry.second ? entry.second->GetChainQueries() : nullptr;
        if (chain && chain->HasSoftSynth())
            return FALSE;
    }
    return TRUE;
}

HRESULT CTopologyManager::ReleaseBusEntryBuffers(CAudioBus* bus) {
    return bus ? bus->ReleaseHeldSamples() : S_OK;
}

// Gives back the samples held by buses and the hardware renderer. S_FALSE means nothing was
// released because the graph is in use; it is a success code, so callers that depend on the
// release must test for S_OK.
HRESULT CTopologyManager::ReleaseGraphSamples(std::uint32_t /*unused*/) {
    IRenderEngine* engine = GetGuardRenderEngine();
    // The audio thread may be using the samples of a running current
    // topology that no edit holds.
    if (IsCurrentTopology() && engine->GetRunState() != 0 && m_editDepth.load() <= 0)
        return S_FALSE;
    // The flag makes repeated calls cheap: nothing is walked again until a pause or an edit on the
    // running engine clears it.
    if (m_buffersReleased.load() == 0) {
        for (auto& entry : m_buses)
            ReleaseBusEntryBuffers(entry.second.get());
        if (m_hwRenderer)
            m_hwRenderer->DrainInputs();
        m_buffersReleased.store(1);
    }
    return S_OK;
}

// ---- Edits of other subsystems by node id

HRESULT CTopologyManager::UpdateNode(std::int32_t id, std::int32_t what) {
    if (FAILED(GetNode(id, nullptr, nullptr)))
        return ReportAudioError(E_INVALIDARG);
    // The node itself is not touched. Marking the rebuild as pending is the whole effect, and
    // GetMeter refuses from then on.
    if (what)
        m_rebuildPending.store(true);
    return S_OK;
}

// The output is given by its position in the bus's list, not by its stream id.
HRESULT CTopologyManager::SetOutputStreamWord(std::int32_t id, std::uint32_t output,
                                              std::uint32_t value) {
    CAudioBus* bus = FindBus(id);
    if (!bus || output >= bus->Outputs().size())
        return ReportAudioError(E_INVALIDARG);
    return bus->SetOutputSendWord(output, value);
}

HRESULT CTopologyManager::GetOutputStreamWord(std::int32_t id, std::uint32_t output,
                                              std::uint32_t* value) {
    CAudioBus* bus = FindBus(id);
    if (!value || !bus || output >= bus->Outputs().size())
        return ReportAudioError(E_INVALIDARG);
    return bus->GetOutputSendWord(output, value);
}

// There is one hardware renderer, so 0 is the only valid index. Both outputs are optional, and the
// node is a borrowed pointer.
HRESULT CTopologyManager::GetHardwareOutput(std::uint32_t index, IAudioProcessor** node,
                                            std::int32_t* id) {
    if (index != 0 || !m_hwRenderer)
        return ReportAudioError(E_INVALIDARG);
    if (node)
        *node = m_hwRenderer;
    if (id)
        *id = static_cast<std::int32_t>(m_hwRenderer->GetRendererId());
    return S_OK;
}

HRESULT CTopologyManager::PrepareRemoveNode(std::int32_t id, std::uint32_t /*flags*/) {
    if (FAILED(GetNode(id, nullptr, nullptr)))
        return ReportAudioError(E_INVALIDARG);
    // For a source, renderer or processor node FindBus gives null, and the helper answers S_OK
    // without doing anything.
    return ReleaseBusEntryBuffers(FindBus(id));
}

// Each node has three parts, 0 to 2, each with mode 0 or 1. The entry is made at the first set;
// until then GetNodeScrubMode answers 0.
HRESULT CTopologyManager::SetNodeScrubMode(std::int32_t id, std::int32_t part,
                                           std::int32_t mode) {
    if (part < 0 || part > 2 || mode < 0 || mode > 1 || FAILED(GetNode(id, nullptr, nullptr)))
        return ReportAudioError(E_INVALIDARG);
    try {
        m_scrubModes[id][static_cast<std::size_t>(part)] = static_cast<std::uint32_t>(mode);
    } catch (const std::bad_alloc&) {
        return ReportAudioError(E_OUTOFMEMORY);
    }
    return S_OK;
}

HRESULT CTopologyManager::GetNodeScrubMode(std::int32_t id, std::int32_t part,
                                           std::int32_t* mode) {
    if (!mode || part < 0 || part > 2 || FAILED(GetNode(id, nullptr, nullptr)))
        return ReportAudioError(E_INVALIDARG);
    const auto it = m_scrubModes.find(id);
    *mode = it == m_scrubModes.end()
                ? 0
                : static_cast<std::int32_t>(it->second[static_cast<std::size_t>(part)]);
    return S_OK;
}
