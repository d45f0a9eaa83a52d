// The snap grid over a real project: the musical grid restarting at barlines, amounts that only
// round to a sample, the absolute grids, the object grids (nearest point, ties to the later one,
// the next point in either direction), the magnetic operations, the step length, and the
// zero-crossing search in mono, stereo and wider audio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "tests/ui/commands/journal_fixture.h"
#include "ui/views/time/snap_grid.h"

namespace {

constexpr std::int64_t kSnapTestTick = 65536;

class SnapGridTest : public vexil_test::JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        CTempoEntry tempo;
        tempo.tempo = 12000;  // 120 beats per minute: a tick is 1/1920 s
        ASSERT_NE(seq->GetTempoMap()->Reset(nullptr, tempo), 0);
        grid.SetOwner(&document);
    }
    void Meter(std::int32_t beats, std::int32_t code) {
        CMeterEntry entry;
        entry.beats = beats;
        entry.denominatorCode = code;
        ASSERT_NE(seq->GetMeterMap()->Reset(entry), 0);
    }
    void AddMarkerAt(std::int32_t tick) {
        CMarker marker;
        marker.time = static_cast<std::int64_t>(CXTime(seq->GetTimeServer(), tick).GetRawValue());
        ASSERT_NE(seq->GetMarkerMap()->AddMarker(marker), 0);
    }
    std::int32_t SnapAt(std::int32_t tick) {
        return static_cast<std::int32_t>(grid.SnapTime(tick * kSnapTestTick, FALSE) / kSnapTestTick);
    }
    // The time as a (fractional) sample count at the project rate.
    double SamplesOf(std::int64_t uticks) {
        const CXTime time(seq->GetTimeServer(), uticks);
        return time.GetSeconds() * seq->GetTimeServer()->GetSampleRate();
    }

    CSnapGrid grid{FALSE, FALSE};
};

TEST_F(SnapGridTest, MusicalGridRestartsAtEveryBarline) {
    grid.SetAmount(960);
    EXPECT_EQ(SnapAt(1439), 960);
    EXPECT_EQ(SnapAt(1440), 1920);
    EXPECT_EQ(SnapAt(-500), 0);
    // 3/4 with a whole-note amount: the measure is shorter, so every tick goes to the barline
    // of its measure or the next one.
    Meter(3, 2);
    grid.SetAmount(3840);
    EXPECT_EQ(SnapAt(1000), 0);
    EXPECT_EQ(SnapAt(1439), 0);
    EXPECT_EQ(SnapAt(1440), 2880);
    EXPECT_EQ(SnapAt(2880 + 1500), 5760);
    EXPECT_EQ(SnapAt(2880 + 1000), 2880);
    // 5/8 with half-note triplets: the grid starts again at each barline and never passes the
    // next one.
    Meter(5, 3);
    grid.SetAmount(1280);
    EXPECT_EQ(SnapAt(600), 0);
    EXPECT_EQ(SnapAt(700), 1280);
    EXPECT_EQ(SnapAt(2000), 2400);
    EXPECT_EQ(SnapAt(2400 + 1000), 2400 + 1280);
    EXPECT_EQ(SnapAt(2400 + 500), 2400);
    // The tick is rounded first: bit 15 of the fraction rounds up.
    Meter(4, 2);
    grid.SetAmount(960);
    EXPECT_EQ(grid.SnapTime(1439 * kSnapTestTick + 0x8000, FALSE), 1920 * kSnapTestTick);
    EXPECT_EQ(grid.SnapTime(1439 * kSnapTestTick + 0x7FFF, FALSE), 960 * kSnapTestTick);
}

