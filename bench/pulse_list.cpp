// The pulse list of extract timing over 100,000 pulses: sorting the pairs
// by position against std::sort over pairs, and the steady-beat filter
// against the same filter written over a std::vector of pairs. Goal: each
// within three times its reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "ui/commands/pulse_list.h"

namespace {

// Builds flat lists of position and value from fixed seeds, then times SortPulsePairs and
// FilterSteadyBeat on them, each beside a counterpart that works on std::pair. AsPairs converts
// the same flat source, so both sides of a comparison get the same pulses in the same order. Every
// benchmark makes its source once before the loop and copies it per iteration with the timer
// paused, since a run that changed its data would otherwise hand the next one an easier list.
constexpr std::int32_t kPulses = 100000;

// Clicks every 22050 samples with up to +-200 samples of jitter; `shuffled`
// mixes the order (several clips' pulses arrive one clip after another, the
// worst case is any order).
std::vector<std::int32_t> MakePulses(bool shuffled) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> jitter(-200, 200);
    std::vector<std::int32_t> pairs;
    pairs.reserve(2 * kPulses);
    for (std::int32_t i = 0; i < kPulses; ++i) {
        // Jitter moves a position by at most 200 either way, so neighbours stay at least 2000 -
        // 400 = 1600 apart: unshuffled, the list is already sorted, and no two positions are
        // equal.
        pairs.push_back(1000 + i * 2000 + jitter(random));
        pairs.push_back(1000 + i % 30000);
    }
    if (shuffled) {
        // A Fisher-Yates shuffle from the back; j may equal i, which leaves that pair in place.
        // Both numbers of a pair move together so the value stays with its position.
        for (std::int32_t i = kPulses - 1; i > 0; --i) {
            const std::int32_t j = std::uniform_int_distribution<std::int32_t>(0, i)(random);
            std::swap(pairs[2 * i], pairs[2 * j]);
            std::swap(pairs[2 * i + 1], pairs[2 * j + 1]);
        }
    }
    return pairs;
}

std::vector<std::pair<std::int32_t, std::int32_t>> AsPairs(const std::vector<std::int32_t>& flat) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    // The bound on i + 1 drops an odd last number and gives no pairs for an empty list.
    for (std::size_t i = 0; i + 1 < flat.size(); i += 2)
        out.emplace_back(flat[i], flat[i + 1]);
    return out;
}

void BM_PulseSort(benchmark::State& state) {
    const std::vector<std::int32_t> source = MakePulses(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::int32_t> pairs = source;
        state.ResumeTiming();
        // The count is in pairs, half the length of the vector.
        SortPulsePairs(pairs.data(), kPulses);
        benchmark::DoNotOptimize(pairs.data());
    }
}
BENCHMARK(BM_PulseSort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StdSort(benchmark::State& state) {
    const auto source = AsPairs(MakePulses(state.range(0) != 0));
    for (auto _ : state) {
        state.PauseTiming();
        auto pairs = source;
        state.ResumeTiming();
        std::sort(pairs.begin(), pairs.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(pairs.data());
    }
}
BENCHMARK(BM_StdSort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The reference: the same steady-beat rule over a vector of pairs.
bool ReferenceFilter(std::vector<std::pair<std::int32_t, std::int32_t>>* list) {
    auto& p = *list;
    const std::int64_t n = static_cast<std::int64_t>(p.size());
    if (n < 1)
        return false;
    const std::int64_t half = (std::int64_t{p.back().first} - p.front().first) / 2;
    const std::int64_t mid = p.front().first + half;
    // The list must be sorted by position here. A single pulse keeps this start value, but has no
    // second pulse to pair with, so the result is false.
    std::int64_t gap = std::numeric_limits<std::int32_t>::max();
    for (std::int64_t i = 1; i < n; ++i)
        gap = std::min<std::int64_t>(gap, std::int64_t{p[i].first} - p[i - 1].first);
    // Pulses at 1000, 3000, 5000 and 7000 give half 3000, mid 4000, gap 2000 and tol 1000. Two
    // pulses at one position give tol 0; nothing can then match and the list is left as it was.
    const std::int64_t tol = gap / 2;
    for (std::int64_t s = 0; s < n && p[s].first <= mid; ++s)
        for (std::int64_t c = s + 1; c < n && p[c].first - p[s].first <= half; ++c) {
            std::int64_t period = std::int64_t{p[c].first} - p[s].first;
            std::int64_t expected = p[c].first + period;
            bool found = false;
            // Pulses too early for the expected beat are passed over, and one too late ends the
            // try. Reaching the end after at least one match accepts the period.
            for (std::int64_t k = c + 1; k < n; ++k) {
                if (p[k].first > expected + tol) {
                    found = false;
                    break;
                }
                if (p[k].first > expected - tol) {
                    found = true;
                    // Adding the error makes period the distance between the last two matched
                    // pulses: if 7000 was expected after a period of 2000, a pulse at 7010 makes
                    // it 2010 and the next beat is expected at 9020.
                    period += p[k].first - expected;
                    expected = p[k].first + period;
                }
            }
            if (!found)
                continue;
            std::vector<std::pair<std::int32_t, std::int32_t>> kept;
            std::int64_t cur = p[s].first;
            // The second walk uses the final period and restarts from each kept pulse, so small
            // deviations do not add up.
            for (std::int64_t i = s; i < n; ++i)
                if (cur - tol < p[i].first && p[i].first < cur + tol) {
                    kept.push_back(p[i]);
                    cur = p[i].first + period;
                }
            p.swap(kept);
            return true;
        }
    return false;
}

std::vector<std::int32_t> SteadyPulses() {
    // A steady beat with a little jitter, so the filter keeps them all.
    std::mt19937 random(11);
    // Gaps stay between 1960 and 2040, so a beat is at most 80 off while tol is at least 980: the
    // first pair tried succeeds.
    std::uniform_int_distribution<std::int32_t> jitter(-20, 20);
    std::vector<std::int32_t> pairs;
    for (std::int32_t i = 0; i < kPulses; ++i) {
        pairs.push_back(1000 + i * 2000 + jitter(random));
        pairs.push_back(100);
    }
    return pairs;
}

void BM_SteadyBeatFilter(benchmark::State& state) {
    const std::vector<std::int32_t> source = SteadyPulses();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::int32_t> pairs = source;
        std::int32_t count = kPulses;
        state.ResumeTiming();
        benchmark::DoNotOptimize(FilterSteadyBeat(&pairs, &count));
    }
}
BENCHMARK(BM_SteadyBeatFilter)->Unit(benchmark::kMillisecond);

void BM_ReferenceSteadyBeatFilter(benchmark::State& state) {
    const auto source = AsPairs(SteadyPulses());
    for (auto _ : state) {
        state.PauseTiming();
        auto pairs = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(ReferenceFilter(&pairs));
    }
}
BENCHMARK(BM_ReferenceSteadyBeatFilter)->Unit(benchmark::kMillisecond);

}  // namespace
