// The fader law: how a normalised fader position becomes a linear gain and
// back, and two faders in series. Pure functions without state; any thread.
#pragma once

// Fader position (0..1, not clamped above) to linear gain: four exponential
// segments on a 0..127 step scale with unity at step 101 and +6.02 dB at 127.
// Positions within 0.0001 of 101/127 give exactly 1.0; 0 and below give 0.
double FaderPositionToGain(float position);

// The inverse: linear gain to fader position, limited to 0..1. A gain of
// exactly 1.0 gives the single-precision value nearest 101/127.
double GainToFaderPosition(float gain);

// The position of one fader that gives the product of the gains of a and b.
double CombineFaderPositions(float a, float b);
