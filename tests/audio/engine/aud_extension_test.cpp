// The engine root over scripted driver cores: the model and events a core
// value chooses, one root per process, reference counting through its faces,
// the order of its start-up and a start-up that fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/aud_extension.h"
#include "audio/engine/audio_thread.h"
#include "audio/engine/config.h"
#include "audio/engine/engine_graph_values.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/aud_config.h"
#include "interfaces/audio_renderer.h"
#include "platform/system/sync.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/fake_plugin_inventory.h"
#include "tests/support/scripted_wave_core.h"

namespace {

using vexil_test::FakeWaveCore;

// A core that keeps the events it is handed and counts its references.
class RootTestCore final : public vexil_test::ScriptedCore {
public:
    std::int32_t AddRef() override { return addRefAnswer == 0 ? 0 : ++refs; }
    std::int32_t Release() override { return --refs; }
    std::int32_t SetEvents(platform::Event* completion, platform::Event* engine) override {
        lastCompletion = completion;
        lastEngine = engine;
        ++eventHandOvers;
        return ScriptedCore::SetEvents(completion, engine);
    }
    std::int32_t addRefAnswer = 1;
    std::int32_t refs = 0;
    platform::Event* lastCompletion = nullptr;
    platform::Event* lastEngine = nullptr;
    int eventHandOvers = 0;
};

class AudExtensionTest : public vexil_test::AudIniTest {
protected:
    void SetUp() override {
        previous_ = GetCurrentWaveCore();
        SetCurrentWaveCore(nullptr);
        for (RootTestCore* c : {&wave, &ks, &asio}) {
            c->outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card"),
                          FakeWaveCore::Caps(kCoreKindWave, u"Second")};
            c->inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        }
        RegisterDriverCore(CAudExtension::kModelWave, &wave);
        RegisterDriverCore(CAudExtension::kModelKernelStreaming, &ks);
        RegisterDriverCore(CAudExtension::kModelAsio, &asio);
        Write("[Wave]\nProfiledMME=1\nProfiledKS=1\n");
        TakeLastAudioError();
    }
    void TearDown() override {
        EXPECT_EQ(GetAudExtension(), nullptr);
        for (std::int32_t model = 0; model < 3; ++model) {
            RegisterDriverCore(model, nullptr);
        }
        SetCurrentWaveCore(previous_);
    }

    RootTestCore wave;
    RootTestCore ks;
    RootTestCore asio;

private:
    CWaveCore* previous_ = nullptr;
};

TEST_F(AudExtensionTest, TheCoreValueChoosesTheModelAndItsEvents) {
    struct Case {
        std::int32_t value;
        std::int32_t model;
        RootTestCore* core;
        bool completionEvent;
    };
    for (const Case c : {Case{32, 0, &wave, true}, Case{2000, 1, &ks, false},
                         Case{666, 2, &asio, false}}) {
        IUnknown* unknown = nullptr;
        ASSERT_EQ(CreateAudioExtension(c.value, &unknown), S_OK) << c.value;
        CAudExtension* root = GetAudExtension();
        ASSERT_EQ(static_cast<IUnknown*>(root), unknown);
        EXPECT_EQ(root->DriverModel(), c.model);
        EXPECT_EQ(GetCurrentWaveCore(), c.core);
        EXPECT_EQ(c.core->refs, 1);
        ASSERT_NE(root->GetEngineEvent(), nullptr);
        EXPECT_EQ(c.core->lastEngine, root->GetEngineEvent());
        EXPECT_EQ(c.core->lastCompletion != nullptr, c.completionEvent);
        // The wave API's core is armed a second time once the thread exists.
        EXPECT_EQ(c.core->eventHandOvers, c.completionEvent ? 2 : 1);
        if (c.model == 0) {
            EXPECT_EQ(root->GetCompletionEvent(), c.core->lastCompletion);
        } else if (c.model == 2) {
            EXPECT_EQ(root->GetCompletionEvent(), nullptr);
        }
        EXPECT_EQ(unknown->Release(), 0u);
        EXPECT_EQ(c.core->refs, 0);
        EXPECT_EQ(GetCurrentWaveCore(), nullptr);
    }
}

