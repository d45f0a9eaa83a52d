// The mix front end, the level kernels and the fast copy. Every mix case
// reports the destination bytes it writes per second (bytes_per_second), to
// be read against BM_MixMemcpy of the same frame count (memcpy of the
// destination bytes) and against the plain scalar loop of the same job
// (BM_MixScalar...). Frame counts: 64, 256 and 1,024 (cache-resident) and
// 1,048,576 (an 8 MiB stereo float destination).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/graph/dsp/mix_kernels.h"
#include "audio/graph/vector/fast_copy.h"
#include "audio/graph/vector/level_kernels.h"

namespace {

// 16-byte aligned float storage.
struct AlignedFloats {
    explicit AlignedFloats(std::size_t n) : raw(n + 4) {
        auto addr = reinterpret_cast<std::uintptr_t>(raw.data());
        data = raw.data() + ((16 - (addr & 15u)) & 15u) / sizeof(float);
        for (std::size_t i = 0; i < n; ++i) {
            data[i] = static_cast<float>((i * 7919u) % 2000u) * 1e-3f - 1.0f;
        }
    }
    std::vector<float> raw;
    float* data;
};

std::vector<std::uint8_t> mixBenchBytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = 99;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return v;
}

void mixFrameArgs(benchmark::internal::Benchmark* b) {
    for (std::int64_t frames : {64, 256, 1024, 1 << 20}) {
        b->Arg(frames);
    }
}

void setDestinationBytes(benchmark::State& state, std::size_t dstFloats) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(dstFloats * sizeof(float)));
}

void BM_MixMemcpy(benchmark::State& state) {
    const auto floats = static_cast<std::size_t>(2 * state.range(0));
    AlignedFloats src(floats), dst(floats);
    for (auto _ : state) {
        std::memcpy(dst.data, src.data, floats * sizeof(float));
        benchmark::ClobberMemory();
    }
    setDestinationBytes(state, floats);
}
BENCHMARK(BM_MixMemcpy)->Apply(mixFrameArgs);

// kind: 0 float stereo accumulate, 1 the same without SIMD, 2 float mono into
// stereo accumulate, 3 float stereo ramped, 4 16-bit stereo, 5 packed 24-bit
// stereo (through the scratch).
void mixCase(benchmark::State& state, int kind) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    AlignedFloats dst(2 * frames), floatSrc(2 * frames), scratch(2 * frames);
    const auto intSrc = mixBenchBytes(static_cast<std::size_t>(frames) * 2 * 3);
    MixBlock block{};
    block.dst = dst.data;
    block.frames = frames;
    block.gain0 = 0.5;
    block.gain1 = 0.25;
    block.srcChannels = kind == 2 ? 1 : 2;
    block.dstChannels = 2;
    block.bytesPerSample = kind == 4 ? 2 : (kind == 5 ? 3 : 4);
    block.src = kind >= 4 ? static_cast<const void*>(intSrc.data()) : floatSrc.data;
    SetEnableSseMixing(kind == 1 ? 0 : 1);
    if (kind == 3) {
        block.step0 = 1e-9;
        block.step1 = -1e-9;
    }
    for (auto _ : state) {
        // A ramp moves the gains; put them back (constant gains stay).
        block.gain0 = 0.5;
        block.gain1 = 0.25;
        MixSamplesIntoFloat(block, 1, scratch.data);
        benchmark::ClobberMemory();
    }
    SetEnableSseMixing(kDefaultEnableSseMixing);
    setDestinationBytes(state, 2u * frames);
}

void BM_MixFloatStereoAccumulate(benchmark::State& s) { mixCase(s, 0); }
void BM_MixFloatStereoAccumulateNoSimd(benchmark::State& s) { mixCase(s, 1); }
void BM_MixFloatMonoToStereo(benchmark::State& s) { mixCase(s, 2); }
void BM_MixFloatStereoRamped(benchmark::State& s) { mixCase(s, 3); }
void BM_MixInt16Stereo(benchmark::State& s) { mixCase(s, 4); }
void BM_MixInt24Stereo(benchmark::State& s) { mixCase(s, 5); }
BENCHMARK(BM_MixFloatStereoAccumulate)->Apply(mixFrameArgs);
BENCHMARK(BM_MixFloatStereoAccumulateNoSimd)->Apply(mixFrameArgs);
BENCHMARK(BM_MixFloatMonoToStereo)->Apply(mixFrameArgs);
BENCHMARK(BM_MixFloatStereoRamped)->Apply(mixFrameArgs);
BENCHMARK(BM_MixInt16Stereo)->Apply(mixFrameArgs);
BENCHMARK(BM_MixInt24Stereo)->Apply(mixFrameArgs);

// The plain loops of the same jobs, as a compiler makes them of a straight
// scalar loop.
void BM_MixScalarFloatStereo(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(2 * state.range(0));
    AlignedFloats dst(n), src(n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; i += 2) {
            dst.data[i] += src.data[i] * 0.5f;
            dst.data[i + 1] += src.data[i + 1] * 0.25f;
        }
        benchmark::ClobberMemory();
    }
    setDestinationBytes(state, n);
}
BENCHMARK(BM_MixScalarFloatStereo)->Apply(mixFrameArgs);

void BM_MixScalarFloatMonoToStereo(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    AlignedFloats dst(2 * frames), src(frames);
    for (auto _ : state) {
        for (std::size_t i = 0; i < frames; ++i) {
            dst.data[2 * i] += src.data[i] * 0.5f;
            dst.data[2 * i + 1] += src.data[i] * 0.25f;
        }
        benchmark::ClobberMemory();
    }
    setDestinationBytes(state, 2 * frames);
}
BENCHMARK(BM_MixScalarFloatMonoToStereo)->Apply(mixFrameArgs);

