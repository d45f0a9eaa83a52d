// The faces of the MIDI-effect host context beyond the tempo, meter and time
// converter faces of mfx_maps.h: key signatures, markers, the instruments'
// name lists, the selection of an apply-effect run, input pulses, private
// documents, the output-port list, host notifications and the input
// callback; and the interface through which a plug-in is handed that input
// callback. A binary contract with plug-ins: identifiers and slot order are
// fixed. Plug-ins call them from the play, input and user-interface threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/unknown.h"

struct MfxTimeRecord;  // interfaces/mfx_time.h
struct IMfxNameListSet;  // interfaces/mfx_name_lists.h

// Key signatures live in the meter entries; indexes are those of the meter
// map.
struct IMfxKeySigMap : IUnknown {
    VEXIL_INTERFACE_ID(IMfxKeySigMap, "A489E601-0247-11D2-A8E0-0000A0090B97");
    using InterfaceBase = IUnknown;

    virtual std::int32_t FindKeySigIndex(std::int32_t tick) = 0;
    virtual std::int32_t GetKeySigCount() = 0;
    // E_INVALIDARG for an index out of range, then E_POINTER for a null out.
    virtual HRESULT GetKeySig(std::int32_t index, std::int32_t* tick, std::int32_t* keySig) = 0;

protected:
    ~IMfxKeySigMap() = default;
};

// Marker time formats of GetMarker.
enum MfxMarkerFormat : std::int32_t {
    kMfxMarkerTicks = 0,
    kMfxMarkerFrames = 1,
    kMfxMarkerSamples = 2,
};

struct IMfxMarkerMap : IUnknown {
    VEXIL_INTERFACE_ID(IMfxMarkerMap, "1DA99B21-E091-11D2-A8E0-0000A0090B97");
    using InterfaceBase = IUnknown;

    virtual std::int32_t FindMarkerIndex(std::int32_t tick) = 0;
    virtual std::int32_t GetMarkerCount() = 0;
    // The marker's time in its format and a copy of its name from the task
    // allocator, which the caller frees. E_INVALIDARG for an index out of
    // range, then E_POINTER for a null out; E_FAIL (time and format filled,
    // name null) for an unnamed marker.
    virtual HRESULT GetMarker(std::int32_t index, std::int32_t* time, std::int32_t* format,
                              WCHAR** name) = 0;

protected:
    ~IMfxMarkerMap() = default;
};

struct IMfxMarkerMap2 : IMfxMarkerMap {
    VEXIL_INTERFACE_ID(IMfxMarkerMap2, "1516243C-0D2C-4F9D-964D-F3D73D53F5D1");
    using InterfaceBase = IMfxMarkerMap;

    // The pitch class in force at a time: the nearest marker at or before it
    // that carries a pitch, else the project's pitch.
    virtual HRESULT GetPitchAtTime(const MfxTimeRecord* time, std::int32_t* pitch) = 0;

protected:
    ~IMfxMarkerMap2() = default;
};

// Each call makes a new set over one of the instrument definitions' three
// global arrays of name lists.
struct IMfxInstruments : IUnknown {
    VEXIL_INTERFACE_ID(IMfxInstruments, "6BFCA001-043D-11D2-A8E0-0000A0090DAF");
    using InterfaceBase = IUnknown;

    virtual HRESULT GetPatchNameLists(IMfxNameListSet** set) = 0;
    virtual HRESULT GetNoteNameLists(IMfxNameListSet** set) = 0;
    virtual HRESULT GetControllerNameLists(IMfxNameListSet** set) = 0;

protected:
    ~IMfxInstruments() = default;
};

// Offered only by a context made for a run of the apply-effect command: the
// selected range in whole ticks and three values of the command's own.
struct IMfxSelection : IUnknown {
    VEXIL_INTERFACE_ID(IMfxSelection, "838C6961-0C50-11D2-A8E0-0000A0090DAF");
    using InterfaceBase = IUnknown;

    virtual std::int32_t GetFromTick() = 0;
    virtual std::int32_t GetThruTick() = 0;
    virtual std::int32_t GetCommandValue1() = 0;
    virtual std::int32_t GetCommandValue2() = 0;
    virtual std::int32_t GetCommandValue3() = 0;

protected:
    ~IMfxSelection() = default;
};

