#include "Automation/connection_groups.h"

#include <cstring>
#include <mutex>
#include <new>

#include "Automation/snapshot_enum.h"
#include "foundation/persist_ids.h"
#include "foundation/persist_io.h"

using platform::com::ComPtr;

namespace {

using GroupEnum = CSnapshotEnum<IEnumParamConnectionGroups, IParamConnectionGroup>;

struct CountFrame {
    std::uint32_t length;
    std::uint32_t count;
};

}  // namespace

bool CConnectionGroups::GuidLess::operator()(const GUID& a, const GUID& b) const {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

CConnectionGroups::CConnectionGroups(AutomationLockRef lock)
    : CZrbPersistStream(persist_ids::MakeTag(kPersistClassId, kPersistVersion)),
      m_lock(std::move(lock)) {}

HRESULT CConnectionGroups::AddGroup(const GUID& id, IParamConnectionGroup* group) {
    if (!group)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    try {
        if (!m_groups.emplace(id, group).second)
            return E_INVALIDARG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    SetDirty(TRUE);
    return S_OK;
}

void CConnectionGroups::ChangeRecordEnabledCount(bool increase) {
    std::int32_t n = m_recordEnabled.load();
    while (!m_recordEnabled.compare_exchange_weak(n, increase ? n + 1 : (n > 0 ? n - 1 : 0))) {
    }
}

void CConnectionGroups::ChangeOffsetModeCount(bool increase) {
    std::int32_t n = m_offsetMode.load();
    while (!m_offsetMode.compare_exchange_weak(n, increase ? n + 1 : (n > 0 ? n - 1 : 0))) {
    }
}

// Creating a group needs the group's owner protocol and the attribute index,
// which this collection does not offer yet.
HRESULT CConnectionGroups::Create(GUID*, LPWSTR, IParamConnectionGroup** ppObject) {
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    return E_NOTIMPL;
}

HRESULT CConnectionGroups::Delete(IParamConnectionGroup* pObject) {
    if (!pObject)
        return E_POINTER;
    GUID id = GUID_NULL;
    const HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr))
        return hr;
    std::lock_guard lock(*m_lock);
    if (!m_groups.erase(id))
        return E_FAIL;
    SetDirty(TRUE);
    return S_OK;
}

template <class Pick>
HRESULT CConnectionGroups::EnumWhere(IEnumParamConnectionGroups** ppEnum, Pick pick) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    GroupEnum::Items items;
    try {
        std::lock_guard lock(*m_lock);
        for (const auto& [id, group] : m_groups)
            if (pick(group))
                items.emplace_back(group);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const bool empty = items.empty();
    const HRESULT hr = GroupEnum::Create(std::move(items), ppEnum);
    return FAILED(hr) ? hr : (empty ? S_FALSE : S_OK);
}

HRESULT CConnectionGroups::Enum(IEnumParamConnectionGroups** ppEnum) {
    const HRESULT hr = EnumWhere(ppEnum, [](IParamConnectionGroup*) { return true; });
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CConnectionGroups::EnumRecordEnabled(IEnumParamConnectionGroups** ppEnum) {
    return EnumWhere(ppEnum,
                     [](IParamConnectionGroup* group) { return group->IsRecordEnabled() == S_OK; });
}

HRESULT CConnectionGroups::EnumOffsetable(IEnumParamConnectionGroups** ppEnum) {
    if (ppEnum)
        *ppEnum = nullptr;
    return E_NOTIMPL;
}

HRESULT CConnectionGroups::GetRecordEnabledCount(std::uint32_t* pul) {
    if (!pul)
        return E_POINTER;
    *pul = static_cast<std::uint32_t>(m_recordEnabled.load());
    return S_OK;
}

HRESULT CConnectionGroups::GetOffsetModeCount(std::uint32_t* pul) {
    if (!pul)
        return E_POINTER;
    *pul = static_cast<std::uint32_t>(m_offsetMode.load());
    return S_OK;
}

HRESULT CConnectionGroups::Find(GUID* pID, IParamConnectionGroup** ppObject) {
    if (!pID || !ppObject)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    const auto it = m_groups.find(*pID);
    if (it == m_groups.end())
        return S_FALSE;
    *ppObject = it->second;
    (*ppObject)->AddRef();
    return S_OK;
}

HRESULT CConnectionGroups::FindByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*,
                                           std::uint32_t, LPWSTR,
                                           IEnumParamConnectionGroups** ppEnum,
                                           std::uint32_t* pulCount) {
    if (ppEnum)
        *ppEnum = nullptr;
    if (pulCount)
        *pulCount = 0;
    return E_NOTIMPL;
}

HRESULT CConnectionGroups::FindConnectionsByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*,
                                                      std::uint32_t, LPWSTR,
                                                      IEnumParamConnections** ppEnum,
                                                      std::uint32_t* pulCount) {
    if (ppEnum)
        *ppEnum = nullptr;
    if (pulCount)
        *pulCount = 0;
    return E_NOTIMPL;
}

// Punches go to the groups themselves.
HRESULT CConnectionGroups::PunchIn(std::int64_t, PUNCH_TYPE) {
    return E_NOTIMPL;
}
HRESULT CConnectionGroups::PunchOut(std::int64_t, PUNCH_TYPE) {
    return E_NOTIMPL;
}

