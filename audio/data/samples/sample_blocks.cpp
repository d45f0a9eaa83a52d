#include "audio/data/samples/sample_blocks.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The kernels are compiled twice on x86-64, for the baseline and for AVX2;
// the loader picks the variant the processor runs. Sanitizer builds keep the
// baseline alone: the loader's variant choice runs before their runtime is up.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEXIL_SAMPLE_KERNEL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXIL_SAMPLE_KERNEL_SANITIZED 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VEXIL_SAMPLE_KERNEL_SANITIZED)
#define VEXIL_SAMPLE_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define VEXIL_SAMPLE_KERNEL
#endif

namespace {

using Byte = unsigned char;

// Loads and stores through memcpy: the kernels reinterpret the same memory as
// another sample type (in place) and meet unaligned packed data; fixed-size
// memcpy compiles to plain moves.
template <class T>
T load(const Byte* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void store(Byte* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

std::int32_t load24(const Byte* p) {
    const std::uint32_t u =
        std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    return static_cast<std::int32_t>(u << 8) >> 8;
}

void store24(Byte* p, std::uint32_t v) {
    p[0] = static_cast<Byte>(v);
    p[1] = static_cast<Byte>(v >> 8);
    p[2] = static_cast<Byte>(v >> 16);
}

// Limits to [lo, hi] first, then rounds to nearest with ties to even. Adding
// and taking away 1.5 x 2^52 rounds a double of this range in the default
// rounding mode without a library call (exact IEEE arithmetic keeps the pair
// from being folded); NaN fails both comparisons and gives 0.
std::int32_t roundClamped(double v, double lo, double hi) {
    if (v >= hi) {
        return static_cast<std::int32_t>(hi);
    }
    if (v <= lo) {
        return static_cast<std::int32_t>(lo);
    }
    if (!(v == v)) {
        return 0;
    }
    constexpr double kRoundMagic = 6755399441055744.0;
    return static_cast<std::int32_t>((v + kRoundMagic) - kRoundMagic);
}

// Growing in-place kernels on 16-bit samples work in chunks through a small
// local copy of each chunk's source: the loop over the chunk then reads memory
// that cannot alias the destination, so it vectorises. The chunks go from the
// end backwards, so a chunk's wider output only covers source items already
// copied. (The 24- and 32-bit forms gain nothing from it.)
constexpr std::int32_t kChunkItems = 64;

template <std::size_t InBytes, std::size_t OutBytes, class Convert>
void backwardsInChunks(Byte* dst, const Byte* src, std::int32_t count, Convert convert) {
    Byte local[kChunkItems * InBytes];
    for (std::int32_t end = count; end > 0;) {
        const std::int32_t start = end > kChunkItems ? end - kChunkItems : 0;
        const std::int32_t n = end - start;
        std::memcpy(local, src + std::ptrdiff_t{start} * InBytes, n * InBytes);
        Byte* out = dst + std::ptrdiff_t{start} * OutBytes;
        for (std::int32_t i = 0; i < n; ++i) {
            convert(out + i * OutBytes, local + i * InBytes);
        }
        end = start;
    }
}

// The shared shape of the float-to-integer packers: `write` stores one clamped
// value at a byte address.
template <std::size_t Bytes, class Write>
void floatToPacked(void* dst, const float* src, std::int32_t count, double scale,
                   std::int32_t channels, std::int32_t stride, Write write) {
    if (count <= 0) {
        return;
    }
    Byte* d = static_cast<Byte*>(dst);
    if (channels != 1 && stride != static_cast<std::int32_t>(Bytes) * channels) {
        const std::int32_t frames = count / 2;
        for (std::int32_t f = 0; f < frames; ++f) {
            write(d, src[2 * f] * scale);
            write(d + Bytes, src[2 * f + 1] * scale);
            d += stride;
        }
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        write(d + i * Bytes, src[i] * scale);
    }
}

template <std::size_t Bytes>
void zeroStrided(void* dst, std::int32_t count, std::int32_t stride) {
    Byte* d = static_cast<Byte*>(dst);
    for (std::int32_t i = 0; i < count; ++i) {
        std::memset(d + std::ptrdiff_t{i} * stride, 0, Bytes);
    }
}

template <std::size_t Bytes>
void gatherStrided(void* dst, const void* src, std::int32_t count, std::int32_t stride) {
    Byte* d = static_cast<Byte*>(dst);
    const Byte* s = static_cast<const Byte*>(src);
    for (std::int32_t i = 0; i < count; ++i) {
        std::memcpy(d + i * Bytes, s + std::ptrdiff_t{i} * stride, Bytes);
    }
}

template <std::size_t Bytes>
void splitStereo(const void* src, void* left, void* right, std::int32_t frames) {
    const Byte* s = static_cast<const Byte*>(src);
    Byte* l = static_cast<Byte*>(left);
    Byte* r = static_cast<Byte*>(right);
    for (std::int32_t f = 0; f < frames; ++f) {
        std::memcpy(l + f * Bytes, s + 2 * f * Bytes, Bytes);
        std::memcpy(r + f * Bytes, s + (2 * f + 1) * Bytes, Bytes);
    }
}

template <std::size_t Bytes>
void reverseFrames(void* dst, const void* src, std::int32_t frames) {
    Byte* d = static_cast<Byte*>(dst) + std::ptrdiff_t{frames} * Bytes;
    const Byte* s = static_cast<const Byte*>(src);
    for (std::int32_t f = 0; f < frames; ++f) {
        d -= Bytes;
        std::memcpy(d, s + f * Bytes, Bytes);
    }
}

std::int32_t bytesOf(std::int32_t bits) {
    return (bits + 7) / 8;
}

}  // namespace

VEXIL_SAMPLE_KERNEL void UInt8ToFloatBlock(float* dst, const void* src, std::int32_t count,
                                           double scale) {
    const Byte* s = static_cast<const Byte*>(src);
    const double offset = 1.0 / scale;
    for (std::int32_t i = 0; i < count; ++i) {
        dst[i] = static_cast<float>((s[i] - offset) * scale);
    }
}

VEXIL_SAMPLE_KERNEL void Int16ToFloatBlock(float* dst, const void* src, std::int32_t count,
                                           double scale) {
    backwardsInChunks<2, 4>(reinterpret_cast<Byte*>(dst), static_cast<const Byte*>(src), count,
                            [scale](Byte* out, const Byte* in) {
                                store(out, static_cast<float>(load<std::int16_t>(in) * scale));
                            });
}

namespace {

// Whether `scale` is a power of two whose product with any 24-bit value is a
// normal float: that product is then exact in float as it is in double.
bool IsPowerOfTwoFor24Bits(double scale) {
    int exponent = 0;
    return std::frexp(scale, &exponent) == 0.5 && exponent > -100 && exponent < 100;
}

// The four packed 24-bit values of the twelve bytes at `p` (all read first),
// each in the upper three bytes of a 32-bit word, from three 32-bit loads.
struct Words24 {
    std::uint32_t word[4];
};

inline Words24 load24Group(const Byte* p) {
    const auto w0 = load<std::uint32_t>(p);
    const auto w1 = load<std::uint32_t>(p + 4);
    const auto w2 = load<std::uint32_t>(p + 8);
    return {{w0 << 8, ((w0 >> 24) | (w1 << 8)) << 8, ((w1 >> 16) | (w2 << 16)) << 8, w2 & 0xFFFFFF00u}};
}

#if defined(__SSE2__)
// Four packed samples at `p` as floats times `factors`, stored at `d`.
inline void widen24Group(Byte* d, const Byte* p, __m128 factors) {
    const Words24 w = load24Group(p);
    const __m128i v = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w.word)), 8);
    _mm_storeu_ps(reinterpret_cast<float*>(d), _mm_mul_ps(_mm_cvtepi32_ps(v), factors));
}
#endif

}  // namespace

