#include "audio/graph/vector/fast_copy.h"

#include <climits>
#include <cstring>

#include "audio/graph/vector/cpu_features.h"
#include "audio/graph/vector/simd_state.h"

namespace {

using Byte = unsigned char;

constexpr std::int32_t kBlock = 64;
constexpr std::int32_t kStreamFromBlocks = 1024;    // 64 KB
constexpr std::int32_t kTouchFromBlocks = 3152;     // 201,728 bytes
constexpr std::int32_t kChunkBlocks = 128;          // 8 KB

void copyDwordsThenBytes(Byte* d, const Byte* s, std::int32_t bytes) {
    const std::int32_t words = bytes / 4;
    for (std::int32_t i = 0; i < words; ++i) {
        std::uint32_t w;
        std::memcpy(&w, s + 4 * i, 4);
        std::memcpy(d + 4 * i, &w, 4);
    }
    for (std::int32_t i = 4 * words; i < bytes; ++i) {
        d[i] = s[i];
    }
}

#if defined(VEXIL_VECTOR_SSE)
// No software prefetch: the processor's own stream detection fetches these
// sequential blocks earlier than a hint a few lines ahead would.
inline void copyBlockCached(Byte* d, const Byte* s) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), e);
}

// Non-temporal stores need a 16-byte aligned destination; a destination the
// alignment step left unaligned (32-64 KB) keeps ordinary stores.
inline void copyBlockStreamed(Byte* d, const Byte* s, bool aligned) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
    if (aligned) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
}
#endif

}  // namespace

void CopyFloats(float* dst, const float* src, std::int32_t count) {
    if (count > 0) {
        std::memcpy(dst, src, static_cast<std::size_t>(count) * sizeof(float));
    }
}

void* FastCopy(void* dst, const void* src, std::int32_t bytes) {
    if (bytes <= 0) {
        return dst;
    }
    auto* d = static_cast<Byte*>(dst);
    const auto* s = static_cast<const Byte*>(src);
    if (bytes < kBlock) {
        copyDwordsThenBytes(d, s, bytes);
        return dst;
    }
#if defined(VEXIL_VECTOR_SSE)
    std::int32_t n = bytes;
    if (n <= 32768 || n > 65536) {
        // Align the destination for the streaming stores.
        const auto lead = static_cast<std::int32_t>((16 - (reinterpret_cast<std::uintptr_t>(d) & 15u)) & 15u);
        for (std::int32_t i = 0; i < lead; ++i) {
            d[i] = s[i];
        }
        d += lead;
        s += lead;
        n -= lead;
    }
    std::int32_t blocks = n / kBlock;
    const bool aligned = (reinterpret_cast<std::uintptr_t>(d) & 15u) == 0;
    if (blocks < kStreamFromBlocks) {
        for (std::int32_t b = 0; b < blocks; ++b, d += kBlock, s += kBlock) {
            copyBlockCached(d, s);
        }
    } else {
        if (blocks >= kTouchFromBlocks) {
            while (blocks >= kChunkBlocks) {
                // Bring the chunk in first, one read a line, walking back.
                volatile Byte sink = 0;
                for (std::int32_t line = kChunkBlocks - 1; line >= 0; --line) {
                    sink = static_cast<Byte>(sink + s[line * kBlock]);
                }
                for (std::int32_t b = 0; b < kChunkBlocks; ++b, d += kBlock, s += kBlock) {
                    copyBlockStreamed(d, s, aligned);
                }
                blocks -= kChunkBlocks;
            }
        }
        for (; blocks > 0; --blocks, d += kBlock, s += kBlock) {
            copyBlockStreamed(d, s, aligned);
        }
        _mm_sfence();
    }
    copyDwordsThenBytes(d, s, n % kBlock);
#else
    std::memcpy(d, s, static_cast<std::size_t>(bytes));
#endif
    return dst;
}

void CopyWords(void* dst, const void* src, std::int32_t count) {
    if (count <= 0) {
        return;
    }
    if (HasSimdSupport() != 0 && count <= INT32_MAX / 4) {
        FastCopy(dst, src, count * 4);
        return;
    }
    std::memcpy(dst, src, static_cast<std::size_t>(count) * 4);
}
