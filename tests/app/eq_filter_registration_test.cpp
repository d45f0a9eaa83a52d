// The built-in EQ filter at start-up: on a configuration that has never seen it, its library
// beside the program registers the class, which can then be created; a second start finds it.
#include <gtest/gtest.h>

#include "app/wiring.h"
#include "audio/plugins/eq/filter/eq_filter_ids.h"
#include "platform/com/class_registry.h"
#include "platform/media/base_filter.h"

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

}  // namespace
