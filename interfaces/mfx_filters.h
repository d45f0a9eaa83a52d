// The interfaces that the engine calls on MIDI-effect plug-ins: the effect
// itself (IMfxEventFilter), the router that drum maps offer on top of it
// (IMfxRouter) and the MIDI face of soft synths (IMfxSoftSynth), in the slot
// order plug-ins are built against. Times are whole ticks. The engine calls
// them on the play thread (events, transport) and the input thread (input
// data), and connects and disconnects on the user-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/mfx_queues.h"
#include "platform/com/unknown.h"

struct IMfxEventFilter : IUnknown {
    VEXIL_INTERFACE_ID(IMfxEventFilter, "8D7FDE01-1B1B-11D2-A8E0-0000A0090DAF");
    using InterfaceBase = IUnknown;

    // The host context; the caller hands over one reference with it.
    virtual HRESULT Connect(IUnknown* context) = 0;
    virtual HRESULT Disconnect() = 0;
    // Transport notifications; the effect may queue events into output.
    virtual HRESULT OnStart(std::int32_t time, IMfxEventQueue* output) = 0;
    virtual HRESULT OnLoop(std::int32_t restartTime, std::int32_t stopTime,
                           IMfxEventQueue* output) = 0;
    virtual HRESULT OnStop(std::int32_t time, IMfxEventQueue* output) = 0;
    // The window [from, thru]: reads input, writes what it plays to output.
    virtual HRESULT OnEvents(std::int32_t from, std::int32_t thru, IMfxEventQueue* input,
                             IMfxEventQueue* output) = 0;
    // Live input echoed through the effect.
    virtual HRESULT OnInput(IMfxDataQueue* input, IMfxDataQueue* output) = 0;

protected:
    ~IMfxEventFilter() = default;
};

// One output of a router: a port and a channel.
struct MfxRouterOutput {
    std::int32_t port;
    std::int32_t channel;
};
static_assert(sizeof(MfxRouterOutput) == 8);

struct IMfxRouter : IMfxEventFilter {
    VEXIL_INTERFACE_ID(IMfxRouter, "C5AFB16F-2410-45F2-97EB-710DE821FE3A");
    using InterfaceBase = IMfxEventFilter;

    // Routes short messages from input to output.
    virtual HRESULT ProcessData(IMfxDataQueue* input, IMfxDataQueue* output) = 0;
    // The distinct outputs, in task memory that the caller frees.
    virtual HRESULT GetOutputs(std::int32_t* count, MfxRouterOutput** outputs) = 0;
    // name holds at least 81 characters.
    virtual HRESULT GetName(WCHAR* name) = 0;
    virtual HRESULT SetName(const WCHAR* name) = 0;

protected:
    ~IMfxRouter() = default;
};

// A list of names that a soft synth hands out for a bank, a patch or its
// controllers. Texts are 8-bit in the system's ANSI code page; buffers hold
// 256 bytes. Results of 0 mean success. Reached only through IMfxSoftSynth,
// never by a query.
struct IMfxSynthNames : IUnknown {
    virtual HRESULT GetTitle(char* title) = 0;
    virtual HRESULT GetCount(std::int32_t* count) = 0;
    virtual HRESULT StartEnumeration(std::int32_t* position) = 0;
    // Non-zero at the end.
    virtual HRESULT GetNext(std::int32_t* position, std::int32_t* number, char* name) = 0;
    virtual HRESULT GetNameOf(std::int32_t number, char* name) = 0;

protected:
    ~IMfxSynthNames() = default;
};

struct IMfxSoftSynth : IUnknown {
    VEXIL_INTERFACE_ID(IMfxSoftSynth, "5BBDF239-3046-4DAA-8ADD-3B9373545B74");
    using InterfaceBase = IUnknown;

    // The host context; the caller hands over one reference with it.
    virtual HRESULT Connect(IUnknown* context) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT OnStart(std::int32_t time) = 0;
    virtual HRESULT OnLoop(std::int32_t restartTime, std::int32_t stopTime) = 0;
    virtual HRESULT OnStop(std::int32_t time) = 0;
    // The events a track plays to the synth in the window [from, thru].
    virtual HRESULT OnEvents(std::int32_t from, std::int32_t thru, std::int32_t trackIndex,
                             IMfxEventQueue* events) = 0;
    // Live input for the synth; trackIndex -1 when no track echoes it.
    virtual HRESULT OnInput(IMfxDataQueue* input, std::int32_t trackIndex) = 0;
    // The two per-patch queries of the instrument interface.
    virtual HRESULT QueryPatchA(std::int32_t query, std::int32_t* result) = 0;
    virtual HRESULT QueryPatchB(std::int32_t query, std::int32_t* result) = 0;
    // Whether the patch has note names: 1 or more when it has.
    virtual HRESULT TestNoteNames(std::int32_t bank, std::int32_t patch) = 0;
    virtual HRESULT GetPatchNames(std::int32_t bank, IMfxSynthNames** names) = 0;
    virtual HRESULT GetNoteNames(std::int32_t bank, std::int32_t patch, IMfxSynthNames** names) = 0;
    virtual HRESULT GetControllerNames(IMfxSynthNames** names) = 0;
    virtual HRESULT GetRpnNames(IMfxSynthNames** names) = 0;
    virtual HRESULT GetNrpnNames(IMfxSynthNames** names) = 0;

protected:
    ~IMfxSoftSynth() = default;
};

// The per-track live state that the engine hands a soft synth before it plays a
// track's window: mute bits and key and velocity offsets, one record per change.
#pragma pack(push, 1)
struct MfxTrackStateRecord {
    std::uint32_t kind;   // 1 mute, 2 velocity offset, 3 velocity offset 2, 4 key offset, 5 key offset 2
    std::uint32_t track;  // the track index, zero-extended
    std::uint8_t value;   // mute bits for kind 1, else the signed offset
    std::uint8_t mask;    // mute mask for kind 1, else 0
    std::uint8_t unused[2];
};
#pragma pack(pop)
static_assert(sizeof(MfxTrackStateRecord) == 12);

struct IMfxTrackState : IUnknown {
    VEXIL_INTERFACE_ID(IMfxTrackState, "753B2366-6CD2-4E61-999B-9128FCDB7BCD");
    using InterfaceBase = IUnknown;

    virtual HRESULT SetTrackState(const MfxTrackStateRecord* record) = 0;

protected:
    ~IMfxTrackState() = default;
};
