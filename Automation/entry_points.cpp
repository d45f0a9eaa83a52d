// The four functions the library exports; everything else in it is hidden.
// Built into the shared library only, never into the static one.
#include "Automation/automation_module.h"
#include "Automation/registration.h"
#include "platform/system/dynlib.h"

#define AUTOMATION_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Load and unload of the library: the module is set up before any entry
// point can be called and lets go of its class objects when unloaded.
struct LibraryLifetime {
    LibraryLifetime() { automation_module::Initialise(); }
    ~LibraryLifetime() { automation_module::Terminate(); }
};
const LibraryLifetime g_lifetime;

}  // namespace

AUTOMATION_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return automation_module::GetClassObject(rclsid, riid, ppv);
}

AUTOMATION_EXPORT HRESULT DllCanUnloadNow() {
    return automation_module::CanUnloadNow();
}

AUTOMATION_EXPORT HRESULT DllRegisterServer() {
    return automation_registration::RegisterClasses(
        platform::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

AUTOMATION_EXPORT HRESULT DllUnregisterServer() {
    return automation_registration::UnregisterClasses();
}
