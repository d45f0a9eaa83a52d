// The four functions the EQ filter's library exports. Registration makes the class creatable
// by identifier only: the filter is not listed among the user's audio plug-ins.
#include "audio/plugins/eq/filter/eq_filter.h"
#include "audio/plugins/eq/filter/eq_filter_ids.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"

#define EQ_FILTER_EXPORT extern "C" __attribute__((visibility("default")))

EQ_FILTER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    return eq_filter::GetClassObject(clsid, riid, out);
}

EQ_FILTER_EXPORT HRESULT DllCanUnloadNow() {
    return eq_filter::CanUnloadNow();
}

EQ_FILTER_EXPORT HRESULT DllRegisterServer() {
    return platform::com::RegisterInprocServer(
        CLSID_EqFilter, platform::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)),
        u"Both");
}

EQ_FILTER_EXPORT HRESULT DllUnregisterServer() {
    return platform::com::UnregisterInprocServer(CLSID_EqFilter);
}
