// The sample-block kernels on 4096-frame blocks. Copy and reshape kernels
// report the bytes they write per second, to be read against memcpy of the
// same byte count (BM_Memcpy/<bytes>); conversions run beside a plain scalar
// loop of the same job; dither runs on the 64-frame stereo blocks of the
// shortest device period (1.33 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/data/samples/dither.h"
#include "audio/data/samples/sample_blocks.h"
#include "audio/data/samples/sample_settings.h"
#include "audio/data/samples/zero_fill.h"

namespace {

// Inputs are built before the timed loop, the loop runs one kernel over one block, and the kernel
// and conversion benchmarks then set a byte or sample count from which the library derives a rate.
// Copy and reshape kernels go through RunKernel, which owns both buffers and takes the kernel call
// as a lambda; conversions, dither and zero fill have loops of their own. The dither algorithm and
// zero-fill method are set before the loop and put back to their defaults after it, so that a
// choice does not leak into later benchmarks. Block sizes, plane offsets and memcpy sizes derive
// from this frame count and change with it.
constexpr std::int32_t kSampleKernelsFrames = 4096;

// A linear congruential generator with a fixed seed, so that equal sizes give equal bytes in every
// run and a kernel and its plain loop can be fed the same data. A size of 0 gives an empty vector,
// which ZeroStrided32 relies on.
std::vector<std::uint8_t> Noise(std::size_t bytes) {
    std::vector<std::uint8_t> v(bytes);
    std::uint32_t x = 12345;
    for (auto& b : v) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, which is the modulus the generator
        // needs; a signed type would overflow.
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator with a power-of-two modulus
        // repeat after short periods. The first round leaves x at 87628868, whose top byte is 5.
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return v;
}

void BM_Memcpy(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const auto src = Noise(bytes);
    std::vector<std::uint8_t> dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        // A compiler barrier between rounds, there to keep repeated identical copies from being
        // merged or dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// These come to 8192, 12288, 16384, 32768 and 65536 bytes. Compare a kernel with the size it
// writes, not the size it reads: BM_Pack32To24 reads 16384 bytes but writes 12288.
BENCHMARK(BM_Memcpy)
    ->Arg(kSampleKernelsFrames * 2)
    ->Arg(kSampleKernelsFrames * 3)
    ->Arg(kSampleKernelsFrames * 4)
    ->Arg(kSampleKernelsFrames * 8)
    ->Arg(kSampleKernelsFrames * 16);

// A kernel reading `inBytes` and writing `outBytes` per block.
template <class Run>
void RunKernel(benchmark::State& state, std::size_t inBytes, std::size_t outBytes, Run run) {
    const auto src = Noise(inBytes);
    // Twice the larger size leaves room for kernels that write with gaps. ZeroStrided32 counts
    // 16384 bytes written, but at a stride of 8 its last word ends at 4095 * 8 + 4 = 32764, which
    // fits only because the buffer has 32768.
    std::vector<std::uint8_t> dst(std::max(inBytes, outBytes) * 2);
    for (auto _ : state) {
        // The destination comes first here, whatever order the kernel itself takes; the lambda
        // does the reordering. Whatever the lambda does is timed, including any copy that prepares
        // the data.
        run(dst.data(), src.data());
        benchmark::ClobberMemory();
    }
    // Only output bytes count, so a kernel that reads twice what it writes is still set against a
    // memcpy of its output.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * outBytes));
}

void BM_GatherStrided32(benchmark::State& s) {
    // Takes one 32-bit word out of every 8 bytes, hence 8 input bytes and 4 output bytes per
    // frame.
    RunKernel(s, kSampleKernelsFrames * 8, kSampleKernelsFrames * 4,
              [](auto* d, auto* src) { GatherStrided32(d, src, kSampleKernelsFrames, 8); });
}
void BM_ZeroStrided32(benchmark::State& s) {
    // Nothing is read, so the source is empty and its pointer must stay unused.
    RunKernel(s, 0, kSampleKernelsFrames * 4,
              [](auto* d, auto*) { ZeroStrided32(d, kSampleKernelsFrames, 8); });
}
void BM_Split16(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 4, kSampleKernelsFrames * 4, [](auto* d, auto* src) {
        // Both planes share one buffer, the second starting where the first ends: 4096 samples of
        // 2 bytes put it at byte 8192. The offset must follow the sample width, as the 24-bit and
        // 32-bit variants do with 3 and 4 bytes.
        SplitStereoToTwoPlanes(16, src, d, d + kSampleKernelsFrames * 2, kSampleKernelsFrames);
    });
}
void BM_Split24(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 6, kSampleKernelsFrames * 6, [](auto* d, auto* src) {
        SplitStereoToTwoPlanes(24, src, d, d + kSampleKernelsFrames * 3, kSampleKernelsFrames);
    });
}
void BM_Split32(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 8, kSampleKernelsFrames * 8, [](auto* d, auto* src) {
        SplitStereoToTwoPlanes(32, src, d, d + kSampleKernelsFrames * 4, kSampleKernelsFrames);
    });
}
void BM_Interleave16(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 4, kSampleKernelsFrames * 4, [](auto* d, auto* src) {
        // The reverse layout of the split: the two source planes lie back to back, and here the
        // destination precedes the sources in the argument list.
        InterleavePlanesToStereo(16, d, src, src + kSampleKernelsFrames * 2, kSampleKernelsFrames);
    });
}
void BM_Interleave32(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 8, kSampleKernelsFrames * 8, [](auto* d, auto* src) {
        InterleavePlanesToStereo(32, d, src, src + kSampleKernelsFrames * 4, kSampleKernelsFrames);
    });
}
void BM_Duplicate16(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 2, kSampleKernelsFrames * 4, [](auto* d, auto* src) {
        DuplicateMonoToStereoInt(16, d, src, kSampleKernelsFrames);
    });
}
void BM_Duplicate32(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 4, kSampleKernelsFrames * 8, [](auto* d, auto* src) {
        DuplicateMonoToStereoInt(32, d, src, kSampleKernelsFrames);
    });
}
void BM_MixToMono16(benchmark::State& s) {
    // The source precedes the destination in this call, unlike in DuplicateMonoToStereoInt and
    // ReverseFrames; both are byte pointers, so a swap would still look plausible.
    RunKernel(s, kSampleKernelsFrames * 4, kSampleKernelsFrames * 2,
              [](auto* d, auto* src) { MixStereoToMonoInt(16, src, d, kSampleKernelsFrames); });
}
void BM_MixToMono32(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 8, kSampleKernelsFrames * 4,
              [](auto* d, auto* src) { MixStereoToMonoInt(32, src, d, kSampleKernelsFrames); });
}
void BM_Reverse16(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 2, kSampleKernelsFrames * 2,
              [](auto* d, auto* src) { ReverseFrames(16, d, src, kSampleKernelsFrames); });
}
void BM_Reverse24(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 3, kSampleKernelsFrames * 3,
              [](auto* d, auto* src) { ReverseFrames(24, d, src, kSampleKernelsFrames); });
}
void BM_Reverse32(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 4, kSampleKernelsFrames * 4,
              [](auto* d, auto* src) { ReverseFrames(32, d, src, kSampleKernelsFrames); });
}
void BM_Reverse64(benchmark::State& s) {
    // The width is that of a whole frame, not of one sample: 64 bits move 8 bytes as a unit,
    // enough for a stereo pair of 32-bit samples.
    RunKernel(s, kSampleKernelsFrames * 8, kSampleKernelsFrames * 8,
              [](auto* d, auto* src) { ReverseFrames(64, d, src, kSampleKernelsFrames); });
}
void BM_Widen16To32(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 2, kSampleKernelsFrames * 4, [](auto* d, auto* src) {
        std::memcpy(d, src,
                    kSampleKernelsFrames * 2);  // in place: the source is restored each round
        Widen16BitSamplesInPlace(32, d, kSampleKernelsFrames);
    });
}
void BM_Widen24To32(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 3, kSampleKernelsFrames * 4, [](auto* d, auto* src) {
        // The packed samples fill only the first 12288 bytes of the 16384 the result needs. Since
        // widening overwrites them, they must be copied in again each round, and that copy is part
        // of the measured time.
        std::memcpy(d, src, kSampleKernelsFrames * 3);
        Widen24To32InPlace(d, kSampleKernelsFrames);
    });
}
void BM_Pack32To24(benchmark::State& s) {
    RunKernel(s, kSampleKernelsFrames * 4, kSampleKernelsFrames * 3,
              [](auto* d, auto* src) { Pack32To24Shifted(d, src, kSampleKernelsFrames, 8); });
}
BENCHMARK(BM_GatherStrided32);
BENCHMARK(BM_ZeroStrided32);
BENCHMARK(BM_Split16);
BENCHMARK(BM_Split24);
BENCHMARK(BM_Split32);
BENCHMARK(BM_Interleave16);
BENCHMARK(BM_Interleave32);
BENCHMARK(BM_Duplicate16);
BENCHMARK(BM_Duplicate32);
BENCHMARK(BM_MixToMono16);
BENCHMARK(BM_MixToMono32);
BENCHMARK(BM_Reverse16);
BENCHMARK(BM_Reverse24);
BENCHMARK(BM_Reverse32);
BENCHMARK(BM_Reverse64);
BENCHMARK(BM_Widen16To32);
BENCHMARK(BM_Widen24To32);
BENCHMARK(BM_Pack32To24);