TEST_F(AudExtensionTest, OneRootPerProcessCountedThroughEveryFace) {
    EXPECT_EQ(GetRenderEngine(), nullptr);
    IUnknown* first = nullptr;
    ASSERT_EQ(CreateAudioExtension(32, &first), S_OK);
    IUnknown* second = nullptr;
    ASSERT_EQ(CreateAudioExtension(666, &second), S_OK);  // the value is not looked at
    EXPECT_EQ(second, first);
    EXPECT_EQ(GetAudExtension()->DriverModel(), 0);
    EXPECT_NE(GetRenderEngine(), nullptr);
    EXPECT_EQ(GetRenderEngine(), GetAudExtension()->GetRenderEngine());

    IWaveDev* dev = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_PPV_ARGS(&dev)), S_OK);
    EXPECT_EQ(first->AddRef(), 4u);
    EXPECT_EQ(first->Release(), 3u);
    IAudConfig* config = nullptr;
    ASSERT_EQ(dev->QueryInterface(IID_PPV_ARGS(&config)), S_OK);  // through the facade
    IFileSys* files = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_PPV_ARGS(&files)), S_OK);
    EXPECT_EQ(first->AddRef(), 6u);
    EXPECT_EQ(first->Release(), 5u);
    EXPECT_EQ(files->Release(), 4u);
    EXPECT_EQ(config->Release(), 3u);
    EXPECT_EQ(dev->Release(), 2u);

    void* none = &none;
    EXPECT_EQ(first->QueryInterface(platform::com::guidOf("00000000-1111-2222-3333-444444444444"),
                                    &none),
              E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(TakeLastAudioError(), E_NOINTERFACE);

    EXPECT_EQ(second->Release(), 1u);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(GetRenderEngine(), nullptr);
}

TEST_F(AudExtensionTest, TheSettingsAreReadAfterTheDeviceTablesAreBuilt) {
    // "DriverID" names an enabled output: with two outputs, 5 is out of range.
    Write("[Wave]\nProfiledMME=1\nDriverID=5\n");
    IUnknown* root = nullptr;
    ASSERT_EQ(CreateAudioExtension(32, &root), S_OK);
    std::int32_t output = -1;
    ASSERT_EQ(GetAudExtension()->Config()->GetPlaybackTimingDevice(&output), S_OK);
    EXPECT_EQ(output, 1);
    // The pieces are wired to one another.
    CAudExtension* ext = GetAudExtension();
    ASSERT_NE(ext->GetAudioThread(), nullptr);
    EXPECT_EQ(ext->GetAudioThread()->Status(), S_OK);
    EXPECT_EQ(ext->Config()->DriverModel(), ProfileModel::Multimedia);
    EXPECT_EQ(root->Release(), 0u);
}

TEST_F(AudExtensionTest, AFailingStartUpHandsOutNoRootAndLeavesNothingBehind) {
    wave.addRefAnswer = 0;  // the core refuses to be held
    IUnknown* root = nullptr;
    EXPECT_EQ(CreateAudioExtension(32, &root), E_FAIL);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(GetAudExtension(), nullptr);
    EXPECT_EQ(GetRenderEngine(), nullptr);
    EXPECT_EQ(TakeLastAudioError(), E_FAIL);

    // No core is current and the value names none.
    EXPECT_EQ(CreateAudioExtension(5, &root), E_FAIL);
    EXPECT_EQ(root, nullptr);

    wave.addRefAnswer = 1;
    ASSERT_EQ(CreateAudioExtension(32, &root), S_OK);
    EXPECT_EQ(root->Release(), 0u);
    EXPECT_EQ(CreateAudioExtension(32, nullptr), E_POINTER);
}

}  // namespace

TEST_F(AudExtensionTest, TheRootsSettingsAddPlugInsToTheProgramsInventory) {
    vexil_test::FakePlugInInventory inventory;
    SetProgramPlugInInventory(&inventory);
    IUnknown* root = nullptr;
    ASSERT_EQ(CreateAudioExtension(32, &root), S_OK);
    IAudConfig* config = nullptr;
    ASSERT_EQ(root->QueryInterface(IID_PPV_ARGS(&config)), S_OK);
    const GUID id = platform::com::guidOf("12345678-9ABC-DEF0-1234-56789ABCDEF0");
    EXPECT_EQ(config->RegisterPlugIn(id, u"Flanger"), S_OK);
    ASSERT_EQ(inventory.added.size(), 1u);
    EXPECT_EQ(inventory.added[0].second, u"Flanger");
    config->Release();
    EXPECT_EQ(root->Release(), 0u);
    SetProgramPlugInInventory(nullptr);

    // Without a program inventory the root's settings have nowhere to add.
    ASSERT_EQ(CreateAudioExtension(32, &root), S_OK);
    ASSERT_EQ(root->QueryInterface(IID_PPV_ARGS(&config)), S_OK);
    EXPECT_EQ(config->RegisterPlugIn(id, u"Flanger"), E_FAIL);
    config->Release();
    EXPECT_EQ(root->Release(), 0u);
}

namespace {
std::vector<IOutputDeviceSet*> gAnnouncedOutputSets;
void RecordAnnouncedOutputSet(IOutputDeviceSet* devices) { gAnnouncedOutputSets.push_back(devices); }
}  // namespace

