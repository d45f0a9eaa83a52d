// The sequencer engine as the time servers see it: registered once at
// start-up by the engine (and by tests), read by every time server on any
// thread. Without one, no tempo entry is pinned and the now position moves
// only through SetNow.
#pragma once

#include "interfaces/time_server_engine.h"

void SetTimeServerEngine(ITimeServerEngine* engine);
ITimeServerEngine* GetTimeServerEngine();
