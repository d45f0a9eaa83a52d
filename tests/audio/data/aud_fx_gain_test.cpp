// Fades and gain curves (stock curves, ramps across runs and silence,
// weighted segments), normalising per project clip, and reversing.
#include "audio/data/aud_fx_gain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "model/streams/clip.h"
#include "tests/audio/data/aud_fx_fixtures.h"

namespace {

// Builds clips from generated samples, applies gain, normalise and reverse effects to a timeline
// range and compares the samples read back. A typical test writes a wave, places the clip on the
// fixture's track, applies the effect and reads the event again through Read16 or Read32. Expected
// values are worked out from the source samples, so they pin down rounding and saturation too.
// Project clips made by NewClip stay in clips_ until TearDown, which clears the track before it
// releases them.
class AudFxGainTest : public aud_fx_test::FxFixture {
protected:
    void TearDown() override {
        // Placed events may belong to project clips, so the track is emptied while clips_ still
        // holds its references.
        if (track_ != nullptr)
            track_->ClearEvents();
        for (CClip* clip : clips_)
            clip->Release();
        FxFixture::TearDown();
    }
    // The reference from Create goes into clips_ and is released in TearDown; the caller only
    // borrows the pointer and must not release it.
    IClip* NewClip() {
        CClip* clip = nullptr;
        EXPECT_EQ(CClip::Create(&clip), S_OK);
        clips_.push_back(clip);
        return clip;
    }
    // A mono 16-bit clip holding the samples given, placed at `at`.
    CAudEvent* MonoClip(const std::string& leaf, std::vector<std::int32_t> samples, std::int32_t at,
                        IClip* clip = nullptr) {
        // The generator captures the samples by value, so it does not depend on the parameter's
        // lifetime. With one channel the sample index is also the frame index.
        CAudEvent* event =
            Clip(Wave(leaf, 1, 16, static_cast<std::int32_t>(samples.size()),
                      [samples](std::int64_t i) { return samples[std::size_t(i)]; }));
        Place(event, at, clip);
        return event;
    }
    std::vector<CClip*> clips_;
};

TEST_F(AudFxGainTest, StockCurvesHaveTheirPointsAndNothingPastSeven) {
    EXPECT_EQ(GetStockGainCurve(-1), nullptr);
    EXPECT_EQ(GetStockGainCurve(8), nullptr);
    // Curves 0 to 3 have one segment and 4 to 7 have nine; the weight total equals the count, so
    // the segments of a stock curve share a range equally.
    const std::int32_t points[] = {1, 1, 1, 1, 9, 9, 9, 9};
    for (std::int32_t i = 0; i < 8; ++i) {
        CFadeFx fade(GetStockGainCurve(i));
        EXPECT_EQ(fade.GetPointCount(), points[i]) << i;
        EXPECT_EQ(fade.GetWeightTotal(), std::uint32_t(points[i])) << i;
    }
    const FadePoint* in = GetStockGainCurve(6);
    EXPECT_EQ(in[3].startGain, 224);
    EXPECT_EQ(in[3].endGain, 240);
    // A zero in the first field, the weight, ends a curve, so this list counts no points whatever
    // its other fields hold.
    const FadePoint empty[] = {{0, 1, 2, 3}};
    EXPECT_EQ(CFadeFx(empty).GetPointCount(), 0);
}

TEST_F(AudFxGainTest, LouderMultipliesBySqrtTwoAndSaturates) {
    CAudEvent* event = MonoClip("a.wav", {20000, 30000, -30000, 1, -7}, 0);
    CAudFxFade fx(GetStockGainCurve(0));
    ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"louder", 0, 5));
    // Results are rounded to nearest: -7 becomes -9.9 and is stored as -10. 30000 would become
    // about 42426 and is held at 32767.
    EXPECT_EQ(Read16(event, 1), (std::vector<std::int16_t>{28284, 32767, -32768, 1, -10}));

    // Packed 24-bit samples, read back as 32-bit words (sample x 256).
    track_->ClearEvents();
    const std::vector<std::int32_t> wide = {5120000, 8000000, -6000000, 100};
    CAudEvent* deep =
        Clip(Wave("d.wav", 1, 24, 4, [&wide](std::int64_t i) { return wide[std::size_t(i)]; }));
    Place(deep, 0);
    CAudFxFade louder(GetStockGainCurve(0));
    ASSERT_TRUE(louder.ApplyToTrackRange(track_, u"louder", 0, 4));
    // 7240704 is exactly 5120000 x 1.4142, so the gain is the four-digit value; a more exact root
    // would give 7240773. The middle two samples stop at the 24-bit limits.
    EXPECT_EQ(Read32(deep, 1),
              (std::vector<std::int32_t>{7240704 * 256, 8388607 * 256, -8388608 * 256, 141 * 256}));
}

