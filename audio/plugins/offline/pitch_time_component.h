// The program's pitch-and-time component: a filter "In" -> "Out" that runs
// the audio it receives through a time stretcher and pitch shifter (Rubber
// Band) when a time ratio other than 1 or a pitch shift is set, passes it on
// unchanged otherwise, and, in the analysing mode, reports the pitch of its
// input to the result sink once per analysis step (aubio's detectors).
//
// Both pins carry the offline graph's audio types (32-bit float or 16-bit
// PCM, mono or stereo); the output has the input's format. A stretched run
// gives exactly round(input frames x ratio) frames, the stretcher's start
// delay removed. Settings are read when a run starts (the first buffer after
// the filter leaves the stopped state). Delivery is synchronous: everything
// runs on the thread that delivers to "In".
#pragma once

#include "interfaces/pitch_time.h"

// Registers the component's class with the class registry, so that the
// audio layer's start-up can create it; false revokes it. The composition
// root calls it once each way. Answers the registry's status (CO_E_OBJISREG
// when it is registered already).
HRESULT RegisterPitchTimeComponent(bool on = true);

// A new component with one reference on its IUnknown, or null without memory.
IUnknown* CreatePitchTimeComponent();
