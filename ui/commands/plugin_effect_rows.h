// The document's plug-in menu rows for MIDI effects (56384-56447) and audio effects
// (56448-57119): choosing one applies that plug-in of the manager's list to the document's
// selection as its own undo step. An item is on when the manager allows the plug-in for the
// document and the selection holds events of the plug-in's kind (MIDI events for MIDI effects,
// audio events for audio effects); the selection is asked only when the manager allows it.
// User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kFirstMidiEffectCommand = 56384;
inline constexpr UINT kLastMidiEffectCommand = 56447;
inline constexpr UINT kFirstAudioEffectCommand = 56448;
inline constexpr UINT kLastAudioEffectCommand = 57119;

BOOL CanInsertEffectFromCommand(CQuorvaneMFCDoc& doc, UINT id);
void InstallPlugInEffectRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
