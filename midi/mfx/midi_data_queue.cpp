/*
 * Creates the short-message queue and converts between messages and stored records;
 * TimeOrderedRecords does the ordering and growth.
 */
#include "midi/mfx/midi_data_queue.h"

#include <cstring>

using platform::com::ComPtr;

ComPtr<CMidiDataQueue> CMidiDataQueue::Create(std::int32_t capacity) {
    if (capacity < 1)
        return nullptr;
    ComPtr<CMidiDataQueue> queue = platform::com::MakeComObject<CMidiDataQueue>(capacity);
    if (!queue || !queue->m_records.Allocate(1))
        return nullptr;
    return queue;
}

HRESULT CMidiDataQueue::AddMessage(const MfxMessage* message) {
    if (!message)
        return E_POINTER;
    // The message is copied over the front of a zeroed record, so fields beyond it read 0 in
    // GetRecord.
    MfxDataRecord record{};
    std::memcpy(&record, message, sizeof *message);
    return Insert(record);
}

HRESULT CMidiDataQueue::GetMessageCount(std::int32_t* count) {
    if (!count)
        return E_POINTER;
    *count = m_records.Count();
    return S_OK;
}

HRESULT CMidiDataQueue::GetMessage(std::int32_t index, MfxMessage* message) {
    return m_records.CopyOut(index, message, sizeof *message);
}
