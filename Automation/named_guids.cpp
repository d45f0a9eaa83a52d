#include "Automation/named_guids.h"

#include "Automation/module_lock.h"
#include "platform/com/marshal.h"

HRESULT CNamedGuids::FinalConstruct() {
    return CoCreateFreeThreadedMarshaler(GetControllingUnknown(),
                                         m_marshaler.ReleaseAndGetAddressOf());
}

ULONG CNamedGuids::AddRef() {
    automation_module::Lock();
    return 2;
}

ULONG CNamedGuids::Release() {
    automation_module::Unlock();
    return 1;
}

HRESULT CNamedGuids::QueryOtherInterface(REFIID riid, void** ppv) {
    if (riid == platform::com::uuidof<IMarshal>() && m_marshaler)
        return m_marshaler->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}
