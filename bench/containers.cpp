// The program's own sorted dictionary against std::map, and its pointer
// array against std::vector: building and looking up, at sizes the program's
// collections typically have.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "foundation/containers/dict.h"
#include "foundation/containers/warray.h"

namespace {

// Times pairs of benchmarks that give the same work to a container of the program and to its
// standard counterpart. The generators use fixed seeds and take the size from the benchmark
// argument, so both sides of a pair see identical input in every run. Input is prepared before the
// timed loop. The insert and append benchmarks build a fresh container in each iteration, so its
// growth and destruction are timed too; the lookup, index and find benchmarks fill theirs once
// beforehand and only read it in the loop.
std::vector<int> RandomKeys(std::size_t n) {
    std::mt19937 rng(42);
    std::vector<int> keys(n);
    // The full 32-bit output is converted to int, so about half the keys come out negative.
    // Nothing filters duplicates, so a map may end up with fewer entries than n.
    for (auto& k : keys)
        k = static_cast<int>(rng());
    return keys;
}

// Lookups in a long random order, so that neither side profits from a branch
// predictor that has learnt a short repeating sequence.
std::vector<int> Probes(const std::vector<int>& keys) {
    // A seed other than the one in RandomKeys keeps the probe order from following the order in
    // which the keys were inserted.
    std::mt19937 rng(7);
    // The length must stay a power of two, because the lookup loops wrap their index with a mask
    // of size minus one.
    std::vector<int> probes(1 << 16);
    // Each probe is taken from the keys, so the lookups measure hits only. An empty key list would
    // make this a remainder by zero.
    for (auto& p : probes)
        p = keys[rng() % keys.size()];
    return probes;
}

// Distinct pointer values for the pointer-array benchmarks.
std::vector<int*> Pointers(int n) {
    // Static and never resized, so the returned pointers stay valid after the call. It holds
    // 65,536 ints, which is the upper limit for n.
    static std::vector<int> storage(1 << 16);
    std::vector<int*> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = &storage[static_cast<std::size_t>(i)];
    return out;
}

void BM_DictInsert(benchmark::State& state) {
    const auto keys = RandomKeys(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Constructed inside the loop, because a dictionary kept between iterations would already
        // hold the keys and the later passes would insert nothing new.
        CDict<int, int> d;
        for (int k : keys)
            d.SetAt(k, k);
        // Using the count keeps the compiler from discarding the build as unused work.
        benchmark::DoNotOptimize(d.GetCount());
    }
    // One iteration inserts range(0) keys, so the reported rate is per key and can be compared
    // across sizes.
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
    const auto probes = Probes(keys);
    CDict<int, int> d;
    for (int k : keys)
        d.SetAt(k, k);
    std::size_t i = 0;
    for (auto _ : state) {
        int v = 0;
        // Both the return value and the looked-up value are kept alive, so neither part of the
        // lookup can be dropped.
        benchmark::DoNotOptimize(d.Lookup(probes[i], &v));
        benchmark::DoNotOptimize(v);
        // Wraps without a division: 65,535 + 1 = 65,536, and 65,536 & 65,535 = 0.
        i = (i + 1) & (probes.size() - 1);
    }
    // One iteration is a single lookup, so the size does not enter the item count here.
    state.SetItemsProcessed(state.iterations());
}

void BM_MapLookup(benchmark::State& state) {
    const auto keys = RandomKeys(static_cast<std::size_t>(state.range(0)));
    const auto probes = Probes(keys);
    std::map<int, int> m;
    for (int k : keys)
        m[k] = k;
    std::size_t i = 0;
    for (auto _ : state) {
        auto it = m.find(probes[i]);
        // Only the iterator is kept; the mapped value is not read.
        benchmark::DoNotOptimize(it);
        i = (i + 1) & (probes.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ArrayAppend(benchmark::State& state) {
    const auto ptrs = Pointers(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // No capacity is requested in advance, here or in the vector version, so growing the
        // storage is part of both times.
        CWArray<int*> a;
        for (int* p : ptrs)
            a.Add(p);
        benchmark::DoNotOptimize(a.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VectorAppend(benchmark::State& state) {
    const auto ptrs = Pointers(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<int*> v;
        for (int* p : ptrs)
            v.push_back(p);
        benchmark::DoNotOptimize(v.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ArrayIndex(benchmark::State& state) {
    const auto ptrs = Pointers(static_cast<int>(state.range(0)));
    CWArray<int*> a;
    for (int* p : ptrs)
        a.Add(p);
    const int n = a.GetCount();
    for (auto _ : state) {
        // Adds up the addresses, not the ints they point to, so only the element access touches
        // memory. Unsigned arithmetic makes a wrapping sum harmless.
        std::uintptr_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += reinterpret_cast<std::uintptr_t>(a[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VectorIndex(benchmark::State& state) {
    const auto ptrs = Pointers(static_cast<int>(state.range(0)));
    const std::vector<int*> v(ptrs);
    const int n = static_cast<int>(v.size());
    for (auto _ : state) {
        std::uintptr_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += reinterpret_cast<std::uintptr_t>(v[static_cast<std::size_t>(i)]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ArrayFind(benchmark::State& state) {
    const auto ptrs = Pointers(static_cast<int>(state.range(0)));
    CWArray<int*> a;
    for (int* p : ptrs)
        a.Add(p);
    for (auto _ : state) {
        int at = 0;
        // The pointers are distinct and the last one is sought, so a front-to-back scan has to
        // pass all n elements; the item count below relies on that.
        benchmark::DoNotOptimize(a.Find(ptrs.back(), &at));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_VectorFind(benchmark::State& state) {
    const auto ptrs = Pointers(static_cast<int>(state.range(0)));
    const std::vector<int*> v(ptrs);
    for (auto _ : state) {
        auto it = std::find(v.begin(), v.end(), ptrs.back());
        benchmark::DoNotOptimize(it);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Both sides of a pair must keep the same arguments for their results to line up. The largest,
// 4096, is well within the 65,536 pointers that Pointers can supply.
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
