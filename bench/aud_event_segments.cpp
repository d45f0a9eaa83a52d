// Playback segments: 64 tracks, each of 16 overlapping events, walked in
// 64-frame windows over one minute at 48 kHz, as the track streams ask for
// them. Goal: one window for all 64 tracks under 5 % of the 1.33 ms period
// of 64 frames (66 us); "s_per_window" is the time of one iteration divided
// by the number of windows.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_list.h"

namespace {

constexpr std::int32_t kSegRate = 48000;
constexpr std::int32_t kSegTracks = 64;
constexpr std::int32_t kSegEvents = 16;
constexpr std::int32_t kSegWindow = 64;
constexpr std::int32_t kSegSpan = 60 * kSegRate;

struct SegBenchTracks {
    std::vector<CAudEvent*> clips;
    std::vector<std::unique_ptr<CAudEventList>> lists;
    SegBenchTracks() {
        for (std::int32_t t = 0; t < kSegTracks; ++t) {
            auto list = std::make_unique<CAudEventList>();
            for (std::int32_t e = 0; e < kSegEvents; ++e) {
                CAudEvent* clip = CAudEvent::Create();
                // Events every 3.75 s, each lasting 5 s or more: every one
                // overlaps the next.
                clip->InsertSilence(0, 5 * kSegRate + 1000 * t);
                clips.push_back(clip);
                list->Insert(CAudEventInTrack(clip, e * (kSegSpan / kSegEvents) + t * 7));
            }
            lists.push_back(std::move(list));
        }
    }
    ~SegBenchTracks() {
        lists.clear();
        for (CAudEvent* clip : clips)
            CAudEvent::Delete(clip);
    }
};

void BM_SegmentsAllTracksOneMinute(benchmark::State& state) {
    SegBenchTracks tracks;
    std::int64_t segments = 0;
    for (auto _ : state) {
        for (auto& list : tracks.lists)
            list->FindEventAtTime(0, list->StreamCursor());
        for (std::int32_t from = 0; from < kSegSpan; from += kSegWindow) {
            for (auto& list : tracks.lists) {
                if (!list->BuildSegments(from, from + kSegWindow, list->StreamCursor(),
                                         list->StreamSegments(), true)) {
                    state.SkipWithError("segments failed");
                    return;
                }
                segments += list->StreamSegments().used;
            }
        }
    }
    benchmark::DoNotOptimize(segments);
    state.counters["s_per_window"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * (kSegSpan / kSegWindow),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlaceCursorsAllTracks(benchmark::State& state) {
    SegBenchTracks tracks;
    std::int32_t at = 0;
    for (auto _ : state) {
        at = (at + 48013) % kSegSpan;
        for (auto& list : tracks.lists)
            benchmark::DoNotOptimize(list->FindEventAtTime(at, list->StreamCursor()));
    }
}

BENCHMARK(BM_SegmentsAllTracksOneMinute)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlaceCursorsAllTracks)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
