/*
 * Builds track parameter connections, moves existing ones to new attributes and looks up GUID
 * names. Creation takes a connection from the registered factory, then names and targets it;
 * regrouping detaches the members, clears the group's records, and applies and reattaches one by
 * one. Both change attributes between Lock(TRUE) and Lock(FALSE), because CParamConnection refuses
 * attribute changes while unlocked.
 */
#include "model/automation/named_connection.h"

#include <string>
#include <vector>

#include "model/seq/seq_services.h"
#include "platform/com/class_registry.h"
#include "ui/shell/attributes/connection_attributes.h"

namespace {

constexpr std::size_t kMaxNameChars = 255;

}  // namespace

HRESULT SetUpNamedConnection(IParamConnection* conn, const WCHAR* name, double neutral,
                             std::int32_t containerNumber, const GUID& parameterType,
                             std::uint32_t parameterNumber) {
    if (!conn)
        return E_POINTER;
    // SetName takes a writable string, hence the copy; a null name becomes an empty one, and a
    // 300-character name is cut to its first 255.
    std::u16string kept = name ? std::u16string(name) : std::u16string();
    if (kept.size() > kMaxNameChars)
        kept.resize(kMaxNameChars);
    HRESULT hr = conn->SetName(kept.data());
    if (SUCCEEDED(hr))
        hr = conn->SetNeutralValue(neutral);
    // The name and neutral value need no lock, but the attributes below do. Locking is tried even
    // after a failed name, and the earlier failure keeps precedence.
    const HRESULT locked = conn->Lock(TRUE);
    if (SUCCEEDED(hr))
        hr = locked;
    if (SUCCEEDED(hr)) {
        GUID type = CONNTYPE_STRIP, container = CONTAINER_TRACK, category = CATEGORY_MIXER;
        GUID none = GUID_NULL, parameter = parameterType;
        // Stops at the first refusal. CParamConnection turns the container number into a handle
        // from its document here, so the connection must have joined one already.
        if (SUCCEEDED(hr = conn->SetConnectionType(&type)) &&
            SUCCEEDED(hr = conn->SetContainerAttributes(&container, containerNumber, &none)) &&
            SUCCEEDED(hr = conn->SetCategoryAttributes(&category, &none)))
            hr = conn->SetParameterAttributes(&parameter, parameterNumber);
    }
    // Unlocked whatever happened, so that the document indexes it again.
    const HRESULT unlocked = conn->Lock(FALSE);
    return SUCCEEDED(hr) ? unlocked : hr;
}

HRESULT CreateNamedConnection(const WCHAR* name, double neutral, std::int32_t containerNumber,
                              const GUID& parameterType, const WCHAR*,
                              std::uint32_t parameterNumber, IUnknown* document,
                              IParamConnection** out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    ITrackMidiConnectionFactory* factory = GetTrackMidiConnectionFactory();
    if (!factory)
        return E_FAIL;
    platform::com::ComPtr<IParamConnection> conn;
    HRESULT hr = factory->CreateTrackParamConnection(conn.GetAddressOf(), document, nullptr);
    if (FAILED(hr))
        return hr;
    if (!conn)
        return E_FAIL;
    // On failure the smart pointer releases the connection and the caller's pointer stays null;
    // only success hands the reference over.
    if (FAILED(hr = SetUpNamedConnection(conn.Get(), name, neutral, containerNumber,
                                         parameterType, parameterNumber)))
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
    // The text is task memory that the caller must free, so it is copied into the string first;
    // freeing null is harmless.
    CoTaskMemFree(text);
    return S_OK;
}

HRESULT ReattributeConnectionGroup(IParamConnectionGroup* group,
                                   const CONNECTION_ATTRIBUTES& record, BOOL parameter,
                                   BOOL container, BOOL category) {
    if (!group)
        return E_INVALIDARG;
    platform::com::ComPtr<IEnumParamConnections> members;
    HRESULT hr = group->EnumParamConnections(members.GetAddressOf());
    if (FAILED(hr))
        return hr;
    // Collected first: the enumeration must not change under its walk.
    const auto connections = TakeAllFrom<IParamConnection>(members.Get());
    // Plain pointers are enough here, as the collected list holds a reference to every connection
    // until the function returns.
    std::vector<IParamConnection*> unbound;
    for (const auto& c : connections) {
        // If the third of three members fails, only the first two are listed; they are advised
        // again below with their attributes unchanged.
        if (FAILED(hr = group->UnadviseEx(c.Get(), UNADVISE_KEEP_GROUP)))
            break;
        unbound.push_back(c.Get());
    }
    HRESULT first = hr;
    if (SUCCEEDED(first))
        first = group->DeleteAttributes();
    for (IParamConnection* c : unbound) {
        if (SUCCEEDED(first)) {
            // Attributes change only while locked; the document re-indexes
            // the connection when it is unlocked.
            const bool locked = SUCCEEDED(c->Lock(TRUE));
            hr = ApplyConnectionAttributes(record, c, parameter, container, category, FALSE);
            // Only a lock taken here is undone: Lock(TRUE) fails on a connection that is already
            // locked, and that lock belongs to someone else.
            if (locked)
                c->Lock(FALSE);
            if (FAILED(hr))
                first = hr;
        }
        // Runs after a failure as well, so that each connection detached above is offered back to
        // the group.
        hr = group->Advise(c);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return SUCCEEDED(first) ? S_OK : first;
}
