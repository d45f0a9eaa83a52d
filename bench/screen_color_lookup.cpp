// Reading the screen colour table through GetColorFromTable (the registered table, system codes
// resolved) against reading a plain array of the same 197 colours. Goal: the table read takes at
// most twice the array read; compare the first two benchmarks' times per item, or read the third's
// ratio (both reads timed in turn within one run).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>

#include "ui/dialogs/base/screen_colors.h"
#include "ui/framework/controls/console_services.h"

namespace {

// The plain array lives where the table does, in static storage: an array on the benchmark's
// stack whose address never escapes lets the compiler fold the "read" into the sink without a
// load, and the comparison would be against no read at all.
std::array<COLORREF, kScreenColorCount> g_plain{};

std::array<COLORREF, kScreenColorCount>& plainColours() {
    for (int i = 0; i < kScreenColorCount; ++i) g_plain[static_cast<std::size_t>(i)] = ResolveColor(GetDefaultScreenColors()[i].color);
    return g_plain;
}

// Both sides hand each colour read to the same sink, which needs it in a register: the read
// must really happen (benchmark::DoNotOptimize lets the compiler name the array element itself
// as the operand, which leaves the array side without any load).
inline void Keep(COLORREF c) { asm volatile("" : "+r"(c)); }

void BM_PlainArrayRead(benchmark::State& state) {
    const std::array<COLORREF, kScreenColorCount>& colours = plainColours();
    for (auto _ : state) {
        for (int i = 0; i < kScreenColorCount; ++i) {
            Keep(colours[static_cast<std::size_t>(i)]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kScreenColorCount);
}
BENCHMARK(BM_PlainArrayRead);

void BM_GetColorFromTable(benchmark::State& state) {
    SetScreenColorTable(GetScreenColorTable());
    for (auto _ : state) {
        for (int i = 0; i < kScreenColorCount; ++i) {
            Keep(GetColorFromTable(i));
        }
        benchmark::ClobberMemory();
    }
    SetScreenColorTable(nullptr);
    state.SetItemsProcessed(state.iterations() * kScreenColorCount);
}
BENCHMARK(BM_GetColorFromTable);

// Both reads interleaved in one run, so that a machine whose load changes while the benchmark
// runs slows both alike: `ratio` is the table's time over the array's (goal: at most 2).
void BM_TableOverArrayInterleaved(benchmark::State& state) {
    constexpr int kPasses = 64;
    const std::array<COLORREF, kScreenColorCount>& colours = plainColours();
    SetScreenColorTable(GetScreenColorTable());
    double arraySeconds = 0.0, tableSeconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int pass = 0; pass < kPasses; ++pass) {
            for (int i = 0; i < kScreenColorCount; ++i) Keep(colours[static_cast<std::size_t>(i)]);
            benchmark::ClobberMemory();
        }
        auto middle = std::chrono::steady_clock::now();
        for (int pass = 0; pass < kPasses; ++pass) {
            for (int i = 0; i < kScreenColorCount; ++i) Keep(GetColorFromTable(i));
            benchmark::ClobberMemory();
        }
        auto end = std::chrono::steady_clock::now();
        arraySeconds += std::chrono::duration<double>(middle - start).count();
        tableSeconds += std::chrono::duration<double>(end - middle).count();
    }
    SetScreenColorTable(nullptr);
    state.counters["ratio"] = arraySeconds > 0.0 ? tableSeconds / arraySeconds : 0.0;
    state.counters["table_ns_per_pass"] = tableSeconds * 1e9 / (static_cast<double>(state.iterations()) * kPasses);
    state.counters["array_ns_per_pass"] = arraySeconds * 1e9 / (static_cast<double>(state.iterations()) * kPasses);
}
BENCHMARK(BM_TableOverArrayInterleaved);

}  // namespace
