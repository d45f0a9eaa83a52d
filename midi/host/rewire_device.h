// IReWireDevice: the face of a synth object that is a device of a ReWire
// host component. No component on this system answers it; the soft-synth
// rack still asks every synth for it, opens a device when it joins a rack,
// closes it when it leaves, and shows it by its name alone.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct IReWireDevice : IUnknown {
    VEXIL_INTERFACE_ID(IReWireDevice, "A56FBF5D-144B-4CD7-A866-088565F4851A");
    using InterfaceBase = IUnknown;

    // The device's name in an 8-bit buffer of 256 bytes.
    virtual HRESULT Open(const char* name) = 0;
    virtual HRESULT Activate() = 0;
    // How many clients use the device (the first argument is always 0).
    virtual HRESULT GetUsage(std::int32_t reserved, std::int32_t* count) = 0;
    // Non-zero while the device's own application runs.
    virtual std::int32_t IsRunning() = 0;
    virtual HRESULT Quit(std::uint32_t timeoutMs) = 0;
    virtual HRESULT Close(std::uint32_t timeoutMs) = 0;
    virtual HRESULT SetMode(std::int32_t flag) = 0;
    // 0 while the device does not let its project close (its own work is not finished).
    virtual std::int32_t CheckClose() = 0;

protected:
    ~IReWireDevice() = default;
};
