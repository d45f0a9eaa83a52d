// The program's own sorted dictionary against std::map, and its word array
// against std::vector: building and looking up, at sizes the program's
// collections typically have.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "foundation/dict.h"
#include "foundation/warray.h"

namespace {

std::vector<int> RandomKeys(std::size_t n) {
    std::mt19937 rng(42);
    std::vector<int> keys(n);
    for (auto& k : keys)
        k = static_cast<int>(rng());
    return keys;
}

void BM_DictInsert(benchmark::State& state) {
    const auto keys = RandomKeys(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        CDict<int, int> d;
        for (int k : keys)
            d.SetAt(k, k);
        benchmark::DoNotOptimize(d.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapInsert(benchmark::State& state) {
    const auto keys = RandomKeys(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::map<int, int> m;
        for (int k : keys)
            m[k] = k;
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DictLookup(benchmark::State& state) {
    const auto keys = RandomKeys(static_cast<std::size_t>(state.range(0)));
    CDict<int, int> d;
    for (int k : keys)
        d.SetAt(k, k);
    std::size_t i = 0;
    for (auto _ : state) {
        int v = 0;
        benchmark::DoNotOptimize(d.Lookup(keys[i], &v));
        benchmark::DoNotOptimize(v);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MapLookup(benchmark::State& state) {
    const auto keys = RandomKeys(static_cast<std::size_t>(state.range(0)));
    std::map<int, int> m;
    for (int k : keys)
        m[k] = k;
    std::size_t i = 0;
    for (auto _ : state) {
        auto it = m.find(keys[i]);
        benchmark::DoNotOptimize(it);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ArrayAppend(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CWArray<int> a;
        for (int i = 0; i < n; ++i)
            a.Add(i);
        benchmark::DoNotOptimize(a.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VectorAppend(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<int> v;
        for (int i = 0; i < n; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ArrayIndex(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CWArray<int> a;
    for (int i = 0; i < n; ++i)
        a.Add(i);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += a[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VectorIndex(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += v[static_cast<std::size_t>(i)];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ArrayFind(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CWArray<int> a;
    for (int i = 0; i < n; ++i)
        a.Add(i);
    for (auto _ : state) {
        int at = 0;
        benchmark::DoNotOptimize(a.Find(n - 1, &at));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VectorFind(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    for (auto _ : state) {
        auto it = std::find(v.begin(), v.end(), n - 1);
        benchmark::DoNotOptimize(it);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_DictInsert)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_MapInsert)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_DictLookup)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_MapLookup)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_ArrayAppend)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_VectorAppend)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_ArrayIndex)->Arg(256)->Arg(4096);
BENCHMARK(BM_VectorIndex)->Arg(256)->Arg(4096);
BENCHMARK(BM_ArrayFind)->Arg(256)->Arg(4096);
BENCHMARK(BM_VectorFind)->Arg(256)->Arg(4096);
