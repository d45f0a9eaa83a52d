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

#include "bench/selected_notes_bed.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "ui/commands/cmd_groove_quantize.h"
#include "ui/commands/groove_pattern.h"
#include "ui/commands/quantize.h"
#include "ui/commands/selection.h"

namespace {

constexpr std::int32_t kQuantizeNotes = 100'000;

// The bed with both commands' options: resolution 240, groove events moved whatever their distance.
struct QuantizeBed : bench_support::SelectedNotesBed {
    explicit QuantizeBed(std::int32_t notes) : SelectedNotesBed(notes) {
        if (stream)
            selection->SetFromThru(CXTime(stream->GetConverter(), std::int32_t{0}),
                                   CXTime(stream->GetConverter(), std::int32_t{notes * 10}));
        GetQuantizeOptions().resolution = CPropInt(240, INT32_MIN, INT32_MAX);
        GrooveOptions& g = GetGrooveOptions();
        g.resolution = CPropInt(240, INT32_MIN, INT32_MAX);
        g.outsideWindow = CPropInt(2, INT32_MIN, INT32_MAX);
    }
    ~QuantizeBed() { CurrentGroove().reset(); }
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

// Each run quantizes all notes again; `make` gives the command of a run.
template <class Make>
void RunCommandBench(benchmark::State& state, Make make) {
    QuantizeBed bed(kQuantizeNotes);
    if (!bed.selected) {
        state.SkipWithError("the notes could not be selected");
        return;
    }
    for (auto _ : state) {
        auto command = make();
        if (!bench_support::RunAndDropJournal(state, bed, *command)) {
            state.SkipWithError("the command failed");
            return;
        }
        benchmark::DoNotOptimize(bed.stream->ReadEvent(0));
    }
    state.SetItemsProcessed(state.iterations() * kQuantizeNotes);
}

void BM_QuantizeCommand(benchmark::State& state) {
    RunCommandBench(state, [] { return std::make_unique<CCmdQuantize>(); });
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
    RunCommandBench(state, [] {
        CurrentGroove() = BenchGroove();
        return std::make_unique<CCmdGrooveQuantize>();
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
    bench_support::TimeUndoRedo(state, bed, new CCmdQuantize);
}
BENCHMARK(BM_QuantizeUndoRedo)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
