#include "audio/plugins/chain/effects_bin.h"

#include <new>

#include "audio/data/last_audio_error.h"
#include "audio/graph/audio_bus.h"
#include "foundation/persist/persist_ids.h"
#include "platform/media/media_sample.h"

namespace {

HRESULT Fail(HRESULT hr) {
    SetLastAudioError(hr);
    return hr;
}

HRESULT MakeBusChain(IAudioDocument* document, std::int32_t busId, CAudioProcessor** chain) {
    if (!chain)
        return E_POINTER;
    CEffectsBin* bin = nullptr;
    const HRESULT hr = CEffectsBin::Create(&bin, document, busId);
    *chain = SUCCEEDED(hr) ? bin : nullptr;
    return hr;
}

}  // namespace

void RegisterBusEffectsChains(bool on) {
    SetBusChainMaker(on ? &MakeBusChain : nullptr);
}

CEffectsBin::CEffectsBin(IAudioDocument* document, std::int32_t busId)
    : m_document(document), m_busId(busId), m_persist(this) {}

CEffectsBin::~CEffectsBin() {
    DropHeld();
}

HRESULT CEffectsBin::Create(CEffectsBin** out, IAudioDocument* document, std::int32_t busId) {
    if (!out)
        return Fail(E_POINTER);
    CEffectsBin* made = new (std::nothrow) CEffectsBin(document, busId);
    if (!made)
        return Fail(E_OUTOFMEMORY);
    HRESULT hr = made->AddInputStream(nullptr);
    if (SUCCEEDED(hr))
        hr = made->AddOutputStream(nullptr);
    if (FAILED(hr)) {
        delete made;
        return Fail(hr);
    }
    *out = made;
    return S_OK;
}

void CEffectsBin::DropHeld() {
    if (m_held) {
        m_held->Release();
        m_held = nullptr;
    }
}

HRESULT CEffectsBin::PutInput(std::uint32_t index, IMediaSample* sample) {
    std::uint32_t count = 0;
    GetInputCount(&count);
    if (index >= count)
        return Fail(E_INVALIDARG);
    // Without plug-ins the chain hands on what it was given, the last one
    // when given two before being asked.
    if (sample)
        sample->AddRef();
    DropHeld();
    m_held = sample;
    return S_OK;
}

HRESULT CEffectsBin::GetOutput(std::uint32_t index, IMediaSample** sample) {
    if (!sample)
        return Fail(E_POINTER);
    *sample = nullptr;
    std::uint32_t count = 0;
    GetOutputCount(&count);
    if (index >= count)
        return Fail(E_INVALIDARG);
    if (!m_held)
        return S_FALSE;
    *sample = m_held;
    m_held = nullptr;
    return S_OK;
}

HRESULT CEffectsBin::Stop() {
    DropHeld();
    return CAudioProcessor::Stop();
}

HRESULT CEffectsBin::SetSurroundConfig(CSurroundConfig* config) {
    if (!config)
        return Fail(E_POINTER);
    m_surround = config;
    return S_OK;
}

HRESULT CEffectsBin::ReleaseBuffers() {
    DropHeld();
    return S_OK;
}

HRESULT CEffectsBin::ChaseTo(std::int64_t /*tick*/) {
    // No effect to tell.
    return S_OK;
}

IPersistStreamInit* CEffectsBin::GetPersistStream() {
    return &m_persist;
}

CEffectsBin::CEffectsBinPersist::CEffectsBinPersist(CEffectsBin* bin)
    : CZrbPersistObject(persist_ids::kEffectsBinPersist.tag()), m_bin(bin) {}

HRESULT CEffectsBin::CEffectsBinPersist::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    switch (persist_ids::TagVersion(tag)) {
    case 0:
        return ExchangeNodeAndCount(ddx);
    case 1: {
        // No EQ instance can be attached to a chain without plug-ins.
        if (ddx->IsWriting())
            m_eqInserted = 0;
        HRESULT hr = ddx->ExchangeBytes(sizeof m_eqInserted, &m_eqInserted);
        if (FAILED(hr))
            return hr;
        std::uint32_t atEnd = m_bin->m_eqAtEnd;
        hr = ddx->ExchangeBytes(sizeof atEnd, &atEnd);
        if (FAILED(hr))
            return hr;
        if (!ddx->IsWriting())
            m_bin->m_eqAtEnd = atEnd ? 1 : 0;
        return S_OK;
    }
    default:
        return E_INVALIDARG;
    }
}

HRESULT CEffectsBin::CEffectsBinPersist::ExchangeNodeAndCount(CPersistDDX* ddx) {
    platform::com::ComPtr<IPersistStream> node;
    m_bin->CAudioProcessor::GetPersistStream()->QueryInterface(
        platform::com::uuidof<IPersistStream>(),
        platform::com::ppvArg(node.ReleaseAndGetAddressOf()));
    if (!node)
        return E_FAIL;
    HRESULT hr = ddx->ExchangeObject(node.Get());
    if (FAILED(hr))
        return hr;
    std::uint32_t bypassed = m_bin->m_bypassed;
    hr = ddx->ExchangeBytes(sizeof bypassed, &bypassed);
    if (FAILED(hr))
        return hr;
    std::uint32_t reserved = m_bin->m_reserved;
    hr = ddx->ExchangeBytes(sizeof reserved, &reserved);
    if (FAILED(hr))
        return hr;
    std::uint32_t count = static_cast<std::uint32_t>(m_bin->GetEffectCount());
    hr = ddx->ExchangeBytes(sizeof count, &count);
    if (FAILED(hr))
        return hr;
    // Plug-in instances cannot be made here: a chain that holds any is not
    // read rather than read without them.
    if (count != 0)
        return E_NOTIMPL;
    if (!ddx->IsWriting()) {
        m_bin->m_bypassed = bypassed ? 1 : 0;
        m_bin->m_reserved = reserved;
    }
    return S_OK;
}
