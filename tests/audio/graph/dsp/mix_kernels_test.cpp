#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "audio/data/samples/sample_settings.h"
#include "audio/graph/dsp/mix_kernels.h"

namespace {

constexpr double kMixSqrtHalf = 0.7071067811865476;

struct MixSpec {
    std::uint32_t bytes;  // 2, 3, 4
    std::uint32_t srcCh;
    std::uint32_t dstCh;
    bool overwrite;
    bool ramp;
};

// What each of the 36 table entries does, written out from the layout rules.
MixSpec mixSpecOf(int entry) {
    if (entry < 4) {
        return {3, 1, 1, (entry & 2) != 0, (entry & 1) != 0};
    }
    const int i = entry - 4;
    return {(i & 4) ? 4u : 2u, (i & 8) ? 2u : 1u, (i & 2) ? 2u : 1u, (i & 16) != 0, (i & 1) != 0};
}

std::string mixName(int entry) {
    const MixSpec s = mixSpecOf(entry);
    return "entry " + std::to_string(entry) + " (" + std::to_string(8 * s.bytes) + " bit " +
           std::to_string(s.srcCh) + "->" + std::to_string(s.dstCh) +
           (s.overwrite ? " overwrite" : " accumulate") + (s.ramp ? " ramp)" : " constant)");
}

struct MixRandom {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state;
    }
    double unit() { return static_cast<std::int32_t>(next()) / 2147483648.0; }  // [-1, 1)
};

std::vector<std::uint8_t> mixSource(const MixSpec& s, std::uint32_t frames, MixRandom& rnd) {
    const std::uint32_t count = frames * s.srcCh;
    std::vector<std::uint8_t> bytes(count * s.bytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* p = bytes.data() + i * s.bytes;
        if (s.bytes == 4) {
            const float f = static_cast<float>(rnd.unit() * 3.0);
            std::memcpy(p, &f, 4);
        } else {
            const std::uint32_t v = rnd.next();
            for (std::uint32_t b = 0; b < s.bytes; ++b) {
                p[b] = static_cast<std::uint8_t>(v >> (8 * b));
            }
        }
    }
    return bytes;
}

