#include "audio/graph/dsp/mix_kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "audio/data/samples/sample_blocks.h"
#include "audio/data/samples/zero_fill.h"
#include "audio/graph/vector/cpu_features.h"
#include "audio/graph/vector/double_mix.h"
#include "audio/graph/vector/float_loops.h"

namespace {

std::atomic<std::int32_t> g_enableSseMixing{kDefaultEnableSseMixing};
std::atomic<std::int32_t> g_dezipperUsec{kDefaultDezipperUsec};

constexpr double kSqrtHalf = 0.7071067811865476;
constexpr double kGainEpsilon = 1.1920928955078125e-07;  // 2^-23

using Byte = unsigned char;

enum class Width { k16, k24, kFloat };

// Sample i of the source as a double (16- and 24-bit samples keep their
// integer values). Loads go through memcpy: sources need not be aligned.
template <Width W>
inline double sampleAt(const Byte* src, std::size_t i) {
    if constexpr (W == Width::k16) {
        std::int16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        return v;
    } else if constexpr (W == Width::k24) {
        const Byte* p = src + 3 * i;
        const std::uint32_t u = static_cast<std::uint32_t>(p[0]) |
                                (static_cast<std::uint32_t>(p[1]) << 8) |
                                (static_cast<std::uint32_t>(p[2]) << 16);
        return static_cast<std::int32_t>(u << 8) >> 8;
    } else {
        float v;
        std::memcpy(&v, src + 4 * i, 4);
        return v;
    }
}

// Whether the processor reports SSE, asked once.
bool sseReported() {
    static const bool sse = HasSimdSupport() != 0;
    return sse;
}

__attribute__((always_inline)) inline bool simdAllowed(const void* src, const float* dst) {
    const auto both = reinterpret_cast<std::uintptr_t>(src) | reinterpret_cast<std::uintptr_t>(dst);
    return (both & 15u) == 0 && g_enableSseMixing.load(std::memory_order_relaxed) != 0 &&
           sseReported();
}

// Every kernel: per frame, scale each source sample by its channel's gain and
// store or add it (in double precision, one rounding to float per store);
// then gain += step and step += curve. Constant kernels skip the updates.
// Reached through the table only (the float constant-gain rows through
// their SIMD kernels below, when those cannot take the block).
template <Width W, int SrcCh, int DstCh, bool Overwrite, bool Ramp>
__attribute__((noinline)) void mixKernel(MixBlock& b) {
    std::size_t i = 0;
    if constexpr (!Ramp && W != Width::k24 && !(SrcCh == 2 && DstCh == 1)) {
        // Whole groups of eight frames in vector registers, the same
        // arithmetic; a shorter block is not worth the call.
        if (b.frames >= 8)
            i = MixConstantDouble({b.dst, b.src, b.frames, b.gain0, b.gain1, W == Width::k16,
                                  SrcCh, DstCh, Overwrite});
    }
    const auto* s = static_cast<const Byte*>(b.src);
    float* d = b.dst;
    const std::size_t n = b.frames;
    double g0 = b.gain0;
    double g1 = b.gain1;
    double s0 = b.step0;
    double s1 = b.step1;
    const double c0 = b.curve0;
    const double c1 = b.curve1;
    if constexpr (Ramp && W != Width::k24 && DstCh == 2) {
        // Whole groups of four frames in vector registers where the processor
        // has the wide form; the running sums stay one add after another.
        if (n >= 4) {
            DoubleRampJob job{d, s, b.frames, {g0, g1}, {s0, s1}, {c0, c1}, W == Width::k16, SrcCh, Overwrite};
            i = MixRampDouble(job);
            g0 = job.gain[0];
            g1 = job.gain[1];
            s0 = job.step[0];
            s1 = job.step[1];
        }
    }
    for (; i < n; ++i) {
        if constexpr (SrcCh == 1 && DstCh == 1) {
            const double y = sampleAt<W>(s, i) * g0;
            d[i] = static_cast<float>(Overwrite ? y : d[i] + y);
        } else if constexpr (SrcCh == 1 && DstCh == 2) {
            const double x = sampleAt<W>(s, i);
            const double l = x * g0;
            const double r = x * g1;
            d[2 * i] = static_cast<float>(Overwrite ? l : d[2 * i] + l);
            d[2 * i + 1] = static_cast<float>(Overwrite ? r : d[2 * i + 1] + r);
        } else if constexpr (SrcCh == 2 && DstCh == 1) {
            const double l = sampleAt<W>(s, 2 * i) * g0;
            const double r = sampleAt<W>(s, 2 * i + 1) * g1;
            d[i] = static_cast<float>(Overwrite ? l + r : (l + d[i]) + r);
        } else {
            const double l = sampleAt<W>(s, 2 * i) * g0;
            const double r = sampleAt<W>(s, 2 * i + 1) * g1;
            d[2 * i] = static_cast<float>(Overwrite ? l : d[2 * i] + l);
            d[2 * i + 1] = static_cast<float>(Overwrite ? r : d[2 * i + 1] + r);
        }
        if constexpr (Ramp) {
            g0 += s0;
            s0 += c0;
            if constexpr (SrcCh == 2 || DstCh == 2) {
                g1 += s1;
                s1 += c1;
            }
        }
    }
    if constexpr (Ramp) {
        b.gain0 = g0;
        if constexpr (SrcCh == 2 || DstCh == 2) {
            b.gain1 = g1;
        }
    }
}

// The float constant-gain kernels hand aligned blocks to the SIMD loops, which
// multiply in single precision with the gains rounded to float; any other
// block takes the double-precision kernel of its row. Each is built in the
// processor variants of the vector primitives, and the loader puts the
// variant the processor runs into the table: the front end's one call lands
// in a body that runs the loop inline, with no feature check of its own.
template <int SrcCh, int DstCh, bool Overwrite>
__attribute__((always_inline)) inline void mixFloatConstant(MixBlock& b) {
    if (!simdAllowed(b.src, b.dst)) {
        mixKernel<Width::kFloat, SrcCh, DstCh, Overwrite, false>(b);
        return;
    }
    vexilEnableFlushToZero();
    const auto* s = static_cast<const float*>(b.src);
    const auto n = static_cast<std::int32_t>(b.frames);
    const auto g0 = static_cast<float>(b.gain0);
    const auto g1 = static_cast<float>(b.gain1);
    if constexpr (SrcCh == 1 && DstCh == 1) {
        if constexpr (Overwrite) {
            vexilGainLoop<false, true>(b.dst, s, g0, g0, n);
        } else if (g0 == 1.0f) {
            vexilGainLoop<true, false>(b.dst, s, 1.0f, 1.0f, n);
        } else {
            vexilGainLoop<true, true>(b.dst, s, g0, g0, n);
        }
    } else if constexpr (SrcCh == 1 && DstCh == 2) {
        vexilMonoToStereo<!Overwrite>(b.dst, s, g0, g1, n);
    } else {
        static_assert(SrcCh == 2 && DstCh == 2);
        if constexpr (Overwrite) {
            vexilGainLoop<false, true>(b.dst, s, g0, g1, 2 * n);
        } else if (g0 == 1.0f && g1 == 1.0f) {
            vexilGainLoop<true, false>(b.dst, s, 1.0f, 1.0f, 2 * n);
        } else {
            vexilGainLoop<true, true>(b.dst, s, g0, g1, 2 * n);
        }
    }
}

VEXIL_VECTOR_CLONES_WIDE void mixFloatMonoAdd(MixBlock& b) { mixFloatConstant<1, 1, false>(b); }
VEXIL_VECTOR_CLONES_WIDE void mixFloatMonoCopy(MixBlock& b) { mixFloatConstant<1, 1, true>(b); }
VEXIL_VECTOR_CLONES_WIDE void mixFloatSpreadAdd(MixBlock& b) { mixFloatConstant<1, 2, false>(b); }
VEXIL_VECTOR_CLONES_WIDE void mixFloatSpreadCopy(MixBlock& b) { mixFloatConstant<1, 2, true>(b); }
VEXIL_VECTOR_CLONES_WIDE void mixFloatStereoAdd(MixBlock& b) { mixFloatConstant<2, 2, false>(b); }
VEXIL_VECTOR_CLONES_WIDE void mixFloatStereoCopy(MixBlock& b) { mixFloatConstant<2, 2, true>(b); }

template <int SrcCh, int DstCh, bool Overwrite>
constexpr MixKernel floatConstantKernel() {
    if constexpr (SrcCh == 1 && DstCh == 1) {
        return Overwrite ? &mixFloatMonoCopy : &mixFloatMonoAdd;
    } else if constexpr (SrcCh == 1) {
        return Overwrite ? &mixFloatSpreadCopy : &mixFloatSpreadAdd;
    } else {
        return Overwrite ? &mixFloatStereoCopy : &mixFloatStereoAdd;
    }
}

// Entry 4 + i of the table; the constant stereo-into-mono entries 12, 24 and
// 28 share the ramp kernel of the next entry (zero steps keep the gains).
template <int I>
constexpr MixKernel tableEntry() {
    constexpr bool overwrite = (I & 16) != 0;
    constexpr int srcCh = (I & 8) ? 2 : 1;
    constexpr Width width = (I & 4) ? Width::kFloat : Width::k16;
    constexpr int dstCh = (I & 2) ? 2 : 1;
    constexpr bool ramp = (I & 1) != 0 || I == 12 || I == 24 || I == 28;
    if constexpr (width == Width::kFloat && !ramp) {
        return floatConstantKernel<srcCh, dstCh, overwrite>();
    } else {
        return &mixKernel<width, srcCh, dstCh, overwrite, ramp>;
    }
}

template <int... I>
constexpr auto makeTable(std::integer_sequence<int, I...>) {
    return std::array<MixKernel, kMixKernelCount>{
        &mixKernel<Width::k24, 1, 1, false, false>, &mixKernel<Width::k24, 1, 1, false, true>,
        &mixKernel<Width::k24, 1, 1, true, false>, &mixKernel<Width::k24, 1, 1, true, true>,
        tableEntry<I>()...};
}

}  // namespace

