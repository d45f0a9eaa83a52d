#include "model/seq/bus_routing.h"

#include <atomic>
#include <set>
#include <string>
#include <utility>

#include "interfaces/aud_config.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/topology_edit_guard.h"
#include "model/seq/seq_services.h"

namespace {

std::atomic<EngineConfigSource> g_configSource{nullptr};

// Routing changes ask the graph to be rebuilt and resynchronised; sends
// take the ordinary edit reasons.
constexpr std::uint32_t kRouteEditReason = 31;
constexpr std::uint32_t kSendEditReason = TOPO_EDIT_DEFAULT;

constexpr std::int32_t kAuxKind = 0;
constexpr std::int32_t kOutputKind = 2;
constexpr std::int32_t kAllKinds = 3;

HRESULT Processor(ITopologyManager* t, std::int32_t id, IAudioProcessor** node) {
    *node = nullptr;
    HRESULT hr = KeepSeqError(t->GetNode(id, node, nullptr));
    if (SUCCEEDED(hr) && !*node)
        hr = KeepSeqError(E_UNEXPECTED);
    return hr;
}

HRESULT OutputWord(ITopologyManager* t, std::int32_t id, std::uint32_t index, std::int32_t* word) {
    IAudioProcessor* node = nullptr;
    HRESULT hr = Processor(t, id, &node);
    return FAILED(hr) ? hr : KeepSeqError(node->GetOutputId(index, word));
}

bool IsFlagged(IAudioBus* bus) {
    return bus->IsSurround() == S_OK;
}

// Visits each connected input of a bus from the last down, with the node
// that feeds it and that node's output word and index.
template <class Visit>
HRESULT ForEachFeeder(ITopologyManager* t, std::int32_t busId, Visit visit) {
    IAudioProcessor* bus = nullptr;
    HRESULT hr = Processor(t, busId, &bus);
    if (FAILED(hr))
        return hr;
    std::uint32_t count = 0;
    if (FAILED(hr = KeepSeqError(bus->GetInputCount(&count))))
        return hr;
    for (std::uint32_t i = count; i-- > 0;) {
        std::int32_t word = 0, source = 0, sourceOutput = 0;
        if (FAILED(bus->GetInputId(i, &word)) ||
            t->GetConnection(busId, word, &source, &sourceOutput) != S_OK)
            continue;
        IAudioProcessor* node = nullptr;
        std::uint32_t index = 0;
        if (FAILED(t->GetNode(source, &node, nullptr)) || !node ||
            FAILED(node->GetOutputIndex(sourceOutput, &index)))
            continue;
        if (FAILED(hr = visit(source, sourceOutput, index)))
            return hr;
    }
    return S_OK;
}

HRESULT DetachSend(ITopologyManager* t, std::int32_t source, std::int32_t output) {
    HRESULT hr = KeepSeqError(t->Disconnect(source, output));
    return FAILED(hr) ? hr : KeepSeqError(t->RemoveNodeOutput(source, output));
}

HRESULT DetachBusInputsToShared(ITopologyManager* t, std::int32_t busId) {
    IAudioBus* bus = nullptr;
    HRESULT hr = KeepSeqError(t->GetBus(busId, &bus));
    if (FAILED(hr))
        return hr;
    IAudioBus* shared = nullptr;
    if (!bus || !IsFlagged(bus) || t->GetMainBus(&shared) != S_OK || !shared)
        return E_UNEXPECTED;
    const std::int32_t sharedId = shared->GetId();
    return ForEachFeeder(t, busId, [&](std::int32_t source, std::int32_t output, std::uint32_t index) {
        return index == 0 ? AssignTrackOutputBus(t, source, output, sharedId, nullptr)
                          : DetachSend(t, source, output);
    });
}

HRESULT DetachBusInputsToDefault(ITopologyManager* t, std::int32_t busId) {
    return ForEachFeeder(t, busId, [&](std::int32_t source, std::int32_t output, std::uint32_t index) {
        return index == 0 ? RouteToDefaultOutput(t, source, FALSE) : DetachSend(t, source, output);
    });
}

// Cuts every connected output of a node and removes the inputs they used.
HRESULT DisconnectOutputs(ITopologyManager* t, std::int32_t id) {
    IAudioProcessor* node = nullptr;
    HRESULT hr = Processor(t, id, &node);
    if (FAILED(hr))
        return hr;
    std::uint32_t count = 0;
    if (FAILED(hr = KeepSeqError(node->GetOutputCount(&count))))
        return hr;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t word = 0, peer = 0, peerInput = 0;
        if (FAILED(hr = KeepSeqError(node->GetOutputId(i, &word))))
            return hr;
        if (t->GetConnection(id, word, &peer, &peerInput) != S_OK)
            continue;
        if (FAILED(hr = KeepSeqError(t->Disconnect(id, word))) ||
            FAILED(hr = KeepSeqError(t->RemoveNodeInput(peer, peerInput))))
            return hr;
    }
    return S_OK;
}

}  // namespace

