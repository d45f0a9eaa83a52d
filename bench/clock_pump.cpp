// One play-thread pump of the internal clock that refills a window, over a
// project whose tempo map holds 10,000 entries: the window's end is found by
// converting through the map twice. The goal is below 1 % of the 1.33 ms
// period of 64 frames at 48 kHz (13.3 us). The engine's pump of the window's
// records is a fake that only notes the header.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "model/clock/timer_manager.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_seq_services.h"

namespace {

void FillTempoMap(CTempoMap* map, int n) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int32_t> tempo(4000, 24000);
    std::uniform_int_distribution<std::int32_t> gap(120, 480);
    std::int32_t tick = 0;
    for (int i = 1; i < n; ++i) {
        tick += gap(rng);
        CTempoEntry e;
        e.tempo = tempo(rng);
        e.tick = tick;
        map->InsertEntry(nullptr, e, nullptr);
    }
}

void BM_ClockPumpRefill(benchmark::State& state) {
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    factory.defaultAutomationDoc = &automationDoc;
    vexil_test::FakeSeqEngineState engine{&journal};
    CSeq* seq = CSeq::CreateDefault();
    if (!seq) {
        state.SkipWithError("no project");
        return;
    }
    engine.current = seq;
    FillTempoMap(seq->GetTempoMap(), static_cast<int>(state.range(0)));

    vexil_test::ClockJournal clockJournal;
    vexil_test::FakeClockCore core{&clockJournal};
    vexil_test::FakeClockEngine midi{&clockJournal, &core.block};
    CTimerManager& clock = *GetTimerManager(0);
    clock.Activate();
    clock.Start(0, 0);
    const CTempoMap& map = *seq->GetTempoMap();
    const auto lastTick =
        static_cast<std::uint32_t>(map.GetEntry(map.GetEntryCount() - 1)->tick);
    for (auto _ : state) {
        // The core plays the active packet out; the pump refills it.
        const std::uint16_t active = seqpkt::load16(core.block.selector);
        seqpkt::PlayPacket* packet = core.block.packet(active);
        if (!packet) {
            state.SkipWithError("no active packet");
            break;
        }
        packet->store16(seqpkt::kReady, 0);
        seqpkt::store16(core.block.selector, active == 1 ? 2 : 1);
        benchmark::DoNotOptimize(clock.Pump(1, 0));
        // Keep the windows inside the map: past its last entry, start over.
        if (packet->load32(seqpkt::kStartTick) > lastTick) {
            state.PauseTiming();
            clock.Start(0, 0);
            state.ResumeTiming();
        }
    }
    clock.Stop();
    CSeq::Destroy(seq);
}
BENCHMARK(BM_ClockPumpRefill)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
