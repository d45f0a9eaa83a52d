// IReWireDeviceHost: the ReWire device host as the plug-in lists ask it: how many devices are
// installed and each one's name. Created by class identifier {023184E2-…} when a host is
// installed; none ships with the program.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

struct IReWireDeviceHost : IUnknown {
    VEXIL_INTERFACE_ID(IReWireDeviceHost, "A56FBF5D-144B-4CD7-A866-088565F4851A");
    virtual HRESULT GetDeviceCount(std::int32_t* count) = 0;
    // The device's name in the ANSI code page, NUL-terminated within `size` bytes.
    virtual HRESULT GetDeviceName(std::int32_t index, char* name, std::uint32_t size) = 0;

protected:
    ~IReWireDeviceHost() = default;
};
