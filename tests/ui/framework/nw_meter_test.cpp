// The level meters: range and tick tables, the poll (channels, peak readout with its rounding
// and clip colour, the update rectangle), the pixels a bitmap meter draws for each segment zone,
// marker and cap, and the numeric readout.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fake_vu_meter.h"
#include "tests/ui/framework/nw_kinds_host.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_meter.h"

using nw_test::hostPixel;
using nw_test::NwKindsHost;
using nw_test::nwPumpAll;
using nw_test::registerTestBitmap;
using nw_test::repaint;
using vexil_test::FakeVUMeter;

namespace {

class NwMeter : public vexil_test::UiAppTest {
protected:
    void TearDown() override {
        CBitmapCache::FreeInstance();
        UiAppTest::TearDown();
    }
};

// A host that remembers the areas its controls invalidate.
class MeterHost : public NwKindsHost {
public:
    void InvalidateControl(CNWControl* c, const RECT* area = nullptr) override {
        areas.push_back(area ? *area : c->GetRect());
        NwKindsHost::InvalidateControl(c, area);
    }
    std::vector<RECT> areas;
};

// The test meter bitmap, horizontal: two halves of 30 pixels (floor cap 5, runs of 4 segments
// of 2 pixels, top cap 9), each sprite one colour; 8 pixels across (slices 3, 2, 3).
constexpr UINT kHorizMeter = 39401, kTinyMeter = 39402, kReadout = 39403;
constexpr COLORREF kFloorOff = RGB(10, 10, 10), kLowOff = RGB(20, 20, 60), kHighOff = RGB(60, 20, 20),
                   kTopNormal = RGB(30, 30, 30), kFloorLit = RGB(0, 120, 0), kLowLit = RGB(0, 255, 0),
                   kHighLit = RGB(255, 255, 0), kTopClipped = RGB(255, 0, 0);

COLORREF meterSprite(int x, int) {
    const bool lit = x >= 30;
    const int a = x % 30;
    if (a < 5) return lit ? kFloorLit : kFloorOff;
    if (a < 13) return lit ? kLowLit : kLowOff;
    if (a < 21) return lit ? kHighLit : kHighOff;
    return lit ? kTopClipped : kTopNormal;
}

void registerMeterBitmaps() {
    registerTestBitmap(kHorizMeter, 60, 8, meterSprite);
    registerTestBitmap(kTinyMeter, 24, 8, meterSprite);  // halves of 12: shorter than both caps
    registerTestBitmap(kReadout, 30, 12, [](int, int) { return RGB(0, 0, 0); });
}

// A horizontal meter at (10, 10) with 20 segments (5 + 20 × 2 + 9 = 54 pixels), range -24 dB.
CNWHorizBitmapVUMeter* makeMeter(NwKindsHost& host, FakeVUMeter& source, UINT bitmap = kHorizMeter) {
    auto* meter = host.Make<CNWHorizBitmapVUMeter>(bitmap, 3, 3, 5, 9, 2);
    const POINT at{10, 10};
    const SIZE size{54, 6};
    meter->SetPosition(&at, FALSE);
    meter->SetSize(&size, FALSE);
    meter->SetVUMeter(&source);
    meter->SetVisible(1);
    return meter;
}

TEST_F(NwMeter, RangeTablesAndTicks) {
    EXPECT_EQ(MeterRangeIndexFromDb(10), 2);
    for (auto [db, index] : std::vector<std::pair<int, int>>{{90, 0}, {80, 1}, {60, 2}, {42, 3}, {30, 4}, {12, 5}})
        EXPECT_EQ(MeterRangeIndexFromDb(db), index) << db;
    EXPECT_EQ(GetMeterRangeDb(7), 60);
    EXPECT_EQ(GetMeterRangeDb(-1), 60);
    EXPECT_EQ(GetMeterRangeDb(5), 12);

    registerMeterBitmaps();
    FakeVUMeter source;
    NwKindsHost host;
    auto* meter = host.Make<CNWVertBitmapVUMeter>(kHorizMeter, 3, 3, 5, 9, 2);
    meter->SetRange(5);
    struct Case {
        int length;
        std::vector<float> dB;
    };
    for (const Case& k : {Case{50, {-2, -6, -10}}, Case{20, {-2, -10}}, Case{11, {}}}) {
        const SIZE size{6, k.length};
        meter->SetSize(&size, FALSE);
        std::vector<float> got;
        for (const auto& t : meter->GetTicks()) got.push_back(t.dB);
        EXPECT_EQ(got, k.dB) << k.length;
    }
    // Pixels from the floor end: -2 dB of a 50-pixel -12 dB scale sits at 10/12 × 50.
    const SIZE fifty{6, 50};
    meter->SetSize(&fifty, FALSE);
    EXPECT_EQ(meter->GetTicks().front().pixel, 42);
}

TEST_F(NwMeter, ChannelsFollowTheSourceUpToEleven) {
    registerMeterBitmaps();
    FakeVUMeter source(12);
    NwKindsHost host;
    auto* meter = makeMeter(host, source);
    EXPECT_EQ(source.refs, 1);
    EXPECT_EQ(source.flags, 5u);  // the default mode went to the source
    EXPECT_EQ(meter->GetChannelsInUse(), 11);
    source.SetChannels(1);
    meter->UpdateLevels();
    EXPECT_EQ(meter->GetChannelsInUse(), 1);
    EXPECT_EQ(meter->GetChannelCount(), 2);
    // Eleven columns need 3 + 9 × 2 + 3 pixels across; back to one channel never shrinks.
    source.SetChannels(11);
    meter->UpdateLevels();
    EXPECT_EQ(meter->GetRect().bottom - meter->GetRect().top, 24);
    source.SetChannels(2);
    meter->UpdateLevels();
    EXPECT_EQ(meter->GetRect().bottom - meter->GetRect().top, 24);
    // A failing format read leaves everything as it is; the reference goes with the meter.
    source.formatResult = E_ACCESSDENIED;
    const int polls = source.polls;
    meter->UpdateLevels();
    EXPECT_EQ(source.polls, polls);
    host.RemoveControl(meter);
    delete meter;
    EXPECT_EQ(source.refs, 0);
}

TEST_F(NwMeter, PeakReadoutRoundsToTenthsAndLatchesTheClipColour) {
    registerMeterBitmaps();
    FakeVUMeter source(2);
    NwKindsHost host;
    auto* meter = makeMeter(host, source);
    auto* label = host.Make<CNWLabelButton>(FALSE);
    auto* readout = host.Make<CNWMeterTextDisplay>(kReadout, 0, 0, TRUE, 5);
    meter->AttachPeakDisplay(label);
    meter->SetTextDisplay(readout);
    NWCTRLLOOK look;
    label->GetLook(&look);
    EXPECT_EQ(look.crText, GetColorFromTable(kColorMeterPeakText));

    // -0.04 then 0.04: both round to 0.0, so the second poll changes nothing (not even the colour).
    source.SetAll(-3, -10, -3, -0.04f);
    meter->UpdateLevels();
    EXPECT_EQ(label->GetName(), CString(u"-0.0"));
    source.SetAll(-3, -10, -3, 0.04f);
    meter->UpdateLevels();
    EXPECT_EQ(label->GetName(), CString(u"-0.0"));
    label->GetLook(&look);
    EXPECT_EQ(look.crText, GetColorFromTable(kColorMeterPeakText));
    EXPECT_FLOAT_EQ(meter->GetLastMax(), -0.04f);

    // A reset, then -0.5 to 0.3: the label turns to the clip colour and shows "0.3".
    meter->ResetPeaks();
    EXPECT_EQ(source.maxResets, 1);
    EXPECT_EQ(label->GetName(), CString());
    source.SetAll(-3, -10, -3, -0.5f);
    meter->UpdateLevels();
    EXPECT_EQ(label->GetName(), CString(u"-0.5"));
    source.SetAll(-3, -10, -3, 0.3f);
    meter->UpdateLevels();
    EXPECT_EQ(label->GetName(), CString(u"0.3"));
    label->GetLook(&look);
    EXPECT_EQ(look.crText, GetColorFromTable(kColorMeterClipText));
    EXPECT_EQ(readout->GetCaption(), CString(u"0.3"));
    EXPECT_EQ(readout->GetTextColour(), RGB(255, 64, 32));

    // A press resets the peaks and tells the host; so do commands 3 to 7.
    POINT p{12, 12};
    meter->OnLButtonDown(0, &p);
    EXPECT_EQ(source.maxResets, 2);
    EXPECT_EQ(readout->GetCaption(), CString());
    EXPECT_TRUE(meter->StepValue(kNWCmdActivate));
    EXPECT_EQ(source.maxResets, 3);
}

TEST_F(NwMeter, OnePollRepaintsOnlyTheSpanOfOldAndNewValues) {
    registerMeterBitmaps();
    FakeVUMeter source(2);
    MeterHost host;
    auto* meter = makeMeter(host, source);
    meter->SetMeterMode(CNWMeterCtrl::kModePeak);
    meter->SetHoldDisplay(0);
    source.SetAll(-12, -100, -12, -12);
    meter->UpdateLevels();  // the first poll repaints the whole (dirty) control
    ASSERT_FALSE(host.areas.empty());
    EXPECT_EQ(host.areas.back().left, meter->GetRect().left);
    EXPECT_EQ(host.areas.back().right, meter->GetRect().right);
    host.areas.clear();
    source.SetAll(-6, -100, -6, -6);
    meter->UpdateLevels();
    ASSERT_EQ(host.areas.size(), 1u);
    // -12 dB is segment 10 (x = 10 + 5 + 20), -6 dB segment 15 (x = 10 + 5 + 30): 4 pixels before
    // the lower, one segment and 4 pixels after the higher.
    const RECT r = host.areas.back();
    EXPECT_EQ(r.left, 10 + 25 - 4);
    EXPECT_EQ(r.right, 10 + 35 + 2 + 4);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.bottom, 16);
    // An unchanged poll repaints nothing.
    host.areas.clear();
    meter->UpdateLevels();
    EXPECT_TRUE(host.areas.empty());
}