TEST_F(SnapGridTest, SmallAmountsOrDisabledOnlyRoundToASample) {
    AddMarkerAt(0);
    const std::int64_t t = 1439 * kSnapTestTick + 1000;
    ASSERT_GT(std::fabs(SamplesOf(t) - std::round(SamplesOf(t))), 0.01);
    struct Case {
        std::int32_t amount;
        BOOL enabled;
        BOOL force;
    };
    const Case cases[] = {{1, TRUE, TRUE}, {0, TRUE, FALSE}, {-1, TRUE, TRUE}, {960, FALSE, FALSE}};
    for (const Case& c : cases) {
        for (std::int32_t mode = 0; mode <= 6; ++mode) {
            SCOPED_TRACE(testing::Message() << "amount " << c.amount << " mode " << mode);
            grid.SetMode(mode);
            grid.SetAmount(c.amount);
            grid.SetEnabled(c.enabled);
            grid.SetAbsAmount(10'000'000);
            grid.BeginSnapAt(1);
            const std::int64_t snapped = grid.SnapTime(t, c.force);
            EXPECT_NE(snapped, t);
            EXPECT_NEAR(SamplesOf(snapped), std::round(SamplesOf(t)), 1e-3);
            // SnapTick leaves such ticks alone (no sample rounding).
            EXPECT_EQ(grid.SnapTick(1439), 1439);
        }
    }
    // Disabled but forced: the grid applies.
    grid.SetMode(CSnapGrid::kMusical);
    grid.SetAmount(960);
    grid.SetEnabled(FALSE);
    EXPECT_EQ(grid.SnapTime(1439 * kSnapTestTick, TRUE), 960 * kSnapTestTick);
}

TEST_F(SnapGridTest, AbsoluteGridsSnapInReferenceTime) {
    grid.SetAmount(960);
    for (const std::int32_t mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        grid.SetMode(mode);
        grid.SetAbsAmount(5'000'000);  // half a second: 960 ticks at 120 bpm
        EXPECT_EQ(SnapAt(1439), 960);
        EXPECT_EQ(SnapAt(1441), 1920);
        EXPECT_EQ(SnapAt(100), 0);
        // A quarter second within a 3/4 measure: the absolute grid ignores barlines.
        grid.SetAbsAmount(2'500'000);
        EXPECT_EQ(SnapAt(2000), 1920);
        EXPECT_EQ(SnapAt(2200), 2400);
        // An amount of 1 or less does not snap.
        grid.SetAbsAmount(1);
        EXPECT_EQ(SnapAt(1439), 1439);
    }
}

TEST_F(SnapGridTest, MarkerGridTakesTheNearerPointAndTiesGoLater) {
    grid.SetAmount(960);
    grid.SetMode(CSnapGrid::kMarkers);
    grid.BeginSnapAt(-1);
    EXPECT_EQ(SnapAt(1234), 1234);  // no markers: unchanged
    AddMarkerAt(1920);
    AddMarkerAt(960);
    grid.Rebuild();
    ASSERT_EQ(grid.GetPoints(), (std::vector<std::int64_t>{960 * kSnapTestTick, 1920 * kSnapTestTick}));
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {1439, 960}, {1440, 1920}, {1441, 1920}, {100, 960}, {5000, 1920}, {960, 960}};
    for (const auto& [tick, expected] : cases)
        EXPECT_EQ(SnapAt(tick), expected) << tick;
    // A single point is always the answer.
    grid.SetMode(CSnapGrid::kMarkers);
    seq->GetMarkerMap()->RemoveMarker(0);
    grid.BeginSnapAt(-1);
    EXPECT_EQ(SnapAt(0), 1920);
    EXPECT_TRUE(grid.IsActive());
    grid.EndSnap();
    EXPECT_FALSE(grid.IsActive());
    // A mode change clears the list.
    grid.SetMode(CSnapGrid::kMarkers);
    EXPECT_TRUE(grid.GetPoints().empty());
}

TEST_F(SnapGridTest, NextGridPointSkipsEqualPointsInBothDirections) {
    grid.SetMode(CSnapGrid::kMarkers);
    EXPECT_EQ(grid.NextGridPoint(500 * kSnapTestTick, 0), 500 * kSnapTestTick);  // empty
    AddMarkerAt(960);
    AddMarkerAt(1920);
    grid.BeginSnapAt(-1);
    struct Case {
        std::int32_t from, direction, expected;
    };
    const Case cases[] = {{960, 0, 1920}, {960, 1, 960},   {1500, 1, 960}, {1500, 0, 1920},
                          {1920, 1, 960}, {3000, 0, 3000}, {3000, -1, 1920}, {0, 0, 960}};
    for (const Case& c : cases)
        EXPECT_EQ(grid.NextGridPoint(c.from * kSnapTestTick, c.direction), c.expected * kSnapTestTick)
            << c.from << " " << c.direction;
}

