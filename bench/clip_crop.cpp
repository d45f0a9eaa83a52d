// The clip edge action slipping a MIDI clip of 100,000 notes by one beat and
// undoing it, against the same shift there and back over a std::vector of
// 100,000 times. Goal: within 10x of the vector.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/note_tracks_project.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "ui/commands/clip_crop.h"

namespace {

constexpr std::int32_t kNotes = 100'000;
// In ticks; event times here carry 16 fraction bits, so one beat is 480 * 65536 = 31,457,280
// units.
constexpr std::int32_t kBeat = 480;

// Build already applies the slip, so an iteration times building the action, its slip, its undo
// and its destruction.
void BM_CropSlipAndUndo(benchmark::State& state) {
    bench_support::NoteTracksProject project{1, kNotes};
    CTrack* track = nullptr;
    if (FAILED(project.project.seq->GetTrackById(1, &track)) || !track || !track->GetStreamAt(0)) {
        state.SkipWithError("no clip");
        return;
    }
    CStream* clip = track->GetStreamAt(0);
    ITimeConvert* converter = clip->GetConverter();
    // Notes lie 10 ticks apart, so 1,000,000 ticks reach past the last one at 999,990.
    clip->SetLength(CXTime(converter, std::int32_t{kNotes * 10}), 0);
    const CXTime offset(converter, std::int32_t{kBeat});
    const CXTime start(clip->GetStart());
    const CXTime length(clip->GetLength());
    // The item points at these three locals and is reused by each Build, so they must outlive the
    // loop.
    const commands::CROP_ITEM item{{&offset, &start, &length, 0, 0, nullptr, 0, 0}, clip};
    {
        // The slip moves every note by the beat, and its undo brings them back.
        std::unique_ptr<commands::CCmdCropStream> action(
            commands::CCmdCropStream::Build(nullptr, {item}, nullptr));
        // Starting from 0, a read that fills in nothing fails the check below. The last note
        // should land at 999,990 + 480 = 1,000,470 ticks; Undo runs only once both positions
        // match.
        std::int64_t first = 0, last = 0;
        clip->ReadEvent(0, &first);
        clip->ReadEvent(kNotes - 1, &last);
        if (!action || first != std::int64_t{kBeat} * 65536 ||
            last != (std::int64_t{kNotes - 1} * 10 + kBeat) * 65536 || !action->Undo()) {
            state.SkipWithError("the slip does not move the notes");
            return;
        }
    }
    for (auto _ : state) {
        std::unique_ptr<commands::CCmdCropStream> action(
            commands::CCmdCropStream::Build(nullptr, {item}, nullptr));
        if (!action || !action->Undo()) {
            state.SkipWithError("the slip failed");
            return;
        }
    }
    // The first note began at 0; a slip left in place would read 31,457,280.
    std::int64_t first = 0;
    clip->ReadEvent(0, &first);
    if (first != 0)
        state.SkipWithError("the undo left the notes moved");
    state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_CropSlipAndUndo)->Unit(benchmark::kMicrosecond);

void BM_VectorShiftThereAndBack(benchmark::State& state) {
    std::vector<std::int64_t> times(kNotes);
    // Same spacing as the clip's notes. The last value, 65,535,344,640, needs the 64-bit cast.
    for (std::int32_t i = 0; i < kNotes; ++i)
        times[static_cast<std::size_t>(i)] = std::int64_t{i} * 10 * 65536;
    std::int64_t delta = std::int64_t{kBeat} * 65536;
    for (auto _ : state) {
        // Hides the value of delta from the compiler, so the shift cannot be folded as a known
        // constant.
        benchmark::DoNotOptimize(delta);
        for (std::int64_t& t : times)
            t += delta;
        benchmark::ClobberMemory();
        for (std::int64_t& t : times)
            t -= delta;
        benchmark::ClobberMemory();
    }
    // Counts each note once per round trip, as the clip benchmark does, so the two rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_VectorShiftThereAndBack)->Unit(benchmark::kMicrosecond);

}  // namespace