double mixDecode(const MixSpec& s, const std::vector<std::uint8_t>& src, std::uint32_t i) {
    const std::uint8_t* p = src.data() + i * s.bytes;
    if (s.bytes == 2) {
        return static_cast<std::int16_t>(p[0] | (p[1] << 8));
    }
    if (s.bytes == 3) {
        std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        return v >= 0x800000 ? v - 0x1000000 : v;
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// The gain law: scale, store or add (one rounding), then gain += step and
// step += curve per channel.
void mixReference(const MixSpec& s, const std::vector<std::uint8_t>& src, std::vector<float>& dst,
                  MixBlock& b) {
    double g[2] = {b.gain0, b.gain1};
    double st[2] = {b.step0, b.step1};
    const double cu[2] = {b.curve0, b.curve1};
    for (std::uint32_t f = 0; f < b.frames; ++f) {
        const double x0 = mixDecode(s, src, f * s.srcCh);
        const double x1 = s.srcCh == 2 ? mixDecode(s, src, f * s.srcCh + 1) : x0;
        if (s.dstCh == 1) {
            double y;
            if (s.srcCh == 1) {
                y = s.overwrite ? x0 * g[0] : dst[f] + x0 * g[0];
            } else {
                y = s.overwrite ? x0 * g[0] + x1 * g[1] : (x0 * g[0] + dst[f]) + x1 * g[1];
            }
            dst[f] = static_cast<float>(y);
        } else {
            const double l = x0 * g[0];
            const double r = x1 * g[1];
            dst[2 * f] = static_cast<float>(s.overwrite ? l : dst[2 * f] + l);
            dst[2 * f + 1] = static_cast<float>(s.overwrite ? r : dst[2 * f + 1] + r);
        }
        for (int c = 0; c < (s.srcCh == 1 && s.dstCh == 1 ? 1 : 2); ++c) {
            g[c] += st[c];
            st[c] += cu[c];
        }
    }
    b.gain0 = g[0];
    b.gain1 = g[1];
}

MixBlock mixRandomBlock(const MixSpec& s, std::uint32_t frames, MixRandom& rnd) {
    MixBlock b{};
    b.frames = frames;
    b.gain0 = 0.2 + rnd.unit() * 0.1;
    b.gain1 = -0.7 + rnd.unit() * 0.1;
    if (s.ramp) {
        b.step0 = rnd.unit() * 1e-3;
        b.step1 = rnd.unit() * 1e-3;
        b.curve0 = rnd.unit() * 1e-5;
        b.curve1 = rnd.unit() * 1e-5;
    }
    b.bytesPerSample = s.bytes;
    b.srcChannels = s.srcCh;
    b.dstChannels = s.dstCh;
    return b;
}

class MixKernelsTest : public ::testing::Test {
protected:
    void SetUp() override { SetEnableSseMixing(0); }
    void TearDown() override {
        SetEnableSseMixing(kDefaultEnableSseMixing);
        SetZeroFillMethod(kDefaultZeroFillMethod);
        SetZeroFillDb(kDefaultZeroFillDb);
    }
};

// Every entry of the table, called directly and through the front end, on
// random data against the reference model: exact to the float, gains written
// back, nothing written past the block (the source vectors have exactly the
// block's size; guard floats follow the destination).
TEST_F(MixKernelsTest, EveryKernelMatchesTheReferenceModel) {
    constexpr float kGuard = 4242.0f;
    MixRandom rnd{17};
    for (int entry = 0; entry < kMixKernelCount; ++entry) {
        const MixSpec s = mixSpecOf(entry);
        EXPECT_EQ(SelectMixKernel(8 * s.bytes, s.srcCh, s.dstCh, s.overwrite, s.ramp),
                  MixKernelTable[entry])
            << mixName(entry);
        for (std::uint32_t frames : {1u, 5u, 37u}) {
            const auto src = mixSource(s, frames, rnd);
            std::vector<float> dst(frames * s.dstCh + 3);
            for (auto& v : dst) v = static_cast<float>(rnd.unit());
            for (std::size_t i = frames * s.dstCh; i < dst.size(); ++i) dst[i] = kGuard;
            MixBlock block = mixRandomBlock(s, frames, rnd);
            block.src = src.data();
            if (s.srcCh == 1 && s.dstCh == 1) {
                block.gain1 = 123.0;  // a mono kernel leaves it alone
            }

            auto expected = dst;
            MixBlock model = block;
            mixReference(s, src, expected, model);
            auto direct = dst;
            MixBlock viaTable = block;
            viaTable.dst = direct.data();
            MixKernelTable[entry](viaTable);
            for (std::size_t i = 0; i < dst.size(); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(direct[i]), std::bit_cast<std::uint32_t>(expected[i]))
                    << mixName(entry) << " frames " << frames << " at " << i;
            }
            EXPECT_EQ(viaTable.gain0, model.gain0) << mixName(entry);
            EXPECT_EQ(viaTable.gain1, s.srcCh == 1 && s.dstCh == 1 ? 123.0 : model.gain1)
                << mixName(entry);
            EXPECT_EQ(viaTable.step0, block.step0);
            EXPECT_EQ(viaTable.curve1, block.curve1);

            // The front end: stereo into mono runs at -3 dB a side, packed
            // 24-bit sources other than mono into mono go through the scratch.
            MixBlock front = block;
            auto frontDst = dst;
            front.dst = frontDst.data();
            MixBlock frontModel = block;
            const bool downmix = s.srcCh == 2 && s.dstCh == 1;
            if (downmix) {
                for (double* f : {&frontModel.gain0, &frontModel.gain1, &frontModel.step0,
                                  &frontModel.step1, &frontModel.curve0, &frontModel.curve1}) {
                    *f *= kMixSqrtHalf;
                }
            }
            auto frontExpected = dst;
            mixReference(s, src, frontExpected, frontModel);
            std::vector<float> scratch(frames * s.srcCh);
            MixSamplesIntoFloat(front, s.overwrite ? 0 : 1, scratch.data());
            for (std::size_t i = 0; i < dst.size(); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(frontDst[i]),
                          std::bit_cast<std::uint32_t>(frontExpected[i]))
                    << "front end, " << mixName(entry) << " frames " << frames << " at " << i;
            }
            if (s.ramp) {
                EXPECT_NEAR(front.gain0, downmix ? frontModel.gain0 / kMixSqrtHalf : frontModel.gain0,
                            1e-15)
                    << mixName(entry);
            } else {
                EXPECT_EQ(front.gain0, block.gain0) << mixName(entry);
                EXPECT_EQ(front.gain1, block.gain1) << mixName(entry);
            }
        }
    }
}

