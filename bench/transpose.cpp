// Transposing 100,000 selected notes with the transpose command (its change journal, the walk
// and the commit included), against the same transposition folded over a std::vector of the
// notes. Goal: the command within 4x of the vector fold. And undo with redo of a done transpose
// over 1,000 and over 100,000 notes: goal, the same time for both (the journal swaps the
// streams' contents, it does not copy them).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/selected_notes_bed.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "ui/commands/cmd_transpose.h"
#include "ui/commands/selection.h"

namespace {

constexpr std::int32_t kTransposeNotes = 100'000;

struct TransposeBed : bench_support::SelectedNotesBed {
    explicit TransposeBed(std::int32_t notes) : SelectedNotesBed(notes, 0, false) {}
};

void BM_TransposeCommand(benchmark::State& state) {
    TransposeBed bed(kTransposeNotes);
    if (!bed.selected) {
        state.SkipWithError("the notes could not be selected");
        return;
    }
    for (auto _ : state) {
        CCmdTranspose command(1, FALSE);
        if (!bench_support::RunAndDropJournal(state, bed, command)) {
            state.SkipWithError("the transpose failed");
            return;
        }
        benchmark::DoNotOptimize(bed.stream->ReadEvent(0)->GetKey());
    }
    state.SetItemsProcessed(state.iterations() * kTransposeNotes);
}
BENCHMARK(BM_TransposeCommand)->Unit(benchmark::kMillisecond);

// The fold a plain container would do: copy each note, move its key, store it back.
void BM_TransposeVectorFold(benchmark::State& state) {
    std::vector<CEvent> notes;
    notes.reserve(kTransposeNotes);
    for (std::int32_t i = 0; i < kTransposeNotes; ++i) {
        CEvent note(CEvent::NOTE);
        note.SetTick(i * 10);
        note.SetKey(60);
        notes.push_back(note);
    }
    for (auto _ : state) {
        for (CEvent& stored : notes) {
            CEvent copy(stored);
            copy.SetNoteFlags(0);
            copy.SetKey(static_cast<std::uint8_t>(CCmdTranspose::TransposeKey(copy.GetKey(), 1, FALSE, 0, 0)));
            stored = copy;
        }
        benchmark::DoNotOptimize(notes.data());
    }
    state.SetItemsProcessed(state.iterations() * kTransposeNotes);
}
BENCHMARK(BM_TransposeVectorFold)->Unit(benchmark::kMillisecond);

void BM_TransposeUndoRedo(benchmark::State& state) {
    TransposeBed bed(static_cast<std::int32_t>(state.range(0)));
    bench_support::TimeUndoRedo(state, bed, new CCmdTranspose(1, FALSE));
}
BENCHMARK(BM_TransposeUndoRedo)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
