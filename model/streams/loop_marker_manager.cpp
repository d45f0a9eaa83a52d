#include "model/streams/loop_marker_manager.h"

#include "foundation/persist/persist_ids.h"

CLoopMarkerManager::CLoopMarkerManager(CStream* stream, CStreamLoopRemix* owner)
    : CZrbPersistObject(persist_ids::kLoopMarkerManager.tag()), m_stream(stream), m_owner(owner) {}

void CLoopMarkerManager::SetStream(CStream* stream, CStreamLoopRemix* owner) {
    m_stream = stream;
    m_owner = owner;
}

void CLoopMarkerManager::CopyFrom(const CLoopMarkerManager& other) {
    if (&other == this)
        return;
    m_markers = other.m_markers;
    m_minimumGap = other.m_minimumGap;
}

HRESULT CLoopMarkerManager::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    std::uint32_t count = static_cast<std::uint32_t>(m_markers.size());
    if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    auto exchange = [ddx](Marker& m) {
        HRESULT r;
        BOOL replaces = m.replaces ? 1 : 0;
        if (FAILED(r = ddx->ExchangeBytes(4, &m.kind)) ||
            FAILED(r = ddx->ExchangeBytes(8, &m.position)) ||
            FAILED(r = ddx->ExchangeBytes(4, &m.samplePosition)) ||
            FAILED(r = ddx->ExchangeBytes(4, &m.deleted)) ||
            FAILED(r = ddx->ExchangeBool(&replaces)) ||
            FAILED(r = ddx->ExchangeBytes(8, &m.replacedPosition)))
            return r;
        m.replaces = replaces ? 1 : 0;
        return S_OK;
    };
    if (ddx->IsWriting()) {
        for (Marker& m : m_markers)
            if (FAILED(hr = exchange(m)))
                return hr;
        return S_OK;
    }
    // Records are taken one by one, so a damaged count ends at the first read
    // that runs out of bytes instead of reserving memory for it.
    std::vector<Marker> loaded;
    for (std::uint32_t i = 0; i < count; ++i) {
        Marker m;
        if (FAILED(hr = exchange(m)))
            return hr;
        loaded.push_back(m);
    }
    m_markers = std::move(loaded);
    return S_OK;
}