IAudConfig* AcquireEngineConfig() {
    const EngineConfigSource source = g_configSource.load();
    return source ? source() : nullptr;
}

void SetStreamCaptureConfigSource(EngineConfigSource source) {
    g_configSource.store(source);
}

// CBusEnum ---------------------------------------------------------------------

HRESULT CBusEnum::Enumerate(std::int32_t sourceId, std::uint32_t flags, std::int32_t keepId) {
    m_items.clear();
    if (!m_topology)
        return E_POINTER;
    ITopologyManager* t = m_topology;
    IAudioProcessor* source = nullptr;
    HRESULT hr = Processor(t, sourceId, &source);
    if (FAILED(hr))
        return hr;

    std::set<std::int32_t> feeding;
    std::uint32_t inputs = 0;
    if (FAILED(hr = KeepSeqError(source->GetInputCount(&inputs))))
        return hr;
    for (std::uint32_t i = 0; i < inputs; ++i) {
        std::int32_t word = 0;
        if (FAILED(hr = KeepSeqError(source->GetInputId(i, &word))) ||
            FAILED(hr = KeepSeqError(t->CollectBusIds(sourceId, word, nullptr, &feeding))))
            return hr;
    }

    std::set<std::int32_t> fed;
    if (flags & kSkipFed) {
        std::uint32_t outputs = 0;
        if (FAILED(hr = KeepSeqError(source->GetOutputCount(&outputs))))
            return hr;
        for (std::uint32_t i = 0; i < outputs; ++i) {
            std::int32_t word = 0, peer = 0;
            if (FAILED(hr = KeepSeqError(source->GetOutputId(i, &word))))
                return hr;
            hr = ConnectedPeer(t, sourceId, word, &peer);
            // An output that feeds nothing has no peer to leave out.
            if (hr == TOPO_E_NOT_CONNECTED)
                continue;
            if (FAILED(hr))
                return KeepSeqError(hr);
            fed.insert(peer);
        }
    }

    const std::int32_t kinds[2] = {(flags & kOutputKindFirst) ? kOutputKind : kAuxKind,
                                   (flags & kOutputKindFirst) ? kAuxKind : kOutputKind};
    for (const std::int32_t kind : kinds) {
        std::uint32_t n = 0;
        if (FAILED(hr = KeepSeqError(t->GetBusCount(&n, kind))))
            return hr;
        for (std::uint32_t j = 0; j < n; ++j) {
            IAudioBus* bus = nullptr;
            if (FAILED(t->GetBusByIndex(j, kind, &bus)) || !bus)
                continue;
            const std::int32_t id = bus->GetId();
            if (feeding.count(id) || id == sourceId || (fed.count(id) && id != keepId))
                continue;
            const bool flagged = IsFlagged(bus);
            if ((!flagged && (flags & kUnflagged)) || (flagged && (flags & kFlagged)))
                m_items.push_back(id);
        }
    }
    return S_OK;
}

