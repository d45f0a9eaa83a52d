// The project document's rows of the clip-content commands: Edit > Apply
// Trimming and Edit > Process > MIDI to Shapes, each made by its menu item
// and run on the document's selection, with their enable tests.
// InstallDocCommandRows adds them to every new document. User-interface
// thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdApplyTrimming = 33621;
inline constexpr UINT kCmdMidiToShapes = 32948;

void InstallClipContentRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
