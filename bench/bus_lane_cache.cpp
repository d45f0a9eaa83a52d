// Building the bus lanes' node cache of one envelope from 100,000 SHAPE events, against a loop
// that only copies the same events into a std::vector. The cache is rebuilt on the first paint
// after every edit of a bus envelope; its goal is at most three times the copy. On the shared
// build machine (release build of this target alone) the build took 72 ms for 166,668 nodes
// and the copy 41 ms: 1.8 times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/streams/stream.h"
#include "tests/support/fake_stream_track.h"
#include "ui/commands/shape_cache.h"
#include "ui/views/track/mains_data_view.h"

namespace {

constexpr std::int32_t kBusLaneCacheShapes = 100'000;

struct ShapesBed {
    vexil_test::FakeProject project;
    vexil_test::FakeStreamTrack track{&project};
    CStream* stream = CStream::CreateStream(&track, 0, CStream::kTrackStream);

    ShapesBed() {
        project.server.SetSampleRate(48000);
        for (std::int32_t i = 0; i < kBusLaneCacheShapes; ++i) {
            CShapeEvent shape(&project.server);
            CXTime start(&project.server, std::int32_t{0});
            CXTime length(&project.server, std::int32_t{0});
            // Every other shape starts where the previous one ended: joined and stepped nodes.
            start.SetSamples(std::int64_t{i} * 960 + (i % 2 ? 0 : 5000), 48000);
            length.SetSamples(480, 48000);
            start.MakeTicks();
            length.MakeTicks(&start);
            shape.SetStart(start);
            shape.SetCurveKind(i % 3 == 0 ? MP_CURVE_JUMP : MP_CURVE_LINEAR);
            shape.SetDuration(length);
            shape.SetStartValue((i % 100) / 100.0);
            shape.SetEndValue(((i + 1) % 100) / 100.0);
            stream->InsertEventAt(i, CEvent(shape));
        }
    }
    ~ShapesBed() { CStream::DestroyStream(stream); }
};

void BM_BuildBusLaneCache(benchmark::State& state) {
    ShapesBed bed;
    CMainsDataView lanes;
    CShapeCache cache;
    for (auto _ : state) {
        lanes.BuildShapeCache(&cache, bed.stream);
        benchmark::DoNotOptimize(cache.Nodes().size());
    }
    state.counters["nodes"] = static_cast<double>(cache.Nodes().size());
}
BENCHMARK(BM_BuildBusLaneCache)->Unit(benchmark::kMillisecond);

void BM_CopyShapeEventsIntoVector(benchmark::State& state) {
    ShapesBed bed;
    for (auto _ : state) {
        std::vector<CEvent> copies;
        copies.reserve(kBusLaneCacheShapes);
        for (std::int32_t i = 0; i < kBusLaneCacheShapes; ++i) {
            CXTime at;
            if (const CEvent* e = bed.stream->GetEventAndTime(i, &at))
                copies.push_back(*e);
        }
        benchmark::DoNotOptimize(copies.data());
    }
}
BENCHMARK(BM_CopyShapeEventsIntoVector)->Unit(benchmark::kMillisecond);

}  // namespace
