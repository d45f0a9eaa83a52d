// One 500 ms pump window of 64 MIDI tracks with 16 notes per beat at 120 BPM
// (one beat, 960 ticks, 1,024 notes a window): queueing, the window stages
// and the packet. The goal is the window's work within 1 ms; "budget" is the
// time per window as a share of that millisecond, and the item rate counts
// notes scheduled per second. The core is a stand-in that plays nothing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "midi/engine/playback_pump.h"
#include "midi/playback/track_queue_set.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_play_project.h"
#include "tests/support/fake_pump_host.h"
#include "tests/support/null_seq_core.h"

namespace {

void BM_PumpWindow64Tracks(benchmark::State& state) {
    vexil_test::ScopedConfigFolder home;
    constexpr std::int32_t kTracks = 64;
    constexpr std::int32_t kBeats = 64;
    constexpr std::int32_t kWindow = 960;  // 500 ms at 120 BPM
    constexpr std::int32_t kNotesPerBeat = 16;
    vexil_test::FakePumpHost host;
    for (std::int32_t i = 0; i < kTracks; ++i) {
        vexil_test::FakePlayStream* stream = host.AddTrack(i % 4);
        host.tracks.back()->channel = i % 16;
        for (std::int32_t t = 0; t < kBeats * 960; t += 960 / kNotesPerBeat) {
            CEvent note(CEvent::NOTE);
            note.SetKey(static_cast<std::uint8_t>(36 + (t / 60 + i) % 48));
            note.SetVelocity(100);
            note.SetDuration(50);
            stream->Add(t, note);
        }
    }
    vexil_test::NullSeqCore core;
    CTrackQueueSet queues;
    queues.SetCore(&core);
    CPlaybackPump pump(queues);
    auto packet = std::make_unique<seqpkt::PlayPacket>();
    std::int32_t from = 0;
    std::int64_t windows = 0;
    for (auto _ : state) {
        if (from + kWindow > kBeats * 960) {
            state.PauseTiming();
            pump.ClearPumpedStreams();
            from = 0;
            state.ResumeTiming();
        }
        std::memset(packet->bytes(), 0, seqpkt::kRecords);
        packet->store32(seqpkt::kStartTick, static_cast<std::uint32_t>(from));
        packet->store32(seqpkt::kEndTick, static_cast<std::uint32_t>(from + kWindow));
        packet->store16(seqpkt::kStartFlag, from == 0 ? 1 : 0);
        pump.PumpPlayback(packet.get(), &host, false);
        benchmark::DoNotOptimize(packet->load16(seqpkt::kCount));
        from += kWindow;
        ++windows;
    }
    state.SetItemsProcessed(windows * kTracks * kNotesPerBeat);
    // Seconds per window over 1 ms: below 1 meets the goal.
    state.counters["budget"] = benchmark::Counter(static_cast<double>(windows) * 1e-3,
                                                  benchmark::Counter::kIsRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_PumpWindow64Tracks)->Unit(benchmark::kMicrosecond);

}  // namespace
