#include "audio/plugins/host/synth_filter_capsule.h"

#include <new>

#include "audio/data/status/last_audio_error.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/dx_filter_capsule.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"

using platform::com::ComPtr;

namespace {

class CProgramSynthCapsuleFactory final : public ISynthCapsuleFactory {
public:
    ISynthCapsule* CreateCapsule() override {
        try {
            return new CSynthFilterCapsule;
        } catch (const std::bad_alloc&) {
            SetLastAudioError(E_OUTOFMEMORY);
            return nullptr;
        }
    }
};

}  // namespace

CSynthFilterCapsule::CSynthFilterCapsule() : m_capsule(new CDxFilterCapsule) {}

CSynthFilterCapsule::~CSynthFilterCapsule() {
    // The graph must not keep a node that is gone.
    DetachFromTopology(m_seq);
    delete m_capsule;
}

HRESULT CSynthFilterCapsule::SetFilter(IBaseFilter* filter) {
    return m_capsule->SetFilter(filter);
}

HRESULT CSynthFilterCapsule::CreatePrivateGraph() {
    return m_capsule->CreateGraph();
}

// Set-up failures are left as the engine's last error, so that whoever
// inserted the synth can tell the user why it has no audio.
HRESULT CSynthFilterCapsule::CreateAllocator(const std::u16string& name) {
    ComPtr<IMemAllocator> allocator;
    HRESULT hr = CreateAudMemAllocator(allocator.GetAddressOf(), platform::text::toUtf8(name).c_str());
    if (SUCCEEDED(hr) && !allocator)
        hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
        hr = m_capsule->SetAllocator(allocator.Get());
    if (SUCCEEDED(hr))
        hr = m_capsule->SetName(name.c_str());
    if (FAILED(hr))
        SetLastAudioError(hr);
    return hr;
}

// The capsule becomes a node of the project's audio graph, so that its
// outputs can be routed to buses. A project without an audio graph keeps
// the capsule unattached to any graph; the failure is left as last error.
HRESULT CSynthFilterCapsule::AttachToTopology(CSeq* seq) {
    if (!seq) {
        SetLastAudioError(E_POINTER);
        return E_POINTER;
    }
    if (m_seq && m_seq != seq)
        DetachFromTopology(m_seq);
    m_seq = seq;
    ITopologyManager* topology = seq->GetTopology();
    if (!topology) {
        SetLastAudioError(E_FAIL);
        return E_FAIL;
    }
    if (topology == m_topology && m_nodeId >= 0)
        return S_FALSE;
    std::int32_t id = -1;
    const HRESULT hr = topology->AddProcessorNode(m_capsule, &id);
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return hr;
    }
    m_topology = topology;
    m_nodeId = id;
    return S_OK;
}

void CSynthFilterCapsule::DetachFromTopology(CSeq* seq) {
    if (!seq || seq != m_seq)
        return;
    // Only the graph the node was added to can remove it; a project whose
    // audio document went away took that graph with it.
    if (m_topology && m_nodeId >= 0 && seq->GetTopology() == m_topology) {
        if (const HRESULT hr = m_topology->RemoveProcessorNode(m_nodeId); FAILED(hr))
            SetLastAudioError(hr);
    }
    m_topology = nullptr;
    m_nodeId = -1;
    m_seq = nullptr;
}

HRESULT CSynthFilterCapsule::ConfigureOutputs(std::int32_t mode) {
    if (mode < 1)
        return E_INVALIDARG;
    std::uint32_t count = 0;
    HRESULT hr = m_capsule->GetOutputCount(&count);
    if (FAILED(hr))
        return hr;
    if (count == 0) {
        SetLastAudioError(E_FAIL);
        return E_FAIL;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        hr = m_capsule->EnableOutput(i, 0);
        if (FAILED(hr))
            return hr;
    }
    // The first stream stays disabled until the synth's output is routed.
    return m_capsule->SetOutputChannels(0, static_cast<std::uint32_t>(mode));
}

void CSynthFilterCapsule::Delete() {
    delete this;
}

ISynthCapsuleFactory& ProgramSynthCapsuleFactory() {
    static CProgramSynthCapsuleFactory factory;
    return factory;
}

IAudioProcessor* CSynthFilterCapsule::GetProcessor() {
    return m_capsule;
}
