// The automation engine reading an envelope during playback: GetEnvelope of
// one 20 ms window (the engine asks once per period) from an automation
// stream of 10,000 shapes, at positions spread over the envelope. A 64-frame
// period at 48 kHz leaves 1.33 ms; a read should take under 5 % of it
// (66.7 us). Shapes are kept in tick form (as edits store them) and in
// seconds form (as recording writes them).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "model/events/shape_event.h"
#include "model/streams/stream.h"
#include "platform/com/task_mem.h"
#include "tests/support/fake_stream_track.h"

namespace {

constexpr std::int32_t kStreamEnvelopeShapes = 10'000;
constexpr std::int64_t kStreamEnvelopeWindow = 200'000;  // 20 ms in REFERENCE_TIME
constexpr std::int64_t kShapeLength = 100'000;  // 10 ms

struct EnvelopeBed {
    vexil_test::FakeProject project;
    vexil_test::FakeStreamTrack track{&project};
    CStream* stream = CStream::CreateStream(&track, 0, CStream::kTrackStream);

    explicit EnvelopeBed(bool seconds) {
        project.server.SetSampleRate(48000);
        for (std::int32_t i = 0; i < kStreamEnvelopeShapes; ++i) {
            CShapeEvent shape(&project.server);
            CXTime start(&project.server, std::int32_t{0});
            CXTime length(&project.server, std::int32_t{0});
            start.SetSamples(std::int64_t{i} * 480, 48000);
            length.SetSamples(480, 48000);
            if (!seconds) {
                start.MakeTicks();
                length.MakeTicks(&start);
            }
            shape.SetStart(start);
            shape.SetCurveKind(MP_CURVE_LINEAR);
            shape.SetDuration(length);
            shape.SetStartValue((i % 100) / 100.0);
            shape.SetEndValue(((i + 1) % 100) / 100.0);
            stream->InsertEventAt(i, CEvent(shape));
        }
    }
    ~EnvelopeBed() { CStream::DestroyStream(stream); }
};

void BM_GetEnvelopeWindow(benchmark::State& state) {
    EnvelopeBed bed(state.range(0) != 0);
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::int64_t> at(
        0, kStreamEnvelopeShapes * kShapeLength - kStreamEnvelopeWindow);
    std::vector<std::int64_t> starts(1024);
    for (auto& s : starts)
        s = at(rng);
    // The engine keeps its buffer between periods.
    std::uint32_t capacity = 16;
    auto* buffer =
        static_cast<_MP_ENVELOPE_SEGMENT*>(CoTaskMemAlloc(capacity * sizeof(_MP_ENVELOPE_SEGMENT)));
    std::size_t i = 0;
    for (auto _ : state) {
        const std::int64_t start = starts[i++ & 1023];
        std::uint32_t count = capacity;
        bed.stream->GetEnvelope(start, start + kStreamEnvelopeWindow, &count, &buffer, 0);
        benchmark::DoNotOptimize(buffer);
        benchmark::DoNotOptimize(count);
    }
    CoTaskMemFree(buffer);
}
BENCHMARK(BM_GetEnvelopeWindow)->Arg(0)->Arg(1)->ArgName("seconds")->Unit(benchmark::kMicrosecond);

}  // namespace