TEST_F(AudFxGainTest, ALinearFadeInGivesEachFrameItsTruncatedGain) {
    CAudEvent* event = MonoClip("a.wav", std::vector<std::int32_t>(1000, 10000), 0);
    CAudFxFade fx(GetStockGainCurve(2));
    ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"fade", 0, 1000));
    const std::vector<std::int16_t> out = Read16(event, 1);
    // Frames 0 to 9 are silent and frame 999 gets 99 percent, 9900: the end gain belongs to the
    // frame just past the range.
    for (std::int32_t k = 0; k < 1000; ++k)
        ASSERT_EQ(out[std::size_t(k)], 100 * (k / 10)) << k;  // gain trunc(k / 10) / 100
}

TEST_F(AudFxGainTest, ARampContinuesAcrossRunsOfALongStereoClip) {
    // 100,000 frames at timeline 5000: three full runs and a part.
    CAudEvent* event = Clip(
        Wave("s.wav", 2, 16, 100000, [](std::int64_t i) { return i % 2 == 0 ? 20000 : -10000; }));
    Place(event, 5000);
    CAudFxFade fx(GetStockGainCurve(3));
    // The range begins where the clip does, so the ramp must count from the range's start; counted
    // from timeline 0 it would be 5000 frames ahead.
    ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"fade", 5000, 105000));
    const std::vector<std::int16_t> out = Read16(event, 2);
    for (std::int32_t k = 0; k < 100000; ++k) {
        // Frame 999 still has gain 100, frame 1000 has 99 and the last frame 1. A ramp restarted
        // with each run of 32768 frames would show 100 at frame 32768, where 68 is due.
        const std::int32_t gain = 100 - k / 1000;  // 100 + trunc(-100 k / 100000)
        ASSERT_EQ(out[std::size_t(k) * 2], 200 * gain) << k;
        ASSERT_EQ(out[std::size_t(k) * 2 + 1], -100 * gain) << k;
    }
}

TEST_F(AudFxGainTest, WeightedSegmentsSplitTheRangeAndSilenceKeepsTheRampInStep) {
    // Weights 1 and 3 split 400 frames into 100 rising and 300 falling ones; the zero weight ends
    // the list.
    const FadePoint curve[] = {{1, 0, 100, 100}, {3, 100, 0, 100}, {0, 0, 0, 0}};
    auto expected = [](std::int32_t f) {
        // Frame 250 gives 100 - 15000 / 300 = 50, hence a sample of 15000. The division truncates,
        // so frame 101 still has gain 100.
        const std::int32_t gain = f < 100 ? f : 100 - (100 * (f - 100)) / 300;
        return 300 * gain;
    };
    // Without and with 50 frames of silence inside the range.
    for (bool gap : {false, true}) {
        SCOPED_TRACE(gap);
        track_->ClearEvents();
        // The file is 50 frames shorter when silence is inserted, so both rounds cover 400 frames
        // and share the same expected gains.
        CAudEvent* event = Clip(Wave(gap ? "g.wav" : "a.wav", 1, 16, gap ? 350 : 400,
                                     [](std::int64_t) { return 30000; }));
        if (gap) {
            ASSERT_EQ(event->InsertSilence(150, 50), 1);
        }
        Place(event, 0);
        CAudFxFade fx(curve);
        ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"fade", 0, 400));
        const std::vector<std::int16_t> out = Read16(event, 1);
        ASSERT_EQ(out.size(), 400u);
        for (std::int32_t f = 0; f < 400; ++f) {
            // Silence must use up its part of the ramp: frame 200 expects gain 67. If the silent
            // frames were left out of the count, it would get the gain of frame 150, which is 84.
            const bool silent = gap && f >= 150 && f < 200;
            ASSERT_EQ(out[std::size_t(f)], silent ? 0 : expected(f)) << f;
        }
    }
}

