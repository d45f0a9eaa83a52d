// IMfxDocument: a private project that a MIDI-effect plug-in asks the host
// for, loads a Standard MIDI File into and reads back: a track's events and
// views of the tempo, meter and marker maps. A binary contract with plug-ins:
// identifier and slot order are fixed. One plug-in thread at a time.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct IStream;
struct IMfxEventQueue;    // interfaces/mfx_queues.h
struct IMfxTempoMap;      // interfaces/mfx_maps.h
struct IMfxMeterMap;      // interfaces/mfx_maps.h
struct IMfxMarkerMap;     // interfaces/mfx_host.h

struct IMfxDocument : IUnknown {
    VEXIL_INTERFACE_ID(IMfxDocument, "089058C1-EEB3-11D2-A8E0-0000A0090DAF");
    using InterfaceBase = IUnknown;

    // S_OK when the stream held a Standard MIDI File that loaded cleanly,
    // else STG_E_WRITEFAULT (0x8003001D).
    virtual HRESULT Load(IStream* stream) = 0;
    // A new queue holding every event of the track at that position.
    virtual HRESULT GetTrackEvents(std::int32_t track, IMfxEventQueue** events) = 0;
    // New views of the document's maps; each must be released before the
    // document's last reference.
    virtual HRESULT GetTempoMap(IMfxTempoMap** map) = 0;
    virtual HRESULT GetMeterMap(IMfxMeterMap** map) = 0;
    virtual HRESULT GetMarkerMap(IMfxMarkerMap** map) = 0;

protected:
    ~IMfxDocument() = default;
};
