// CMidiEventQueue: the engine's queue of effect events, handed to MIDI
// effects, soft synths and routers as IMfxEventQueue2. Events stay in time
// order, equal times in the order they were added; system-exclusive and
// text payloads live in the queue's buffer factory. It also converts project
// events to queue events and back. One thread at a time uses a queue (the
// play thread for track queues, the input thread for echo queues).
#pragma once

#include <cstdint>

#include "interfaces/mfx_queues.h"
#include "midi/mfx/imfx_buffer_factory.h"
#include "midi/mfx/time_ordered_records.h"
#include "platform/com/unknown.h"

class CEvent;

class CMidiEventQueue final : public platform::com::ComObject<CMidiEventQueue, IMfxEventQueue2>,
                              private CMfxBufferHolder {
public:
    // A queue with room for 2 x growthStep events that grows by growthStep
    // (at least 1). Without a factory it makes a CIMfxBufferFactory of its
    // own. Null when memory runs out.
    static platform::com::ComPtr<CMidiEventQueue> Create(IMfxBufferFactory* factory,
                                                         std::int32_t growthStep);

    // IMfxEventQueue / IMfxEventQueue2. Add and GetAt are inline: the pump
    // calls them hundreds of times per window on the queue's own type.
    HRESULT Add(const MfxEvent* event) override {
        if (!event)
            return E_POINTER;
        if (!IsValid(*event))
            return E_INVALIDARG;
        return m_records.InsertSorted(*event) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetCount(std::int32_t* count) override;
    HRESULT GetAt(std::int32_t index, MfxEvent* event) override {
        return m_records.CopyOut(index, event);
    }
    HRESULT GetBufferFactory(IMfxBufferFactory** factory) override;

    // Whether the queue's factory accepts the event in a queue: the rules
    // of each type's payload, channel 0-15, time not negative, and for
    // system-exclusive and text events a buffer the factory resolves that
    // holds a whole message (F0 ... F7) or a terminated UTF-16 text.
    bool IsValid(const MfxEvent& e) {
        if (e.time < 0 || e.channel > 15)
            return false;
        switch (e.type) {
            case kMfxNote:
                return e.note.key < 128 && e.note.velocity < 128 && e.note.releaseVelocity < 128;
            case kMfxKeyAftertouch:
            case kMfxController:
                return e.key.first < 128 && e.key.second < 128;
            case kMfxPatch: {
                const std::int16_t bank = e.patch.bank;
                return e.patch.patch < 128 && e.patch.bankSelectMethod < 4 && bank >= -1 &&
                       bank <= 16383;
            }
            case kMfxChannelAftertouch:
                return e.channelAftertouch.pressure < 128;
            case kMfxWheel: {
                const std::int16_t wheel = e.wheel;
                return wheel >= -8192 && wheel <= 8191;
            }
            case kMfxRpn:
            case kMfxNrpn:
                return e.parameter.number <= 16383 && e.parameter.value <= 16383;
            case kMfxSysx:
            case kMfxText:
            case kMfxLyric:
                return IsBufferValid(e);
            case kMfxTwoState:
                return ((e.port ^ e.channel) & 2) != 0;
            case kMfxShortMessage:
                return true;
            default:
                return false;
        }
    }

    // Converts a project event and adds it: true when it was added.
    // Kinds without an effect-event form, empty texts and payloads that
    // the factory cannot hold are left out.
    bool PushSeqEvent(const CEvent& event, std::uint8_t port);
    // The event at index as a project event (no kind for other types or an
    // index out of range). The port is not carried.
    CEvent GetAsSeqEvent(std::int32_t index);

    std::int32_t GetEventCount() const { return m_records.Count(); }
    std::int32_t GetCapacity() const { return m_records.Capacity(); }
    // Count 0; the storage and the factory's buffers stay.
    void Clear() { m_records.Clear(); }

    // The factory when it is a CIMfxBufferFactory, else null (no reference).
    CIMfxBufferFactory* GetFactory() const { return m_ownFactory; }
    // E_INVALIDARG for null; S_OK, keeping a reference, otherwise.
    HRESULT SetBufferFactory(IMfxBufferFactory* factory);

    std::int32_t LowerBound(std::int32_t time) const { return m_records.LowerBound(time); }
    std::int32_t UpperBound(std::int32_t time) const { return m_records.UpperBound(time); }
    // Places records where the caller says, unchecked against the rules;
    // false for a position out of range or when the queue cannot grow.
    bool InsertAt(std::int32_t index, const MfxEvent& event, std::int32_t copies = 1) {
        return m_records.InsertAt(index, event, copies);
    }
    bool RemoveAt(std::int32_t index, std::int32_t count = 1) {
        return m_records.RemoveAt(index, count);
    }
    // The event at index, 0 <= index < GetEventCount(); no check.
    MfxEvent* GetRecord(std::int32_t index) { return m_records.At(index); }

    // A two-state record (type 11) after the records of equal time: port
    // byte 2 and channel byte 0 when flag is set, 0 and 2 when it is clear.
    // S_OK or E_OUTOFMEMORY.
    HRESULT AddTwoState(bool flag, std::int32_t time, std::uint32_t value);

    // Made through Create, which also allocates; dies with its last reference.
    explicit CMidiEventQueue(std::int32_t growthStep) : m_records(growthStep) {}

private:
    friend class platform::com::ComObject<CMidiEventQueue, IMfxEventQueue2>;
    ~CMidiEventQueue() override;

    bool HoldsEvents() const override { return m_records.Count() > 0; }
    void KeepFactory(IMfxBufferFactory* factory);
    bool IsBufferValid(const MfxEvent& event);
    // A new buffer holding bytes; 0 when the factory refuses.
    MfxBuffer CopyToBuffer(const void* bytes, std::uint32_t size);

    TimeOrderedRecords<MfxEvent> m_records;
    platform::com::ComPtr<IMfxBufferFactory> m_factory;
    CIMfxBufferFactory* m_ownFactory = nullptr;  // m_factory when it is ours
};