// While any plug-in has asked for pulses, the input thread runs the effects
// every pulse interval without new input.
struct IMfxInputPulse : IUnknown {
    VEXIL_INTERFACE_ID(IMfxInputPulse, "F5C46121-3C4A-11D2-A8E0-0000A0090DAF");
    using InterfaceBase = IUnknown;

    virtual HRESULT GetPulseInterval(std::int32_t* milliseconds) = 0;
    virtual HRESULT BeginPulses() = 0;
    virtual HRESULT EndPulses() = 0;

protected:
    ~IMfxInputPulse() = default;
};

struct IMfxDocumentFactory : IUnknown {
    VEXIL_INTERFACE_ID(IMfxDocumentFactory, "F228EE01-DE34-11D2-A8E0-0000A0090DAF");
    using InterfaceBase = IUnknown;

    // A private document (IMfxDocument); CLASS_E_NOAGGREGATION with an outer.
    virtual HRESULT CreateDocument(IUnknown* outer, REFIID riid, void** ppv) = 0;
    // Not offered by this host: E_NOTIMPL.
    virtual HRESULT Reserved(void* argument) = 0;

protected:
    ~IMfxDocumentFactory() = default;
};

// One output port as GetOutputPorts lists it (28 bytes): hardware ports have
// a zero class identifier and instance -1.
struct MfxOutputPort {
    std::int32_t index;
    GUID clsid;
    std::int32_t instance;
    std::int32_t reserved;
};
static_assert(sizeof(MfxOutputPort) == 28);
static_assert(offsetof(MfxOutputPort, clsid) == 4);
static_assert(offsetof(MfxOutputPort, instance) == 20);
static_assert(offsetof(MfxOutputPort, reserved) == 24);

struct IMfxHostOutputPorts : IUnknown {
    VEXIL_INTERFACE_ID(IMfxHostOutputPorts, "6972E141-1F88-4FEA-B48B-79DB10A638F3");
    using InterfaceBase = IUnknown;

    // An array from the task allocator (null when there are no ports), which
    // the caller frees.
    virtual HRESULT GetOutputPorts(std::int32_t* count, MfxOutputPort** ports) = 0;

protected:
    ~IMfxHostOutputPorts() = default;
};

// Codes of NotifyHost.
inline constexpr std::uint32_t kMfxNotifyRack1 = 1;
inline constexpr std::uint32_t kMfxNotifyRack2 = 2;
// The value is the IMfxRouter whose outputs changed.
inline constexpr std::uint32_t kMfxNotifyRouterOutputs = 0x8000001;

struct IMfxNotifyHost : IUnknown {
    VEXIL_INTERFACE_ID(IMfxNotifyHost, "439E1EF6-2CBA-48F8-A857-51C5724A4F6C");
    using InterfaceBase = IUnknown;

    virtual HRESULT NotifyHost(std::uint32_t code, std::uintptr_t value, std::uintptr_t unused) = 0;

protected:
    ~IMfxNotifyHost() = default;
};

// MIDI that a plug-in sends back into the host: a short message (status,
// data 1 and data 2 in the low three bytes) and its time in ticks.
struct IMfxInputCallback : IUnknown {
    VEXIL_INTERFACE_ID(IMfxInputCallback, "FA1B1A27-8B1E-4C4C-9EAE-F8C60E05381D");
    using InterfaceBase = IUnknown;

    virtual HRESULT OnInput(std::uint32_t message, std::uint32_t time) = 0;

protected:
    ~IMfxInputCallback() = default;
};

// Implemented by plug-ins: how the host hands them its input callback (null
// lets go of it).
struct IMfxHostContext : IUnknown {
    VEXIL_INTERFACE_ID(IMfxHostContext, "49C2EE08-7DCA-4DF3-9A41-35CFDB44F12E");
    using InterfaceBase = IUnknown;

    virtual HRESULT SetInputCallback(IMfxInputCallback* callback) = 0;

protected:
    ~IMfxHostContext() = default;
};