// Runs `entry` on `block` (frames, gains, ramps and formats set) with the
// source `plain` and a random destination each `offset` elements into its
// buffer and two guard floats after the block, and holds the result and the
// gains reached to the reference model bit for bit.
void mixExpectModelAtOffset(int entry, const MixSpec& s, const std::vector<std::uint8_t>& plain,
                            MixBlock block, std::uint32_t offset, MixRandom& rnd, const std::string& what) {
    std::vector<std::uint8_t> src(offset + plain.size());
    std::copy(plain.begin(), plain.end(), src.begin() + offset);
    std::vector<float> dst(offset + block.frames * s.dstCh + 2);
    for (auto& x : dst) x = static_cast<float>(rnd.unit());
    dst[dst.size() - 2] = 4242.0f;
    dst[dst.size() - 1] = 4242.0f;
    block.src = src.data() + offset;
    block.dst = dst.data() + offset;
    auto expected = dst;
    std::vector<float> model(expected.begin() + offset, expected.end());
    MixBlock reference = block;
    mixReference(s, plain, model, reference);
    std::copy(model.begin(), model.end(), expected.begin() + offset);
    MixKernelTable[entry](block);
    for (std::size_t i = 0; i < dst.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(dst[i]), std::bit_cast<std::uint32_t>(expected[i]))
            << mixName(entry) << ", " << what << ", at " << i;
    }
    EXPECT_EQ(block.gain0, reference.gain0) << mixName(entry) << ", " << what;
    EXPECT_EQ(block.gain1, reference.gain1) << mixName(entry) << ", " << what;
}

