#include "audio/graph/vector/fast_copy.h"

#include <climits>
#include <cstring>

#include "audio/graph/vector/cpu_features.h"
#include "audio/graph/vector/simd_state.h"

namespace {

using Byte = unsigned char;

constexpr std::int32_t kBlock = 64;
// From here on the stores bypass the cache. Below it a cached copy wins (an
// 8 MB copy ran at twice the speed of the streamed one): source and
// destination still fit a server's last-level cache together, and a streamed
// destination would have to come back from memory when it is read.
constexpr std::int32_t kStreamFromBytes = 16 << 20;
constexpr std::int32_t kChunkBlocks = 128;  // 8 KB

#if defined(VEXIL_VECTOR_SSE)
// Thirty-two bytes as one value: one AVX register in the AVX2 variant, two
// SSE registers in the baseline one.
typedef Byte VexilBytes32 __attribute__((vector_size(32)));

// 64 bytes or more through the cache. The first and last 32 bytes go
// unaligned (read before anything is written); the loop between them stores
// to 32-byte aligned addresses, so no store splits a cache line. Bytes in
// both parts are written twice with the same value, which is harmless as the
// blocks do not overlap.
VEXIL_VECTOR_CLONES void copyCached(Byte* d, const Byte* s, std::size_t n) {
    VexilBytes32 head;
    VexilBytes32 tail;
    std::memcpy(&head, s, 32);
    std::memcpy(&tail, s + n - 32, 32);
    const std::size_t skip = 32 - (reinterpret_cast<std::uintptr_t>(d) & 31u);
    Byte* dd = d + skip;
    const Byte* ss = s + skip;
    std::size_t left = n - skip;
    for (; left >= 128; left -= 128, dd += 128, ss += 128) {
        VexilBytes32 a;
        VexilBytes32 b;
        VexilBytes32 c;
        VexilBytes32 e;
        std::memcpy(&a, ss, 32);
        std::memcpy(&b, ss + 32, 32);
        std::memcpy(&c, ss + 64, 32);
        std::memcpy(&e, ss + 96, 32);
        std::memcpy(dd, &a, 32);
        std::memcpy(dd + 32, &b, 32);
        std::memcpy(dd + 64, &c, 32);
        std::memcpy(dd + 96, &e, 32);
    }
    for (; left >= 32; left -= 32, dd += 32, ss += 32) {
        VexilBytes32 v;
        std::memcpy(&v, ss, 32);
        std::memcpy(dd, &v, 32);
    }
    std::memcpy(d, &head, 32);
    std::memcpy(d + n - 32, &tail, 32);
}

// A block past the caches: 16-byte aligned non-temporal stores, the source
// brought in a chunk of 8 KB at a time (one read a line, walking back) ahead
// of the stores. Returns the bytes copied (whole 64-byte blocks).
std::size_t copyStreamed(Byte* d, const Byte* s, std::size_t n) {
    std::size_t blocks = n / kBlock;
    const std::size_t done = blocks * kBlock;
    while (blocks > 0) {
        const std::size_t chunk = blocks < kChunkBlocks ? blocks : kChunkBlocks;
        volatile Byte sink = 0;
        for (std::size_t line = chunk; line-- > 0;) {
            sink = static_cast<Byte>(sink + s[line * kBlock]);
        }
        for (std::size_t b = 0; b < chunk; ++b, d += kBlock, s += kBlock) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
            const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
            const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), v0);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), v1);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), v2);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), v3);
        }
        blocks -= chunk;
    }
    _mm_sfence();
    return done;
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
    auto n = static_cast<std::size_t>(bytes);
#if defined(VEXIL_VECTOR_SSE)
    // Small copies are the C library's (it has the shortest path for them).
    // From a few kilobytes on the library moves bytes with a string
    // instruction, which runs several times slower than a vector loop on some
    // processors (seven times at 64 KB on the one these figures came from).
    if (bytes < kBlock) {
        std::memcpy(d, s, n);
    } else if (bytes < kStreamFromBytes) {
        copyCached(d, s, n);
    } else {
        const auto lead = (16 - (reinterpret_cast<std::uintptr_t>(d) & 15u)) & 15u;
        std::memcpy(d, s, lead);
        d += lead;
        s += lead;
        n -= lead;
        const std::size_t done = copyStreamed(d, s, n);
        std::memcpy(d + done, s + done, n - done);
    }
#else
    std::memcpy(d, s, n);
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
