// Plug-ins moving between the effects chains of a surround bus and a stereo bus: a stereo
// plug-in inserted on the surround bus runs as linked instances, moving it to the stereo bus
// unlinks it, and a stereo plug-in moved onto the surround bus is made again as linked
// instances that keep its settings. A linked plug-in with an automated unlinked copy comes back
// whole from the bus's saved chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_transport.h"
#include "audio/graph/surround_config.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "interfaces/audio_bus.h"
#include "interfaces/aud_param_collection.h"
#include "interfaces/automation.h"
#include "interfaces/media_params.h"
#include "interfaces/plugin_linker.h"
#include "platform/system/dynlib.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/audio/plugins/linked_plugin_image.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/plugins/gain_plugin.h"
#include "tests/support/test_audio_graph.h"

namespace {

using platform::com::ComPtr;

class EbsBus final : public IAudioBus {
public:
    EbsBus(std::int32_t id, bool surround) : m_id(id), m_surround(surround) {}
    std::uint32_t GetKind() override { return kAuxBus; }
    std::int32_t GetId() override { return m_id; }
    HRESULT IsSurround() override { return m_surround ? S_OK : S_FALSE; }

private:
    std::int32_t m_id;
    bool m_surround;
};

class EffectsBinSurroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(documents.Registered());
        ASSERT_TRUE(lib.load(std::filesystem::absolute(VEXIL_GAIN_PLUGIN_LIBRARY))) << lib.error();
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg && reg() == S_OK);
        ProgramAudRefClockHook().EnsureAudRefClock();
        automation = documents.NewDocument(&time);
        ASSERT_TRUE(automation);
        host.automation = automation.Get();
        CDxPlugIn::SetHost(&host);
        auto topo = std::make_unique<vexil_test::ScriptedTopology>();
        topology = topo.get();
        topology->buses = {{1, &surroundBus}, {2, &stereoBus}};
        audio = CAudDocument::Create(automation.Get(), 48000, 16, 0, std::move(topo));
        ASSERT_NE(audio, nullptr);
        SetActiveAudioDocument(audio);
        surroundChain = MakeChain(1);
        stereoChain = MakeChain(2);
        ASSERT_TRUE(surroundChain && stereoChain);
    }
    void TearDown() override {
        surroundChain.reset();
        stereoChain.reset();
        SetActiveAudioDocument(nullptr);
        if (audio)
            audio->Delete();
        CDxPlugIn::SetHost(nullptr);
        ProgramAudRefClockHook().ReleaseAudRefClock();
        if (auto unreg = lib.function<HRESULT (*)()>("DllUnregisterServer"))
            unreg();
    }
    // A chain of a stereo bus has no surround configuration.
    std::unique_ptr<CEffectsBin> MakeChain(std::int32_t busId, bool surround = true) {
        CEffectsBin* raw = nullptr;
        if (CEffectsBin::Create(&raw, audio, busId) != S_OK)
            return nullptr;
        std::unique_ptr<CEffectsBin> chain(raw);
        chain->SetAudDocument(audio);
        if (surround)
            chain->SetSurroundConfig(&fiveOne);
        chain->SetSampleRate(48000);
        chain->SetBlockSizes(64, 64);
        return chain;
    }
    static std::uint32_t LinkedInstances(CEffectsBin* chain, std::int32_t index) {
        IPluginLinker* linker = nullptr;
        CDxPlugIn* instance = chain->GetPlugInAt(index);
        if (!instance || instance->GetLinker(&linker) != S_OK || !linker)
            return 0;
        std::uint32_t n = 0;
        linker->GetInstanceCount(&n);
        return n;
    }
    static PlugInRef GainRef() {
        PlugInRef ref{};
        InitPlugInRefEx(&ref);
        ref.clsid = CLSID_TestGainPlugin;
        return ref;
    }

    vexil_test::PelmoxaDocuments documents;
    vexil_test::FakeTimeConvert time;
    platform::DynamicLibrary lib;
    ComPtr<IAutomationDoc> automation;
    linked_test::AutomationHost host;
    EbsBus surroundBus{1, true};
    EbsBus stereoBus{2, false};
    CSurroundConfig fiveOne;
    vexil_test::ScriptedTopology* topology = nullptr;
    CAudDocument* audio = nullptr;
    std::unique_ptr<CEffectsBin> surroundChain;
    std::unique_ptr<CEffectsBin> stereoChain;
};