TEST_F(NwMeter, BitmapMeterDrawsZonesMarkersAndTheClippedCap) {
    registerMeterBitmaps();
    FakeVUMeter source(1);  // mono fills both columns
    NwKindsHost host;
    nwPumpAll();
    auto* meter = makeMeter(host, source);
    EXPECT_EQ(meter->GetWarnSegment(), 15);
    auto seg = [](int s) { return 10 + 5 + 2 * s; };
    // Peak -12 dB (10 of 20 segments lit), hold -3 dB (marker at 17), maximum above 0 dB.
    source.SetAll(-12, -100, -3, 1.0f);
    meter->UpdateLevels();
    repaint(host);
    for (int y : {11, 14}) {
        EXPECT_EQ(hostPixel(host, 12, y), kFloorLit) << y;
        EXPECT_EQ(hostPixel(host, seg(0), y), kLowLit);
        EXPECT_EQ(hostPixel(host, seg(9) + 1, y), kLowLit);
        EXPECT_EQ(hostPixel(host, seg(10), y), kLowOff);
        EXPECT_EQ(hostPixel(host, seg(14) + 1, y), kLowOff);
        EXPECT_EQ(hostPixel(host, seg(15), y), kHighOff);
        EXPECT_EQ(hostPixel(host, seg(17), y), kHighLit);  // the hold marker
        EXPECT_EQ(hostPixel(host, seg(18), y), kHighOff);
        EXPECT_EQ(hostPixel(host, seg(20) + 3, y), kTopClipped);
    }
    // Near 0 dB the bar reaches into the warning zone: its lit segments there are the high run.
    source.SetAll(-1, -100, -100, -1.0f);
    meter->UpdateLevels();
    repaint(host);
    EXPECT_EQ(hostPixel(host, seg(16), 11), kHighLit);  // 19 segments lit
    EXPECT_EQ(hostPixel(host, seg(14), 11), kLowLit);
    EXPECT_EQ(hostPixel(host, seg(19), 11), kHighOff);
    EXPECT_EQ(hostPixel(host, seg(20) + 3, 11), kTopNormal);
    // Peak and RMS shown: the bar shows the RMS, the peak is a marker; under the clip threshold
    // the top cap is the normal one, and the floor cap is off (two values shown).
    meter->SetMeterMode(CNWMeterCtrl::kModePeak | CNWMeterCtrl::kModeRms);
    meter->SetHoldDisplay(0);
    source.SetAll(-3, -18, -3, -1.0f);
    meter->UpdateLevels();
    repaint(host);
    EXPECT_EQ(hostPixel(host, 12, 11), kFloorOff);
    EXPECT_EQ(hostPixel(host, seg(4), 11), kLowLit);   // RMS -18: 5 segments
    EXPECT_EQ(hostPixel(host, seg(5), 11), kLowOff);
    EXPECT_EQ(hostPixel(host, seg(17), 11), kHighLit);  // peak marker: trunc(19 × 0.875 + 0.5)
    EXPECT_EQ(hostPixel(host, seg(16), 11), kHighOff);
    EXPECT_EQ(hostPixel(host, seg(20) + 3, 11), kTopNormal);
    // Inactive: nothing is drawn.
    meter->SetVisible(0);
    EXPECT_EQ(source.levelResets, 1);  // cleared once, when it was first activated
    meter->SetVisible(1);
    EXPECT_EQ(source.levelResets, 2);
}

