// The automation engine's time interfaces: ITimeConvert, through which the
// engine (and every time value of a project) converts between seconds and
// musical time and arms one-shot timers, and ITimerCallback, which a timer
// calls back. Implemented by the project's time server; any thread may call.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct ITimerCallback : IUnknown {
    VEXIL_INTERFACE_ID(ITimerCallback, "5E03583B-427F-44C4-A484-B2D9FAC68345");
    using InterfaceBase = IUnknown;

    // Called on the user-interface thread once the time-out has passed.
    virtual HRESULT TimeExpired(void* vpCookie) = 0;

protected:
    ~ITimerCallback() = default;
};

// Musical time is counted in UTicks: 1/65536 of a tick at 960 ticks per
// quarter note. Reference time is a count of 100-ns units.
struct ITimeConvert : IUnknown {
    VEXIL_INTERFACE_ID(ITimeConvert, "C975EBE0-3A20-11D4-8ECE-00104BC92503");
    using InterfaceBase = IUnknown;

    // The UTick length of lfSeconds seconds that begin at lfStartSecond
    // (0.0: the absolute position).
    virtual std::int64_t ToUTicks(double lfSeconds, double lfStartSecond) = 0;
    // The length in seconds of llTick UTicks that begin at llStartTick.
    virtual double ToSeconds(std::int64_t llTick, std::int64_t llStartTick) = 0;
    virtual HRESULT GetMidiRefTime(std::int64_t* prt) = 0;
    virtual HRESULT GetMidiUTicks(std::int64_t* pllTicks) = 0;
    // The rate travels as a whole number of samples per second; the engine
    // calls neither of the two rate operations.
    virtual HRESULT SetSampleRate(std::int32_t lfSampleRate) = 0;
    virtual std::int32_t GetSampleRate() = 0;
    virtual std::int32_t RefTime2Sample(std::int64_t llRefTime) = 0;
    // Arms (or, for a negative time-out, cancels) a one-shot timer.
    virtual HRESULT SetTimer(ITimerCallback* pCallback, void* vpCookie,
                             std::int32_t nTimeoutMilisecs) = 0;

protected:
    ~ITimeConvert() = default;
};
