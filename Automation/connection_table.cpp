/*
 * Keeps the program's parameter connections in three maps with the same GUID key: the connection
 * pointer, its attribute record and, where the object offers one, its envelope. Add and Remove
 * change the maps together under the document's lock, and the enumerations return E_FAIL if an
 * entry lacks its partner in another map. Searches run on the stored records without asking the
 * connections again. So a change of attributes takes two calls: UpdateLock marks the record, which
 * hides the connection, and Update then reads the attributes anew.
 */
#include "Automation/connection_table.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Automation/guid_atom_table.h"
#include "Automation/snapshot_enum.h"
#include "platform/com/task_mem.h"

using platform::com::ComPtr;

namespace {

using ConnectionItems = CSnapshotEnum<IEnumParamConnections, IParamConnection>::Items;

// The connection's parameter name as an owned copy (the task-allocated text
// is freed here).
struct TaskText {
    LPWSTR text = nullptr;
    ~TaskText() { CoTaskMemFree(text); }
};

}  // namespace

// Orders by the bytes in memory, which is enough for a map key but is not numeric order: on a
// little-endian machine a GUID starting with 0x00000100 (bytes 00 01 00 00) sorts before one
// starting with 0x00000001 (bytes 01 00 00 00).
bool CConnections::GuidLess::operator()(const GUID& a, const GUID& b) const {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

CConnections::CConnections(AutomationLockRef lock) : m_lock(std::move(lock)) {}

CConnections::~CConnections() {
    std::lock_guard lock(*m_lock);
    m_envelopes.clear();
    m_attributes.clear();
    m_connections.clear();
}

// Stops at the first call that fails. The record is written only after all five have succeeded, so
// the caller's record is never half filled.
HRESULT CConnections::ReadAttributes(IParamConnection* connection, CConnectionAttributes* record) {
    GUID type = GUID_NULL, containerId = GUID_NULL, containerGuid = GUID_NULL;
    GUID categoryId = GUID_NULL, categoryClsid = GUID_NULL, parameterType = GUID_NULL;
    INT containerNum = static_cast<INT>(0x80000000u);
    std::uint32_t parameterNum = 0xFFFFFFFFu;
    TaskText name;
    HRESULT hr;
    if (FAILED(hr = connection->GetConnectionType(&type)) ||
        FAILED(
            hr = connection->GetContainerAttributes(&containerId, &containerNum, &containerGuid)) ||
        FAILED(hr = connection->GetCategoryAttributes(&categoryId, &categoryClsid)) ||
        FAILED(hr = connection->GetParameterAttributes(&parameterType, &parameterNum)) ||
        FAILED(hr = connection->GetParameterName(&name.text)))
        return hr;
    *record = CConnectionAttributes(type, containerId, containerNum, containerGuid, categoryId,
                                    categoryClsid, parameterType, parameterNum, name.text);
    return S_OK;
}

// Decides what the enumerations and FindByAttribute may show: nothing that carries the update mark
// and nothing of type CONNTYPE_HIDDEN. The record holds the type as an atom, so the GUID is turned
// into one to compare.
bool CConnections::IsListed(const CConnectionAttributes& record) {
    const CConnectionAttributes::Fields f = record.GetFields();
    return (f.flag & kUpdateMark) == 0 && f.connectionType != GuidToAtom(CONNTYPE_HIDDEN);
}

// A null group on success is what tells an unbound connection. *id is filled even when a group
// leads to E_UNEXPECTED.
HRESULT CConnections::UnboundId(IParamConnection* connection, GUID* id) {
    HRESULT hr = connection->GetID(id);
    if (FAILED(hr))
        return hr;
    ComPtr<IParamConnectionGroup> group;
    if (FAILED(hr = connection->GetConnectionGroup(group.GetAddressOf())))
        return hr;
    // Bound connections' records belong to their groups.
    return group ? E_UNEXPECTED : S_OK;
}

HRESULT CConnections::Add(IParamConnection* pObject) {
    if (!pObject)
        return E_POINTER;
    ComPtr<IParamConnection> connection;
    if (FAILED(pObject->QueryInterface(IID_PPV_ARGS(connection.GetAddressOf()))) || !connection)
        return E_INVALIDARG;
    GUID id = GUID_NULL;
    HRESULT hr = connection->GetID(&id);
    if (FAILED(hr))
        return hr;
    if (id == GUID_NULL)
        return E_INVALIDARG;

    // The check for a duplicate and the insertion share one hold of the lock, so two calls with
    // the same id cannot both pass. The attributes are read before any map is touched, so a failed
    // read leaves nothing to undo.
    std::lock_guard lock(*m_lock);
    if (m_connections.count(id))
        return E_INVALIDARG;
    CConnectionAttributes record;
    if (FAILED(hr = ReadAttributes(connection.Get(), &record)))
        return hr;
    // The envelope is optional: the result of the query is ignored, and a null pointer means no
    // entry in m_envelopes.
    ComPtr<IParamConnectionEnvelope> envelope;
    connection->QueryInterface(IID_PPV_ARGS(envelope.GetAddressOf()));
    try {
        m_connections.emplace(id, connection.Get());
        m_attributes.emplace(id, record);
        if (envelope)
            m_envelopes.emplace(id, envelope.Get());
    } catch (const std::bad_alloc&) {
        // The id was not in the table before, so this takes out just what this call put in;
        // erasing an absent key does nothing.
        m_connections.erase(id);
        m_attributes.erase(id);
        m_envelopes.erase(id);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Collects under the lock and builds the enumerator after letting it go. With nothing listed,
// Create still gets an empty list, where FindByAttribute returns S_FALSE.
HRESULT CConnections::Enum(IEnumParamConnections** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    ConnectionItems items;
    try {
        std::lock_guard lock(*m_lock);
        for (const auto& [id, record] : m_attributes) {
            if (!IsListed(record))
                continue;
            const auto conn = m_connections.find(id);
            if (conn == m_connections.end())
                return E_FAIL;
            items.emplace_back(conn->second);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return CSnapshotEnum<IEnumParamConnections, IParamConnection>::Create(std::move(items), ppEnum);
}

// Walks the envelopes, so connections without one do not appear. The record is still looked up,
// since the mark and the type are kept there.
HRESULT CConnections::Enum(IEnumParamConnectionEnvelopes** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    CSnapshotEnum<IEnumParamConnectionEnvelopes, IParamConnectionEnvelope>::Items items;
    try {
        std::lock_guard lock(*m_lock);
        for (const auto& [id, envelope] : m_envelopes) {
            const auto record = m_attributes.find(id);
            if (record == m_attributes.end())
                return E_FAIL;
            if (IsListed(record->second))
                items.emplace_back(envelope);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return CSnapshotEnum<IEnumParamConnectionEnvelopes, IParamConnectionEnvelope>::Create(
        std::move(items), ppEnum);
}

// Goes by id alone and does not ask IsListed, so a marked or hidden connection is still found. An
// unknown id gives S_FALSE and a null *ppObject; a found one carries a reference for the caller to
// release.
HRESULT CConnections::Find(GUID* pID, IParamConnection** ppObject) {
    if (!pID || !ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    std::lock_guard lock(*m_lock);
    const auto it = m_connections.find(*pID);
    if (it == m_connections.end())
        return S_FALSE;
    *ppObject = it->second;
    (*ppObject)->AddRef();
    return S_OK;
}

HRESULT CConnections::FindByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                      GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                      GUID* pParameterType, std::uint32_t dwParameterNum, LPWSTR,
                                      IEnumParamConnections** ppEnum, std::uint32_t* pulCount) {
    // Both outputs are reset before the arguments are checked, so the early returns leave a null
    // enumerator and a count of 0.
    if (ppEnum)
        *ppEnum = nullptr;
    if (pulCount)
        *pulCount = 0;
    if (!pConnectionType || !pContainerID || !pContainerGUID || !pCategoryID || !pCategoryClsid ||
        !pParameterType || !ppEnum)
        return E_POINTER;
    // The table keeps container numbers, so the caller's number is compared
    // as it is; the name takes no part.
    const CConnectionAttributes filter(*pConnectionType, *pContainerID, nContainerNum,
                                       *pContainerGUID, *pCategoryID, *pCategoryClsid,
                                       *pParameterType, dwParameterNum, nullptr);
    ConnectionItems items;
    try {
        std::lock_guard lock(*m_lock);
        for (const auto& [id, record] : m_attributes) {
            if (!IsListed(record) || !CConnectionAttributes::Matches(record, filter))
                continue;
            const auto conn = m_connections.find(id);
            if (conn == m_connections.end())
                return E_FAIL;
            items.emplace_back(conn->second);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (items.empty())
        return S_FALSE;
    // Taken now because the next call moves items away.
    const auto count = static_cast<std::uint32_t>(items.size());
    const HRESULT hr =
        CSnapshotEnum<IEnumParamConnections, IParamConnection>::Create(std::move(items), ppEnum);
    if (SUCCEEDED(hr) && pulCount)
        *pulCount = count;
    return hr;
}

// Goes by the id the object reports, not by its pointer, and accepts connections bound to a group,
// unlike Update and UpdateLock.
HRESULT CConnections::Remove(IParamConnection* pObject) {
    if (!pObject)
        return E_POINTER;
    GUID id = GUID_NULL;
    const HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr))
        return hr;
    std::lock_guard lock(*m_lock);
    if (!m_connections.count(id))
        return E_INVALIDARG;
    m_envelopes.erase(id);
    m_attributes.erase(id);
    m_connections.erase(id);
    return S_OK;
}

// First half of an attribute change. A connection that is in a group or already marked gives
// E_UNEXPECTED, one not in the table E_INVALIDARG.
HRESULT CConnections::UpdateLock(IParamConnection* pObject) {
    if (!pObject)
        return E_POINTER;
    GUID id = GUID_NULL;
    const HRESULT hr = UnboundId(pObject, &id);
    if (FAILED(hr))
        return hr;
    std::lock_guard lock(*m_lock);
    const auto record = m_attributes.find(id);
    if (record == m_attributes.end())
        return E_INVALIDARG;
    if (record->second.GetFlag() & kUpdateMark)
        return E_UNEXPECTED;
    // Only the mark's bit is added, the others stay: a flag of 4 becomes 5.
    record->second.SetFlag(record->second.GetFlag() | kUpdateMark);
    return S_OK;
}

// Second half of the change: without the mark from UpdateLock it returns E_UNEXPECTED. The
// attributes are read from the connection stored under the id, not from pObject, and m_envelopes
// stays as Add left it.
HRESULT CConnections::Update(IParamConnection* pObject) {
    if (!pObject)
        return E_POINTER;
    GUID id = GUID_NULL;
    HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr))
        return hr;
    if (id == GUID_NULL)
        return E_INVALIDARG;
    if (FAILED(hr = UnboundId(pObject, &id)))
        return hr;
    std::lock_guard lock(*m_lock);
    const auto conn = m_connections.find(id);
    if (conn == m_connections.end())
        return E_INVALIDARG;
    const auto record = m_attributes.find(id);
    if (record == m_attributes.end())
        return E_FAIL;
    if (!(record->second.GetFlag() & kUpdateMark))
        return E_UNEXPECTED;
    // A failed read keeps the old record, still marked: the connection stays
    // hidden and a later Update can try again, while the tables stay in step
    // (a connection without a record would fail every envelope enumeration).
    CConnectionAttributes fresh;
    if (FAILED(hr = ReadAttributes(conn->second, &fresh)))
        return hr;
    // Replaces the whole record, flag byte included, so nothing of the marked one is kept.
    record->second = fresh;
    return S_OK;
}
