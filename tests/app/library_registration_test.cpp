// The program's own libraries at start-up. The built-in EQ filter: on a configuration that has
// never seen it, its library beside the program registers the class, which can then be created;
// a second start finds it. The automation library: registered from a folder it has since left
// (a moved installation), it registers itself again from beside the program and starts.
#include <gtest/gtest.h>

#include "app/wiring.h"
#include "audio/plugins/eq/filter/eq_filter_ids.h"
#include "interfaces/automation.h"
#include "midi/automation_host.h"
#include "platform/com/class_registry.h"
#include "platform/media/base_filter.h"
#include "tests/support/registry_folder.h"

namespace {

TEST(EqFilterRegistrationTest, FirstStartRegistersTheFilterLibrary) {
    platform::com::ComPtr<IClassFactory> none;
    ASSERT_TRUE(SUCCEEDED(platform::com::UnregisterInprocServer(CLSID_EqFilter)));
    EXPECT_EQ(CoGetClassObject(CLSID_EqFilter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(none.GetAddressOf())),
              REGDB_E_CLASSNOTREG);

    ASSERT_EQ(app::RegisterEqFilter(), S_OK);
    {
        platform::com::ComPtr<IBaseFilter> filter;
        ASSERT_EQ(CoCreateInstance(CLSID_EqFilter, nullptr, CLSCTX_INPROC_SERVER,
                                   platform::com::uuidof<IBaseFilter>(),
                                   reinterpret_cast<void**>(filter.GetAddressOf())),
                  S_OK);
        CLSID id{};
        ASSERT_EQ(filter->GetClassID(&id), S_OK);
        EXPECT_EQ(id, CLSID_EqFilter);
    }
    EXPECT_EQ(app::RegisterEqFilter(), S_OK);
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(platform::com::UnregisterInprocServer(CLSID_EqFilter), S_OK);
}

TEST(AutomationRegistrationTest, ALibraryRegisteredFromAFolderItHasLeftRegistersAgainAndStarts) {
    vexil_test::ScopedRegistryFolder registry;
    TheAutomationHost().Shutdown();
    ASSERT_EQ(platform::com::RegisterInprocServer(CLSID_AutomationTransport,
                                                  "/nonexistent-folder/libPelmoxa.so", u"Both"),
              S_OK);
    ASSERT_EQ(TheAutomationHost().Start(), CO_E_DLLNOTFOUND) << "the registry names the old folder";

    EXPECT_EQ(app::StartAutomation(), S_OK);
    platform::com::ComPtr<IAutomationTransport> transport;
    EXPECT_EQ(TheAutomationHost().GetTransport(transport.GetAddressOf()), S_OK);
    EXPECT_NE(transport.Get(), nullptr);
    transport.Reset();
    TheAutomationHost().Shutdown();
    // Registered anew from beside the program: a second start finds it without help.
    EXPECT_EQ(TheAutomationHost().Start(), S_OK);
    TheAutomationHost().Shutdown();
    CoFreeUnusedLibrariesEx(0, 0);
}

}  // namespace
