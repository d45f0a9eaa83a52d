// A drum map routing one window of 512 notes through 128 rows, against
// copying the same records from one event queue to another (the floor any
// pass over the queue pays). The goal is within three times the copy.
#include <benchmark/benchmark.h>

#include <cstring>

#include "interfaces/mfx_host.h"
#include "midi/host/drum_map.h"
#include "midi/mfx/midi_event_queue.h"
#include "platform/com/task_mem.h"

namespace {

using platform::com::ComObject;
using platform::com::ComPtr;

// Offers the map four output ports numbered 0 to 3, the same range the benchmark's rows draw from
// with n % 4. Notifications are accepted and dropped.
class BenchHost : public ComObject<BenchHost, IMfxHostOutputPorts, IMfxNotifyHost> {
public:
    // The array comes from the COM task allocator and no pointer to it is kept here, so the
    // receiver is the one to free it.
    HRESULT GetOutputPorts(std::int32_t* count, MfxOutputPort** out) override {
        *count = 4;
        *out = static_cast<MfxOutputPort*>(CoTaskMemAlloc(4 * sizeof(MfxOutputPort)));
        for (std::int32_t i = 0; i < 4; ++i)
            (*out)[i] = {i, GUID_NULL, -1, 0};
        return S_OK;
    }
    HRESULT NotifyHost(std::uint32_t, std::uintptr_t, std::uintptr_t) override { return S_OK; }
};

// Builds the input both benchmarks share: one note per tick from 0 to 511. Keys wrap at 128, so
// event 130 has key 2 and each key occurs four times.
ComPtr<CMidiEventQueue> Window() {
    ComPtr<CMidiEventQueue> in = CMidiEventQueue::Create(nullptr, 512);
    for (int i = 0; i < 512; ++i) {
        MfxEvent e{};
        e.time = i;
        e.type = kMfxNote;
        e.note.key = static_cast<std::uint8_t>(i % 128);
        e.note.velocity = 100;
        in->Add(&e);
    }
    return in;
}

void BM_DrumMapRoute512(benchmark::State& state) {
    ComPtr<CDrumMap> map;
    map.Attach(CDrumMap::Create());
    auto host = platform::com::MakeComObject<BenchHost>();
    host->AddRef();
    map->Connect(static_cast<IMfxHostOutputPorts*>(host.Get()));
    // With a row for each of the 128 keys, no note of the window is left without one. Row 10, for
    // example, targets port 2 and note 117; since 127 - n never equals n, no row keeps its key.
    for (int n = 0; n < 128; ++n) {
        DrumMapKey key;
        key.note = n;
        DrumMapEntry e;
        e.port = static_cast<std::uint32_t>(n % 4);
        e.channel = 9;
        e.note = static_cast<std::uint32_t>(127 - n);
        e.velocityScale = 0.8f;
        e.velocityOffset = 5;
        map->AddEntry(&key, &e);
    }
    ComPtr<CMidiEventQueue> in = Window();
    ComPtr<CMidiEventQueue> out = CMidiEventQueue::Create(nullptr, 512);
    for (auto _ : state) {
        // Emptied on each pass, or the records would pile up from one iteration to the next.
        out->Clear();
        // The range 0 to 959 spans all the input's ticks, which end at 511.
        map->OnEvents(0, 959, in.Get(), out.Get());
        benchmark::DoNotOptimize(out.Get());
    }
    state.SetItemsProcessed(state.iterations() * 512);
    // Locals go in reverse order, so the host pointer is released before the map's; disconnecting
    // here ends the link while both are still held.
    map->Disconnect();
}
BENCHMARK(BM_DrumMapRoute512);

void BM_QueueCopy512(benchmark::State& state) {
    ComPtr<CMidiEventQueue> in = Window();
    ComPtr<CMidiEventQueue> out = CMidiEventQueue::Create(nullptr, 512);
    for (auto _ : state) {
        out->Clear();
        std::int32_t count = 0;
        in->GetCount(&count);
        for (std::int32_t i = 0; i < count; ++i) {
            MfxEvent e{};
            // Each record passes through a local copy, one call to read and one to add.
            in->GetAt(i, &e);
            out->Add(&e);
        }
        benchmark::DoNotOptimize(out.Get());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_QueueCopy512);

}  // namespace
