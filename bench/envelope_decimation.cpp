// Rendering an automation envelope into MIDI values during playback: 1,000
// linear segments over ten minutes at 120 BPM, rendered window by window in
// 20 ms windows (38.4 ticks), as the playback scheduler asks. Goals: one
// window's render under 1 % of the window (the "window_share" counter below
// 0.01), and within twice the cost of a plain loop that calls ValueAt at the
// same ticks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "midi/connections/envelope_segment_decimator.h"
#include "tests/support/active_time_project.h"
#include "tests/support/config_folder_fixture.h"

namespace {

constexpr std::int32_t kSegments = 1000;
constexpr std::int32_t kSongTicks = 1920 * 600;  // ten minutes at 120 BPM
constexpr std::int32_t kSegmentTicks = kSongTicks / kSegments;
constexpr double kWindowTicks = 38.4;            // 20 ms at 1,920 ticks a second
constexpr std::int32_t kWindows = 30'000;

class SumDecimator final : public CEnvelopeSegmentDecimator {
public:
    double sum = 0.0;
    void Emit(double value, std::int32_t, BOOL) override { sum += value; }
};

struct DecimationBed {
    vexil_test::ScopedConfigFolder home;
    vexil_test::ActiveTimeProject project;
    SumDecimator dec;
    std::vector<_MP_ENVELOPE_SEGMENT> segments;

    DecimationBed() {
        for (std::int32_t i = 0; i < kSegments; ++i) {
            const std::int32_t start = i * kSegmentTicks;
            segments.push_back({project.RefTimeOf(start), project.RefTimeOf(start + kSegmentTicks),
                                float(i % 2), float((i + 1) % 2), MP_CURVE_LINEAR, 0});
        }
        dec.AddEnvelope(kSegments, segments.data());
    }
    static std::pair<std::int32_t, std::int32_t> Window(std::int32_t i) {
        return {static_cast<std::int32_t>(i * kWindowTicks),
                static_cast<std::int32_t>((i + 1) * kWindowTicks)};
    }
};

void SetWindowShare(benchmark::State& state) {
    // Elapsed time over (iterations x 20 ms): the part of each window spent.
    state.counters["window_share"] = benchmark::Counter(
        0.020, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RenderWindow(benchmark::State& state) {
    DecimationBed bed;
    std::int32_t i = 0;
    for (auto _ : state) {
        const auto [from, to] = DecimationBed::Window(i);
        bed.dec.Render(from, to);
        i = i + 1 < kWindows ? i + 1 : 0;  // the song ends: playback starts over
    }
    benchmark::DoNotOptimize(bed.dec.sum);
    SetWindowShare(state);
}
BENCHMARK(BM_RenderWindow)->Unit(benchmark::kMicrosecond);

// The ticks a render samples (every 40 ticks from each segment's start),
// grouped by window, with their segment.
void BM_ValueAtLoop(benchmark::State& state) {
    DecimationBed bed;
    const std::int32_t interval = bed.dec.GetInterval();
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> perWindow(kWindows);
    for (std::int32_t w = 0; w < kWindows; ++w) {
        const auto [from, to] = DecimationBed::Window(w);
        for (std::int32_t t = from; t < to; ++t) {
            if ((t % kSegmentTicks) % interval == 0)
                perWindow[w].emplace_back(t / kSegmentTicks, t);
        }
    }
    double sum = 0.0;
    std::int32_t i = 0;
    for (auto _ : state) {
        for (const auto& [segment, tick] : perWindow[i])
            sum += bed.dec.ValueAt(bed.segments[segment], tick);
        i = i + 1 < kWindows ? i + 1 : 0;
    }
    benchmark::DoNotOptimize(sum);
    SetWindowShare(state);
}
BENCHMARK(BM_ValueAtLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