VEXIL_SAMPLE_KERNEL void Int24ToFloatBlock(float* dst, const void* src, std::int32_t count,
                                           double scale) {
    const Byte* s = static_cast<const Byte*>(src);
    Byte* d = reinterpret_cast<Byte*>(dst);
    std::int32_t i = count - 1;
#if defined(__SSE2__)
    if (count >= 4 && IsPowerOfTwoFor24Bits(scale)) {
        // Exact scales (the common 1 and 2^-23) in float, four samples at a
        // time. Separate buffers go from the front (from the back they took
        // about half as long again); a buffer that widens in place goes from
        // the end backwards, each group read whole before its wider output
        // covers source bytes of the groups after it.
        const float factor = static_cast<float>(scale);
        const __m128 factors = _mm_set1_ps(factor);
        const auto from = reinterpret_cast<std::uintptr_t>(s);
        const auto to = reinterpret_cast<std::uintptr_t>(d);
        const auto n = static_cast<std::uintptr_t>(count);
        std::int32_t k = 0;
        if (to >= from + 3 * n || to + 4 * n <= from) {
            for (; k + 4 <= count; k += 4) {
                widen24Group(d + 4 * k, s + 3 * k, factors);
            }
            for (; k < count; ++k) {
                store(d + 4 * k, static_cast<float>(load24(s + 3 * k)) * factor);
            }
            return;
        }
        for (; ((i + 1) & 3) != 0; --i) {
            store(d + 4 * i, static_cast<float>(load24(s + 3 * i)) * factor);
        }
        for (; i >= 3; i -= 4) {
            widen24Group(d + 4 * (i - 3), s + 3 * (i - 3), factors);
        }
        return;
    }
#endif
    for (; i >= 0; --i) {
        store(d + 4 * i, static_cast<float>(load24(s + 3 * i) * scale));
    }
}

