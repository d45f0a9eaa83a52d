#include "audio/plugins/host/synth_filter_capsule.h"

#include <new>

#include "audio/data/status/last_audio_error.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/host/dx_filter_capsule.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"

using platform::com::ComPtr;

namespace {

// Failures of the set-up are left as the engine's last error, so the rack's
// caller can tell the user why a synth has no audio.
HRESULT SynthCapsuleFail(HRESULT hr) {
    if (FAILED(hr))
        SetLastAudioError(hr);
    return hr;
}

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

HRESULT CSynthFilterCapsule::CreateAllocator(const std::u16string& name) {
    ComPtr<IMemAllocator> allocator;
    HRESULT hr = CreateAudMemAllocator(allocator.GetAddressOf(), platform::text::toUtf8(name).c_str());
    if (FAILED(hr))
        return SynthCapsuleFail(hr);
    if (!allocator)
        return SynthCapsuleFail(E_OUTOFMEMORY);
    hr = m_capsule->SetAllocator(allocator.Get());
    if (FAILED(hr))
        return SynthCapsuleFail(hr);
    return m_capsule->SetName(name.c_str());
}

HRESULT CSynthFilterCapsule::AttachToTopology(CSeq* seq) {
    if (!seq)
        return SynthCapsuleFail(E_POINTER);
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
    if (count == 0)
        return SynthCapsuleFail(E_FAIL);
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
