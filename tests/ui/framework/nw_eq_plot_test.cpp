// The EQ plot and its band controls: the automatic dB scale, fetching only on change, the grid
// and curve pixels (clamped to ±24 dB), the bypassed look, and what band edits mark and report.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/text/colour.h"
#include "tests/support/fake_eq_proxy.h"
#include "tests/ui/framework/nw_kinds_host.h"
#include "ui/framework/controls/nw_eq_plot.h"

using nw_test::hostPixel;
using nw_test::NwKindsHost;
using nw_test::nwPumpAll;
using nw_test::registerTestBitmap;
using nw_test::repaint;
using vexil_test::FakeEqProxy;

namespace {

constexpr COLORREF kActiveBack = RGB(0, 0, 40), kBypassedBack = RGB(40, 40, 40);
constexpr UINT kSliderBitmap = 39501, kTypeBitmap = 39502, kButtonBitmap = 39503;

class NwEqPlot : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        // 88 × 56 backgrounds: the plot is the control less 4 pixels, 80 × 48, centre row 28.
        registerTestBitmap(CNWEqPlotCtrl::kActiveBitmap, 88, 56, [](int, int) { return kActiveBack; });
        registerTestBitmap(CNWEqPlotCtrl::kBypassedBitmap, 88, 56, [](int, int) { return kBypassedBack; });
        for (UINT id : {kSliderBitmap, kTypeBitmap, kButtonBitmap})
            registerTestBitmap(id, 40, 12, [](int, int) { return RGB(90, 90, 90); });
    }
    void TearDown() override {
        CBitmapCache::FreeInstance();
        UiAppTest::TearDown();
    }
};

class EqStrip : public NwKindsHost, public IMixerEqStrip {
public:
    CNWControlSite* GetControlSite() override { return this; }
    void OnEqTypeChanged(std::int32_t param, double value) override { typeChanges.emplace_back(param, value); }
    void OnControlActivated(CNWControl* c) override { log.push_back("activated:" + std::to_string(c->GetId())); }
    std::vector<std::pair<std::int32_t, double>> typeChanges;
};

TEST_F(NwEqPlot, AutomaticScaleIsTheNextMultipleOfSixAndNeverZero) {
    NwKindsHost host;
    FakeEqProxy eq;
    EqPlotSettings settings;
    auto* plot = host.Make<CNWEqPlotCtrl>(&eq, &settings);
    EXPECT_EQ(plot->GetRect().right, 88);
    struct Case {
        float largest;
        float range;
    };
    for (const Case& k : {Case{5.0f, 6}, Case{6.5f, 6}, Case{7.0f, 12}, Case{30.0f, 24}, Case{0.3f, 6}, Case{0.0f, 6}}) {
        eq.largest = k.largest;
        plot->MarkDirty();
        ASSERT_EQ(plot->UpdateResponse(), S_OK);
        EXPECT_EQ(plot->GetRangeDb(), k.range) << k.largest;
        EXPECT_DOUBLE_EQ(plot->GetPixPerDb(), 48.0 / (2.0 * k.range)) << k.largest;
    }
    for (auto [mode, range] : std::vector<std::pair<int, float>>{{1, 6}, {2, 12}, {3, 18}}) {
        settings.nEqRangeMode = mode;
        plot->UpdateResponse();
        EXPECT_EQ(plot->GetRangeDb(), range) << mode;
    }
}

TEST_F(NwEqPlot, FetchesOnlyOnChangeAndKeepsTheOldResponseOnFailure) {
    NwKindsHost host;
    FakeEqProxy eq;
    EqPlotSettings settings;
    auto* plot = host.Make<CNWEqPlotCtrl>(&eq, &settings);
    eq.response.assign(80, 3.0f);
    // The first fetch is the plot's own (it starts dirty); the next one the EQ's answer to a
    // client it has not seen; after that only changes fetch.
    plot->UpdateResponse();
    plot->UpdateResponse();
    plot->UpdateResponse();
    EXPECT_EQ(eq.fetches, 2);
    eq.MarkChanged();
    plot->UpdateResponse();
    EXPECT_EQ(eq.fetches, 3);
    // A band edit marks the plot.
    auto* enable = host.Make<CNWEqBandEnableButton>(kButtonBitmap, kButtonBitmap, plot);
    enable->SetValue(1.0, FALSE);
    EXPECT_TRUE(plot->IsDirty());
    eq.responseResult = E_FAIL;
    eq.response.assign(80, -9.0f);
    eq.largest = 20.0f;
    EXPECT_EQ(plot->UpdateResponse(), E_FAIL);
    EXPECT_EQ(plot->GetResponse()[5], 3.0f);
    EXPECT_EQ(plot->GetRangeDb(), 6.0f);
    // Without an EQ: 1.
    auto* bare = host.Make<CNWEqPlotCtrl>(nullptr, &settings);
    EXPECT_EQ(bare->UpdateResponse(), 1);
}