TEST_F(EffectsBinSurroundTest, AWrappedPlugInMovedToAStereoBusIsUnlinked) {
    PlugInRef ref = GainRef();
    ASSERT_EQ(surroundChain->InsertPlugIn(0, &ref, CDxPlugIn::kBindParams), S_OK);
    EXPECT_EQ(surroundChain->GetPlugInAt(0)->PlugInClsid(), CDxPlugIn::kLinkerClsid);
    EXPECT_EQ(LinkedInstances(surroundChain.get(), 0), 4u);

    ASSERT_TRUE(surroundChain->MovePlugIn(0, stereoChain.get(), 0));
    ASSERT_EQ(stereoChain->GetPlugInCount(), 1);
    CDxPlugIn* moved = stereoChain->GetPlugInAt(0);
    EXPECT_EQ(moved->PlugInClsid(), CLSID_TestGainPlugin);
    IPluginLinker* linker = nullptr;
    EXPECT_EQ(moved->GetLinker(&linker), S_FALSE);
    EXPECT_EQ(topology->openEdits, 0);
}

TEST_F(EffectsBinSurroundTest, AStereoPlugInMovedOntoASurroundBusIsLinkedWithItsSettings) {
    PlugInRef ref = GainRef();
    ASSERT_EQ(stereoChain->InsertPlugIn(0, &ref, CDxPlugIn::kBindParams), S_OK);
    CDxPlugIn* plain = stereoChain->GetPlugInAt(0);
    ASSERT_EQ(plain->PlugInClsid(), CLSID_TestGainPlugin);
    const GUID id = plain->InstanceGuid();
    // A setting of its own that the linked instances must keep.
    ComPtr<IMediaParams> params;
    ASSERT_EQ(plain->HasFilter()->QueryInterface(platform::com::uuidof<IMediaParams>(),
                                                 platform::com::ppvArg(params.GetAddressOf())),
              S_OK);
    ASSERT_EQ(params->SetParam(0, 0.25f), S_OK);
    params.Reset();

    ASSERT_TRUE(stereoChain->MovePlugIn(0, surroundChain.get(), 0));
    EXPECT_EQ(stereoChain->GetPlugInCount(), 0);
    ASSERT_EQ(surroundChain->GetPlugInCount(), 1);
    CDxPlugIn* linked = surroundChain->GetPlugInAt(0);
    EXPECT_EQ(linked->PlugInClsid(), CDxPlugIn::kLinkerClsid);
    EXPECT_EQ(linked->InstanceGuid(), id);
    ASSERT_EQ(LinkedInstances(surroundChain.get(), 0), 4u);
    IPluginLinker* linker = nullptr;
    ASSERT_EQ(linked->GetLinker(&linker), S_OK);
    for (std::uint32_t i = 0; i < 4; ++i) {
        IUnknown* filter = nullptr;
        ASSERT_EQ(linker->GetInstanceFilter(i, &filter), S_OK);
        ComPtr<IMediaParams> instanceParams;
        ASSERT_EQ(filter->QueryInterface(platform::com::uuidof<IMediaParams>(),
                                         platform::com::ppvArg(instanceParams.GetAddressOf())),
                  S_OK);
        float value = 0;
        EXPECT_EQ(instanceParams->GetParam(0, &value), S_OK);
        EXPECT_FLOAT_EQ(value, 0.25f) << "instance " << i;
    }
    EXPECT_EQ(topology->openEdits, 0);
}

