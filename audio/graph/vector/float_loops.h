// Internal to the vector helpers and the mix kernels: the loops of the float
// primitives (float_ops.h) as inline functions, so that a caller compiled in
// the same processor variants (a target_clones function) runs them in its own
// body, with no second call through the loader's variant choice.
//
// Scale, add, scale-and-add with stereo gains, and mono-to-stereo spreading,
// in single precision: one multiply and (for the adding forms) one add per
// sample, lane by lane, so every variant gives the plain float loop's results.
// The caller's build must not contract a multiply and an add into one fused
// operation (-ffp-contract=off), or the AVX-512 and AVX2 variants would round
// once where the plain loop rounds twice.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/graph/vector/simd_state.h"

#if defined(VEXIL_VECTOR_SSE)
// Sixteen floats as one value: one AVX-512 register in the AVX-512 variant,
// two AVX registers in the AVX2 one, four SSE registers in the baseline one;
// eight floats likewise. In the cache the stores set the pace: a whole 64-byte
// line per store is what lets a mix keep up with a copy.
typedef float VexilFloat16 __attribute__((vector_size(64)));
typedef float VexilFloat8 __attribute__((vector_size(32)));

// dst[0..16) = op(dst, src * gains) for one value of sixteen floats.
template <bool Add, bool Scale>
__attribute__((always_inline)) inline void vexilGainStep16(float* dst, const float* src,
                                                           const VexilFloat16& gains) {
    VexilFloat16 a;
    std::memcpy(&a, src, sizeof a);
    if constexpr (Scale) {
        a *= gains;
    }
    if constexpr (Add) {
        VexilFloat16 d;
        std::memcpy(&d, dst, sizeof d);
        a = d + a;
    }
    std::memcpy(dst, &a, sizeof a);
}

// Four floats at a time from `from` while four more fit before `to`; returns
// where it stopped. The gains of even and odd positions alternate.
template <bool Add, bool Scale>
__attribute__((always_inline)) inline std::int32_t vexilGainSteps4(float* dst, const float* src,
                                                                   __m128 gains, std::int32_t from,
                                                                   std::int32_t to) {
    std::int32_t i = from;
    for (; i + 4 <= to; i += 4) {
        __m128 a = _mm_loadu_ps(src + i);
        if constexpr (Scale) {
            a = _mm_mul_ps(a, gains);
        }
        if constexpr (Add) {
            a = _mm_add_ps(_mm_loadu_ps(dst + i), a);
        }
        _mm_storeu_ps(dst + i, a);
    }
    return i;
}
#endif

// Blocks of at least this many floats align their stores to a cache line.
inline constexpr std::int32_t kVexilLineAlignFrom = 256;

// The floats before the first one that starts a 64-byte line of `dst`, when
// an even number of them does (so the vector loops keep the stereo lanes), up
// to `limit`; otherwise 0. A 64-byte store that splits two lines costs about
// twice one that does not.
inline std::int32_t vexilFloatsToLine(const float* dst, std::int32_t limit) {
    const auto address = reinterpret_cast<std::uintptr_t>(dst);
    if ((address & 7u) != 0) {
        return 0;
    }
    return std::min<std::int32_t>(static_cast<std::int32_t>(((64u - (address & 63u)) & 63u) / 4u),
                                  limit);
}

template <bool Add, bool Scale>
__attribute__((always_inline)) inline void vexilGainScalar(float* dst, const float* src, float gL,
                                                           float gR, std::int32_t from,
                                                           std::int32_t to) {
    for (std::int32_t i = from; i < to; ++i) {
        float v = src[i];
        if constexpr (Scale) {
            v = v * ((i & 1) ? gR : gL);
        }
        if constexpr (Add) {
            v = dst[i] + v;
        }
        dst[i] = v;
    }
}

// dst[i] = op(dst[i], src[i] x gain of i's parity) for `count` floats. Blocks
// under sixteen floats go four at a time and then one by one; longer ones
// thirty-two a step, then sixteen, four, one. A block of 256 floats or more
// first reaches a cache line of the destination. The caller has turned on
// flush-to-zero for its thread (vexilEnableFlushToZero) before.
template <bool Add, bool Scale>
__attribute__((always_inline)) inline void vexilGainLoop(float* dst, const float* src, float gL,
                                                         float gR, std::int32_t count) {
    if (count <= 0) {
        return;
    }
    std::int32_t i = 0;
#if defined(VEXIL_VECTOR_SSE)
    const __m128 gains4 = _mm_setr_ps(gL, gR, gL, gR);
    if (count >= 16) {
        if (count >= kVexilLineAlignFrom) {
            const std::int32_t lead = vexilFloatsToLine(dst, count);
            i = vexilGainSteps4<Add, Scale>(dst, src, gains4, 0, lead);
            vexilGainScalar<Add, Scale>(dst, src, gL, gR, i, lead);
            i = lead;
        }
        const VexilFloat16 gains = {gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR};
        for (; i + 32 <= count; i += 32) {
            vexilGainStep16<Add, Scale>(dst + i, src + i, gains);
            vexilGainStep16<Add, Scale>(dst + i + 16, src + i + 16, gains);
        }
        if (i + 16 <= count) {
            vexilGainStep16<Add, Scale>(dst + i, src + i, gains);
            i += 16;
        }
    }
    // The lead keeps i even, so the four-float steps keep the lanes' gains.
    i = vexilGainSteps4<Add, Scale>(dst, src, gains4, i, count);
#endif
    vexilGainScalar<Add, Scale>(dst, src, gL, gR, i, count);
}

