// Processor nodes the topology keeps without owning them: a rack synth's
// capsule joins the graph under a fresh node id so that it can be connected
// to buses like any other node, and leaves it when the synth is removed.
// While one of its outputs feeds a bus the round has it render each pass and
// pushes what it made into that bus, so the synth is heard in the mix.
#include <algorithm>
#include <new>
#include <vector>

#include "audio/data/last_audio_error.h"
#include "audio/engine/synth_streaming.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/mix_schedule.h"
#include "audio/graph/topology_manager.h"
#include "interfaces/topology_edit_guard.h"

namespace {

HRESULT ProcessorNodeFail(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

}  // namespace

HRESULT CTopologyManager::AddProcessorNode(IAudioProcessor* node, std::int32_t* id) {
    if (id)
        *id = -1;
    if (!node || !id)
        return ProcessorNodeFail(E_POINTER);
    for (const auto& entry : m_processorNodes) {
        if (entry.second == node)
            return ProcessorNodeFail(E_INVALIDARG);
    }
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    // Bus ids come from the same counter but may also have been given by a
    // loaded project: skip any id that already names a node.
    std::int32_t fresh = -1;
    for (;;) {
        std::uint32_t value = 0;
        if (const HRESULT hr = AllocNodeId(&value, TRUE); FAILED(hr))
            return hr;
        fresh = static_cast<std::int32_t>(value);
        if (FAILED(GetNode(fresh, nullptr, nullptr)))
            break;
    }
    try {
        m_processorNodes.emplace(fresh, node);
    } catch (const std::bad_alloc&) {
        return ProcessorNodeFail(E_OUTOFMEMORY);
    }
    if (m_sampleRate != 0)
        node->SetSampleRate(m_sampleRate);
    *id = fresh;
    return S_OK;
}

HRESULT CTopologyManager::RemoveProcessorNode(std::int32_t id) {
    if (m_processorNodes.find(id) == m_processorNodes.end())
        return ProcessorNodeFail(E_INVALIDARG);
    CTopologyEditGuard guard(this, TOPO_EDIT_DEFAULT);
    // Each connection goes through Disconnect so that the bus inputs the
    // node fed lose their signal as well.
    std::vector<std::int32_t> streams;
    for (const auto& entry : m_connections) {
        if (entry.first.first == id)
            streams.push_back(entry.first.second);
    }
    HRESULT result = S_OK;
    for (const std::int32_t stream : streams) {
        const HRESULT hr = Disconnect(id, stream);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    m_processorNodes.erase(id);
    m_scrubModes.erase(id);
    return result;
}

// ---- Rebuild and streaming

HRESULT CTopologyManager::RoutedBusInput(std::int32_t id, IAudioProcessor* node,
                                         std::uint32_t output, CAudioBus** bus,
                                         std::uint32_t* position) {
    *bus = nullptr;
    *position = 0;
    std::int32_t stream = -1;
    HRESULT hr = node->GetOutputId(output, &stream);
    if (FAILED(hr))
        return hr;
    const auto it = m_connections.find({id, stream});
    CAudioBus* target = it != m_connections.end() ? FindBus(it->second.first) : nullptr;
    if (target && FAILED(hr = target->GetInputIndex(it->second.second, position)))
        return hr;
    *bus = target;
    return S_OK;
}

bool CTopologyManager::HasEnabledOutput(IAudioProcessor* node) {
    std::uint32_t outputs = 0;
    if (FAILED(node->GetOutputCount(&outputs)))
        return false;
    for (std::uint32_t k = 0; k < outputs; ++k) {
        if (node->IsOutputDisabled(k) == S_OK)
            return true;
    }
    return false;
}

HRESULT CTopologyManager::RebuildProcessorNodes(bool rateChanged, bool blocksChanged,
                                                std::set<std::int32_t>* reached) {
    std::int32_t routedNodes = 0;
    for (const auto& [id, node] : m_processorNodes) {
        std::uint32_t outputs = 0;
        HRESULT hr = node->GetOutputCount(&outputs);
        if (FAILED(hr))
            return hr;
        bool routed = false;
        for (std::uint32_t k = 0; k < outputs; ++k) {
            CAudioBus* bus = nullptr;
            std::uint32_t position = 0;
            if (FAILED(hr = RoutedBusInput(id, node, k, &bus, &position)))
                return hr;
            if (FAILED(hr = node->EnableOutput(k, bus ? 1u : 0u)))
                return hr;
            if (!bus)
                continue;
            routed = true;
            // The bus input takes the synth's width and counts as fed.
            std::uint32_t channels = 0;
            if (FAILED(hr = node->GetOutputChannels(k, &channels)))
                return hr;
            if (channels != 0 && FAILED(hr = bus->SetInputChannels(position, channels)))
                return hr;
            if (FAILED(hr = bus->EnableInput(position, 1)))
                return hr;
            reached->insert(bus->GetId());
            if (FAILED(hr = PropagateFrom(bus, reached)))
                return hr;
        }
        if (routed)
            ++routedNodes;
        // A node that starts running now has missed every earlier change.
        std::uint32_t state = IAudioProcessor::kStopped;
        const bool fresh = routed && SUCCEEDED(node->GetState(&state)) &&
                           state == IAudioProcessor::kStopped;
        if ((fresh || rateChanged) && m_sampleRate != 0 &&
            FAILED(hr = node->SetSampleRate(m_sampleRate)))
            return hr;
        if ((fresh || blocksChanged) && m_blockSize != 0 &&
            FAILED(hr = node->SetBlockSizes(m_blockSize, m_secondBlock)))
            return hr;
    }
    m_routedProcessors.store(routedNodes);
    return S_OK;
}

HRESULT CTopologyManager::StreamProcessorNodes(std::int64_t start, std::int32_t frames,
                                               BOOL discontinuity, CMixSchedule* schedule) {
    if (m_routedProcessors.load() == 0)
        return S_OK;
    HRESULT first = S_OK;
    for (const auto& [id, node] : m_processorNodes) {
        const HRESULT hr = StreamProcessorNode(id, node, start, frames, discontinuity, schedule);
        if (FAILED(hr)) {
            SetLastAudioError(hr);
            return hr;
        }
        if (hr != S_OK && first == S_OK)
            first = hr;
    }
    return first;
}

HRESULT CTopologyManager::StreamProcessorNode(std::int32_t id, IAudioProcessor* node,
                                              std::int64_t start, std::int32_t frames,
                                              BOOL discontinuity, CMixSchedule* schedule) {
    // Only a node with a routed output renders: nothing else would hear it.
    std::uint32_t outputs = 0;
    HRESULT hr = node->GetOutputCount(&outputs);
    if (FAILED(hr))
        return hr;
    if (!HasEnabledOutput(node))
        return S_OK;

    // A played rack synth was rendered by the engine's synth pass, which
    // also empties its switched-off outputs, and its unrouted outputs that
    // are on feed tracks; any other node renders here.
    const bool rackSynth = m_rackSynthNodes.count(id) != 0;
    if (!rackSynth && FAILED(hr = RenderSynthBlock(node, start, frames, discontinuity,
                                                   "CTopologyManager::StreamProcessorNode")))
        return hr;

    for (std::uint32_t k = 0; k < outputs; ++k) {
        CAudioBus* bus = nullptr;
        std::uint32_t position = 0;
        if (FAILED(hr = RoutedBusInput(id, node, k, &bus, &position)))
            return hr;
        IMediaSample* made = nullptr;
        if (node->IsOutputDisabled(k) != S_OK && bus)
            continue;  // routed but switched off until the next rebuild
        if (rackSynth && !bus)
            continue;
        hr = node->GetOutput(k, &made);
        if (FAILED(hr))
            return hr;
        if (hr == S_FALSE || !made) {
            if (made)
                made->Release();
            continue;
        }
        // An unrouted output is only emptied.
        hr = bus ? PushInput(bus, position, made, schedule) : S_OK;
        made->Release();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
