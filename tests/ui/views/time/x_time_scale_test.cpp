// The track view ruler's horizontal model: conversions and their rounding and clamping at zoom
// 10, the zoom steps at both limits, and samples per pixel per tempo region.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "tests/ui/commands/journal_fixture.h"
#include "ui/views/time/x_time_scale.h"

namespace {

// A quarter is 960 ticks of 65536 time units, 62,914,560 in all; the expected values below are
// worked out from that.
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
    // The three conversions part at halves and at the 16-bit limits. At -2.5 pixels the truncating
    // one gives -2, the checked one rounds the half upwards to -2, and the plain one rounds it
    // away from zero to -3. At 40000 the first two stop at 32767, while the plain one returns the
    // full value.
    const Case cases[] = {{2.9, 2, 3, 3}, {-2.5, -2, -2, -3}, {2.5, 2, 3, 3}, {40000.0, 32767, 32767, 40000},
                          {-40000.0, -32768, -32768, -40000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        // A pixel is 6,291,456 units, so 2.5 pixels is exactly 15,728,640 and the half cases reach
        // the conversion as true halves.
        const auto span = static_cast<std::int64_t>(c.pixels * static_cast<double>(pixel));
        EXPECT_EQ(scale.TimeToPixel16(span), c.truncated);
        EXPECT_EQ(scale.TimeToPixelChecked(span), c.checked);
        EXPECT_EQ(scale.TimeToPixel(span), c.rounded);
    }
    // Ticks beyond 16 bits of pixels stop at 32767; negative ones are not clamped.
    EXPECT_EQ(scale.TickToPixel(960 * 4000), 32767);
    // Minus 4000 quarters at 10 pixels each.
    EXPECT_EQ(scale.TickToPixel(-960 * 4000), -40000);
    // A negative origin is stored as 0, so the view cannot start before the project does.
    scale.SetOrigin(-5);
    EXPECT_EQ(scale.GetOrigin(), 0);
}

TEST(XTimeScaleTest, ZoomStepsStopAtTheLimits) {
    CXTimeScale scale;
    // One step multiplies the zoom by 1.25; passing true goes straight to the limit instead.
    EXPECT_EQ(scale.ZoomInStep(false), 12.5f);
    EXPECT_EQ(scale.ZoomInStep(true), CXTimeScale::kMaxZoom);
    EXPECT_EQ(scale.ZoomOutStep(true), CXTimeScale::kMinZoom);
    scale.SetZoomValue(3000000.0f);
    // A full step from 3,000,000 would be 3,750,000, past the limit of 3,200,000, so the result is
    // cut to the limit.
    EXPECT_EQ(scale.ZoomInStep(false), CXTimeScale::kMaxZoom);
    scale.SetZoomValue(CXTimeScale::kMaxZoom);
    EXPECT_EQ(scale.ZoomInStep(true), CXTimeScale::kMaxZoom);
    // The quotient 62,914,560 / 3,200,000 is rounded to the nearest unit; truncation would give
    // 19.
    EXPECT_EQ(scale.PixelToTime(1), 20);  // about 19.66 units a pixel
    scale.SetZoomValue(0.3f);
    EXPECT_EQ(scale.ZoomOutStep(false), CXTimeScale::kMinZoom);
    scale.SetZoomValue(CXTimeScale::kMinZoom);
    EXPECT_EQ(scale.ZoomOutStep(true), CXTimeScale::kMinZoom);
    EXPECT_EQ(scale.PixelToTime(1), 4 * kScaleTestQuarter);
    // Both ends are tested from just outside; the lower limit, 0.25, is itself in range.
    EXPECT_FALSE(CXTimeScale::IsZoomInRange(0.2f));
    EXPECT_FALSE(CXTimeScale::IsZoomInRange(3200001.0f));
    EXPECT_TRUE(CXTimeScale::IsZoomInRange(0.25f));
}

TEST(XTimeScaleTest, ZoomKeepsTheNowTimeCentredWhenInView) {
    CXTimeScale scale;
    // 800 pixels at zoom 10: 80 quarters in view.
    scale.SetOrigin(10 * kScaleTestQuarter);
    EXPECT_FALSE(scale.SetZoom(10.0f, 800, 0));  // unchanged
    // A zoom under the lower limit is refused with the same FALSE as an unchanged one.
    EXPECT_FALSE(scale.SetZoom(0.2f, 800, 0));
    // Whether the now time is in view is judged against the view before the change: quarters 10 to
    // 90 hold 50. The new view is 40 quarters wide, so centring puts its origin at 50 - 20 = 30.
    EXPECT_TRUE(scale.SetZoom(20.0f, 800, 50 * kScaleTestQuarter));
    // 400 pixels at zoom 20 are 20 quarters: the now time sits in the middle.
    EXPECT_EQ(scale.GetOrigin(), 30 * kScaleTestQuarter);
    // A now time outside the view leaves the origin.
    EXPECT_TRUE(scale.SetZoom(40.0f, 800, 500 * kScaleTestQuarter));
    EXPECT_EQ(scale.GetOrigin(), 30 * kScaleTestQuarter);
    // Near the start the origin stops at 0.
    scale.SetOrigin(0);
    // At zoom 40 the view from 0 is 20 quarters wide and holds quarter 1. At zoom 10 half the view
    // is 40 quarters, so centring would ask for an origin of -39.
    EXPECT_TRUE(scale.SetZoom(10.0f, 800, kScaleTestQuarter));
    EXPECT_EQ(scale.GetOrigin(), 0);
}

TEST(XTimeScaleTest, ZoomToRangesStayWithinTheLimits) {
    float zoom = 0.0f;
    // 800 pixels over 8 quarters: 100 pixels a quarter.
    EXPECT_TRUE(CXTimeScale::ZoomForTimeRange(800, kScaleTestQuarter, 9 * kScaleTestQuarter, &zoom));
    EXPECT_EQ(zoom, 100.0f);
    EXPECT_TRUE(CXTimeScale::ZoomForTickRange(800, 960, 960 * 9, &zoom));
    EXPECT_EQ(zoom, 100.0f);
    // The marker value shows that a refused range leaves the caller's zoom untouched; it is
    // checked after the last refusal.
    zoom = -1.0f;
    // The last range is 4000 quarters over 800 pixels, which is 0.2 pixels a quarter and under the
    // lower limit.
    const std::pair<std::int64_t, std::int64_t> refused[] = {
        {kScaleTestQuarter, kScaleTestQuarter},           // empty
        {0, 65535},                                       // less than a tick
        {9 * kScaleTestQuarter, kScaleTestQuarter},       // negative
        {0, 4000000LL * kScaleTestQuarter / 1000},        // 0.2 a quarter
    };
    for (const auto& [first, last] : refused)
        EXPECT_FALSE(CXTimeScale::ZoomForTimeRange(800, first, last, &zoom)) << first << " " << last;
    EXPECT_FALSE(CXTimeScale::ZoomForTickRange(800, 960, 960, &zoom));
    EXPECT_FALSE(CXTimeScale::ZoomForTickRange(800, 960, 0, &zoom));
    // One tick across 5000 pixels is 4,800,000 a quarter: beyond the limit.
    EXPECT_FALSE(CXTimeScale::ZoomForTickRange(5000, 0, 1, &zoom));
    // The same single tick given in time units, so both entry points must refuse it alike.
    EXPECT_FALSE(CXTimeScale::ZoomForTimeRange(5000, 0, 65536, &zoom));
    EXPECT_EQ(zoom, -1.0f);
    // Exactly at the limits is allowed.
    EXPECT_TRUE(CXTimeScale::ZoomForTickRange(800, 0, 800 * 960 * 4, &zoom));
    // 3200 quarters over 800 pixels come to 0.25 exactly, so the limit check has to include its
    // ends.
    EXPECT_EQ(zoom, CXTimeScale::kMinZoom);
}

TEST(XTimeScaleTest, FollowingTheNowTime) {
    CXTimeScale scale;
    const std::int64_t q = kScaleTestQuarter;
    scale.SetOrigin(100 * q);  // 800 pixels: quarters 100 to 180, the last tenth from 172
    CXTimeScale::FollowState playing;
    playing.playing = true;
    struct Case {
        const char* name;
        CXTimeScale::FollowState state;
        std::int64_t now;
        bool page;
        bool drawNew;
    };
    // A default state is a stopped transport with no loop, no scroll lock and no capture; the
    // variants below each change what their name says.
    CXTimeScale::FollowState stopped;
    CXTimeScale::FollowState loopAhead = playing;
    loopAhead.loopActive = true;
    // The loop end at 178 lies ahead of the now time 173 and inside the view, so playback turns
    // back before it reaches the edge at 180 and no paging is needed. With the end at 150, already
    // passed, the last tenth pages as usual.
    loopAhead.loopEnd = 178 * q;
    CXTimeScale::FollowState loopBehind = loopAhead;
    loopBehind.loopEnd = 150 * q;
    CXTimeScale::FollowState locked = playing;
    locked.scrollLock = true;
    CXTimeScale::FollowState captured = playing;
    // A held capture suppresses the follow only during playback; the stopped variant still pages
    // when the now time is out of view.
    captured.captureHeld = true;
    CXTimeScale::FollowState capturedStopped = stopped;
    capturedStopped.captureHeld = true;
    const Case cases[] = {
        {"playing before the last tenth", playing, 171 * q, false, true},
        {"playing in the last tenth", playing, 173 * q, true, true},
        {"stopped in the last tenth", stopped, 173 * q, false, true},
        {"stopped beyond the view", stopped, 181 * q, true, true},
        {"loop end ahead in view", loopAhead, 173 * q, false, true},
        {"loop end behind", loopBehind, 173 * q, true, true},
        {"scroll lock", locked, 173 * q, false, false},
        {"pane holds the capture", captured, 173 * q, false, false},
        {"capture while stopped", capturedStopped, 181 * q, true, true},
        {"before the origin", stopped, 50 * q, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old line is at quarter 120, pixel 200 of the view, so each case must erase it, even
        // those that draw no new one.
        const CXTimeScale::FollowPlan plan = scale.PlanFollow(120 * q, c.now, 800, c.state);
        EXPECT_EQ(plan.page, c.page);
        EXPECT_EQ(plan.drawNew, c.drawNew);
        EXPECT_TRUE(plan.eraseOld);  // the old line was in view
        // The view is 80 quarters wide, so a tenth is 8: a now time of 173 gives an origin of 165,
        // and one of 50 gives 42.
        if (plan.page)
            EXPECT_EQ(plan.newOrigin, c.now - 8 * q);  // a tenth of the view stays before it
    }
    // Within the same pixel nothing is redrawn; a line out of view is not erased.
    const CXTimeScale::FollowPlan same = scale.PlanFollow(120 * q, 120 * q + 100, 800, stopped);
    EXPECT_FALSE(same.eraseOld || same.drawNew || same.page);
    const CXTimeScale::FollowPlan outside = scale.PlanFollow(10 * q, 200 * q, 800, stopped);
    EXPECT_FALSE(outside.eraseOld);
    // Paging near the start stops at 0.
    scale.SetOrigin(0);
    // Quarter 81 is just past the view's end at 80, and 81 - 8 = 73 needs no clamping.
    EXPECT_EQ(scale.PlanFollow(0, 81 * q, 800, stopped).newOrigin, 73 * q);
    scale.SetOrigin(100 * q);
    // Here 2 - 8 would be -6, so the origin is held at 0.
    EXPECT_EQ(scale.PlanFollow(120 * q, 2 * q, 800, stopped).newOrigin, 0);
}

TEST(XTimeScaleTest, SelectionChangeRepaintsOnlyTheChangedBand) {
    CXTimeScale scale;
    const std::int64_t q = kScaleTestQuarter;  // 10 pixels
    // With this origin, quarter t lies at pixel (t - 10) * 10, so quarter 20 is at pixel 100.
    scale.SetOrigin(10 * q);
    using Bands = std::vector<CXTimeScale::Band>;
    struct Case {
        const char* name;
        std::int64_t bf, bt, af, at;
        Bands expected;
    };
    // Each row gives the old selection, then the new one. Where one end moved, only the stretch
    // between its two places is repainted, one pixel wider on each side: 30 to 40 quarters is
    // pixels 200 to 300, hence 199 to 301. Where both ends moved inside the old range, the whole
    // old range is repainted. The last row runs from pixel -50 to 1900 and is held to 0 and 800
    // before the widening.
    const Case cases[] = {
        {"extended right", 20 * q, 30 * q, 20 * q, 40 * q, {{199, 301}}},
        {"shrunk at the left", 20 * q, 30 * q, 25 * q, 30 * q, {{99, 151}}},
        {"moved apart", 20 * q, 30 * q, 50 * q, 60 * q, {{99, 201}, {399, 501}}},
        {"shrunk inside: whole", 20 * q, 40 * q, 25 * q, 30 * q, {{99, 301}}},
        {"unchanged", 20 * q, 30 * q, 20 * q, 30 * q, {}},
        {"held within the width", 0, 5 * q, 0, 200 * q, {{-1, 801}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scale.SelectionBands(c.bf, c.bt, c.af, c.at, 800), c.expected) << c.name;
}

class XTimeScaleSamplesTest : public vexil_test::JournalFixture {};

TEST_F(XTimeScaleSamplesTest, SamplesPerPixelPerTempoRegion) {
    CXTimeScale scale;
    // With no sequence and no table the lookup falls back to 1, so a caller never gets a zero to
    // divide by.
    EXPECT_EQ(scale.GetSamplesPerPixelAt(nullptr, 0), 1.0f);
    CTempoEntry first;
    // Tempo is stored in hundredths of a beat per minute, so this is 120.
    first.tempo = 12000;
    ASSERT_NE(seq->GetTempoMap()->Reset(nullptr, first), 0);
    CTempoEntry second;
    second.tempo = 6000;
    // Four quarters of 960 ticks; the second lookup below, at tick 4000, falls after it.
    second.tick = 3840;
    ASSERT_NE(seq->GetTempoMap()->InsertEntry(nullptr, second, nullptr), 0);
    // The table is built on request, so this call has to follow the tempo edits for both regions
    // to be in it.
    scale.RebuildSamplesPerPixel(seq);
    ASSERT_EQ(scale.GetSamplesPerPixelTable().size(), 2u);
    // A quarter is 10 pixels: half a second at 120 bpm, a second at 60 bpm.
    const double rate = seq->GetTimeServer()->GetSampleRate();
    // At a rate of 44100 this would be 2205 samples a pixel, and 4410 in the slower region.
    EXPECT_NEAR(scale.GetSamplesPerPixelAt(seq, 0), rate * 0.5 / 10, 0.01);
    EXPECT_NEAR(scale.GetSamplesPerPixelAt(seq, 4000LL * 65536), rate / 10, 0.01);
    // Rebuilding without a sequence empties the table, and lookups return to 1 even when given a
    // valid sequence.
    scale.RebuildSamplesPerPixel(nullptr);
    EXPECT_TRUE(scale.GetSamplesPerPixelTable().empty());
    EXPECT_EQ(scale.GetSamplesPerPixelAt(seq, 0), 1.0f);
}

}  // namespace

namespace {

// Holds the scale at its default zoom of 10 and a width of 800 pixels, so a page is 80 quarters in
// every scroll. The origin belongs to the caller and is changed through the pointer.
class XTimeScaleScrollTest : public vexil_test::JournalFixture {
protected:
    bool Scroll(std::uint32_t code, std::int32_t position, std::int64_t* origin, bool doScroll = true,
                std::int32_t lineFactor = 1) {
        return scale.HandleScroll(code, position, doScroll, origin, 800, lineFactor, seq);
    }
    CXTimeScale scale;
};

TEST_F(XTimeScaleScrollTest, ScrollRulesByCode) {
    const std::int64_t page = 80 * kScaleTestQuarter;  // 800 pixels at zoom 10
    // The line is a 16th of the page capped at a quarter, in whole pixels; four with the button.
    EXPECT_EQ(scale.GetLineStep(page), kScaleTestQuarter);
    // This page is 48 pixels wide, so a 16th is 3 pixels, or 3/10 of a quarter, which is under the
    // cap.
    EXPECT_EQ(scale.GetLineStep(16 * kScaleTestQuarter / 10 * 3), 3 * kScaleTestQuarter / 10);
    struct Case {
        std::uint32_t code;
        std::int64_t from;
        bool changed;
        std::int64_t to;
    };
    const std::int64_t q = kScaleTestQuarter;
    // Codes 0 and 1 move a line back and on, 2 and 3 a page, and 6 goes to the start. Moves back
    // stop at 0 and report a change only if the origin moved; moves on have no upper stop, even a
    // million quarters in. An unknown code changes nothing, and 0xFF01 acts as code 1 because the
    // higher bits are ignored.
    const Case cases[] = {
        {0, 0, false, 0},           {0, q / 2, true, 0},          {0, 5 * q, true, 4 * q},
        {1, 0, true, q},            {1, 1000000 * q, true, 1000001 * q},
        {2, page - 1, true, 0},     {2, 0, false, 0},             {2, page + q, true, q},
        {3, 0, true, page},         {3, 1000000 * q, true, 1000000 * q + page},
        {6, 0, false, 0},           {6, 7 * q, true, 0},          {0x1FF, 7 * q, false, 7 * q},
        {0xFF01, 0, true, q},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " from " << c.from);
        std::int64_t origin = c.from;
        // The query has to give the same answer as the real scroll that follows it from the same
        // origin.
        EXPECT_EQ(Scroll(c.code, 0, &origin, false), c.changed);
        EXPECT_EQ(origin, c.from);  // without doScroll the origin stays
        EXPECT_EQ(Scroll(c.code, 0, &origin), c.changed);
        EXPECT_EQ(origin, c.to);
    }
    std::int64_t origin = 0;
    EXPECT_TRUE(Scroll(1, 0, &origin, true, 4));
    EXPECT_EQ(origin, 4 * kScaleTestQuarter);
    // Right end: the project's end (empty project: 0).
    EXPECT_TRUE(Scroll(7, 0, &origin));
    // The end comes in ticks and the origin is in time units, hence the factor. The origin stood
    // at 4 quarters, so going to 0 counted as a change; the repeat below does not.
    EXPECT_EQ(origin, static_cast<std::int64_t>(seq->GetEndTicks(0)) * 65536);
    EXPECT_FALSE(Scroll(7, 0, &origin));
    // A negative origin is put right even without a change.
    origin = -5;
    // The repair is written although doScroll is false, and it is not reported as a change.
    EXPECT_FALSE(Scroll(0x20, 0, &origin, false));
    EXPECT_EQ(origin, 0);
}

TEST_F(XTimeScaleScrollTest, ThumbPositionsLandOnWholeSamples) {
    const double rate = seq->GetTimeServer()->GetSampleRate();
    for (const std::uint32_t code : {4u, 5u}) {
        std::int64_t origin = 0;
        // The thumb position is in ticks. The origin is moved from it to a whole sample, so it may
        // differ from 1439 ticks, but by less than one tick.
        EXPECT_TRUE(Scroll(code, 1439, &origin));
        const CXTime at(seq->GetTimeServer(), origin);
        const double samples = at.GetSeconds() * rate;
        EXPECT_NEAR(samples, std::round(samples), 1e-3);
        EXPECT_LT(std::llabs(origin - 1439LL * 65536), 65536);
        // The comparison is made after the move to a whole sample; comparing the raw position
        // would report a change each time the thumb rests.
        EXPECT_FALSE(Scroll(code, 1439, &origin));  // already there
    }
}

}  // namespace
