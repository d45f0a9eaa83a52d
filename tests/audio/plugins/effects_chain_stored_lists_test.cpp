// A bus's effects chain filled from a stored plug-in list, as older projects
// keep them: the bus hands its chain out, each record's layout version decides
// which fields the inserted plug-in takes, and plug-ins that cannot be made are
// left out.
#include "tests/audio/plugins/effects_chain_fixture.h"

#include <gtest/gtest.h>

#include "model/seq/fx_chain_records.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Image;

constexpr GUID kStoredInstance = platform::com::guidOf("5A6B7C8D-1E2F-4031-8243-A5B6C7D8E9F0");
constexpr CLSID kNoSuchPlugIn = platform::com::guidOf("0F1E2D3C-4B5A-4968-8776-655443322110");
constexpr std::int32_t kListMissing = 11;

// One stored record: version 0 is the unversioned layout. The words after
// the name are the two chain words, the bypass word, the instance identifier
// and the adapter and rack words, as far as the version has them.
Image StoredRecord(std::uint32_t version, const CLSID& clsid, const std::u16string& name) {
    persist_test::Bytes b;
    if (version != 0)
        b.u32(version);
    b.guid(clsid);
    for (std::size_t i = 0; i < 64; ++i)
        b.u16(i < name.size() ? name[i] : 0);
    b.u32(7).u32(8);
    if (version >= 1)
        b.u32(1);  // bypassed
    if (version >= 2)
        b.guid(kStoredInstance);
    if (version >= 3)
        b.u32(0).u32(0).u32(0);
    return b.data();
}

// The saved state of a freshly made gain plug-in.
Image GainState(CEffectsBin* scratch) {
    PlugInRef ref = EcxRef(CLSID_TestGainPlugin, "scratch");
    EXPECT_EQ(scratch->InsertPlugIn(0, &ref, 0), S_OK);
    ComPtr<IUnknown> filter;
    ComPtr<IPersistStream> persist;
    EXPECT_TRUE(scratch->GetPlugInFilter(0, filter.GetAddressOf()));
    EXPECT_EQ(filter->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                     platform::com::ppvArg(persist.GetAddressOf())),
              S_OK);
    auto stream = persist_test::MemoryStream();
    EXPECT_EQ(persist->Save(stream.Get(), FALSE), S_OK);
    return persist_test::StreamBytes(stream.Get());
}

// The chain fixture under a suite of this file's own.
class StoredPlugInListTest : public EffectsChainTest {};

TEST_F(StoredPlugInListTest, AnAuxBusHandsOutItsChainAndAnOutputBusNone) {
    CEffectsBin* bin = nullptr;
    std::unique_ptr<CAudioBus> aux = MakeBusWithChain(0, &bin);
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(static_cast<IAudioBus*>(aux.get())->GetFxChain(), static_cast<IFxChain*>(bin));
    CEffectsBin* none = nullptr;
    std::unique_ptr<CAudioBus> output = MakeBusWithChain(2, &none);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(static_cast<IAudioBus*>(output.get())->GetFxChain(), nullptr);
}

TEST_F(StoredPlugInListTest, AStoredListFillsTheBusChainByRecordVersion) {
    other = MakeChain();
    ASSERT_NE(other, nullptr);
    const Image state = GainState(other.get());
    ASSERT_FALSE(state.empty());

    struct Case {
        std::uint32_t version;
        std::uint32_t bypassed;
        bool keepsInstance;
    };
    for (const Case c : {Case{0, 0, false}, Case{1, 1, false}, Case{2, 1, true}, Case{3, 1, true}}) {
        SCOPED_TRACE(c.version);
        CEffectsBin* bin = nullptr;
        std::unique_ptr<CAudioBus> bus = MakeBusWithChain(0, &bin);
        ASSERT_NE(bin, nullptr);
        IFxChain* stored = static_cast<IAudioBus*>(bus.get())->GetFxChain();
        ASSERT_NE(stored, nullptr);
        // A plug-in this machine lacks, then a gain with its state.
        const Image list = persist_test::Bytes()
                               .u32(2)
                               .append(StoredRecord(c.version, kNoSuchPlugIn, u"Gone"))
                               .u32(3).u8(1).u8(2).u8(3)
                               .append(StoredRecord(c.version, CLSID_TestGainPlugin, u"Stored gain"))
                               .u32(static_cast<std::uint32_t>(state.size()))
                               .append(state)
                               .data();
        auto stream = persist_test::MemoryStream(list);
        EXPECT_EQ(LoadFxChain(nullptr, stream.Get(), stored, 26821, 1, 1, c.version != 0,
                              kFxLoadStateNow),
                  kListMissing);
        EXPECT_EQ(persist_test::Position(stream.Get()), list.size());

        ASSERT_EQ(bin->GetPlugInCount(), 1);
        PlugInRef info{};
        ASSERT_TRUE(bin->GetPlugInInfo(0, &info));
        EXPECT_EQ(info.clsid, CLSID_TestGainPlugin);
        EXPECT_STREQ(info.name, "Stored gain");
        EXPECT_EQ(info.bypassed, c.bypassed);
        EXPECT_NE(info.instanceId, GUID_NULL);
        EXPECT_EQ(info.instanceId == kStoredInstance, c.keepsInstance);
        ComPtr<IUnknown> byPosition, byFilter;
        ASSERT_EQ(stored->GetPlugIn(0, byPosition.GetAddressOf()), S_OK);
        ASSERT_TRUE(bin->GetPlugInFilter(0, byFilter.GetAddressOf()));
        EXPECT_EQ(byPosition.Get(), byFilter.Get());
        EXPECT_EQ(stored->GetPlugIn(1, byPosition.ReleaseAndGetAddressOf()), E_INVALIDARG);
        EXPECT_EQ(byPosition.Get(), nullptr);
    }
}

TEST_F(StoredPlugInListTest, AStoredRecordOutsideTheChainIsRefused) {
    FxChainRecord record;
    record.version = 1;
    record.clsid = CLSID_TestGainPlugin;
    EXPECT_EQ(chain->LoadPlugIn(record, 1, 0), E_INVALIDARG);
    EXPECT_EQ(chain->LoadPlugIn(record, -1, 0), E_INVALIDARG);
    EXPECT_EQ(chain->GetPlugInCount(), 0);
    EXPECT_EQ(chain->GetPlugIn(0, nullptr), E_POINTER);
    ASSERT_EQ(chain->LoadPlugIn(record, 0, 0), S_OK);
    EXPECT_EQ(chain->GetPlugInCount(), 1);
}

}  // namespace
