// The surround pan-gain routine, run once per surround-panned mixer input per block: a source
// moving around 5.1 and 7.1 layouts with the front/rear weights cached, and the same with the
// balance changing on every call (the pan law recomputed each time).
#include <benchmark/benchmark.h>

#include <array>

#include "audio/graph/surround_config.h"

namespace {

void PanGains(benchmark::State& state, std::int32_t format, bool moveBalance) {
    CSurroundConfig config;
    config.SetFormat(format);
    std::array<double, CSurroundConfig::kMaxChannels> gains{};
    double angle = 0.0;
    double balance = 0.5;
    for (auto _ : state) {
        angle += 7.3;
        if (angle > 360.0) angle -= 360.0;
        if (moveBalance) balance = balance > 0.9 ? 0.1 : balance + 0.01;
        config.ComputePanGains(angle, 0.8, balance, 0x0, gains.data(), 0);
        benchmark::DoNotOptimize(gains);
    }
}

void BM_PanGains51(benchmark::State& state) { PanGains(state, 17, false); }
void BM_PanGains71(benchmark::State& state) { PanGains(state, 28, false); }
void BM_PanGains71MovingBalance(benchmark::State& state) { PanGains(state, 28, true); }

}  // namespace

BENCHMARK(BM_PanGains51);
BENCHMARK(BM_PanGains71);
BENCHMARK(BM_PanGains71MovingBalance);
