// IAudConfig: the audio engine's configuration as other subsystems read it;
// so far its fader law, which selects the curve that older 7-bit levels are
// converted with. The audio engine implements it and registers it at
// start-up; any thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"

class IAudConfig {
public:
    // The fader law: 0, 1 or 2 (0 until set).
    virtual HRESULT GetFaderLaw(std::int32_t* law) = 0;
    // E_INVALIDARG, with nothing changed, for a law outside 0..2.
    virtual HRESULT SetFaderLaw(std::int32_t law) = 0;

protected:
    ~IAudConfig() = default;
};