// The constant 16-bit and float kernels mix whole groups of frames in vector
// registers and the rest one by one. Against the reference model, bit for bit:
// every length up to nearly nine groups and a long odd one, source and destination
// starting at every byte or float offset, and samples at the edges (full
// scale both ways, products far out of range, products too small for a normal
// float), with the flush-to-zero mode both off and on.
TEST_F(MixKernelsTest, ConstantKernelsInVectorRegistersMatchTheModelAtEveryEdge) {
#if defined(__SSE2__)
    const unsigned savedCsr = _mm_getcsr();
#endif
    struct Values {
        const char* name;
        bool random;  // the generator's samples, not the four below
        double gain0;
        double gain1;
        std::int16_t ints[4];
        float floats[4];
    };
    const Values kinds[] = {
        {"full scale", false, 1.0 / 32768.0, -1.0 / 32768.0, {-32768, 32767, -1, 0}, {1.0f, -1.0f, -0.0f, 0.0f}},
        {"out of range", false, 3.5, -2.25, {32767, -32768, 32767, -32768}, {3.0e38f, -3.0e38f, 1e30f, 2.5f}},
        {"below normal", false, 1e-42, 3e-41, {1, -1, 3, -32768}, {1.0f, -0.75f, 1e-3f, 1.17549435e-38f}},
        {"noise", true, 0.3, -0.7, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    MixRandom rnd{41};
    for (bool flush : {false, true}) {
#if defined(__SSE2__)
        _mm_setcsr(flush ? (savedCsr | 0x8000u) : (savedCsr & ~0x8000u));
#endif
        for (int entry = 4; entry < kMixKernelCount; entry += 2) {
            const MixSpec s = mixSpecOf(entry);
            for (const Values& v : kinds) {
                std::vector<std::uint32_t> lengths;
                for (std::uint32_t frames = 0; frames <= 70; ++frames) lengths.push_back(frames);
                lengths.push_back(1001u);
                for (std::uint32_t frames : lengths) {
                    for (std::uint32_t offset : {0u, 1u, 2u, 3u}) {
                        const std::uint32_t samples = frames * s.srcCh;
                        std::vector<std::uint8_t> plain = mixSource(s, frames, rnd);
                        if (!v.random) {
                            for (std::uint32_t i = 0; i < samples; ++i) {
                                std::uint8_t* p = plain.data() + i * s.bytes;
                                if (s.bytes == 2) {
                                    std::memcpy(p, &v.ints[(i * 3 + frames) % 4], 2);
                                } else {
                                    std::memcpy(p, &v.floats[(i * 3 + frames) % 4], 4);
                                }
                            }
                        }
                        MixBlock block{};
                        block.frames = frames;
                        block.gain0 = v.gain0;
                        block.gain1 = v.gain1;
                        block.bytesPerSample = s.bytes;
                        block.srcChannels = s.srcCh;
                        block.dstChannels = s.dstCh;
                        mixExpectModelAtOffset(entry, s, plain, block, offset, rnd,
                                               std::string(v.name) + ", flush " + std::to_string(flush) +
                                                   ", frames " + std::to_string(frames) + ", offset " +
                                                   std::to_string(offset));
                    }
                }
            }
        }
    }
#if defined(__SSE2__)
    _mm_setcsr(savedCsr);
#endif
}

// The ramped kernels into a stereo destination take whole groups of frames
// in vector registers where the processor has the wide form. Against the
// reference model, bit for bit and with the gains they reach: every length
// from 0 to 70 frames, source and destination at odd offsets, ramps with
// curves both ways.
TEST_F(MixKernelsTest, RampedStereoKernelsMatchTheModelOnEveryLengthAndOffset) {
    MixRandom rnd{53};
    for (int entry = 4; entry < kMixKernelCount; ++entry) {
        const MixSpec s = mixSpecOf(entry);
        if (!s.ramp || s.dstCh != 2) {
            continue;
        }
        for (std::uint32_t frames = 0; frames <= 70; ++frames) {
            for (std::uint32_t offset : {0u, 1u, 3u}) {
                const std::vector<std::uint8_t> plain = mixSource(s, frames, rnd);
                mixExpectModelAtOffset(entry, s, plain, mixRandomBlock(s, frames, rnd), offset, rnd,
                                       "frames " + std::to_string(frames) + ", offset " + std::to_string(offset));
            }
        }
    }
}

// Floats apart, counted in representable steps (same sign assumed).
std::int64_t mixStepsApart(float a, float b) {
    return std::llabs(static_cast<std::int64_t>(std::bit_cast<std::int32_t>(a)) -
                      std::bit_cast<std::int32_t>(b));
}

// The float constant-gain kernels on aligned buffers take the single-precision
// SIMD path; it stays within one step of the double path. Gains are float
// values here (the SIMD path rounds them to float), data positive so that no
// sum cancels.
TEST_F(MixKernelsTest, SimdPathStaysWithinOneStepOfTheDoublePath) {
    const int simdEntries[] = {8, 10, 18, 24, 26, 34};
    MixRandom rnd{3};
    // Adding a rounded product rounds twice: some samples of the accumulating
    // entries differ, which shows the SIMD path ran.
    std::int32_t differing = 0;
    for (int entry : simdEntries) {
        const MixSpec s = mixSpecOf(entry);
        for (double gain : {1.0, 0.8125, 1.37}) {
            for (std::uint32_t frames = 0; frames <= 35; ++frames) {
                alignas(16) float src[80];
                alignas(16) float simd[80];
                alignas(16) float plain[80];
                for (std::uint32_t i = 0; i < 80; ++i) {
                    src[i] = static_cast<float>(0.01 + std::fabs(rnd.unit()));
                    simd[i] = plain[i] = static_cast<float>(0.01 + std::fabs(rnd.unit()));
                }
                MixBlock block{};
                block.src = src;
                block.frames = frames;
                block.gain0 = static_cast<float>(gain);
                block.gain1 = entry == 8 || entry == 24 ? 0.0 : (gain == 1.0 ? 1.0 : 0.59375);
                block.bytesPerSample = 4;
                block.srcChannels = s.srcCh;
                block.dstChannels = s.dstCh;
                MixBlock a = block;
                a.dst = plain;
                SetEnableSseMixing(0);
                MixKernelTable[entry](a);
                MixBlock b = block;
                b.dst = simd;
                SetEnableSseMixing(1);
                MixKernelTable[entry](b);
                for (std::uint32_t i = 0; i < 80; ++i) {
                    differing += simd[i] != plain[i] ? 1 : 0;
                    ASSERT_LE(mixStepsApart(simd[i], plain[i]), 1)
                        << mixName(entry) << " gain " << gain << " frames " << frames << " at " << i;
                    if (i >= frames * s.dstCh) {
                        ASSERT_EQ(simd[i], plain[i]) << "past the block";
                    }
                }
            }
        }
    }
    EXPECT_GT(differing, 0);
}

// With SIMD mixing on, the float constant-gain kernels (through the table and
// through the front end) give on 16-byte aligned buffers the plain float loop
// with the gains rounded to float, and on any other alignment the double
// model, bit for bit: every length from 0 to 70 frames (the short blocks'
// own way, the vector steps and their tails), source and destination at
// aligned and odd float offsets, unity gains (the plain add) and others;
// nothing is written past the block.
TEST_F(MixKernelsTest, FloatConstantKernelsEqualThePlainLoopOnEveryLengthAndAlignment) {
    SetEnableSseMixing(1);
    constexpr float kGuard = 4242.0f;
    const int simdEntries[] = {8, 10, 18, 24, 26, 34};
    struct Offsets {
        std::uint32_t src;
        std::uint32_t dst;
    };
    const Offsets offsets[] = {{0, 0}, {4, 0}, {0, 4}, {4, 12}, {1, 1}, {3, 3}, {2, 0}, {0, 1}};
    MixRandom rnd{29};
    for (int entry : simdEntries) {
        const MixSpec s = mixSpecOf(entry);
        for (const auto& gains : {std::pair{0.3, -0.7}, std::pair{1.0, 1.0}, std::pair{-1.25, 1.0}}) {
            for (std::uint32_t frames = 0; frames <= 70; ++frames) {
                for (const Offsets& at : offsets) {
                    alignas(16) float src[16 + 2 * 70];
                    alignas(16) float dst[16 + 2 * 70 + 4];
                    for (float& x : src) x = static_cast<float>(rnd.unit() * 3.0);
                    for (float& x : dst) x = static_cast<float>(rnd.unit());
                    const std::uint32_t written = frames * s.dstCh;
                    for (std::uint32_t i = at.dst + written; i < at.dst + written + 4; ++i) {
                        dst[i] = kGuard;
                    }
                    MixBlock block{};
                    block.src = src + at.src;
                    block.dst = dst + at.dst;
                    block.frames = frames;
                    block.gain0 = gains.first;
                    block.gain1 = gains.second;
                    block.bytesPerSample = 4;
                    block.srcChannels = s.srcCh;
                    block.dstChannels = s.dstCh;

                    float expected[std::size(dst)];
                    std::copy(std::begin(dst), std::end(dst), expected);
                    const bool aligned = at.src % 4 == 0 && at.dst % 4 == 0;
                    if (aligned) {
                        const float g[2] = {static_cast<float>(gains.first),
                                            static_cast<float>(s.dstCh == 1 ? gains.first : gains.second)};
                        for (std::uint32_t i = 0; i < written; ++i) {
                            const float x = src[at.src + (s.srcCh == 1 && s.dstCh == 2 ? i / 2 : i)];
                            const float y = x * g[i % 2];
                            float& d = expected[at.dst + i];
                            d = s.overwrite ? y : d + y;
                        }
                    } else {
                        std::vector<std::uint8_t> bytes(frames * s.srcCh * 4);
                        if (!bytes.empty()) std::memcpy(bytes.data(), src + at.src, bytes.size());
                        std::vector<float> model(expected + at.dst, expected + at.dst + written);
                        MixBlock reference = block;
                        mixReference(s, bytes, model, reference);
                        std::copy(model.begin(), model.end(), expected + at.dst);
                    }

                    for (bool front : {false, true}) {
                        float out[std::size(dst)];
                        std::copy(std::begin(dst), std::end(dst), out);
                        MixBlock run = block;
                        run.dst = out + at.dst;
                        if (front) {
                            MixSamplesIntoFloat(run, s.overwrite ? 0 : 1, nullptr);
                        } else {
                            MixKernelTable[entry](run);
                        }
                        for (std::size_t i = 0; i < std::size(out); ++i) {
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]),
                                      std::bit_cast<std::uint32_t>(expected[i]))
                                << mixName(entry) << (front ? " front end" : " table") << ", gains "
                                << gains.first << "/" << gains.second << ", frames " << frames
                                << ", offsets " << at.src << "/" << at.dst << ", at " << i;
                        }
                        EXPECT_EQ(run.gain0, gains.first);
                        EXPECT_EQ(run.gain1, gains.second);
                    }
                }
            }
        }
    }
}