VEXIL_SAMPLE_KERNEL void Int32ToFloatBlock(float* dst, const void* src, std::int32_t count,
                                           double scale) {
    const Byte* s = static_cast<const Byte*>(src);
    Byte* d = reinterpret_cast<Byte*>(dst);
    for (std::int32_t i = 0; i < count; ++i) {
        store(d + 4 * i, static_cast<float>(load<std::int32_t>(s + 4 * i) * scale));
    }
}

#if defined(__SSE2__)
// Whether `scale` is a power of two of at least 1 that a float holds: a float
// sample times it is then exact in float, as it is in double.
bool IsExactFloatScale(double scale) {
    int exponent = 0;
    return std::frexp(scale, &exponent) == 0.5 && exponent >= 1 && exponent < 120;
}

// The contiguous 16-bit form for such a scale, four samples at a time: NaN
// becomes 0, the value is limited to the 16-bit range, and the conversion
// rounds to nearest with ties to even, as roundClamped does. Answers how many
// samples it wrote (a multiple of eight); the caller does the rest.
std::int32_t floatToInt16Exact(Byte* d, const float* src, std::int32_t count, float scale) {
    const __m128 factor = _mm_set1_ps(scale);
    const __m128 lo = _mm_set1_ps(-32768.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    const auto convert = [&](const float* at) {
        const __m128 v = _mm_mul_ps(_mm_loadu_ps(at), factor);
        const __m128 known = _mm_and_ps(v, _mm_cmpord_ps(v, v));
        return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(known, lo), hi));
    };
    std::int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i packed = _mm_packs_epi32(convert(src + i), convert(src + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * std::ptrdiff_t{i}), packed);
    }
    return i;
}
#endif

VEXIL_SAMPLE_KERNEL void FloatToInt16Block(void* dst, const float* src, std::int32_t count,
                                           double scale, std::int32_t channels,
                                           std::int32_t stride) {
#if defined(__SSE2__)
    // The usual case (whole 16-bit frames, a scale of 2^15) in vector steps,
    // when the rounding mode is the default one that roundClamped assumes too.
    if (count >= 8 && (channels == 1 || stride == 2 * channels) && IsExactFloatScale(scale) &&
        (_mm_getcsr() & 0x6000u) == 0) {
        const std::int32_t done =
            floatToInt16Exact(static_cast<Byte*>(dst), src, count, static_cast<float>(scale));
        dst = static_cast<Byte*>(dst) + 2 * std::ptrdiff_t{done};
        src += done;
        count -= done;
        channels = 1;
        stride = 2;
    }
#endif
    floatToPacked<2>(dst, src, count, scale, channels, stride, [](Byte* p, double v) {
        store(p, static_cast<std::int16_t>(roundClamped(v, -32768.0, 32767.0)));
    });
}

VEXIL_SAMPLE_KERNEL void FloatToInt24Block(void* dst, const float* src, std::int32_t count,
                                           double scale, std::int32_t channels,
                                           std::int32_t stride) {
    floatToPacked<3>(dst, src, count, scale, channels, stride, [](Byte* p, double v) {
        store24(p, static_cast<std::uint32_t>(roundClamped(v, -8388608.0, 8388607.0)));
    });
}

VEXIL_SAMPLE_KERNEL void FloatTo24In32Block(void* dst, const float* src, std::int32_t count,
                                            double scale, std::int32_t channels,
                                            std::int32_t stride) {
    floatToPacked<4>(dst, src, count, scale, channels, stride,
                     [](Byte* p, double v) { store(p, roundClamped(v, -8388608.0, 8388607.0)); });
}

