// CParamConnection<T, I>: the base of every parameter connection the program
// hands to the automation engine. It keeps the connection's identity and its
// GUID attributes (as GUID numbers), answers the attribute calls under its
// own recursive lock, counts references (or defers to an outer object),
// attaches itself to the automation document and finds or creates its
// connection group. The derived class T adds the engine's notifications and
// Initialize. I is the interface the object is seen through: IParamConnection
// or an interface derived from it, which then shares the one table.
//
// Threads: the engine calls from its own threads as well as from the
// user-interface thread. Attribute fields are touched only under the lock;
// Lock, BindToConnectionGroup and the calls to the group run outside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "foundation/threads/owner_thread_lock.h"
#include "interfaces/automation.h"
#include "model/automation/param_connection_support.h"
#include "platform/com/task_mem.h"
#include "platform/com/unknown.h"

template <class T, class I = IParamConnection>
class CParamConnection : public I {
    static_assert(std::is_base_of_v<IParamConnection, I>, "I must be a parameter connection");

public:
    // The type of a connection that was never targeted.
    static constexpr GUID kDefaultType = CONNTYPE_HIDDEN;
    static constexpr std::int32_t kNoHandle = kNoContainer;

    // --- IUnknown ---
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == platform::com::uuidof<IParamConnection>()) {
            *ppv = static_cast<IParamConnection*>(this);
        } else if (m_outer) {
            return m_outer->QueryInterface(riid, ppv);
        } else if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(static_cast<IParamConnection*>(this));
        } else {
            return E_NOINTERFACE;
        }
        this->AddRef();
        return S_OK;
    }
    ULONG AddRef() override {
        if (m_outer)
            return m_outer->AddRef();
        return m_refs.fetch_add(1) + 1;
    }
    ULONG Release() override {
        if (m_outer)
            return m_outer->Release();
        const ULONG left = m_refs.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    // --- IParamConnection: identity and attributes ---
    HRESULT GetID(GUID* pID) override {
        if (!pID)
            return E_POINTER;
        Held held(m_lock);
        *pID = m_id;
        return S_OK;
    }
    HRESULT SetID(GUID* pID) override {
        if (!pID)
            return E_POINTER;
        Held held(m_lock);
        m_id = *pID;
        return S_OK;
    }
    HRESULT GetName(LPWSTR* ppwsz) override {
        if (!ppwsz)
            return E_POINTER;
        Held held(m_lock);
        *ppwsz = TaskCopy(m_name ? m_name->c_str() : u"");
        return *ppwsz ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT SetName(LPWSTR pwsz) override {
        if (!pwsz)
            return E_POINTER;
        Held held(m_lock);
        // The old name goes with the new one.
        m_name = std::make_unique<std::u16string>(pwsz);
        return S_OK;
    }
    HRESULT GetConnectionType(GUID* pConnectionType) override {
        if (!pConnectionType)
            return E_POINTER;
        Held held(m_lock);
        *pConnectionType = param_connection::GuidOf(m_connectionType);
        return S_OK;
    }
    HRESULT SetConnectionType(GUID* pConnectionType) override {
        if (!m_locked)
            return E_FAIL;
        if (!pConnectionType)
            return E_POINTER;
        Held held(m_lock);
        return StoreAtom(*pConnectionType, &m_connectionType);
    }
    // Read under the lock: the engine's threads call it while the program
    // may be changing the attributes.
    HRESULT GetContainerAttributes(GUID* pContainerID, INT* pnContainerNum, GUID* pID) override {
        Held held(m_lock);
        if (pContainerID)
            *pContainerID = param_connection::GuidOf(m_containerId);
        if (pnContainerNum)
            *pnContainerNum = m_containerHandle;
        if (pID)
            *pID = param_connection::GuidOf(m_containerGuid);
        return pnContainerNum && m_containerHandle == kNoHandle ? S_FALSE : S_OK;
    }
    HRESULT GetContainerAttributesWithHandle(GUID* pContainerID, INT* pnContainerNum,
                                             INT* phHandle, GUID* pID) override {
        if (!pContainerID || !phHandle)
            return E_POINTER;
        Held held(m_lock);
        *pContainerID = param_connection::GuidOf(m_containerId);
        *phHandle = m_containerHandle;
        if (pID)
            *pID = param_connection::GuidOf(m_containerGuid);
        if (pnContainerNum) {
            *pnContainerNum = m_containerHandle;
            if (m_containerHandle == kNoHandle)
                return S_FALSE;
        }
        return S_OK;
    }
    HRESULT SetContainerAttributes(GUID* pContainerID, INT nContainerNum, GUID* pID) override {
        if (!m_locked)
            return E_FAIL;
        if (!pContainerID)
            return E_POINTER;
        Held held(m_lock);
        std::uint16_t kind = 0, instance = 0;
        if (!param_connection::AtomOf(*pContainerID, &kind) ||
            (pID && !param_connection::AtomOf(*pID, &instance)))
            return E_OUTOFMEMORY;
        m_containerId = kind;
        m_containerGuid = 0;
        HRESULT hr = S_OK;
        if (nContainerNum == kNoHandle) {
            m_containerHandle = kNoHandle;
        } else {
            platform::com::ComPtr<IAutomationDoc> doc;
            hr = Document(&doc);
            if (SUCCEEDED(hr)) {
                INT handle = kNoHandle;
                hr = doc->GetContainerHandle(pContainerID, nContainerNum, &handle);
                if (hr == S_FALSE)
                    hr = doc->CreateContainerHandle(pContainerID, nContainerNum, &handle);
                if (SUCCEEDED(hr))
                    m_containerHandle = handle;
            }
        }
        if (pID)
            m_containerGuid = instance;
        return hr;
    }
    HRESULT GetCategoryAttributes(GUID* pCategoryID, GUID* pClsid) override {
        if (!pCategoryID || !pClsid)
            return E_POINTER;
        Held held(m_lock);
        *pCategoryID = param_connection::GuidOf(m_categoryId);
        *pClsid = param_connection::GuidOf(m_categoryClsid);
        return S_OK;
    }
    HRESULT SetCategoryAttributes(GUID* pCategoryID, GUID* pClsid) override {
        if (!m_locked)
            return E_FAIL;
        if (!pCategoryID || !pClsid)
            return E_POINTER;
        Held held(m_lock);
        std::uint16_t category = 0, clsid = 0;
        if (!param_connection::AtomOf(*pCategoryID, &category) ||
            !param_connection::AtomOf(*pClsid, &clsid))
            return E_OUTOFMEMORY;
        m_categoryId = category;
        m_categoryClsid = clsid;
        return S_OK;
    }
    HRESULT GetParameterAttributes(GUID* pParameterType, std::uint32_t* pdwParameterNum) override {
        if (!pParameterType || !pdwParameterNum)
            return E_POINTER;
        Held held(m_lock);
        *pParameterType = param_connection::GuidOf(m_parameterType);
        *pdwParameterNum = m_parameterNumber;
        return S_OK;
    }
    HRESULT GetParameterName(LPWSTR* ppwsz) override {
        if (!ppwsz)
            return E_POINTER;
        *ppwsz = TaskCopy(u"");
        return *ppwsz ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT SetParameterAttributes(GUID* pParameterType, std::uint32_t dwParameterNum) override {
        if (!m_locked)
            return E_FAIL;
        if (!pParameterType)
            return E_POINTER;
        Held held(m_lock);
        std::uint16_t type = 0;
        if (!param_connection::AtomOf(*pParameterType, &type))
            return E_OUTOFMEMORY;
        m_parameterType = type;
        m_parameterNumber = dwParameterNum;
        return S_OK;
    }
    HRESULT SetParameterName(LPWSTR) override { return E_NOTIMPL; }

    HRESULT Lock(std::int32_t bLock) override {
        if (bLock) {
            if (m_locked)
                return E_ACCESSDENIED;
            if (!m_connections || FAILED(m_connections->UpdateLock(this)))
                return E_FAIL;
            m_locked = 1;
            return S_OK;
        }
        if (!m_locked)
            return S_OK;
        if (!m_connections || FAILED(m_connections->Update(this)))
            return E_FAIL;
        m_locked = 0;
        return S_OK;
    }

    HRESULT BindToConnectionGroup() override;

    HRESULT GetNeutralValue(double* pdNeutral) override {
        if (!pdNeutral)
            return E_POINTER;
        Held held(m_lock);
        *pdNeutral = m_neutralValue;
        return S_OK;
    }
    HRESULT SetNeutralValue(double dNeutral) override {
        Held held(m_lock);
        m_neutralValue = dNeutral;
        return S_OK;
    }
    HRESULT SetInitialOffset(double dValue) override {
        Held held(m_lock);
        if (!(dValue >= 0.0 && dValue <= 1.0))
            return E_INVALIDARG;
        m_initialOffset = dValue;
        return m_group ? m_group->SetInitialOffset(dValue) : S_OK;
    }
    HRESULT GetCurrentValue(double* pdValue) override {
        if (!pdValue)
            return E_POINTER;
        double neutral = 0.0;
        HRESULT hr = GetNeutralValue(&neutral);
        if (FAILED(hr))
            return hr;
        platform::com::ComPtr<IParamConnectionGroup> group;
        if (this->GetConnectionGroup(group.GetAddressOf()) != S_OK || !group) {
            *pdValue = neutral;
            return S_OK;
        }
        hr = group->GetCurrentValue(pdValue);
        if (hr == S_FALSE || FAILED(hr))
            *pdValue = neutral;
        return hr == S_FALSE ? S_OK : hr;
    }
    HRESULT GetConnectionGroup(IParamConnectionGroup** ppGroup) override {
        if (!ppGroup)
            return E_POINTER;
        Held held(m_lock);
        *ppGroup = m_group.Get();
        if (!*ppGroup)
            return S_FALSE;
        (*ppGroup)->AddRef();
        return S_OK;
    }
    HRESULT SetConnectionGroup(IParamConnectionGroup* pGroup) override {
        Held held(m_lock);
        m_group = pGroup;
        return S_OK;
    }
    HRESULT GetParamInfo(_MP_PARAMINFO* pInfo) override { return pInfo ? E_NOTIMPL : E_POINTER; }

    HRESULT IsEqualDoc(IUnknown* pUnk) override {
        if (!pUnk)
            return E_POINTER;
        platform::com::ComPtr<IUnknown> mine, theirs;
        HRESULT hr = pUnk->QueryInterface(IID_IUnknown, platform::com::ppvArg(theirs.GetAddressOf()));
        if (FAILED(hr))
            return hr;
        if (!m_groups)
            return S_FALSE;
        hr = m_groups->QueryInterface(IID_IUnknown, platform::com::ppvArg(mine.GetAddressOf()));
        if (FAILED(hr))
            return hr;
        return mine.Get() == theirs.Get() ? S_OK : S_FALSE;
    }
    HRESULT IsOffsetable() override {
        Held held(m_lock);
        return param_connection::IsOffsetableParameter(param_connection::GuidOf(m_containerId),
                                                       param_connection::GuidOf(m_parameterType),
                                                       m_parameterNumber)
                   ? S_OK
                   : S_FALSE;
    }
    // The envelope's display state in the track view; shown until hidden.
    HRESULT IsEnvelopeHidden() override { return m_envelopeShown.load() ? S_FALSE : S_OK; }
    HRESULT SetEnvelopeShown(std::int32_t bShown) override {
        m_envelopeShown.store(bShown != 0);
        return S_OK;
    }

    // Binds the connection to its target; each derived class knows its own.
    virtual HRESULT Initialize() = 0;
    virtual ~CParamConnection() {
        m_group = nullptr;
        if (m_connections) {
            m_connections->Remove(this);
            m_connections = nullptr;
        }
        m_groups = nullptr;
    }

    // Joins the automation document: takes its connection list and group
    // list, picks the connection's id (a fresh one for GUID_NULL) and adds
    // the connection to the list.
    HRESULT AttachToDocument(const GUID& id, IUnknown* document) {
        if (!m_connections) {
            if (!m_groups && document) {
                HRESULT hr = document->QueryInterface(
                    platform::com::uuidof<IParamConnections>(),
                    platform::com::ppvArg(m_connections.ReleaseAndGetAddressOf()));
                if (FAILED(hr))
                    return hr;
                hr = document->QueryInterface(
                    platform::com::uuidof<IParamConnectionGroups>(),
                    platform::com::ppvArg(m_groups.ReleaseAndGetAddressOf()));
                if (FAILED(hr))
                    return hr;
            }
        }
        if (!m_connections || !m_groups)
            return E_FAIL;
        GUID chosen = id;
        if (chosen == GUID_NULL)
            CoCreateGuid(&chosen);
        {
            Held held(m_lock);
            m_id = chosen;
        }
        return m_connections->Add(this);
    }

    // The controlling object of an aggregated connection (not counted).
    void SetOuter(IUnknown* outer) { m_outer = outer; }

protected:
    CParamConnection() {
        // The default type's number; the table can only be full when the
        // process has seen 65,535 other GUIDs, and then the field stays 0.
        param_connection::AtomOf(kDefaultType, &m_connectionType);
    }

    using Held = std::lock_guard<COwnerThreadLock>;

    static LPWSTR TaskCopy(const WCHAR* text) {
        std::size_t n = 0;
        while (text[n])
            ++n;
        auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
        if (out)
            std::memcpy(out, text, (n + 1) * sizeof(WCHAR));
        return out;
    }
    // A GUID into an attribute field; a GUID that gets no number leaves the
    // field as it was.
    static HRESULT StoreAtom(const GUID& guid, std::uint16_t* field) {
        std::uint16_t atom = 0;
        if (!param_connection::AtomOf(guid, &atom))
            return E_OUTOFMEMORY;
        *field = atom;
        return S_OK;
    }
    // The automation document, reached through the group list.
    HRESULT Document(platform::com::ComPtr<IAutomationDoc>* out) {
        if (!m_groups)
            return E_FAIL;
        return m_groups->QueryInterface(platform::com::uuidof<IAutomationDoc>(),
                                        platform::com::ppvArg(out->ReleaseAndGetAddressOf()));
    }

    // Picks one of several found groups and hands it out with a reference.
    HRESULT PickGroup(IEnumParamConnectionGroups* found, IParamConnectionGroup** out);
    // Gives a group its offset and the document's offset mode.
    HRESULT InitGroupOffset(IParamConnectionGroup* group, double value);

    // Taken for every value the automation hands on, and seldom fought over.
    COwnerThreadLock m_lock;
    std::atomic<ULONG> m_refs{0};
    std::atomic<bool> m_envelopeShown{true};
    GUID m_id = GUID_NULL;
    std::unique_ptr<std::u16string> m_name;
    double m_neutralValue = 0.5;
    double m_initialOffset = -1.0;
    std::uint16_t m_connectionType = 0;
    std::uint16_t m_containerId = 0;
    std::int32_t m_containerHandle = kNoHandle;
    std::uint16_t m_containerGuid = 0;
    std::uint16_t m_categoryId = 0;
    std::uint16_t m_categoryClsid = 0;
    std::uint16_t m_parameterType = 0;
    std::uint32_t m_parameterNumber = kAnyParameter;
    std::atomic<std::uint32_t> m_locked{0};
    std::uint32_t m_reserved = 0;
    IUnknown* m_outer = nullptr;
    platform::com::ComPtr<IParamConnections> m_connections;
    platform::com::ComPtr<IParamConnectionGroup> m_group;
    platform::com::ComPtr<IParamConnectionGroups> m_groups;
};

template <class T, class I>
HRESULT CParamConnection<T, I>::InitGroupOffset(IParamConnectionGroup* group, double value) {
    if (!group)
        return E_INVALIDARG;
    std::int32_t mode = 0;
    HRESULT hr = m_groups->GetDefaultOffsetMode(&mode);
    if (FAILED(hr))
        return hr;
    // With an offsetable group in the document the mode follows the groups in offset mode;
    // without one it stays the default. The default already answers 1 while any group is in
    // offset mode, so only a default of 1 with no group in offset mode can differ: the walk
    // over every group is made for that case alone (binding each track of a large project
    // would otherwise walk all the groups once per connection).
    std::uint32_t count = 0;
    platform::com::ComPtr<IEnumParamConnectionGroups> offsetable;
    if (mode != 0 && SUCCEEDED(m_groups->GetOffsetModeCount(&count)) && count == 0 &&
        SUCCEEDED(m_groups->EnumOffsetable(offsetable.GetAddressOf())) && offsetable) {
        platform::com::ComPtr<IParamConnectionGroup> any;
        if (offsetable->Next(1, any.GetAddressOf(), nullptr) == S_OK && any)
            mode = 0;
    }
    double initial = 0.0;
    {
        Held held(m_lock);
        initial = m_initialOffset >= 0.0 ? m_initialOffset : value;
    }
    hr = group->SetInitialOffset(initial);
    if (FAILED(hr))
        return hr;
    return group->SetNotifyMode(mode);
}

template <class T, class I>
HRESULT CParamConnection<T, I>::PickGroup(IEnumParamConnectionGroups* found,
                                          IParamConnectionGroup** out) {
    using platform::com::ComPtr;
    *out = nullptr;
    ComPtr<IParamConnectionGroup> kept;
    if (found->Next(1, kept.GetAddressOf(), nullptr) != S_OK || !kept)
        return E_UNEXPECTED;
    std::uint32_t members = 0;
    if (SUCCEEDED(kept->GetConnectionCount(&members)) && members == 0) {
        ComPtr<IParamConnectionGroup> later;
        while (found->Next(1, later.ReleaseAndGetAddressOf(), nullptr) == S_OK && later) {
            std::uint32_t n = 0;
            if (SUCCEEDED(later->GetConnectionCount(&n)) && n > 0) {
                kept = later;
                break;
            }
        }
    }
    // Every other candidate hears of the connection once, so that it can
    // merge or drop its claim on it.
    found->Reset();
    ComPtr<IParamConnectionGroup> other;
    while (found->Next(1, other.ReleaseAndGetAddressOf(), nullptr) == S_OK && other) {
        if (other.Get() == kept.Get())
            continue;
        other->Advise(this);
        other->Unadvise(this);
    }
    *out = kept.Detach();
    return S_OK;
}

template <class T, class I>
HRESULT CParamConnection<T, I>::BindToConnectionGroup() {
    using platform::com::ComPtr;
    double neutral = 0.0;
    GetNeutralValue(&neutral);
    GUID type, containerId, containerGuid, category, clsid, parameterType;
    std::int32_t handle;
    std::uint32_t parameterNumber;
    {
        Held held(m_lock);
        if (!m_groups || m_group)
            return E_UNEXPECTED;
        type = param_connection::GuidOf(m_connectionType);
        containerId = param_connection::GuidOf(m_containerId);
        containerGuid = param_connection::GuidOf(m_containerGuid);
        category = param_connection::GuidOf(m_categoryId);
        clsid = param_connection::GuidOf(m_categoryClsid);
        parameterType = param_connection::GuidOf(m_parameterType);
        handle = m_containerHandle;
        parameterNumber = m_parameterNumber;
    }
    HRESULT hr;
    INT number = kNoContainer;
    if (handle != kNoHandle) {
        ComPtr<IAutomationDoc> doc;
        if (FAILED(hr = Document(&doc)))
            return hr;
        if (FAILED(hr = doc->GetContainerNumber(&containerId, handle, &number)))
            return hr;
    }
    GUID searchCategory = category, searchClsid = clsid;
    if (type == CONNTYPE_AUDIO) {
        if (category == CATEGORY_MIXER)
            searchCategory = searchClsid = GUID_NULL;
    } else if (type == CONNTYPE_STRIP || type == CONNTYPE_MIDI || type == CONNTYPE_WIDGET ||
               type == CONNTYPE_ENVELOPE) {
        if (containerId == GUID_NULL)
            return E_FAIL;
    } else if (type == kDefaultType) {
        return E_UNEXPECTED;
    }

    GUID anyType = GUID_NULL;
    ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    auto search = [&]() {
        return m_groups->FindByAttribute(&anyType, &containerId, number, &containerGuid,
                                         &searchCategory, &searchClsid, &parameterType,
                                         parameterNumber, nullptr,
                                         found.ReleaseAndGetAddressOf(), &count);
    };
    if (FAILED(hr = search()))
        return hr;
    if (hr == S_FALSE && type == CONNTYPE_AUDIO && category != CATEGORY_PLUGIN &&
        searchClsid != GUID_NULL) {
        searchClsid = GUID_NULL;
        if (FAILED(hr = search()))
            return hr;
    }

    ComPtr<IParamConnectionGroup> group;
    if (hr == S_OK && found) {
        if (count >= 2) {
            if (FAILED(hr = PickGroup(found.Get(), group.GetAddressOf())))
                return hr;
        } else if (found->Next(1, group.GetAddressOf(), nullptr) != S_OK || !group) {
            return E_UNEXPECTED;
        }
        if (this->IsOffsetable() == S_OK) {
            double offset = 0.0;
            if (group->GetOffsetValue(&offset) == S_FALSE &&
                FAILED(hr = InitGroupOffset(group.Get(), neutral)))
                return hr;
        }
        if (type == CONNTYPE_AUDIO && category != CATEGORY_MIXER) {
            // A group holds at most one audio connection outside the mixer.
            ComPtr<IEnumParamConnections> members;
            if (SUCCEEDED(group->EnumParamConnections(members.GetAddressOf())) && members) {
                ComPtr<IParamConnection> member;
                while (members->Next(1, member.ReleaseAndGetAddressOf(), nullptr) == S_OK &&
                       member) {
                    GUID memberType = GUID_NULL;
                    if (SUCCEEDED(member->GetConnectionType(&memberType)) &&
                        memberType == CONNTYPE_AUDIO)
                        return E_UNEXPECTED;
                }
            }
        }
    } else {
        if (FAILED(hr = m_groups->Create(nullptr, nullptr, group.GetAddressOf())))
            return hr;
        if (!group)
            return E_UNEXPECTED;
        if (param_connection::StartsDisabled(parameterType) &&
            FAILED(hr = group->EnableGroup(FALSE)))
            return hr;
        if (FAILED(hr = group->Notify(nullptr, neutral, FALSE)))
            return hr;
        if (this->IsOffsetable() == S_OK && FAILED(hr = InitGroupOffset(group.Get(), neutral)))
            return hr;
    }
    return group->Advise(this);
}