const std::array<MixKernel, kMixKernelCount> MixKernelTable =
    makeTable(std::make_integer_sequence<int, 32>{});

namespace {

inline int kernelIndex(std::uint32_t bitsPerSample, std::uint32_t srcChannels,
                       std::uint32_t dstChannels, bool overwrite, bool ramp) {
    if (bitsPerSample == 24) {
        return (overwrite ? 2 : 0) + (ramp ? 1 : 0);
    }
    return 4 + (overwrite ? 16 : 0) + (srcChannels == 2 ? 8 : 0) + (bitsPerSample == 32 ? 4 : 0) +
           (dstChannels == 2 ? 2 : 0) + (ramp ? 1 : 0);
}

inline bool ramps(const MixBlock& b) {
    return (std::bit_cast<std::uint64_t>(b.step0) | std::bit_cast<std::uint64_t>(b.step1) |
            std::bit_cast<std::uint64_t>(b.curve0) | std::bit_cast<std::uint64_t>(b.curve1)) != 0;
}

}  // namespace

MixKernel SelectMixKernel(std::uint32_t bitsPerSample, std::uint32_t srcChannels,
                          std::uint32_t dstChannels, bool overwrite, bool ramp) {
    return MixKernelTable[kernelIndex(bitsPerSample, srcChannels, dstChannels, overwrite, ramp)];
}

