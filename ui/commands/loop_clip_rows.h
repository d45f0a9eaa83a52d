// The project document's loop-clip pitch steps (keys bound to 33612 and 33613): every selected
// loop clip plays a semitone higher or lower, each clip its own undo step through the loop-remix
// command. Neither item has an update rule (both stay on). User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdLoopPitchUp = 33612;
inline constexpr UINT kCmdLoopPitchDown = 33613;

// Multiplies (up) or divides the pitch ratio of every loop clip of the selection that has selected
// events by a semitone's ratio. The number of clips changed.
int StepLoopClipPitch(CQuorvaneMFCDoc& doc, bool up);
void InstallLoopClipRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
