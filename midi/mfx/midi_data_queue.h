// CMidiDataQueue: the engine's time-ordered queue of short MIDI messages,
// handed to MIDI effects and routers as IMfxDataQueue2 (input echo, effect
// pulses, router scratch, device hand-over). Messages of equal time keep the
// order in which they were added. No lock: one thread at a time, or the lock
// of the code that owns the queue.
#pragma once

#include <cstdint>

#include "interfaces/mfx_queues.h"
#include "midi/mfx/time_ordered_records.h"
#include "platform/com/unknown.h"

class CMidiDataQueue final : public platform::com::ComObject<CMidiDataQueue, IMfxDataQueue2> {
public:
    // Room for `capacity` records (at least 1), growing by as many. Null
    // when memory runs out.
    static platform::com::ComPtr<CMidiDataQueue> Create(std::int32_t capacity);

    // IMfxDataQueue / IMfxDataQueue2.
    HRESULT AddMessage(const MfxMessage* message) override;
    HRESULT GetMessageCount(std::int32_t* count) override;
    HRESULT GetMessage(std::int32_t index, MfxMessage* message) override;
    // Inline, as the event queue's Add and GetAt.
    HRESULT AddRecord(const MfxDataRecord* record) override {
        if (!record)
            return E_POINTER;
        return Insert(*record);
    }
    HRESULT GetRecord(std::int32_t index, MfxDataRecord* record) override {
        return m_records.CopyOut(index, record);
    }

    // Status at least 0x80 and both data bytes below 0x80. System messages
    // pass when their bytes fit; the queue looks no further.
    static bool IsValidMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        return status >= 0x80 && data1 < 0x80 && data2 < 0x80;
    }

    std::int32_t GetCount() const { return m_records.Count(); }
    std::int32_t GetCapacity() const { return m_records.Capacity(); }
    // Count 0; the storage stays.
    void Clear() { m_records.Clear(); }
    // The record at index, 0 <= index < GetCount(); no check.
    MfxDataRecord* At(std::int32_t index) { return m_records.At(index); }

    // Made through Create, which also allocates; dies with its last reference.
    explicit CMidiDataQueue(std::int32_t capacity) : m_records(capacity) {}

private:
    friend class platform::com::ComObject<CMidiDataQueue, IMfxDataQueue2>;
    ~CMidiDataQueue() override = default;

    HRESULT Insert(const MfxDataRecord& record) {
        if (!IsValidMessage(record.status, record.data1, record.data2))
            return E_INVALIDARG;
        return m_records.InsertSorted(record) ? S_OK : E_OUTOFMEMORY;
    }

    TimeOrderedRecords<MfxDataRecord> m_records;
};
