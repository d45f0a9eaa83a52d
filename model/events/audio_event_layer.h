// The audio layer as the event record sees it: registered once at start-up by
// the audio layer (and by tests), read on the user-interface thread.
#pragma once

#include "interfaces/audio_event_payload.h"

// Registers the audio layer; null unregisters it. Without one, WAVE events
// are made without a clip and cannot be loaded.
void SetAudioEventLayer(IAudioEventLayer* layer);
IAudioEventLayer* GetAudioEventLayer();
