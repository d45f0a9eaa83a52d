// Paste of a clipboard clip of 100,000 notes into a new clip of another
// track, once and with 4 repetitions, against copying the same notes into a
// std::vector once and four times. Goal: within 4x of the vector copy. Undo
// of a paste swaps the journal back: the goal is that it takes as long with
// 100,000 notes as with 1,000.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/note_tracks_project.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/paste_command.h"
#include "ui/commands/selection.h"
#include "ui/shell/clipboard_seq.h"

namespace {

constexpr std::int32_t kPasteNotes = 100'000;

// Tracks 1 and 2 hold the same notes; track 1's clip is copied whole into
// the clipboard and pasted onto track 2 as new clips.
struct PasteBed {
    explicit PasteBed(std::int32_t notes) : project(2, 2 * notes), perTrack(notes) {
        CSeq* seq = project.project.seq;
        CTrack* track = nullptr;
        vexil_test::FakeAudioDocument* audio = project.project.factory.last;
        if (!audio || FAILED(seq->GetTrackById(1, &track)) || !track)
            return;
        // The display order, which paste reads positions from.
        audio->topology.tracks = {1, 2};
        audio->topology.nextTrackId = 3;
        CStream* stream = track->GetStreamAt(0);
        stream->SetLength(CXTime(stream->GetConverter(), std::int32_t{notes * 10}), 0);
        if (selection.SelectStream(stream) != 1)
            return;
        selection.SetFromThru(CXTime(stream->GetConverter(), std::int32_t{0}),
                              CXTime(stream->GetConverter(), std::int32_t{notes * 10}));
        CCmdCopy copy(seq);
        ready = copy.Do(&selection) && HasClipboardSeq();
        length = CXTime(stream->GetConverter(), std::int32_t{notes * 10});
        at = CXTime(stream->GetConverter(), std::int32_t{notes * 10});
    }
    ~PasteBed() { ClearClipboardSeq(); }
    CPasteArgs Args(std::int32_t repetitions) const {
        CPasteArgs a;
        a.pasteTime = &at;
        a.trackId = 2;
        a.repetitions = repetitions;
        a.interval = &length;
        a.linkRepetitions = FALSE;
        a.ask = FALSE;
        return a;
    }
    std::int32_t PastedNotes() {
        CTrack* track = nullptr;
        std::int32_t n = 0;
        if (SUCCEEDED(project.project.seq->GetTrackById(2, &track)) && track)
            for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
                n += track->GetStreamAt(i)->GetEventCount();
        return n - perTrack;
    }
    bench_support::NoteTracksProject project;
    std::int32_t perTrack;
    CTrkEvtSelection selection{project.project.seq, nullptr};
    CXTime length;
    CXTime at;
    bool ready = false;
};

void BM_PasteNotesIntoNewClips(benchmark::State& state) {
    const auto repetitions = static_cast<std::int32_t>(state.range(0));
    PasteBed bed(kPasteNotes);
    if (!bed.ready) {
        state.SkipWithError("the notes could not be copied");
        return;
    }
    for (auto _ : state) {
        auto* paste = new CCmdPaste(bed.project.project.seq, bed.Args(repetitions));
        const BOOL done = paste->RunInteractive(&bed.selection);
        state.PauseTiming();
        const bool pasted = done && bed.PastedNotes() == kPasteNotes * repetitions;
        paste->Undo();
        delete paste;
        if (!pasted) {
            state.SkipWithError(done ? "the paste made other notes than expected" : "the paste failed");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPasteNotes * repetitions);
}
BENCHMARK(BM_PasteNotesIntoNewClips)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Undo and redo of one paste, with 1,000 and with 100,000 notes.
void BM_UndoRedoPaste(benchmark::State& state) {
    const auto notes = static_cast<std::int32_t>(state.range(0));
    PasteBed bed(notes);
    if (!bed.ready) {
        state.SkipWithError("the notes could not be copied");
        return;
    }
    CCmdPaste paste(bed.project.project.seq, bed.Args(1));
    if (!paste.RunInteractive(&bed.selection)) {
        state.SkipWithError("the paste failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(paste.Undo());
        benchmark::DoNotOptimize(paste.Redo());
    }
}
BENCHMARK(BM_UndoRedoPaste)->Arg(1'000)->Arg(kPasteNotes)->Unit(benchmark::kMicrosecond);

// The yardstick: the notes copied from one vector into another, as often as
// the paste repeats them.
void BM_VectorCopyOfPastedNotes(benchmark::State& state) {
    const auto repetitions = static_cast<std::int32_t>(state.range(0));
    std::vector<CEvent> source;
    source.reserve(kPasteNotes);
    for (std::int32_t i = 0; i < kPasteNotes; ++i) {
        CEvent note(CEvent::NOTE);
        note.SetTick(i * 10);
        source.push_back(note);
    }
    for (auto _ : state) {
        std::vector<CEvent> target;
        target.reserve(source.size() * static_cast<std::size_t>(repetitions));
        for (std::int32_t k = 0; k < repetitions; ++k)
            for (const CEvent& e : source)
                target.push_back(e);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * kPasteNotes * repetitions);
}
BENCHMARK(BM_VectorCopyOfPastedNotes)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
