#include "model/automation/named_connection.h"

#include <new>
#include <string>

#include "model/automation/param_connection.h"
#include "platform/com/class_registry.h"

namespace {

// Every notification is accepted and ignored: the parameter's value lives in
// the group, where the project reads it back.
class CTrackParamConnection final : public CParamConnection<CTrackParamConnection> {
public:
    static CTrackParamConnection* New() { return new (std::nothrow) CTrackParamConnection(); }

    HRESULT Initialize() override { return S_OK; }
    HRESULT OnAdvise(IParamConnection*) override { return S_OK; }
    HRESULT OnUnadvise(IParamConnection*) override { return S_OK; }
    HRESULT OnNotify(double) override { return S_OK; }
    HRESULT OnModeChange(std::int32_t) override { return S_OK; }
    HRESULT OnReset() override { return S_OK; }
    HRESULT OnAddEnvelope(std::uint32_t, _MP_ENVELOPE_SEGMENT*, std::int64_t,
                          std::int64_t) override {
        return S_OK;
    }
    HRESULT OnFlushEnvelope(std::int64_t, std::int64_t) override { return S_OK; }
    HRESULT OnEnableGroup(std::int32_t) override { return S_OK; }
    HRESULT OnEnableRecord(std::int32_t) override { return S_OK; }
    HRESULT OnInitRecord() override { return S_OK; }
    HRESULT OnEndRecord() override { return S_OK; }
    HRESULT OnPunchIn(std::int64_t, PUNCH_TYPE) override { return S_OK; }
    HRESULT OnPunchOut(std::int64_t, PUNCH_TYPE) override { return S_OK; }
    HRESULT OnGangAdvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    HRESULT OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }

private:
    CTrackParamConnection() = default;
};

constexpr std::size_t kMaxNameChars = 255;

}  // namespace

HRESULT CreateNamedConnection(const WCHAR* name, double neutral, std::int32_t containerNumber,
                              const GUID& parameterType, const WCHAR*,
                              std::uint32_t parameterNumber, IUnknown* document,
                              IParamConnection** out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!document)
        return E_POINTER;
    CTrackParamConnection* made = CTrackParamConnection::New();
    if (!made)
        return E_OUTOFMEMORY;
    made->AddRef();
    platform::com::ComPtr<CTrackParamConnection> conn;
    conn.Attach(made);
    HRESULT hr = conn->AttachToDocument(GUID_NULL, document);
    if (FAILED(hr) || FAILED(hr = conn->Initialize()))
        return hr;
    std::u16string kept = name ? std::u16string(name) : std::u16string();
    if (kept.size() > kMaxNameChars)
        kept.resize(kMaxNameChars);
    hr = conn->SetName(kept.data());
    if (SUCCEEDED(hr))
        hr = conn->SetNeutralValue(neutral);
    const HRESULT locked = conn->Lock(TRUE);
    if (SUCCEEDED(hr))
        hr = locked;
    if (SUCCEEDED(hr)) {
        GUID type = CONNTYPE_STRIP, container = CONTAINER_TRACK, category = CATEGORY_MIXER;
        GUID none = GUID_NULL, parameter = parameterType;
        if (SUCCEEDED(hr = conn->SetConnectionType(&type)) &&
            SUCCEEDED(hr = conn->SetContainerAttributes(&container, containerNumber, &none)) &&
            SUCCEEDED(hr = conn->SetCategoryAttributes(&category, &none)))
            hr = conn->SetParameterAttributes(&parameter, parameterNumber);
    }
    const HRESULT unlocked = conn->Lock(FALSE);
    if (SUCCEEDED(hr))
        hr = unlocked;
    if (FAILED(hr))
        return hr;
    *out = conn.Detach();
    return S_OK;
}

HRESULT GetGuidNameInto(const GUID& type, CString* out) {
    if (!out)
        return E_POINTER;
    platform::com::ComPtr<INamedGuids> names;
    HRESULT hr = CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_INPROC_SERVER,
                                  platform::com::uuidof<INamedGuids>(),
                                  platform::com::ppvArg(names.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    if (!names)
        return E_FAIL;
    platform::com::ComPtr<INamedGuid> entry;
    GUID id = type;
    if (FAILED(hr = names->Find(&id, entry.GetAddressOf())))
        return hr;
    if (!entry)
        return E_FAIL;
    LPWSTR text = nullptr;
    if (FAILED(hr = entry->GetName(&text)))
        return hr;
    *out = text ? CString(text) : CString();
    CoTaskMemFree(text);
    return S_OK;
}
