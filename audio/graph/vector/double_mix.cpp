#include "audio/graph/vector/double_mix.h"

#include <cstddef>
#include <cstring>

#include "audio/graph/vector/cpu_features.h"

#if defined(__x86_64__) && defined(__GNUC__)
// Some compilers warn inside their own AVX-512 conversion intrinsics (the
// unused pass-through operand they leave undefined).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define VEXIL_DOUBLE_MIX_AVX2 1
#endif

// Eight doubles a value in AVX-512 registers, or four in AVX registers where
// the processor has AVX2 (picked at run time), else the compiler's generic
// vectors on the baseline instruction set. The arithmetic is lane-wise, so either gives the plain
// loop's results; the multiply and the add stay two operations (the build
// does not contract them, and neither form uses a fused multiply-add).

namespace {

using Byte = unsigned char;
typedef double VexilDouble4 __attribute__((vector_size(32)));
typedef float VexilFloat4 __attribute__((vector_size(16)));
typedef short VexilShort4 __attribute__((vector_size(8)));
typedef int VexilInt4 __attribute__((vector_size(16)));

// Four samples from `p` as doubles (16-bit samples keep their integer values).
template <bool Int16>
__attribute__((always_inline)) inline void load4(VexilDouble4& out, const Byte* p) {
    if constexpr (Int16) {
        // Through 32-bit integers: one widening and one exact conversion
        // instruction, where a direct conversion goes sample by sample.
        VexilShort4 v;
        std::memcpy(&v, p, sizeof v);
        out = __builtin_convertvector(__builtin_convertvector(v, VexilInt4), VexilDouble4);
    } else {
        VexilFloat4 v;
        std::memcpy(&v, p, sizeof v);
        out = __builtin_convertvector(v, VexilDouble4);
    }
}

// Stores four products, added to what the destination holds when
// accumulating; one rounding to float each.
template <bool Overwrite>
__attribute__((always_inline)) inline void put4(float* d, const VexilDouble4& y) {
    VexilDouble4 sum = y;
    if constexpr (!Overwrite) {
        VexilFloat4 old;
        std::memcpy(&old, d, sizeof old);
        sum = __builtin_convertvector(old, VexilDouble4) + y;
    }
    const VexilFloat4 out = __builtin_convertvector(sum, VexilFloat4);
    std::memcpy(d, &out, sizeof out);
}

template <bool Int16, int SrcCh, int DstCh, bool Overwrite>
__attribute__((always_inline)) inline std::uint32_t mixGroups(const DoubleMixJob& job) {
    constexpr std::size_t kBytes = Int16 ? 2 : 4;
    constexpr std::size_t kGroup = 8;  // frames a step
    const std::size_t groups = job.frames / kGroup;
    const auto* s = static_cast<const Byte*>(job.src);
    float* d = job.dst;
    const double right = SrcCh == 1 && DstCh == 1 ? job.gain0 : job.gain1;
    const VexilDouble4 g = {job.gain0, right, job.gain0, right};
    for (std::size_t k = 0; k < groups; ++k, s += kGroup * SrcCh * kBytes, d += kGroup * DstCh) {
        if constexpr (SrcCh == DstCh) {
            for (int q = 0; q < 2 * SrcCh; ++q) {
                VexilDouble4 x;
                load4<Int16>(x, s + 4 * q * kBytes);
                put4<Overwrite>(d + 4 * q, x * g);
            }
        } else {
            static_assert(SrcCh == 1 && DstCh == 2);
            for (int q = 0; q < 2; ++q) {
                VexilDouble4 x;
                load4<Int16>(x, s + 4 * q * kBytes);
                const VexilDouble4 lo = __builtin_shufflevector(x, x, 0, 0, 1, 1);
                const VexilDouble4 hi = __builtin_shufflevector(x, x, 2, 2, 3, 3);
                put4<Overwrite>(d + 8 * q, lo * g);
                put4<Overwrite>(d + 8 * q + 4, hi * g);
            }
        }
    }
    return static_cast<std::uint32_t>(groups * kGroup);
}

// Calls Form::run<Int16, SrcCh, DstCh, Overwrite> for the job; 0 for stereo
// into mono.
template <class Form>
std::uint32_t dispatch(const DoubleMixJob& job) {
    const auto byLayout = [&job]<bool Int16, bool Overwrite>() -> std::uint32_t {
        if (job.srcChannels == 2 && job.dstChannels == 2) {
            return Form::template run<Int16, 2, 2, Overwrite>(job);
        }
        if (job.srcChannels != 2 && job.dstChannels == 2) {
            return Form::template run<Int16, 1, 2, Overwrite>(job);
        }
        if (job.srcChannels != 2 && job.dstChannels != 2) {
            return Form::template run<Int16, 1, 1, Overwrite>(job);
        }
        return 0;
    };
    if (job.int16) {
        return job.overwrite ? byLayout.template operator()<true, true>()
                             : byLayout.template operator()<true, false>();
    }
    return job.overwrite ? byLayout.template operator()<false, true>()
                         : byLayout.template operator()<false, false>();
}

struct BaselineForm {
    template <bool Int16, int SrcCh, int DstCh, bool Overwrite>
    static std::uint32_t run(const DoubleMixJob& job) {
        return mixGroups<Int16, SrcCh, DstCh, Overwrite>(job);
    }
};

#if defined(VEXIL_DOUBLE_MIX_AVX2)
// The AVX2 form in intrinsics: the compiler's generic vectors load and
// convert four floats in two halves, which halved the speed.
template <bool Int16>
__attribute__((target("avx2"), always_inline)) inline __m256d avxLoad4(const Byte* p) {
    if constexpr (Int16) {
        return _mm256_cvtepi32_pd(
            _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    } else {
        return _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(p)));
    }
}