HRESULT CBusEnum::GetCount(std::uint32_t* count) const {
    if (!count)
        return E_POINTER;
    *count = static_cast<std::uint32_t>(m_items.size());
    return S_OK;
}

HRESULT CBusEnum::GetItem(std::uint32_t index, CString* name, std::int32_t* id,
                          std::uint32_t* kind) {
    if (index >= m_items.size() || (!name && !id && !kind))
        return E_INVALIDARG;
    const std::int32_t itemId = m_items[index];
    IAudioBus* bus = nullptr;
    HRESULT hr = KeepSeqError(m_topology->GetBus(itemId, &bus));
    if (FAILED(hr))
        return hr;
    if (!bus)
        return KeepSeqError(E_UNEXPECTED);
    if (name) {
        std::u16string text;
        if (FAILED(hr = KeepSeqError(m_topology->GetBusName(itemId, &text))))
            return hr;
        *name = CString(text.c_str());
    }
    if (id)
        *id = itemId;
    if (kind)
        *kind = bus->GetKind();
    return S_OK;
}

BOOL CBusEnum::IsNotListed(std::int32_t id) const {
    for (const std::int32_t item : m_items)
        if (item == id)
            return FALSE;
    return TRUE;
}

// Routing ------------------------------------------------------------------------

HRESULT FindDefaultOutputTarget(ITopologyManager* t, std::int32_t* target) {
    if (!t || !target)
        return E_POINTER;
    IAudioProcessor* hw = nullptr;
    std::int32_t hwId = 0;
    HRESULT hr = KeepSeqError(t->GetHardwareOutput(0, &hw, &hwId));
    if (FAILED(hr))
        return hr;
    if (!hw)
        return KeepSeqError(E_UNEXPECTED);
    IAudioBus* shared = nullptr;
    if (FAILED(hr = KeepSeqError(t->GetMainBus(&shared))))
        return hr;

    std::int32_t taken = -1;
    if (hr == S_OK && shared) {
        std::int32_t word = 0, peer = 0, peerInput = 0;
        if (FAILED(hr = OutputWord(t, shared->GetId(), 0, &word)))
            return hr;
        if (t->GetConnection(shared->GetId(), word, &peer, &peerInput) == S_OK && peer == hwId)
            taken = peerInput;
    }

    std::uint32_t count = 0;
    if (FAILED(hr = KeepSeqError(hw->GetInputCount(&count))))
        return hr;
    std::int32_t choice = -1;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t word = 0;
        if (FAILED(hr = KeepSeqError(hw->GetInputId(i, &word))))
            return hr;
        if (word == taken)
            continue;
        choice = word;
        if (i >= 1)
            break;
    }
    return KeepSeqError(ConnectedPeer(t, hwId, choice, target));
}

namespace {

// Gives the target a new input and joins the output to it. When the
// topology refuses the connection (a cycle, say) the input is taken back, so
// a failed routing leaves no unfed input behind on the target.
HRESULT ConnectToNewInput(ITopologyManager* t, std::int32_t nodeId, std::int32_t stream,
                          std::int32_t targetId, std::int32_t* targetInput) {
    std::int32_t input = 0;
    HRESULT hr = KeepSeqError(t->AddNodeInput(targetId, &input));
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = KeepSeqError(t->Connect(nodeId, stream, targetId, input)))) {
        t->RemoveNodeInput(targetId, input);
        return hr;
    }
    if (targetInput)
        *targetInput = input;
    return S_OK;
}

}  // namespace

