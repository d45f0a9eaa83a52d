/*
 * Checks the zero fill and the dither against values the tests work out for themselves. The dither
 * tests seed this thread's noise, run the real code, seed again with the same value and replay the
 * samples through a small model, so both sides draw the same noise. That holds only while the
 * model draws one noise value per sample in the same interleaved order. Results are mostly
 * compared exactly, so the model's arithmetic and its rounding to float matter. Method, level and
 * algorithm are shared settings, which the fixture puts back after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/data/samples/dither.h"
#include "audio/data/samples/sample_settings.h"
#include "audio/data/samples/zero_fill.h"
#include "platform/system/clock.h"

namespace {

constexpr std::uint32_t kDitherSeed = 0x1234567u;

// TearDown also runs after a failed ASSERT, so a test that stops early does not leave its settings
// to the next one. The two aliases of this class give the zero fill and dither tests their own
// suite names.
class DitherFillSettings : public ::testing::Test {
protected:
    void TearDown() override {
        SetZeroFillDb(kDefaultZeroFillDb);
        SetZeroFillMethod(kDefaultZeroFillMethod);
        SetDitherAlgorithm(kDefaultDitherAlgorithm);
    }
};

using ZeroFill = DitherFillSettings;

TEST_F(ZeroFill, MethodTwoAlternatesTheSignOfAConstantPerBuffer) {
    // The defaults are used as they stand: 10^(-300 / 20) is 1e-15.
    EXPECT_EQ(GetZeroFillAmplitude(), 1e-15f);  // 300 dB
    std::vector<float> first(7, 5.0f), second(7, 5.0f);
    ZeroFillBuffer(first.data(), 7);
    ZeroFillBuffer(second.data(), 7);
    // Only the size is fixed here. The sign depends on how many buffers were filled before, so the
    // later checks are relative to first[0].
    EXPECT_EQ(std::fabs(first[0]), 1e-15f);
    EXPECT_EQ(first, std::vector<float>(7, first[0]));
    EXPECT_EQ(second, std::vector<float>(7, -first[0]));

    ZeroFillBuffer(second.data(), 0);  // no buffer, no flip
    // The signs run s, -s and now s again. Had the empty call flipped the sign, this buffer would
    // hold -s.
    ZeroFillBuffer(second.data(), 3);
    EXPECT_EQ(second[0], first[0]);
}

TEST_F(ZeroFill, OtherMethods) {
    // 10^(-20 / 20) gives 0.1.
    SetZeroFillDb(20.0);
    const float a = GetZeroFillAmplitude();
    EXPECT_FLOAT_EQ(a, 0.1f);

    SetZeroFillMethod(3);
    std::vector<float> pairs(9, 5.0f);
    // Seven of nine values are filled: the sign alternates within the buffer, and the two 5.0f
    // left over show that the fill stops at the count.
    ZeroFillBuffer(pairs.data(), 7);
    EXPECT_EQ(pairs, (std::vector<float>{a, -a, a, -a, a, -a, a, 5.0f, 5.0f}));

    // Numbers outside the known methods must still write zeros, not leave the old contents in the
    // buffer.
    for (std::int32_t method : {0, 1, 5, -2}) {
        SetZeroFillMethod(method);
        std::vector<float> zeros(5, 5.0f);
        ZeroFillBuffer(zeros.data(), 4);
        EXPECT_EQ(zeros, (std::vector<float>{0, 0, 0, 0, 5.0f})) << method;
    }

    // Noise: a stretch of the table, wrapping at its end; the values lie in
    // [-a, a) of the amplitude the table was built at (at most this one).
    SetZeroFillMethod(4);
    std::vector<float> noise(3000);
    ZeroFillBuffer(noise.data(), 3000);
    // The table is 2048 values long, so the last 952 of the 3000 must repeat the first 952.
    for (std::size_t k = 0; k + 2048 < noise.size(); ++k) {
        ASSERT_EQ(noise[k], noise[k + 2048]) << k;
    }
    EXPECT_TRUE(std::all_of(noise.begin(), noise.end(), [a](float v) { return v >= -a && v < a; }));
    EXPECT_GT(
        std::count_if(noise.begin(), noise.begin() + 2048, [&](float v) { return v != noise[0]; }),
        1000);
}

// The shaping filters as the tables give them, for the test's own computation.
struct DitherTestFilter {
    // coef[0] weights the newest error, coef[1] the one before it, and so on, matching the order
    // of DitherTestChannel::errors.
    std::vector<double> coef;
};

// Algorithm 3 has its own tables; any other value gets those of algorithm 4. The limits belong to
// the higher range: 44100 takes the middle table, 96000 the first and 22050 the last. No table has
// more than nine entries, the length of the error history.
DitherTestFilter ditherTestFilter(std::int32_t algorithm, std::int32_t rate) {
    if (algorithm == 3) {
        if (rate >= 88200)
            return {{2.065, -1.597, 0.445}};
        if (rate >= 44100)
            return {{1.45, -1.25, 0.67, -0.2, 0.06}};
        return {{1.183, -1.105, 0.811, -0.451, 0.118}};
    }
    if (rate >= 88200)
        return {{2.84847, -3.81317, 2.86369, -1.17808, 0.20538}};
    if (rate >= 44100)
        return {{2.202739, -3.209792, 3.970114, -4.403745, 3.667517, -2.65633, 1.644083, -0.767123,
                 0.117737}};
    return {{0.717, -0.683, 0.786, -0.718, 0.523, -0.424, 0.251, -0.143, 0.05}};
}

// Expected dither of one sample with error feedback; `x` is the value on the
// target grid before the feedback. Returns dither minus the old feedback.
struct DitherTestChannel {
    // The errors are kept newest first and feedback is their weighted sum, ready for the next
    // sample. The filter array serves only ditherTestFiltered: its last two outputs and the term
    // taken off the next noise value. All start at zero, so a new channel matches a state that has
    // just been reset.
    double errors[9] = {};
    double feedback = 0;
    double filter[3] = {};
};

// Subtracts the old feedback, rounds with dither and stores the rounding error for the next
// sample. For a first sample x = 10.3 with dither 0.4, v is 10.3, q is floor(11.2) = 11 and the
// error 0.7. With a first coefficient of 1.45 the next sample then has 1.015 subtracted.
double ditherTestShaped(DitherTestChannel& ch, const DitherTestFilter& f, double x, double kmax) {
    const double dither = 2.0 * NoiseSample();
    const double previous = ch.feedback;
    // The error is measured from the clamped value, so what clipping cuts off is not fed back.
    // With x = 40000, v is 32767 and q cannot exceed it.
    double v = std::min(std::max(x - previous, -kmax), kmax - 1);
    double q = std::min(std::max(std::floor(v + dither + 0.5), -kmax), kmax - 1);
    // Moves from the oldest end, so each error is copied before it is overwritten.
    for (int i = 8; i > 0; --i)
        ch.errors[i] = ch.errors[i - 1];
    ch.errors[0] = q - v;
    ch.feedback = 0;
    for (std::size_t i = 0; i < f.coef.size(); ++i)
        ch.feedback += f.coef[i] * ch.errors[i];
    return dither - previous;
}

// Returns the noise less the remembered term, not the filter output y; y only shapes what is
// subtracted next time.
double ditherTestFiltered(DitherTestChannel& ch, std::int32_t rate) {
    const double lo[] = {1.564645, 0.7301, -0.411287, -0.25, 0.0233};
    const double hi[] = {2.234, 0.553, 0.528, -0.273, 0.0233};
    const double* c = rate <= 88199 ? lo : hi;
    double* s = ch.filter;
    const double n = NoiseSample() - s[2];
    const double y = c[2] * s[0] + c[3] * s[1] + n;
    // The old output must move to s[1] before y replaces it, since the next step weights both.
    s[1] = s[0];
    s[0] = y;
    const double t = c[1] * s[1] + c[0] * y;
    // Large values are pulled in and keep their sign: t = 2 leaves 2 - 4 * 0.0233 = 1.9068.
    s[2] = t - std::fabs(t) * t * c[4];
    return n;
}

std::vector<float> ditherTestSignal(std::size_t n) {
    std::vector<float> x(n);
    // Runs from about -0.65 to 0.55: both signs, and inside full scale.
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.6 * std::sin(0.37 * i) - 0.05);
    return x;
}

// The same, clipping past full scale in one stretch of it: the clamps of
// the shaping act there and now and then after it.
std::vector<float> ditherTestClippingSignal(std::size_t n) {
    std::vector<float> x = ditherTestSignal(n);
    // Samples 300 to 699 reach about -1.43 and 1.21. The bound by n keeps shorter signals within
    // their length.
    for (std::size_t i = 300; i < std::min<std::size_t>(n, 700); ++i)
        x[i] *= 2.2f;
    return x;
}

using Dither = DitherFillSettings;

// A depth of 0 and algorithm 0 must each be enough to leave the samples untouched. The count
// passed is of samples over both channels, not of frames.
TEST_F(Dither, NothingWithoutAlgorithmOrDepth) {
    CDitherState state;
    const std::vector<float> signal = ditherTestSignal(32);
    std::vector<float> x = signal;
    SetDitherAlgorithm(4);
    ApplyDither(&state, x.data(), 32, 0, 2, 44100);
    EXPECT_EQ(x, signal);
    SetDitherAlgorithm(0);
    ApplyDither(&state, x.data(), 32, 8, 2, 44100);
    EXPECT_EQ(x, signal);
    std::vector<std::int32_t> ints(8, 1000);
    ApplyDitherInt(&state, ints.data(), 8, 8, 1, 44100);
    EXPECT_EQ(ints, std::vector<std::int32_t>(8, 1000));
}

TEST_F(Dither, RectangularAddsWholeStepsOfTheCutBits) {
    SetDitherAlgorithm(1);
    CDitherState state;
    std::vector<float> x(4096, 0.0f);
    SeedNoiseForThisThread(kDitherSeed);
    ApplyDither(&state, x.data(), 4096, 8, 2, 44100);
    SeedNoiseForThisThread(kDitherSeed);
    std::int32_t low = 0, high = 0;
    for (float v : x) {
        // One noise word per sample, of which the low 8 bits count, as many as are cut. A low byte
        // of 200 gives 72 steps; 5.9604645e-08 is 2^-24, one step of a 24-bit sample.
        const std::int32_t expected = static_cast<std::int32_t>(NextNoiseWord() & 255u) - 128;
        ASSERT_EQ(v, static_cast<float>(expected) * 5.9604645e-08f);
        low = std::min(low, expected);
        high = std::max(high, expected);
    }
    // Both ends of the range must turn up, so the comparison above has covered the extremes as
    // well.
    EXPECT_EQ(low, -128);
    EXPECT_EQ(high, 127);

    // 15 below the largest 32-bit value: offsets up to 15 are added in full and larger ones are
    // cut to the limit. The expected sum is formed in 64 bits so that it cannot overflow itself.
    std::vector<std::int32_t> ints(64, 0x7FFFFFF0);
    SeedNoiseForThisThread(kDitherSeed);
    ApplyDitherInt(&state, ints.data(), 64, 8, 1, 44100);
    SeedNoiseForThisThread(kDitherSeed);
    for (std::int32_t v : ints) {
        const std::int64_t sum =
            0x7FFFFFF0 + static_cast<std::int64_t>(NextNoiseWord() & 255u) - 128;
        ASSERT_EQ(v, std::min<std::int64_t>(sum, 0x7FFFFFFF));  // kept within 32 bits
    }
}

TEST_F(Dither, FilteredAndShapedMatchTheirTables) {
    struct Case {
        std::int32_t algorithm;
        std::int32_t rate;
        std::int32_t channels;
    };
    const Case cases[] = {{2, 44100, 2}, {2, 96000, 1},  {3, 96000, 2}, {3, 22050, 1},
                          {4, 44100, 2}, {4, 192000, 1}, {3, 44100, 2}};
    const std::int32_t d = 8;
    // A dither of 1.0 adds 255 steps of 2^-24 to a float sample.
    const double scale = 255.0 / 16777216.0;
    // Cutting 8 of 24 bits leaves a 16-bit grid, -32768 to 32767.
    const double kmax = 32768.0;
    for (const Case& c : cases) {
        SetDitherAlgorithm(c.algorithm);
        const std::vector<float> signal = ditherTestSignal(128);
        std::vector<float> x = signal;
        CDitherState state;
        SeedNoiseForThisThread(kDitherSeed);
        ApplyDither(&state, x.data(), 128, d, c.channels, c.rate);

        SeedNoiseForThisThread(kDitherSeed);
        const DitherTestFilter filter = ditherTestFilter(c.algorithm, c.rate);
        DitherTestChannel ch[2];
        for (std::size_t i = 0; i < signal.size(); ++i) {
            // Stereo samples alternate between two independent memories; mono uses the first for
            // every sample.
            DitherTestChannel& chan = ch[c.channels == 2 ? i % 2 : 0];
            const float s = signal[i];
            double add;
            if (c.algorithm == 2) {
                add = ditherTestFiltered(chan, c.rate);
            } else {
                // Positive samples scale by 32767 and negative ones by 32768, so 1.0 and -1.0 land
                // exactly on the two ends of the grid.
                add = ditherTestShaped(chan, filter, (s >= 0 ? kmax - 1 : kmax) * s, kmax);
            }
            ASSERT_EQ(x[i], static_cast<float>(s + add * scale))
                << "algorithm " << c.algorithm << " at " << c.rate << " sample " << i;
        }

        // The integer form: no grid factor, the addition in whole steps.
        std::vector<std::int32_t> ints(64);
        for (std::size_t i = 0; i < ints.size(); ++i)
            ints[i] = static_cast<std::int32_t>(signal[i] * 30000);
        const std::vector<std::int32_t> before = ints;
        // The float pass left its memory in the state, while the model for the integers starts
        // from zero.
        state.Reset();
        SeedNoiseForThisThread(kDitherSeed);
        ApplyDitherInt(&state, ints.data(), 64, d, c.channels, c.rate);
        SeedNoiseForThisThread(kDitherSeed);
        DitherTestChannel ich[2];
        for (std::size_t i = 0; i < ints.size(); ++i) {
            DitherTestChannel& chan = ich[c.channels == 2 ? i % 2 : 0];
            const double add = c.algorithm == 2 ? ditherTestFiltered(chan, c.rate)
                                                : ditherTestShaped(chan, filter, before[i], kmax);
            // The cast drops the fraction towards zero: an addition of -0.01 gives -2.55, which
            // becomes -2.
            ASSERT_EQ(ints[i], before[i] + static_cast<std::int32_t>(255.0 * add))
                << "integer algorithm " << c.algorithm << " at " << c.rate << " sample " << i;
        }
    }
}

// Blocks of odd and even lengths, each starting on the left channel, carry
// the shaping memory from block to block, float and integer blocks alike;
// the feedback and every error held afterwards match the model to the bit,
// which the outputs alone would not show.
TEST_F(Dither, ShapedMemoryMatchesTheModelAcrossBlocks) {
    const std::int32_t lengths[] = {7, 300, 1, 64, 693, 2, 3001};
    // The destructor also runs when an ASSERT leaves the test, so the portable form does not stay
    // switched on for later tests.
    struct PortableOff {
        ~PortableOff() { SetPortableShapedDitherForTesting(false); }
    } portableOff;
    // Both forms of the float stereo kernel: with the processor's rounding
    // instruction (where it has one) and the portable one.
    const std::int32_t rates[] = {44100, 96000, 22050};
    // Runs 0 to 2 take the three rates with the default form, runs 3 to 5 the same rates with the
    // portable one.
    for (int run = 0; run < 6; ++run) {
        const bool portable = run >= 3;
        const std::int32_t rate = rates[run % 3];
        SetPortableShapedDitherForTesting(portable);
        for (const std::int32_t algorithm : {3, 4}) {
            SetDitherAlgorithm(algorithm);
            const DitherTestFilter filter = ditherTestFilter(algorithm, rate);
            // State and model are made once per algorithm and rate and are not reset between
            // blocks, so a difference in memory carries forward.
            CDitherState state;
            DitherTestChannel ch[2];
            std::uint32_t seed = kDitherSeed;
            for (const std::int32_t n : lengths) {
                // The long block clips part of the way: stretches of it
                // before, inside and after the clipping.
                const std::vector<float> signal = n > 1000
                                                      ? ditherTestClippingSignal(static_cast<std::size_t>(n))
                                                      : ditherTestSignal(static_cast<std::size_t>(n));
                std::vector<float> x = signal;
                SeedNoiseForThisThread(seed);
                ApplyDither(&state, x.data(), n, 8, 2, rate);
                // The increment comes after use: model and real code share this seed, and the next
                // block gets another.
                SeedNoiseForThisThread(seed++);
                for (std::int32_t i = 0; i < n; ++i) {
                    const float s = signal[static_cast<std::size_t>(i)];
                    const double add = ditherTestShaped(ch[i % 2], filter,
                                                        (s >= 0 ? 32767.0 : 32768.0) * s, 32768.0);
                    ASSERT_EQ(x[static_cast<std::size_t>(i)],
                              static_cast<float>(s + add * (255.0 / 16777216.0)));
                }
                // Both channels are compared after each block. The block of length 1 reaches only
                // the left one, so the right memory must come through unchanged.
                for (int c = 0; c < 2; ++c) {
                    ASSERT_EQ(state.channel[c].feedback, ch[c].feedback)
                        << "rate " << rate << " block " << n << " portable " << portable;
                    for (int k = 0; k < 9; ++k)
                        ASSERT_EQ(state.channel[c].errors[k], ch[c].errors[k]) << "error " << k;
                }
            }

            // The integer form, mono and stereo, from the memory left above.
            for (const std::int32_t channels : {1, 2}) {
                for (const std::int32_t n : lengths) {
                    std::vector<std::int32_t> ints(static_cast<std::size_t>(n));
                    // Spreads the values over -30000 to 30000, starting with -30000 and -22081.
                    for (std::int32_t i = 0; i < n; ++i)
                        ints[static_cast<std::size_t>(i)] = (i * 7919) % 60001 - 30000;
                    const std::vector<std::int32_t> before = ints;
                    SeedNoiseForThisThread(seed);
                    ApplyDitherInt(&state, ints.data(), n, 8, channels, rate);
                    SeedNoiseForThisThread(seed++);
                    for (std::int32_t i = 0; i < n; ++i) {
                        // The mono blocks run first and use only the left memory; the right one
                        // keeps what the float blocks left until the stereo blocks take it up.
                        DitherTestChannel& chan = ch[channels == 2 ? i % 2 : 0];
                        const std::size_t at = static_cast<std::size_t>(i);
                        const double add = ditherTestShaped(chan, filter, before[at], 32768.0);
                        ASSERT_EQ(ints[at], before[at] + static_cast<std::int32_t>(255.0 * add));
                    }
                    for (int c = 0; c < 2; ++c) {
                        ASSERT_EQ(state.channel[c].feedback, ch[c].feedback)
                            << "integer block " << n;
                        for (int k = 0; k < 9; ++k)
                            ASSERT_EQ(state.channel[c].errors[k], ch[c].errors[k])
                                << "integer error " << k;
                    }
                }
            }
        }
    }
}

TEST(DitherSeed, OnlyTheFirstResetSeeds) {
    platform::ManualClock clock(5000);
    CDitherState first;
    // The seed belongs to the process and an earlier test may have set it already, so only being
    // nonzero and staying the same can be checked.
    const std::uint32_t seed = NoiseProcessSeed();
    EXPECT_NE(seed, 0u);
    // Time moves on so that a second seeding from the clock would show as a changed value.
    clock.advance(1234);
    CDitherState second;
    second.Reset();
    EXPECT_EQ(NoiseProcessSeed(), seed);
}

}  // namespace