template <bool Overwrite>
__attribute__((target("avx2"), always_inline)) inline void avxPut4(float* d, __m256d y) {
    if constexpr (!Overwrite) {
        y = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(d)), y);
    }
    _mm_storeu_ps(d, _mm256_cvtpd_ps(y));
}

template <bool Int16, int SrcCh, int DstCh, bool Overwrite>
__attribute__((target("avx2"))) std::uint32_t avxGroups(const DoubleMixJob& job) {
    constexpr std::size_t kBytes = Int16 ? 2 : 4;
    constexpr std::size_t kGroup = 8;
    const std::size_t groups = job.frames / kGroup;
    const auto* s = static_cast<const Byte*>(job.src);
    float* d = job.dst;
    const double right = SrcCh == 1 && DstCh == 1 ? job.gain0 : job.gain1;
    const __m128d pair = _mm_setr_pd(job.gain0, right);
    const __m256d g = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair), pair, 1);
    for (std::size_t k = 0; k < groups; ++k, s += kGroup * SrcCh * kBytes, d += kGroup * DstCh) {
        if constexpr (SrcCh == DstCh) {
            for (int q = 0; q < 2 * SrcCh; ++q) {
                avxPut4<Overwrite>(d + 4 * q, _mm256_mul_pd(avxLoad4<Int16>(s + 4 * q * kBytes), g));
            }
        } else {
            for (int q = 0; q < 2; ++q) {
                const __m256d x = avxLoad4<Int16>(s + 4 * q * kBytes);
                avxPut4<Overwrite>(d + 8 * q, _mm256_mul_pd(_mm256_permute4x64_pd(x, 0x50), g));
                avxPut4<Overwrite>(d + 8 * q + 4,
                                   _mm256_mul_pd(_mm256_permute4x64_pd(x, 0xFA), g));
            }
        }
    }
    return static_cast<std::uint32_t>(groups * kGroup);
}

struct Avx2Form {
    template <bool Int16, int SrcCh, int DstCh, bool Overwrite>
    static std::uint32_t run(const DoubleMixJob& job) {
        return avxGroups<Int16, SrcCh, DstCh, Overwrite>(job);
    }
};

// The AVX-512 form: eight doubles a register, so a group of eight frames is
// one value per channel. The conversions, not the arithmetic, set the pace
// (each widening or narrowing is two operations on the vector ports), and a
// register twice as wide halves their count.
template <bool Int16>
__attribute__((target("avx512f"), always_inline)) inline __m512d avx512Load8(const Byte* p) {
    if constexpr (Int16) {
        return _mm512_cvtepi32_pd(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    } else {
        return _mm512_cvtps_pd(_mm256_loadu_ps(reinterpret_cast<const float*>(p)));
    }
}

template <bool Overwrite>
__attribute__((target("avx512f"), always_inline)) inline void avx512Put8(float* d, __m512d y) {
    if constexpr (!Overwrite) {
        y = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(d)), y);
    }
    _mm256_storeu_ps(d, _mm512_cvtpd_ps(y));
}

// The pair (a, b) repeated across the register from one 16-byte lane: built
// from eight scalars, the gains went through the stack and the first product
// waited for a load that no store could forward. (The broadcast's own body
// leaves a pass-through operand undefined, which the compiler warns about.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f"), always_inline)) inline __m512d avx512Pairs(double a, double b) {
    return _mm512_castps_pd(_mm512_broadcast_f32x4(_mm_castpd_ps(_mm_setr_pd(a, b))));
}
#pragma GCC diagnostic pop

template <bool Int16, int SrcCh, int DstCh, bool Overwrite>
__attribute__((target("avx512f"))) std::uint32_t avx512Groups(const DoubleMixJob& job) {
    constexpr std::size_t kBytes = Int16 ? 2 : 4;
    constexpr std::size_t kGroup = 8;
    const std::size_t groups = job.frames / kGroup;
    const auto* s = static_cast<const Byte*>(job.src);
    float* d = job.dst;
    const double right = SrcCh == 1 && DstCh == 1 ? job.gain0 : job.gain1;
    const __m512d g = avx512Pairs(job.gain0, right);
    const __m512i lowHalf = _mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3);
    const __m512i highHalf = _mm512_setr_epi64(4, 4, 5, 5, 6, 6, 7, 7);
    for (std::size_t k = 0; k < groups; ++k, s += kGroup * SrcCh * kBytes, d += kGroup * DstCh) {
        if constexpr (SrcCh == DstCh) {
            for (int q = 0; q < SrcCh; ++q) {
                avx512Put8<Overwrite>(d + 8 * q, _mm512_mul_pd(avx512Load8<Int16>(s + 8 * q * kBytes), g));
            }
        } else {
            const __m512d x = avx512Load8<Int16>(s);
            avx512Put8<Overwrite>(d, _mm512_mul_pd(_mm512_permutexvar_pd(lowHalf, x), g));
            avx512Put8<Overwrite>(d + 8, _mm512_mul_pd(_mm512_permutexvar_pd(highHalf, x), g));
        }
    }
    return static_cast<std::uint32_t>(groups * kGroup);
}

