// The sequencer engine as the tempo and meter maps see it: registered once
// at start-up by the engine (and by tests), read by the maps on any thread.
#pragma once

#include "interfaces/tempo_map_engine.h"

// Registers the engine; null unregisters it. Without an engine the maps never
// tell anyone about tempo edits, and no count-in meter is in force.
void SetTempoMapEngine(ITempoMapEngine* engine);
ITempoMapEngine* GetTempoMapEngine();
