// The resampler: pass-through at equal rates, the table's geometry and
// gain, whole streams (tail included) whatever the block size, and the
// refusals.
#include "audio/plugins/offline/aud_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/com/task_mem.h"
#include "tests/support/sine_fit.h"

namespace {

// Checks a resampler by feeding it generated 16-bit sweeps or float sines and comparing the float
// output with exact values, frame counts or a fitted sine. Helpers describe the input format,
// build the sweep and run a whole stream: a format is set, blocks go through Process, and Flush
// ends the stream by emitting what the filter still holds. Tests that need the counts between
// those steps call Process and Flush themselves. Both hand back a frame count and a data pointer
// that the next call replaces, so the output is copied after each one.
WAVEFORMATEX RsFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WAVEFORMATEX f{};
    // 32 bits selects float; other depths are tagged PCM, including the 12 bits used to provoke a
    // refusal.
    f.wFormatTag = bits == 32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    // Bits are rounded up to whole bytes: 12-bit mono gives (12 + 7) / 8 = 2 bytes per frame,
    // 32-bit stereo gives 8.
    f.nBlockAlign = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// A 16-bit sine sweep of `frames` frames on `channels` channels.
std::vector<std::int16_t> RsSweep(std::int32_t frames, std::int32_t channels) {
    std::vector<std::int16_t> out(std::size_t(frames) * channels);
    // The phase grows with the square of the frame number, so the pitch rises through the stream.
    // Each channel is shifted by its index in radians, which makes swapped or mixed channels
    // visible in a comparison.
    for (std::int32_t f = 0; f < frames; ++f)
        for (std::int32_t c = 0; c < channels; ++c)
            out[std::size_t(f) * channels + c] = static_cast<std::int16_t>(
                12000.0 * std::sin(0.0001 * f * f / 8.0 + c));
    return out;
}

// The whole stream converted in blocks of `block` frames, then flushed.
template <class Sample>
std::vector<float> RsConvert(CAudResampler& rs, const std::vector<Sample>& in,
                             std::int32_t channels, std::int32_t block) {
    // `block` must be positive or the loop does not advance. The checks are EXPECTs because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    std::vector<float> out;
    const auto frames = static_cast<std::int32_t>(in.size() / channels);
    std::int32_t produced = 0;
    const float* data = nullptr;
    for (std::int32_t at = 0; at < frames; at += block) {
        // The last block may be short: 9000 frames in blocks of 4096 go in as 4096, 4096 and 808.
        const std::int32_t n = std::min(block, frames - at);
        EXPECT_EQ(rs.Process(n, in.data() + std::size_t(at) * channels, &produced, &data), S_OK);
        out.insert(out.end(), data, data + std::size_t(produced) * channels);
    }
    EXPECT_EQ(rs.Flush(&produced, &data), S_OK);
    out.insert(out.end(), data, data + std::size_t(produced) * channels);
    return out;
}

TEST(AudResampler, EqualRatesGiveTheInputAsFloatsFrameForFrame) {
    for (const std::uint16_t channels : {1, 2, 3}) {
        CAudResampler rs;
        ASSERT_EQ(rs.SetFormat(RsFormat(channels, 44100, 16), 44100), S_OK);
        const std::vector<std::int16_t> in = RsSweep(1000, channels);
        std::int32_t produced = 0;
        const float* out = nullptr;
        // No flush is needed here: at equal rates the first call returns all 1000 frames, with
        // nothing held back for a filter.
        ASSERT_EQ(rs.Process(1000, in.data(), &produced, &out), S_OK);
        ASSERT_EQ(produced, 1000);
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], in[i] / 32768.0f) << i;
        EXPECT_EQ(rs.GetOutputFormat().wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
        EXPECT_EQ(rs.GetOutputFormat().nBlockAlign, channels * 4);
    }
}

