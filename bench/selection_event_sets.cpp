// A selection's event set when one event is inserted at index 0 of a
// 100,000-event stream whose events are all selected: the set's own update
// (its range moves, one range whatever the run's length) against shifting a
// std::vector holding the 100,000 selected indices. Goal: the set's update
// takes under 1/100 of the vector's time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "model/streams/stream.h"
#include "tests/support/fake_stream_track.h"
#include "ui/commands/evt_sel.h"

namespace {

constexpr std::int32_t kSelectionEventSetsEvents = 100'000;

struct SelectionEventSetsBed {
    SelectionEventSetsBed() {
        for (std::int32_t i = 0; i < kSelectionEventSetsEvents; ++i) {
            CEvent e(CEvent::NOTE);
            e.SetTickValue(std::int64_t{i} * 65536);
            stream->GetData()->AppendEvent(e);
        }
    }
    ~SelectionEventSetsBed() { CStream::DestroyStream(stream); }
    vexil_test::FakeProject project;
    vexil_test::FakeStreamTrack track{&project};
    CStream* stream = CStream::CreateStream(&track, 0, CStream::kTrackStream);
};

void BM_EventSetInsertAtFront(benchmark::State& state) {
    SelectionEventSetsBed bed;
    CEvtSel set(bed.stream);
    if (!set.IsRegistered() || !set.SelectAll() || !set.IsWholeStreamSelected()) {
        state.SkipWithError("the event set could not be made");
        return;
    }
    for (auto _ : state) {
        set.OnEventsInserted(bed.stream, 0, 1);
        benchmark::DoNotOptimize(set.Ranges()[0].start);
    }
    if (set.Ranges().GetCount() != 1)
        state.SkipWithError("the run was split");
}
BENCHMARK(BM_EventSetInsertAtFront);

void BM_SelectedIndexVectorInsertAtFront(benchmark::State& state) {
    std::vector<std::int32_t> selected(kSelectionEventSetsEvents);
    std::iota(selected.begin(), selected.end(), 0);
    for (auto _ : state) {
        // Every selected index at or after 0 moves up by one.
        for (std::int32_t& index : selected)
            if (index >= 0)
                ++index;
        benchmark::DoNotOptimize(selected.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SelectedIndexVectorInsertAtFront);

}  // namespace
