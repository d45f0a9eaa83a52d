// The shape every component object of the library shares: it aggregates the
// free-threaded marshaler (so its pointers are used directly from any thread)
// and answers IMarshal through it. Construction and destruction of plain and
// aggregated objects raise and lower the library's lock count.
#pragma once

#include "Automation/module_lock.h"
#include "platform/com/marshal.h"
#include "platform/com/unknown.h"

template <class Derived, class... Interfaces>
class CComponentObject : public platform::com::ComObject<Derived, Interfaces...> {
public:
    HRESULT FinalConstruct() {
        return CoCreateFreeThreadedMarshaler(this->GetControllingUnknown(),
                                             m_marshaler.ReleaseAndGetAddressOf());
    }

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == platform::com::uuidof<IMarshal>() && m_marshaler)
            return m_marshaler->QueryInterface(riid, ppv);
        return E_NOINTERFACE;
    }

private:
    automation_module::ObjectLock m_objectLock;
    platform::com::ComPtr<IUnknown> m_marshaler;
};
