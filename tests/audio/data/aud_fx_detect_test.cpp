// Silence detection (where a silence starts and ends, silent clips, the
// default settings) and pulse finding (window, gap and threshold, rises
// closer than the gap).
#include "audio/data/aud_fx_detect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/audio/data/aud_fx_fixtures.h"

namespace {

// Runs silence detection and pulse finding over generated clips and compares the reports with
// frame numbers worked out by hand. Both effects return a flat list of pairs through
// GetResultBlock: start and end frame for a silence, frame and strength for a pulse. Positions
// count along the track, so a clip's start is added to them. Neither effect is expected to write
// audio.
class AudFxDetectTest : public aud_fx_test::FxFixture {};

TEST_F(AudFxDetectTest, TheDefaultRecordsDifferOnlyInTheHold) {
    struct Case {
        std::int32_t variant;
        std::int32_t hold;
    } cases[] = {{0, 0}, {1, 2500}, {2, 0}, {-1, 0}};
    for (const Case& c : cases) {
        const GateParams p = GetRemoveSilenceDefaults(c.variant);
        EXPECT_EQ(p.openDb, -48);
        EXPECT_EQ(p.closeDb, -48);
        EXPECT_EQ(p.attackMs, 0);
        EXPECT_EQ(p.holdMs, c.hold) << c.variant;
        EXPECT_EQ(p.releaseMs, 0);
        EXPECT_EQ(p.lookAheadMs, 10);
    }
    EXPECT_EQ(GetFindPulseDefaults().thresholdDb, -48);
    EXPECT_EQ(GetFindPulseDefaults().minGapMs, 120);
}

TEST_F(AudFxDetectTest, WithoutHoldTheSilenceStartsTwoFramesAfterTheLevelFalls) {
    // 100 loud frames (0.5), 2000 silent ones, 100 loud again.
    CAudEvent* event = Clip(Wave("g.wav", 1, 16, 2200,
                                 [](std::int64_t i) { return i < 100 || i >= 2100 ? 16384 : 0; }));
    CAudEventInTrack* entry = Place(event, 0);
    CAudFxGate fx(44100, GetRemoveSilenceDefaults(0));
    ASSERT_TRUE(fx.ApplyToEvent(doc_, u"", 0, entry, 0, -1));

    // The level after frame i >= 99 is 0.5 d^(i - 98), d falling 60 dB in 40 ms.
    const double d = std::pow(0.001, 1.0 / (44100 * 0.04));
    const double close = std::pow(10.0, -48.0 / 20.0);
    // With d = 0.001^(1/1764), 0.5 d^n first drops under the closing level of 0.00398 at n = 1235.
    // So `below` ends at 98 + 1235 = 1333, and the silence runs from 1335 to 2100, the first loud
    // frame.
    std::int32_t below = 99;
    while (0.5 * std::pow(d, below - 98) >= close)
        ++below;
    const std::vector<std::int32_t>* found = fx.GetResultBlock();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, (std::vector<std::int32_t>{below + 2, 2100}));
    EXPECT_TRUE(NewFiles().empty());
}

TEST_F(AudFxDetectTest, ASilentClipIsOneRangeFromItsFirstFrameToTheLastBuffersEnd) {
    // Two buffers of silence without a file: the gate still sees them.
    CAudEvent* event = Clip(u"", 40000);
    CAudEventInTrack* entry = Place(event, 1000);
    // Variant 1 holds for 2500 ms, or 110250 frames, longer than the clip. The range still begins
    // at its first frame, so the hold does not delay a silence that no sound came before.
    CAudFxGate fx(44100, GetRemoveSilenceDefaults(1));
    ASSERT_TRUE(fx.ApplyToEvent(doc_, u"", 1000, entry, 0, -1));
    EXPECT_EQ(*fx.GetResultBlock(), (std::vector<std::int32_t>{1000, 41000}));
}

TEST_F(AudFxDetectTest, TwoGatesKeepTheirOwnDetectors) {
    CAudEvent* loud = Clip(Wave("l.wav", 1, 16, 500, [](std::int64_t) { return 16384; }));
    CAudEvent* quiet = Clip(u"", 500);
    CAudEventInTrack loudEntry(loud, 0);
    CAudEventInTrack quietEntry(quiet, 0);
    CAudFxGate first(44100, GetRemoveSilenceDefaults(0));
    CAudFxGate second(44100, GetRemoveSilenceDefaults(0));
    // Made one after the other and run interleaved.
    ASSERT_TRUE(second.ApplyToEvent(doc_, u"", 0, &quietEntry, 0, -1));
    ASSERT_TRUE(first.ApplyToEvent(doc_, u"", 0, &loudEntry, 0, -1));
    // Results add up over the calls of one gate. The position comes from the argument, here 600,
    // and not from the entry, which starts at 0.
    ASSERT_TRUE(second.ApplyToEvent(doc_, u"", 600, &quietEntry, 0, -1));
    EXPECT_TRUE(first.GetResultBlock()->empty());
    EXPECT_EQ(*second.GetResultBlock(), (std::vector<std::int32_t>{0, 500, 600, 1100}));
}

TEST_F(AudFxDetectTest, PulseSettingsAt44100) {
    CFindPulseFx finder(44100, GetFindPulseDefaults());
    EXPECT_EQ(finder.GetWindowFrames(), 441);
    EXPECT_EQ(finder.GetMinGapFrames(), 5292);
    EXPECT_NEAR(finder.GetThreshold(), 0.00398, 0.00001);
}

TEST_F(AudFxDetectTest, RisesCloserThanTheGapGiveOnlyTheFirstPulse) {
    // One-window bursts at 100 ms, 200 ms and 300 ms, and one 140 ms later.
    const std::int64_t bursts[] = {4410, 8820, 13230, 19404};
    auto loud = [&bursts](std::int64_t frame) {
        for (std::int64_t b : bursts)
            if (frame >= b && frame < b + 441)
                return true;
        return false;
    };
    struct Case {
        std::uint16_t channels;
        std::uint16_t bits;
        // Mono: 0.5 x 32767 = 16383.5, cut to 16383. Stereo with one silent channel averages to
        // 0.25, so 8191.75 becomes 8191.
        std::int32_t strength;  // trunc(rise x 32767)
    } cases[] = {{1, 16, 16383}, {2, 16, 8191}, {1, 24, 16383}, {2, 24, 8191}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.bits);
        track_->ClearEvents();
        const std::string leaf = "p" + std::to_string(c.channels) + std::to_string(c.bits) + ".wav";
        const std::int32_t half = 1 << (c.bits - 2);  // 0.5 of full scale
        CAudEvent* event = Clip(Wave(leaf, c.channels, c.bits, 25000, [&](std::int64_t i) {
            // Stereo: the burst on the left only.
            const std::int64_t frame = i / c.channels;
            return loud(frame) && i % c.channels == 0 ? half : 0;
        }));
        Place(event, 1000);
        CAudFxFindPulse fx(44100, GetFindPulseDefaults());
        ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"", 0, 26000));
        // A pulse is placed at the end of its window: 4410 + 441 = 4851 and 19404 + 441 = 19845,
        // each plus the clip's start of 1000.
        EXPECT_EQ(*fx.GetResultBlock(),
                  (std::vector<std::int32_t>{1000 + 4851, c.strength, 1000 + 19845, c.strength}));
        EXPECT_TRUE(NewFiles().empty());
    }
}

}  // namespace