bool MixBlockRamps(const MixBlock& b) {
    return ramps(b);
}

namespace {

// Stereo into mono, and packed 24-bit sources other than mono into mono: the
// kernel runs on a copy of the block with the scaled gains or the widened
// source. Out of line, so that the front end's common way keeps no frame of
// its own and ends in a jump to its kernel.
__attribute__((noinline)) void mixThroughCopy(MixBlock& block, bool overwrite, bool ramp,
                                              bool downmix, bool widen, float* scratch) {
    MixBlock work = block;
    if (widen) {
        Int24ToFloatBlock(scratch, work.src, static_cast<std::int32_t>(work.srcChannels * work.frames),
                          1.0);
        work.src = scratch;
        work.bytesPerSample = 4;
    }
    const MixKernel kernel =
        SelectMixKernel(8 * work.bytesPerSample, work.srcChannels, work.dstChannels, overwrite, ramp);
    if (downmix) {
        // Stereo into mono sums the sides at -3 dB each. Afterwards the block
        // gets its own gains plus the ramp's progress in its own scale, so that
        // constant gains come back bit for bit (scaling there and back would
        // not always restore them).
        for (double* f : {&work.gain0, &work.gain1, &work.step0, &work.step1, &work.curve0,
                          &work.curve1}) {
            *f *= kSqrtHalf;
        }
    }
    const double start0 = work.gain0;
    const double start1 = work.gain1;
    kernel(work);
    if (downmix) {
        block.gain0 += (work.gain0 - start0) / kSqrtHalf;
        block.gain1 += (work.gain1 - start1) / kSqrtHalf;
    } else {
        block.gain0 = work.gain0;
        block.gain1 = work.gain1;
    }
}

}  // namespace

