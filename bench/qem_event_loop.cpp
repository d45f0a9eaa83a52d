// The script language's per-event loop over 1,000,000 selected notes with the body
// (+= Note.Vel 1), run as a script against the project, against a plain C++ command that makes
// the same edit on the same selection through the same stream operations (a copy of each event,
// its velocity raised, the copy put back) in one command. Goal: the loop within 10x of the plain
// command. Each run is undone outside the measured time, so every run edits the same notes.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/selected_notes_bed.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "script/qem.h"
#include "tests/script/fake_qem_host.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"

namespace {

constexpr std::int32_t kLoopNotes = 1'000'000;

// The plain loop: the walk of the selection, each event copied, changed and put back.
class PlainVelocityCommand final : public CCommand, public IForEachEvent {
public:
    std::uint32_t GetCommandId() override { return 0; }
    BOOL DoIt(CSelection* working) override {
        if (!working || !working->IsTrackEventSelection())
            return FALSE;
        auto* events = static_cast<CTrkEvtSelection*>(working);
        for (CStream* stream : events->GetStreams())
            stream->SplitSharingByProject();
        if (!events->ForEachSelectedEvent(this, FALSE, FALSE, 0))
            return FALSE;
        for (CStream* stream : events->GetStreams())
            stream->Resort();
        return TRUE;
    }
    int Visit(CSelection*, CStream* stream, std::int32_t index) override {
        CEvent copy;
        stream->GetEventAbs(&copy, index);
        if (copy.GetKind() == CEvent::NOTE)
            copy.SetVelocity(static_cast<std::uint8_t>(copy.GetVelocity() + 1));
        stream->ReplaceEvent(index, copy);
        return IForEachEvent::kNext;
    }
};

struct LoopBed : bench_support::SelectedNotesBed {
    LoopBed() : SelectedNotesBed(kLoopNotes) {
        if (stream)
            selection->SetFromThru(CXTime(stream->GetConverter(), std::int32_t{0}),
                                   CXTime(stream->GetConverter(), std::int32_t{kLoopNotes * 10}));
        qem::InitScriptInterpreter(&host);
    }
    ~LoopBed() { qem::SetQemHost(nullptr); }
    // Takes the run back outside the measured time.
    void UndoOutsideTiming(benchmark::State& state) {
        state.PauseTiming();
        document.history.Undo();
        document.history.Clear();
        state.ResumeTiming();
    }
    qem_test::FakeQemHost host;
};

void BM_ScriptVelocityLoop(benchmark::State& state) {
    LoopBed bed;
    if (!bed.selected) {
        state.SkipWithError("the notes could not be selected");
        return;
    }
    for (auto _ : state) {
        qem::RunScriptText(&bed.document, u"NIL\n(+= Note.Vel 1)\n", nullptr, 0, nullptr, nullptr);
        if (!bed.host.messages.empty() || !bed.document.history.CanUndo()) {
            state.SkipWithError("the script failed");
            return;
        }
        benchmark::DoNotOptimize(bed.stream->ReadEvent(0));
        bed.UndoOutsideTiming(state);
    }
    state.SetItemsProcessed(state.iterations() * kLoopNotes);
}

void BM_PlainVelocityLoop(benchmark::State& state) {
    LoopBed bed;
    if (!bed.selected) {
        state.SkipWithError("the notes could not be selected");
        return;
    }
    for (auto _ : state) {
        auto* command = new PlainVelocityCommand();
        if (!command->Do(bed.selection.get()) || !bed.document.history.Push(command)) {
            delete command;
            state.SkipWithError("the command failed");
            return;
        }
        benchmark::DoNotOptimize(bed.stream->ReadEvent(0));
        bed.UndoOutsideTiming(state);
    }
    state.SetItemsProcessed(state.iterations() * kLoopNotes);
}

}  // namespace

BENCHMARK(BM_ScriptVelocityLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainVelocityLoop)->Unit(benchmark::kMillisecond)->Iterations(5);
