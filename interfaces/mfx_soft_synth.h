// IMfxSoftSynth, the soft-synth face of a plug-in filter, is declared with
// the other MIDI-effect interfaces; this header only leads there.
#pragma once

#include "interfaces/mfx_filters.h"