TEST(AudResampler, TheTableFollowsTheRatio) {
    CAudResampler up;
    ASSERT_EQ(up.SetFormat(RsFormat(2, 22050, 16), 44100), S_OK);
    EXPECT_EQ(up.GetTaps(), 16);
    EXPECT_EQ(up.GetStretch(), 1.0f);
    CAudResampler down;
    ASSERT_EQ(down.SetFormat(RsFormat(2, 48000, 16), 44100), S_OK);
    // 44100 / 48000 is 0.91875; times 0.93 that is 0.8544, whose reciprocal is the stretch of
    // about 1.170. Upsampling above stays at 1.
    EXPECT_NEAR(down.GetStretch(), 1.0 / (0.91875 * 0.93), 1e-4);
    EXPECT_NEAR(down.GetStretch(), 1.170, 1e-3);
    EXPECT_EQ(down.GetTaps(), 76);
    for (CAudResampler* rs : {&up, &down}) {
        const std::vector<float>& table = rs->GetTable();
        // Each tap has 1024 phase steps and one entry closes the table: 16 taps give 16385
        // entries, 76 taps give 77825.
        ASSERT_EQ(table.size(), std::size_t(rs->GetTaps()) * 1024 + 1);
        for (std::int32_t phase = 0; phase < 1024; phase += 37) {
            double sum = 0.0;
            // The coefficients of one phase lie 1024 entries apart. Their sum must be near 1, or a
            // constant input would change level with the phase.
            for (std::int32_t k = 0; k < rs->GetTaps(); ++k)
                sum += table[std::size_t(phase) + 1024 * std::size_t(k)];
            EXPECT_NEAR(sum, 1.0, 1e-3) << phase;
        }
    }
}

TEST(AudResampler, UpsamplingGivesTwoFramesPerFrameWithTheTailFlushed) {
    CAudResampler rs;
    ASSERT_EQ(rs.SetFormat(RsFormat(1, 22050, 16), 44100), S_OK);
    const std::vector<std::int16_t> in = RsSweep(5000, 1);
    std::int32_t produced = 0;
    const float* out = nullptr;
    ASSERT_EQ(rs.Process(5000, in.data(), &produced, &out), S_OK);
    // Saved because Flush overwrites `produced`. The body may fall up to 20 frames short of 10000,
    // and the tail must bring the total within 2.
    const std::int32_t body = produced;
    EXPECT_NEAR(body, 10000, 20);
    ASSERT_EQ(rs.Flush(&produced, &out), S_OK);
    EXPECT_GT(produced, 0);
    EXPECT_NEAR(body + produced, 10000, 2);
}

TEST(AudResampler, AFlushAfterSmallBlocksAtAHighRatioEmitsTheWholeTail) {
    CAudResampler rs;
    ASSERT_EQ(rs.SetFormat(RsFormat(2, 11025, 16), 96000), S_OK);
    const std::vector<std::int16_t> in = RsSweep(300, 2);
    // 100 blocks of 3 frames, then one flush; 300 frames at this ratio make about 2612.
    const std::vector<float> out = RsConvert(rs, in, 2, 3);
    // Every input frame accounted for: the tail is not cut at the buffer.
    EXPECT_NEAR(out.size() / 2.0, 300 * 96000.0 / 11025.0, 2.0);
}

// 44.1 to 48 kHz from float input: a full-scale sine keeps the signal-to-noise
// ratio the filter's truncated phase allows (about 87 dB at 1 kHz), the pass
// band is flat to a tenth of a decibel, and the band's top lies where the
// 16-tap filter puts it.
TEST(AudResampler, SinesKeepTheirLevelAndPurity) {
    constexpr double kFrom = 44100.0;
    constexpr double kTo = 48000.0;
    const auto convert = [&](double hz, double level) {
        std::vector<float> in(2 * 44100);
        for (std::size_t f = 0; f < in.size() / 2; ++f)
            in[2 * f] = in[2 * f + 1] =
                static_cast<float>(level * std::sin(2.0 * 3.14159265358979323846 * hz * f / kFrom));
        CAudResampler rs;
        EXPECT_EQ(rs.SetFormat(RsFormat(2, 44100, 32), 48000), S_OK);
        const std::vector<float> out = RsConvert(rs, in, 2, 4096);
        const std::size_t frames = out.size() / 2;
        // The fit is bounded at one and three quarters of the output, so the filter's start and
        // the flushed end stay out of the measurement.
        return vexil_test::FitSine(out, 2, 1, kTo, hz, frames / 4, 3 * frames / 4);
    };
    EXPECT_GE(convert(997.0, 1.0).snrDb, 86.0);
    struct Band {
        double hz;
        double lowDb;
        double highDb;
    };
    // The last band is 19845 Hz, nine tenths of the input's half rate, where the level may drop by
    // 1.4 to 2.4 dB: an amplitude of 0.5 comes out between about 0.38 and 0.43.
    for (const Band& b : {Band{100.0, -0.1, 0.1}, Band{1000.0, -0.1, 0.1},
                          Band{10000.0, -0.1, 0.1}, Band{0.9 * kFrom / 2, -2.4, -1.4}}) {
        SCOPED_TRACE(b.hz);
        const double gainDb = 20.0 * std::log10(convert(b.hz, 0.5).amplitude / 0.5);
        EXPECT_GE(gainDb, b.lowDb);
        EXPECT_LE(gainDb, b.highDb);
    }
}