using linked_test::EbsLinkedImage;
using linked_test::EbsParamCount;
using linked_test::EbsParams;

// The program's own host: a parameter unlinked on a linked plug-in gets its connection in the
// automation of the audio document the engine plays.
TEST_F(EffectsBinSurroundTest, TheProgramBindsAnUnlinkedCopyInTheActiveDocumentsAutomation) {
    ASSERT_EQ(automation->SetTimeServer(&time), S_OK);
    CDxPlugIn::SetHost(nullptr);
    PlugInRef ref = GainRef();
    ASSERT_EQ(surroundChain->InsertPlugIn(0, &ref, CDxPlugIn::kBindParams), S_OK);
    CDxPlugIn* linked = surroundChain->GetPlugInAt(0);
    ComPtr<ILinkerProperties> props = linked_test::LinkerProperties(linked);
    ASSERT_TRUE(props);
    const std::uint32_t n = EbsParamCount(linked->HasFilter());
    ASSERT_GT(n, 0u);
    ASSERT_EQ(props->UnlinkParam(1, 0), S_OK);
    std::uint32_t bound = 0;
    ASSERT_EQ(linked->GetParamCount(&bound), S_OK);
    EXPECT_EQ(bound, n + 1);
    ComPtr<IParamConnectionGroup> copyGroup;
    ASSERT_EQ(linked->GetParamGroup(n, copyGroup.GetAddressOf()), S_OK);
    GUID id{};
    ASSERT_EQ(copyGroup->GetID(&id), S_OK);
    ComPtr<IParamConnectionGroups> groups;
    ASSERT_EQ(automation->QueryInterface(platform::com::uuidof<IParamConnectionGroups>(),
                                         platform::com::ppvArg(groups.GetAddressOf())),
              S_OK);
    ComPtr<IParamConnectionGroup> found;
    ASSERT_EQ(groups->Find(&id, found.GetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), copyGroup.Get());
}

