// Loading instrument definitions with many names: 200 patch-name lists of
// 128 names each, read from a definitions file, against filling a
// std::map<int, std::u16string> per list with the same names. The stored
// lists carve their texts out of a shared pool, so the load should cost no
// more than the maps' one allocation per name (goal: ratio at most 1).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "midi/instruments/instrument_files.h"

namespace {

constexpr int kBenchLists = 200;
constexpr int kBenchNames = 128;

std::string BenchName(int list, int number) {
    return "Patch " + std::to_string(number) + " of bank " + std::to_string(list) + " (strings)";
}

std::filesystem::path BenchFile() {
    static const std::filesystem::path path = [] {
        const auto p = std::filesystem::temp_directory_path() /
                       ("bench-instrument-definitions-" + std::to_string(::getpid()) + ".ins");
        std::ofstream out(p, std::ios::binary);
        out << ".Patch Names\n";
        for (int l = 0; l < kBenchLists; ++l) {
            out << "\n[Bank " << l << "]\n";
            for (int n = 0; n < kBenchNames; ++n)
                out << n << '=' << BenchName(l, n) << '\n';
        }
        return p;
    }();
    return path;
}

void BM_LoadDefinitions(benchmark::State& state) {
    const std::filesystem::path path = BenchFile();
    // Each round starts from fresh sets, so it also frees the lists of the
    // round before, as the maps below are freed at the end of theirs.
    for (auto _ : state) {
        InitNameLists();
        if (!LoadInstrumentDefinitions(path))
            state.SkipWithError("load failed");
        ShutdownNameLists();
    }
    state.SetItemsProcessed(state.iterations() * kBenchLists * kBenchNames);
}
BENCHMARK(BM_LoadDefinitions)->Unit(benchmark::kMillisecond);

void BM_FillStdMaps(benchmark::State& state) {
    std::vector<std::vector<std::u16string>> names(kBenchLists);
    for (int l = 0; l < kBenchLists; ++l) {
        for (int n = 0; n < kBenchNames; ++n) {
            const std::string text = BenchName(l, n);
            names[static_cast<std::size_t>(l)].emplace_back(text.begin(), text.end());
        }
    }
    for (auto _ : state) {
        std::vector<std::map<int, std::u16string>> maps(kBenchLists);
        for (int l = 0; l < kBenchLists; ++l) {
            auto& map = maps[static_cast<std::size_t>(l)];
            for (int n = 0; n < kBenchNames; ++n)
                map.emplace(n, names[static_cast<std::size_t>(l)][static_cast<std::size_t>(n)]);
        }
        benchmark::DoNotOptimize(maps);
    }
    state.SetItemsProcessed(state.iterations() * kBenchLists * kBenchNames);
}
BENCHMARK(BM_FillStdMaps)->Unit(benchmark::kMillisecond);

}  // namespace
