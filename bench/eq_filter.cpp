// The built-in EQ filter per 64-frame block at 48 kHz (a period of 1.33 ms) with all six bands
// on, as the filter runs it: the parameter snapshot, the sections and the samples. Goals: at
// most 1 % of the period for stereo and 3 % for 5.1. Silence after a loud burst must cost no
// more than 1.2 times the signal case (no denormal slowdown as the histories decay). The
// console's 512-point response curve with six bands: at most 1 % of a 33.3 ms frame (30 fps).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/plugins/eq/filter/eq_filter_dsp.h"
#include "audio/plugins/eq/filter/eq_filter_params.h"
#include "audio/plugins/eq/math/eq_math.h"

namespace {

constexpr std::size_t kEqBenchFrames = 64;
constexpr float kEqBenchRate = 48000.0f;

void EqBenchBands(EqFilterParams* params) {
    for (std::uint32_t b = 0; b < kEqBandCount; ++b) {
        params->Set(kEqSwitchParam + b, 1.0f);
        params->Set(kEqTypeParam + b, static_cast<float>(b % 5));
        params->Set(kEqFrequencyParam + b, 0.01f + 0.1f * static_cast<float>(b));
        params->Set(kEqGainParam + b, b % 2 ? 0.8f : 0.2f);
        params->Set(kEqWidthParam + b, 0.3f);
    }
}

std::vector<float> EqBenchNoise(std::size_t count, float level) {
    std::vector<float> out(count);
    std::uint32_t seed = 1;
    for (float& x : out) {
        seed = seed * 1664525u + 1013904223u;
        x = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// Arguments: channels, and 1 for silence after a loud burst instead of noise.
void BM_EqFilterBlock(benchmark::State& state) {
    const auto channels = static_cast<std::size_t>(state.range(0));
    const bool silence = state.range(1) != 0;
    EqFilterParams params;
    EqBenchBands(&params);
    EqFilterDsp dsp;
    const std::size_t count = kEqBenchFrames * channels;
    const std::vector<float> noise = EqBenchNoise(count, 0.5f);
    std::vector<float> in = silence ? std::vector<float>(count, 0.0f) : noise;
    std::vector<float> out(count);
    EqParamValues values{};
    if (silence) {
        // A full-scale burst, then enough silence that the histories are deep in their decay.
        const std::vector<float> burst = EqBenchNoise(count, 1.0f);
        params.TrySnapshot(0, &values);
        dsp.Configure(values, kEqBenchRate);
        for (int i = 0; i < 20; ++i)
            dsp.Process(burst.data(), out.data(), kEqBenchFrames, channels);
        for (int i = 0; i < 2000; ++i)
            dsp.Process(in.data(), out.data(), kEqBenchFrames, channels);
    }
    std::int64_t time = 0;
    for (auto _ : state) {
        if (params.TrySnapshot(time, &values))
            dsp.Configure(values, kEqBenchRate);
        dsp.Process(in.data(), out.data(), kEqBenchFrames, channels);
        benchmark::DoNotOptimize(out.data());
        time += 13333;
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(kEqBenchFrames),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EqFilterBlock)
    ->ArgNames({"channels", "silence"})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({6, 0})
    ->Args({6, 1});

void BM_EqResponseCurve512(benchmark::State& state) {
    std::vector<eq_math::EqBandSpec> bands(kEqBandCount);
    for (std::uint32_t b = 0; b < kEqBandCount; ++b) {
        bands[b].enabled = 1;
        bands[b].filterType = static_cast<std::int32_t>(b % 5);
        bands[b].freqHz = 100.0f * std::pow(3.0f, static_cast<float>(b));
        bands[b].gainDb = b % 2 ? 6.0f : -6.0f;
        bands[b].width = 2.0f;
    }
    std::vector<float> values(512);
    for (auto _ : state) {
        float largest = 0.0f;
        eq_math::EvaluateResponse(bands, 44100.0f, values.data(), 512, &largest);
        benchmark::DoNotOptimize(values.data());
        benchmark::DoNotOptimize(largest);
    }
}
BENCHMARK(BM_EqResponseCurve512);

}  // namespace