struct Avx512Form {
    template <bool Int16, int SrcCh, int DstCh, bool Overwrite>
    static std::uint32_t run(const DoubleMixJob& job) {
        return avx512Groups<Int16, SrcCh, DstCh, Overwrite>(job);
    }
};

// A ramp's gains of four frames as one register (left, right per frame),
// the running sums advanced one frame at a time.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f"), always_inline)) inline __m512d avx512RampGains(__m128d& gain, __m128d& step,
                                                                               __m128d curve) {
    __m128d g[4];
    for (auto& frame : g) {
        frame = gain;
        gain = _mm_add_pd(gain, step);
        step = _mm_add_pd(step, curve);
    }
    const __m256d low = _mm256_insertf128_pd(_mm256_castpd128_pd256(g[0]), g[1], 1);
    const __m256d high = _mm256_insertf128_pd(_mm256_castpd128_pd256(g[2]), g[3], 1);
    return _mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1);
}
#pragma GCC diagnostic pop

template <bool Int16, int SrcCh, bool Overwrite>
__attribute__((target("avx512f"))) std::uint32_t avx512Ramp(DoubleRampJob& job) {
    constexpr std::size_t kBytes = Int16 ? 2 : 4;
    constexpr std::size_t kGroup = 4;
    const std::size_t groups = job.frames / kGroup;
    const auto* s = static_cast<const Byte*>(job.src);
    float* d = job.dst;
    __m128d gain = _mm_loadu_pd(job.gain);
    __m128d step = _mm_loadu_pd(job.step);
    const __m128d curve = _mm_loadu_pd(job.curve);
    const __m512i spread = _mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3);
    for (std::size_t k = 0; k < groups; ++k, s += kGroup * SrcCh * kBytes, d += 2 * kGroup) {
        const __m512d g = avx512RampGains(gain, step, curve);
        __m512d x;
        if constexpr (SrcCh == 2) {
            x = avx512Load8<Int16>(s);
        } else {
            x = _mm512_permutexvar_pd(spread, _mm512_castpd256_pd512(avxLoad4<Int16>(s)));
        }
        avx512Put8<Overwrite>(d, _mm512_mul_pd(x, g));
    }
    _mm_storeu_pd(job.gain, gain);
    _mm_storeu_pd(job.step, step);
    return static_cast<std::uint32_t>(groups * kGroup);
}

// The widest form the processor runs, asked once.
DoubleMixForm widestForm() {
    static const DoubleMixForm form = HasAvx512Support() != 0 ? kDoubleMixAvx512
                                      : HasAvx2Support() != 0 ? kDoubleMixAvx2
                                                              : kDoubleMixBaseline;
    return form;
}
#endif

}  // namespace

std::uint32_t MixConstantDouble(const DoubleMixJob& job) {
#if defined(VEXIL_DOUBLE_MIX_AVX2)
    switch (widestForm()) {
        case kDoubleMixAvx512: return dispatch<Avx512Form>(job);
        case kDoubleMixAvx2: return dispatch<Avx2Form>(job);
        case kDoubleMixBaseline: break;
    }
#endif
    return dispatch<BaselineForm>(job);
}

std::uint32_t MixRampDouble(DoubleRampJob& job) {
#if defined(VEXIL_DOUBLE_MIX_AVX2)
    if (widestForm() == kDoubleMixAvx512) {
        const bool stereo = job.srcChannels == 2;
        if (job.int16) {
            return stereo ? (job.overwrite ? avx512Ramp<true, 2, true>(job) : avx512Ramp<true, 2, false>(job))
                          : (job.overwrite ? avx512Ramp<true, 1, true>(job) : avx512Ramp<true, 1, false>(job));
        }
        return stereo ? (job.overwrite ? avx512Ramp<false, 2, true>(job) : avx512Ramp<false, 2, false>(job))
                      : (job.overwrite ? avx512Ramp<false, 1, true>(job) : avx512Ramp<false, 1, false>(job));
    }
#endif
    return 0;
}

std::uint32_t MixConstantDoubleForm(const DoubleMixJob& job, DoubleMixForm form) {
#if defined(VEXIL_DOUBLE_MIX_AVX2)
    if (form >= kDoubleMixAvx512 && HasAvx512Support() != 0) {
        return dispatch<Avx512Form>(job);
    }
    if (form >= kDoubleMixAvx2 && HasAvx2Support() != 0) {
        return dispatch<Avx2Form>(job);
    }
#endif
    return dispatch<BaselineForm>(job);
}