MixBlock mixMakeBlock(float* dst, const void* src, std::uint32_t frames, std::uint32_t srcCh,
                       std::uint32_t dstCh, double g0, double g1, std::uint32_t bytes = 4) {
    MixBlock b{};
    b.dst = dst;
    b.src = src;
    b.frames = frames;
    b.gain0 = g0;
    b.gain1 = g1;
    b.bytesPerSample = bytes;
    b.srcChannels = srcCh;
    b.dstChannels = dstCh;
    return b;
}

TEST_F(MixKernelsTest, ZeroGainsLeaveAccumulateAloneAndFillOverwrite) {
    SetZeroFillMethod(3);
    SetZeroFillDb(100.0);  // alternating +a, -a with a = 1e-5
    const float src[6] = {1, 2, 3, 4, 5, 6};
    std::vector<float> dst(7, 9.0f);
    MixBlock acc = mixMakeBlock(dst.data(), src, 3, 2, 2, 0.0, 0.0);
    MixSamplesIntoFloat(acc, 1, nullptr);
    EXPECT_EQ(dst, std::vector<float>(7, 9.0f));
    MixBlock over = mixMakeBlock(dst.data(), src, 3, 2, 2, 0.0, 0.0);
    MixSamplesIntoFloat(over, 0, nullptr);
    const float a = GetZeroFillAmplitude();
    EXPECT_EQ(dst, (std::vector<float>{a, -a, a, -a, a, -a, 9.0f}));
    // Zero of either sign is silence; the smallest gain above zero is not.
    dst.assign(7, 9.0f);
    MixBlock negative = mixMakeBlock(dst.data(), src, 3, 2, 2, -0.0, 0.0);
    MixSamplesIntoFloat(negative, 0, nullptr);
    EXPECT_EQ(dst, (std::vector<float>{a, -a, a, -a, a, -a, 9.0f}));
    MixBlock tiny = mixMakeBlock(dst.data(), src, 3, 2, 2, 0.0, -0.0);
    tiny.gain0 = std::bit_cast<double>(std::uint64_t{1});
    MixSamplesIntoFloat(tiny, 0, nullptr);
    EXPECT_EQ(dst, (std::vector<float>{0, -0.0f, 0, -0.0f, 0, -0.0f, 9.0f}));
    // A ramp from zero is no silence.
    MixBlock ramp = mixMakeBlock(dst.data(), src, 3, 2, 2, 0.0, 0.0);
    ramp.step1 = -0.0;
    EXPECT_TRUE(MixBlockRamps(ramp));
    MixSamplesIntoFloat(ramp, 0, nullptr);
    EXPECT_EQ(dst, (std::vector<float>{0, 0, 0, -0.0f, 0, -0.0f, 9.0f}));
}

