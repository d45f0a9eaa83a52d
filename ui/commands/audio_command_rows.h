// The project document's rows of the destructive audio commands (Edit ▸
// Process ▸ Audio): remove silence, the two equalizers, louder, softer,
// normalize, fade, crossfade and reverse, each made by its menu item and
// run on the document's selection, enabled while audio is selected.
// User-interface thread only.
#pragma once

class CQuorvaneMFCDoc;

namespace commands {

void InstallAudioCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