HRESULT AssignTrackOutputBus(ITopologyManager* t, std::int32_t nodeId, std::int32_t stream,
                             std::int32_t targetId, std::int32_t* targetInput) {
    if (!t)
        return E_POINTER;
    CTopologyEditGuard guard(t, kRouteEditReason);
    std::int32_t peer = 0, peerInput = 0;
    HRESULT hr = t->GetConnection(nodeId, stream, &peer, &peerInput);
    if (hr == S_OK) {
        if (peer == targetId) {
            if (targetInput)
                *targetInput = peerInput;
            return S_FALSE;
        }
        // An unknown target is refused before the current route is cut, so
        // a failed reassignment leaves the output where it was.
        IAudioProcessor* target = nullptr;
        std::int32_t targetKind = 0;
        if (FAILED(hr = KeepSeqError(t->GetNode(targetId, &target, &targetKind))))
            return hr;
        if (FAILED(hr = KeepSeqError(t->Disconnect(nodeId, stream))) ||
            FAILED(hr = KeepSeqError(t->RemoveNodeInput(peer, peerInput))))
            return hr;
    } else if (hr != TOPO_E_NOT_CONNECTED) {
        return KeepSeqError(FAILED(hr) ? hr : E_UNEXPECTED);
    } else {
        peer = -1;
    }
    if (FAILED(hr = ConnectToNewInput(t, nodeId, stream, targetId, targetInput))) {
        // A refused target: the output goes back to the bus it fed.
        if (peer >= 0)
            ConnectToNewInput(t, nodeId, stream, peer, nullptr);
        return hr;
    }
    return S_OK;
}

HRESULT RouteToDefaultOutput(ITopologyManager* t, std::int32_t nodeId, BOOL onlyIfUnconnected) {
    if (!t)
        return E_POINTER;
    std::int32_t output = 0;
    HRESULT hr = OutputWord(t, nodeId, 0, &output);
    if (FAILED(hr))
        return hr;
    if (onlyIfUnconnected && ConnectedPeer(t, nodeId, output, nullptr) == S_OK)
        return S_OK;
    IAudioBus* bus = nullptr;
    if (SUCCEEDED(t->GetBus(nodeId, &bus)) && bus &&
        bus->GetKind() == static_cast<std::uint32_t>(kOutputKind))
        return E_INVALIDARG;
    std::int32_t target = 0;
    if (FAILED(hr = FindDefaultOutputTarget(t, &target)))
        return hr;
    return AssignTrackOutputBus(t, nodeId, output, target, nullptr);
}

HRESULT CopyOutputRouting(ITopologyManager* t, std::int32_t fromId, std::int32_t toId) {
    if (!t)
        return E_POINTER;
    std::int32_t fromOutput = 0, toOutput = 0, peer = 0;
    HRESULT hr = OutputWord(t, fromId, 0, &fromOutput);
    if (FAILED(hr))
        return hr;
    hr = ConnectedPeer(t, fromId, fromOutput, &peer);
    if (hr == TOPO_E_NOT_CONNECTED)
        return S_FALSE;
    if (FAILED(hr))
        return KeepSeqError(hr);
    if (FAILED(hr = OutputWord(t, toId, 0, &toOutput)))
        return hr;
    return AssignTrackOutputBus(t, toId, toOutput, peer, nullptr);
}

