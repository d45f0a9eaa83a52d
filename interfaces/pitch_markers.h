// IPitchMarkers: how the audio side asks a project which pitch is in force
// at a sample position. Implemented over the project's marker map; called on
// the user-interface thread and the audio engine's threads.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct IPitchMarkers : IUnknown {
    VEXIL_INTERFACE_ID(IPitchMarkers, "75944AA0-8569-11D4-91C4-0050DAC30EF6");
    using InterfaceBase = IUnknown;

    // The pitch class (0 = A ... 11 = G#) in force at a sample position.
    virtual HRESULT GetPitchAt(std::int32_t samples, std::int32_t* pitch) = 0;

protected:
    ~IPitchMarkers() = default;
};
