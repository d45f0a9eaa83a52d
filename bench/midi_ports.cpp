// The real-time side of a JACK MIDI output port: one short send (handle lease and lock-free
// push, as midiOutShortMsg does) and one process cycle that writes 256 queued messages into the
// cycle buffer. Both are reported as a share of the 1.33 ms period of 64 frames at 48 kHz
// ("of_period", printed with SI prefixes: 6m means 0.006 of the period).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "platform/midi/handle_table.h"
#include "platform/midi/output_queue.h"

namespace {

namespace d = platform::midi::detail;

constexpr std::uint32_t kMidiPortsFrames = 64;
constexpr double kPeriodSeconds = 64.0 / 48000.0;
constexpr std::size_t kCycleBufferBytes = 32768;  // a JACK MIDI port buffer

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Reports `total` seconds spent on `count` operations as the share of the period one takes.
void reportShareOfPeriod(benchmark::State& state, double total, double count) {
    state.counters["of_period"] = count > 0 ? total / count / kPeriodSeconds : 0.0;
}

// Each iteration sends a batch of short messages (timed), then empties the queue (not timed).
void BM_ShortSend(benchmark::State& state) {
    constexpr int kBatch = 1000;
    d::HandleTable<d::OutputQueue> handles;
    auto owned = std::make_unique<d::OutputQueue>(1024);
    d::OutputQueue& queue = *owned;
    std::uint32_t token = handles.insert(std::move(owned));
    d::FixedCycleBuffer buffer(kCycleBufferBytes);
    std::uint32_t frame = 0;
    double total = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            if (auto lease = handles.acquire(token)) {
                benchmark::DoNotOptimize(lease->sendShort(frame, 0x403C90));
            }
        }
        double seconds = secondsSince(t0);
        state.SetIterationTime(seconds);
        total += seconds;
        frame += 2 * kMidiPortsFrames;
        buffer.clear();
        queue.process(frame, kMidiPortsFrames, buffer);
    }
    if (queue.dropped() != 0) {
        state.SkipWithError("sends were dropped");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    reportShareOfPeriod(state, total, static_cast<double>(state.iterations()) * kBatch);
}
BENCHMARK(BM_ShortSend)->UseManualTime();

// Each iteration queues 256 messages sent during the previous cycle (not timed) and runs the
// process routine over them (timed).
void BM_ProcessCycle256(benchmark::State& state) {
    d::OutputQueue queue(1024);
    d::FixedCycleBuffer buffer(kCycleBufferBytes);
    std::uint32_t cycleStart = kMidiPortsFrames;
    double total = 0;
    for (auto _ : state) {
        buffer.clear();
        for (std::uint32_t i = 0; i < 256; ++i) {
            queue.sendShort(cycleStart - kMidiPortsFrames + i % kMidiPortsFrames,
                            0x400090 | ((i % 128) << 8));
        }
        auto t0 = Clock::now();
        queue.process(cycleStart, kMidiPortsFrames, buffer);
        double seconds = secondsSince(t0);
        state.SetIterationTime(seconds);
        total += seconds;
        benchmark::DoNotOptimize(buffer.events().data());
        cycleStart += kMidiPortsFrames;
    }
    if (buffer.events().size() != 256 || queue.dropped() != 0) {
        state.SkipWithError("the cycle did not carry all 256 messages");
    }
    reportShareOfPeriod(state, total, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ProcessCycle256)->UseManualTime();

}  // namespace