TEST_F(MixKernelsTest, UnityFloatBlocksCopyOrAdd) {
    const float src[4] = {0.1f, -0.2f, 1e30f, -3.0f};
    float dst[5] = {1, 1, 1, 1, 7};
    MixBlock copy = mixMakeBlock(dst, src, 2, 2, 2, 1.0, 1.0);
    MixSamplesIntoFloat(copy, 0, nullptr);
    EXPECT_EQ(std::memcmp(dst, src, sizeof src), 0);
    EXPECT_EQ(dst[4], 7.0f);
    MixBlock add = mixMakeBlock(dst, src, 2, 2, 2, 1.0, 1.0);
    MixSamplesIntoFloat(add, 1, nullptr);
    EXPECT_EQ(dst[0], 0.2f);
    EXPECT_EQ(dst[3], -6.0f);
    float same[2] = {0.5f, -0.25f};
    MixBlock onto = mixMakeBlock(same, same, 2, 1, 1, 1.0, 1.0);
    MixSamplesIntoFloat(onto, 0, nullptr);
    EXPECT_EQ(same[0], 0.5f);
    EXPECT_EQ(same[1], -0.25f);
}

TEST_F(MixKernelsTest, StereoIntoMonoSumsAtMinusThreeDecibelsAndKeepsUnityGains) {
    const std::int16_t src[6] = {1000, 3000, -32768, 32767, 5, -7};
    for (std::int32_t accumulate : {0, 1}) {
        float dst[4] = {0.5f, 0.5f, 0.5f, 11.0f};
        MixBlock b = mixMakeBlock(dst, src, 3, 2, 1, 1.0, 1.0, 2);
        MixSamplesIntoFloat(b, accumulate, nullptr);
        for (int f = 0; f < 3; ++f) {
            const double l = src[2 * f] * kMixSqrtHalf;
            const double r = src[2 * f + 1] * kMixSqrtHalf;
            EXPECT_EQ(dst[f], static_cast<float>(accumulate ? (l + 0.5) + r : l + r))
                << accumulate << " frame " << f;
        }
        EXPECT_EQ(dst[3], 11.0f);
        EXPECT_EQ(b.gain0, 1.0);
        EXPECT_EQ(b.gain1, 1.0);
    }
}

