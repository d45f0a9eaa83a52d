// 100,000 words of the US English word list hyphenated through the
// hyphenation library (loaded by path, called with one 256-byte buffer per
// word as the lyrics view calls it) against libhyphen hyphenating the same
// words with the patterns the library's lists were made from. Goal: the
// library within 1.0 times libhyphen.
#include <dlfcn.h>
#include <hyphen.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hyphenator/hyphenator.h"

namespace {

constexpr std::size_t kHyphenBenchWords = 100000;

// Every word of the list in its order, repeated when the list is shorter.
const std::vector<std::string>& BenchWords() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> all;
        std::ifstream in(VEXIL_HYPHEN_WORDS);
        for (std::string w; std::getline(in, w);) {
            if (!w.empty() && w.size() < 64)
                all.push_back(w);
        }
        std::vector<std::string> picked;
        for (std::size_t i = 0; !all.empty() && picked.size() < kHyphenBenchWords; ++i) {
            picked.push_back(all[(i * 7919) % all.size()]);  // spread over every letter
        }
        return picked;
    }();
    return words;
}

void BM_HyphenatorLibrary(benchmark::State& state) {
    void* handle = dlopen(VEXIL_HYPHENATOR_LIBRARY, RTLD_NOW);
    if (handle == nullptr) {
        state.SkipWithError(dlerror());
        return;
    }
    auto open = reinterpret_cast<HyphenOpenFn>(dlsym(handle, "_HyphenOpen"));
    auto close = reinterpret_cast<HyphenCloseFn>(dlsym(handle, "_HyphenClose"));
    auto hyphenate = reinterpret_cast<HyphenateWordFn>(dlsym(handle, "_HyphenateWord"));
    const std::vector<std::string>& words = BenchWords();
    open();
    std::size_t hyphenated = 0;
    char buffer[256];
    for (auto _ : state) {
        for (const std::string& w : words) {
            std::memcpy(buffer, w.c_str(), w.size() + 1);
            hyphenated += hyphenate(buffer, buffer, sizeof buffer) == kHyphenHyphenated;
            benchmark::DoNotOptimize(buffer);
        }
    }
    close();
    dlclose(handle);
    state.counters["hyphenated"] = static_cast<double>(hyphenated / state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_HyphenatorLibrary)->Unit(benchmark::kMillisecond);

void BM_Libhyphen(benchmark::State& state) {
    HyphenDict* dict = hnj_hyphen_load(VEXIL_HYPHEN_PATTERNS);
    if (dict == nullptr) {
        state.SkipWithError("no patterns");
        return;
    }
    for (HyphenDict* level = dict; level != nullptr; level = level->nextlevel) {
        level->lhmin = 1;
        level->rhmin = 2;
    }
    const std::vector<std::string>& words = BenchWords();
    char hyphens[256 + 5];
    char result[2 * 256 + 5];
    for (auto _ : state) {
        for (const std::string& w : words) {
            char** rep = nullptr;
            int* pos = nullptr;
            int* cut = nullptr;
            hnj_hyphen_hyphenate2(dict, w.c_str(), static_cast<int>(w.size()), hyphens, result,
                                  &rep, &pos, &cut);
            benchmark::DoNotOptimize(result);
        }
    }
    hnj_hyphen_free(dict);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_Libhyphen)->Unit(benchmark::kMillisecond);

}  // namespace
