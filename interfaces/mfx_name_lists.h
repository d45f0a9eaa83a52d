// The instrument definitions' name lists as MIDI-effect plug-ins read them:
// IMfxNameListSet stands for one global array of lists, IMfxNameList for one
// list. Texts cross as 8-bit text in the ANSI code page, always terminated
// within the caller's buffer. A binary contract with plug-ins: identifiers
// and slot order are fixed. Any thread.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct IMfxNameList : IUnknown {
    VEXIL_INTERFACE_ID(IMfxNameList, "857F3281-02A9-11D2-A8E0-0000A0090B97");
    using InterfaceBase = IUnknown;

    // E_POINTER for a null buffer, E_INVALIDARG for a size below 1.
    virtual HRESULT GetTitle(char* buffer, std::int32_t size) = 0;
    virtual HRESULT GetNameCount(std::int32_t* count) = 0;
    // Buffer checks first (E_POINTER, E_INVALIDARG), then the index
    // (E_INVALIDARG).
    virtual HRESULT GetName(std::int32_t index, char* buffer, std::int32_t size) = 0;

protected:
    ~IMfxNameList() = default;
};

struct IMfxNameListSet : IUnknown {
    VEXIL_INTERFACE_ID(IMfxNameListSet, "24385AC1-02A8-11D2-A8E0-0000A0090B97");
    using InterfaceBase = IUnknown;

    virtual HRESULT GetNameListCount(std::int32_t* count) = 0;
    // The index check (E_INVALIDARG) comes before the out check (E_POINTER).
    virtual HRESULT GetNameList(std::int32_t index, IMfxNameList** list) = 0;

protected:
    ~IMfxNameListSet() = default;
};
