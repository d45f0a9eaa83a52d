// Go to Search's walk over 16 tracks of 100,000 notes each whose only match is the last note,
// against the same filter test over a std::vector holding those notes in time order.
// Goal: the search within 5x of the vector walk.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/note_tracks_project.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "ui/commands/event_filters.h"
#include "ui/commands/goto_search.h"
#include "ui/views/midi/evt_filt_page.h"
#include "ui/views/midi/evt_filter.h"

namespace {

// The bed builds one project, gives its very last note the only velocity the filter accepts, and
// copies the notes into a vector in the search's own order. Both benchmarks then scan that same
// bed to its end, one through the tracks and one through the vector. Each checks its hit on every
// pass, so a search that stops early or finds nothing is reported as an error and not as a fast
// time.
constexpr std::int32_t kSearchTracks = 16;
constexpr std::int32_t kPerTrack = 100'000;

struct SearchBed {
    SearchBed() : project(kSearchTracks, kSearchTracks * kPerTrack) {
        RegisterEventFilterSheet();
        InitEventFilters(-1, 1);
        // Only velocity 1 matches: the last note of the last track.
        GetEventFilter(1)->ranges[kRangeNoteVel] = {1, 1, 0};
        // Track ids start at 1. An early return leaves ready false, and the benchmarks then skip.
        for (std::int32_t id = 1; id <= kSearchTracks; ++id) {
            CTrack* track = nullptr;
            if (FAILED(project.project.seq->GetTrackById(id, &track)) || !track)
                return;
            tracks.emplace(id, track);
        }
        CStream* last = tracks.rbegin()->second->GetStreamAt(0);
        CEvent* note = last ? last->GetEvent(last->GetEventCount() - 1) : nullptr;
        if (!note)
            return;
        note->SetVelocity(1);
        // The same notes in the merged order the search sees them.
        CTrackEventIterator merged(tracks);
        merged.Reset(0);
        CStream* stream = nullptr;
        std::int32_t index = 0;
        for (; merged.GetCurrent(&stream, &index); merged.Next()) {
            CEvent copy;
            stream->GetEventAbs(&copy, index);
            events.push_back(copy);
        }
        // All 16 * 100,000 = 1,600,000 notes must have come through the merge.
        ready = events.size() == static_cast<std::size_t>(kSearchTracks) * kPerTrack;
    }
    // Runs after an early return in the constructor too, since the object still counts as built.
    ~SearchBed() {
        SetEventFilters(nullptr);
        FreeEventFilters();
    }
    // Declared first, so it is built before the track map and destroyed after it.
    bench_support::NoteTracksProject project;
    CTrackEventIterator::TrackMap tracks;
    std::vector<CEvent> events;
    bool ready = false;
};

SearchBed& Bed() {
    // Built on the first call, ahead of the timed loops, and shared by both benchmarks.
    static SearchBed bed;
    return bed;
}

void BM_GotoSearchOverTracks(benchmark::State& state) {
    SearchBed& bed = Bed();
    if (!bed.ready) {
        state.SkipWithError("the project could not be built");
        return;
    }
    for (auto _ : state) {
        std::int32_t found = -1;
        const BOOL hit = commands::FindMatchInTracks(bed.tracks, 0, commands::kLatestTick, &found);
        // Notes lie ten ticks apart from tick 0, so the match is at 99,999 * 10 = 999,990.
        if (!hit || found != (kPerTrack - 1) * 10) {
            state.SkipWithError("the last note was not found");
            return;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kSearchTracks * kPerTrack);
}
BENCHMARK(BM_GotoSearchOverTracks)->Unit(benchmark::kMillisecond);

void BM_FilterTestOverVector(benchmark::State& state) {
    SearchBed& bed = Bed();
    if (!bed.ready) {
        state.SkipWithError("the project could not be built");
        return;
    }
    for (auto _ : state) {
        // Starting at the size makes a missing match fail the test below: 1,600,000 + 1 differs
        // from the size, while the last index, 1,599,999, passes.
        std::size_t found = bed.events.size();
        for (std::size_t i = 0; i < bed.events.size(); ++i)
            if (EventPassesFilter(1, &bed.events[i])) {
                found = i;
                break;
            }
        if (found + 1 != bed.events.size()) {
            state.SkipWithError("the last note was not found");
            return;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kSearchTracks * kPerTrack);
}
BENCHMARK(BM_FilterTestOverVector)->Unit(benchmark::kMillisecond);

}  // namespace
