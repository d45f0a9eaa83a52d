#include "foundation/persist/persist_toc.h"

#include <new>

#include "foundation/persist/persist_ids.h"

using platform::com::uuidof;

CZrbPersistTOC::CZrbPersistTOC() : CZrbPersistObject(persist_ids::kPersistTOC.tag()) {}

HRESULT CZrbPersistTOC::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == uuidof<IPersistTOC>()) {
        *ppv = static_cast<IPersistTOC*>(this);
        AddRef();
        return S_OK;
    }
    return CZrbPersistObject::QueryInterface(riid, ppv);
}

HRESULT CZrbPersistTOC::SetMode(std::uint32_t mode) {
    m_mode = mode;
    return S_OK;
}

HRESULT CZrbPersistTOC::GetMode(std::uint32_t* mode) {
    if (!mode)
        return E_INVALIDARG;
    *mode = m_mode;
    return S_OK;
}

HRESULT CZrbPersistTOC::FindEntry(std::uint16_t classId, std::uint32_t index,
                                  std::uint64_t* position) {
    if (!position)
        return E_INVALIDARG;
    const auto it = m_entries.find({classId, index});
    if (it == m_entries.end())
        return E_FAIL;
    *position = it->second;
    return S_OK;
}

HRESULT CZrbPersistTOC::AddEntry(std::uint16_t classId, std::uint64_t position,
                                 std::uint32_t* index) {
    try {
        std::uint32_t& counter = m_counters[classId];
        if (!m_entries.emplace(Key{classId, counter}, position).second)
            return E_FAIL;
        if (index)
            *index = counter;
        ++counter;
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CZrbPersistTOC::RemoveEntry(std::uint16_t classId, std::uint32_t index) {
    return m_entries.erase({classId, index}) ? S_OK : S_FALSE;
}

HRESULT CZrbPersistTOC::Clear() {
    m_entries.clear();
    m_counters.clear();
    return S_OK;
}

HRESULT CZrbPersistTOC::NextIndex(std::uint16_t classId, std::uint32_t* index) {
    if (!index)
        return E_INVALIDARG;
    try {
        *index = m_counters[classId]++;
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CZrbPersistTOC::ResetIndex(std::uint16_t classId) {
    const auto it = m_counters.find(classId);
    if (it == m_counters.end())
        return S_FALSE;
    it->second = 0;
    return S_OK;
}

HRESULT CZrbPersistTOC::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (persist_ids::TagVersion(tag) != 0)
        return S_OK;
    if (ddx->IsWriting()) {
        std::uint32_t count = static_cast<std::uint32_t>(m_entries.size());
        HRESULT hr = ddx->ExchangeBytes(4, &count);
        if (FAILED(hr))
            return hr;
        for (const auto& [key, position] : m_entries) {
            std::uint16_t classId = key.first;
            std::uint32_t index = key.second;
            std::uint64_t pos = position;
            if (FAILED(hr = ddx->ExchangeBytes(2, &classId)))
                return hr;
            if (FAILED(hr = ddx->ExchangeBytes(4, &index)))
                return hr;
            if (FAILED(hr = ddx->ExchangeBytes(8, &pos)))
                return hr;
        }
        return S_OK;
    }

    Clear();
    std::uint32_t count = 0;
    HRESULT hr = ddx->ExchangeBytes(4, &count);
    if (FAILED(hr))
        return hr;
    // Entries are read one by one, so a count larger than the data ends in a
    // short read rather than a large allocation.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t classId = 0;
        std::uint32_t index = 0;
        std::uint64_t position = 0;
        if (FAILED(hr = ddx->ExchangeBytes(2, &classId)))
            return hr;
        if (FAILED(hr = ddx->ExchangeBytes(4, &index)))
            return hr;
        if (FAILED(hr = ddx->ExchangeBytes(8, &position)))
            return hr;
        try {
            // Files list their entries in key order, so each new key
            // normally goes at the end and needs no search; any other order
            // takes the full insert, which still finds a repeated key.
            const Key key{classId, index};
            if (m_entries.empty() || m_entries.rbegin()->first < key)
                m_entries.emplace_hint(m_entries.end(), key, position);
            else if (!m_entries.emplace(key, position).second)
                return E_FAIL;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}
