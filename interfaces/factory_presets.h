// IFactoryPresets: the presets a plug-in carries itself, named and applied by number. The
// preset manager lists them beside the stored presets; the surround linker selects one in
// every instance.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct IFactoryPresets : IUnknown {
    VEXIL_INTERFACE_ID(IFactoryPresets, "36A22460-0CC9-11D0-8574-00A0C9053912");
    using InterfaceBase = IUnknown;

    virtual HRESULT GetPresetCount(std::uint32_t* count) = 0;
    // name holds 256 characters; a failure or an empty name ends the list.
    virtual HRESULT GetPresetName(std::uint32_t index, WCHAR* name) = 0;
    virtual HRESULT SelectPreset(std::uint32_t index) = 0;

protected:
    ~IFactoryPresets() = default;
};
