#include "audio/graph/vector/float_ops.h"

#include <cstring>

#include "audio/graph/vector/simd_state.h"

// The vector loops take sixteen floats a step (prefetching the next 64
// bytes of the source), then blocks of four, then the last 0 to 3 floats
// alone with the same gains. Unaligned loads cost
// nothing extra on aligned data, so the primitives accept any address.

namespace {

#if defined(VEXIL_VECTOR_SSE)
// Eight floats as one value: one AVX register in the AVX2 variant, two SSE
// registers in the baseline one. Lane-wise float arithmetic, so both give
// the results of the plain loop.
typedef float VexilFloat8 __attribute__((vector_size(32)));

// dst[i] = op(dst[i], src[i] * gain lane); the gains repeat with period 2, so
// a stereo pair keeps its even/odd assignment. Returns the floats done.
template <bool Add, bool Scale>
__attribute__((always_inline)) inline std::int32_t vectorPart(float* dst, const float* src, float gL,
                                                              float gR, std::int32_t count) {
    const VexilFloat8 gains = {gL, gR, gL, gR, gL, gR, gL, gR};
    std::int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(src + i + 16), _MM_HINT_T0);
        VexilFloat8 a;
        VexilFloat8 b;
        std::memcpy(&a, src + i, sizeof a);
        std::memcpy(&b, src + i + 8, sizeof b);
        if constexpr (Scale) {
            a *= gains;
            b *= gains;
        }
        if constexpr (Add) {
            VexilFloat8 da;
            VexilFloat8 db;
            std::memcpy(&da, dst + i, sizeof da);
            std::memcpy(&db, dst + i + 8, sizeof db);
            a = da + a;
            b = db + b;
        }
        std::memcpy(dst + i, &a, sizeof a);
        std::memcpy(dst + i + 8, &b, sizeof b);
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

template <bool Add, bool Scale>
__attribute__((always_inline)) inline void gainLoop(float* dst, const float* src, float gL, float gR,
                                                    std::int32_t count) {
    if (count <= 0) {
        return;
    }
    vexilEnableFlushToZero();
    std::int32_t i = 0;
#if defined(VEXIL_VECTOR_SSE)
    i = vectorPart<Add, Scale>(dst, src, gL, gR, count);
#endif
    for (; i < count; ++i) {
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

template <bool Add>
__attribute__((always_inline)) inline void monoToStereo(float* dst, const float* src, float gL, float gR, std::int32_t frames) {
    if (frames <= 0) {
        return;
    }
    vexilEnableFlushToZero();
    std::int32_t i = 0;
#if defined(VEXIL_VECTOR_SSE)
    // Eight frames a step: each half of the eight sources spread to a pair
    // per frame (one AVX permute each in the AVX2 variant).
    const VexilFloat8 gains8 = {gL, gR, gL, gR, gL, gR, gL, gR};
    for (; i + 8 <= frames; i += 8) {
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

VEXIL_VECTOR_CLONES void ScaleCopySse(float* dst, const float* src, float g, std::int32_t count) {
    gainLoop<false, true>(dst, src, g, g, count);
}

VEXIL_VECTOR_CLONES void AddIntoSse(float* dst, const float* src, std::int32_t count) {
    gainLoop<true, false>(dst, src, 1.0f, 1.0f, count);
}

VEXIL_VECTOR_CLONES void ScaleAddIntoSse(float* dst, const float* src, float g, std::int32_t count) {
    gainLoop<true, true>(dst, src, g, g, count);
}

VEXIL_VECTOR_CLONES void ScaleCopyStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t count) {
    gainLoop<false, true>(dst, src, gL, gR, count);
}

VEXIL_VECTOR_CLONES void ScaleAddStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t count) {
    gainLoop<true, true>(dst, src, gL, gR, count);
}

VEXIL_VECTOR_CLONES void MonoToStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t frames) {
    monoToStereo<false>(dst, src, gL, gR, frames);
}

VEXIL_VECTOR_CLONES void MonoToStereoAddSse(float* dst, const float* src, float gL, float gR, std::int32_t frames) {
    monoToStereo<true>(dst, src, gL, gR, frames);
}
