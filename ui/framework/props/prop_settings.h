// The process-wide display settings that the property kinds read each time
// they format, parse or step: the SMPTE display of positions, the display
// mode of sample positions and the two-halves form of parameter numbers.
// The shell writes them at start-up and from the preferences; user-interface
// thread only.
#pragma once

#include "platform/system/win_scalars.h"

struct CPropDisplaySettings {
    // Positions show as SMPTE rather than measure:beat:tick.
    BOOL smpteDisplay = FALSE;
    // Copied by each sample-position property when it is built (0 to 6).
    int sampleDisplayMode = 0;
    // Parameter numbers show as "msb:lsb".
    BOOL rpnMsbLsb = FALSE;

    // The "DisplayTimeMBT" setting: SMPTE display when it is 0.
    void SetDisplayTimeMbt(int value) { smpteDisplay = value == 0 ? TRUE : FALSE; }
};

CPropDisplaySettings& GetPropDisplaySettings();
