// The property-page host is not built yet: page classes can be added and
// registered, but an object of theirs cannot be made.
#include "pluginruntime/factory_tables.h"

namespace brindlor {

namespace {

IUnknown* NotBuilt(HRESULT* status) {
    *status = E_NOTIMPL;
    return nullptr;
}

}  // namespace

IUnknown* CreatePropPage(IPlugInFactory*, IUnknown*, HRESULT* status) { return NotBuilt(status); }

}  // namespace brindlor
