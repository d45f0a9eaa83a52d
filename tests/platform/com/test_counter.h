// The interface and class identifiers of the small component that the
// in-process server built for these tests implements.
#pragma once

#include "platform/com/unknown.h"

struct ITestCounter : IUnknown {
    VEXIL_INTERFACE_ID(ITestCounter, "8E2C41A7-5B0F-4C6D-9A3E-71D2F0B6C915");
    virtual HRESULT Add(int value) = 0;
    virtual HRESULT Get(int* value) = 0;
};

// Served by the test library.
inline constexpr CLSID CLSID_TestCounter =
    platform::com::guidOf("8E2C41A7-5B0F-4C6D-9A3E-71D2F0B6C916");
// Registered for the library in tests but not served by it.
inline constexpr CLSID CLSID_TestUnserved =
    platform::com::guidOf("8E2C41A7-5B0F-4C6D-9A3E-71D2F0B6C917");
