// The runtime's factory tables, each case in a fresh process (the tables only grow): the
// per-wrapper limit of 32 classes (in-place and synth counted together), a class added again
// taking its own entry back, the class-object lookup and the unload test.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/pluginruntime/brindlor_test_rig.h"

namespace {

using namespace brindlor_test;
using platform::com::ComPtr;

// Runs `body` in a process of its own, whose tables start empty; passes when it returns true.
template <class Body>
void InFreshTables(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(body() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

template <class Kind>
std::vector<std::unique_ptr<BtFactory<Kind>>> BtMany(std::uint16_t kind, int count,
                                                      BtScript* script) {
    std::vector<std::unique_ptr<BtFactory<Kind>>> made;
    for (int i = 0; i < count; ++i)
        made.push_back(std::make_unique<BtFactory<Kind>>(BtClsid(i, kind), script));
    return made;
}

template <class Kind>
int BtAddAll(std::vector<std::unique_ptr<BtFactory<Kind>>>& factories) {
    int added = 0;
    for (auto& f : factories)
        added += CActiveMovieManager::AddFactory(static_cast<Kind*>(f.get())) == S_OK;
    return added;
}

TEST(BrindlorTablesDeathTest, InPlaceAndSynthClassesShareOneTableOf32) {
    InFreshTables([] {
        static BtScript script;
        auto inPlace = BtMany<IInPlaceFactory>(0, 16, &script);
        auto synths = BtMany<ISynthFactory>(1, 17, &script);
        if (BtAddAll(inPlace) != 16)
            return false;
        for (int i = 0; i < 16; ++i) {
            if (CActiveMovieManager::AddFactory(synths[i].get()) != S_OK)
                return false;
        }
        // The 33rd of the two kinds is refused; the other tables still take theirs.
        if (CActiveMovieManager::AddFactory(synths[16].get()) != E_UNEXPECTED)
            return false;
        auto async = BtMany<IAsyncFactory>(2, 1, &script);
        BtPageFactory page(BtClsid(0, 3));
        return BtAddAll(async) == 1 && CActiveMovieManager::AddFactory(&page) == S_OK;
    });
}

TEST(BrindlorTablesDeathTest, The33rdBufferToBufferClassIsRefusedWhileOtherKindsStillFit) {
    InFreshTables([] {
        static BtScript script;
        auto buffers = BtMany<IBufToBufFactory>(0, 33, &script);
        if (BtAddAll(buffers) != 32)
            return false;
        auto async = BtMany<IAsyncFactory>(1, 32, &script);
        auto inPlace = BtMany<IInPlaceFactory>(2, 1, &script);
        BtPageFactory page(BtClsid(0, 3));
        return BtAddAll(async) == 32 && BtAddAll(inPlace) == 1 &&
               CActiveMovieManager::AddFactory(&page) == S_OK;
    });
}

TEST(BrindlorTablesDeathTest, AClassAddedAgainTakesItsOwnEntryBack) {
    InFreshTables([] {
        static BtScript script;
        auto inPlace = BtMany<IInPlaceFactory>(0, 32, &script);
        if (BtAddAll(inPlace) != 32)
            return false;
        // Its module loaded again: the same class with a new factory object takes its slot.
        BtFactory<IInPlaceFactory> again(BtClsid(5, 0), &script);
        if (CActiveMovieManager::AddFactory(&again) != S_OK)
            return false;
        BtFactory<IInPlaceFactory> newcomer(BtClsid(40, 0), &script);
        if (CActiveMovieManager::AddFactory(&newcomer) != E_UNEXPECTED)
            return false;
        // The same class under another kind is refused.
        BtFactory<IAsyncFactory> otherKind(BtClsid(5, 0), &script);
        return CActiveMovieManager::AddFactory(&otherKind) == E_UNEXPECTED;
    });
}

TEST(BrindlorTablesDeathTest, AFirstSynthIsMadeAsAnInPlaceWrapperFilter) {
    InFreshTables([] {
        static BtScript script;
        static BtFactory<ISynthFactory> synth(BtClsid(1, 1), &script);
        static BtFactory<IInPlaceFactory> effect(BtClsid(2, 0), &script);
        if (CActiveMovieManager::AddFactory(&synth) != S_OK ||
            CActiveMovieManager::AddFactory(&effect) != S_OK)
            return false;
        // Each class is made through its own slot, around its own factory's object.
        for (const CLSID& clsid : {BtClsid(1, 1), BtClsid(2, 0)}) {
            BtRig rig;
            if (!rig.Build(clsid, BtAudioType(WAVE_FORMAT_PCM, 2, 44100, 16)))
                return false;
            CLSID id{};
            rig.wrapper->GetClassID(&id);
            ComPtr<IPlugInCpuMeter> meter;
            if (id != clsid || FAILED(rig.wrapper.As(&meter)))
                return false;
            if (rig.control->Pause() != S_OK || rig.source->Send(400) != S_OK)
                return false;
        }
        return script.processFrames == std::vector<std::int32_t>{100, 100};
    });
}

// An entry does not depend on its factory's memory, which goes with the factory's module: the
// memory a factory's class identifier lay in, taken for something else, changes no lookup.
TEST(BrindlorTablesTest, EntriesKeepTheirOwnClassIdentifier) {
    static BtScript script;
    static BtFactory<IInPlaceFactory> reused(BtClsid(0x3E11, 9), &script);
    ASSERT_EQ(CActiveMovieManager::AddFactory(&reused), S_OK);
    reused.Reuse(BtClsid(0x3E12, 9));
    const auto lookup = [](const CLSID& clsid) {
        ComPtr<IClassFactory> classObject;
        return CActiveMovieManager::GetClassObject(
            clsid, platform::com::uuidof<IClassFactory>(),
            platform::com::ppvArg(classObject.GetAddressOf()));
    };
    EXPECT_EQ(lookup(BtClsid(0x3E11, 9)), S_OK);
    EXPECT_EQ(lookup(BtClsid(0x3E12, 9)), CLASS_E_CLASSNOTAVAILABLE);
}

TEST(BrindlorTablesTest, NullFactoriesAndUnknownClassesAreRefused) {
    EXPECT_EQ(CActiveMovieManager::AddFactory(static_cast<IInPlaceFactory*>(nullptr)), E_POINTER);
    EXPECT_EQ(CActiveMovieManager::AddFactory(static_cast<IPropPageFactory*>(nullptr)), E_POINTER);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CActiveMovieManager::GetClassObject(BtClsid(0xDEAD, 9),
                                                  platform::com::uuidof<IClassFactory>(), &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    static BtScript script;
    static BtFactory<IInPlaceFactory> known(BtClsid(0xBEEF, 9), &script);
    ASSERT_EQ(CActiveMovieManager::AddFactory(&known), S_OK);
    EXPECT_EQ(CActiveMovieManager::GetClassObject(BtClsid(0xBEEF, 9),
                                                  platform::com::uuidof<IBaseFilter>(), &out),
              E_NOINTERFACE);
}

TEST(BrindlorTablesTest, TheRuntimeMayUnloadOnlyWithoutObjectsAndLocks) {
    static BtScript script;
    static BtFactory<IInPlaceFactory> known(BtClsid(0xCAFE, 9), &script);
    ASSERT_EQ(CActiveMovieManager::AddFactory(&known), S_OK);
    EXPECT_EQ(CActiveMovieManager::CanUnloadNow(), S_OK);
    ComPtr<IClassFactory> classObject;
    ASSERT_EQ(CActiveMovieManager::GetClassObject(BtClsid(0xCAFE, 9),
                                                  platform::com::uuidof<IClassFactory>(),
                                                  platform::com::ppvArg(classObject.GetAddressOf())),
              S_OK);
    EXPECT_EQ(CActiveMovieManager::CanUnloadNow(), S_FALSE);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(classObject->CreateInstance(nullptr, platform::com::uuidof<IBaseFilter>(),
                                          platform::com::ppvArg(filter.GetAddressOf())),
              S_OK);
    ASSERT_EQ(classObject->LockServer(TRUE), S_OK);
    classObject.Reset();
    EXPECT_EQ(CActiveMovieManager::CanUnloadNow(), S_FALSE);  // the filter and the lock
    filter.Reset();
    EXPECT_EQ(CActiveMovieManager::CanUnloadNow(), S_FALSE);  // the lock
    ASSERT_EQ(CActiveMovieManager::GetClassObject(BtClsid(0xCAFE, 9),
                                                  platform::com::uuidof<IClassFactory>(),
                                                  platform::com::ppvArg(classObject.GetAddressOf())),
              S_OK);
    classObject->LockServer(FALSE);
    classObject.Reset();
    EXPECT_EQ(CActiveMovieManager::CanUnloadNow(), S_OK);
}

}  // namespace
