// The MIDI-effect host interfaces through which plug-ins read a project's
// tempo and meter maps and convert their time records: IMfxTempoMap,
// IMfxMeterMap and IMfxTimeConverter. Implemented by the project's time
// server; plug-ins call them on the user-interface and play threads.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct MfxTimeRecord;  // interfaces/mfx_time.h

// Ticks are whole ticks at 960 per quarter note; tempos are beats per minute
// times 100.
struct IMfxTempoMap : IUnknown {
    VEXIL_INTERFACE_ID(IMfxTempoMap, "FF76F7C3-F166-11D1-A8E0-0000A0090DAF");
    using InterfaceBase = IUnknown;

    virtual std::int32_t TickToMilliseconds(std::int32_t tick) = 0;
    virtual std::int32_t MillisecondsToTick(std::int32_t milliseconds) = 0;
    virtual std::int32_t GetTicksPerQuarter() = 0;
    virtual std::int32_t FindTempoIndexAtTick(std::int32_t tick) = 0;
    virtual std::int32_t GetTempoEntryCount() = 0;
    // E_INVALIDARG for an index out of range, E_POINTER for a null out.
    virtual HRESULT GetTempoEntry(std::int32_t index, std::int32_t* tick, std::int32_t* tempo) = 0;

protected:
    ~IMfxTempoMap() = default;
};

// Measures and beats count from 1; the denominator code is the power of two
// of the beat's note value (2 for a quarter note).
struct IMfxMeterMap : IUnknown {
    VEXIL_INTERFACE_ID(IMfxMeterMap, "FF76F7C4-F166-11D1-A8E0-0000A0090DAF");
    using InterfaceBase = IUnknown;

    virtual HRESULT TickToMbt(std::int32_t tick, std::int32_t* measure, std::int32_t* beat,
                              std::int32_t* tickInBeat) = 0;
    virtual std::int32_t MbtToTick(std::int32_t measure, std::int32_t beat,
                                   std::int32_t tickInBeat) = 0;
    virtual std::int32_t FindMeterIndexAtTick(std::int32_t tick) = 0;
    virtual std::int32_t GetMeterEntryCount() = 0;
    // E_INVALIDARG for an index out of range, E_POINTER for a null out, and
    // E_FAIL (tick and beats written) for a denominator code above 5.
    virtual HRESULT GetMeterEntry(std::int32_t index, std::int32_t* tick, std::int32_t* beats,
                                  std::int32_t* denominatorCode) = 0;

protected:
    ~IMfxMeterMap() = default;
};

struct IMfxTimeConverter : IUnknown {
    VEXIL_INTERFACE_ID(IMfxTimeConverter, "FF94ABA0-4DF9-4120-947D-5E303E49B81F");
    using InterfaceBase = IUnknown;

    // Converts a time record in place to another format code.
    virtual HRESULT ConvertMfxTime(MfxTimeRecord* record, std::uint32_t format) = 0;

protected:
    ~IMfxTimeConverter() = default;
};
