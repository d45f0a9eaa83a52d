// The EQ filter's signal path: parameter values to bands, sections equal to the formulas, the
// steady-state gain of sines equal to the response curve the console draws, the limit below
// half the sample rate, the trim and the channels.
#include "audio/plugins/eq/filter/eq_filter_dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/audio/plugins/eq/eq_reference.h"

namespace {

using eq_math::EqBandSpec;

constexpr float kDspRate = 48000.0f;

// Values with band `band` switched on as given.
EqParamValues DspValues(std::uint32_t band, float type, float freq, float gain, float width) {
    EqParamValues v = EqFilterParams::Neutrals();
    v[kEqSwitchParam + band] = 1.0f;
    v[kEqTypeParam + band] = type;
    v[kEqFrequencyParam + band] = freq;
    v[kEqGainParam + band] = gain;
    v[kEqWidthParam + band] = width;
    return v;
}

// Steady-state gain in dB of a sine at `hz` through the configured filter: one second to
// settle, then the amplitude from the sine and cosine sums over whole periods.
double DspSineGainDb(EqFilterDsp& dsp, double hz, double fs) {
    dsp.Reset();
    const double step = 2.0 * std::numbers::pi * hz / fs;
    const std::size_t settle = static_cast<std::size_t>(fs);
    const std::size_t periods = static_cast<std::size_t>(std::ceil(hz));  // about a second
    const std::size_t measure = static_cast<std::size_t>(std::llround(periods * fs / hz));
    std::vector<float> buf(settle + measure);
    for (std::size_t n = 0; n < buf.size(); ++n)
        buf[n] = static_cast<float>(0.5 * std::sin(step * static_cast<double>(n)));
    for (std::size_t at = 0; at < buf.size(); at += 64) {
        const std::size_t frames = std::min<std::size_t>(64, buf.size() - at);
        dsp.Process(buf.data() + at, buf.data() + at, frames, 1);
    }
    double s = 0.0, c = 0.0;
    for (std::size_t n = settle; n < buf.size(); ++n) {
        s += buf[n] * std::sin(step * static_cast<double>(n));
        c += buf[n] * std::cos(step * static_cast<double>(n));
    }
    const double amplitude = 2.0 * std::hypot(s, c) / static_cast<double>(measure);
    return 20.0 * std::log10(amplitude / 0.5);
}

TEST(EqFilterDspTest, ValuesBecomeDisplayUnits) {
    EqParamValues v = DspValues(2, 2.4f, 1.0f / 21, 0.75f, 1.0f);
    const EqBandSpec b = EqFilterDsp::BandFromValues(v, 2);
    EXPECT_EQ(b.enabled, 1);
    EXPECT_EQ(b.filterType, eq_math::kEqHighShelf);
    EXPECT_NEAR(b.freqHz, 1010.0f, 0.1f);
    EXPECT_NEAR(b.gainDb, 9.0f, 1e-4f);
    EXPECT_EQ(b.width, 16.0f);  // 24 counts as 16
    // Switches are on from 0.5; types round to the nearest and stay within 0 ... 4.
    struct Case {
        float switchValue, typeValue;
        std::int32_t enabled, type;
    };
    const Case cases[] = {
        {0.5f, 3.5f, 1, 4}, {0.49f, 0.49f, 0, 0}, {1.0f, 9.0f, 1, 4}, {0.0f, -2.0f, 0, 0}};
    for (const Case& c : cases) {
        v[kEqSwitchParam + 1] = c.switchValue;
        v[kEqTypeParam + 1] = c.typeValue;
        const EqBandSpec spec = EqFilterDsp::BandFromValues(v, 1);
        EXPECT_EQ(spec.enabled, c.enabled) << c.switchValue;
        EXPECT_EQ(spec.filterType, c.type) << c.typeValue;
    }
    v[kEqTrimParam] = 0.5f;
    EXPECT_EQ(EqFilterDsp::TrimFromValues(v), 1.0f);
    v[kEqTrimParam] = 1.0f;
    EXPECT_NEAR(EqFilterDsp::TrimFromValues(v), std::pow(10.0f, 18.0f / 20.0f), 1e-5f);
}

TEST(EqFilterDspTest, SectionsEqualTheFormulasForEachType) {
    for (std::uint32_t type = 0; type < 5; ++type) {
        const std::uint32_t band = type;  // a different band for each, the fifth included
        const EqParamValues v = DspValues(band, static_cast<float>(type), 0.2f, 0.3f, 0.3f);
        EqFilterDsp dsp;
        dsp.Configure(v, kDspRate);
        ASSERT_TRUE(dsp.IsBandActive(band));
        const EqBandSpec spec = EqFilterDsp::BandFromValues(v, band);
        // 0.2 of the frequency table is 4.2 entries: 4004 + 0.2 * 998 Hz; 0.3 of the gains
        // is -7.2 dB; 0.3 of the widths is 7.2.
        EXPECT_NEAR(spec.freqHz, 4203.6f, 0.05f);
        EXPECT_NEAR(spec.gainDb, -7.2f, 1e-4f);
        EXPECT_NEAR(spec.width, 7.2f, 1e-4f);
        const auto r = eq_reference::RefBand(type, 4203.6, -7.2, 7.2, kDspRate);
        const eq_math::EqSection& s = dsp.Section(band);
        EXPECT_NEAR(s.b0, r.b0 / r.a0, 2e-5) << type;
        EXPECT_NEAR(s.b1, r.b1 / r.a0, 2e-5) << type;
        EXPECT_NEAR(s.b2, r.b2 / r.a0, 2e-5) << type;
        EXPECT_NEAR(s.a1, r.a1 / r.a0, 2e-5) << type;
        EXPECT_NEAR(s.a2, r.a2 / r.a0, 2e-5) << type;
        for (std::uint32_t other = 0; other < kEqBandCount; ++other)
            EXPECT_EQ(dsp.IsBandActive(other), other == band);
    }
}

// What the console draws is what the filter plays: sines at the curve's own frequencies.
TEST(EqFilterDspTest, SineGainsMatchTheCurve) {
    struct Case {
        const char* name;
        EqParamValues values;
    };
    EqParamValues all = EqFilterParams::Neutrals();
    for (std::uint32_t b = 0; b < kEqBandCount; ++b) {
        all[kEqSwitchParam + b] = 1.0f;
        all[kEqTypeParam + b] = static_cast<float>(b % 3);  // peaks and shelves
        all[kEqFrequencyParam + b] = 0.02f + 0.08f * static_cast<float>(b);
        all[kEqGainParam + b] = b % 2 ? 0.3f : 0.7f;
        all[kEqWidthParam + b] = 0.05f + 0.02f * static_cast<float>(b);
    }
    const Case cases[] = {
        {"peak", DspValues(0, 0.0f, 0.05f, 0.8f, 0.1f)},
        {"low shelf", DspValues(1, 1.0f, 0.02f, 0.2f, 0.08f)},
        {"high shelf", DspValues(3, 2.0f, 0.25f, 0.9f, 0.06f)},
        {"low pass", DspValues(4, 3.0f, 0.15f, 0.5f, 0.05f)},
        {"high pass", DspValues(5, 4.0f, 0.01f, 0.5f, 0.06f)},
        {"six bands", all},
    };
    constexpr std::int32_t kPoints = 10;
    for (const Case& c : cases) {
        std::vector<EqBandSpec> bands;
        for (std::uint32_t b = 0; b < kEqBandCount; ++b)
            bands.push_back(EqFilterDsp::BandFromValues(c.values, b));
        float curve[kPoints];
        float largest = 0.0f;
        ASSERT_EQ(eq_math::EvaluateResponse(bands, kDspRate, curve, kPoints, &largest), S_OK);
        EqFilterDsp dsp;
        dsp.Configure(c.values, kDspRate);
        double hz = 20.0;
        const double ratio = std::pow(1000.0, 1.0 / (kPoints - 1));
        int compared = 0;
        for (std::int32_t k = 0; k < kPoints; ++k, hz *= ratio) {
            // Deep in a stop band the single-precision curve itself drifts from the truth.
            if (curve[k] < -30.0f)
                continue;
            EXPECT_NEAR(DspSineGainDb(dsp, hz, kDspRate), curve[k], 0.05) << c.name << " at " << hz;
            ++compared;
        }
        EXPECT_GE(compared, 6) << c.name;
    }
}

// Bands set at or above half the rate would turn the formulas unstable: the filter keeps
// them just below, so loud noise stays finite and bounded.
TEST(EqFilterDspTest, BandsNearHalfTheRateStayStable) {
    const float rate = 32000.0f;  // the table's top, 21 kHz, is above half of it
    for (std::uint32_t type = 0; type < 5; ++type) {
        EqParamValues v = DspValues(0, static_cast<float>(type), 1.0f, 1.0f, 0.0f);
        EqFilterDsp dsp;
        dsp.Configure(v, rate);
        std::vector<float> buf(8192);
        std::uint32_t seed = 12345;
        float peak = 0.0f;
        for (int round = 0; round < 8; ++round) {
            for (float& x : buf) {
                seed = seed * 1664525u + 1013904223u;
                x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            }
            dsp.Process(buf.data(), buf.data(), buf.size(), 1);
            for (float x : buf) {
                ASSERT_TRUE(std::isfinite(x)) << type;
                peak = std::max(peak, std::fabs(x));
            }
        }
        EXPECT_LT(peak, 1000.0f) << type;
    }
}

TEST(EqFilterDspTest, ChannelsAreProcessedAlikeAndOffIsTransparent) {
    EqFilterDsp dsp;
    const EqParamValues neutral = EqFilterParams::Neutrals();
    dsp.Configure(neutral, kDspRate);
    std::vector<float> in(64 * 8), out(64 * 8);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.37f * static_cast<float>(i / 8)) * 0.8f;
    dsp.Process(in.data(), out.data(), 64, 8);
    EXPECT_EQ(in, out);  // every band off, trim at 0 dB

