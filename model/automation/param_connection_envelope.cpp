#include "model/automation/param_connection_envelope.h"

#include <new>
#include <thread>

using platform::com::ComPtr;

HRESULT CParamConnectionEnvelope::Create(CParamConnectionEnvelope** out, IUnknown* document,
                                         CPCEDescendent* owner, IUnknown* outer) {
    if (!out || !document || !owner)
        return E_POINTER;
    *out = nullptr;
    auto* conn = new (std::nothrow) CParamConnectionEnvelope();
    if (!conn)
        return E_OUTOFMEMORY;
    if (outer)
        conn->SetOuter(outer);
    // The object's own count, also when aggregated: the creator holds it.
    conn->m_refs.store(1);
    const HRESULT hr = conn->AttachToDocument(GUID_NULL, document);
    if (FAILED(hr)) {
        delete conn;
        return hr;
    }
    conn->m_owner.store(owner);
    *out = conn;
    return S_OK;
}

HRESULT CParamConnectionEnvelope::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == platform::com::uuidof<IParamConnectionEnvelope>()) {
        *ppv = static_cast<IParamConnectionEnvelope*>(this);
        AddRef();
        return S_OK;
    }
    return CParamConnection::QueryInterface(riid, ppv);
}

template <class Call>
HRESULT CParamConnectionEnvelope::Forward(Call call) {
    // Announce the call before looking at the owner, so that DetachOwner
    // either sees it or the call sees no owner.
    m_calls.fetch_add(1);
    CPCEDescendent* owner = m_owner.load();
    const HRESULT hr = owner ? call(owner) : E_UNEXPECTED;
    m_calls.fetch_sub(1);
    return hr;
}

void CParamConnectionEnvelope::DetachOwner() {
    m_owner.store(nullptr);
    while (m_calls.load() != 0)
        std::this_thread::yield();
}

HRESULT CParamConnectionEnvelope::OnAdvise(IParamConnection* pParam) {
    return Forward([&](CPCEDescendent* o) { return o->OnAdvise(pParam); });
}

HRESULT CParamConnectionEnvelope::OnUnadvise(IParamConnection* pParam) {
    return Forward([&](CPCEDescendent* o) { return o->OnUnadvise(pParam); });
}

HRESULT CParamConnectionEnvelope::OnNotify(double dValue) {
    return Forward([&](CPCEDescendent* o) { return o->OnNotify(dValue); });
}

HRESULT CParamConnectionEnvelope::OnReset() {
    return Forward([&](CPCEDescendent* o) { return o->OnReset(); });
}

HRESULT CParamConnectionEnvelope::OnAddEnvelope(std::uint32_t cPoints,
                                                _MP_ENVELOPE_SEGMENT* pEnvelope,
                                                std::int64_t refTimeStart,
                                                std::int64_t refTimeEnd) {
    return Forward([&](CPCEDescendent* o) {
        return o->OnAddEnvelope(cPoints, pEnvelope, refTimeStart, refTimeEnd);
    });
}

HRESULT CParamConnectionEnvelope::OnFlushEnvelope(std::int64_t refTimeStart,
                                                  std::int64_t refTimeEnd) {
    return Forward([&](CPCEDescendent* o) { return o->OnFlushEnvelope(refTimeStart, refTimeEnd); });
}

HRESULT CParamConnectionEnvelope::OnInitRecord() {
    return Forward([&](CPCEDescendent* o) { return o->OnInitRecord(); });
}

HRESULT CParamConnectionEnvelope::OnEndRecord() {
    return Forward([&](CPCEDescendent* o) { return o->OnEndRecord(); });
}

HRESULT CParamConnectionEnvelope::OnPunchIn(std::int64_t refTimeStart, PUNCH_TYPE ePunch) {
    return Forward([&](CPCEDescendent* o) { return o->OnPunchIn(refTimeStart, ePunch); });
}

HRESULT CParamConnectionEnvelope::OnPunchOut(std::int64_t refTimeEnd, PUNCH_TYPE ePunch) {
    return Forward([&](CPCEDescendent* o) { return o->OnPunchOut(refTimeEnd, ePunch); });
}

HRESULT CParamConnectionEnvelope::GetEnvelope(std::int64_t refTimeStart, std::int64_t refTimeEnd,
                                              std::uint32_t* pcPoints,
                                              _MP_ENVELOPE_SEGMENT** ppEnvelope,
                                              std::uint32_t dwCount) {
    return Forward([&](CPCEDescendent* o) {
        return o->GetEnvelope(refTimeStart, refTimeEnd, pcPoints, ppEnvelope, dwCount);
    });
}

HRESULT CParamConnectionEnvelope::GetValueAt(std::int64_t* prt, double* pdValue) {
    return Forward([&](CPCEDescendent* o) { return o->GetValueAt(prt, pdValue); });
}

HRESULT NotifyGroupsByAttribute(IParamConnectionGroups* groups, const GUID* containerKind,
                                const GUID* parameterType, double value,
                                std::int32_t containerNum) {
    if (!groups || !containerKind || !parameterType)
        return E_INVALIDARG;
    GUID any = GUID_NULL, kind = *containerKind, type = *parameterType;
    ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    HRESULT hr = groups->FindByAttribute(&any, &kind, containerNum, &any, &any, &any, &type,
                                         kAnyParameter, nullptr, found.GetAddressOf(), &count);
    if (FAILED(hr))
        return hr;
    ComPtr<IParamConnectionGroup> group;
    while (found && found->Next(1, group.ReleaseAndGetAddressOf(), nullptr) == S_OK && group) {
        if (FAILED(hr = group->Notify(nullptr, value, FALSE)))
            return hr;
    }
    return S_OK;
}
