// The topology's per-round requests to the effects chains and the check a
// render to files makes of its renderers.
#include "audio/graph/audio_bus.h"
#include "audio/graph/topology_manager.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/engine_transport.h"

HRESULT CTopologyManager::QueueEffectsRequests(std::uint32_t frames, BOOL discontinuity,
                                               BOOL atLoopEnd) {
    // Scrubbed audio skips the effects' request bookkeeping: the chains are
    // fed whatever the scrub produces.
    IRenderEngine* engine = GetGuardRenderEngine();
    if (engine && engine->IsScrubbing())
        return S_OK;
    const std::uint32_t flags = (discontinuity ? kEffectsDiscontinuity : 0u) |
                                (atLoopEnd ? kEffectsAtLoopEnd : 0u);
    for (const auto& entry : m_buses) {
        CAudioBus* bus = entry.second.get();
        if (!bus || bus->AnyInputEnabled() == 0)
            continue;
        IBusEffectsChain* chain = bus->GetChainQueries();
        if (!chain)
            continue;
        if (const HRESULT hr = chain->QueueOutputBytes(frames, flags); FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CTopologyManager::CheckFileRenderers() {
    for (const auto& entry : m_renderers) {
        IAudioRenderer* renderer = entry.second;
        if (m_hwRenderer && renderer == static_cast<IAudioRenderer*>(m_hwRenderer))
            continue;
        auto* file = dynamic_cast<IFileRendererNode*>(renderer);
        if (!file)
            return E_UNEXPECTED;
        if (file->HasFailed())
            return E_FAIL;
    }
    return S_OK;
}
