// Plug-in interfaces of MIDI effects.
// The records MIDI-effect plug-ins and the host exchange, the host's event
// and data queues as plug-ins see them, and the router face through which a
// routing plug-in processes events and reports its (port, channel) outputs.
// Binary contracts with plug-ins: slot order and record layouts are fixed.
// A queue is used by one thread at a time; a router's own lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/unknown.h"

#pragma pack(push, 1)

// The 17-byte MIDI-effect event: time in ticks, port, channel 0..15, type,
// then seven payload bytes whose meaning depends on the type.
struct MfxEvent {
    std::int32_t time;
    std::uint8_t port;
    std::uint8_t channel;
    std::uint32_t type;
    std::uint8_t payload[7];
};

// A short MIDI message with its time (8 bytes) and, in the second form, the
// port byte that routers set (9 bytes).
struct MfxDataMessage {
    std::int32_t time;
    std::uint8_t message[4];  // status, data 1, data 2, a fourth byte
};
struct MfxDataRecord {
    std::int32_t time;
    std::uint8_t message[4];
    std::uint8_t port;
};

#pragma pack(pop)

static_assert(sizeof(MfxEvent) == 17 && offsetof(MfxEvent, port) == 4 &&
              offsetof(MfxEvent, channel) == 5 && offsetof(MfxEvent, type) == 6 &&
              offsetof(MfxEvent, payload) == 10);
static_assert(sizeof(MfxDataMessage) == 8 && sizeof(MfxDataRecord) == 9);

// Event types used outside the queues themselves.
inline constexpr std::uint32_t kMfxEventPatch = 3;
// Offsets of a patch event's fields inside the payload (patch, bank-select
// method, 16-bit bank).
inline constexpr std::size_t kMfxPatchNumber = 0;
inline constexpr std::size_t kMfxPatchMethod = 1;
inline constexpr std::size_t kMfxPatchBank = 2;

struct IMfxBufferFactory;

struct IMfxEventQueue2 : IUnknown {
    VEXIL_INTERFACE_ID(IMfxEventQueue2, "C51273A1-F0EA-11D2-A8E0-0000A0090DAF");
    using InterfaceBase = IUnknown;

    virtual HRESULT Add(const MfxEvent* event) = 0;
    virtual HRESULT GetCount(std::int32_t* count) = 0;
    virtual HRESULT GetAt(std::int32_t index, MfxEvent* event) = 0;
    virtual HRESULT GetBufferFactory(IMfxBufferFactory** factory) = 0;

protected:
    ~IMfxEventQueue2() = default;
};

struct IMfxDataQueue2 : IUnknown {
    VEXIL_INTERFACE_ID(IMfxDataQueue2, "4BD20BAB-C4EB-4B99-9818-CDD3896CE974");
    using InterfaceBase = IUnknown;

    virtual HRESULT AddMessage(const MfxDataMessage* message) = 0;
    virtual HRESULT GetMessageCount(std::int32_t* count) = 0;
    virtual HRESULT GetMessage(std::int32_t index, MfxDataMessage* message) = 0;
    virtual HRESULT AddRecord(const MfxDataRecord* record) = 0;
    virtual HRESULT GetRecord(std::int32_t index, MfxDataRecord* record) = 0;

protected:
    ~IMfxDataQueue2() = default;
};

// One output of a router: a 32-bit port and a 32-bit channel.
struct MfxPortChannel {
    std::int32_t port;
    std::int32_t channel;
};
static_assert(sizeof(MfxPortChannel) == 8);

struct IMfxRouter : IUnknown {
    VEXIL_INTERFACE_ID(IMfxRouter, "C5AFB16F-2410-45F2-97EB-710DE821FE3A");
    using InterfaceBase = IUnknown;

    virtual HRESULT AttachContext(IUnknown* hostContext) = 0;
    virtual HRESULT DetachContext() = 0;
    virtual HRESULT OnStart(std::int32_t time, IMfxEventQueue2* out) = 0;
    virtual HRESULT OnLoop(std::int32_t from, std::int32_t to, IMfxEventQueue2* out) = 0;
    virtual HRESULT OnStop(std::int32_t time, IMfxEventQueue2* out) = 0;
    virtual HRESULT ProcessEvents(std::int32_t from, std::int32_t thru, IMfxEventQueue2* in,
                                  IMfxEventQueue2* out) = 0;
    // A slot that routers do not implement.
    virtual HRESULT Reserved(std::int32_t first, std::int32_t second) = 0;
    virtual HRESULT ProcessData(IMfxDataQueue2* in, IMfxDataQueue2* out) = 0;
    // A task-memory array of distinct (port, channel) pairs; the caller frees it.
    virtual HRESULT GetOutputs(std::int32_t* count, MfxPortChannel** pairs) = 0;
    virtual HRESULT GetName(WCHAR* buffer) = 0;
    virtual HRESULT SetName(const WCHAR* name) = 0;

protected:
    ~IMfxRouter() = default;
};
