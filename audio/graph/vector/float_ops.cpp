#include "audio/graph/vector/float_ops.h"

#include "audio/graph/vector/simd_state.h"

// The vector loops take two blocks of four floats a step, then single blocks,
// then the last 0 to 3 floats alone with the same gains. Unaligned loads cost
// nothing extra on aligned data, so the primitives accept any address.

namespace {

#if defined(VEXIL_VECTOR_SSE)
constexpr int kPrefetchFloats = 8;  // 32 bytes ahead

inline void prefetch(const float* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchFloats), _MM_HINT_T0);
}

// dst[i] = op(dst[i], src[i] * gain lane) over vectors; `gains` repeats with
// period 4, so a stereo pair (gL, gR, gL, gR) keeps its even/odd assignment.
template <bool Add, bool Scale>
std::int32_t vectorPart(float* dst, const float* src, __m128 gains, std::int32_t count) {
    std::int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        prefetch(src + i);
        if constexpr (Add) {
            prefetch(dst + i);
        }
        __m128 a = _mm_loadu_ps(src + i);
        __m128 b = _mm_loadu_ps(src + i + 4);
        if constexpr (Scale) {
            a = _mm_mul_ps(a, gains);
            b = _mm_mul_ps(b, gains);
        }
        if constexpr (Add) {
            a = _mm_add_ps(_mm_loadu_ps(dst + i), a);
            b = _mm_add_ps(_mm_loadu_ps(dst + i + 4), b);
        }
        _mm_storeu_ps(dst + i, a);
        _mm_storeu_ps(dst + i + 4, b);
    }
    for (; i + 4 <= count; i += 4) {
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

template <bool Add, bool Scale>
void gainLoop(float* dst, const float* src, float gL, float gR, std::int32_t count) {
    if (count <= 0) {
        return;
    }
    vexilEnableFlushToZero();
    std::int32_t i = 0;
#if defined(VEXIL_VECTOR_SSE)
    i = vectorPart<Add, Scale>(dst, src, _mm_setr_ps(gL, gR, gL, gR), count);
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
void monoToStereo(float* dst, const float* src, float gL, float gR, std::int32_t frames) {
    if (frames <= 0) {
        return;
    }
    vexilEnableFlushToZero();
    std::int32_t i = 0;
#if defined(VEXIL_VECTOR_SSE)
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

void ScaleCopySse(float* dst, const float* src, float g, std::int32_t count) {
    gainLoop<false, true>(dst, src, g, g, count);
}

void AddIntoSse(float* dst, const float* src, std::int32_t count) {
    gainLoop<true, false>(dst, src, 1.0f, 1.0f, count);
}

void ScaleAddIntoSse(float* dst, const float* src, float g, std::int32_t count) {
    gainLoop<true, true>(dst, src, g, g, count);
}

void ScaleCopyStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t count) {
    gainLoop<false, true>(dst, src, gL, gR, count);
}

void ScaleAddStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t count) {
    gainLoop<true, true>(dst, src, gL, gR, count);
}

void MonoToStereoSse(float* dst, const float* src, float gL, float gR, std::int32_t frames) {
    monoToStereo<false>(dst, src, gL, gR, frames);
}

void MonoToStereoAddSse(float* dst, const float* src, float gL, float gR, std::int32_t frames) {
    monoToStereo<true>(dst, src, gL, gR, frames);
}
