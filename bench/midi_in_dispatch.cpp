// Incoming MIDI against a project's registered input connections: 100,000
// controller messages, half of them for one of 1,000 registered bindings
// (16 channels x 63 controllers), half for controllers nobody listens to.
// The manager's dispatch (summary masks, sorted tables with duplicate
// indices) is measured against the same work done through a
// std::unordered_multimap lookup. Goal: within 1.5x of the multimap.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "midi/connections/midi_in_connection.h"
#include "model/events/event.h"
#include "tests/support/fake_automation_document.h"

namespace {

constexpr int kConnections = 1000;
constexpr int kMessages = 100'000;

struct DispatchSetup {
    vexil_test::FakeAutomationDocument doc;
    std::unique_ptr<CMidiInConnectionMgr> mgr = std::make_unique<CMidiInConnectionMgr>();
    std::vector<CMidiInConnection*> conns;
    std::vector<std::uint32_t> messages;

    DispatchSetup() {
        for (int i = 0; i < kConnections; ++i) {
            CMidiInConnection* c = nullptr;
            CreateMidiInConnection(&c, static_cast<IParamConnections*>(&doc), nullptr, mgr.get());
            c->SetMessageType(CBaseMidiConnection::MSG_CONTROLLER);
            c->SetChannel(static_cast<std::uint16_t>(i % 16));
            c->SetControllerNumber(static_cast<std::uint16_t>(i / 16));
            c->SetSuspended(0);
            c->Register();
            conns.push_back(c);
        }
        for (int i = 0; i < kMessages; ++i) {
            const std::uint32_t channel = static_cast<std::uint32_t>(i * 7) % 16;
            const std::uint32_t number = i % 2 ? 64 + static_cast<std::uint32_t>(i) % 64
                                               : static_cast<std::uint32_t>(i / 2) % 62;
            messages.push_back((0xB0 | channel) | number << 8 |
                               (static_cast<std::uint32_t>(i) % 128) << 16);
        }
    }
    ~DispatchSetup() {
        mgr.reset();
        for (CMidiInConnection* c : conns)
            c->Release();
    }
};

void BM_ManagerDispatch(benchmark::State& state) {
    DispatchSetup setup;
    MidiInputRecord record;
    for (auto _ : state) {
        for (std::uint32_t m : setup.messages)
            setup.mgr->OnShortMsg(m, &record);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_ManagerDispatch)->Unit(benchmark::kMillisecond);

void BM_MultimapDispatch(benchmark::State& state) {
    DispatchSetup setup;
    std::unordered_multimap<std::uint32_t, CMidiInConnection*> table;
    for (CMidiInConnection* c : setup.conns)
        table.emplace(std::uint32_t{c->GetChannel()} << 16 | c->GetControllerNumber(), c);
    for (auto _ : state) {
        for (std::uint32_t m : setup.messages) {
            const std::uint8_t status = m & 0xFF;
            const CEvent event(status, static_cast<std::int32_t>((m >> 8) & 0x7F),
                               static_cast<std::int32_t>((m >> 16) & 0x7F));
            const auto range =
                table.equal_range(std::uint32_t{status & 0x0Fu} << 16 | ((m >> 8) & 0x7F));
            for (auto it = range.first; it != range.second; ++it)
                it->second->OnMidiEvent(event);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_MultimapDispatch)->Unit(benchmark::kMillisecond);

}  // namespace
