// The offline equaliser: sections per band, a band the designer refuses, a
// pass-through section, clips filtered from silence each, and the response
// measured from rendered sines against the cascade's own magnitude.
#include "audio/data/aud_fx_eq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "tests/audio/data/aud_fx_fixtures.h"

namespace {

constexpr EqBand kEqEnd = {0, 0, 0, 0, 0, 0, 0};
// A stop parameter this low puts no zeros into the prototype: a plain
// Butterworth response.
constexpr std::int32_t kNoStop = -400;

class AudFxEqTest : public aud_fx_test::FxFixture {
protected:
    // RMS of the second half of a mono clip.
    static double EqTailRms(const CAudEvent* event) {
        const std::vector<std::int16_t> out = Read16(event, 1);
        double sum = 0.0;
        const std::size_t from = out.size() / 2;
        for (std::size_t i = from; i < out.size(); ++i)
            sum += double(out[i]) * out[i];
        return std::sqrt(sum / double(out.size() - from));
    }
};

TEST_F(AudFxEqTest, ABandShapeTakesTwiceTheSectionsOfAnEdge) {
    struct Case {
        std::int32_t shape;
        std::int32_t order;
        std::int32_t sections;
    } cases[] = {{2, 2, 4}, {3, 1, 2}, {1, 2, 2}, {0, 3, 3}};
    for (const Case& c : cases) {
        const EqBand bands[] = {{1, c.shape, 500, 2000, c.order, 0, 0}, kEqEnd};
        CEqFx eq(44100, bands);
        ASSERT_TRUE(eq.BuildSections()) << c.shape;
        EXPECT_EQ(eq.GetSectionCount(), c.sections) << c.shape;
        EXPECT_EQ(eq.Sections(0).size(), std::size_t(c.sections));
        EXPECT_EQ(eq.Sections(1).size(), std::size_t(c.sections));
    }
}

TEST_F(AudFxEqTest, ABandAboveHalfTheRateFailsTheApplyAndKeepsTheAudio) {
    CAudEvent* event = Clip(
        Wave("a.wav", 1, 16, 1000, [](std::int64_t i) { return static_cast<std::int32_t>(i); }));
    Place(event, 0);
    const std::u16string before = BlockFile(event, 0);
    const EqBand bands[] = {{1, 1, 22051, 0, 1, 0, 0}, kEqEnd};
    CAudFxEq fx(44100, bands);
    EXPECT_FALSE(fx.ApplyToTrackRange(track_, u"eq", 0, 1000));
    EXPECT_FALSE(fx.IsCancelled());
    EXPECT_EQ(BlockFile(event, 0), before);
    EXPECT_TRUE(NewFiles().empty());
}

TEST_F(AudFxEqTest, AUnitSectionPassesStereoSamples) {
    CAudEvent* event = Clip(Wave("s.wav", 2, 16, 3000, [](std::int64_t i) {
        return static_cast<std::int32_t>((i * 7919) % 60000 - 30000);
    }));
    Place(event, 0);
    const std::vector<std::int16_t> before = Read16(event, 2);
    const std::u16string source = BlockFile(event, 0);
    const EqBand none[] = {kEqEnd};
    CAudFxEq fx(44100, none);
    auto* eq = static_cast<CEqFx*>(fx.GetProcessor());
    for (std::int32_t c = 0; c < 2; ++c)
        eq->Sections(c).assign(2, EqSection{0, 0, 0, 0, 1, 0, 0});
    ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"eq", 0, 3000));
    EXPECT_NE(BlockFile(event, 0), source);
    EXPECT_EQ(Read16(event, 2), before);
}

