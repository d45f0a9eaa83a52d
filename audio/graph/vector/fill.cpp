#include "audio/graph/vector/fill.h"

#include <bit>

#include "audio/graph/vector/cpu_features.h"
#include "audio/graph/vector/simd_state.h"

namespace {

template <class T>
void fillAlternating(T* dst, T first, T second, std::int32_t count) {
    if (count <= 0) {
        return;
    }
    const std::int32_t pairs = count / 2;
    for (std::int32_t j = 0; j < pairs; ++j) {
        dst[2 * j] = first;
        dst[2 * j + 1] = second;
    }
    if (count & 1) {
        dst[count - 1] = first;
    }
}

// Works on the bit patterns, so a NaN payload survives the vector stores.
void fillWordsVector(std::uint32_t* dst, std::uint32_t low, std::uint32_t high,
                     std::int32_t count) {
    if (count <= 0) {
        return;
    }
    vexilEnableFlushToZero();
    std::int32_t i = 0;
#if defined(VEXIL_VECTOR_SSE)
    const __m128i pattern = _mm_setr_epi32(static_cast<int>(low), static_cast<int>(high),
                                           static_cast<int>(low), static_cast<int>(high));
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), pattern);
    }
#endif
    fillAlternating(dst + i, low, high, count - i);
}

}  // namespace

void FillPair(float* dst, float a, float b, std::int32_t count) {
    fillAlternating(dst, a, b, count);
}

void FillPairSse(float* dst, float a, float b, std::int32_t count) {
    fillWordsVector(reinterpret_cast<std::uint32_t*>(dst), std::bit_cast<std::uint32_t>(a),
                    std::bit_cast<std::uint32_t>(b), count);
}

void FillWords(std::uint32_t* dst, std::uint32_t low, std::uint32_t high, std::int32_t count) {
    if (HasSimdSupport() != 0 && (reinterpret_cast<std::uintptr_t>(dst) & 15u) == 0) {
        fillWordsVector(dst, low, high, count);
    } else {
        fillAlternating(dst, low, high, count);
    }
}
