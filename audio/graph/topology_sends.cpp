// The topology's sends: every node output above the main one carries a send to the bus it is
// connected to, and is named by its stream id, which stays the same while other sends of the
// node come and go.

#include "audio/data/last_audio_error.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/topology_manager.h"
#include "interfaces/topology_edit_guard.h"

namespace {

constexpr HRESULT kNoSuchSend = static_cast<HRESULT>(0x80040209);

}  // namespace

HRESULT CTopologyManager::FindSend(std::int32_t source, std::int32_t sendIndex,
                                   std::int32_t* target, std::int32_t* second) {
    if (!target || !second)
        return E_INVALIDARG;
    IAudioProcessor* node = nullptr;
    if (FAILED(GetNode(source, &node, nullptr)) || !node)
        return kNoSuchSend;
    std::uint32_t output = 0;
    if (FAILED(node->GetOutputIndex(sendIndex, &output)) || output == 0)
        return kNoSuchSend;
    std::int32_t peer = 0, peerStream = 0;
    if (GetConnection(source, sendIndex, &peer, &peerStream) != S_OK)
        return kNoSuchSend;
    *target = peer;
    *second = static_cast<std::int32_t>(output);
    return S_OK;
}

HRESULT CTopologyManager::GetNodeName(std::int32_t id, std::u16string* name) {
    if (!name)
        return E_POINTER;
    if (FindBus(id))
        return GetBusName(id, name);
    IAudioProcessor* node = nullptr;
    HRESULT hr = GetNode(id, &node, nullptr);
    if (FAILED(hr))
        return hr;
    if (!node)
        return E_UNEXPECTED;
    CString own;
    if (FAILED(hr = node->GetName(&own)))
        return hr;
    *name = own.str();
    return S_OK;
}

HRESULT CTopologyManager::GetSendPrePost(std::int32_t node, std::int32_t stream) {
    CAudioBus* bus = FindBus(node);
    std::uint32_t output = 0;
    if (!bus || FAILED(bus->GetOutputIndex(stream, &output)))
        return E_INVALIDARG;
    const HRESULT hr = IsBusOutputPreFader(node, output);
    if (FAILED(hr))
        return hr;
    return hr == S_OK ? S_FALSE : S_OK;
}

HRESULT CTopologyManager::SetSendPrePost(std::int32_t node, std::int32_t stream, BOOL post) {
    CAudioBus* bus = FindBus(node);
    std::uint32_t output = 0;
    if (!bus || FAILED(bus->GetOutputIndex(stream, &output)))
        return E_INVALIDARG;
    return SetBusOutputPreFader(node, output, post ? FALSE : TRUE);
}

HRESULT CTopologyManager::GetSendLink(std::int32_t node, std::int32_t stream) {
    CAudioBus* bus = FindBus(node);
    std::uint32_t output = 0;
    if (!bus || FAILED(bus->GetOutputIndex(stream, &output)))
        return E_INVALIDARG;
    return IsBusOutputModeSet(node, output);
}

HRESULT CTopologyManager::SetSendLink(std::int32_t node, std::int32_t stream, BOOL link) {
    CAudioBus* bus = FindBus(node);
    std::uint32_t output = 0;
    if (!bus || FAILED(bus->GetOutputIndex(stream, &output)))
        return E_INVALIDARG;
    // The mixer input's pan flag is read by the mixing threads: keep them out while it changes.
    CTopologyEditGuard guard(this, 0);
    return SetBusOutputMode(node, output, link ? 1u : 0u);
}

HRESULT CTopologyManager::IsSendPanUnlinked(std::int32_t node, std::uint32_t position) {
    CAudioBus* bus = FindBus(node);
    if (!bus)
        return E_INVALIDARG;
    const HRESULT linked = bus->IsOutputModeSet(position);
    if (FAILED(linked))
        return E_INVALIDARG;
    return linked == S_OK ? 0 : 1;
}

HRESULT CTopologyManager::SetSendPanLink(std::int32_t node, std::uint32_t position, BOOL linked) {
    CAudioBus* bus = FindBus(node);
    if (!bus || FAILED(bus->IsOutputModeSet(position)))
        return E_INVALIDARG;
    // The mixer input's pan flag is read by the mixing threads: keep them out while it changes.
    CTopologyEditGuard guard(this, 0);
    return SetBusOutputMode(node, position, linked ? 1u : 0u);
}
