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
#include "audio/graph/vector/float_ops.h"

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

bool simdAllowed(const void* src, const float* dst) {
    const auto both = reinterpret_cast<std::uintptr_t>(src) | reinterpret_cast<std::uintptr_t>(dst);
    return (both & 15u) == 0 && g_enableSseMixing.load(std::memory_order_relaxed) != 0 &&
           HasSimdSupport() != 0;
}

// The float constant-gain kernels hand aligned blocks to the SIMD primitives,
// which multiply in single precision with the gains rounded to float.
template <int SrcCh, int DstCh, bool Overwrite>
bool mixFloatSimd(MixBlock& b) {
    if (!simdAllowed(b.src, b.dst)) {
        return false;
    }
    const auto* s = static_cast<const float*>(b.src);
    const auto n = static_cast<std::int32_t>(b.frames);
    const auto g0 = static_cast<float>(b.gain0);
    const auto g1 = static_cast<float>(b.gain1);
    if constexpr (SrcCh == 1 && DstCh == 1) {
        if constexpr (Overwrite) {
            ScaleCopySse(b.dst, s, g0, n);
        } else if (g0 == 1.0f) {
            AddIntoSse(b.dst, s, n);
        } else {
            ScaleAddIntoSse(b.dst, s, g0, n);
        }
    } else if constexpr (SrcCh == 1 && DstCh == 2) {
        if constexpr (Overwrite) {
            MonoToStereoSse(b.dst, s, g0, g1, n);
        } else {
            MonoToStereoAddSse(b.dst, s, g0, g1, n);
        }
    } else {
        static_assert(SrcCh == 2 && DstCh == 2);
        if constexpr (Overwrite) {
            ScaleCopyStereoSse(b.dst, s, g0, g1, 2 * n);
        } else if (g0 == 1.0f && g1 == 1.0f) {
            AddIntoSse(b.dst, s, 2 * n);
        } else {
            ScaleAddStereoSse(b.dst, s, g0, g1, 2 * n);
        }
    }
    return true;
}

// Every kernel: per frame, scale each source sample by its channel's gain and
// store or add it (in double precision, one rounding to float per store);
// then gain += step and step += curve. Constant kernels skip the updates.
template <Width W, int SrcCh, int DstCh, bool Overwrite, bool Ramp>
void mixKernel(MixBlock& b) {
    if constexpr (W == Width::kFloat && !Ramp && !(SrcCh == 2 && DstCh == 1)) {
        if (mixFloatSimd<SrcCh, DstCh, Overwrite>(b)) {
            return;
        }
    }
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

// Entry 4 + i of the table; the constant stereo-into-mono entries 12, 24 and
// 28 share the ramp kernel of the next entry (zero steps keep the gains).
template <int I>
constexpr MixKernel tableEntry() {
    constexpr bool overwrite = (I & 16) != 0;
    constexpr int srcCh = (I & 8) ? 2 : 1;
    constexpr Width width = (I & 4) ? Width::kFloat : Width::k16;
    constexpr int dstCh = (I & 2) ? 2 : 1;
    constexpr bool ramp = (I & 1) != 0 || I == 12 || I == 24 || I == 28;
    return &mixKernel<width, srcCh, dstCh, overwrite, ramp>;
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

MixKernel SelectMixKernel(std::uint32_t bitsPerSample, std::uint32_t srcChannels,
                          std::uint32_t dstChannels, bool overwrite, bool ramp) {
    if (bitsPerSample == 24) {
        return MixKernelTable[(overwrite ? 2 : 0) + (ramp ? 1 : 0)];
    }
    const int index = (overwrite ? 16 : 0) + (srcChannels == 2 ? 8 : 0) +
                      (bitsPerSample == 32 ? 4 : 0) + (dstChannels == 2 ? 2 : 0) + (ramp ? 1 : 0);
    return MixKernelTable[4 + index];
}

bool MixBlockRamps(const MixBlock& b) {
    return (std::bit_cast<std::uint64_t>(b.step0) | std::bit_cast<std::uint64_t>(b.step1) |
            std::bit_cast<std::uint64_t>(b.curve0) | std::bit_cast<std::uint64_t>(b.curve1)) != 0;
}

void MixSamplesIntoFloat(MixBlock& block, std::int32_t accumulate, float* scratch) {
    if (block.frames == 0) {
        return;
    }
    const bool ramp = MixBlockRamps(block);
    const bool overwrite = accumulate == 0;
    if (block.gain0 == 0.0 && block.gain1 == 0.0 && !ramp) {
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
    if (!downmix && !widen) {
        SelectMixKernel(8 * block.bytesPerSample, block.srcChannels, block.dstChannels, overwrite,
                        ramp)(block);
        return;
    }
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