TEST_F(MixKernelsTest, RampOfFourFramesRisesByQuarters) {
    const float ones[4] = {1, 1, 1, 1};
    float dst[4] = {};
    MixBlock b = mixMakeBlock(dst, ones, 4, 1, 1, 0.0, 0.0);
    b.step0 = 0.25;
    MixSamplesIntoFloat(b, 0, nullptr);
    EXPECT_EQ(dst[0], 0.0f);
    EXPECT_EQ(dst[1], 0.25f);
    EXPECT_EQ(dst[2], 0.5f);
    EXPECT_EQ(dst[3], 0.75f);
    EXPECT_EQ(b.gain0, 1.0);
    EXPECT_EQ(b.step0, 0.25);
}

// Packed 24-bit sources of exactly their size: mono into mono unpacks in the
// kernel, other layouts through a scratch of exactly srcChannels x frames.
TEST_F(MixKernelsTest, PackedTwentyFourBitBlocksReadExactlyTheirSamples) {
    const std::vector<std::uint8_t> mono = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x01, 0x00,
                                            0x00, 0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12};
    const float values[5] = {8388607.0f, -8388608.0f, 1.0f, -1.0f, 0x123456};
    std::vector<float> dst(6, 3.0f);
    MixBlock b = mixMakeBlock(dst.data(), mono.data(), 5, 1, 1, 0.5, 0.0, 3);
    MixSamplesIntoFloat(b, 0, nullptr);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dst[i], values[i] * 0.5f) << i;
    }
    EXPECT_EQ(dst[5], 3.0f);

    const std::vector<std::uint8_t> stereoBytes(mono.begin(), mono.begin() + 12);
    std::vector<float> scratch(4);
    std::vector<float> out(5, 3.0f);
    MixBlock s = mixMakeBlock(out.data(), stereoBytes.data(), 2, 2, 2, 1.0, 2.0, 3);
    MixSamplesIntoFloat(s, 1, scratch.data());
    EXPECT_EQ(out, (std::vector<float>{3.0f + 8388607.0f, 3.0f - 2 * 8388608.0f, 4.0f, 1.0f, 3.0f}));
}