HRESULT CConnectionGroups::SetNow(std::int64_t refTimePrev, std::int64_t refTimeNow) {
    std::lock_guard lock(*m_lock);
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = GetControllingUnknown()->QueryInterface(platform::com::uuidof<IAutomationDoc>(),
                                                         platform::com::ppvArg(doc.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
    hr = doc->GetAutomationMode(&mode);
    if (FAILED(hr))
        return hr;
    if (mode == AUTOMATION_MODE_LIVE)
        return S_OK;
    // A group may leave the table while it is told; walk a copy.
    GroupEnum::Items groups;
    try {
        for (const auto& [id, group] : m_groups)
            groups.emplace_back(group);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (const auto& group : groups)
        group->SetNow(refTimePrev, refTimeNow);
    return S_OK;
}

HRESULT CConnectionGroups::Snapshot(SNAPSHOT_TYPE eSnapshotType) {
    if (eSnapshotType != SNAPSHOT_ALL && eSnapshotType != SNAPSHOT_ENABLED)
        return E_FAIL;
    ComPtr<IEnumParamConnectionGroups> groups;
    const HRESULT hr = eSnapshotType == SNAPSHOT_ALL ? Enum(groups.GetAddressOf())
                                                     : EnumRecordEnabled(groups.GetAddressOf());
    if (FAILED(hr))
        return hr;
    IParamConnectionGroup* group = nullptr;
    while (groups->Next(1, &group, nullptr) == S_OK) {
        group->Snapshot();
        group->Release();
    }
    return S_OK;
}

HRESULT CConnectionGroups::GetTimeoutPunchEnable(std::int32_t* pb) {
    std::lock_guard lock(*m_lock);
    if (pb)
        *pb = static_cast<std::int32_t>(m_timeoutPunchEnable);
    return m_timeoutPunchEnable ? S_OK : S_FALSE;
}

HRESULT CConnectionGroups::SetTimeoutPunchEnable(std::int32_t b) {
    std::lock_guard lock(*m_lock);
    m_timeoutPunchEnable = static_cast<std::uint32_t>(b);
    return S_OK;
}

HRESULT CConnectionGroups::SetDefaultOffsetMode(std::int32_t b) {
    std::lock_guard lock(*m_lock);
    m_defaultOffsetMode = static_cast<std::uint32_t>(b);
    return S_OK;
}

HRESULT CConnectionGroups::GetDefaultOffsetMode(std::int32_t* pb) {
    if (!pb)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    *pb = (m_offsetMode.load() > 0 || m_defaultOffsetMode) ? 1 : 0;
    return S_OK;
}

HRESULT CConnectionGroups::GetClassID(CLSID* clsid) {
    return E_NOTIMPL;
}

HRESULT CConnectionGroups::IsDirty() {
    std::lock_guard lock(*m_lock);
    if (CZrbPersistStream::IsDirty() == S_OK)
        return S_OK;
    for (const auto& [id, group] : m_groups) {
        ComPtr<IPersistStream> persist;
        if (SUCCEEDED(group->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                            platform::com::ppvArg(persist.GetAddressOf()))) &&
            persist->IsDirty() == S_OK)
            return S_OK;
    }
    return S_FALSE;
}

// The group list: [u32 4][u32 count], then per group its GUID and chunk. Only
// the empty list is handled here: a list with groups is refused rather than
// written without them or read into groups that cannot be made yet.
HRESULT CConnectionGroups::LoadVersion(std::uint32_t tag, IStream* stream,
                                       std::uint64_t remaining) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    if (persist_ids::TagVersion(tag) != kPersistVersion)
        return STG_E_INVALIDPARAMETER;
    std::lock_guard lock(*m_lock);
    if (!m_groups.empty())
        return STG_E_INVALIDFUNCTION;
    CountFrame frame{};
    HRESULT hr = persist_io::ReadExact(stream, &frame.length, sizeof frame.length);
    if (SUCCEEDED(hr))
        hr = persist_io::ReadExact(stream, &frame.count, sizeof frame.count);
    if (FAILED(hr))
        return hr;
    if (frame.length != sizeof frame.count)
        return STG_E_INVALIDHEADER;
    if (frame.count != 0)
        return E_NOTIMPL;
    return remaining == sizeof frame ? S_OK : STG_E_UNKNOWN;
}

HRESULT CConnectionGroups::SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                                       BOOL clearDirty) {
    if (!stream || !written)
        return STG_E_INVALIDPOINTER;
    written->QuadPart = 0;
    std::lock_guard lock(*m_lock);
    if (!m_groups.empty())
        return E_NOTIMPL;
    const CountFrame frame{sizeof(std::uint32_t), 0};
    HRESULT hr = persist_io::WriteExact(stream, &frame.length, sizeof frame.length);
    if (SUCCEEDED(hr))
        hr = persist_io::WriteExact(stream, &frame.count, sizeof frame.count);
    if (FAILED(hr))
        return hr;
    written->QuadPart = sizeof frame;
    return S_OK;
}

HRESULT CConnectionGroups::GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    size->QuadPart = sizeof(CountFrame);
    return S_OK;
}