TEST_F(NwMeter, VerticalMeterGrowsUpwardsFromTheProgramsBitmap) {
    FakeVUMeter source(2);
    NwKindsHost host;
    nwPumpAll();
    // Bitmap 1406: halves of 46 pixels (caps 5 and 9, runs of 8 segments), slices 9, 7 and 8.
    auto* meter = host.Make<CNWVertBitmapVUMeter>(1406, 9, 8, 5, 9, 2);
    EXPECT_EQ(meter->GetRun(), 8);
    EXPECT_EQ(meter->GetSpriteOffset(CNWBitmapVUMeter::kTopClipped), 46 + 5 + 32);
    const POINT at{10, 10};
    const SIZE size{17, 54};
    meter->SetPosition(&at, FALSE);
    meter->SetSize(&size, FALSE);
    EXPECT_EQ(meter->GetRect().right - meter->GetRect().left, 17);  // two columns: 9 + 8
    meter->SetVUMeter(&source);
    meter->SetVisible(1);
    source.SetAll(-12, -100, -100, 2.0f);
    meter->UpdateLevels();
    repaint(host);
    // Rows from the bottom (y 63): floor cap, then one lit pixel and one gap per segment.
    const int x = 13;
    EXPECT_EQ(hostPixel(host, x, 61), RGB(0, 150, 0));
    EXPECT_EQ(hostPixel(host, x, 58), RGB(0, 230, 0));   // segment 0
    EXPECT_EQ(hostPixel(host, x, 57), RGB(16, 16, 16));  // its gap
    EXPECT_EQ(hostPixel(host, x, 40), RGB(0, 230, 0));   // segment 9
    EXPECT_EQ(hostPixel(host, x, 38), RGB(0, 60, 0));    // segment 10: unlit
    EXPECT_EQ(hostPixel(host, x, 28), RGB(72, 66, 0));   // segment 15: the unlit warning zone
    EXPECT_EQ(hostPixel(host, x, 12), RGB(255, 30, 20));  // the clipped top cap
    EXPECT_EQ(hostPixel(host, 10 + 9 + 3, 58), RGB(0, 230, 0));  // the second column too
}