    dsp.Configure(DspValues(0, 0.0f, 0.1f, 0.9f, 0.2f), kDspRate);
    dsp.Process(in.data(), out.data(), 64, 8);
    EXPECT_NE(in, out);
    for (std::size_t f = 0; f < 64; ++f)
        for (std::size_t c = 1; c < 8; ++c)
            ASSERT_EQ(out[f * 8 + c], out[f * 8]) << f << " " << c;

    // A wider buffer keeps its stride: eight channels filtered, the rest left as they came.
    std::vector<float> wide(64 * 10), wideOut(64 * 10);
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = std::sin(0.37f * static_cast<float>(i / 10)) * 0.8f;
    EqFilterDsp fresh;
    fresh.Configure(DspValues(0, 0.0f, 0.1f, 0.9f, 0.2f), kDspRate);
    fresh.Process(wide.data(), wideOut.data(), 64, 10);
    for (std::size_t f = 0; f < 64; ++f) {
        for (std::size_t c = 0; c < 8; ++c)
            ASSERT_EQ(wideOut[f * 10 + c], out[f * 8]) << f << " " << c;
        ASSERT_EQ(wideOut[f * 10 + 8], wide[f * 10 + 8]);
        ASSERT_EQ(wideOut[f * 10 + 9], wide[f * 10 + 9]);
    }

