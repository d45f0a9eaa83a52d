// Pan laws: a pan position (0 left, 0.5 centre, 1 right) to a pair of channel
// gains, and the offset law of pan-type parameters. Pure functions without
// state; any thread.
#pragma once

#include <cstdint>

// The value moved by a centred offset: below 0.5 the offset scales the value
// towards 0, above it moves the value towards 1; 0.5 leaves it unchanged.
double PanBalanceGain(float value, float offset);

// The balance law with a centre detent. A null output is skipped.
void PanToStereoGains(float pan, float* left, float* right);

// Pan law numbers of PanToStereoGainsByLaw; any other number is constant
// power with a 0 dB centre.
enum PanLaw : std::int32_t {
    kPanLawConstantPower3dB = 1,
    kPanLawSquareRoot0dB = 2,
    kPanLawSquareRoot3dB = 3,
    kPanLawLinear = 4,
    kPanLawBalance = 5,
};

// The gains of the chosen law. A null output is skipped.
void PanToStereoGainsByLaw(float pan, float* left, float* right, std::int32_t law);
