// MIDI to shapes over a track of 100,000 volume controllers (the change journal, the conversion
// into jump points, the envelope's creation and the deletes from the clip included), against the
// same filter and normalisation over a std::vector of the events. Goal: the command within 5x of
// the vector pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "bench/selected_notes_bed.h"
#include "interfaces/mp_curve_type.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "ui/commands/midi_to_shapes.h"
#include "ui/commands/selection.h"

namespace {

constexpr std::int32_t kControllers = 100'000;
constexpr std::int32_t kVolume = 7;
constexpr std::int32_t kControllerSource = 3;

CEvent VolumeAt(std::int32_t i) {
    CEvent e(CEvent::CONTROL);
    e.SetTick(i * 10);
    e.SetControlNumber(kVolume);
    e.SetControlValue(i % 128, 0);
    return e;
}

// The bed's notes become volume controllers at the same ticks; the whole track is selected.
struct ControllersBed : bench_support::SelectedNotesBed {
    ControllersBed() : SelectedNotesBed(kControllers) {
        project.project.automationDoc.acceptConnections = true;
        if (!stream || !project.project.factory.last)
            return;
        // The track joins the project's track order, where the selection looks for it.
        project.project.factory.last->topology.tracks.push_back(1);
        for (std::int32_t i = 0; i < kControllers; ++i)
            stream->ReplaceEvent(i, VolumeAt(i));
        selection->SelectNone();
        selection->SelectTrack(1, TRUE, 0, 0xFFFFFFFF);
        selection->SetFromThru(CXTime(stream->GetConverter(), std::int32_t{0}),
                               CXTime(stream->GetConverter(), std::int32_t{kControllers * 10}));
    }
};

void BM_MidiToShapesCommand(benchmark::State& state) {
    ControllersBed bed;
    if (!bed.stream) {
        state.SkipWithError("no stream");
        return;
    }
    for (auto _ : state) {
        auto* command = new CCmdMidiToShapes(kControllerSource, kVolume, -1);
        if (!command->Do(bed.selection.get())) {
            delete command;
            state.SkipWithError("the conversion failed");
            return;
        }
        state.PauseTiming();
        // Every controller became a point of the track's new envelope.
        CTrack* track = nullptr;
        bed.project.project.seq->GetTrackById(1, &track);
        std::int32_t points = 0;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
            if (track->GetStreamAt(i)->GetStreamClass() == CStream::kClassAutomation)
                points += track->GetStreamAt(i)->GetEventCount();
        if (points != kControllers) {
            delete command;
            state.SkipWithError("the envelope does not hold one point per controller");
            return;
        }
        // Undo puts the controllers back for the next run.
        bed.document.history.Push(command);
        const bool back = bed.document.history.Undo() && bed.stream->GetEventCount() == kControllers;
        bed.document.history.Clear();
        state.ResumeTiming();
        if (!back) {
            state.SkipWithError("undo did not give the controllers back");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kControllers);
}
BENCHMARK(BM_MidiToShapesCommand)->Unit(benchmark::kMillisecond);

// The pass a plain container would do: the volume controllers become the same jump points (shape
// events at their times, values on 0..1), the other events are kept.
void BM_MidiToShapesVectorPass(benchmark::State& state) {
    bench_support::NoteTracksProject project(1, 1);
    ITimeConvert* converter = project.project.seq->GetTimeServer();
    std::vector<CEvent> source;
    source.reserve(kControllers);
    for (std::int32_t i = 0; i < kControllers; ++i)
        source.push_back(VolumeAt(i));
    for (auto _ : state) {
        std::vector<CEvent> points;
        std::vector<CEvent> kept;
        points.reserve(source.size());
        for (const CEvent& e : source) {
            if (e.GetKind() != CEvent::CONTROL || e.GetControlNumber() != kVolume) {
                kept.push_back(e);
                continue;
            }
            const double value = CCmdMidiToShapes::Normalize7(e.GetControlValue());
            CShapeEvent shape(converter);
            shape.SetStart(e.GetTime(converter));
            shape.SetCurveKind(MP_CURVE_JUMP);
            shape.SetStartValue(value);
            shape.SetEndValue(value);
            points.emplace_back(shape);
        }
        benchmark::DoNotOptimize(points.data());
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetItemsProcessed(state.iterations() * kControllers);
}
BENCHMARK(BM_MidiToShapesVectorPass)->Unit(benchmark::kMillisecond);

}  // namespace
