#include "audio/plugins/params/audio_param_connection.h"

#include <new>

#include "audio/graph/params/audio_param_factory.h"

namespace {

IAudioParamConnectionSetup* NewConnection() {
    return new (std::nothrow) CAudioParamConnection();
}

}  // namespace

CAudioParamConnection::~CAudioParamConnection() {
    m_owner = nullptr;
}

HRESULT CAudioParamConnection::OnNotify(double value) {
    m_current = value;
    return S_OK;
}

HRESULT CAudioParamConnection::SetInitialOffset(double value) {
    if (!(value >= 0.0 && value <= 1.0))
        return E_INVALIDARG;
    m_current = value;
    return CPassiveNotifications::SetInitialOffset(value);
}

HRESULT CAudioParamConnection::TakeTables(IUnknown* host) {
    if (!host)
        return E_POINTER;
    HRESULT hr = host->QueryInterface(platform::com::uuidof<IParamConnections>(),
                                      platform::com::ppvArg(m_connections.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    hr = host->QueryInterface(platform::com::uuidof<IParamConnectionGroups>(),
                              platform::com::ppvArg(m_groups.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    return HasTables() ? S_OK : E_FAIL;
}

void CAudioParamConnection::TakeFreshGuid() {
    GUID id = GUID_NULL;
    CoCreateGuid(&id);
    Held held(m_lock);
    m_id = id;
}

HRESULT CAudioParamConnection::Register() {
    return m_connections ? m_connections->Add(this) : E_FAIL;
}

HRESULT CAudioParamConnection::Withdraw() {
    return m_connections ? m_connections->Remove(this) : S_FALSE;
}

void RegisterAudioParamConnections() {
    SetAudioParamConnectionCreator(&NewConnection);
}

void UnregisterAudioParamConnections() {
    SetAudioParamConnectionCreator(nullptr);
}
