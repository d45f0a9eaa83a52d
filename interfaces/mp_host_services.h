// The host-service faces that MIDI-effect plug-ins call besides the IMfx*
// ones: time conversion (IMPTimeInfo), the MIDI port lists
// (IMPClientServices), sending one event at once (IMPAsyncOutput), host and
// project facts with four properties (IMPClientInfo), and the connection
// point through which a plug-in registers a sink for host notifications. A
// binary contract with plug-ins: identifiers, slot order and the record
// layouts below are fixed (records with a pointer keep their field order at
// natural 64-bit alignment). Plug-ins call them from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/unknown.h"

// Result codes of these faces.
inline constexpr HRESULT MP_E_TIME_FORMAT = static_cast<HRESULT>(0x80041100);
inline constexpr HRESULT MP_E_EVENT_KIND = static_cast<HRESULT>(0x80041201);
inline constexpr HRESULT MP_E_UNSUPPORTED_A = static_cast<HRESULT>(0x80041205);
inline constexpr HRESULT MP_E_UNSUPPORTED_B = static_cast<HRESULT>(0x80041300);

// Time formats.
inline constexpr std::uint32_t kMpTimeRefTime = 1;  // 100-ns units
inline constexpr std::uint32_t kMpTimeTicks = 2;    // whole ticks at 960 per quarter
inline constexpr std::uint32_t kMpTimeSamples = 4;  // at the project's rate

struct MpTime {
    std::int64_t value;
    std::uint32_t format;
    std::uint32_t unused;
};
static_assert(sizeof(MpTime) == 16);
static_assert(offsetof(MpTime, format) == 8);

struct MpLoopTimes {
    std::int64_t start;
    std::int64_t end;
    std::uint32_t format;
    std::uint32_t unused;
};
static_assert(sizeof(MpLoopTimes) == 24);
static_assert(offsetof(MpLoopTimes, format) == 16);

// One MIDI port of EnumPorts; name from the task allocator.
struct MpPort {
    std::uint32_t number;  // 1-based position in the global list
    GUID id;
    WCHAR* name;
};
static_assert(sizeof(MpPort) == 32);
static_assert(offsetof(MpPort, id) == 4);
static_assert(offsetof(MpPort, name) == 24);

struct MpPortList {
    std::uint32_t count;
    MpPort* ports;  // task memory; the caller frees each name, then the array
};

// Event kinds of SendEvent (bit values).
enum MpEventKind : std::uint32_t {
    kMpNrpn = 0x2,
    kMpRpn = 0x4,
    kMpPatchBank = 0x8,
    kMpNoteOff = 0x20,
    kMpNote = 0x40,
    kMpKeyAftertouch = 0x80,
    kMpController = 0x100,
    kMpPatch = 0x200,
    kMpChannelAftertouch = 0x400,
    kMpWheel = 0x800,
    kMpSysxF0 = 0x10000,
    kMpSysxF7 = 0x20000,
};

struct MpOutputEvent {
    std::uint32_t kind;
    std::uint32_t unused1[2];
    std::uint32_t port;     // 1-based
    std::uint32_t channel;  // 0..15
    std::uint32_t unused2[5];
    std::uint32_t length;  // note duration, or system-exclusive byte count
    std::uint8_t data[4];  // d0..d3
    union {
        std::uint16_t wheel;  // 0..16383
        const std::uint8_t* sysx;
    };
};
static_assert(sizeof(MpOutputEvent) == 56);
static_assert(offsetof(MpOutputEvent, port) == 12);
static_assert(offsetof(MpOutputEvent, channel) == 16);
static_assert(offsetof(MpOutputEvent, length) == 40);
static_assert(offsetof(MpOutputEvent, data) == 44);
static_assert(offsetof(MpOutputEvent, sysx) == 48);

// What a sink is told: the event and two values; other bytes are zero.
struct MpNotification {
    GUID event;
    std::uint8_t unused1[20];
    std::uint32_t value1;
    std::uint32_t value2;
    std::uint8_t unused2[28];
};
static_assert(sizeof(MpNotification) == 72);
static_assert(offsetof(MpNotification, value1) == 36);
static_assert(offsetof(MpNotification, value2) == 40);

struct IMPTimeInfo : IUnknown {
    VEXIL_INTERFACE_ID(IMPTimeInfo, "0958ECA2-6709-4267-9696-33D56FEC4F6A");
    using InterfaceBase = IUnknown;