TEST_F(AudFxEqTest, EachClipIsFilteredFromSilence) {
    const std::u16string loud = Wave("loud.wav", 1, 16, 500, [](std::int64_t) { return 20000; });
    const std::u16string tone =
        Wave("tone.wav", 1, 16, 300, [](std::int64_t i) { return i % 50 < 25 ? 8000 : -8000; });
    CAudEvent* first = Clip(loud);
    CAudEvent* second = Clip(tone);
    CAudEvent* alone = Clip(tone);
    Place(first, 0);
    Place(second, 500);  // right behind the loud clip
    const EqBand bands[] = {{1, 1, 1000, 0, 2, 0, kNoStop}, kEqEnd};
    CAudFxEq onTrack(44100, bands);
    ASSERT_TRUE(onTrack.ApplyToTrackRange(track_, u"eq", 0, 800));
    CAudEventInTrack entry(alone, 0);
    CAudFxEq single(44100, bands);
    ASSERT_TRUE(single.ApplyToEvent(doc_, u"", 0, &entry, 0, -1));
    EXPECT_EQ(Read16(second, 1), Read16(alone, 1));
    EXPECT_NE(Read16(second, 1), Read16(Clip(tone), 1));
}

// The magnitude of a cascade at f, from its coefficients: each section is
// c4 (1 + c2 z^-1 + c3 z^-2) / (1 - c0 z^-1 - c1 z^-2).
double EqCascadeDb(const std::vector<EqSection>& sections, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    std::complex<double> h = 1.0;
    for (const EqSection& s : sections)
        h *= double(s.c4) * (1.0 + double(s.c2) * z1 + double(s.c3) * z1 * z1) /
             (1.0 - double(s.c0) * z1 - double(s.c1) * z1 * z1);
    return 20.0 * std::log10(std::abs(h));
}

TEST_F(AudFxEqTest, AnEightyHertzLowPassPassesAConstant) {
    CAudEvent* event = Clip(Wave("dc.wav", 1, 16, 44100, [](std::int64_t) { return 10000; }));
    Place(event, 0);
    const EqBand bands[] = {{1, 1, 80, 0, 1, 0, -96}, kEqEnd};
    CEqFx design(44100, bands);
    ASSERT_TRUE(design.BuildSections());
    ASSERT_EQ(design.GetSectionCount(), 1);
    // Unity at DC but for the rounding of the coefficients to 16 fraction bits.
    const double dc = 10000.0 * std::pow(10.0, EqCascadeDb(design.Sections(0), 0.0, 44100) / 20);
    EXPECT_NEAR(dc, 10000.0, 1000.0);
    CAudFxEq fx(44100, bands);
    ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"eq", 0, 44100));
    const std::vector<std::int16_t> out = Read16(event, 1);
    EXPECT_LT(out[0], 100);  // it starts from silence
    // The state kept in single precision costs a few parts in ten thousand
    // this close to the pole.
    for (std::size_t i = 22050; i < out.size(); ++i)
        ASSERT_NEAR(out[i], dc, 10.0) << i;
}

TEST_F(AudFxEqTest, ARenderedSineComesOutAtTheCascadesMagnitude) {
    // A fourth-order low pass at 1 kHz with stop-band zeros.
    const double fs = 44100.0;
    const EqBand bands[] = {{1, 1, 1000, 0, 2, 0, -96}, kEqEnd};
    CEqFx design(44100, bands);
    ASSERT_TRUE(design.BuildSections());
    for (double f : {200.0, 700.0, 1000.0, 1400.0, 2500.0, 6000.0}) {
        SCOPED_TRACE(f);
        track_->ClearEvents();
        const std::string leaf = "sine" + std::to_string(int(f)) + ".wav";
        CAudEvent* event = Clip(Wave(leaf, 1, 16, 44100, [f, fs](std::int64_t i) {
            return static_cast<std::int32_t>(
                std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * f * double(i) / fs)));
        }));
        Place(event, 0);
        CAudFxEq fx(44100, bands);
        ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"eq", 0, 44100));
        const double inputRms = 16000.0 / std::sqrt(2.0);
        const double measured = 20.0 * std::log10(EqTailRms(event) / inputRms);
        const double expected = EqCascadeDb(design.Sections(0), f, fs);
        // The 16-bit output's rounding bounds how far down a level can be measured.
        EXPECT_NEAR(measured, expected, expected > -40.0 ? 0.2 : 1.0);
        if (f <= 700.0) {
            EXPECT_GT(measured, -1.0);
        }
        if (f >= 2500.0) {
            EXPECT_LT(measured, -20.0);
        }
    }
}

}  // namespace
