// IVexilTransport: the program's transport as control surfaces and plug-ins
// drive it (play, record, scrub states and the transport's times), served by
// the surface host's transport object. The sequencer engine holds the one the
// application registers and hands it to MIDI-effect plug-ins that ask for
// the host's transport. Interface order is part of the surface contract.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/unknown.h"

// A time exchanged with surfaces: a format code (0 none, 1 seconds, 2 samples,
// 3 ticks, 4 fine ticks, 5 measure/beat/tick, 6-9 SMPTE forms) and eight
// bytes laid out by that format.
struct TimeRecord {
    std::uint32_t format = 0;
    std::uint8_t unused[4] = {};
    std::uint8_t value[8] = {};
};
static_assert(sizeof(TimeRecord) == 16);
static_assert(offsetof(TimeRecord, value) == 8);

struct IVexilTransport : IUnknown {
    VEXIL_INTERFACE_ID(IVexilTransport, "B1B5DBD1-6E24-4522-BEB3-AE016D1D31DF");
    virtual HRESULT SetTransportState(std::uint32_t state, std::uint32_t value) = 0;
    virtual HRESULT GetTransportState(std::uint32_t state, std::uint32_t* value) = 0;
    virtual HRESULT SetTransportTime(std::uint32_t which, const TimeRecord* time) = 0;
    virtual HRESULT GetTransportTime(std::uint32_t which, TimeRecord* time) = 0;

protected:
    ~IVexilTransport() = default;
};