    // The trim scales everything.
    EqParamValues trimmed = neutral;
    trimmed[kEqTrimParam] = 0.0f;
    dsp.Configure(trimmed, kDspRate);
    dsp.Process(in.data(), out.data(), 64, 8);
    const float factor = std::pow(10.0f, -18.0f / 20.0f);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i] * factor, 1e-6f);
}

TEST(EqFilterDspTest, ABandSwitchedOnStartsFromSilence) {
    const EqParamValues on = DspValues(0, 0.0f, 0.1f, 1.0f, 0.2f);
    EqFilterDsp dsp;
    dsp.Configure(on, kDspRate);
    std::vector<float> loud(256, 0.9f);
    dsp.Process(loud.data(), loud.data(), loud.size(), 1);
    // Off while loud audio passes, then on again over silence: nothing of the old passage rings.
    dsp.Configure(EqFilterParams::Neutrals(), kDspRate);
    std::vector<float> more(256, 0.9f);
    dsp.Process(more.data(), more.data(), more.size(), 1);
    dsp.Configure(on, kDspRate);
    std::vector<float> silence(256, 0.0f);
    dsp.Process(silence.data(), silence.data(), silence.size(), 1);
    for (float x : silence)
        ASSERT_EQ(x, 0.0f);
}

}  // namespace
