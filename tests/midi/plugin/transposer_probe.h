// The test transposer MIDI effect: its class and the probe face through which
// the tests read what it saw and set its interval.
#pragma once

#include <cstdint>

#include "interfaces/mp_host_services.h"
#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_TestTransposer =
    platform::com::guidOf("7E3B41C0-58A2-4F1D-9C67-0B5A2E8D41F3");
inline constexpr const char16_t* kTestTransposerName = u"Vexil Test Transposer";

struct ITransposerProbe : IUnknown {
    VEXIL_INTERFACE_ID(ITransposerProbe, "7E3B41C1-58A2-4F1D-9C67-0B5A2E8D41F3");
    using InterfaceBase = IUnknown;

    virtual HRESULT SetInterval(std::int32_t semitones) = 0;
    virtual std::int32_t GetInterval() = 0;
    // Whether a host context is held and a notification sink advised.
    virtual BOOL IsConnected() = 0;
    virtual BOOL IsAdvised() = 0;
    // The notifications received, and the last one.
    virtual std::int32_t GetNotificationCount() = 0;
    virtual HRESULT GetLastNotification(MpNotification* out) = 0;

protected:
    ~ITransposerProbe() = default;
};
