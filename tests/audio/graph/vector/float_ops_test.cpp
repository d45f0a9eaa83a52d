#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "audio/graph/vector/fill.h"
#include "audio/graph/vector/float_ops.h"

namespace {

std::vector<float> floatOpsNoise(std::size_t n, std::uint32_t seed) {
    std::vector<float> v(n);
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<std::int32_t>(seed)) * 1e-9f;
    }
    return v;
}

std::uint32_t floatOpsBits(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// Each primitive against the same job as a plain float loop: every offset of
// a float within 16 bytes (and a few more), every count up to 70 and a few
// long enough for the loops to first align their stores to a cache line,
// with guard values around the written range.
TEST(FloatOps, VectorPrimitivesEqualPlainLoopsBitForBit) {
    constexpr float gL = 0.3f;
    constexpr float gR = -1.7f;
    struct Primitive {
        const char* name;
        bool spreads;  // mono to stereo: writes 2 x count floats
        std::function<void(float*, const float*, std::int32_t)> run;
        std::function<float(float dst, float src, std::int32_t i)> plain;
    };
    const std::vector<Primitive> primitives = {
        {"ScaleCopy", false, [](float* d, const float* s, std::int32_t n) { ScaleCopySse(d, s, gL, n); },
         [](float, float s, std::int32_t) { return s * gL; }},
        {"AddInto", false, [](float* d, const float* s, std::int32_t n) { AddIntoSse(d, s, n); },
         [](float d, float s, std::int32_t) { return d + s; }},
        {"ScaleAddInto", false,
         [](float* d, const float* s, std::int32_t n) { ScaleAddIntoSse(d, s, gL, n); },
         [](float d, float s, std::int32_t) { return d + s * gL; }},
        {"ScaleCopyStereo", false,
         [](float* d, const float* s, std::int32_t n) { ScaleCopyStereoSse(d, s, gL, gR, n); },
         [](float, float s, std::int32_t i) { return s * (i % 2 ? gR : gL); }},
        {"ScaleAddStereo", false,
         [](float* d, const float* s, std::int32_t n) { ScaleAddStereoSse(d, s, gL, gR, n); },
         [](float d, float s, std::int32_t i) { return d + s * (i % 2 ? gR : gL); }},
        {"MonoToStereo", true,
         [](float* d, const float* s, std::int32_t n) { MonoToStereoSse(d, s, gL, gR, n); },
         [](float, float s, std::int32_t i) { return s * (i % 2 ? gR : gL); }},
        {"MonoToStereoAdd", true,
         [](float* d, const float* s, std::int32_t n) { MonoToStereoAddSse(d, s, gL, gR, n); },
         [](float d, float s, std::int32_t i) { return d + s * (i % 2 ? gR : gL); }},
    };
    constexpr float kGuard = -12345.0f;
    for (const Primitive& p : primitives) {
        for (std::int32_t offset = 0; offset < 16; ++offset) {
            std::vector<std::int32_t> counts;
            for (std::int32_t count = 0; count <= 70; ++count) counts.push_back(count);
            for (std::int32_t count : {128, 129, 256, 258, 301}) counts.push_back(count);
            for (const std::int32_t count : counts) {
                const std::int32_t written = p.spreads ? 2 * count : count;
                const auto src = floatOpsNoise(static_cast<std::size_t>(offset + count), 7u + count);
                auto dst = floatOpsNoise(static_cast<std::size_t>(offset + written + 4), 99u);
                for (std::int32_t i = 0; i < offset; ++i) dst[i] = kGuard;
                for (std::int32_t i = offset + written; i < offset + written + 4; ++i) dst[i] = kGuard;
                auto expected = dst;
                for (std::int32_t i = 0; i < written; ++i) {
                    const float s = src[offset + (p.spreads ? i / 2 : i)];
                    expected[offset + i] = p.plain(dst[offset + i], s, i);
                }
                p.run(dst.data() + offset, src.data() + offset, count);
                for (std::size_t i = 0; i < dst.size(); ++i) {
                    ASSERT_EQ(floatOpsBits(dst[i]), floatOpsBits(expected[i]))
                        << p.name << " offset " << offset << " count " << count << " at " << i;
                }
            }
        }
    }
}

TEST(FloatOps, FillsWritePairsFromTheFirstElementOnAnyAlignment) {
    const float nan = std::bit_cast<float>(0x7FC01234u);
    for (std::int32_t offset = 0; offset < 8; ++offset) {
        for (std::int32_t count = 0; count <= 35; ++count) {
            std::vector<float> floats(offset + count + 2, -7.0f);
            FillPairSse(floats.data() + offset, 1.5f, nan, count);
            std::vector<std::uint32_t> words(offset + count + 2, 0xA5A5A5A5u);
            FillWords(words.data() + offset, 11u, 22u, count);
            for (std::int32_t i = 0; i < offset + count + 2; ++i) {
                const bool inside = i >= offset && i < offset + count;
                const bool even = (i - offset) % 2 == 0;
                EXPECT_EQ(floatOpsBits(floats[i]),
                          inside ? (even ? floatOpsBits(1.5f) : 0x7FC01234u) : floatOpsBits(-7.0f))
                    << offset << "/" << count << " at " << i;
                EXPECT_EQ(words[i], inside ? (even ? 11u : 22u) : 0xA5A5A5A5u)
                    << offset << "/" << count << " at " << i;
            }
        }
    }
    std::vector<float> five(5);
    FillPair(five.data(), 1.0f, 2.0f, 5);
    EXPECT_EQ(five, (std::vector<float>{1.0f, 2.0f, 1.0f, 2.0f, 1.0f}));
}

#if defined(__SSE2__)
// The flush-to-zero mode is a property of the thread (new threads start with
// their creator's), so the case runs on a parent thread that clears it first.
TEST(FloatOps, FirstVectorCallFlushesDenormalsOnItsThreadOnly) {
    const float tiny = std::numeric_limits<float>::min();  // smallest normal
    float before = -1.0f, after = -1.0f, plainAfter = -1.0f, parentAfter = -1.0f;
    std::thread([&] {
        _mm_setcsr(_mm_getcsr() & ~0x8000u);
        volatile float x = tiny;
        std::thread([&] {
            before = x * 0.25f;
            float out = -1.0f;
            ScaleCopySse(&out, &tiny, 0.25f, 1);
            after = out;
            plainAfter = x * 0.25f;
        }).join();
        parentAfter = x * 0.25f;
    }).join();
    EXPECT_GT(before, 0.0f) << "denormal results are kept before the first call";
    EXPECT_EQ(after, 0.0f);
    EXPECT_EQ(plainAfter, 0.0f) << "the mode stays on after the call";
    EXPECT_GT(parentAfter, 0.0f) << "other threads keep their mode";
}
#endif

}  // namespace
