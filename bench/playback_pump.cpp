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
#include "tests/support/null_seq_core.h"

namespace {

class BenchPumpHost final : public IPumpHost {
public:
    IPlayProject* GetPlayProject() override { return &project; }
    bool TakeReprepare() override { return false; }
    bool IsFresh() override { return false; }
    void ClearFresh() override {}
    bool IsPlaying() override { return true; }
    bool ChaseOn() override { return false; }
    bool ResetsAtStop() override { return false; }
    std::int32_t GetNowTick() override { return 0; }
    std::int32_t GetEndTick() override { return 0; }
    void UpdatePortRouting() override {}
    std::int32_t GetTrackStreamCount(IPlayTrack*) override { return 1; }
    IPlayStream* GetTrackStream(IPlayTrack* t, std::int32_t) override {
        return streams[static_cast<std::size_t>(static_cast<vexil_test::FakePlayTrack*>(t)->index)].get();
    }
    void RouteTrack(IPlayTrack*, bool) override {}
    void LocateAutomation(std::int32_t) override {}
    bool HasMfxOnMidiTracks() override { return false; }
    std::int32_t TicksToSamples(std::int32_t tick) override { return tick; }
    std::int32_t SamplesToTicks(std::int64_t samples) override {
        return static_cast<std::int32_t>(samples);
    }

    vexil_test::FakePlayProject project;
    std::vector<std::unique_ptr<vexil_test::FakePlayTrack>> tracks;
    std::vector<std::unique_ptr<vexil_test::FakePlayStream>> streams;
};

void BM_PumpWindow64Tracks(benchmark::State& state) {
    vexil_test::ScopedConfigFolder home;
    constexpr std::int32_t kTracks = 64;
    constexpr std::int32_t kBeats = 64;
    constexpr std::int32_t kWindow = 960;  // 500 ms at 120 BPM
    constexpr std::int32_t kNotesPerBeat = 16;
    BenchPumpHost host;
    for (std::int32_t i = 0; i < kTracks; ++i) {
        host.tracks.push_back(std::make_unique<vexil_test::FakePlayTrack>(i + 1, i, i % 4));
        host.tracks.back()->channel = i % 16;
        host.streams.push_back(std::make_unique<vexil_test::FakePlayStream>(host.tracks.back().get()));
        for (std::int32_t t = 0; t < kBeats * 960; t += 960 / kNotesPerBeat) {
            CEvent note(CEvent::NOTE);
            note.SetKey(static_cast<std::uint8_t>(36 + (t / 60 + i) % 48));
            note.SetVelocity(100);
            note.SetDuration(50);
            host.streams.back()->Add(t, note);
        }
        host.project.tracks.push_back(host.tracks.back().get());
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
