// The project document's rows of the note-processing commands: Transpose, Length, Retrograde,
// Scale Velocity and Deglitch, each made by its menu item and run on the document's selection,
// with the enable tests of the edit items. InstallDocCommandRows adds them to every new
// document. User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kCmdTranspose = 32870;
inline constexpr UINT kCmdLength = 32868;
inline constexpr UINT kCmdRetrograde = 32869;
inline constexpr UINT kCmdVelocityScale = 32871;
inline constexpr UINT kCmdDeglitch = 33261;

void InstallProcessCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
