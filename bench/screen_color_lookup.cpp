// Reading the screen colour table through GetColorFromTable (the registered table, system codes
// resolved) against reading a plain array of the same 197 colours. Goal: the table read takes at
// most twice the array read; compare the two benchmarks' times per item.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "ui/dialogs/base/screen_colors.h"
#include "ui/framework/controls/console_services.h"

namespace {

void BM_PlainArrayRead(benchmark::State& state) {
    std::array<COLORREF, kScreenColorCount> colours{};
    for (int i = 0; i < kScreenColorCount; ++i) colours[i] = GetDefaultScreenColors()[i].color & 0x00FFFFFF;
    for (auto _ : state) {
        for (int i = 0; i < kScreenColorCount; ++i) {
            COLORREF c = colours[static_cast<std::size_t>(i)];
            benchmark::DoNotOptimize(c);
        }
    }
    state.SetItemsProcessed(state.iterations() * kScreenColorCount);
}
BENCHMARK(BM_PlainArrayRead);

void BM_GetColorFromTable(benchmark::State& state) {
    SetScreenColorTable(GetScreenColorTable());
    for (auto _ : state) {
        for (int i = 0; i < kScreenColorCount; ++i) {
            COLORREF c = GetColorFromTable(i);
            benchmark::DoNotOptimize(c);
        }
    }
    SetScreenColorTable(nullptr);
    state.SetItemsProcessed(state.iterations() * kScreenColorCount);
}
BENCHMARK(BM_GetColorFromTable);

}  // namespace