TEST_F(NwMeter, ScaleLabelsSitBesideTheBars) {
    FakeVUMeter source(2);
    NwKindsHost host;
    nwPumpAll();
    auto* meter = host.Make<CNWVertBitmapVUMeter>(1406, 9, 8, 5, 9, 2);
    const SIZE size{17, 100};
    meter->SetSize(&size, FALSE);
    meter->SetRange(5);
    meter->SetScaleBackground(RGB(1, 2, 3));
    meter->SetShowScale(TRUE);
    const RECT r = meter->GetRect();
    EXPECT_GT(r.right - r.left, 17);  // the bars keep 17 pixels; the labels take the rest
    meter->SetVUMeter(&source);
    meter->SetVisible(1);
    repaint(host);
    int text = 0, back = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left + 17; x < r.right; ++x) {
            const COLORREF c = hostPixel(host, x, y);
            text += c == RGB(179, 183, 197);
            back += c == RGB(1, 2, 3);
        }
    }
    EXPECT_GT(text, 0);
    EXPECT_GT(back, 0);
}

TEST_F(NwMeter, ABitmapShorterThanItsCapsDrawsNothing) {
    registerMeterBitmaps();
    FakeVUMeter source(2);
    NwKindsHost host;
    nwPumpAll();
    auto* meter = makeMeter(host, source, kTinyMeter);
    EXPECT_LE(meter->GetRun(), 0);
    source.SetAll(-1, -100, -1, 1.0f);
    meter->UpdateLevels();
    const COLORREF before = hostPixel(host, 30, 12);
    repaint(host);  // must return: no endless run loop
    EXPECT_EQ(hostPixel(host, 30, 12), before);
    EXPECT_EQ(hostPixel(host, 12, 12), before);
}

