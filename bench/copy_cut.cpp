// Copy and cut of 100,000 notes of one stream, all but every tenth selected
// (so the stream is taken event by event), against copying the same
// selected notes from one std::vector into another. Goal: each within 5x of
// the vector copy. Undo of the cut swaps the journal back: the goal is that
// it takes as long with 100,000 notes as with 1,000.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/note_tracks_project.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/cut_delete.h"
#include "ui/commands/selection.h"
#include "ui/shell/clipboard_seq.h"

namespace {

// Runs the copy and cut commands on a prepared one-track project and compares them with a plain
// vector loop over as many notes. CopyCutBed builds the project and the selection, and a benchmark
// may use them only if its ready flag is set. One rule decides which notes are left out for both
// the commands and the vector loop. The copy and cut benchmarks also check their note counts
// outside the timed part, and those that fill the clipboard empty it before they return.
constexpr std::int32_t kCopyCutNotes = 100'000;

bool IsLeftOut(std::int32_t i) {
    // Leaves out indexes 9, 19, 29 and so on: 10,000 of 100,000 notes, with 90,000 selected.
    return i % 10 == 9;
}

// The constructor can't return an error, so each failed step returns early and leaves ready false.
struct CopyCutBed {
    explicit CopyCutBed(std::int32_t notes) : project(1, notes), total(notes) {
        CTrack* track = nullptr;
        if (FAILED(project.project.seq->GetTrackById(1, &track)) || !track)
            return;
        stream = track->GetStreamAt(0);
        if (!stream)
            return;
        // Ten ticks per note: 1,000,000 for 100,000 notes. The product is computed in 32 bits, so
        // it overflows above about 214 million notes.
        stream->SetLength(CXTime(stream->GetConverter(), std::int32_t{notes * 10}), 0);
        if (selection.SelectStream(stream) != 1)
            return;
        // Selects the whole stream first and then takes single notes out by index. Each call must
        // report exactly one event changed, or the bed stays unready.
        for (std::int32_t i = 0; i < notes; ++i)
            if (IsLeftOut(i) && selection.DeselectEvent(stream, i) != 1)
                return;
        const CXTime from(stream->GetConverter(), std::int32_t{0});
        const CXTime thru(stream->GetConverter(), std::int32_t{notes * 10});
        selection.SetFromThru(from, thru);
        // Set last, so it is true only if all the steps above succeeded.
        ready = true;
    }
    // How many notes the selection holds.
    std::int32_t Selected() const { return total - total / 10; }
    // Must be declared before selection, whose initializer reads the project's seq; members are
    // initialized in declaration order.
    bench_support::NoteTracksProject project;
    std::int32_t total;
    CTrkEvtSelection selection{project.project.seq, nullptr};
    CStream* stream = nullptr;
    bool ready = false;
};

void BM_CopyPartlySelectedNotes(benchmark::State& state) {
    CopyCutBed bed(kCopyCutNotes);
    if (!bed.ready) {
        state.SkipWithError("the notes could not be selected");
        return;
    }
    for (auto _ : state) {
        CCmdCopy copy(bed.project.project.seq);
        benchmark::DoNotOptimize(copy.Do(&bed.selection));
    }
    CTrack* clip = nullptr;
    // Checks the result of the last copy, outside the timing. The order of the tests matters: the
    // clipboard is read only if it exists, and clip is used only once it is known to be non-null.
    if (!HasClipboardSeq() || FAILED(GetClipboardSeqRecord().project->GetTrackById(1, &clip)) ||
        !clip || clip->GetStreamCount() != 1 ||
        clip->GetStreamAt(0)->GetEventCount() != bed.Selected())
        state.SkipWithError("the copy did not take the selected notes");
    ClearClipboardSeq();
    // Counts all the notes walked, not just the 90,000 copied. The vector yardstick counts the
    // same way, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kCopyCutNotes);
}
BENCHMARK(BM_CopyPartlySelectedNotes)->Unit(benchmark::kMillisecond);

void BM_CutPartlySelectedNotes(benchmark::State& state) {
    CopyCutBed bed(kCopyCutNotes);
    if (!bed.ready) {
        state.SkipWithError("the notes could not be selected");
        return;
    }
    for (auto _ : state) {
        CCmdCut cut(bed.project.project.seq);
        const BOOL done = cut.Do(&bed.selection);
        state.PauseTiming();
        // Must be evaluated before the undo puts the notes back: 100,000 - 90,000 leaves 10,000 in
        // the stream.
        const bool removed = done && bed.stream->GetEventCount() == kCopyCutNotes - bed.Selected();
        // Restores the stream while the clock is stopped, so that the next iteration cuts the full
        // set again.
        cut.Undo();
        if (!removed) {
            state.SkipWithError(done ? "the cut left other notes than expected" : "the cut failed");
            break;
        }
        // The command object is destroyed after this point, so its destructor counts towards the
        // cut's time.
        state.ResumeTiming();
    }
    ClearClipboardSeq();
    state.SetItemsProcessed(state.iterations() * kCopyCutNotes);
}
BENCHMARK(BM_CutPartlySelectedNotes)->Unit(benchmark::kMillisecond);

// Undo and redo of one cut, with 1,000 and with 100,000 notes.
void BM_UndoRedoCut(benchmark::State& state) {
    const auto notes = static_cast<std::int32_t>(state.range(0));
    CopyCutBed bed(notes);
    if (!bed.ready) {
        state.SkipWithError("the notes could not be selected");
        return;
    }
    // The cut itself is done once, untimed. Each iteration then undoes and redoes it, ending in
    // the cut state from which the next undo has to start. The reported time covers both steps.
    CCmdCut cut(bed.project.project.seq);
    if (!cut.Do(&bed.selection)) {
        state.SkipWithError("the cut failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(cut.Undo());
        benchmark::DoNotOptimize(cut.Redo());
    }
    ClearClipboardSeq();
}
BENCHMARK(BM_UndoRedoCut)->Arg(1'000)->Arg(kCopyCutNotes)->Unit(benchmark::kMicrosecond);

// The yardstick: the selected notes copied from one vector into another.
void BM_VectorCopyOfSelectedNotes(benchmark::State& state) {
    std::vector<CEvent> source;
    source.reserve(kCopyCutNotes);
    for (std::int32_t i = 0; i < kCopyCutNotes; ++i) {
        CEvent note(CEvent::NOTE);
        note.SetTick(i * 10);
        source.push_back(note);
    }
    for (auto _ : state) {
        // Starts without reserved capacity, so the yardstick includes the vector's reallocations
        // as it grows.
        std::vector<CEvent> target;
        for (std::int32_t i = 0; i < kCopyCutNotes; ++i)
            if (!IsLeftOut(i))
                target.push_back(source[static_cast<std::size_t>(i)]);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * kCopyCutNotes);
}
BENCHMARK(BM_VectorCopyOfSelectedNotes)->Unit(benchmark::kMillisecond);

}  // namespace
