// The console's EQ curve: 256 points of the built-in EQ's response through its proxy, with all
// four bands on and every value read from the hosted EQ filter, against the 33.3 ms frame of a
// view redrawn 30 times a second (the goal is at most 1 % of it, 333 µs).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/eq/eq_proxy.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "audio/plugins/managers/plugin_inventory.h"
#include "platform/system/dynlib.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/test_audio_graph.h"

namespace {

using platform::com::ComPtr;

// Times reading 256 response points from an EQ that lives in a real effects chain. CurveRig loads
// and registers the filter library, makes an automation document, hands it to the plug-in layer
// through the static CDxPlugIn host, then builds a chain and sets four bands. Any failed step
// leaves ok false and the benchmark reports an error. Only GetResponseCurve is repeated in the
// loop, so the setup is never timed.
class CurveHost final : public CDxPlugIn::Host {
public:
    std::int32_t ExtraPluginBuffers() override { return 0; }
    CDxPlugInInventory* Inventory() override { return &inventory; }
    IUnknown* ActiveAutomation() override { return automation; }
    CDxPlugInInventory inventory;
    IUnknown* automation = nullptr;
};

// Member order matters: destruction runs backwards, so whatever the chain was built with is
// declared above it. proxy comes from the chain and is not owned here.
struct CurveRig {
    vexil_test::PelmoxaDocuments documents;
    vexil_test::FakeTimeConvert time;
    platform::DynamicLibrary lib;
    ComPtr<IAutomationDoc> automation;
    CurveHost host;
    vexil_test::ScriptedTopology topology;
    vexil_test::GraphDocument document{&topology};
    std::unique_ptr<CEffectsBin> chain;
    CEqProxy* proxy = nullptr;
    bool ok = false;

    CurveRig() {
        // An early return still leaves a constructed object, so the destructor runs after a failed
        // setup too.
        if (!documents.Registered() || !lib.load(std::filesystem::absolute(VEXIL_EQ_FILTER_LIBRARY)))
            return;
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        if (!reg || reg() != S_OK)
            return;
        automation = documents.NewDocument(&time);
        if (!automation)
            return;
        host.automation = automation.Get();
        CDxPlugIn::SetHost(&host);
        document.automationDoc = automation.Get();
        CEffectsBin* raw = nullptr;
        if (CEffectsBin::Create(&raw, &document, 1) != S_OK)
            return;
        chain.reset(raw);
        chain->SetAudDocument(&document);
        chain->SetSampleRate(48000);
        if (chain->EnableBuiltInEq(TRUE) != S_OK)
            return;
        proxy = chain->GetEqProxyObject();
        // Parameter 16 + band becomes 1.0 and parameter band becomes 0.2, 0.4, 0.6 and 0.8 for
        // bands 0 to 3, so no two bands share a value.
        for (std::int32_t band = 0; band < 4; ++band) {
            if (proxy->SetParamValue(16 + band, 0, 1.0f) != S_OK ||
                proxy->SetParamValue(band, 0, 0.2f + 0.2f * static_cast<float>(band)) != S_OK)
                return;
        }
        ok = true;
    }
    // The chain goes while the host is still set; the static pointer is cleared before the host
    // member dies.
    ~CurveRig() {
        chain.reset();
        CDxPlugIn::SetHost(nullptr);
    }
};

void BM_EqProxyResponseCurve256(benchmark::State& state) {
    CurveRig rig;
    if (!rig.ok) {
        state.SkipWithError("the EQ could not be set up");
        return;
    }
    float curve[256];
    float largest = 0.0f;
    for (auto _ : state) {
        if (rig.proxy->GetResponseCurve(curve, 256, &largest) != S_OK) {
            state.SkipWithError("GetResponseCurve failed");
            break;
        }
        benchmark::DoNotOptimize(curve);
    }
}
BENCHMARK(BM_EqProxyResponseCurve256)->Unit(benchmark::kMicrosecond);

}  // namespace
