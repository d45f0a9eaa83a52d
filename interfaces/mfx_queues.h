// The records and queues through which MIDI-effect plug-ins, soft synths and
// routers exchange MIDI with the engine: the 17-byte effect event (MfxEvent)
// in IMfxEventQueue/IMfxEventQueue2, the 9-byte short message (MfxDataRecord)
// in IMfxDataQueue/IMfxDataQueue2, and IMfxBufferFactory, which holds the
// variable-length payloads (system-exclusive data, texts) that effect events
// refer to. A queue is used by one thread at a time; a factory may be shared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/unknown.h"

// Event types of MfxEvent::type.
enum MfxEventType : std::uint32_t {
    kMfxNote = 0,
    kMfxKeyAftertouch = 1,
    kMfxController = 2,
    kMfxPatch = 3,
    kMfxChannelAftertouch = 4,
    kMfxWheel = 5,
    kMfxRpn = 6,
    kMfxNrpn = 7,
    kMfxSysx = 8,
    kMfxText = 9,
    kMfxLyric = 10,
    kMfxTwoState = 11,
    kMfxShortMessage = 16,
    // Only in saved effect events: payload word 0 is a parameter number.
    kMfxAutomation = 0x7FFFFFFF,
};

// A buffer handle: a 32-bit token issued by a buffer factory, never 0 and
// never an address. A token that its factory does not know (foreign, stale
// or freed) is refused with E_INVALIDARG.
using MfxBuffer = std::uint32_t;

#pragma pack(push, 1)

struct MfxNotePayload {
    std::uint8_t key;
    std::uint8_t velocity;
    std::uint8_t releaseVelocity;
    std::int32_t duration;  // ticks
};
struct MfxKeyPayload {  // key aftertouch: key and pressure; controller: number and value
    std::uint8_t first;
    std::uint8_t second;
};
struct MfxPatchPayload {
    std::uint8_t patch;
    std::uint8_t bankSelectMethod;  // 0-3
    std::int16_t bank;              // -1 none, else 0-16383
};
struct MfxChannelAftertouchPayload {
    std::uint8_t unused;
    std::uint8_t pressure;
};
struct MfxParameterPayload {  // RPN and NRPN
    std::uint16_t number;
    std::uint16_t value;
};

// The effect event, packed and little-endian as plug-ins lay it out.
struct MfxEvent {
    std::int32_t time;  // ticks
    std::uint8_t port;
    std::uint8_t channel;  // 0-15; two-state records hold a flag byte here
    std::uint32_t type;    // MfxEventType
    union {
        MfxNotePayload note;
        MfxKeyPayload key;  // key aftertouch and controller
        MfxPatchPayload patch;
        MfxChannelAftertouchPayload channelAftertouch;
        std::int16_t wheel;  // -8192 to 8191
        MfxParameterPayload parameter;
        MfxBuffer buffer;       // system-exclusive, text, lyric
        std::uint32_t value;    // two-state record, automation parameter
        std::uint32_t message;  // raw short message
        std::uint8_t payload[7];
    };
};

// A short MIDI message with its time, as IMfxDataQueue hands it over.
struct MfxMessage {
    std::int32_t time;  // the caller's unit; the queue only orders by it
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
    std::uint8_t extra;  // travels with the message
};

// The same with the port that routers set (IMfxDataQueue2).
struct MfxDataRecord {
    std::int32_t time;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
    std::uint8_t extra;
    std::uint8_t port;
};

#pragma pack(pop)

static_assert(sizeof(MfxNotePayload) == 7);
static_assert(sizeof(MfxEvent) == 17);
static_assert(offsetof(MfxEvent, port) == 4);
static_assert(offsetof(MfxEvent, channel) == 5);
static_assert(offsetof(MfxEvent, type) == 6);
static_assert(offsetof(MfxEvent, note) == 10);
static_assert(offsetof(MfxEvent, note) + offsetof(MfxNotePayload, duration) == 13);
static_assert(offsetof(MfxEvent, patch) + offsetof(MfxPatchPayload, bank) == 12);
static_assert(offsetof(MfxEvent, channelAftertouch) +
                  offsetof(MfxChannelAftertouchPayload, pressure) ==
              11);
