// A drum map routes windows on a play thread while the user-interface thread
// edits rows and undoes: the map's lock keeps every pass whole.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "interfaces/mfx_host.h"
#include "midi/host/drum_map.h"
#include "midi/mfx/midi_event_queue.h"
#include "platform/com/task_mem.h"

namespace {

using platform::com::ComObject;
using platform::com::ComPtr;

// Holds no state, so either thread may call it. GetOutputPorts lists the ports 0 to 3, the same
// range the editing loop uses for its rows, and each notice is accepted and dropped.
class DsHost : public ComObject<DsHost, IMfxHostOutputPorts, IMfxNotifyHost> {
public:
    // The array comes from the COM task allocator so that its ownership can pass to the caller.
    HRESULT GetOutputPorts(std::int32_t* count, MfxOutputPort** out) override {
        *count = 4;
        *out = static_cast<MfxOutputPort*>(CoTaskMemAlloc(4 * sizeof(MfxOutputPort)));
        for (std::int32_t i = 0; i < 4; ++i)
            (*out)[i] = {i, GUID_NULL, -1, 0};
        return S_OK;
    }
    HRESULT NotifyHost(std::uint32_t, std::uintptr_t, std::uintptr_t) override { return S_OK; }
};

TEST(DrumMapStress, PlayThreadRoutesWhileRowsAreEditedAndUndone) {
    ComPtr<CDrumMap> map;
    map.Attach(CDrumMap::Create());
    auto host = platform::com::MakeComObject<DsHost>();
    // Connect takes over one reference with the context, so this extra one keeps the local pointer
    // valid.
    host->AddRef();
    ASSERT_EQ(map->Connect(static_cast<IMfxHostOutputPorts*>(host.Get())), S_OK);

    // The play thread only counts bad events. The expectation on the count is checked on the main
    // thread after the join.
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::atomic<int> badEvents{0};
    std::thread play([&] {
        ComPtr<CMidiEventQueue> in = CMidiEventQueue::Create(nullptr, 64);
        ComPtr<CMidiEventQueue> out = CMidiEventQueue::Create(nullptr, 64);
        while (!stop.load()) {
            in->Clear();
            out->Clear();
            // Keys 30 to 49 are the rows the other thread edits (30 + round % 20), so a note can
            // meet its row while it is being changed or removed.
            for (std::uint8_t key = 30; key < 50; ++key) {
                MfxEvent e{};
                e.type = kMfxNote;
                e.note.key = key;
                e.note.velocity = 100;
                in->Add(&e);
            }
            map->OnEvents(0, 959, in.Get(), out.Get());
            std::int32_t count = 0;
            out->GetCount(&count);
            for (std::int32_t i = 0; i < count; ++i) {
                MfxEvent e{};
                out->GetAt(i, &e);
                // Rows hold ports up to 3, channels up to 15 and notes up to 127. A velocity of
                // 100 scaled by 3.5 gives 350 and has to arrive as 127 at most.
                if (e.channel > 15 || e.port > 3 || e.note.key > 127 || e.note.velocity > 127)
                    badEvents.fetch_add(1);
            }
            passes.fetch_add(1);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 400; ++round) {
        DrumMapKey key;
        key.note = 30 + round % 20;
        DrumMapEntry e;
        e.port = static_cast<std::uint32_t>(round % 4);
        e.channel = static_cast<std::uint32_t>(round % 16);
        e.note = static_cast<std::uint32_t>(round % 128);
        e.solo = round % 7 == 0 ? 1 : 0;
        map->SetEntry(&key, &e);
        // The scale cycles through 0.5, 1.5, 2.5 and 3.5.
        map->SetVelocityScale(key, 0.5f + static_cast<float>(round % 4));
        if (round % 3 == 0)
            map->Undo();
        if (round % 5 == 0)
            map->RemoveEntry(&key);
        if (round % 16 == 0)
            std::this_thread::yield();
    }
    // One pass may already be running when the edits end. Waiting for two more means that at least
    // one whole pass starts after the last edit.
    const int seen = passes.load();
    while (passes.load() < seen + 2)
        std::this_thread::yield();
    // The thread is stopped and joined before the count is read and the map disconnected, so no
    // pass is still using the map.
    stop.store(true);
    play.join();
    EXPECT_EQ(badEvents.load(), 0);
    map->Disconnect();
}

}  // namespace