void BM_MixScalarFloatStereoRamped(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    AlignedFloats dst(2 * frames), src(2 * frames);
    for (auto _ : state) {
        double g0 = 0.5, g1 = 0.25;
        for (std::size_t i = 0; i < frames; ++i) {
            dst.data[2 * i] = static_cast<float>(dst.data[2 * i] + src.data[2 * i] * g0);
            dst.data[2 * i + 1] = static_cast<float>(dst.data[2 * i + 1] + src.data[2 * i + 1] * g1);
            g0 += 1e-9;
            g1 -= 1e-9;
        }
        benchmark::ClobberMemory();
    }
    setDestinationBytes(state, 2 * frames);
}
BENCHMARK(BM_MixScalarFloatStereoRamped)->Apply(mixFrameArgs);

void BM_MixScalarInt16Stereo(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    AlignedFloats dst(2 * frames);
    const auto bytes = mixBenchBytes(frames * 4);
    std::vector<std::int16_t> src(frames * 2);
    std::memcpy(src.data(), bytes.data(), bytes.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < frames; ++i) {
            dst.data[2 * i] = static_cast<float>(dst.data[2 * i] + src[2 * i] * 0.5);
            dst.data[2 * i + 1] = static_cast<float>(dst.data[2 * i + 1] + src[2 * i + 1] * 0.25);
        }
        benchmark::ClobberMemory();
    }
    setDestinationBytes(state, 2 * frames);
}
BENCHMARK(BM_MixScalarInt16Stereo)->Apply(mixFrameArgs);

void BM_MixScalarInt24Stereo(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    AlignedFloats dst(2 * frames);
    const auto src = mixBenchBytes(frames * 6);
    for (auto _ : state) {
        for (std::size_t i = 0; i < 2 * frames; ++i) {
            const std::uint8_t* p = src.data() + 3 * i;
            const auto v = static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) |
                                                      (static_cast<std::uint32_t>(p[1]) << 8) |
                                                      (static_cast<std::uint32_t>(p[2]) << 16))
                                                     << 8) >> 8;
            dst.data[i] = static_cast<float>(dst.data[i] + v * ((i & 1) ? 0.25 : 0.5));
        }
        benchmark::ClobberMemory();
    }
    setDestinationBytes(state, 2 * frames);
}
BENCHMARK(BM_MixScalarInt24Stereo)->Apply(mixFrameArgs);

// Level kernels on stereo blocks (bytes read per second), beside a plain
// scalar peak-and-sum loop.
template <bool Float, bool Sse>
void BM_Level(benchmark::State& state) {
    const auto frames = static_cast<std::int32_t>(state.range(0));
    AlignedFloats floats(static_cast<std::size_t>(2 * frames));
    const auto bytes = mixBenchBytes(static_cast<std::size_t>(4 * frames) + 16);
    const auto* pcm = reinterpret_cast<const std::int16_t*>(bytes.data() + (16 - (reinterpret_cast<std::uintptr_t>(bytes.data()) & 15u)) % 16);
    VUMeterLevel rec[2] = {};
    for (auto _ : state) {
        if constexpr (Float) {
            (Sse ? LevelKernelFloatSse : LevelKernelFloat)(rec, 2, 3, floats.data, frames);
        } else {
            (Sse ? LevelKernelPcm16Sse : LevelKernelPcm16)(rec, 2, 3, pcm, frames);
        }
        benchmark::DoNotOptimize(rec);
    }
    state.SetBytesProcessed(state.iterations() * 2 * frames * (Float ? 4 : 2));
}
BENCHMARK(BM_Level<false, false>)->Arg(1024);
BENCHMARK(BM_Level<false, true>)->Arg(1024);
BENCHMARK(BM_Level<true, false>)->Arg(1024);
BENCHMARK(BM_Level<true, true>)->Arg(1024);

void BM_LevelScalarFloat(benchmark::State& state) {
    const auto frames = static_cast<std::int32_t>(state.range(0));
    AlignedFloats floats(static_cast<std::size_t>(2 * frames));
    for (auto _ : state) {
        float peak[2] = {0, 0};
        float sum[2] = {0, 0};
        for (std::int32_t i = 0; i < 2 * frames; ++i) {
            const float sq = floats.data[i] * floats.data[i];
            peak[i & 1] = sq > peak[i & 1] ? sq : peak[i & 1];
            sum[i & 1] += sq;
        }
        benchmark::DoNotOptimize(peak);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * 2 * frames * 4);
}
BENCHMARK(BM_LevelScalarFloat)->Arg(1024);

template <bool Fast>
void BM_Copy(benchmark::State& state) {
    const auto bytes = static_cast<std::int32_t>(state.range(0));
    const auto src = mixBenchBytes(static_cast<std::size_t>(bytes));
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(bytes));
    for (auto _ : state) {
        if constexpr (Fast) {
            FastCopy(dst.data(), src.data(), bytes);
        } else {
            std::memcpy(dst.data(), src.data(), static_cast<std::size_t>(bytes));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_Copy<true>)->Arg(4096)->Arg(65536)->Arg(262144)->Arg(8 << 20);
BENCHMARK(BM_Copy<false>)->Arg(4096)->Arg(65536)->Arg(262144)->Arg(8 << 20);

}  // namespace
