// Conversions through a large tempo map: ticks to time and back, by the
// binary-searched entry lookup. Run with several map sizes to see the cost
// grow with the logarithm of the entry count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "model/time/tempo_map.h"

namespace {

// A map of n entries with tempos between 40 and 240 BPM, an eighth to a half
// note apart, so that even 100,000 entries stay within the range where
// samples and reference times do not saturate.
CTempoMap* BuildMap(int n) {
    CTempoMap* map = CTempoMap::Create(nullptr);
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int32_t> tempo(4000, 24000);
    std::uniform_int_distribution<std::int32_t> gap(120, 480);
    std::int32_t tick = 0;
    CTempoEntry e;
    e.tempo = tempo(rng);
    map->Reset(nullptr, e);
    for (int i = 1; i < n; ++i) {
        tick += gap(rng);
        e.tempo = tempo(rng);
        e.tick = tick;
        map->InsertEntry(nullptr, e, nullptr);
    }
    return map;
}

std::vector<std::int32_t> Ticks(const CTempoMap& map, std::size_t count) {
    std::mt19937 rng(11);
    const std::int32_t last = map.GetEntry(map.GetEntryCount() - 1)->tick + 10000;
    std::uniform_int_distribution<std::int32_t> pick(0, last);
    std::vector<std::int32_t> out(count);
    for (auto& t : out)
        t = pick(rng);
    return out;
}

void BM_TicksToSeconds(benchmark::State& state) {
    CTempoMap* map = BuildMap(static_cast<int>(state.range(0)));
    const auto ticks = Ticks(*map, 4096);
    std::size_t i = 0;
    for (auto _ : state) {
        // 100-ns reference time: seconds at the resolution the engine uses.
        benchmark::DoNotOptimize(map->TicksToRefTime(ticks[i++ & 4095]));
    }
    state.SetItemsProcessed(state.iterations());
    CTempoMap::Delete(map);
}

void BM_SecondsToTicks(benchmark::State& state) {
    CTempoMap* map = BuildMap(static_cast<int>(state.range(0)));
    std::vector<std::int64_t> times;
    for (std::int32_t t : Ticks(*map, 4096))
        times.push_back(map->TicksToRefTime(t));
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(map->RefTimeToTicks(times[i++ & 4095]));
    state.SetItemsProcessed(state.iterations());
    CTempoMap::Delete(map);
}

void BM_TicksToSamples(benchmark::State& state) {
    CTempoMap* map = BuildMap(static_cast<int>(state.range(0)));
    const auto ticks = Ticks(*map, 4096);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(map->TicksToSamples(ticks[i++ & 4095], 48000));
    state.SetItemsProcessed(state.iterations());
    CTempoMap::Delete(map);
}

void BM_SamplesToTicks(benchmark::State& state) {
    CTempoMap* map = BuildMap(static_cast<int>(state.range(0)));
    std::vector<std::int64_t> samples;
    for (std::int32_t t : Ticks(*map, 4096))
        samples.push_back(map->TicksToSamples(t, 48000));
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(map->SamplesToTicks(samples[i++ & 4095], 48000));
    state.SetItemsProcessed(state.iterations());
    CTempoMap::Delete(map);
}

void BM_TicksToFrames(benchmark::State& state) {
    CTempoMap* map = BuildMap(static_cast<int>(state.range(0)));
    map->SetSmpteFormat(CTempoMap::kSmpte2997Drop);
    const auto ticks = Ticks(*map, 4096);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(map->TicksToFrames(ticks[i++ & 4095], CTempoMap::kRoundNearest));
    state.SetItemsProcessed(state.iterations());
    CTempoMap::Delete(map);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {1, 100, 10000, 100000})
        b->Arg(n);
}

BENCHMARK(BM_TicksToSeconds)->Apply(Sizes);
BENCHMARK(BM_SecondsToTicks)->Apply(Sizes);
BENCHMARK(BM_TicksToSamples)->Apply(Sizes);
BENCHMARK(BM_SamplesToTicks)->Apply(Sizes);
BENCHMARK(BM_TicksToFrames)->Apply(Sizes);

}  // namespace