// Conversions, each beside the plain loop a caller would otherwise write.
std::vector<float> Signal() {
    // Two values per frame, so 8192 samples, which is also the item count per round of the
    // conversions.
    std::vector<float> v(kSampleKernelsFrames * 2);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(std::sin(0.01 * i) * 1.1);
    // The peak of 1.1 goes beyond full scale on purpose of the data's shape: roughly a quarter of
    // the samples must be clipped, so the float-to-integer runs include saturation.
    return v;
}

void BM_FloatToInt16(benchmark::State& state) {
    const auto src = Signal();
    std::vector<std::int16_t> dst(src.size());
    for (auto _ : state) {
        FloatToInt16Block(dst.data(), src.data(), static_cast<std::int32_t>(src.size()), 32768.0, 1,
                          2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
void BM_FloatToInt16PlainLoop(benchmark::State& state) {
    const auto src = Signal();
    std::vector<std::int16_t> dst(src.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < src.size(); ++i) {
            // Clamping comes before the cast because converting an out-of-range double to an
            // integer is undefined. A peak of 1.1 scales to about 36045 and becomes 32767, while
            // -1.1 becomes -32768.
            const double v = std::clamp(src[i] * 32768.0, -32768.0, 32767.0);
            // nearbyint follows the current rounding mode, by default ties to even, so 0.5 gives 0
            // and 1.5 gives 2; a bare cast would truncate towards zero.
            dst[i] = static_cast<std::int16_t>(std::nearbyint(v));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
void BM_FloatToInt24(benchmark::State& state) {
    const auto src = Signal();
    std::vector<std::uint8_t> dst(src.size() * 3);
    for (auto _ : state) {
        FloatToInt24Block(dst.data(), src.data(), static_cast<std::int32_t>(src.size()), 8388608.0,
                          1, 3);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
void BM_FloatToInt24PlainLoop(benchmark::State& state) {
    const auto src = Signal();
    std::vector<std::uint8_t> dst(src.size() * 3);
    for (auto _ : state) {
        for (std::size_t i = 0; i < src.size(); ++i) {
            const double v = std::clamp(src[i] * 8388608.0, -8388608.0, 8388607.0);
            const auto w = static_cast<std::int32_t>(std::nearbyint(v));
            // Three bytes per sample, lowest first. A value of -2 is stored as FE FF FF; the top
            // byte of the 32-bit word is only sign extension and is dropped.
            dst[3 * i] = static_cast<std::uint8_t>(w);
            dst[3 * i + 1] = static_cast<std::uint8_t>(w >> 8);
            dst[3 * i + 2] = static_cast<std::uint8_t>(w >> 16);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
void BM_Int16ToFloat(benchmark::State& state) {
    const auto raw = Noise(kSampleKernelsFrames * 4);
    std::vector<float> dst(kSampleKernelsFrames * 2);
    for (auto _ : state) {
        Int16ToFloatBlock(dst.data(), raw.data(), kSampleKernelsFrames * 2, 1.0 / 32768.0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSampleKernelsFrames * 2);
}
void BM_Int16ToFloatPlainLoop(benchmark::State& state) {
    const auto raw = Noise(kSampleKernelsFrames * 4);
    std::vector<std::int16_t> src(kSampleKernelsFrames * 2);
    // Copying the bytes into a typed vector before timing lets the loop read proper 16-bit values
    // without aliasing trouble, and leaves the same input bits as in BM_Int16ToFloat.
    std::memcpy(src.data(), raw.data(), raw.size());
    std::vector<float> dst(kSampleKernelsFrames * 2);
    for (auto _ : state) {
        for (std::size_t i = 0; i < src.size(); ++i)
            dst[i] = static_cast<float>(src[i] * (1.0 / 32768.0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSampleKernelsFrames * 2);
}
void BM_Int24ToFloat(benchmark::State& state) {
    const auto raw = Noise(kSampleKernelsFrames * 6);
    std::vector<float> dst(kSampleKernelsFrames * 2);
    for (auto _ : state) {
        Int24ToFloatBlock(dst.data(), raw.data(), kSampleKernelsFrames * 2, 1.0 / 8388608.0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSampleKernelsFrames * 2);
}
void BM_Int24ToFloatPlainLoop(benchmark::State& state) {
    const auto raw = Noise(kSampleKernelsFrames * 6);
    std::vector<float> dst(kSampleKernelsFrames * 2);
    for (auto _ : state) {
        for (std::size_t i = 0; i < dst.size(); ++i) {
            // The three bytes are placed in the upper part of a 32-bit word so that bit 23 lands
            // on the sign bit; the shift back by 8 then extends the sign. Bytes FE FF FF become
            // FFFFFE00 and then -2, and 00 00 80 becomes -8388608, which scales to -1.0.
            const std::int32_t v =
                (raw[3 * i] << 8 | raw[3 * i + 1] << 16 | raw[3 * i + 2] << 24) >> 8;
            dst[i] = static_cast<float>(v * (1.0 / 8388608.0));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSampleKernelsFrames * 2);
}
BENCHMARK(BM_FloatToInt16);
BENCHMARK(BM_FloatToInt16PlainLoop);
BENCHMARK(BM_FloatToInt24);
BENCHMARK(BM_FloatToInt24PlainLoop);
BENCHMARK(BM_Int16ToFloat);
BENCHMARK(BM_Int16ToFloatPlainLoop);
BENCHMARK(BM_Int24ToFloat);
BENCHMARK(BM_Int24ToFloatPlainLoop);

// Dither of one 64-frame stereo block by algorithm; the budget is 1 % of the
// 1.33 ms period, 13.3 us.
void BM_Dither64StereoFrames(benchmark::State& state) {
    // ApplyDither takes no algorithm argument, so the choice has to be made through this setting
    // before the loop starts.
    SetDitherAlgorithm(static_cast<std::int32_t>(state.range(0)));
    // The state lives outside the loop, so successive rounds pass the same object on, as
    // consecutive blocks of one stream would.
    CDitherState dither;
    std::vector<float> block(128);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>(std::sin(0.1 * i) * 0.5);
    for (auto _ : state) {
        // The 128 counts samples, not frames: 64 frames of 2 channels.
        ApplyDither(&dither, block.data(), 128, 8, 2, 44100);
        benchmark::ClobberMemory();
    }
    SetDitherAlgorithm(kDefaultDitherAlgorithm);
}
// DenseRange includes both ends, so algorithms 1, 2, 3 and 4 each get a benchmark of their own.
BENCHMARK(BM_Dither64StereoFrames)->DenseRange(1, 4);

// The same on 32-bit integer words, as a recording cut to fewer bits takes it.
void BM_DitherInt64StereoFrames(benchmark::State& state) {
    SetDitherAlgorithm(static_cast<std::int32_t>(state.range(0)));
    CDitherState dither;
    std::vector<std::int32_t> source(128);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::int32_t>(std::sin(0.1 * i) * 30000);
    std::vector<std::int32_t> block(128);
    for (auto _ : state) {
        // Dither works in place, so the block is refilled to give every round the same input. The
        // copy of 128 words is inside the timing and adds a little to the result.
        std::copy(source.begin(), source.end(), block.begin());
        ApplyDitherInt(&dither, block.data(), 128, 8, 2, 44100);
        benchmark::ClobberMemory();
    }
    SetDitherAlgorithm(kDefaultDitherAlgorithm);
}
BENCHMARK(BM_DitherInt64StereoFrames)->Arg(4);

void BM_ZeroFill64StereoFrames(benchmark::State& state) {
    // As with dither, the method is a setting outside the call, restored below.
    SetZeroFillMethod(static_cast<std::int32_t>(state.range(0)));
    std::vector<float> block(128);
    for (auto _ : state) {
        ZeroFillBuffer(block.data(), 128);
        benchmark::ClobberMemory();
    }
    SetZeroFillMethod(kDefaultZeroFillMethod);
}
// Runs methods 2, 3 and 4; the argument in the benchmark's name is the method number.
BENCHMARK(BM_ZeroFill64StereoFrames)->DenseRange(2, 4);

}  // namespace