// A linked plug-in on the 5.1 bus, its channels rearranged, one parameter unlinked for
// instance 1 and that copy automated, saved with the bus's chain and read into a fresh chain
// on the same project: the channels, the copy and every instance's own setting come back with
// no parameter bound; once the project attaches automation, the envelope is found again
// through the copy's automation group, and the reopened chain saves the same bytes.
TEST_F(EffectsBinSurroundTest, ALinkedPlugInWithAnAutomatedCopyComesBackFromTheSavedBus) {
    // The project's graph names the aux bus as an automation container, as the topology does.
    GUID busContainer = CONTAINER_BUS;
    ASSERT_TRUE(SUCCEEDED(automation->CreateContainerHandleAs(&busContainer, 1, 1)));
    surroundChain->SetBusKind(IAudioBus::kAuxBus);
    // The project's time server, which groups need to take envelopes and values.
    ASSERT_EQ(automation->SetTimeServer(&time), S_OK);
    PlugInRef ref = GainRef();
    ASSERT_EQ(surroundChain->InsertPlugIn(0, &ref, CDxPlugIn::kBindParams), S_OK);
    CDxPlugIn* linked = surroundChain->GetPlugInAt(0);
    const GUID instanceId = linked->InstanceGuid();
    IPluginLinker* linker = nullptr;
    ASSERT_EQ(linked->GetLinker(&linker), S_OK);
    ComPtr<ILinkerProperties> props = linked_test::LinkerProperties(linked);
    ASSERT_TRUE(props);
    std::uint32_t instances = 0;
    ASSERT_EQ(linker->GetInstanceCount(&instances), S_OK);
    ASSERT_GE(instances, 3u);
    // Bus channel 2 moves into instance 0's first slot (and that channel to where 2 was).
    ASSERT_EQ(props->AssignChannel(0, 0, 2), S_OK);

    ComPtr<IMediaParams> merged = EbsParams(linked->HasFilter());
    ASSERT_TRUE(merged);
    const std::uint32_t n = EbsParamCount(linked->HasFilter());
    ASSERT_GT(n, 0u);
    ASSERT_EQ(props->UnlinkParam(1, 0), S_OK);
    ASSERT_TRUE(SUCCEEDED(merged->SetParam(0, 0.75f)));  // S_FALSE: more than one instance
    ASSERT_TRUE(SUCCEEDED(merged->SetParam(n, 0.3f)));

    // The copy's automation: an envelope advised to the copy's group, carrying the copy's
    // connection attributes, as a recorded envelope of the project would.
    ComPtr<IParamConnectionGroup> copyGroup;
    ASSERT_EQ(linked->GetParamGroup(n, copyGroup.GetAddressOf()), S_OK);
    const std::vector<IParamConnection*> members = vexil_test::GroupMembers(copyGroup.Get());
    ASSERT_EQ(members.size(), 1u);
    auto envelope = vexil_test::FakeParamConnection::Make(
        platform::com::guidOf("EB500000-0000-4000-8000-0000000000E1"), CONNTYPE_ENVELOPE);
    ASSERT_EQ(members[0]->GetContainerAttributesWithHandle(
                  &envelope->containerId, &envelope->containerNum, &envelope->containerHandle,
                  &envelope->containerGuid),
              S_OK);
    ASSERT_EQ(members[0]->GetCategoryAttributes(&envelope->categoryId, &envelope->categoryClsid),
              S_OK);
    ASSERT_EQ(members[0]->GetParameterAttributes(&envelope->parameterType, &envelope->parameterNum),
              S_OK);
    ASSERT_EQ(envelope->parameterNum, n);
    ASSERT_EQ(copyGroup->Advise(envelope.Get()), S_OK);

    const EbsLinkedImage before = EbsLinkedImage::Of(linked);
    ASSERT_EQ(before.paramCount, n + 1);
    ASSERT_EQ(before.copies, std::vector<std::uint32_t>{1});
    for (std::uint32_t i = 0; i < instances; ++i)
        EXPECT_FLOAT_EQ(before.values[i], i == 1 ? 0.3f : 0.75f) << "instance " << i;

    const node_test::Bytes saved = node_test::SaveToBytes(surroundChain->GetPersistStream());
    ASSERT_FALSE(saved.empty());
    // The project closes the bus: its plug-in leaves the copy's group to the envelope.
    surroundChain.reset();
    EXPECT_EQ(vexil_test::GroupMembers(copyGroup.Get()), std::vector<IParamConnection*>{envelope.Get()});

    std::unique_ptr<CEffectsBin> reopened = MakeChain(1);
    ASSERT_TRUE(reopened);
    reopened->SetBusKind(IAudioBus::kAuxBus);
    ASSERT_EQ(node_test::LoadFrom(reopened->GetPersistStream(), saved), S_OK);
    ASSERT_EQ(reopened->CompleteLoad(), S_OK);
    ASSERT_EQ(reopened->GetPlugInCount(), 1);
    CDxPlugIn* back = reopened->GetPlugInAt(0);
    EXPECT_EQ(back->PlugInClsid(), CDxPlugIn::kLinkerClsid);
    EXPECT_EQ(back->InstanceGuid(), instanceId);
    EXPECT_EQ(EbsLinkedImage::Of(back), before);
    // Reading the chain binds nothing: the project's automation document, read after the
    // graph, holds the groups. The project attaches its graph's automation once it is read.
    std::uint32_t bound = 0;
    ASSERT_EQ(back->GetParamCount(&bound), S_OK);
    EXPECT_EQ(bound, 0u);
    EXPECT_EQ(vexil_test::GroupMembers(copyGroup.Get()), std::vector<IParamConnection*>{envelope.Get()});
    ASSERT_EQ(reopened->AttachAutomation(automation.Get(), true), S_OK);
    EXPECT_EQ(EbsLinkedImage::Of(back), before);
    ComPtr<IParamConnectionGroup> backGroup;
    ASSERT_EQ(back->GetParamGroup(n, backGroup.GetAddressOf()), S_OK);
    EXPECT_EQ(backGroup.Get(), copyGroup.Get());
    const std::vector<IParamConnection*> backMembers = vexil_test::GroupMembers(backGroup.Get());
    EXPECT_EQ(backMembers.size(), 2u);
    EXPECT_NE(std::find(backMembers.begin(), backMembers.end(), envelope.Get()), backMembers.end());
    EXPECT_EQ(node_test::SaveToBytes(reopened->GetPersistStream()), saved);

    copyGroup->Unadvise(envelope.Get());
    reopened.reset();
}

