// Texts fetched by number through the string ring, as drawing code does
// hundreds of times per repaint. Reports the heap allocations per call,
// which should stay at zero, beside the time per call.
#include <benchmark/benchmark.h>

#include "bench/heap_count.h"
#include "foundation/text/string_helpers.h"

namespace {

using bench_heap::g_allocations;

void BM_LoadResString(benchmark::State& state) {
    LoadResString(1);  // the table is parsed on first use, outside the loop
    const long before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadResString(1));
    }
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LoadResString);

void BM_LoadResStringMissing(benchmark::State& state) {
    LoadResString(1);
    const long before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadResString(0xFFFFFF));
    }
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LoadResStringMissing);

}  // namespace
