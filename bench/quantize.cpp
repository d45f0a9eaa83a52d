// Quantizing and groove quantizing 100,000 selected notes with the commands (their change
// journal, the walk, the re-sort and the commit included), against the same QuantizeTime or
// matching loop over a std::vector of the notes. Goal: each command within 4x of its loop. And
// undo with redo of a done quantize over 1,000 and over 100,000 notes: goal, the same time for
// both (the journal swaps the streams' contents, it does not copy them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/note_tracks_project.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "tests/support/fake_project_document.h"
#include "ui/commands/cmd_groove_quantize.h"
#include "ui/commands/groove_pattern.h"
#include "ui/commands/quantize.h"
#include "ui/commands/selection.h"

namespace {

constexpr std::int32_t kQuantizeNotes = 100'000;

struct QuantizeBed {
    explicit QuantizeBed(std::int32_t notes) : project(1, notes) {
        document.seq = project.project.seq;
        selection = std::make_unique<CTrkEvtSelection>(project.project.seq, &document);
        document.selection = selection.get();
        CTrack* track = nullptr;
        if (FAILED(project.project.seq->GetTrackById(1, &track)) || !track)
            return;
        stream = track->GetStreamAt(0);
        if (!stream)
            return;
        stream->SetLength(CXTime(stream->GetConverter(), std::int32_t{notes * 10}), 0);
        selected = selection->SelectStream(stream) == 1;
        selection->SetFromThru(CXTime(stream->GetConverter(), std::int32_t{0}),
                               CXTime(stream->GetConverter(), std::int32_t{notes * 10}));
        QuantizeOptions& q = GetQuantizeOptions();
        q.resolution = CPropInt(240, INT32_MIN, INT32_MAX);
        GrooveOptions& g = GetGrooveOptions();
        g.resolution = CPropInt(240, INT32_MIN, INT32_MAX);
        g.outsideWindow = CPropInt(2, INT32_MIN, INT32_MAX);
    }
    ~QuantizeBed() {
        document.history.Clear();
        selection.reset();
        CurrentGroove().reset();
    }
    bench_support::NoteTracksProject project;
    vexil_test::FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
    CStream* stream = nullptr;
    bool selected = false;
};

// Sixteenths with a pushed off-beat over one 4/4 measure.
std::unique_ptr<GroovePattern> BenchGroove() {
    auto p = NewGroovePattern(960, 4, 4, 17, u"Bench");
    for (std::int32_t i = 0; i < 17; ++i)
        p->entries[static_cast<std::size_t>(i)].gap = i == 0 ? 0 : (i % 2 ? 260 : 220);
    p->entries[16].gap = 3840 - 15 * 240 - 20;
    return p;
}

std::vector<CEvent> QuantizeVectorNotes() {
    std::vector<CEvent> notes;
    notes.reserve(kQuantizeNotes);
    for (std::int32_t i = 0; i < kQuantizeNotes; ++i) {
        CEvent note(CEvent::NOTE);
        note.SetTick(i * 10);
        note.SetDuration(5);
        notes.push_back(note);
    }
    return notes;
}

template <class Run>
void RunCommandBench(benchmark::State& state, Run run) {
    QuantizeBed bed(kQuantizeNotes);
    if (!bed.selected) {
        state.SkipWithError("the notes could not be selected");
        return;
    }
    for (auto _ : state) {
        if (!run(bed)) {
            state.SkipWithError("the command failed");
            return;
        }
        benchmark::DoNotOptimize(bed.stream->ReadEvent(0));
    }
    state.SetItemsProcessed(state.iterations() * kQuantizeNotes);
}

void BM_QuantizeCommand(benchmark::State& state) {
    RunCommandBench(state, [&state](QuantizeBed& bed) {
        CCmdQuantize command;
        if (!command.Do(bed.selection.get()))
            return false;
        // The journal with its duplicates goes with the command, outside the measured time.
        state.PauseTiming();
        command.DiscardJournal();
        state.ResumeTiming();
        return true;
    });
}
BENCHMARK(BM_QuantizeCommand)->Unit(benchmark::kMillisecond);

// What a plain container would do: copy each note, quantize its start and its end, store it.
void BM_QuantizeVectorLoop(benchmark::State& state) {
    QuantizeBed bed(1);
    std::vector<CEvent> notes = QuantizeVectorNotes();
    CSeq* seq = bed.project.project.seq;
    for (auto _ : state) {
        for (CEvent& stored : notes) {
            CEvent copy(stored);
            std::int32_t t = copy.GetTick(), next = 0;
            QuantizeTime(seq, &t, 240, 100, 50, 100, 0, &next);
            std::int32_t end = stored.GetTick() + 5;
            if (QuantizeTime(seq, &end, 240, 100, 50, 100, 0, nullptr))
                copy.SetDuration(BlendByStrength(5, std::max(end, next) - t, 100));
            copy.SetTick(t);
            stored = copy;
        }
        benchmark::DoNotOptimize(notes.data());
    }
    state.SetItemsProcessed(state.iterations() * kQuantizeNotes);
}
BENCHMARK(BM_QuantizeVectorLoop)->Unit(benchmark::kMillisecond);

void BM_GrooveQuantizeCommand(benchmark::State& state) {
    RunCommandBench(state, [&state](QuantizeBed& bed) {
        CurrentGroove() = BenchGroove();
        CCmdGrooveQuantize command;
        if (!command.Do(bed.selection.get()))
            return false;
        state.PauseTiming();
        command.DiscardJournal();
        state.ResumeTiming();
        return true;
    });
}
BENCHMARK(BM_GrooveQuantizeCommand)->Unit(benchmark::kMillisecond);

// The matching a plain container would do: each note's start, then its end, against the pattern.
void BM_GrooveMatchVectorLoop(benchmark::State& state) {
    QuantizeBed bed(1);
    std::vector<CEvent> notes = QuantizeVectorNotes();
    const auto groove = BenchGroove();
    for (auto _ : state) {
        GrooveMatchState match{bed.project.project.seq, -1};
        for (CEvent& stored : notes) {
            CEvent copy(stored);
            std::int32_t t = copy.GetTick(), length = 5, velocity = copy.GetVelocity();
            MatchGrooveTime(&match, groove.get(), &t, &length, &velocity);
            std::int32_t end = stored.GetTick() + 5;
            MatchGrooveTime(&match, groove.get(), &end, nullptr, nullptr);
            if (t < end)
                length = end - t;
            copy.SetTick(t);
            copy.SetDuration(length);
            stored = copy;
        }
        benchmark::DoNotOptimize(notes.data());
    }
    state.SetItemsProcessed(state.iterations() * kQuantizeNotes);
}
BENCHMARK(BM_GrooveMatchVectorLoop)->Unit(benchmark::kMillisecond);

void BM_QuantizeUndoRedo(benchmark::State& state) {
    QuantizeBed bed(static_cast<std::int32_t>(state.range(0)));
    auto* command = new CCmdQuantize;
    if (!bed.selected || !command->Do(bed.selection.get())) {
        delete command;
        state.SkipWithError("the quantize failed");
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
BENCHMARK(BM_QuantizeUndoRedo)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
