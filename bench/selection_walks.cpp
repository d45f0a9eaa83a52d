// The selection's event walks, forward and from the end, over 100,000
// selected notes of one stream with a visitor that reads each note's key,
// against the same visitor called for each event of a std::vector of the
// notes. Goal: each walk within 5x of the vector loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/note_tracks_project.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "ui/commands/selection.h"

namespace {

constexpr std::int32_t kSelectionWalksNotes = 100'000;

// Sums the keys of the events it is shown.
class KeySum final : public IForEachEvent {
public:
    int Visit(CSelection*, CStream* stream, std::int32_t index) override {
        sum += stream->ReadEvent(index)->GetKey();
        return kNext;
    }
    std::uint64_t sum = 0;
};

class CountVisits final : public IForEachEvent {
public:
    int Visit(CSelection*, CStream*, std::int32_t) override {
        ++visits;
        return kNext;
    }
    std::int32_t visits = 0;
};

// The same visitor over the vector.
class VectorKeySum {
public:
    virtual ~VectorKeySum() = default;
    virtual int Visit(const std::vector<CEvent>& events, std::int32_t index) {
        sum += events[static_cast<std::size_t>(index)].GetKey();
        return 0;
    }
    std::uint64_t sum = 0;
};

struct WalkBed {
    WalkBed() {
        CTrack* track = nullptr;
        if (FAILED(project.project.seq->GetTrackById(1, &track)) || !track) {
            return;
        }
        stream = track->GetStreamAt(0);
        if (!stream)
            return;
        // The window covers every note, so that the walks' window test passes.
        stream->SetLength(CXTime(stream->GetConverter(), std::int32_t{kSelectionWalksNotes * 10}),
                          0);
        selected = selection.SelectStream(stream) == 1 &&
                   selection.FindEventSet(stream)->IsWholeStreamSelected();
    }
    bench_support::NoteTracksProject project{1, kSelectionWalksNotes};
    CTrkEvtSelection selection{project.project.seq, nullptr};
    CStream* stream = nullptr;
    bool selected = false;
};

void RunWalk(benchmark::State& state, bool reverse) {
    WalkBed bed;
    if (!bed.selected) {
        state.SkipWithError("the notes could not be selected");
        return;
    }
    // Every note is visited.
    CountVisits counter;
    bed.selection.ForEachSelectedEvent(&counter, FALSE, FALSE, 0);
    if (counter.visits != kSelectionWalksNotes) {
        state.SkipWithError("the walk does not visit every note");
        return;
    }
    KeySum visitor;
    for (auto _ : state) {
        const BOOL done = reverse ? bed.selection.ForEachSelectedEventReverse(&visitor, FALSE, FALSE, 0)
                                  : bed.selection.ForEachSelectedEvent(&visitor, FALSE, FALSE, 0);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(visitor.sum);
    }
    state.SetItemsProcessed(state.iterations() * kSelectionWalksNotes);
}

void BM_SelectionWalkForward(benchmark::State& state) { RunWalk(state, false); }
BENCHMARK(BM_SelectionWalkForward);

void BM_SelectionWalkReverse(benchmark::State& state) { RunWalk(state, true); }
BENCHMARK(BM_SelectionWalkReverse);

void BM_VectorOfEventsLoop(benchmark::State& state) {
    std::vector<CEvent> events;
    events.reserve(kSelectionWalksNotes);
    for (std::int32_t i = 0; i < kSelectionWalksNotes; ++i) {
        CEvent note(CEvent::NOTE);
        note.SetTick(i * 10);
        events.push_back(note);
    }
    VectorKeySum concrete;
    VectorKeySum* visitor = &concrete;
    benchmark::DoNotOptimize(visitor);
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kSelectionWalksNotes; ++i)
            visitor->Visit(events, i);
        benchmark::DoNotOptimize(visitor->sum);
    }
    state.SetItemsProcessed(state.iterations() * kSelectionWalksNotes);
}
BENCHMARK(BM_VectorOfEventsLoop);

}  // namespace