TEST_F(NwMeter, ReadoutClampsColoursAndEmpties) {
    registerMeterBitmaps();
    NwKindsHost host;
    auto* readout = host.Make<CNWMeterTextDisplay>(kReadout, 0, 0, TRUE, 5);
    struct Case {
        double dB;
        const char16_t* text;
        COLORREF colour;
    };
    for (const Case& k : {Case{25.0, u"18.0", RGB(255, 64, 32)}, Case{-150.0, u"", RGB(255, 255, 255)},
                          Case{-3.0, u"-3.0", RGB(255, 255, 32)}, Case{-10.0, u"-10.0", RGB(255, 255, 255)}}) {
        readout->SetValue(k.dB, FALSE);
        EXPECT_EQ(readout->GetCaption(), CString(k.text)) << k.dB;
        EXPECT_EQ(readout->GetTextColour(), k.colour) << k.dB;
    }
    EXPECT_DOUBLE_EQ(readout->GetValue(), -300.0);  // the value is never stored
    readout->SetValue(-400.0, FALSE);               // at or below -300: ignored
    EXPECT_EQ(readout->GetCaption(), CString(u"-10.0"));
    EXPECT_TRUE(readout->StepValue(kNWCmdStepUp));
    EXPECT_EQ(readout->GetCaption(), CString());
    // Its own source: the larger peak of two channels.
    FakeVUMeter own(2);
    readout->SetVUMeter(&own);
    EXPECT_EQ(own.flags, 1u);
    own.levels[0].peak = -20;
    own.levels[1].peak = -4;
    readout->UpdateFromSource();
    EXPECT_EQ(readout->GetCaption(), CString(u"-4.0"));
    host.DeleteAllControls();
    EXPECT_EQ(own.refs, 0);
}

}  // namespace