VEXIL_SAMPLE_KERNEL void ZeroStrided32(void* dst, std::int32_t count, std::int32_t stride) {
    zeroStrided<4>(dst, count, stride);
}
VEXIL_SAMPLE_KERNEL void ZeroStrided48(void* dst, std::int32_t count, std::int32_t stride) {
    zeroStrided<6>(dst, count, stride);
}
VEXIL_SAMPLE_KERNEL void ZeroStrided64(void* dst, std::int32_t count, std::int32_t stride) {
    zeroStrided<8>(dst, count, stride);
}

VEXIL_SAMPLE_KERNEL void GatherStrided32(void* dst, const void* src, std::int32_t count,
                                         std::int32_t stride) {
    gatherStrided<4>(dst, src, count, stride);
}
VEXIL_SAMPLE_KERNEL void GatherStrided48(void* dst, const void* src, std::int32_t count,
                                         std::int32_t stride) {
    gatherStrided<6>(dst, src, count, stride);
}
VEXIL_SAMPLE_KERNEL void GatherStrided64(void* dst, const void* src, std::int32_t count,
                                         std::int32_t stride) {
    gatherStrided<8>(dst, src, count, stride);
}

VEXIL_SAMPLE_KERNEL void SplitStereoToTwoPlanes(std::int32_t bits, const void* src, void* left,
                                                void* right, std::int32_t frames) {
    switch (bytesOf(bits)) {
        case 2:
            return splitStereo<2>(src, left, right, frames);
        case 3:
            return splitStereo<3>(src, left, right, frames);
        case 4:
            return splitStereo<4>(src, left, right, frames);
        default:
            return;
    }
}

VEXIL_SAMPLE_KERNEL void SplitStereoToPlanes(std::int32_t bits, const void* src, void* dst,
                                             std::int32_t frames, std::int32_t stride) {
    const std::int32_t bytes = bytesOf(bits);
    if (bytes < 2 || bytes > 4) {
        return;
    }
    const std::ptrdiff_t offset = std::ptrdiff_t{stride} * (bytes == 2 ? 2 : 4);
    SplitStereoToTwoPlanes(bits, src, dst, static_cast<Byte*>(dst) + offset, frames);
}

VEXIL_SAMPLE_KERNEL void InterleavePlanesToStereo(std::int32_t bits, void* dst, const void* left,
                                                  const void* right, std::int32_t frames) {
    Byte* d = static_cast<Byte*>(dst);
    const Byte* l = static_cast<const Byte*>(left);
    const Byte* r = static_cast<const Byte*>(right);
    const std::int32_t bytes = bytesOf(bits);
    if (bytes == 2) {
        for (std::int32_t f = 0; f < frames; ++f) {
            const std::uint32_t word = std::uint32_t{load<std::uint16_t>(l + 2 * f)} |
                                       (std::uint32_t{load<std::uint16_t>(r + 2 * f)} << 16);
            store(d + 4 * f, word);
        }
    } else if (bytes == 4) {
        for (std::int32_t f = 0; f < frames; ++f) {
            const std::uint64_t pair = std::uint64_t{load<std::uint32_t>(l + 4 * f)} |
                                       (std::uint64_t{load<std::uint32_t>(r + 4 * f)} << 32);
            store(d + 8 * f, pair);
        }
    }
}

VEXIL_SAMPLE_KERNEL void MixStereoToMonoInt(std::int32_t bits, const void* src, void* dst,
                                            std::int32_t frames) {
    const Byte* s = static_cast<const Byte*>(src);
    Byte* d = static_cast<Byte*>(dst);
    const std::int32_t bytes = bytesOf(bits);
    // (l + r) >> 1 without a wider sum: the halves plus the carry of the two
    // low bits, so the loops keep to lanes of the sample width.
    if (bytes == 2) {
        for (std::int32_t f = 0; f < frames; ++f) {
            const std::int16_t l = load<std::int16_t>(s + 4 * f);
            const std::int16_t r = load<std::int16_t>(s + 4 * f + 2);
            store(d + 2 * f, static_cast<std::int16_t>((l >> 1) + (r >> 1) + (l & r & 1)));
        }
    } else if (bytes == 4) {
        for (std::int32_t f = 0; f < frames; ++f) {
            const std::int32_t l = load<std::int32_t>(s + 8 * f);
            const std::int32_t r = load<std::int32_t>(s + 8 * f + 4);
            store(d + 4 * f, (l >> 1) + (r >> 1) + (l & r & 1));
        }
    }
}