    virtual HRESULT ConvertTime(MpTime time, std::int64_t* out, std::uint32_t format,
                                std::uint32_t unused) = 0;
    virtual HRESULT TimeToMeasureBeat(MpTime time, std::int32_t* measure, std::int32_t* beat,
                                      std::int32_t* tick) = 0;
    virtual HRESULT MeasureBeatToTime(std::int32_t measure, std::int32_t beat, std::int32_t tick,
                                      std::int64_t* out, std::uint32_t format) = 0;
    virtual HRESULT GetTimeResolution(std::uint32_t format, std::int32_t* value) = 0;

protected:
    ~IMPTimeInfo() = default;
};

struct IMPClientServices : IUnknown {
    VEXIL_INTERFACE_ID(IMPClientServices, "0958ECA9-6709-4267-9696-33D56FEC4F6A");
    using InterfaceBase = IUnknown;

    // direction 0: the MIDI inputs in use; otherwise the enabled outputs.
    virtual HRESULT EnumPorts(std::uint32_t direction, MpPortList* out) = 0;
    virtual HRESULT Unsupported2(std::uint32_t a, std::uint32_t b, void* c) = 0;
    virtual HRESULT Unsupported3(void* a) = 0;
    virtual HRESULT Unsupported4(void* a) = 0;

protected:
    ~IMPClientServices() = default;
};

struct IMPAsyncOutput : IUnknown {
    VEXIL_INTERFACE_ID(IMPAsyncOutput, "0958ECA7-6709-4267-9696-33D56FEC4F6A");
    using InterfaceBase = IUnknown;

    virtual HRESULT SendEvent(const MpOutputEvent* event) = 0;

protected:
    ~IMPAsyncOutput() = default;
};

// Property identifiers of IMPClientInfo.
inline constexpr GUID MPPROP_LoopTimes = platform::com::guidOf("9DD48DD5-9F3F-4E80-BCB5-4482A5B5240A");
inline constexpr GUID MPPROP_NowTime = platform::com::guidOf("9DD48DD6-9F3F-4E80-BCB5-4482A5B5240A");
inline constexpr GUID MPPROP_TransportFlags =
    platform::com::guidOf("9DD48DD7-9F3F-4E80-BCB5-4482A5B5240A");
inline constexpr GUID MPPROP_Notification =
    platform::com::guidOf("9DD48DD8-9F3F-4E80-BCB5-4482A5B5240A");

// Transport flag bits.
inline constexpr std::uint32_t kMpPlaying = 0x1;
inline constexpr std::uint32_t kMpRecording = 0x2;
inline constexpr std::uint32_t kMpNextMeasure = 0x4;
inline constexpr std::uint32_t kMpThisMeasure = 0x8;
inline constexpr std::uint32_t kMpLooping = 0x10;
inline constexpr std::uint32_t kMpClicking = 0x20;

struct IMPClientInfo : IUnknown {
    VEXIL_INTERFACE_ID(IMPClientInfo, "0958ECAA-6709-4267-9696-33D56FEC4F6A");
    using InterfaceBase = IUnknown;

    virtual HRESULT GetHostInfo(WCHAR** name, std::uint32_t* version) = 0;
    virtual HRESULT GetProjectInfo(WCHAR** title, WCHAR** text) = 0;
    virtual HRESULT GetProperty(const GUID& id, std::uint32_t u1, std::uint32_t u2,
                                std::uint32_t u3, std::uint32_t size, void* data) = 0;
    virtual HRESULT SetProperty(const GUID& id, std::uint32_t u1, std::uint32_t u2,
                                std::uint32_t size, const void* data) = 0;

protected:
    ~IMPClientInfo() = default;
};

// The sink a plug-in registers: its first operation receives a notification.
struct IMPNotifySink : IUnknown {
    VEXIL_INTERFACE_ID(IMPNotifySink, "0958ECAB-6709-4267-9696-33D56FEC4F6A");
    using InterfaceBase = IUnknown;

    virtual HRESULT OnNotify(const MpNotification* notification) = 0;

protected:
    ~IMPNotifySink() = default;
};

struct IConnectionPoint;

struct IConnectionPointContainer : IUnknown {
    VEXIL_INTERFACE_ID(IConnectionPointContainer, "B196B284-BAB4-101A-B69C-00AA00341D07");
    using InterfaceBase = IUnknown;

    virtual HRESULT EnumConnectionPoints(IUnknown** out) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

struct IConnectionPoint : IUnknown {
    VEXIL_INTERFACE_ID(IConnectionPoint, "B196B286-BAB4-101A-B69C-00AA00341D07");
    using InterfaceBase = IUnknown;

    virtual HRESULT GetConnectionInterface(IID* out) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
    virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
    virtual HRESULT EnumConnections(IUnknown** out) = 0;

protected:
    ~IConnectionPoint() = default;
};
