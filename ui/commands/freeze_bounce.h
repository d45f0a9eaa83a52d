// The offline bounce behind the freeze commands: a track's range rendered
// through its effects by a mixdown of a private project copy into one stereo
// WAVE file, placed as a new clip on the track itself at the range start.
// User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CSelection;
class CTrack;
struct FreezeRenderResult;

// Renders `range` of `track` into a new clip on the track; TRUE when the
// clip is there. `out` gets the stream and the undo record that takes the
// clip off the track (and puts it back).
BOOL RenderFreezeRangeByBounce(CSelection* range, CTrack* track, BOOL fastBounce, FreezeRenderResult* out);

// Installs RenderFreezeRangeByBounce as the freeze renderer.
void RegisterFreezeBounceRenderer();
