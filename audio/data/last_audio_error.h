// The status word lives in a tiny library below the project model, so that
// the model's own failures land in the same word; audio code keeps including
// it from here.
#pragma once

#include "audio/data/status/last_audio_error.h"
