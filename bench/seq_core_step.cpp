// One transport step of the MIDI core over a full play packet (3584 records all due at once),
// reported as the share of the engine clock's 1 ms period it takes ("of_period": 0.25 means a
// quarter of the period). Kinds: note-ons with immediate note-offs to a loopback output (the
// port's own cost included), the same to a null handle (the core's cost alone: filters,
// offsets, folding), and note-ons whose note-offs go to the heap.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "midi/core/seq_core.h"
#include "platform/midi/devices.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeqCoreStepPeriodSeconds = 0.001;

void fillFullPacket(seqpkt::PlayPacket& p, std::uint32_t handle, std::uint32_t duration) {
    p.store32(seqpkt::kStartTick, 0);
    p.store32(seqpkt::kEndTick, 100000);
    for (std::size_t i = 0; i < seqpkt::kMaxRecords; ++i) {
        const auto note = static_cast<std::uint32_t>(20 + i % 80);
        seqpkt::writeRecord(p, i, {0, 0x10000000u | 0x90 | note << 8 | 100u << 16, handle,
                                   duration, static_cast<std::uint16_t>(i % 16)});
    }
    p.store16(seqpkt::kCount, seqpkt::kMaxRecords);
    p.store16(seqpkt::kReady, 1);
}

void runFullPacket(benchmark::State& state, bool loopback, std::uint32_t duration) {
    auto core = std::make_unique<CSeqCore>();
    HMIDIOUT out{};
    std::uint32_t handle = 0;
    if (loopback) {
        core->OutOpen(&out, 0);
        handle = static_cast<std::uint32_t>(out);
    }
    for (int track = 0; track < 16; ++track) {
        core->SetTrackKeyOffset(track, track % 3);
        core->SetTrackVelocityOffset(track, 5);
        core->SetTrackControllerFilter(track, 1, -1, 7);
    }
    seqpkt::PlayPacketBlock& block = *core->GetPlayPackets();
    fillFullPacket(*block.packetA, handle, duration);
    seqpkt::store16(block.selector, 1);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        block.packetA->store16(seqpkt::kReadIndex, 0);
        if (loopback) {
            platform::midi::ClearLoopbackLog(0);
        }
        core->Transport().SendAllNoteOffs();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(core->RunStep(0, true, false));
        total += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    state.counters["of_period"] =
        total / static_cast<double>(state.iterations()) / kSeqCoreStepPeriodSeconds;
    if (loopback) {
        core->OutClose(out);
        platform::midi::ClearLoopbackLog(0);
    }
}

void BM_StepFullPacketLoopback(benchmark::State& state) {
    runFullPacket(state, true, 0);
}

void BM_StepFullPacketCoreOnly(benchmark::State& state) {
    runFullPacket(state, false, 0);
}

void BM_StepFullPacketHeapedNoteOffs(benchmark::State& state) {
    runFullPacket(state, true, 480);
}

}  // namespace

BENCHMARK(BM_StepFullPacketLoopback)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepFullPacketCoreOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepFullPacketHeapedNoteOffs)->Unit(benchmark::kMicrosecond);
