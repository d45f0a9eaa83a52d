#include "Automation/connection_table.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Automation/snapshot_enum.h"

using platform::com::ComPtr;

bool CConnections::GuidLess::operator()(const GUID& a, const GUID& b) const {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

HRESULT CConnections::Add(IParamConnection* pObject) {
    if (!pObject)
        return E_POINTER;
    ComPtr<IParamConnection> connection;
    if (FAILED(pObject->QueryInterface(platform::com::uuidof<IParamConnection>(),
                                       platform::com::ppvArg(connection.GetAddressOf()))))
        return E_INVALIDARG;
    GUID id = GUID_NULL;
    HRESULT hr = connection->GetID(&id);
    if (FAILED(hr))
        return hr;
    if (id == GUID_NULL)
        return E_INVALIDARG;

    std::lock_guard lock(*m_lock);
    if (m_table.count(id))
        return E_INVALIDARG;
    GUID type = GUID_NULL;
    hr = connection->GetConnectionType(&type);
    if (FAILED(hr))
        return hr;
    Entry entry;
    entry.connection = connection.Get();
    entry.hidden = type == CONNTYPE_HIDDEN;
    ComPtr<IParamConnectionEnvelope> envelope;
    if (SUCCEEDED(connection->QueryInterface(platform::com::uuidof<IParamConnectionEnvelope>(),
                                             platform::com::ppvArg(envelope.GetAddressOf()))))
        entry.envelope = envelope.Get();
    try {
        m_table.emplace(id, entry);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CConnections::Enum(IEnumParamConnections** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    CSnapshotEnum<IEnumParamConnections, IParamConnection>::Items items;
    try {
        std::lock_guard lock(*m_lock);
        for (const auto& [id, entry] : m_table)
            if (!entry.hidden)
                items.emplace_back(entry.connection);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return CSnapshotEnum<IEnumParamConnections, IParamConnection>::Create(std::move(items), ppEnum);
}

HRESULT CConnections::Enum(IEnumParamConnectionEnvelopes** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    CSnapshotEnum<IEnumParamConnectionEnvelopes, IParamConnectionEnvelope>::Items items;
    try {
        std::lock_guard lock(*m_lock);
        for (const auto& [id, entry] : m_table)
            if (entry.envelope && !entry.hidden)
                items.emplace_back(entry.envelope);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return CSnapshotEnum<IEnumParamConnectionEnvelopes, IParamConnectionEnvelope>::Create(
        std::move(items), ppEnum);
}

HRESULT CConnections::Find(GUID* pID, IParamConnection** ppObject) {
    if (!pID || !ppObject)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    const auto it = m_table.find(*pID);
    if (it == m_table.end())
        return S_FALSE;
    *ppObject = it->second.connection;
    (*ppObject)->AddRef();
    return S_OK;
}

HRESULT CConnections::Remove(IParamConnection* pObject) {
    if (!pObject)
        return E_POINTER;
    GUID id = GUID_NULL;
    const HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr))
        return hr;
    std::lock_guard lock(*m_lock);
    return m_table.erase(id) ? S_OK : E_INVALIDARG;
}

// The attribute searches and the update protocol need the per-connection
// attribute records, which this table does not keep yet.
HRESULT CConnections::FindByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, std::uint32_t,
                                      LPWSTR, IEnumParamConnections** ppEnum,
                                      std::uint32_t* pulCount) {
    if (ppEnum)
        *ppEnum = nullptr;
    if (pulCount)
        *pulCount = 0;
    return E_NOTIMPL;
}

HRESULT CConnections::Update(IParamConnection*) {
    return E_NOTIMPL;
}

HRESULT CConnections::UpdateLock(IParamConnection*) {
    return E_NOTIMPL;
}
