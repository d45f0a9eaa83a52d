// Insert > Bank/Patch Change: a patch change for the project document's current track at the
// now time, its method, bank and patch chosen in the bank and patch picker. At tick 0 the
// track strip's own bank and patch change instead; anywhere else the event goes into the clip
// that covers the time (a new stream when none does). Either way one undo step. UI thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

inline constexpr UINT kCmdInsertBankPatch = 32891;
// The undo step of a strip's bank and patch changed at tick 0.
inline constexpr UINT kStrStripPatchUndo = 16892;
inline constexpr UINT kStrInsertFailed = 17146;

// FALSE when nothing changed (no track, cancelled or failed; a failure shows message 17146).
BOOL InsertBankPatchEvent(CQuorvaneMFCDoc* doc);

// The command and its update row (enabled while the transport stands and the project has a
// track), added to every project document.
void InstallPatchCommandRows(CQuorvaneMFCDoc& doc);
