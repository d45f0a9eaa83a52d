// The program's hold on the automation library: one transport per process
// from the shared library, one shared named-GUID table, and nothing of the
// library kept after shutdown.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "midi/automation_host.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "tests/support/registry_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::com::ComPtr;

// Takes one CAutomationHost through its whole life: refused calls before Start, a failed Start
// until the library is registered, shared objects while it runs, and an unloaded library after
// Shutdown. The steps build on each other, so their order matters.
const fs::path kLibrary = fs::absolute(VEXIL_PELMOXA_LIBRARY);

bool Loaded() {
    // RTLD_NOLOAD finds the library only if it is already in the process, but success still adds a
    // reference, which must be given back or the probe itself would keep the library loaded.
    void* h = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        ::dlclose(h);
    return h != nullptr;
}

TEST(AutomationHost, OneTransportPerProcessAndOneNamedGuidTable) {
    vexil_test::ScopedRegistryFolder home;
    CAutomationHost host;
    ComPtr<IAutomationTransport> none;
    EXPECT_EQ(host.GetTransport(none.GetAddressOf()), E_UNEXPECTED);
    // Not registered yet: the failure is passed on.
    EXPECT_TRUE(FAILED(host.Start()));

    {
        platform::DynamicLibrary lib;
        ASSERT_TRUE(lib.load(kLibrary)) << lib.error();
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
    }
    platform::registry::reloadFromConfigFolder();
    ASSERT_EQ(host.Start(), S_OK);
    EXPECT_EQ(host.Start(), S_FALSE);
    ComPtr<IAutomationTransport> t1, t2;
    ASSERT_EQ(host.GetTransport(t1.GetAddressOf()), S_OK);
    ASSERT_EQ(host.GetTransport(t2.GetAddressOf()), S_OK);
    EXPECT_EQ(t1.Get(), t2.Get());
    // The first word of a COM object points to its vtable, which lies in the module that
    // implements it.
    EXPECT_EQ(platform::modulePathOf(*reinterpret_cast<void* const*>(t1.Get())), kLibrary);

    ComPtr<INamedGuids> n1, n2;
    ASSERT_EQ(host.GetNamedGuids(n1.GetAddressOf()), S_OK);
    ASSERT_EQ(host.GetNamedGuids(n2.GetAddressOf()), S_OK);
    EXPECT_EQ(n1.Get(), n2.Get());

    // References must go before Shutdown, since a live object keeps its library in use; the delay
    // of 0 below then asks for unloading at once.
    t1 = nullptr;
    t2 = nullptr;
    n1 = nullptr;
    n2 = nullptr;
    host.Shutdown();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(Loaded());
    ComPtr<IAutomationTransport> gone;
    EXPECT_EQ(host.GetTransport(gone.GetAddressOf()), E_UNEXPECTED);
}

}  // namespace
