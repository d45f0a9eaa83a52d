#include "audio/plugins/host/synth_filter_capsule.h"

#include <new>

#include "audio/data/status/last_audio_error.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/dx_filter_capsule.h"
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

HRESULT CSynthFilterCapsule::AttachToTopology(CSeq* seq) {
    if (!seq) {
        SetLastAudioError(E_POINTER);
        return E_POINTER;
    }
    m_seq = seq;
    return S_OK;
}

void CSynthFilterCapsule::DetachFromTopology(CSeq* seq) {
    if (seq == m_seq)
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
