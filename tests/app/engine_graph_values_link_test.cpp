// The graph's engine values in the program: while an engine root stands on
// scripted driver cores, the graph reads the root's outputs, meter frame,
// output names and clock, and the active document's pan law; once the root
// goes, the graph's defaults answer again.
#include "app/engine_graph_values_link.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/data/aud_document.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_transport.h"
#include "audio/engine/aud_extension.h"
#include "audio/engine/engine_graph_values.h"
#include "audio/engine/wave_core.h"
#include "audio/graph/graph_engine_values.h"
#include "audio/graph/vu_meter_server.h"
#include "interfaces/aud_engine.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/audio/engine/aud_ini_fixture.h"
#include "tests/support/scripted_wave_core.h"
#include "tests/support/set_time_clock.h"

namespace {

using vexil_test::FakeWaveCore;

// Hands every render engine the test's clock, one reference each.
class LinkTestClockHook final : public IAudRefClockHook {
public:
    void EnsureAudRefClock() override {}
    void ReleaseAudRefClock() override {}
    HRESULT GetAudRefClock(IReferenceClock** out) override {
        clock.AddRef();
        *out = &clock;
        return S_OK;
    }
    vexil_test::SetTimeClock clock;
};

// The clock's reference count, read without changing it.
ULONG ReferencesOf(vexil_test::SetTimeClock& clock) { return clock.refs.load(); }

CVUMeterServer* NewMeter() { return new CVUMeterServer(1024, 0, TIME_FORMAT_SAMPLE, nullptr); }

class EngineGraphValuesLinkTest : public vexil_test::AudIniTest {
protected:
    void SetUp() override {
        previousCore_ = GetCurrentWaveCore();
        SetCurrentWaveCore(nullptr);
        core.outputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card"),
                        FakeWaveCore::Caps(kCoreKindWave, u"Second"),
                        FakeWaveCore::Caps(kCoreKindWave, u"Third")};
        core.inputs = {FakeWaveCore::Caps(kCoreKindWave, u"Card")};
        RegisterDriverCore(CAudExtension::kModelWave, &core);
        SetAudRefClockHook(&hook);
        // The program's wiring: the root announces its values to the link.
        SetEngineGraphValuesSink(&LinkEngineGraphValues);
        Write("[Wave]\nProfiledMME=1\nMeterFrameSizeMS=25\n[DriverMap.NT]\nUseWaveOut2=0\n");
    }
    void TearDown() override {
        SetActiveAudioDocument(nullptr);
        SetEngineGraphValuesSink(nullptr);
        LinkEngineGraphValues(nullptr);
        SetAudRefClockHook(nullptr);
        RegisterDriverCore(CAudExtension::kModelWave, nullptr);
        SetCurrentWaveCore(previousCore_);
    }

    vexil_test::ScriptedCore core;
    LinkTestClockHook hook;

private:
    CWaveCore* previousCore_ = nullptr;
};

TEST_F(EngineGraphValuesLinkTest, TheGraphReadsTheStandingRootAndTheDefaultsBeforeAndAfter) {
    automation_test::FakeAutomationDoc automation;
    CAudDocument* doc = CAudDocument::Create(&automation, 44100, 16, 0, nullptr);
    ASSERT_NE(doc, nullptr);
    doc->SetPanLawMode(3);
    SetActiveAudioDocument(doc);

    // Before a root stands: no outputs, the default frame, no pan law, and a
    // meter is left without a clock.
    auto expectDefaults = [&](const char* when) {
        IGraphEngineValues& values = GetGraphEngineValues();
        EXPECT_EQ(values.GetEnabledStereoOutputCount(), 0u) << when;
        EXPECT_EQ(values.GetMeterFrameSizeMs(), 40u) << when;
        std::uint32_t law = 99;
        EXPECT_FALSE(values.GetActivePanLaw(&law)) << when;
        const ULONG refs = ReferencesOf(hook.clock);
        CVUMeterServer* meter = NewMeter();
        values.AttachMeter(meter);
        EXPECT_EQ(ReferencesOf(hook.clock), refs) << when;
        meter->Release();
    };
    expectDefaults("before the root");
    IGraphEngineValues* const defaults = &GetGraphEngineValues();

    IUnknown* root = nullptr;
    ASSERT_EQ(CreateAudioExtension(32, &root), S_OK);
    // A reader may keep what it fetched while the root stood.
    IGraphEngineValues& held = GetGraphEngineValues();
    {
        IGraphEngineValues& values = GetGraphEngineValues();
        // Three outputs, the second switched off; the frame from the settings.
        EXPECT_EQ(values.GetEnabledStereoOutputCount(), 2u);
        EXPECT_EQ(values.GetMeterFrameSizeMs(), 25u);
        WCHAR name[32] = {u'x'};
        EXPECT_EQ(values.GetOutputName(1, name, 32), S_OK);
        EXPECT_EQ(std::u16string(name), u"Third");

        std::uint32_t law = 99;
        EXPECT_TRUE(values.GetActivePanLaw(&law));
        EXPECT_EQ(law, 3u);
        doc->SetPanLawMode(1);
        EXPECT_TRUE(values.GetActivePanLaw(&law));
        EXPECT_EQ(law, 1u);
        SetActiveAudioDocument(nullptr);
        EXPECT_FALSE(values.GetActivePanLaw(&law));
        SetActiveAudioDocument(doc);

        // A meter takes the render engine's clock, and holds it until it goes.
        const ULONG refs = ReferencesOf(hook.clock);
        CVUMeterServer* meter = NewMeter();
        values.AttachMeter(meter);
        EXPECT_EQ(ReferencesOf(hook.clock), refs + 1);
        values.AttachMeter(meter);  // the same clock again holds it once
        EXPECT_EQ(ReferencesOf(hook.clock), refs + 1);
        meter->Release();
        EXPECT_EQ(ReferencesOf(hook.clock), refs);
    }
    EXPECT_EQ(root->Release(), 0u);
    // The render engine gave its reference back.
    EXPECT_EQ(ReferencesOf(hook.clock), 1u);

    // The root is gone: what the graph reads must no longer reach it, not
    // even through values fetched while it stood, and the graph's own
    // defaults are back in force.
    EXPECT_EQ(held.GetEnabledStereoOutputCount(), 0u);
    EXPECT_EQ(held.GetMeterFrameSizeMs(), 40u);
    EXPECT_EQ(&GetGraphEngineValues(), defaults);
    expectDefaults("after the root");

    // A second root is read in its turn.
    Write("[Wave]\nProfiledMME=1\nMeterFrameSizeMS=30\n");
    ASSERT_EQ(CreateAudioExtension(32, &root), S_OK);
    EXPECT_EQ(GetGraphEngineValues().GetEnabledStereoOutputCount(), 3u);
    EXPECT_EQ(GetGraphEngineValues().GetMeterFrameSizeMs(), 30u);
    EXPECT_EQ(root->Release(), 0u);
    expectDefaults("after the second root");

    SetActiveAudioDocument(nullptr);
    doc->Delete();
}

}  // namespace
