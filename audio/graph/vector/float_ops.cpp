#include "audio/graph/vector/float_ops.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/graph/vector/simd_state.h"

// The vector loops take thirty-two floats a step (prefetching the source
// ahead), then sixteen, then blocks of four, then the last 0 to 3 floats
// alone with the same gains. Unaligned loads cost nothing extra on aligned
// data, so the primitives accept any address.

namespace {

#if defined(VEXIL_VECTOR_SSE)
// Sixteen floats as one value: one AVX-512 register in the AVX-512 variant,
// two AVX registers in the AVX2 one, four SSE registers in the baseline one;
// eight floats likewise. Lane-wise float arithmetic, so every variant gives
// the results of the plain loop. In the cache the stores set the pace: a
// whole 64-byte line per store is what lets a mix keep up with a copy.
typedef float VexilFloat16 __attribute__((vector_size(64)));
typedef float VexilFloat8 __attribute__((vector_size(32)));

// dst[i..i+16) = op(dst, src * gains) for one value of sixteen floats.
template <bool Add, bool Scale>
__attribute__((always_inline)) inline void gainStep16(float* dst, const float* src, const VexilFloat16& gains) {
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

// dst[i] = op(dst[i], src[i] * gain lane); the gains repeat with period 2, so
// a stereo pair keeps its even/odd assignment. Returns the floats done.
template <bool Add, bool Scale>
__attribute__((always_inline)) inline std::int32_t vectorPart(float* dst, const float* src, float gL,
                                                              float gR, std::int32_t count) {
    const VexilFloat16 gains = {gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR};
    std::int32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(src + i + 32), _MM_HINT_T0);
        gainStep16<Add, Scale>(dst + i, src + i, gains);
        gainStep16<Add, Scale>(dst + i + 16, src + i + 16, gains);
    }
    if (i + 16 <= count) {
        gainStep16<Add, Scale>(dst + i, src + i, gains);
        i += 16;
    }
    const __m128 gains4 = _mm_setr_ps(gL, gR, gL, gR);
    for (; i + 4 <= count; i += 4) {
        __m128 a = _mm_loadu_ps(src + i);
        if constexpr (Scale) {
            a = _mm_mul_ps(a, gains4);
        }
        if constexpr (Add) {
            a = _mm_add_ps(_mm_loadu_ps(dst + i), a);
        }
        _mm_storeu_ps(dst + i, a);
    }
    return i;
}
#endif

// Blocks of at least this many floats align their stores.
constexpr std::int32_t kLineAlignFrom = 256;

// The floats before the first one that starts a 64-byte line of `dst`, when
// an even number of them does (so the vector loops keep the stereo lanes), up
// to `limit`; otherwise 0. A 64-byte store that splits two lines costs about
// twice one that does not.
inline std::int32_t floatsToLine(const float* dst, std::int32_t limit) {
    const auto address = reinterpret_cast<std::uintptr_t>(dst);
    if ((address & 7u) != 0) {
        return 0;
    }
    return std::min<std::int32_t>(static_cast<std::int32_t>(((64u - (address & 63u)) & 63u) / 4u), limit);
}

template <bool Add, bool Scale>
__attribute__((always_inline)) inline void gainScalar(float* dst, const float* src, float gL, float gR,
                                                      std::int32_t from, std::int32_t to) {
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

template <bool Add, bool Scale>
__attribute__((always_inline)) inline void gainLoop(float* dst, const float* src, float gL, float gR,
                                                    std::int32_t count) {
    if (count <= 0) {
        return;
    }
    vexilEnableFlushToZero();
    std::int32_t i = 0;
#if defined(VEXIL_VECTOR_SSE)
    // A long block first reaches a line of the destination, four floats at a
    // time, then two; a short one is not worth the extra steps.
    const std::int32_t lead = count >= kLineAlignFrom ? floatsToLine(dst, count) : 0;
    i = vectorPart<Add, Scale>(dst, src, gL, gR, lead);
    gainScalar<Add, Scale>(dst, src, gL, gR, i, lead);
    i = lead;
    i += vectorPart<Add, Scale>(dst + i, src + i, gL, gR, count - i);
#endif
    gainScalar<Add, Scale>(dst, src, gL, gR, i, count);
}

template <bool Add>
__attribute__((always_inline)) inline void monoToStereo(float* dst, const float* src, float gL, float gR, std::int32_t frames) {
    if (frames <= 0) {
        return;
    }
    vexilEnableFlushToZero();
    std::int32_t i = 0;
#if defined(VEXIL_VECTOR_SSE)
    // A long block goes frame by frame up to the first frame that starts a
    // line of `dst`.
    const std::int32_t lead = 2 * frames >= kLineAlignFrom ? floatsToLine(dst, 2 * frames) / 2 : 0;
    for (; i < lead; ++i) {
        const float l = src[i] * gL;
        const float r = src[i] * gR;
        dst[2 * i] = Add ? dst[2 * i] + l : l;
        dst[2 * i + 1] = Add ? dst[2 * i + 1] + r : r;
    }
    // Sixteen frames a step: each half of the sixteen sources spread to a
    // pair per frame (one permute each in the AVX-512 variant).
    const VexilFloat16 gains16 = {gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR};
    for (; i + 16 <= frames; i += 16) {
        VexilFloat16 x;
        std::memcpy(&x, src + i, sizeof x);
        VexilFloat16 lo = __builtin_shufflevector(x, x, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7) * gains16;
        VexilFloat16 hi =
            __builtin_shufflevector(x, x, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15) * gains16;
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
    const VexilFloat8 gains8 = {gL, gR, gL, gR, gL, gR, gL, gR};
    if (i + 8 <= frames) {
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
    const __m128 gains = _mm_setr_ps(gL, gR, gL, gR);
    for (; i + 4 <= frames; i += 4) {
        _mm_prefetch(reinterpret_cast<const char*>(src + i + 8), _MM_HINT_T0);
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

}  // namespace

VEXIL_VECTOR_CLONES_WIDE void ScaleCopySse(float* dst, const float* src, float g, std::int32_t count) {
    gainLoop<false, true>(dst, src, g, g, count);
}

VEXIL_VECTOR_CLONES_WIDE void AddIntoSse(float* dst, const float* src, std::int32_t count) {
    gainLoop<true, false>(dst, src, 1.0f, 1.0f, count);
}

VEXIL_VECTOR_CLONES_WIDE void ScaleAddIntoSse(float* dst, const float* src, float g, std::int32_t count) {
    gainLoop<true, true>(dst, src, g, g, count);
}

VEXIL_VECTOR_CLONES_WIDE void ScaleCopyStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t count) {
    gainLoop<false, true>(dst, src, gL, gR, count);
}

VEXIL_VECTOR_CLONES_WIDE void ScaleAddStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t count) {
    gainLoop<true, true>(dst, src, gL, gR, count);
}

VEXIL_VECTOR_CLONES_WIDE void MonoToStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t frames) {
    monoToStereo<false>(dst, src, gL, gR, frames);
}

VEXIL_VECTOR_CLONES_WIDE void MonoToStereoAddSse(float* dst, const float* src, float gL, float gR, std::int32_t frames) {
    monoToStereo<true>(dst, src, gL, gR, frames);
}
