// The project document's rows of the time edits: Slide, Fit to Time, Fit Improvisation and
// Insert Time, each made by its menu item and run on the document's selection with the enable
// tests of the items. InstallDocCommandRows adds them to every new document.
// User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdFitToTime = 32872;
inline constexpr UINT kCmdFitImprovisation = 32873;
inline constexpr UINT kCmdInsertTime = 33055;

void InstallTimeCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