void MixSamplesIntoFloat(MixBlock& block, std::int32_t accumulate, float* scratch) {
    if (block.frames == 0) {
        return;
    }
    const bool ramp = ramps(block);
    const bool overwrite = accumulate == 0;
    // Both gains compare equal to 0.0 (either sign), tested on their bits
    // without the sign in one step.
    const bool silent = ((std::bit_cast<std::uint64_t>(block.gain0) |
                          std::bit_cast<std::uint64_t>(block.gain1)) << 1) == 0;
    if (silent && !ramp) {
        if (overwrite) {
            ZeroFillBuffer(block.dst, static_cast<std::int32_t>(block.dstChannels * block.frames));
        }
        return;
    }
    if (overwrite && (block.perSpeaker != 0 || !ramp) && block.gain0 == 1.0 &&
        block.gain1 == 1.0 && block.bytesPerSample == 4 &&
        block.srcChannels == block.dstChannels) {
        if (block.src != block.dst) {
            std::memmove(block.dst, block.src,
                         static_cast<std::size_t>(block.srcChannels) * block.frames * sizeof(float));
        }
        return;
    }
    const bool downmix = block.srcChannels == 2 && block.dstChannels == 1;
    const bool widen = block.bytesPerSample == 3 && !(block.srcChannels == 1 && block.dstChannels == 1);
    if (downmix || widen) [[unlikely]] {
        mixThroughCopy(block, overwrite, ramp, downmix, widen, scratch);
        return;
    }
    MixKernelTable[kernelIndex(8 * block.bytesPerSample, block.srcChannels, block.dstChannels,
                               overwrite, ramp)](block);
}

void PlanGainRamp(MixBlock& block, MixBlock& rampOut, double previousGain0, double previousGain1,
                  double sampleRate) {
    rampOut = block;
    rampOut.frames = 0;
    if (MixBlockRamps(block)) {
        return;
    }
    if (std::fabs(block.gain0 - previousGain0) <= kGainEpsilon &&
        std::fabs(block.gain1 - previousGain1) <= kGainEpsilon) {
        return;
    }
    const auto ratio = [](double previous, double next) {
        const double a = std::max(std::fabs(previous), kGainEpsilon);
        const double b = std::max(std::fabs(next), kGainEpsilon);
        return std::max(a, b) / std::min(a, b);
    };
    const double r = std::max(ratio(previousGain0, block.gain0), ratio(previousGain1, block.gain1));
    const double length = 20.0 * std::log10(r) *
                          static_cast<double>(g_dezipperUsec.load(std::memory_order_relaxed)) *
                          sampleRate * 1e-6;
    if (!(length >= 1.0)) {
        return;  // also a NaN rate
    }
    const auto n = static_cast<std::uint32_t>(
        std::min(length, static_cast<double>(block.frames)));
    if (n == 0) {
        return;
    }
    rampOut.frames = n;
    rampOut.gain0 = previousGain0;
    rampOut.gain1 = previousGain1;
    rampOut.step0 = (block.gain0 - previousGain0) / n;
    rampOut.step1 = (block.gain1 - previousGain1) / n;
    rampOut.curve0 = 0.0;
    rampOut.curve1 = 0.0;
    block.src = static_cast<const Byte*>(block.src) +
                static_cast<std::size_t>(block.srcChannels) * block.bytesPerSample * n;
    block.dst += static_cast<std::size_t>(block.dstChannels) * n;
    block.frames -= n;
}

void SetEnableSseMixing(std::int32_t enable) {
    g_enableSseMixing.store(enable, std::memory_order_relaxed);
}

std::int32_t GetEnableSseMixing() {
    return g_enableSseMixing.load(std::memory_order_relaxed);
}

void SetDezipperUsec(std::int32_t usec) {
    g_dezipperUsec.store(usec, std::memory_order_relaxed);
}

std::int32_t GetDezipperUsec() {
    return g_dezipperUsec.load(std::memory_order_relaxed);
}
