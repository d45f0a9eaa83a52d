// One pump window of the playback scheduler: 16 tracks of dense notes and
// controllers (256 events a window in all) queued from their streams,
// moved to the output queues and merged into a play packet, window after
// window through a long project; the arg adds a transposing MIDI effect to
// every track.
//
// Goals: no heap allocation per window once the queues have grown (the
// counter heap_allocs_per_window should read 0); a window under 10 % of a
// 20 ms pump period, that is 2 ms per iteration.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/heap_count.h"
#include "interfaces/mfx_filters.h"
#include "midi/playback/track_queue_set.h"
#include "tests/support/fake_play_project.h"
#include "tests/support/null_mfx_effect.h"

namespace {

constexpr int kPlaybackWindowTracks = 16;
constexpr std::int32_t kPlaybackWindowLength = 480;
constexpr std::int32_t kLength = 960 * 4 * 64;  // 64 bars

// Transposes notes by two; records nothing, so that it allocates nothing.
class BenchTranspose final : public vexil_test::NullMfxEffect<BenchTranspose> {
public:
    HRESULT OnEvents(std::int32_t, std::int32_t, IMfxEventQueue* in, IMfxEventQueue* out) override {
        std::int32_t n = 0;
        in->GetCount(&n);
        for (std::int32_t i = 0; i < n; ++i) {
            MfxEvent e{};
            in->GetAt(i, &e);
            if (e.type == kMfxNote)
                e.note.key = static_cast<std::uint8_t>(e.note.key + 2);
            out->Add(&e);
        }
        return S_OK;
    }
};

void BM_PumpWindow(benchmark::State& state) {
    vexil_test::FakePlayProject project;
    std::vector<std::unique_ptr<vexil_test::FakePlayTrack>> tracks;
    std::vector<std::unique_ptr<vexil_test::FakePlayStream>> streams;
    auto effect = platform::com::MakeComObject<BenchTranspose>();
    for (int i = 0; i < kPlaybackWindowTracks; ++i) {
        tracks.push_back(std::make_unique<vexil_test::FakePlayTrack>(i + 1, i, 0));
        if (state.range(0))
            tracks.back()->inserts = {effect.Get()};
        project.tracks.push_back(tracks.back().get());
        streams.push_back(std::make_unique<vexil_test::FakePlayStream>(tracks.back().get()));
        for (std::int32_t t = 0; t < kLength; t += 30) {
            CEvent note(CEvent::NOTE);
            note.SetKey(static_cast<std::uint8_t>(36 + (t / 30 + i) % 60));
            note.SetDuration(25);
            streams.back()->Add(t, t % 120 == 0 ? CEvent(CEvent::CONTROL, 7, t % 128) : note);
        }
    }
    CTrackQueueSet set;
    set.SetProject(&project);
    set.PrepareForPlay(0, 0);
    auto packet = std::make_unique<seqpkt::PlayPacket>();

    std::int32_t from = 0;
    long allocations = 0;
    long windows = 0;
    for (auto _ : state) {
        if (from + kPlaybackWindowLength > kLength) {
            state.PauseTiming();
            set.ClearQueues();
            set.PrepareForPlay(0, 0);
            from = 0;
            state.ResumeTiming();
        }
        const long before = bench_heap::g_allocations.load();
        const std::int32_t to = from + kPlaybackWindowLength;
        for (auto& s : streams)
            set.QueueStreamEvents(s.get(), from, to);
        set.ProcessTrackQueues(from, to);
        packet->store32(seqpkt::kStartTick, static_cast<std::uint32_t>(from));
        packet->store32(seqpkt::kEndTick, static_cast<std::uint32_t>(to));
        packet->store16(seqpkt::kCount, 0);
        set.FillPacket(*packet, false);
        benchmark::DoNotOptimize(packet->load16(seqpkt::kCount));
        if (from > 0) {  // the first window grows the queues
            allocations += bench_heap::g_allocations.load() - before;
            ++windows;
        }
        from = to;
    }
    state.counters["heap_allocs_per_window"] =
        windows ? static_cast<double>(allocations) / static_cast<double>(windows) : 0.0;
    state.counters["events_per_window"] = kPlaybackWindowTracks * kPlaybackWindowLength / 30;
}
BENCHMARK(BM_PumpWindow)->ArgName("effects")->Arg(0)->Arg(1);

}  // namespace
