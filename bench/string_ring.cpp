// Texts fetched by number through the string ring, as drawing code does
// hundreds of times per repaint. Reports the heap allocations per call,
// which should stay at zero, beside the time per call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "foundation/text/string_helpers.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// GCC cannot see that these replacements pair malloc with free and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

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