// A linked plug-in can only be made again for a bus of three or more channels. Read onto a
// stereo bus it is kept in the chain without a filter, holding and saving the record it read,
// until the load completes and drops it; the direct creation's failure is what it reports.
TEST_F(EffectsBinSurroundTest, ASavedLinkedPlugInReadOntoAStereoBusStaysWithoutFilter) {
    PlugInRef ref = GainRef();
    ASSERT_EQ(surroundChain->InsertPlugIn(0, &ref, CDxPlugIn::kBindParams), S_OK);
    CDxPlugIn* linked = surroundChain->GetPlugInAt(0);
    ASSERT_EQ(linked->PlugInClsid(), CDxPlugIn::kLinkerClsid);
    ASSERT_TRUE(SUCCEEDED(EbsParams(linked->HasFilter())->SetParam(0, 0.75f)));
    const node_test::Bytes savedRecord = node_test::SaveToBytes(linked->GetPersist());
    const node_test::Bytes savedChain = node_test::SaveToBytes(surroundChain->GetPersistStream());
    ASSERT_FALSE(savedRecord.empty());
    ASSERT_FALSE(savedChain.empty());

    std::unique_ptr<CEffectsBin> stereo = MakeChain(2, false);
    ASSERT_TRUE(stereo);
    ASSERT_EQ(node_test::LoadFrom(stereo->GetPersistStream(), savedChain), S_OK);
    ASSERT_EQ(stereo->GetPlugInCount(), 1);
    CDxPlugIn* kept = stereo->GetPlugInAt(0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->PlugInClsid(), CDxPlugIn::kLinkerClsid);
    EXPECT_EQ(kept->InstanceGuid(), linked->InstanceGuid());
    EXPECT_EQ(kept->HasFilter(), nullptr);
    EXPECT_NE(kept->PendingState(), nullptr);
    EXPECT_EQ(node_test::SaveToBytes(kept->GetPersist()), savedRecord);
    const node_test::Bytes resaved = node_test::SaveToBytes(stereo->GetPersistStream());
    EXPECT_EQ(resaved, savedChain);
    // Asked again, it answers the failure of making the wrapper's class directly.
    EXPECT_EQ(kept->CreateFilter(automation.Get(), CDxPlugIn::kAllowAdapter), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(kept->HasFilter(), nullptr);
    EXPECT_FALSE(kept->CreatedThroughAdapter());
    ASSERT_EQ(stereo->CompleteLoad(), S_OK);
    EXPECT_EQ(stereo->GetPlugInCount(), 0);

    // The bytes it saved make the linked plug-in again on a surround bus.
    std::unique_ptr<CEffectsBin> surround = MakeChain(1);
    ASSERT_TRUE(surround);
    ASSERT_EQ(node_test::LoadFrom(surround->GetPersistStream(), resaved), S_OK);
    ASSERT_EQ(surround->CompleteLoad(), S_OK);
    ASSERT_EQ(surround->GetPlugInCount(), 1);
    EXPECT_NE(surround->GetPlugInAt(0)->HasFilter(), nullptr);
    EXPECT_EQ(EbsLinkedImage::Of(surround->GetPlugInAt(0)), EbsLinkedImage::Of(linked));
}

}  // namespace