VEXIL_SAMPLE_KERNEL void DuplicateMonoToStereoInt(std::int32_t bits, void* dst, const void* src,
                                                  std::int32_t frames) {
    const Byte* s = static_cast<const Byte*>(src);
    Byte* d = static_cast<Byte*>(dst);
    const std::int32_t bytes = bytesOf(bits);
    if (bytes == 2) {
        backwardsInChunks<2, 4>(d, s, frames, [](Byte* out, const Byte* in) {
            const std::uint32_t v = load<std::uint16_t>(in);
            store(out, v | (v << 16));
        });
    } else if (bytes == 4) {
        backwardsInChunks<4, 8>(d, s, frames, [](Byte* out, const Byte* in) {
            const std::uint64_t v = load<std::uint32_t>(in);
            store(out, v | (v << 32));
        });
    }
}

VEXIL_SAMPLE_KERNEL void Pack32To24Shifted(void* dst, const void* src, std::int32_t count,
                                           std::int32_t shift) {
    const unsigned bitsRight = static_cast<unsigned>(shift) & 31u;  // the processor's own masking
    const Byte* s = static_cast<const Byte*>(src);
    Byte* d = static_cast<Byte*>(dst);
    std::int32_t i = 0;
    // Four words into three at a time, each group read whole before it is
    // written, so that the block may shrink in place.
    for (; i + 4 <= count; i += 4) {
        const std::uint32_t a = load<std::uint32_t>(s + 4 * i) >> bitsRight;
        const std::uint32_t b = load<std::uint32_t>(s + 4 * i + 4) >> bitsRight;
        const std::uint32_t c = load<std::uint32_t>(s + 4 * i + 8) >> bitsRight;
        const std::uint32_t e = load<std::uint32_t>(s + 4 * i + 12) >> bitsRight;
        store(d + 3 * i, (a & 0xFFFFFFu) | (b << 24));
        store(d + 3 * i + 4, ((b >> 8) & 0xFFFFu) | (c << 16));
        store(d + 3 * i + 8, ((c >> 16) & 0xFFu) | (e << 8));
    }
    for (; i < count; ++i) {
        store24(d + 3 * i, load<std::uint32_t>(s + 4 * i) >> bitsRight);
    }
}

VEXIL_SAMPLE_KERNEL void Widen16BitSamplesInPlace(std::int32_t targetBits, void* buffer,
                                                  std::int32_t count) {
    Byte* b = static_cast<Byte*>(buffer);
    const std::int32_t bytes = bytesOf(targetBits);
    if (bytes == 3) {
        backwardsInChunks<2, 3>(b, b, count, [](Byte* out, const Byte* in) {
            store24(out, std::uint32_t{load<std::uint16_t>(in)} << 8);
        });
    } else if (bytes == 4) {
        backwardsInChunks<2, 4>(b, b, count, [](Byte* out, const Byte* in) {
            store(out, std::uint32_t{load<std::uint16_t>(in)} << 16);
        });
    }
}

VEXIL_SAMPLE_KERNEL void Widen24To32InPlace(void* buffer, std::int32_t count) {
    Byte* b = static_cast<Byte*>(buffer);
    std::int32_t i = count - 1;
    // The last count % 4 values alone, then groups of four from the end, each
    // read whole (three 32-bit loads) before its wider words cover source
    // bytes of the groups after it.
    for (; i >= 0 && ((i + 1) & 3) != 0; --i) {
        store(b + 4 * i, static_cast<std::uint32_t>(load24(b + 3 * i)) << 8);
    }
    for (; i >= 3; i -= 4) {
        const Words24 w = load24Group(b + 3 * (i - 3));
        std::memcpy(b + 4 * (i - 3), w.word, sizeof w.word);
    }
}

VEXIL_SAMPLE_KERNEL void ReverseFrames(std::int32_t frameBits, void* dst, const void* src,
                                       std::int32_t frames) {
    if (frames <= 0) {
        return;
    }
    switch (bytesOf(frameBits)) {
        case 2:
            return reverseFrames<2>(dst, src, frames);
        case 3:
            return reverseFrames<3>(dst, src, frames);
        case 4:
            return reverseFrames<4>(dst, src, frames);
        case 6:
            return reverseFrames<6>(dst, src, frames);
        case 8:
            return reverseFrames<8>(dst, src, frames);
        default:
            return;
    }
}