TEST(AudResampler, BlockSizeDoesNotChangeTheStream) {
    const std::vector<std::int16_t> in = RsSweep(9000, 2);
    std::vector<std::vector<float>> results;
    for (const std::int32_t block : {1, 7, 4096}) {
        CAudResampler rs;
        EXPECT_EQ(rs.SetFormat(RsFormat(2, 48000, 16), 44100), S_OK);
        results.push_back(RsConvert(rs, in, 2, block));
    }
    // Two empty streams would also compare equal, so this keeps the exact comparisons below
    // meaningful.
    ASSERT_FALSE(results[0].empty());
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

TEST(AudResampler, TheSameFormatAgainKeepsTheStream) {
    const std::vector<std::int16_t> in = RsSweep(2000, 1);
    CAudResampler plain;
    ASSERT_EQ(plain.SetFormat(RsFormat(1, 22050, 16), 44100), S_OK);
    const std::vector<float> expected = RsConvert(plain, in, 1, 1000);

    CAudResampler rs;
    ASSERT_EQ(rs.SetFormat(RsFormat(1, 22050, 16), 44100), S_OK);
    std::vector<float> got;
    std::int32_t produced = 0;
    const float* out = nullptr;
    ASSERT_EQ(rs.Process(1000, in.data(), &produced, &out), S_OK);
    got.insert(got.end(), out, out + produced);
    // S_FALSE is a success code. The call falls between two blocks, so losing the filter history
    // or the fractional position here would make the second half differ from `expected`.
    EXPECT_EQ(rs.SetFormat(RsFormat(1, 22050, 16), 44100), S_FALSE);
    ASSERT_EQ(rs.Process(1000, in.data() + 1000, &produced, &out), S_OK);
    got.insert(got.end(), out, out + produced);
    ASSERT_EQ(rs.Flush(&produced, &out), S_OK);
    got.insert(got.end(), out, out + produced);
    EXPECT_EQ(got, expected);
}

TEST(AudResampler, RefusesWhatItCannotConvert) {
    CAudResampler rs;
    std::int32_t produced = 0;
    const float* out = nullptr;
    const std::int16_t frame[6] = {};
    EXPECT_EQ(rs.Process(1, frame, &produced, &out), E_ACCESSDENIED);
    EXPECT_EQ(rs.SetFormat(RsFormat(1, 44100, 12), 48000), E_INVALIDARG);
    EXPECT_EQ(rs.SetFormat(RsFormat(1, 44100, 16), 0), E_INVALIDARG);
    ASSERT_EQ(rs.SetFormat(RsFormat(3, 44100, 16), 48000), S_OK);
    // Three channels pass SetFormat and are copied through at equal rates, but are refused by
    // Process once the rates differ.
    EXPECT_EQ(rs.Process(1, frame, &produced, &out), E_FAIL);
    ASSERT_EQ(rs.SetFormat(RsFormat(1, 44100, 16), 48000), S_OK);
    EXPECT_EQ(rs.Process(1, frame, nullptr, &out), E_INVALIDARG);
}

TEST(AudResampler, ABufferThatCannotGrowLeavesTheStreamUsable) {
    CAudResampler rs;
    ASSERT_EQ(rs.SetFormat(RsFormat(1, 22050, 16), 44100), S_OK);
    const std::vector<std::int16_t> in = RsSweep(4000, 1);
    std::int32_t produced = 0;
    const float* out = nullptr;
    ASSERT_EQ(rs.Process(100, in.data(), &produced, &out), S_OK);
    {
        // The guard's scope ends before the next Process call, so just the large block meets the
        // failing allocation.
        platform::com::TaskMemFailureGuard fail(0, 2);
        EXPECT_EQ(rs.Process(3000, in.data() + 100, &produced, &out), E_OUTOFMEMORY);
    }
    // Smaller blocks go on where the stream stood.
    ASSERT_EQ(rs.Process(100, in.data() + 100, &produced, &out), S_OK);
    EXPECT_NEAR(produced, 200, 2);
}

}  // namespace
