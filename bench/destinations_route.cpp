// Routing a window of plug-in output through a project's destination table,
// as the play thread does every cycle, and a track's input filter answering
// the MIDI input thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "model/project/destinations.h"
#include "model/seq/midi_input_filter.h"
#include "tests/support/fake_mfx_router.h"
#include "tests/support/fake_midi_engine.h"

namespace {

// range(0): events in the window; range(1): pairs the router writes to.
void BM_RouteEvents(benchmark::State& state) {
    vexil_test::FakeRouter router;
    for (std::int32_t i = 0; i < state.range(1); ++i)
        router.outputs.push_back({1 + i / 16, i % 16});
    CDestinations table(nullptr);
    table.ReportDestinations(&router);
    vexil_test::FakeEventQueue in;
    vexil_test::FakeEventQueue out;
    for (std::int32_t i = 0; i < state.range(0); ++i) {
        MfxEvent e{};
        e.time = i;
        e.port = std::uint8_t(i % 3 == 0 ? 5 : 4);  // a third on another port
        e.type = i % 10 == 0 ? kMfxPatch : kMfxNote;
        in.events.push_back(e);
    }
    out.events.reserve(in.events.size() * std::size_t(state.range(1) + 1));
    for (auto _ : state) {
        out.events.clear();
        table.RouteEvents(&router, 4, &in, &out);
        benchmark::DoNotOptimize(out.events.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RouteEvents)->Args({128, 2})->Args({128, 16})->Args({1024, 4});

void BM_FilterAccepts(benchmark::State& state) {
    vexil_test::FakeMidiInPorts engine;
    for (std::uint32_t id = 0; id < 16; ++id)
        engine.ports.push_back({id, 0});
    CMidiInputFilter filter;
    for (std::uint32_t id = 0; id < 16; id += 2)
        filter.SetChannelMask(id, 0x00FF);
    std::uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.Accepts(i % 16, std::int32_t(i % 16)));
        ++i;
    }
}
BENCHMARK(BM_FilterAccepts);

}  // namespace
