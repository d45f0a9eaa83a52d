#include "midi/host/mfx_plugin_input.h"

#include <mutex>
#include <vector>

#include "midi/mfx/midi_data_queue.h"

namespace {

struct PendingInput {
    std::mutex lock;
    platform::com::ComPtr<CMidiDataQueue> queue = CMidiDataQueue::Create(128);
};

PendingInput& Pending() {
    static PendingInput pending;
    return pending;
}

}  // namespace

HRESULT QueueMfxPluginInput(std::uint32_t message, std::uint32_t time) {
    MfxDataRecord record{};
    record.time = static_cast<std::int32_t>(time);
    record.status = static_cast<std::uint8_t>(message);
    record.data1 = static_cast<std::uint8_t>(message >> 8);
    record.data2 = static_cast<std::uint8_t>(message >> 16);
    record.extra = static_cast<std::uint8_t>(message >> 24);
    if (!CMidiDataQueue::IsValidMessage(record.status, record.data1, record.data2))
        return E_INVALIDARG;
    PendingInput& pending = Pending();
    std::lock_guard<std::mutex> hold(pending.lock);
    if (!pending.queue || pending.queue->GetCount() >= kMaxPendingMfxInput)
        return E_OUTOFMEMORY;
    return pending.queue->AddRecord(&record);
}

std::int32_t TakeMfxPluginInput(CMidiDataQueue& into) {
    PendingInput& pending = Pending();
    std::lock_guard<std::mutex> hold(pending.lock);
    if (!pending.queue)
        return 0;
    const std::int32_t count = pending.queue->GetCount();
    std::int32_t moved = 0;
    while (moved < count && SUCCEEDED(into.AddRecord(pending.queue->At(moved))))
        ++moved;
    // What `into` could not take stays, in order, for the next call.
    std::vector<MfxDataRecord> kept;
    for (std::int32_t i = moved; i < count; ++i)
        kept.push_back(*pending.queue->At(i));
    pending.queue->Clear();
    for (const MfxDataRecord& record : kept)
        pending.queue->AddRecord(&record);
    return moved;
}
