#include "midi/mfx/midi_data_queue.h"

#include <cstring>

using platform::com::ComPtr;

ComPtr<CMidiDataQueue> CMidiDataQueue::Create(std::int32_t capacity) {
    if (capacity < 1)
        return nullptr;
    ComPtr<CMidiDataQueue> queue = platform::com::MakeComObject<CMidiDataQueue>(capacity);
    if (!queue || !queue->m_records.Allocate(capacity))
        return nullptr;
    return queue;
}

HRESULT CMidiDataQueue::Insert(const MfxDataRecord& record) {
    if (!IsValidMessage(record.status, record.data1, record.data2))
        return E_INVALIDARG;
    return m_records.InsertSorted(record) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMidiDataQueue::AddMessage(const MfxMessage* message) {
    if (!message)
        return E_POINTER;
    MfxDataRecord record{};
    std::memcpy(&record, message, sizeof *message);
    return Insert(record);
}

HRESULT CMidiDataQueue::AddRecord(const MfxDataRecord* record) {
    if (!record)
        return E_POINTER;
    MfxDataRecord copy;
    std::memcpy(&copy, record, sizeof copy);
    return Insert(copy);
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

HRESULT CMidiDataQueue::GetRecord(std::int32_t index, MfxDataRecord* record) {
    return m_records.CopyOut(index, record);
}
