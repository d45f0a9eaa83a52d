// The wrappers of buffer-to-buffer and async plug-ins and the property-page
// host are not built yet: their classes can be added and registered, but an
// object of theirs cannot be made.
#include "pluginruntime/factory_tables.h"

namespace brindlor {

namespace {

IUnknown* NotBuilt(HRESULT* status) {
    *status = E_NOTIMPL;
    return nullptr;
}

}  // namespace

IUnknown* CreateBufToBufFilter(IPlugInFactory*, IUnknown*, HRESULT* status) {
    return NotBuilt(status);
}

IUnknown* CreateAsyncFilter(IPlugInFactory*, IUnknown*, HRESULT* status) {
    return NotBuilt(status);
}

IUnknown* CreatePropPage(IPlugInFactory*, IUnknown*, HRESULT* status) { return NotBuilt(status); }

}  // namespace brindlor