// dst[2i] = op(dst[2i], src[i] x gL), dst[2i + 1] = op(dst[2i + 1], src[i] x gR)
// for `frames` i. Sixteen frames a step, then eight, four, one; a block of 128
// frames or more first goes frame by frame up to a cache line of `dst`. The
// caller has turned on flush-to-zero before.
template <bool Add>
__attribute__((always_inline)) inline void vexilMonoToStereo(float* dst, const float* src, float gL,
                                                             float gR, std::int32_t frames) {
    if (frames <= 0) {
        return;
    }
    std::int32_t i = 0;
#if defined(VEXIL_VECTOR_SSE)
    if (frames >= 8) {
        const std::int32_t lead =
            2 * frames >= kVexilLineAlignFrom ? vexilFloatsToLine(dst, 2 * frames) / 2 : 0;
        for (; i < lead; ++i) {
            const float l = src[i] * gL;
            const float r = src[i] * gR;
            dst[2 * i] = Add ? dst[2 * i] + l : l;
            dst[2 * i + 1] = Add ? dst[2 * i + 1] + r : r;
        }
        // Each half of sixteen sources spread to a pair per frame (one
        // permute each in the AVX-512 variant).
        const VexilFloat16 gains16 = {gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR};
        for (; i + 16 <= frames; i += 16) {
            VexilFloat16 x;
            std::memcpy(&x, src + i, sizeof x);
            VexilFloat16 lo =
                __builtin_shufflevector(x, x, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7) * gains16;
            VexilFloat16 hi =
                __builtin_shufflevector(x, x, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15) *
                gains16;
            if constexpr (Add) {
                VexilFloat16 dl;
                VexilFloat16 dh;
                std::memcpy(&dl, dst + 2 * i, sizeof dl);
                std::memcpy(&dh, dst + 2 * i + 16, sizeof dh);
                lo = dl + lo;
                hi = dh + hi;
            }
            std::memcpy(dst + 2 * i, &lo, sizeof lo);
            std::memcpy(dst + 2 * i + 16, &hi, sizeof hi);
        }
        // Then eight frames (one AVX permute each half in the AVX2 variant).
        if (i + 8 <= frames) {
            const VexilFloat8 gains8 = {gL, gR, gL, gR, gL, gR, gL, gR};
            VexilFloat8 x;
            std::memcpy(&x, src + i, sizeof x);
            VexilFloat8 lo = __builtin_shufflevector(x, x, 0, 0, 1, 1, 2, 2, 3, 3) * gains8;
            VexilFloat8 hi = __builtin_shufflevector(x, x, 4, 4, 5, 5, 6, 6, 7, 7) * gains8;
            if constexpr (Add) {
                VexilFloat8 dl;
                VexilFloat8 dh;
                std::memcpy(&dl, dst + 2 * i, sizeof dl);
                std::memcpy(&dh, dst + 2 * i + 8, sizeof dh);
                lo = dl + lo;
                hi = dh + hi;
            }
            std::memcpy(dst + 2 * i, &lo, sizeof lo);
            std::memcpy(dst + 2 * i + 8, &hi, sizeof hi);
            i += 8;
        }
    }
    const __m128 gains = _mm_setr_ps(gL, gR, gL, gR);
    for (; i + 4 <= frames; i += 4) {
        const __m128 x = _mm_loadu_ps(src + i);
        __m128 lo = _mm_mul_ps(_mm_unpacklo_ps(x, x), gains);
        __m128 hi = _mm_mul_ps(_mm_unpackhi_ps(x, x), gains);
        if constexpr (Add) {
            lo = _mm_add_ps(_mm_loadu_ps(dst + 2 * i), lo);
            hi = _mm_add_ps(_mm_loadu_ps(dst + 2 * i + 4), hi);
        }
        _mm_storeu_ps(dst + 2 * i, lo);
        _mm_storeu_ps(dst + 2 * i + 4, hi);
    }
#endif
    for (; i < frames; ++i) {
        const float l = src[i] * gL;
        const float r = src[i] * gR;
        if constexpr (Add) {
            dst[2 * i] = dst[2 * i] + l;
            dst[2 * i + 1] = dst[2 * i + 1] + r;
        } else {
            dst[2 * i] = l;
            dst[2 * i + 1] = r;
        }
    }
}