static_assert(offsetof(MfxEvent, parameter) + offsetof(MfxParameterPayload, value) == 12);
static_assert(offsetof(MfxEvent, buffer) == 10);
static_assert(sizeof(MfxMessage) == 8);
static_assert(offsetof(MfxMessage, status) == 4);
static_assert(offsetof(MfxMessage, extra) == 7);
static_assert(sizeof(MfxDataRecord) == 9);
static_assert(offsetof(MfxDataRecord, port) == 8);

struct IMfxBufferFactory : IUnknown {
    VEXIL_INTERFACE_ID(IMfxBufferFactory, "C779B641-EDE2-11D2-A8E0-0000A0090DAF");
    using InterfaceBase = IUnknown;

    // A new buffer of size bytes. E_POINTER for a null out.
    virtual HRESULT Alloc(std::uint32_t size, MfxBuffer* buffer) = 0;
    // A new buffer of size bytes holding the first min(size, source size)
    // bytes of source (0 or a token of another factory copies nothing).
    virtual HRESULT CreateCopy(MfxBuffer source, std::uint32_t size, MfxBuffer* buffer) = 0;
    // The buffer's data and size; size may be null where the factory allows.
    // E_INVALIDARG for a token the factory did not issue or no longer holds.
    virtual HRESULT GetPointer(MfxBuffer buffer, void** data, std::uint32_t* size) = 0;

protected:
    ~IMfxBufferFactory() = default;
};

struct IMfxEventQueue : IUnknown {
    VEXIL_INTERFACE_ID(IMfxEventQueue, "FF76F7C2-F166-11D1-A8E0-0000A0090DAF");
    using InterfaceBase = IUnknown;

    // Inserts after every queued event of the same or an earlier time.
    // E_POINTER, E_INVALIDARG for an event that breaks its type's rules,
    // E_OUTOFMEMORY when the queue cannot grow.
    virtual HRESULT Add(const MfxEvent* event) = 0;
    virtual HRESULT GetCount(std::int32_t* count) = 0;
    virtual HRESULT GetAt(std::int32_t index, MfxEvent* event) = 0;

protected:
    ~IMfxEventQueue() = default;
};

struct IMfxEventQueue2 : IMfxEventQueue {
    VEXIL_INTERFACE_ID(IMfxEventQueue2, "C51273A1-F0EA-11D2-A8E0-0000A0090DAF");
    using InterfaceBase = IMfxEventQueue;

    // The factory that resolves the queue's buffers, with a reference added.
    virtual HRESULT GetBufferFactory(IMfxBufferFactory** factory) = 0;

protected:
    ~IMfxEventQueue2() = default;
};

struct IMfxDataQueue : IUnknown {
    VEXIL_INTERFACE_ID(IMfxDataQueue, "7A37A621-1B1B-11D2-A8E0-0000A0090DAF");
    using InterfaceBase = IUnknown;

    // Inserts with port 0 after every message of the same or an earlier
    // time. E_INVALIDARG unless status >= 0x80 and both data bytes < 0x80.
    virtual HRESULT AddMessage(const MfxMessage* message) = 0;
    virtual HRESULT GetMessageCount(std::int32_t* count) = 0;
    virtual HRESULT GetMessage(std::int32_t index, MfxMessage* message) = 0;

protected:
    ~IMfxDataQueue() = default;
};

struct IMfxDataQueue2 : IMfxDataQueue {
    VEXIL_INTERFACE_ID(IMfxDataQueue2, "4BD20BAB-C4EB-4B99-9818-CDD3896CE974");
    using InterfaceBase = IMfxDataQueue;

    // As AddMessage and GetMessage, with the port.
    virtual HRESULT AddRecord(const MfxDataRecord* record) = 0;
    virtual HRESULT GetRecord(std::int32_t index, MfxDataRecord* record) = 0;

protected:
    ~IMfxDataQueue2() = default;
};
