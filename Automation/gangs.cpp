#include "Automation/gangs.h"

#include <cstring>
#include <mutex>
#include <new>

#include "Automation/param_gang.h"
#include "Automation/snapshot_enum.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"
#include "platform/com/guid.h"

using platform::com::ComPtr;

// The gangs' owner. It forwards Delete to the collection while the collection
// lives; the collection cuts it loose when it goes.
class CGangsLink final : public CComponentObject<CGangsLink, IParamGangs> {
public:
    using Base = CComponentObject<CGangsLink, IParamGangs>;

    CGangsLink(CGangs* gangs, AutomationLockRef lock) : m_gangs(gangs), m_lock(std::move(lock)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Base::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

    HRESULT Create(GUID* pID, LPWSTR pwsz, IParamGang** ppObject) override {
        std::lock_guard lock(*m_lock);
        if (!m_gangs)
            return ppObject ? (*ppObject = nullptr, E_UNEXPECTED) : E_POINTER;
        return m_gangs->Create(pID, pwsz, ppObject);
    }
    HRESULT Delete(IParamGang* pObject) override {
        std::lock_guard lock(*m_lock);
        return m_gangs ? m_gangs->Delete(pObject) : S_FALSE;
    }
    HRESULT Enum(IEnumParamGangs** ppEnum) override {
        std::lock_guard lock(*m_lock);
        if (!m_gangs)
            return ppEnum ? (*ppEnum = nullptr, E_UNEXPECTED) : E_POINTER;
        return m_gangs->Enum(ppEnum);
    }
    HRESULT Find(GUID* pID, IParamGang** ppObject) override {
        std::lock_guard lock(*m_lock);
        if (!m_gangs)
            return ppObject ? (*ppObject = nullptr, S_FALSE) : E_POINTER;
        return m_gangs->Find(pID, ppObject);
    }

    void Detach() {
        std::lock_guard lock(*m_lock);
        m_gangs = nullptr;
    }

private:
    CGangs* m_gangs;
    AutomationLockRef m_lock;
};

bool CGangs::GuidLess::operator()(const GUID& a, const GUID& b) const {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

CGangs::CGangs(AutomationLockRef lock)
    : CZrbPersistStream(persist_ids::MakeTag(kPersistClassId, kPersistVersion)),
      m_lock(std::move(lock)) {}

// Gangs still held elsewhere outlive the collection, cut loose from it; the
// loaded ones held only here go now. Their destructors call Delete, which the
// detached link ignores, so the map is never walked while it shrinks.
// Gangs still alive let go of their members, which are released outside the
// lock: a member that dies then releases its gang, and a gang that dies finds
// its collection already detached.
CGangs::~CGangs() {
    std::vector<ComPtr<CGang>> loaded;
    std::vector<ComPtr<IParamConnectionGroup>> members;
    {
        std::lock_guard lock(*m_lock);
        if (m_link)
            m_link->Detach();
        for (auto& [id, gang] : m_gangs)
            gang->TakeMembers(&members);
        m_gangs.clear();
        loaded.swap(m_loaded);
    }
    members.clear();
    loaded.clear();
}

HRESULT CGangs::MakeGang(const GUID& id, LPWSTR name, ComPtr<CGang>* out) {
    std::lock_guard lock(*m_lock);
    const bool given = std::memcmp(&id, &GUID_NULL, sizeof(GUID)) != 0;
    if (given && m_gangs.count(id))
        return E_INVALIDARG;
    if (!m_link) {
        m_link = platform::com::MakeComObject<CGangsLink>(this, m_lock);
        if (!m_link)
            return E_OUTOFMEMORY;
    }
    ComPtr<CGang> gang = CGang::Make(m_lock);
    if (!gang)
        return E_OUTOFMEMORY;
    GUID gid = id;
    if (!given) {
        HRESULT hr = CoCreateGuid(&gid);
        if (FAILED(hr))
            return hr;
        if (m_gangs.count(gid))
            return E_FAIL;
    }
    gang->SetID(gid);
    if (name) {
        const HRESULT hr = gang->SetName(name);
        if (FAILED(hr))
            return hr;
    }
    try {
        m_gangs.emplace(gid, gang.Get());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Only now, so that a gang dropped above leaves no trace in the map.
    gang->SetOwner(m_link.Get());
    SetDirty(TRUE);
    *out = std::move(gang);
    return S_OK;
}

HRESULT CGangs::Create(GUID* pID, LPWSTR pwsz, IParamGang** ppObject) {
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    ComPtr<CGang> gang;
    const HRESULT hr = MakeGang(pID ? *pID : GUID_NULL, pwsz, &gang);
    if (FAILED(hr))
        return hr;
    *ppObject = gang.Detach()->GetGangInterface();
    return S_OK;
}

HRESULT CGangs::Delete(IParamGang* pObject) {
    if (!pObject)
        return E_POINTER;
    GUID id = GUID_NULL;
    const HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr))
        return hr;
    std::lock_guard lock(*m_lock);
    const auto it = m_gangs.find(id);
    if (it == m_gangs.end())
        return E_FAIL;
    m_gangs.erase(it);
    SetDirty(TRUE);
    return S_OK;
}

HRESULT CGangs::Enum(IEnumParamGangs** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    CSnapshotEnum<IEnumParamGangs, IParamGang>::Items items;
    {
        std::lock_guard lock(*m_lock);
        try {
            items.reserve(m_gangs.size());
            for (const auto& [id, gang] : m_gangs)
                items.emplace_back(gang->GetGangInterface());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return CSnapshotEnum<IEnumParamGangs, IParamGang>::Create(std::move(items), ppEnum);
}

HRESULT CGangs::Find(GUID* pID, IParamGang** ppObject) {
    if (!pID || !ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    std::lock_guard lock(*m_lock);
    const auto it = m_gangs.find(*pID);
    if (it == m_gangs.end())
        return S_FALSE;
    *ppObject = it->second->GetGangInterface();
    (*ppObject)->AddRef();
    return S_OK;
}

HRESULT CGangs::IsDirty() {
    std::lock_guard lock(*m_lock);
    if (CZrbPersistStream::IsDirty() == S_OK)
        return S_OK;
    for (const auto& [id, gang] : m_gangs) {
        if (gang->IsDirty() == S_OK)
            return S_OK;
    }
    return S_FALSE;
}

HRESULT CGangs::GetClassID(CLSID*) {
    return E_NOTIMPL;
}

// Version 1: [u32 count] then per gang its GUID and body; version 0 (read
// only, written empty): [u32 4][u32 count] then per gang [u32 16], its GUID and
// a whole gang chunk. A loaded gang keeps its creation reference here.
HRESULT CGangs::LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    const std::uint16_t version = persist_ids::TagVersion(tag);
    if (version > kPersistVersion)
        return STG_E_INVALIDPARAMETER;
    std::lock_guard lock(*m_lock);
    if (version == 0 && remaining == 0)
        return S_OK;  // the empty body that saving writes for version 0
    const std::size_t before = m_loaded.size();
    const HRESULT hr =
        gang_list::LoadBody(stream, version, remaining, [this](const GUID& id, CGang** out) {
            *out = nullptr;
            ComPtr<CGang> gang;
            HRESULT made = MakeGang(id, nullptr, &gang);
            if (FAILED(made))
                return made;
            try {
                m_loaded.push_back(gang);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            *out = gang.Get();
            return S_OK;
        });
    if (FAILED(hr)) {
        // A damaged image leaves no gangs behind; each one leaves the map
        // from its destructor.
        while (m_loaded.size() > before)
            m_loaded.pop_back();
        return hr;
    }
    SetDirty(FALSE);
    return S_OK;
}

HRESULT CGangs::SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                            BOOL clearDirty) {
    if (!stream || !written)
        return STG_E_INVALIDPOINTER;
    written->QuadPart = 0;
    if (persist_ids::TagVersion(tag) == 0)
        return S_OK;
    std::lock_guard lock(*m_lock);
    const std::vector<gang_list::Entry> entries(m_gangs.begin(), m_gangs.end());
    std::uint64_t n = 0;
    const HRESULT hr = gang_list::SaveBody(stream, entries, &n);
    if (FAILED(hr))
        return hr;
    written->QuadPart = n;
    // The gangs are saved with the collection, so they are clean with it;
    // otherwise the document would stay dirty after every save.
    if (clearDirty == 1) {
        for (const auto& [id, gang] : m_gangs)
            gang->SetDirty(FALSE);
    }
    return S_OK;
}

HRESULT CGangs::GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) == 0) {
        size->QuadPart = 0;
        return S_OK;
    }
    std::lock_guard lock(*m_lock);
    const std::vector<gang_list::Entry> entries(m_gangs.begin(), m_gangs.end());
    size->QuadPart = gang_list::BodySize(entries);
    return S_OK;
}