TEST_F(SnapGridTest, EventAndClipBoundsFollowTheAnchorTrack) {
    CStream* notes = StreamWithNotes(Track(2), {0, 1000});
    notes->GetEvent(0)->SetDuration(480);
    notes->GetEvent(1)->SetDuration(100);
    notes->SetLength(CXTime(seq->GetTimeServer(), std::int32_t{2000}), 0);
    StreamWithNotes(Track(3), {3000})->SetLength(CXTime(seq->GetTimeServer(), std::int32_t{4000}), 0);
    grid.SetAmount(960);
    grid.SetMode(CSnapGrid::kEventBounds);
    grid.BeginSnapAt(2);
    EXPECT_EQ(grid.GetPoints(),
              (std::vector<std::int64_t>{0, 480 * kSnapTestTick, 1000 * kSnapTestTick, 1100 * kSnapTestTick}));
    EXPECT_EQ(SnapAt(700), 480);
    EXPECT_EQ(SnapAt(800), 1000);
    // Dragged onto another track, the grid takes that track's objects.
    grid.MoveAnchor(3);
    EXPECT_EQ(grid.GetAnchor(), 3);
    ASSERT_FALSE(grid.GetPoints().empty());
    EXPECT_EQ(grid.GetPoints().front(), 3000 * kSnapTestTick);
    // After the gesture a move changes nothing; an unknown track gives an empty list.
    grid.EndSnap();
    grid.MoveAnchor(2);
    EXPECT_EQ(grid.GetAnchor(), 3);
    grid.BeginSnapAt(99);
    EXPECT_TRUE(grid.GetPoints().empty());
    // Clip bounds: each clip's start and end, sorted.
    grid.SetMode(CSnapGrid::kClipBounds);
    grid.BeginSnapAt(2);
    ASSERT_EQ(grid.GetPoints().size(), 2u);
    EXPECT_LE(grid.GetPoints()[0], grid.GetPoints()[1]);
}

TEST_F(SnapGridTest, MagneticSnapsStayWithinTheirRange) {
    grid.SetAmount(960);
    // Factor 10 and the default range of 6: within 60 ticks.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{1020, 960}, {1021, 1021}, {900, 960}, {899, 899}};
    for (const auto& [tick, expected] : cases)
        EXPECT_EQ(grid.SnapTickRange(tick, 10, -1), expected) << tick;
    EXPECT_EQ(grid.SnapTickRange(1021, 10, 7), 960);
    // Drags: a distance in 48.16 per unit of range.
    const std::int64_t t = 1000 * kSnapTestTick + 1000;
    EXPECT_EQ(grid.SnapDragTime(t, 10 * kSnapTestTick, -1), 960 * kSnapTestTick);
    const std::int64_t free = grid.SnapDragTime(t, 10 * kSnapTestTick, 3);
    EXPECT_NE(free, 960 * kSnapTestTick);
    EXPECT_NEAR(SamplesOf(free), std::round(SamplesOf(t)), 1e-3);
}

TEST_F(SnapGridTest, StepLengthIsTheAmountWithinTheMeasure) {
    EXPECT_EQ(grid.GetStepAt(0), 0);  // amount -1
    grid.SetAmount(960);
    EXPECT_EQ(grid.GetStepAt(0), 960);
    grid.SetAmount(3840000);
    EXPECT_EQ(grid.GetStepAt(0), 3840);
    Meter(3, 2);
    EXPECT_EQ(grid.GetStepAt(100), 2880);
    grid.SetMode(CSnapGrid::kSeconds);
    grid.SetAbsAmount(2'500'000);
    EXPECT_EQ(grid.GetStepAt(100), 480);
    grid.SetAbsAmount(100'000'000);
    EXPECT_EQ(grid.GetStepAt(100), 2880);
    grid.SetEnabled(FALSE);
    EXPECT_EQ(grid.GetStepAt(100), 0);
}

