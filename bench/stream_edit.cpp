// Editing a stream as recording and the editors do: searching 1,000,000
// events by time with FindEventIndex (unbounded and bounded to a window)
// against std::lower_bound on a vector of the same keys, and recording
// 100,000 appends followed by one Resort against push_back into a
// std::vector followed by std::stable_sort by time. BM_DataFind times the
// event list's own search, the floor under FindEventIndex;
// BM_LowerBoundRecordStride the reference search over records of the event's
// size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "model/streams/stream.h"
#include "tests/support/fake_stream_track.h"

namespace {

constexpr std::int32_t kSearchEvents = 1'000'000;
constexpr std::int32_t kRecordEvents = 100'000;
constexpr std::int32_t kQueries = 4096;
constexpr std::int64_t kTick = 65536;

// A stream on a track of a project that nothing else uses.
struct StreamEditBed {
    vexil_test::FakeProject project;
    vexil_test::FakeStreamTrack track{&project};
    CStream* stream = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    ~StreamEditBed() { CStream::DestroyStream(stream); }
};

std::vector<std::int64_t> SortedTicks(std::int32_t n) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int32_t> tick(0, 50'000'000);
    std::vector<std::int64_t> ticks(static_cast<std::size_t>(n));
    for (auto& t : ticks)
        t = tick(rng);
    std::sort(ticks.begin(), ticks.end());
    return ticks;
}

std::vector<std::int64_t> QueryTicks() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::int32_t> tick(0, 50'000'000);
    std::vector<std::int64_t> q(kQueries);
    for (auto& t : q)
        t = tick(rng);
    return q;
}

void Fill(CStreamImp* data, const std::vector<std::int64_t>& ticks) {
    for (const std::int64_t t : ticks) {
        CEvent e(CEvent::NOTE);
        e.SetTickValue(t * kTick);
        data->AppendEvent(e);
    }
}

void BM_FindEventIndex(benchmark::State& state) {
    const bool bounded = state.range(0) == 1;
    static const std::vector<std::int64_t> ticks = SortedTicks(kSearchEvents);
    const std::vector<std::int64_t> queries = QueryTicks();
    StreamEditBed bed;
    Fill(bed.stream->GetData(), ticks);
    bed.stream->CBaseSeqCont::SetLength(CXTime(&bed.project.server, std::int32_t{60'000'000}), 0);
    std::vector<CXTime> times;
    for (const std::int64_t q : queries)
        times.emplace_back(&bed.project.server, q * kTick);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bed.stream->FindEventIndex(times[i], bounded));
        i = (i + 1) & (kQueries - 1);
    }
}
BENCHMARK(BM_FindEventIndex)->Arg(0)->Arg(1);

void BM_LowerBound(benchmark::State& state) {
    static const std::vector<std::int64_t> ticks = SortedTicks(kSearchEvents);
    std::vector<std::int64_t> keys;
    keys.reserve(ticks.size());
    for (const std::int64_t t : ticks)
        keys.push_back(t * kTick);
    const std::vector<std::int64_t> queries = QueryTicks();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::lower_bound(keys.begin(), keys.end(), queries[i] * kTick));
        i = (i + 1) & (kQueries - 1);
    }
}
BENCHMARK(BM_LowerBound);

// The same search over the same keys spread at the event record's 32-byte
// stride: what the record layout alone costs std::lower_bound.
void BM_LowerBoundRecordStride(benchmark::State& state) {
    struct Record {
        std::int64_t key;
        char rest[24];
    };
    static_assert(sizeof(Record) == sizeof(CEvent));
    static const std::vector<std::int64_t> ticks = SortedTicks(kSearchEvents);
    std::vector<Record> records(ticks.size());
    for (std::size_t k = 0; k < ticks.size(); ++k)
        records[k].key = ticks[k] * kTick;
    const std::vector<std::int64_t> queries = QueryTicks();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::lower_bound(
            records.begin(), records.end(), queries[i] * kTick,
            [](const Record& r, std::int64_t key) { return r.key < key; }));
        i = (i + 1) & (kQueries - 1);
    }
}
BENCHMARK(BM_LowerBoundRecordStride);

void BM_DataFind(benchmark::State& state) {
    static const std::vector<std::int64_t> ticks = SortedTicks(kSearchEvents);
    const std::vector<std::int64_t> queries = QueryTicks();
    StreamEditBed bed;
    CStreamImp* data = bed.stream->GetData();
    Fill(data, ticks);
    const CXTime origin;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(data->FindFirstAtOrAfter(origin, queries[i] * kTick));
        i = (i + 1) & (kQueries - 1);
    }
}
BENCHMARK(BM_DataFind);

// Recorded notes arrive nearly in time order: each one within a beat of
// the previous, some a little earlier.
const std::vector<CEvent>& Recorded() {
    static const std::vector<CEvent> events = [] {
        std::mt19937 rng(3);
        std::uniform_int_distribution<std::int32_t> step(-120, 840);
        std::vector<CEvent> out;
        out.reserve(kRecordEvents);
        std::int64_t t = 1000;
        for (std::int32_t i = 0; i < kRecordEvents; ++i) {
            t = std::max<std::int64_t>(0, t + step(rng));
            CEvent e(CEvent::NOTE);
            e.SetTickValue(t * kTick);
            out.push_back(e);
        }
        return out;
    }();
    return events;
}

void BM_RecordAppendAndResort(benchmark::State& state) {
    const std::vector<CEvent>& events = Recorded();
    for (auto _ : state) {
        StreamEditBed bed;
        for (const CEvent& e : events)
            bed.stream->AppendEvent(e);
        bed.stream->Resort();
        benchmark::DoNotOptimize(bed.stream->GetEventCount());
        state.PauseTiming();
        bed.stream->DeleteAllEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecordEvents);
}
BENCHMARK(BM_RecordAppendAndResort)->Unit(benchmark::kMillisecond);

void BM_PushBackAndStableSort(benchmark::State& state) {
    const std::vector<CEvent>& events = Recorded();
    for (auto _ : state) {
        std::vector<CEvent> list;
        for (const CEvent& e : events)
            list.push_back(e);
        std::stable_sort(list.begin(), list.end(), [](const CEvent& a, const CEvent& b) {
            return a.GetTicks64() < b.GetTicks64();
        });
        benchmark::DoNotOptimize(list.data());
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecordEvents);
}
BENCHMARK(BM_PushBackAndStableSort)->Unit(benchmark::kMillisecond);

}  // namespace