TEST_F(NwEqPlot, GridLinesFollowTheScaleAndTheCurveIsClampedToTwentyFourDb) {
    NwKindsHost host;
    nwPumpAll();
    FakeEqProxy eq;
    EqPlotSettings settings;
    auto* plot = host.Make<CNWEqPlotCtrl>(&eq, &settings);
    const COLORREF grid = GetColorFromTable(kColorEqGrid);
    const COLORREF curve = GetColorFromTable(kColorEqCurve);
    const int x = 20;  // clear of the 625, 2500 and 10000 Hz lines
    EXPECT_EQ(plot->FrequencyToX(20.0), 4);
    EXPECT_EQ(plot->FrequencyToX(625.0), 43);
    EXPECT_EQ(plot->FrequencyToX(10000.0), 75);

    eq.largest = 5.0f;  // range 6: 4 pixels a dB, only the ±6 lines
    plot->UpdateResponse();
    repaint(host);
    EXPECT_EQ(hostPixel(host, x, 28), grid);
    EXPECT_EQ(hostPixel(host, x, 4), grid);
    EXPECT_EQ(hostPixel(host, x, 52), grid);
    for (int y : {12, 20, 36, 44}) EXPECT_EQ(hostPixel(host, x, y), kActiveBack) << y;
    EXPECT_EQ(hostPixel(host, 43, 10), grid);
    EXPECT_EQ(hostPixel(host, 2, 10), kActiveBack);

    settings.nEqRangeMode = 3;  // range 18: ±6, ±12 and ±18
    plot->UpdateResponse();
    repaint(host);
    for (int y : {4, 12, 20, 28, 36, 44, 52}) EXPECT_EQ(hostPixel(host, x, y), grid) << y;
    for (int y : {8, 16, 24, 40, 48}) EXPECT_EQ(hostPixel(host, x, y), kActiveBack) << y;

    // +30 dB on a ±24 dB scale: drawn up to the +24 dB row (the plot's top edge).
    settings.nEqRangeMode = 0;
    eq.response.assign(80, 30.0f);
    eq.largest = 30.0f;
    eq.MarkChanged();
    plot->UpdateResponse();
    EXPECT_EQ(plot->DbToY(30.0), plot->DbToY(24.0));
    EXPECT_EQ(plot->DbToY(24.0), 4);
    EXPECT_EQ(plot->DbToY(-30.0), 52);
    repaint(host);
    const int cx = plot->PointToX(10, 80);
    EXPECT_EQ(cx, 14);
    EXPECT_EQ(hostPixel(host, cx, 5), curve);
    EXPECT_EQ(hostPixel(host, cx, 27), curve);
    EXPECT_EQ(hostPixel(host, cx, 2), kActiveBack);

    // Bypassed: the other background and the darkened curve.
    eq.active = false;
    repaint(host);
    EXPECT_EQ(hostPixel(host, 2, 10), kBypassedBack);
    EXPECT_EQ(hostPixel(host, cx, 10), DarkenColor(curve, 0.35));
}

TEST_F(NwEqPlot, FilterTypeStepsInQuartersAndStopsAtBothEnds) {
    EqStrip strip;
    auto* type = new CNWEqFilterTypeCtrl(&strip, kTypeBitmap, 3, 13);
    strip.AddControl(type, TRUE, FALSE);
    EXPECT_TRUE(type->StepValue(kNWCmdStepDown));
    EXPECT_DOUBLE_EQ(type->GetValue(), 0.0);
    EXPECT_TRUE(strip.typeChanges.empty());
    for (int i = 0; i < 6; ++i) type->StepValue(i % 2 ? kNWCmdStepUp : kNWCmdMaximum);
    EXPECT_DOUBLE_EQ(type->GetValue(), 1.0);
    ASSERT_EQ(strip.typeChanges.size(), 4u);
    EXPECT_EQ(strip.typeChanges.front(), std::make_pair(13, 0.25));
    EXPECT_DOUBLE_EQ(strip.values.back(), 1.0);
    type->StepValue(kNWCmdLargeStepDown);
    EXPECT_DOUBLE_EQ(type->GetValue(), 0.75);
    for (int c : {8, 9, 10, 11, 12}) EXPECT_FALSE(type->StepValue(c)) << c;
    EXPECT_TRUE(type->StepValue(kNWCmdActivate));
    EXPECT_EQ(strip.count("menu:" + std::to_string(type->GetId())), 1);
    // Parameter 0 does not report its type changes.
    auto* first = new CNWEqFilterTypeCtrl(&strip, kTypeBitmap, 3, 0);
    strip.AddControl(first, TRUE, FALSE);
    const std::size_t before = strip.typeChanges.size();
    first->StepValue(kNWCmdStepUp);
    EXPECT_EQ(strip.typeChanges.size(), before);
}

TEST_F(NwEqPlot, SlidersReadTheirParameterBackOncePerMarkedPass) {
    EqStrip strip;
    FakeEqProxy eq;
    EqPlotSettings settings;
    auto* plot = strip.Make<CNWEqPlotCtrl>(&eq, &settings);
    auto* gain = strip.Make<CNWEqHorizGradient>(kSliderBitmap, 3, 0, plot, 0);
    auto* freq = strip.Make<CNWEqHorizGradient>(kSliderBitmap, 3, 0, plot, 4);
    eq.params[4] = 0.25f;
    freq->RefreshFromEq();
    EXPECT_DOUBLE_EQ(freq->GetValue(), 0.25);
    gain->RefreshFromEq();  // the shared flag was taken by the first slider
    EXPECT_EQ(eq.paramReads, 1);
    EXPECT_EQ(strip.count("changed:" + std::to_string(freq->GetId())), 0);
    // A user edit marks the plot for a fetch and the bands for a read-back.
    plot->UpdateResponse();
    EXPECT_FALSE(plot->IsDirty());
    gain->SetValue(0.7, TRUE);
    EXPECT_TRUE(plot->IsDirty());
    gain->RefreshFromEq();
    EXPECT_EQ(eq.paramReads, 2);
    EXPECT_DOUBLE_EQ(gain->GetValue(), 0.5);
    // Double-click and Enter on a plot with value flags activate it.
    POINT p{5, 5};
    plot->OnLButtonDblClk(0, &p);
    plot->OnLButtonUp(0, &p);
    EXPECT_TRUE(plot->StepValue(kNWCmdActivate));
    EXPECT_EQ(strip.count("activated:" + std::to_string(plot->GetId())), 2);
}

}  // namespace
