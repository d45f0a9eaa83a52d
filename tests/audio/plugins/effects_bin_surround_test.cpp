// Plug-ins moving between the effects chains of a surround bus and a stereo bus: a stereo
// plug-in inserted on the surround bus runs as linked instances, moving it to the stereo bus
// unlinks it, and a stereo plug-in moved onto the surround bus is made again as linked
// instances that keep its settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "audio/data/aud_document.h"
#include "audio/data/aud_transport.h"
#include "audio/graph/surround_config.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "interfaces/audio_bus.h"
#include "interfaces/aud_param_collection.h"
#include "interfaces/media_params.h"
#include "platform/system/dynlib.h"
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

class EbsHost final : public CDxPlugIn::Host {
public:
    std::int32_t ExtraPluginBuffers() override { return 0; }
    IUnknown* ActiveAutomation() override { return automation; }
    IUnknown* automation = nullptr;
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
    std::unique_ptr<CEffectsBin> MakeChain(std::int32_t busId) {
        CEffectsBin* raw = nullptr;
        if (CEffectsBin::Create(&raw, audio, busId) != S_OK)
            return nullptr;
        std::unique_ptr<CEffectsBin> chain(raw);
        chain->SetAudDocument(audio);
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
    EbsHost host;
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

}  // namespace
