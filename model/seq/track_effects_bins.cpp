/*
 * Presents a track's plug-in chain as an effects bin by wrapping the chain in a small adapter that
 * converts between two reference formats and turns the chain's answers into HRESULTs. A lookup
 * asks the track's strip for its chain on every call, then returns the adapter kept in a map under
 * that chain's address, so repeated lookups of one chain yield the same object. The map owns the
 * adapters; callers receive a plain pointer they must not delete.
 */
#include "model/seq/track_effects_bins.h"

#include <cstring>

#include "interfaces/fx_chain.h"
#include "interfaces/plugin_ref.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"

class CTrackEffectsBins::ChainBin final : public IEffectsBin {
public:
    explicit ChainBin(IFxChain* chain) : m_chain(chain) {}

    std::int32_t GetEffectCount() override { return m_chain->GetPlugInCount(); }

    HRESULT InsertEffect(std::int32_t index, const PlugInReference& reference,
                         std::int32_t mode) override {
        if (reference.kind != PlugInReference::kPlugIn)
            return E_INVALIDARG;
        PlugInRef ref{};
        ref.version = 3;
        ref.clsid = reference.clsid;
        ref.words[0] = reference.kindWords[0];
        ref.words[1] = reference.kindWords[1];
        // A copy of another bin's effect is an effect of its own: the chain
        // gives it a fresh identity rather than sharing the original's.
        ref.instanceId = mode == 3 ? GUID_NULL : reference.instance;
        const HRESULT hr = m_chain->InsertPlugIn(index, &ref, 0);
        // Flattens other success codes, so a caller may compare the result with S_OK.
        return FAILED(hr) ? hr : S_OK;
    }

    HRESULT GetEffectReference(std::int32_t index, PlugInReference* out) override {
        if (!out)
            return E_POINTER;
        PlugInRef ref{};
        if (!m_chain->GetPlugInInfo(index, &ref))
            return E_INVALIDARG;
        // Filled as a local and assigned last, so a bad index leaves the caller's reference
        // untouched.
        PlugInReference reference;
        reference.clsid = ref.clsid;
        reference.kindWords[0] = ref.words[0];
        reference.kindWords[1] = ref.words[1];
        reference.instance = ref.instanceId;
        *out = reference;
        return S_OK;
    }

    HRESULT GetEffectObject(std::int32_t index, IUnknown** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // A call that reports success but leaves the pointer null also counts as a bad index.
        return m_chain->GetPlugInFilter(index, out) && *out ? S_OK : E_INVALIDARG;
    }

    std::int32_t GetBinValue() override { return m_chain->IsBypassed() ? 1 : 0; }
    void SetBinValue(std::int32_t value) override { m_chain->SetBypassed(value != 0 ? TRUE : FALSE); }

    HRESULT SetDocument(IAudioDocument* document) override {
        m_chain->SetAudDocument(document);
        return S_OK;
    }

private:
    IFxChain* m_chain;
};

CTrackEffectsBins::CTrackEffectsBins() = default;
CTrackEffectsBins::~CTrackEffectsBins() = default;

IEffectsBin* CTrackEffectsBins::GetTrackEffectsBin(CTrack* track, BOOL create) {
    if (!track)
        return nullptr;
    IFxChain* chain = nullptr;
    if (!track->GetStrip().GetFxContainer(&chain, create, nullptr) || !chain)
        return nullptr;
    return BinOfChain(chain);
}

IEffectsBin* CTrackEffectsBins::BinOfChain(IFxChain* chain) {
    if (!chain)
        return nullptr;
    // Indexing adds an empty slot for a chain not seen before, which the next step fills through
    // the same reference.
    std::unique_ptr<ChainBin>& bin = m_bins[chain];
    if (!bin)
        bin = std::make_unique<ChainBin>(chain);
    return bin.get();
}