// The hardware renderers write through the root's output devices: the set
// is announced once the root stands and withdrawn before its table goes.
TEST_F(AudExtensionTest, TheRootHandsItsOutputDevicesToTheRenderersWhileItLives) {
    gAnnouncedOutputSets.clear();
    SetOutputDeviceSetSink(&RecordAnnouncedOutputSet);
    IUnknown* root = nullptr;
    ASSERT_EQ(CreateAudioExtension(32, &root), S_OK);
    ASSERT_EQ(gAnnouncedOutputSets.size(), 1u);
    IOutputDeviceSet* devices = gAnnouncedOutputSets[0];
    ASSERT_NE(devices, nullptr);
    // The set writes the root's device table.
    ASSERT_EQ(GetWaveDeviceTable().Open(), S_OK);
    EXPECT_EQ(devices->GetOutputDeviceCount(), GetWaveDeviceTable().OutputCount());
    EXPECT_GT(devices->GetOutputDeviceCount(), 0);
    EXPECT_EQ(root->Release(), 0u);
    SetOutputDeviceSetSink(nullptr);
    ASSERT_EQ(gAnnouncedOutputSets.size(), 2u);
    EXPECT_EQ(gAnnouncedOutputSets[1], nullptr);
}

namespace {
std::vector<CEngineGraphValues*> gAnnouncedGraphValues;
void RecordAnnouncedGraphValues(CEngineGraphValues* values) {
    gAnnouncedGraphValues.push_back(values);
}

std::u16string OutputName(CEngineGraphValues& values, std::uint32_t index, HRESULT* status) {
    WCHAR name[64] = {u'x'};
    *status = values.GetOutputName(index, name, 64);
    return std::u16string(name);
}
}  // namespace

// The graph's engine values come from the standing root: the outputs whose
// enabled setting is on, their names, the meter frame and send-pan link of
// the settings, and the render engine; withdrawn before the root goes.
TEST_F(AudExtensionTest, TheRootHandsTheGraphItsValuesWhileItLives) {
    wave.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card"),
                    FakeWaveCore::Caps(kCoreKindWave, u"Second"),
                    FakeWaveCore::Caps(kCoreKindWave, u"Third")};
    Write("[Wave]\nProfiledMME=1\nMeterFrameSizeMS=25\nLinkSendPan=1\n"
          "[DriverMap.NT]\nUseWaveOut2=0\n");
    gAnnouncedGraphValues.clear();
    SetEngineGraphValuesSink(&RecordAnnouncedGraphValues);
    IUnknown* root = nullptr;
    ASSERT_EQ(CreateAudioExtension(32, &root), S_OK);
    ASSERT_EQ(gAnnouncedGraphValues.size(), 1u);
    CEngineGraphValues* values = gAnnouncedGraphValues[0];
    ASSERT_NE(values, nullptr);

    EXPECT_EQ(values->GetEnabledStereoOutputCount(), 2u);
    EXPECT_EQ(values->GetMeterFrameSizeMs(), 25u);
    EXPECT_EQ(values->GetLinkSendPan(), 1u);
    EXPECT_TRUE(values->HasRenderEngine());
    EXPECT_EQ(values->MeterClock(), GetAudExtension()->GetRenderEngine()->ReferenceClock());

    // Names follow the enabled outputs, the switched-off second one skipped.
    struct Case {
        std::uint32_t index;
        HRESULT status;
        std::u16string name;
    };
    for (const Case& c : {Case{0, S_OK, u"Card"}, Case{1, S_OK, u"Third"},
                          Case{2, E_INVALIDARG, u""}}) {
        HRESULT status = E_FAIL;
        EXPECT_EQ(OutputName(*values, c.index, &status), c.name) << c.index;
        EXPECT_EQ(status, c.status) << c.index;
    }
    EXPECT_EQ(values->GetOutputName(0, nullptr, 8), E_POINTER);

    // The count is taken again whenever the engine opens its devices, which
    // may rebuild the enabled tables (here the rebuild is done by hand).
    CDeviceTables& tables = GetAudExtension()->Config()->Tables();
    tables.enabledOutputs[2] = tables.enabledOutputs[1];
    tables.enabledOutputCount = 3;
    EXPECT_EQ(values->GetEnabledStereoOutputCount(), 2u);
    IWaveDev* facade = nullptr;
    ASSERT_EQ(root->QueryInterface(IID_PPV_ARGS(&facade)), S_OK);
    facade->OpenDevices();
    EXPECT_EQ(values->GetEnabledStereoOutputCount(), 3u);
    facade->Release();

    EXPECT_EQ(root->Release(), 0u);
    SetEngineGraphValuesSink(nullptr);
    ASSERT_EQ(gAnnouncedGraphValues.size(), 2u);
    EXPECT_EQ(gAnnouncedGraphValues[1], nullptr);
}

// Settings that give a meter frame of no length leave the default frame.
TEST_F(AudExtensionTest, AMeterFrameOfNoLengthTakesTheDefault) {
    Write("[Wave]\nProfiledMME=1\nMeterFrameSizeMS=0\n");
    gAnnouncedGraphValues.clear();
    SetEngineGraphValuesSink(&RecordAnnouncedGraphValues);
    IUnknown* root = nullptr;
    ASSERT_EQ(CreateAudioExtension(32, &root), S_OK);
    ASSERT_EQ(gAnnouncedGraphValues.size(), 1u);
    EXPECT_EQ(gAnnouncedGraphValues[0]->GetMeterFrameSizeMs(), 40u);
    EXPECT_EQ(root->Release(), 0u);
    SetEngineGraphValuesSink(nullptr);
}
