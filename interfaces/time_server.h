// ITimeServer: the program's own extension of ITimeConvert offered by a
// project's time server: the display timebase, the tempo and meter maps it
// owns, the now position and the MIDI-effect time record conversion. Called
// on the user-interface thread and, for reads, by the engine's threads.
#pragma once

#include <cstdint>

#include "interfaces/time_convert.h"

class CTempoMap;
class CMeterMap;
struct MfxTimeRecord;  // interfaces/mfx_time.h

struct ITimeServer : ITimeConvert {
    VEXIL_INTERFACE_ID(ITimeServer, "9DF1815B-9455-45EA-9A61-6121F7A9D7B3");
    using InterfaceBase = ITimeConvert;

    // Ticks per quarter note shown and filed: a multiple of 24 in 48..960;
    // anything else is refused with E_INVALIDARG.
    virtual HRESULT SetTimebase(std::int32_t ticksPerQuarter) = 0;
    virtual std::int32_t GetTimebase() = 0;
    virtual CTempoMap* GetTempoMap() = 0;
    virtual CMeterMap* GetMeterMap() = 0;
    virtual HRESULT SetNow(double seconds) = 0;
    // Converts a MIDI-effect time record in place to another format code.
    virtual HRESULT ConvertMfxTime(MfxTimeRecord* record, std::uint32_t format) = 0;

protected:
    ~ITimeServer() = default;
};
