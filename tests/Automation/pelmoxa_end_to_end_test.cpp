// The program's side of the automation library, through the real shared
// library: classes created by class identifier, groups made in a document
// and bound to the program's connections, found by attribute, named through
// the one shared named-GUID table, and every component released so that the
// library can be unloaded again.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "interfaces/automation.h"
#include "platform/com/class_registry.h"
#include "platform/com/persist.h"
#include "platform/com/task_mem.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "tests/platform/com/temp_folder.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_time_convert.h"

namespace {

namespace fs = std::filesystem;
using platform::com::ComPtr;
using platform::com::uuidof;
using vexil_test::FakeParamConnection;

const fs::path kLibrary = fs::absolute(VEXIL_PELMOXA_LIBRARY);

bool Loaded() {
    void* h = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        ::dlclose(h);
    return h != nullptr;
}

class PelmoxaEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("VEXIL_HOME", home_.path().c_str(), 1);
        platform::registry::reloadFromConfigFolder();
        platform::DynamicLibrary lib;
        ASSERT_TRUE(lib.load(kLibrary)) << lib.error();
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        platform::registry::reloadFromConfigFolder();
    }
    void TearDown() override { CoFreeUnusedLibrariesEx(0, 0); }

    template <class I>
    ComPtr<I> Create(const CLSID& clsid) {
        ComPtr<I> out;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(),
                                   platform::com::ppvArg(out.GetAddressOf())),
                  S_OK);
        return out;
    }

    vexil_test::TempFolder home_;
};

std::u16string NameOf(INamedGuids* table, const GUID& guid) {
    GUID id = guid;
    ComPtr<INamedGuid> entry;
    if (table->Find(&id, entry.GetAddressOf()) != S_OK)
        return u"<none>";
    LPWSTR text = nullptr;
    entry->GetName(&text);
    std::u16string out = text ? text : u"";
    CoTaskMemFree(text);
    return out;
}

TEST_F(PelmoxaEndToEnd, GroupsAreBoundFoundAndNamedAndEverythingIsReleased) {
    vexil_test::FakeTimeConvert time;
    auto c1 = FakeParamConnection::Make({0xC1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}, CONNTYPE_AUDIO);
    auto c2 = FakeParamConnection::Make({0xC2, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}}, CONNTYPE_AUDIO);
    c1->containerHandle = c1->containerNum = 3;
    c2->containerHandle = c2->containerNum = 4;
    {
        auto doc = Create<IAutomationDoc>(CLSID_AutomationDoc);
        ASSERT_TRUE(doc);
        ASSERT_TRUE(Loaded());
        ComPtr<IPersistStreamInit> init;
        ASSERT_EQ(doc.As(&init), S_OK);
        ASSERT_EQ(init->InitNew(), S_OK);
        ASSERT_EQ(doc->SetTimeServer(&time), S_OK);
        ComPtr<IParamConnectionGroups> groups;
        ASSERT_EQ(doc.As(&groups), S_OK);

        ComPtr<IParamConnectionGroup> g1, g2;
        ASSERT_EQ(groups->Create(nullptr, nullptr, g1.GetAddressOf()), S_OK);
        ASSERT_EQ(groups->Create(nullptr, nullptr, g2.GetAddressOf()), S_OK);
        ASSERT_EQ(g1->Advise(c1.Get()), S_OK);
        ASSERT_EQ(g2->Advise(c2.Get()), S_OK);

        GUID any = GUID_NULL, track = CONTAINER_TRACK;
        ComPtr<IEnumParamConnectionGroups> found;
        std::uint32_t count = 0;
        ASSERT_EQ(groups->FindByAttribute(&any, &track, 4, &any, &any, &any, &any, kAnyParameter,
                                          nullptr, found.GetAddressOf(), &count),
                  S_OK);
        ASSERT_EQ(count, 1u);
        IParamConnectionGroup* hit = nullptr;
        ASSERT_EQ(found->Next(1, &hit, nullptr), S_OK);
        EXPECT_EQ(hit, g2.Get());
        hit->Release();

        // One named-GUID table for the whole process, seeded with the
        // default names; groups use it for their display text.
        auto names = Create<INamedGuids>(CLSID_NamedGuids);
        auto again = Create<INamedGuids>(CLSID_NamedGuids);
        ASSERT_TRUE(names);
        EXPECT_EQ(names.Get(), again.Get());
        EXPECT_EQ(NameOf(names.Get(), CONTAINER_TRACK), u"Track");
        EXPECT_EQ(NameOf(names.Get(), CATEGORY_MIXER), u"Mixer");
        LPWSTR text = nullptr;
        ASSERT_EQ(g1->GetName(&text), S_OK);
        EXPECT_EQ(std::u16string(text), u"Volume Track");
        CoTaskMemFree(text);

        ASSERT_EQ(g1->Unadvise(c1.Get()), S_OK);
        ASSERT_EQ(g2->Unadvise(c2.Get()), S_OK);
    }
    // Nothing of the library is held any more: it may go, and it does.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(Loaded());
}

}  // namespace