HRESULT CreateBusNode(ITopologyManager* t, std::int32_t kind, std::uint32_t flags,
                      std::int32_t* id, IAudioBus** bus) {
    if (!t || !id)
        return E_INVALIDARG;
    std::uint32_t newId = 0;
    HRESULT hr = KeepSeqError(t->AllocNodeId(&newId, TRUE));
    if (FAILED(hr))
        return hr;
    IAudioBus* made = nullptr;
    if (FAILED(
            hr = KeepSeqError(t->CreateBus(kind, static_cast<std::int32_t>(newId), flags, &made))))
        return hr;
    *id = static_cast<std::int32_t>(newId);
    if (bus)
        *bus = made;
    if (kind != kAuxKind)
        return S_OK;
    if (FAILED(hr = RouteToDefaultOutput(t, *id, FALSE)))
        return hr;
    IAudioBus* shared = nullptr;
    if ((flags & 2) && SUCCEEDED(KeepSeqError(t->EnsureMainBus(&shared))) && shared) {
        std::int32_t output = 0;
        if (FAILED(hr = OutputWord(t, *id, 0, &output)))
            return hr;
        hr = AssignTrackOutputBus(t, *id, output, shared->GetId(), nullptr);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT DeleteBusNode(ITopologyManager* t, std::int32_t busId) {
    if (!t)
        return E_POINTER;
    IAudioBus* bus = nullptr;
    HRESULT hr = KeepSeqError(t->GetBus(busId, &bus));
    if (FAILED(hr))
        return hr;
    if (!bus)
        return KeepSeqError(E_UNEXPECTED);
    if (FAILED(hr = KeepSeqError(t->PrepareRemoveNode(busId, 0))))
        return hr;
    const bool flagged = IsFlagged(bus);
    hr = flagged ? DetachBusInputsToShared(t, busId) : DetachBusInputsToDefault(t, busId);
    if (FAILED(hr) || FAILED(hr = DisconnectOutputs(t, busId)))
        return hr;
    if (flagged) {
        std::uint32_t n = 0;
        if (FAILED(hr = KeepSeqError(t->GetBusCount(&n, kAuxKind))))
            return hr;
        int flaggedAux = 0;
        for (std::uint32_t j = 0; j < n && flaggedAux < 2; ++j) {
            IAudioBus* aux = nullptr;
            if (SUCCEEDED(t->GetBusByIndex(j, kAuxKind, &aux)) && aux && IsFlagged(aux))
                ++flaggedAux;
        }
        IAudioBus* shared = nullptr;
        if (flaggedAux < 2 && t->GetMainBus(&shared) == S_OK && shared) {
            const std::int32_t sharedId = shared->GetId();
            // Nothing may stay routed to or from the main bus once it goes.
            if (FAILED(hr = DetachBusInputsToDefault(t, sharedId)) ||
                FAILED(hr = DisconnectOutputs(t, sharedId)) ||
                FAILED(hr = KeepSeqError(t->DeleteBus(sharedId))))
                return hr;
        }
    }
    return KeepSeqError(t->DeleteBus(busId));
}

// Combined numbering -----------------------------------------------------------------

HRESULT GetBusAtIndex(ITopologyManager* t, std::uint32_t index, std::int32_t* id,
                      std::uint32_t* kind, BOOL kindZeroFirst) {
    if (!t || !id)
        return E_POINTER;
    const std::int32_t first = kindZeroFirst ? kAuxKind : kOutputKind;
    const std::int32_t second = kindZeroFirst ? kOutputKind : kAuxKind;
    std::uint32_t firstCount = 0, secondCount = 0;
    HRESULT hr = KeepSeqError(t->GetBusCount(&firstCount, first));
    if (FAILED(hr) || FAILED(hr = KeepSeqError(t->GetBusCount(&secondCount, second))))
        return hr;
    IAudioBus* bus = nullptr;
    if (index < firstCount)
        hr = t->GetBusByIndex(index, first, &bus);
    else if (index - firstCount < secondCount)
        hr = t->GetBusByIndex(index - firstCount, second, &bus);
    else
        return E_INVALIDARG;
    if (FAILED(hr) || !bus)
        return E_INVALIDARG;
    *id = bus->GetId();
    if (kind)
        *kind = bus->GetKind();
    return S_OK;
}

HRESULT GetBusIndex(ITopologyManager* t, std::int32_t busId, std::uint32_t* index,
                    BOOL kindZeroFirst) {
    if (!t || !index)
        return E_POINTER;
    const std::int32_t first = kindZeroFirst ? kAuxKind : kOutputKind;
    const std::int32_t second = kindZeroFirst ? kOutputKind : kAuxKind;
    std::int32_t position = 0;
    if (SUCCEEDED(t->GetBusIndex(first, busId, &position))) {
        *index = static_cast<std::uint32_t>(position);
        return S_OK;
    }
    if (FAILED(t->GetBusIndex(second, busId, &position)))
        return E_INVALIDARG;
    std::uint32_t firstCount = 0;
    HRESULT hr = KeepSeqError(t->GetBusCount(&firstCount, first));
    if (FAILED(hr))
        return hr;
    *index = firstCount + static_cast<std::uint32_t>(position);
    return S_OK;
}

// Sends ------------------------------------------------------------------------------

HRESULT AddSend(ITopologyManager* t, std::int32_t nodeId, IAudioBus* target, std::int32_t kind,
                std::uint32_t flags, std::int32_t* newOutput, std::int32_t* targetInput) {
    if (!t)
        return E_POINTER;
    CTopologyEditGuard guard(t, kSendEditReason);
    std::int32_t targetId = 0;
    HRESULT hr = S_OK;
    if (!target) {
        if (FAILED(hr = CreateBusNode(t, kind, flags | 1, &targetId, nullptr)))
            return hr;
    } else {
        targetId = target->GetId();
    }
    std::int32_t output = 0, input = 0;
    if (FAILED(hr = KeepSeqError(t->AddNodeOutput(nodeId, &output))))
        return hr;
    if (FAILED(hr = ConnectToNewInput(t, nodeId, output, targetId, &input))) {
        t->RemoveNodeOutput(nodeId, output);
        return hr;
    }
    if (FAILED(hr = KeepSeqError(t->UpdateNode(nodeId, 1))) ||
        FAILED(hr = KeepSeqError(t->UpdateNode(targetId, 1))))
        return hr;
    IAudioProcessor* node = nullptr;
    std::uint32_t index = 0;
    if (FAILED(hr = Processor(t, nodeId, &node)) ||
        FAILED(hr = KeepSeqError(node->GetOutputIndex(output, &index))) ||
        FAILED(hr = KeepSeqError(t->SetOutputStreamWord(nodeId, index, 0))))
        return hr;
    if (newOutput)
        *newOutput = output;
    if (targetInput)
        *targetInput = input;
    return S_OK;
}

HRESULT RemoveSend(ITopologyManager* t, std::int32_t nodeId, std::int32_t output) {
    if (!t)
        return E_POINTER;
    CTopologyEditGuard guard(t, kSendEditReason);
    std::int32_t peer = 0, peerInput = 0;
    HRESULT hr;
    if (FAILED(hr = KeepSeqError(t->GetConnection(nodeId, output, &peer, &peerInput))) ||
        FAILED(hr = KeepSeqError(t->Disconnect(nodeId, output))) ||
        FAILED(hr = KeepSeqError(t->RemoveNodeOutput(nodeId, output))) ||
        FAILED(hr = KeepSeqError(t->RemoveNodeInput(peer, peerInput))))
        return hr;
    return S_OK;
}

HRESULT MoveSend(ITopologyManager* t, std::int32_t nodeId, std::int32_t output,
                 std::int32_t newTargetId) {
    if (!t)
        return E_POINTER;
    CTopologyEditGuard guard(t, kSendEditReason);
    std::int32_t peer = 0, peerInput = 0;
    HRESULT hr;
    if (FAILED(hr = KeepSeqError(t->GetConnection(nodeId, output, &peer, &peerInput))) ||
        FAILED(hr = KeepSeqError(t->Disconnect(peer, peerInput))) ||
        FAILED(hr = KeepSeqError(t->RemoveNodeInput(peer, peerInput))))
        return hr;
    if (FAILED(hr = ConnectToNewInput(t, nodeId, output, newTargetId, nullptr))) {
        // A refused move keeps the send on the bus it fed.
        ConnectToNewInput(t, nodeId, output, peer, nullptr);
        return hr;
    }
    return S_OK;
}

HRESULT GetNodeSendTargets(ITopologyManager* t, std::int32_t nodeId, std::vector<std::int32_t>* targets) {
    if (!t || !targets)
        return E_POINTER;
    targets->clear();
    IAudioProcessor* node = nullptr;
    HRESULT hr = Processor(t, nodeId, &node);
    if (FAILED(hr))
        return hr;
    std::uint32_t outputs = 0;
    if (FAILED(hr = KeepSeqError(node->GetOutputCount(&outputs))))
        return hr;
    std::vector<std::int32_t> found;
    found.reserve(outputs);
    for (std::uint32_t i = 0; i < outputs; ++i) {
        std::int32_t word = 0, peer = -1;
        if (FAILED(hr = KeepSeqError(node->GetOutputId(i, &word))))
            return hr;
        if (ConnectedPeer(t, nodeId, word, &peer) != S_OK)
            peer = -1;
        found.push_back(peer);
    }
    *targets = std::move(found);
    return S_OK;
}

HRESULT GetSendTarget(ITopologyManager* t, std::int32_t nodeId, std::int32_t sendIndex,
                      std::int32_t* output, CString* targetName) {
    if (!t)
        return E_POINTER;
    if (!output && !targetName)
        return E_INVALIDARG;
    IAudioProcessor* node = nullptr;
    HRESULT hr = Processor(t, nodeId, &node);
    if (FAILED(hr))
        return hr;
    std::uint32_t outputs = 0;
    if (FAILED(hr = KeepSeqError(node->GetOutputCount(&outputs))))
        return hr;
    if (sendIndex < 0 || outputs == 0 || static_cast<std::uint32_t>(sendIndex) >= outputs - 1)
        return E_INVALIDARG;
    std::int32_t number = 0;
    for (const std::int32_t kind : {kAuxKind, kOutputKind}) {
        std::uint32_t n = 0;
        if (FAILED(hr = KeepSeqError(t->GetBusCount(&n, kind))))
            return hr;
        for (std::uint32_t j = 0; j < n; ++j) {
            IAudioBus* bus = nullptr;
            if (FAILED(t->GetBusByIndex(j, kind, &bus)) || !bus)
                continue;
            const std::int32_t busId = bus->GetId();
            for (std::uint32_t i = 1; i < outputs; ++i) {
                std::int32_t word = 0, peer = 0;
                if (FAILED(node->GetOutputId(i, &word)) ||
                    ConnectedPeer(t, nodeId, word, &peer) != S_OK || peer != busId)
                    continue;
                if (number++ != sendIndex)
                    continue;
                if (targetName) {
                    std::u16string text;
                    if (FAILED(hr = KeepSeqError(t->GetBusName(busId, &text))))
                        return hr;
                    *targetName = CString(text.c_str());
                }
                if (output)
                    *output = word;
                return S_OK;
            }
        }
    }
    return S_FALSE;
}

// Switches and modes ---------------------------------------------------------------------

HRESULT SetOutputEnabled(ITopologyManager* t, std::int32_t nodeId, std::int32_t output,
                         BOOL enable) {
    if (!t)
        return E_POINTER;
    std::int32_t peer = 0, peerInput = 0;
    IAudioProcessor* node = nullptr;
    IAudioProcessor* peerNode = nullptr;
    std::uint32_t inputIndex = 0, outputIndex = 0;
    HRESULT hr;
    if (FAILED(hr = KeepSeqError(t->GetConnection(nodeId, output, &peer, &peerInput))) ||
        FAILED(hr = Processor(t, peer, &peerNode)) ||
        FAILED(hr = KeepSeqError(peerNode->GetInputIndex(peerInput, &inputIndex))) ||
        FAILED(hr = Processor(t, nodeId, &node)) ||
        FAILED(hr = KeepSeqError(node->GetOutputIndex(output, &outputIndex))) ||
        FAILED(hr = KeepSeqError(t->EnableNodeOutput(nodeId, outputIndex, enable))) ||
        FAILED(hr = KeepSeqError(t->EnableNodeInput(peer, inputIndex, enable))))
        return hr;
    return S_OK;
}

HRESULT IsOutputDisabled(ITopologyManager* t, std::int32_t nodeId, std::int32_t output) {
    if (!t)
        return E_POINTER;
    IAudioProcessor* node = nullptr;
    std::uint32_t index = 0;
    HRESULT hr = Processor(t, nodeId, &node);
    if (FAILED(hr) || FAILED(hr = KeepSeqError(node->GetOutputIndex(output, &index))))
        return hr;
    return node->IsOutputDisabled(index);
}

namespace {

// The output position of a node's send; the main output is no send.
HRESULT SendOutput(ITopologyManager* t, std::int32_t nodeId, std::int32_t send,
                   IAudioProcessor** node, std::uint32_t* index) {
    HRESULT hr = Processor(t, nodeId, node);
    if (FAILED(hr) || FAILED(hr = KeepSeqError((*node)->GetOutputIndex(send, index))))
        return hr;
    return *index == 0 ? KeepSeqError(E_INVALIDARG) : S_OK;
}

}  // namespace

HRESULT IsBusEnabled(ITopologyManager* t, std::int32_t nodeId, std::int32_t send) {
    if (!t)
        return E_POINTER;
    IAudioProcessor* node = nullptr;
    std::uint32_t index = 0;
    const HRESULT hr = SendOutput(t, nodeId, send, &node, &index);
    return FAILED(hr) ? hr : KeepSeqError(node->IsOutputDisabled(index));
}

HRESULT SetBusEnabled(ITopologyManager* t, std::int32_t nodeId, std::int32_t send, BOOL enable) {
    if (!t)
        return E_POINTER;
    IAudioProcessor* node = nullptr;
    std::uint32_t index = 0;
    const HRESULT hr = SendOutput(t, nodeId, send, &node, &index);
    return FAILED(hr) ? hr : SetOutputEnabled(t, nodeId, send, enable);
}

HRESULT IsMainOutputToUnflaggedBus(ITopologyManager* t, std::int32_t nodeId) {
    if (!t)
        return E_POINTER;
    std::int32_t output = 0, peer = 0;
    IAudioBus* bus = nullptr;
    HRESULT hr;
    if (FAILED(hr = OutputWord(t, nodeId, 0, &output)) ||
        FAILED(hr = KeepSeqError(ConnectedPeer(t, nodeId, output, &peer))) ||
        FAILED(hr = KeepSeqError(t->GetBus(peer, &bus))))
        return hr;
    if (!bus)
        return KeepSeqError(E_UNEXPECTED);
    return IsFlagged(bus) ? S_FALSE : S_OK;
}

HRESULT SetNodeStreamCapture(ITopologyManager* t, std::int32_t nodeId, std::int32_t selector,
                             BOOL on, std::int32_t a, std::int32_t b) {
    if (!t)
        return E_POINTER;
    ITopologyStreamCapture* capture = nullptr;
    HRESULT hr = KeepSeqError(t->GetStreamObject(nodeId, selector, &capture));
    if (FAILED(hr))
        return hr;
    if (!capture)
        return KeepSeqError(E_UNEXPECTED);
    if (!on)
        return capture->Stop();
    const EngineConfigSource source = g_configSource.load();
    IAudConfig* config = source ? source() : nullptr;
    if (!config)
        return E_UNEXPECTED;
    WCHAR path[260] = {};
    hr = config->GetDataFolder(path, 260);
    config->Release();
    if (FAILED(hr))
        return hr;
    path[259] = 0;
    return capture->Start(a, b, path);
}

HRESULT SetOutputsScrubMode(ITopologyManager* t, std::int32_t mode) {
    if (!t)
        return E_POINTER;
    if (mode != 0 && mode != 1)
        return E_INVALIDARG;
    std::uint32_t n = 0;
    HRESULT hr = KeepSeqError(t->GetBusCount(&n, kAllKinds));
    if (FAILED(hr))
        return hr;
    for (std::uint32_t j = 0; j < n; ++j) {
        IAudioBus* bus = nullptr;
        if (FAILED(hr = KeepSeqError(t->GetBusByIndex(j, kAllKinds, &bus))))
            return hr;
        if (!bus)
            return KeepSeqError(E_UNEXPECTED);
        const bool output = bus->GetKind() == static_cast<std::uint32_t>(kOutputKind);
        for (const std::int32_t part : {0, 1, 2}) {
            if (part == 1 && !output)
                continue;
            if (FAILED(hr = KeepSeqError(t->SetNodeScrubMode(bus->GetId(), part, mode))))
                return hr;
        }
    }
    return S_OK;
}
