// Sliding 100,000 selected notes with the slide command (its change journal, the walk and the
// commit included), against the same move over a std::vector of the notes. Goal: the command
// within 4x of the vector loop. And undo with redo of a done slide over 1,000 and over 100,000
// notes: goal, the same time for both (the journal swaps the streams' contents).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/note_tracks_project.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "tests/support/fake_project_document.h"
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

struct SlideBed {
    explicit SlideBed(std::int32_t notes) : project(1, notes) {
        document.seq = project.project.seq;
        selection = std::make_unique<CTrkEvtSelection>(project.project.seq, &document);
        document.selection = selection.get();
        CTrack* track = nullptr;
        if (FAILED(project.project.seq->GetTrackById(1, &track)) || !track)
            return;
        stream = track->GetStreamAt(0);
        if (!stream)
            return;
        stream->SetLength(CXTime(stream->GetConverter(), std::int32_t{notes * 10 + 960}), 0);
        // Every note but the first: the stream is not selected whole, so each note moves.
        selected = selection->SelectStream(stream) == 1 && selection->DeselectEvent(stream, 0) == 1;
    }
    ~SlideBed() {
        document.history.Clear();
        selection.reset();
    }
    bench_support::NoteTracksProject project;
    vexil_test::FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
    CStream* stream = nullptr;
    bool selected = false;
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
    if (!bed.selected || !command->Do(bed.selection.get())) {
        delete command;
        state.SkipWithError("the slide failed");
        return;
    }
    bed.document.history.Push(command);
    for (auto _ : state) {
        const BOOL undone = bed.document.history.Undo();
        const BOOL redone = bed.document.history.Redo();
        if (!undone || !redone) {
            state.SkipWithError("undo or redo failed");
            return;
        }
    }
}
BENCHMARK(BM_SlideUndoRedo)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
