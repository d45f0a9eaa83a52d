// The options of remove silence: the gate's open and close thresholds (dB),
// attack, hold, release and look-ahead (ms), and whether clips are cut apart
// at the silences. One set belongs to the command, another to the freeze
// settings. The first use of a set by any path loads the six gate values
// from the audio layer's defaults (-48, -48, 0, 2500, 0, 10), so a run never
// gates with the construction values. User-interface thread only.
#pragma once

#include <cstdint>

#include "audio/data/aud_fx_detect.h"
#include "ui/framework/props/prop_numeric.h"

struct RemoveSilenceOptions {
    CPropInt openThreshold{1, -96, 100};
    CPropInt closeThreshold{1, -96, 100};
    CPropWord attack{0, 0, 65535};
    CPropWord hold{0, 0, 65535};
    CPropWord release{0, 0, 65535};
    CPropWord lookAhead{1, 1, 65535};
    CPropBool splitClips{TRUE};
    std::int32_t defaultsLoaded = 0;

    // Loads the gate defaults once; the split option keeps its value.
    void EnsureDefaults();
    GateParams ToGate() const;
};

// The command's set.
RemoveSilenceOptions& GetRemoveSilenceOptions();

// An old threshold kept as a percentage of full scale (1..100) in decibels,
// truncated toward zero (1 gives -40); 0 and below are left alone.
std::int32_t ThresholdPercentToDb(std::int32_t value);
