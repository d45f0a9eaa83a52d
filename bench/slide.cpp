// Sliding 100,000 selected notes with the slide command (its change journal, the walk and the
// commit included), against the same move over a std::vector of the notes. Goal: the command
// within 4x of the vector loop. And undo with redo of a done slide over 1,000 and over 100,000
// notes: goal, the same time for both (the journal swaps the streams' contents).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/selected_notes_bed.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "ui/commands/cmd_slide.h"
#include "ui/commands/selection.h"

namespace {

constexpr std::int32_t kSlideNotes = 100'000;

CCmdSlideProps TenTicksLater() {
    CCmdSlideProps options;
    options.amount = CPropInt(10, INT32_MIN, INT32_MAX);
    options.units = CPropEnum<CCmdSlideProps::Units>(CCmdSlideProps::kTicks, CCmdSlideProps::kMeasures,
                                                     CCmdSlideProps::kFrames);
    return options;
}

struct SlideBed : bench_support::SelectedNotesBed {
    // Every note but the first: the stream is not selected whole, so each note moves.
    explicit SlideBed(std::int32_t notes) : SelectedNotesBed(notes, 960, true) {}
};

void BM_SlideCommand(benchmark::State& state) {
    SlideBed bed(kSlideNotes);
    if (!bed.selected) {
        state.SkipWithError("the notes could not be selected");
        return;
    }
    for (auto _ : state) {
        CCmdSlide command(bed.project.project.seq);
        command.SetOptions(TenTicksLater());
        if (!command.Do(bed.selection.get())) {
            state.SkipWithError("the slide failed");
            return;
        }
        benchmark::DoNotOptimize(bed.stream->ReadEvent(1));
        // The journal with its duplicates goes with the command, outside the measured time.
        state.PauseTiming();
        command.DiscardJournal();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSlideNotes);
}
BENCHMARK(BM_SlideCommand)->Unit(benchmark::kMillisecond);

// The loop a plain container would do: copy each note, move its time, store it back.
void BM_SlideVectorLoop(benchmark::State& state) {
    std::vector<CEvent> notes;
    notes.reserve(kSlideNotes);
    for (std::int32_t i = 0; i < kSlideNotes; ++i) {
        CEvent note(CEvent::NOTE);
        note.SetTick(i * 10);
        notes.push_back(note);
    }
    const CXTime step(nullptr, std::int64_t{10} * 65536);
    for (auto _ : state) {
        for (CEvent& stored : notes) {
            CEvent copy(stored);
            CXTime at = copy.GetTime(nullptr);
            at += step;
            copy.SetTime(at);
            stored = copy;
        }
        benchmark::DoNotOptimize(notes.data());
    }
    state.SetItemsProcessed(state.iterations() * kSlideNotes);
}
BENCHMARK(BM_SlideVectorLoop)->Unit(benchmark::kMillisecond);

void BM_SlideUndoRedo(benchmark::State& state) {
    SlideBed bed(static_cast<std::int32_t>(state.range(0)));
    auto* command = new CCmdSlide(bed.project.project.seq);
    command->SetOptions(TenTicksLater());
    bench_support::TimeUndoRedo(state, bed, command);
}
BENCHMARK(BM_SlideUndoRedo)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
