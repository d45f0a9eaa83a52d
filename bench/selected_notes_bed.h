// A benchmark's project with one track of notes ten ticks apart, selected in a document's
// selection whose undo history takes the commands, and the two measured steps the edit commands'
// benchmarks share: a command's run with its journal dropped outside the measured time, and undo
// with redo of a done command.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/note_tracks_project.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "tests/support/fake_project_document.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"

namespace bench_support {

struct SelectedNotesBed {
    // The stream's window is the notes and `extraTicks` more; with leaveFirstOut the first note
    // is not selected (the stream is then not selected whole).
    explicit SelectedNotesBed(std::int32_t notes, std::int32_t extraTicks = 0, bool leaveFirstOut = false)
        : project(1, notes) {
        document.seq = project.project.seq;
        selection = std::make_unique<CTrkEvtSelection>(project.project.seq, &document);
        document.selection = selection.get();
        CTrack* track = nullptr;
        if (FAILED(project.project.seq->GetTrackById(1, &track)) || !track)
            return;
        stream = track->GetStreamAt(0);
        if (!stream)
            return;
        stream->SetLength(CXTime(stream->GetConverter(), std::int32_t{notes * 10 + extraTicks}), 0);
        selected = selection->SelectStream(stream) == 1 && (!leaveFirstOut || selection->DeselectEvent(stream, 0) == 1);
    }
    ~SelectedNotesBed() {
        document.history.Clear();
        selection.reset();
    }
    NoteTracksProject project;
    vexil_test::FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
    CStream* stream = nullptr;
    bool selected = false;
};

// Runs the command on the bed; its journal with the duplicates goes outside the measured time.
inline bool RunAndDropJournal(benchmark::State& state, SelectedNotesBed& bed, CCommand& command) {
    if (!command.Do(bed.selection.get()))
        return false;
    state.PauseTiming();
    command.DiscardJournal();
    state.ResumeTiming();
    return true;
}

// Runs the command once on the bed, keeps it on the history, then times undo with redo.
inline void TimeUndoRedo(benchmark::State& state, SelectedNotesBed& bed, CCommand* command) {
    if (!bed.selected || !command->Do(bed.selection.get())) {
        delete command;
        state.SkipWithError("the command failed");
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

}  // namespace bench_support
