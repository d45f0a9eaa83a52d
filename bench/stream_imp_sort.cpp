// Filling an event list with 1,000,000 events in random time order and
// sorting it: the in-place stable merge sort and the Shell sort of the
// shared event data, against std::stable_sort on a std::vector of the same
// records. The owner takes every exchange notification and does nothing.
// Argument 0 times filling and sorting; argument 1 times the sort alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "model/streams/stream_imp.h"

namespace {

constexpr std::int32_t kStreamImpSortEvents = 1'000'000;

class SilentOwner final : public IStreamDataOwner {
public:
    CStream* GetOwnerStream() override { return nullptr; }
    std::int32_t GetStreamKind() const override { return 0; }
    ISeqAudBridge* GetSeqAudBridge() override { return nullptr; }
    void InvalidateTrackEventTotal() override {}
    void NotifyEventsInserted(std::int32_t, std::int32_t) override {}
    void NotifyEventsRemoved(std::int32_t, std::int32_t) override {}
    void NotifyEventsSwapped(std::int32_t i, std::int32_t j) override {
        benchmark::DoNotOptimize(i + j);
    }
    void NotifyEventsReset(std::int32_t) override {}
    void NotifyEventStored(std::int32_t) override {}
    void MarkEventsChanged() override {}
};

// NOTE events at random ticks over about 45 minutes at 120 BPM, so that
// equal times occur but are rare.
const std::vector<CEvent>& Events() {
    static const std::vector<CEvent> events = [] {
        std::mt19937 rng(42);
        std::uniform_int_distribution<std::int32_t> tick(0, 5'000'000);
        std::vector<CEvent> out;
        out.reserve(kStreamImpSortEvents);
        for (std::int32_t i = 0; i < kStreamImpSortEvents; ++i) {
            CEvent e(CEvent::NOTE);
            e.SetTick(tick(rng));
            out.push_back(e);
        }
        return out;
    }();
    return events;
}

template <class Sort>
void FillAndSort(benchmark::State& state, Sort sort) {
    const std::vector<CEvent>& events = Events();
    SilentOwner owner;
    const CXTime origin;
    const bool sortOnly = state.range(0) == 1;
    for (auto _ : state) {
        if (sortOnly)
            state.PauseTiming();
        CStreamImp* data = CStreamImp::Create(&owner, 0);
        for (const CEvent& e : events)
            data->InsertEvents(data->GetCount(), e, 1, true);
        if (sortOnly)
            state.ResumeTiming();
        benchmark::DoNotOptimize(sort(*data, origin));
        benchmark::DoNotOptimize(data->GetEventPtr(kStreamImpSortEvents / 2)->GetTicks64());
        data->RemoveOwner(&owner);
    }
    state.SetItemsProcessed(state.iterations() * kStreamImpSortEvents);
}

void BM_StreamImpStableSort(benchmark::State& state) {
    FillAndSort(state, [](CStreamImp& d, const CXTime& o) { return d.StableSort(o); });
}

void BM_StreamImpShellSort(benchmark::State& state) {
    FillAndSort(state, [](CStreamImp& d, const CXTime& o) { return d.ShellSort(o); });
}

void BM_VectorStdStableSort(benchmark::State& state) {
    const std::vector<CEvent>& events = Events();
    const CXTime origin;
    const bool sortOnly = state.range(0) == 1;
    for (auto _ : state) {
        if (sortOnly)
            state.PauseTiming();
        std::vector<CEvent> list;
        for (const CEvent& e : events)
            list.push_back(e);
        if (sortOnly)
            state.ResumeTiming();
        std::stable_sort(list.begin(), list.end(), [&](const CEvent& a, const CEvent& b) {
            return CStreamImp::KeyOf(a, origin) < CStreamImp::KeyOf(b, origin);
        });
        benchmark::DoNotOptimize(list[kStreamImpSortEvents / 2].GetTicks64());
    }
    state.SetItemsProcessed(state.iterations() * kStreamImpSortEvents);
}

}  // namespace

BENCHMARK(BM_StreamImpStableSort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StreamImpShellSort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VectorStdStableSort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