TEST_F(MixKernelsTest, DezipperCutsARampOffTheFront) {
    float dst[200] = {};
    const std::int16_t src[200] = {};
    MixBlock block = mixMakeBlock(dst, src, 100, 2, 1, 0.1, 0.1, 2);
    MixBlock ramp{};
    PlanGainRamp(block, ramp, 1.0, 1.0, 44100.0);
    EXPECT_EQ(ramp.frames, 44u);
    EXPECT_EQ(ramp.gain0, 1.0);
    EXPECT_EQ(ramp.step0, (0.1 - 1.0) / 44);
    EXPECT_EQ(ramp.curve0, 0.0);
    EXPECT_EQ(ramp.src, src);
    EXPECT_EQ(block.frames, 56u);
    EXPECT_EQ(block.src, src + 88);
    EXPECT_EQ(block.dst, dst + 44);

    // From silence the old gain counts as 2^-23: about 138 dB, 305 frames,
    // cut to the block.
    MixBlock fromZero = block;
    fromZero.src = src;
    fromZero.dst = dst;
    fromZero.frames = 400;
    fromZero.gain0 = 1.0;
    fromZero.gain1 = 0.0;
    PlanGainRamp(fromZero, ramp, 0.0, 0.0, 44100.0);
    EXPECT_EQ(ramp.frames, 305u);
    EXPECT_EQ(fromZero.frames, 95u);
    fromZero.frames = 100;
    PlanGainRamp(fromZero, ramp, 0.0, 0.0, 44100.0);
    EXPECT_EQ(ramp.frames, 100u);
    EXPECT_EQ(fromZero.frames, 0u);

    const struct {
        double previous;
        double step;
        std::int32_t usec;
    } noRamp[] = {
        {0.1 + 1e-7, 0.0, 50},  // within 2^-23
        {1.0, 1e-9, 50},        // the block ramps already
        {1.0, 0.0, 0},          // dezipper off
    };
    for (const auto& c : noRamp) {
        SetDezipperUsec(c.usec);
        MixBlock b = block;
        b.step1 = c.step;
        PlanGainRamp(b, ramp, c.previous, 0.1, 44100.0);
        EXPECT_EQ(ramp.frames, 0u) << c.previous;
        EXPECT_EQ(b.frames, block.frames);
        EXPECT_EQ(b.dst, block.dst);
    }
    SetDezipperUsec(kDefaultDezipperUsec);
}

}  // namespace