TEST_F(AudFxGainTest, EachProjectClipIsNormalisedToItsOwnPeak) {
    IClip* first = NewClip();
    IClip* second = NewClip();
    CAudEvent* a = MonoClip("a.wav", {8192, 4096, -2048, 0}, 0, first);
    // Two parts of one project clip share the louder one's gain.
    CAudEvent* b1 = MonoClip("b1.wav", {4096, -1000}, 100, second);
    // The loudest sample here is negative, so the peak must be taken by magnitude: 32768 / 16384
    // doubles both b1 and b2.
    CAudEvent* b2 = MonoClip("b2.wav", {-16384, 1000}, 200, second);
    // Clips without a project clip share one gain too.
    CAudEvent* c = MonoClip("c.wav", {1024, -512}, 300);
    CAudEvent* d = MonoClip("d.wav", {-256, 2048}, 400);
    CAudFxNormalize fx;
    ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"normal", 0, 500));
    // The peak 8192 gives a gain of 4. That sample reaches 32768 and is held at 32767, while -2048
    // becomes -8192.
    EXPECT_EQ(Read16(a, 1), (std::vector<std::int16_t>{32767, 16384, -8192, 0}));
    EXPECT_EQ(Read16(b1, 1), (std::vector<std::int16_t>{8192, -2000}));
    EXPECT_EQ(Read16(b2, 1), (std::vector<std::int16_t>{-32768, 2000}));
    // The shared peak is the 2048 in d, so c is multiplied by 16 as well, although its own peak is
    // 1024.
    EXPECT_EQ(Read16(c, 1), (std::vector<std::int16_t>{16384, -8192}));
    EXPECT_EQ(Read16(d, 1), (std::vector<std::int16_t>{-4096, 32767}));
}

TEST_F(AudFxGainTest, ReversingAStereoRangeKeepsEachFrameAndTwiceGivesTheOriginal) {
    // Longer than one run, with silence inside.
    CAudEvent* event = Clip(Wave("s.wav", 2, 16, 70000, [](std::int64_t i) {
        // The modulo keeps samples within 16 bits, and the right channel is the left one's
        // complement, so swapped channels would show.
        const std::int32_t frame = static_cast<std::int32_t>(i / 2) % 30000;
        return i % 2 == 0 ? frame : -frame - 1;
    }));
    ASSERT_EQ(event->InsertSilence(40000, 100), 1);
    Place(event, 0);
    const std::int32_t n = event->GetLength();
    const std::vector<std::int16_t> before = Read16(event, 2);

    CAudFxReverse once;
    ASSERT_TRUE(once.ApplyToTrackRange(track_, u"rev", 0, n));
    const std::vector<std::int16_t> reversed = Read16(event, 2);
    ASSERT_EQ(reversed.size(), before.size());
    for (std::int32_t f = 0; f < n; ++f) {
        // Index of the left sample in the mirrored frame: with n = 70100, frame 0 takes frame
        // 70099. Reversing sample by sample would exchange left and right.
        const std::size_t from = std::size_t(n - 1 - f) * 2;
        ASSERT_EQ(reversed[std::size_t(f) * 2], before[from]) << f;
        ASSERT_EQ(reversed[std::size_t(f) * 2 + 1], before[from + 1]) << f;
    }
    CAudFxReverse twice;
    ASSERT_TRUE(twice.ApplyToTrackRange(track_, u"rev", 0, n));
    EXPECT_EQ(Read16(event, 2), before);
}

}  // namespace