// Zero crossings over frames held by the test.
class SnapZeroCrossingTest : public testing::Test {
protected:
    void SetUp() override { grid.SetZeroCrossing(TRUE); }
    std::int32_t Find(const std::vector<float>& frames, std::int32_t channels, std::int32_t position) {
        const auto length = static_cast<std::int32_t>(frames.size()) / channels;
        return grid.FindZeroCrossing(
            length, channels,
            [&](std::int32_t start, std::int32_t end, float* out) {
                ++reads;
                for (std::int32_t i = start * channels; i < end * channels; ++i)
                    *out++ = frames[static_cast<std::size_t>(i)];
                return 1;
            },
            position);
    }
    // Mono frames: +1 on [from, to], -1 elsewhere.
    static std::vector<float> Pulse(std::int32_t from, std::int32_t to) {
        std::vector<float> v(100, -1.0f);
        for (std::int32_t i = from; i <= to; ++i)
            v[static_cast<std::size_t>(i)] = 1.0f;
        return v;
    }

    CSnapGrid grid{FALSE, FALSE};
    int reads = 0;
};

TEST_F(SnapZeroCrossingTest, MonoTakesTheNearerCrossingAndTiesGoBackward) {
    EXPECT_EQ(Find(Pulse(48, 52), 1, 50), 48);  // both 2 away: backward
    EXPECT_EQ(Find(Pulse(48, 51), 1, 50), 51);  // forward 1 away
    EXPECT_EQ(Find(Pulse(47, 52), 1, 50), 52);
    std::vector<float> zero(100, -1.0f);
    EXPECT_EQ(Find(zero, 1, 50), 50);  // no crossing at all
    zero[57] = 0.0f;
    EXPECT_EQ(Find(zero, 1, 50), 57);  // an exact zero counts
    // Zero is not positive: beside positive samples the sign changes before it.
    std::vector<float> positive(100, 1.0f);
    positive[57] = 0.0f;
    EXPECT_EQ(Find(positive, 1, 50), 56);
    // The window starts at the event's start: positions near it land on whole frames.
    EXPECT_EQ(Find(Pulse(0, 3), 1, 1), 3);
}

TEST_F(SnapZeroCrossingTest, StereoScoresByTheQuietnessOfTheOtherChannel) {
    std::vector<float> frames(200, 0.5f);  // both channels positive
    // Channel 0 crosses forward at 52 where channel 1 is loud; channel 1 crosses backward at
    // 45 where channel 0 is nearly silent.
    for (std::int32_t i = 53; i < 100; ++i)
        frames[static_cast<std::size_t>(i) * 2] = -0.5f;
    for (std::int32_t i = 0; i < 45; ++i)
        frames[static_cast<std::size_t>(i) * 2 + 1] = -0.5f;
    frames[45 * 2] = 0.01f;
    EXPECT_EQ(Find(frames, 2, 50), 45);
    // Equal scores: the nearer one.
    frames[45 * 2] = 0.5f;
    EXPECT_EQ(Find(frames, 2, 50), 52);
}

TEST_F(SnapZeroCrossingTest, WithoutTheOptionOrBeyondTwoChannelsThePositionStays) {
    // Three channels would be read past the two-channel buffer.
    std::vector<float> wide(3 * 100, 1.0f);
    wide[3 * 60] = 0.0f;
    EXPECT_EQ(Find(wide, 3, 50), 50);
    EXPECT_EQ(reads, 0);
    const std::vector<float> mono = Pulse(48, 52);
    const int before = reads;
    EXPECT_EQ(grid.FindZeroCrossing(100, 1, [](std::int32_t, std::int32_t, float*) { return 0; }, 50), 50);
    EXPECT_EQ(grid.FindZeroCrossing(0, 1, [](std::int32_t, std::int32_t, float*) { return 1; }, 0), 0);
    grid.SetZeroCrossing(FALSE);
    EXPECT_FALSE(grid.HasSampleBuffer());
    EXPECT_EQ(Find(mono, 1, 50), 50);
    EXPECT_EQ(reads, before);
    grid.SetZeroCrossing(TRUE);
    EXPECT_TRUE(grid.HasSampleBuffer());
    EXPECT_EQ(Find(mono, 1, 50), 48);
}

}  // namespace
