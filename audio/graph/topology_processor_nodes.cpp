// Processor nodes the topology keeps without owning them: a rack synth's
// capsule joins the graph under a fresh node id so that it can be connected
// to buses like any other node, and leaves it when the synth is removed.
#include <new>
#include <vector>

#include "audio/data/last_audio_error.h"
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
