// The track view ruler's horizontal model: conversions and their rounding and clamping at zoom
// 10, the zoom steps at both limits, and samples per pixel per tempo region.
#include <gtest/gtest.h>

#include <cstdint>

#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "tests/ui/commands/journal_fixture.h"
#include "ui/views/time/x_time_scale.h"

namespace {

constexpr std::int64_t kScaleTestQuarter = CXTimeScale::kQuarter;

TEST(XTimeScaleTest, ConversionsAtZoomTen) {
    CXTimeScale scale;
    EXPECT_EQ(scale.GetZoom(), 10.0f);
    EXPECT_EQ(scale.PixelToTime(10), kScaleTestQuarter);
    EXPECT_EQ(scale.TimeToPixel(kScaleTestQuarter), 10);
    EXPECT_EQ(scale.TickToPixel(960), 10);
    EXPECT_EQ(scale.PixelToTick(10), 960);
    // A tenth of a quarter is one pixel.
    const std::int64_t pixel = kScaleTestQuarter / 10;
    struct Case {
        double pixels;
        std::int32_t truncated, checked;
        std::int64_t rounded;
    };
    const Case cases[] = {{2.9, 2, 3, 3}, {-2.5, -2, -2, -3}, {2.5, 2, 3, 3}, {40000.0, 32767, 32767, 40000},
                          {-40000.0, -32768, -32768, -40000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        const auto span = static_cast<std::int64_t>(c.pixels * static_cast<double>(pixel));
        EXPECT_EQ(scale.TimeToPixel16(span), c.truncated);
        EXPECT_EQ(scale.TimeToPixelChecked(span), c.checked);
        EXPECT_EQ(scale.TimeToPixel(span), c.rounded);
    }
    // Ticks beyond 16 bits of pixels stop at 32767; negative ones are not clamped.
    EXPECT_EQ(scale.TickToPixel(960 * 4000), 32767);
    EXPECT_EQ(scale.TickToPixel(-960 * 4000), -40000);
    scale.SetOrigin(-5);
    EXPECT_EQ(scale.GetOrigin(), 0);
}

TEST(XTimeScaleTest, ZoomStepsStopAtTheLimits) {
    CXTimeScale scale;
    EXPECT_EQ(scale.ZoomInStep(false), 12.5f);
    EXPECT_EQ(scale.ZoomInStep(true), CXTimeScale::kMaxZoom);
    EXPECT_EQ(scale.ZoomOutStep(true), CXTimeScale::kMinZoom);
    scale.SetZoomValue(3000000.0f);
    EXPECT_EQ(scale.ZoomInStep(false), CXTimeScale::kMaxZoom);
    scale.SetZoomValue(CXTimeScale::kMaxZoom);
    EXPECT_EQ(scale.ZoomInStep(true), CXTimeScale::kMaxZoom);
    EXPECT_EQ(scale.PixelToTime(1), 20);  // about 19.66 units a pixel
    scale.SetZoomValue(0.3f);
    EXPECT_EQ(scale.ZoomOutStep(false), CXTimeScale::kMinZoom);
    scale.SetZoomValue(CXTimeScale::kMinZoom);
    EXPECT_EQ(scale.ZoomOutStep(true), CXTimeScale::kMinZoom);
    EXPECT_EQ(scale.PixelToTime(1), 4 * kScaleTestQuarter);
    EXPECT_FALSE(CXTimeScale::IsZoomInRange(0.2f));
    EXPECT_FALSE(CXTimeScale::IsZoomInRange(3200001.0f));
    EXPECT_TRUE(CXTimeScale::IsZoomInRange(0.25f));
}

class XTimeScaleSamplesTest : public vexil_test::JournalFixture {};

TEST_F(XTimeScaleSamplesTest, SamplesPerPixelPerTempoRegion) {
    CXTimeScale scale;
    EXPECT_EQ(scale.GetSamplesPerPixelAt(nullptr, 0), 1.0f);
    CTempoEntry first;
    first.tempo = 12000;
    ASSERT_NE(seq->GetTempoMap()->Reset(nullptr, first), 0);
    CTempoEntry second;
    second.tempo = 6000;
    second.tick = 3840;
    ASSERT_NE(seq->GetTempoMap()->InsertEntry(nullptr, second, nullptr), 0);
    scale.RebuildSamplesPerPixel(seq);
    ASSERT_EQ(scale.GetSamplesPerPixelTable().size(), 2u);
    // A quarter is 10 pixels: half a second at 120 bpm, a second at 60 bpm.
    const double rate = seq->GetTimeServer()->GetSampleRate();
    EXPECT_NEAR(scale.GetSamplesPerPixelAt(seq, 0), rate * 0.5 / 10, 0.01);
    EXPECT_NEAR(scale.GetSamplesPerPixelAt(seq, 4000LL * 65536), rate / 10, 0.01);
    scale.RebuildSamplesPerPixel(nullptr);
    EXPECT_TRUE(scale.GetSamplesPerPixelTable().empty());
    EXPECT_EQ(scale.GetSamplesPerPixelAt(seq, 0), 1.0f);
}

}  // namespace
